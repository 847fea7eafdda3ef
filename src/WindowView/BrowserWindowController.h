#pragma once

#include "Browser/BrowserWindowHandle.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "Platform/Alert.h"
#include "Platform/CommandDispatcher.h"
#include "Platform/CommandOwner.h"
#include "Platform/URL.h"
#include "Platform/UserFolders.h"
#include "Records/SavedNavigation.h"
#include "Records/WorkspacePlan.h"
#include "Sidebar/SidebarViewController.h"
#include "Window/Destination.h"
#include "Window/FolderNotice.h"
#include "Window/FolderOpenSession.h"
#include "Window/RefreshThrottle.h"
#include "WindowView/BrowserNavigation.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/WindowPage.h"
#include "WindowView/WindowPaneSet.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class BrowserTabGroup;
class BrowserWindowBarsHost;
class BrowserWindowPaneHost;
class BrowserWindowPalette;
struct BrowserWindowHosts;
class BrowserWindowTravelHost;
class WindowServers;
class BrowserWindowSearch;
class CompareController;
class MainSplitViewController;
class Pane;
class PathBar;
class ShortcutStore;
class TransferJob;
class Toolbar;
class WindowAskVellFiles;
class WindowChrome;
class WindowCommands;
class WindowDualPane;
class WindowFocus;
class WindowNavigator;
class WindowNotices;
class WindowPaneEvents;
class WindowPaneSet;
class WindowPathBars;
class WindowSidebar;
class WindowSnapshot;
class WindowToolbarController;
struct Notification;

// The controller of one browser window: one tab page with one or two panes. The page lives in a
// tab group (a top-level window) from building on. Main thread only.
class BrowserWindowController final : public QObject, public BrowserWindowHandle {
    Q_OBJECT
public:
    // Builds the window with its first pane at `location` (selecting `select` once listed) and,
    // when given, a second pane at `secondPane`. The window is not shown. Tooltips show the
    // shortcuts in effect in `shortcuts` (none: the defaults).
    BrowserWindowController(URL location, std::optional<URL> select, std::optional<URL> secondPane,
                            BrowserServices& services, const ShortcutStore* shortcuts = nullptr,
                            QObject* parent = nullptr);
    ~BrowserWindowController() override;

    // The controller whose window is `widget`, holds it, or (for a tab group) shows it as its
    // current tab; none for other windows.
    static BrowserWindowController* of(QWidget* widget);

    BrowserServices& services() const noexcept { return m_services; }
    // The window: this controller's tab page.
    QWidget* window() const override;
    // The tab page, its split view and the tab group that shows it.
    WindowPage& page() const noexcept { return *m_page; }
    MainSplitViewController& split() const noexcept { return *m_page->split(); }
    // The window's sidebar, left of the panes.
    SidebarViewController* sidebar() const noexcept;

    // The window's panes, left to right, and the active one among them.
    WindowPaneSet& panes() const noexcept { return *m_panes; }
    Pane& pane() const noexcept { return *m_panes->active(); }

    bool isClosed() const noexcept { return m_isClosed; }
    // Called once when the window closes; set by whoever opened the window.
    std::function<void()> onClose;

    // Closes the window as the user would (the tab; the group when it was its last tab).
    void close();
    // Each pane's view reloads its folder (the privacy answer may have changed).
    void privacyChanged();

    // Sends a pane (none: the active one) to a destination. For a folder: sets its location,
    // reads its record and loads it in the pane view, selecting `select` once listed.
    void go(const Destination& destination, Pane* pane = nullptr, std::optional<URL> select = std::nullopt,
            bool recordHistory = true, bool countVisit = true);
    // The second pane and what goes between the panes: adding and removing it, focus, Copy and
    // Move to Other Pane, Compare; selecting what an operation made.
    WindowDualPane& dualPane() const noexcept { return *m_dualPane; }
    // Ask VellFiles: the plan sheet for the active pane's items and what the window does with its outcome.
    WindowAskVellFiles& ask() const noexcept { return *m_ask; }
    // The Go commands: history steps, the enclosing folder, the fixed places.
    WindowNavigator& navigator() const noexcept { return *m_navigator; }
    // A folder that cannot be shown at once (a server to connect, a copy to fetch): runs the
    // operation as the pane's (none: the active pane's) pending opening, with its notice over the
    // active pane and a Cancel button; the pane goes to the folder it yields (history recorded),
    // or `failed` gets the error. A closed window or a stranger's pane gets a task that does
    // nothing.
    std::shared_ptr<PaneTask> openFolder(Pane* pane, std::optional<FolderOpenSession::Notice> notice,
                                         FolderOpenSession::Operation operation,
                                         std::function<void(std::exception_ptr)> failed);
    // Shows a folder in the active pane: one inside a read-only copy through an opening that has
    // the copy reveal it first (a beep when it cannot), any other at once. The opening's task, or
    // none when no opening was needed or the window is closed.
    std::shared_ptr<PaneTask> openFolder(const URL& url);
    // The notice bar over the panes: pending openings, the program's notice, the folder's notice.
    WindowNotices& notices() const noexcept { return *m_notices; }
    // The toolbar's search field, the pane searches and the index's changes.
    BrowserWindowSearch& search() const noexcept { return *m_search; }
    // The command palette over the window and its rows.
    BrowserWindowPalette& palette() const noexcept { return *m_palette; }

    // What the window shows of its active pane around the panes: title, notice bar, headers,
    // status and inspector.
    WindowChrome& chrome() const noexcept { return *m_chrome; }
    // The window's path bar and the pane headers with their own.
    WindowPathBars& pathBars() const noexcept { return *m_pathBars; }
    // Servers, shares and volumes: the Connect to Server sheet, Eject, lost connections.
    WindowServers& servers() const noexcept { return *m_servers; }
    // The keyboard focus: the active pane follows it, and the window coming to the front reads
    // its places, the clipboard and free space again.
    WindowFocus& focus() const noexcept { return *m_focus; }

    // The window's answers to its panes' views: each pane's view has it as its delegate.
    WindowPaneEvents& paneEvents() const noexcept { return *m_paneEvents; }
    // Stops each pane's background work, marks the window closed and calls `onClose` once.
    void windowWillClose();

    // The window's state as a workspace or the session stores it, and taking it back; the
    // workspace it was opened from.
    WindowSnapshot& state() const noexcept { return *m_state; }

    // Opens a folder as a new tab of this window; nothing once the window is closed.
    void openTab(const URL& folder);
    // The New Tab command: the active pane's folder in a new tab.
    void newWindowForTab();

    // The window's own commands and their table, and who performs a command of each owner.
    WindowCommands& commands() const noexcept { return *m_commands; }

    // The toolbar: its items, the path bar's place in it and its customisation.
    WindowToolbarController& toolbarController() const noexcept { return *m_toolbar; }
    // None once the toolbar is being destroyed.
    Toolbar* toolbar() const noexcept;

private:
    friend class BrowserWindowBarsHost;
    friend class BrowserWindowPaneHost;
    friend class BrowserWindowTravelHost;

    void observeChanges();

    BrowserServices& m_services;
    bool m_isClosed = false;
    std::unique_ptr<WindowPage> m_page;
    // What the collaborators below are given of the window, by topic; they outlive them.
    std::unique_ptr<BrowserWindowHosts> m_hosts;
    // Outlives the collaborators below, which may still ask for the panes as they go.
    std::unique_ptr<WindowPaneSet> m_panes;
    std::unique_ptr<WindowToolbarController> m_toolbar;
    std::unique_ptr<WindowNotices> m_notices;
    std::unique_ptr<WindowPathBars> m_pathBars;
    std::unique_ptr<WindowSnapshot> m_state;
    std::unique_ptr<WindowDualPane> m_dualPane;
    std::unique_ptr<WindowAskVellFiles> m_ask;
    std::unique_ptr<WindowNavigator> m_navigator;
    std::unique_ptr<WindowCommands> m_commands;
    // What the sidebar's rows open.
    std::unique_ptr<WindowSidebar> m_sidebarRows;
    std::unique_ptr<WindowPaneEvents> m_paneEvents;
    std::unique_ptr<WindowChrome> m_chrome;
    std::unique_ptr<BrowserWindowSearch> m_search;
    std::unique_ptr<BrowserWindowPalette> m_palette;
    std::unique_ptr<WindowServers> m_servers;
    // Last, so first to go: no focus change reaches it while the rest of the window is taken down.
    std::unique_ptr<WindowFocus> m_focus;
};

} // namespace vf
