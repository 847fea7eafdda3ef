#pragma once

#include "BrowserView/BrowserViewControllerDelegate.h"
#include "Platform/Alert.h"
#include "Platform/CommandDispatcher.h"
#include "Platform/CommandOwner.h"
#include "Platform/URL.h"
#include "Platform/UserFolders.h"
#include "Records/SavedNavigation.h"
#include "Records/WorkspacePlan.h"
#include "Sidebar/SidebarViewController.h"
#include "Toolbar/Toolbar.h"
#include "Toolbar/WindowToolbarItems.h"
#include "Window/Destination.h"
#include "Window/FolderNotice.h"
#include "Window/FolderOpenSession.h"
#include "Window/RefreshThrottle.h"
#include "WindowView/BrowserNavigation.h"
#include "WindowView/MainSplitViewController.h"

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
class BrowserWindowPalette;
class WindowServers;
class BrowserWindowSearch;
class CompareController;
class BrowserToolbar;
class ElidedLabel;
class MainSplitViewController;
class Pane;
class PathBar;
class ShortcutStore;
class VellFilesCommand;
class TransferJob;
struct Notification;

// The controller of one browser window: one tab page with one or two panes. The page lives in a
// tab group (a top-level window) from building on. Main thread only.
class BrowserWindowController final : public QObject,
                                      public BrowserViewControllerDelegate,
                                      public CommandResponder,
                                      public ToolbarDelegate {
    Q_OBJECT
public:
    static constexpr QSize contentSize {1240, 780};
    static constexpr QSize minimumSize {760, 420};
    static constexpr char frameAutosaveName[] = "VellFilesBrowserWindow";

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
    // The shortcuts in effect; none: the defaults.
    const ShortcutStore* shortcuts() const noexcept { return m_shortcuts; }
    // The window: this controller's tab page.
    QWidget* window() const;
    // The top-level window that shows the page now.
    BrowserTabGroup* group() const;
    MainSplitViewController& split() const noexcept { return *m_split; }
    // The window's sidebar, left of the panes.
    SidebarViewController* sidebar() const noexcept { return m_sidebar; }
    // Opens what a sidebar row stands for in the active pane: a folder (standardized), recording
    // history; a saved server behind the "Connecting to …" notice. Containers and rows the pane
    // cannot show yet say so in an alert on the window.
    void open(const SidebarTarget& target);

    const std::vector<std::unique_ptr<Pane>>& panes() const noexcept { return m_panes; }
    // The active pane.
    Pane& pane() const noexcept { return *m_pane; }

    bool isClosed() const noexcept { return m_isClosed; }
    // Whether a sheet (a window-modal dialog) blocks the window.
    bool hasSheet() const;
    // Called once when the window closes; set by whoever opened the window.
    std::function<void()> onClose;

    // Shows the group, makes the page its current tab, raises and activates it.
    void showWindow();
    // Moves the page into `group` as the tab after its current one (its old group closes when empty).
    void joinTabGroup(BrowserTabGroup& group);
    // Closes the window as the user would (the tab; the group when it was its last tab).
    void close();
    // Each pane's view reloads its folder (the privacy answer may have changed).
    void privacyChanged();

    // Sends a pane (none: the active one) to a destination. For a folder: sets its location,
    // reads its record and loads it in the pane view, selecting `select` once listed.
    void go(const Destination& destination, Pane* pane = nullptr, std::optional<URL> select = std::nullopt,
            bool recordHistory = true, bool countVisit = true);
    // Installs the window's callbacks in a pane's views.
    void configure(Pane& pane);
    // With one pane, adds a second at `folder` (none: the active pane's folder); with two,
    // removes the one that is not active, stopping everything it still does.
    void toggleDualPane(std::optional<URL> folder = std::nullopt);
    // The first pane that is not the active one; none with one pane.
    Pane* otherPane() const;
    // Makes the other pane active and gives its list the keyboard focus.
    void focusOtherPane();
    // The two panes' folders, left and right: only with two panes that both show a folder outside
    // every read-only copy, neither folder inside (or equal to) the other.
    struct PaneFolders {
        URL left;
        URL right;
    };
    std::optional<PaneFolders> paneFolders() const;
    // Opens the comparison sheet for the pane folders; none without them, once closed or while
    // the window shows a sheet. Defined in BrowserWindowController+Compare.cpp.
    CompareController* compareWithOtherPane();
    bool canCompareWithOtherPane() const;
    // Where Copy or Move to Other Pane would put the active pane's selection, when it may.
    std::optional<URL> otherPaneTarget() const;
    // Copies or moves the active pane's selection into the other pane's folder through the
    // transfer queue, with undo and the conflict sheet; the other pane selects what the job
    // made. None when nothing started (silently, as the menu item is off then).
    std::shared_ptr<TransferJob> transferToOtherPane(bool move);
    // For an operation that produces items in the active pane's folder: once called with what it
    // made, the pane selects those of them in its folder and reads the folder again, unless the
    // pane moved on or left the window meanwhile.
    std::function<void(const std::vector<URL>&)> selectionAfterOperation();
    // Emitted when a pane was added or removed.
    Q_SIGNAL void panesChanged();
    // One step back or forward in a pane's history; false (nothing done) when the window is
    // closed, the pane is not the window's or the list of that direction is empty.
    bool navigateHistory(BrowserNavigation::Direction direction, Pane& pane);
    void goBack() { navigateHistory(BrowserNavigation::Direction::back, *m_pane); }
    void goForward() { navigateHistory(BrowserNavigation::Direction::forward, *m_pane); }
    // Results go back to their folder; a folder goes to its parent, selecting where it came from.
    void goToEnclosingFolder();
    // Fixed places for the active pane: the home folder; the user's Desktop, Documents or
    // Downloads as the desktop names them (read away from the main thread, and dropped when the
    // pane moves on or another place is asked for first); the applications folder.
    void goHome();
    void goUserFolder(UserFolders::Kind kind);
    void goApplications();
    // The home Trash, made first when the account has none yet.
    void goTrash();
    // Flips the preference "sidebarShowsTree" (every window's sidebar follows) and opens a
    // collapsed sidebar.
    void toggleFolderTree();
    // The View menu's mode items: the item's tag names the mode.
    void syncViewMode(const CommandItem& item);
    // Minimizes the window, or turns zoom or full screen on or off.
    void arrangeWindow(Qt::WindowState state);
    // A folder that cannot be shown at once (a server to connect, a copy to fetch): runs the
    // operation as the pane's (none: the active pane's) pending opening, with its notice over the
    // active pane and a Cancel button; the pane goes to the folder it yields (history recorded),
    // or `failed` gets the error. A closed window or a stranger's pane gets a task that does
    // nothing.
    std::shared_ptr<PaneTask> openFolder(Pane* pane, std::optional<FolderOpenSession::Notice> notice,
                                         FolderOpenSession::Operation operation,
                                         std::function<void(std::exception_ptr)> failed);
    // Shows the active pane's pending opening in the notice bar; false (nothing changed) when it
    // has none with a notice.
    bool showPendingOpening();
    // The pending opening's notice, else the folder's own, else no notice.
    void refreshOpeningNotice();
    // Shows a folder in the active pane: one inside a read-only copy through an opening that has
    // the copy reveal it first (a beep when it cannot), any other at once. The opening's task, or
    // none when no opening was needed or the window is closed.
    std::shared_ptr<PaneTask> openFolder(const URL& url);
    // The notice over the active pane's folder `url`: a pending opening keeps the bar; else the
    // folder's own notice, else none, and for a trash folder the other disks' trash once counted.
    void updateNotice(const URL& url);
    // A notice about the program rather than the folder (a note about the keyring, say): it
    // stays over the panes, before any notice of the folder, until its button is pressed.
    void showProgramNotice(QString symbol, QString text, QString button);
    bool hasProgramNotice() const noexcept { return m_programNotice.has_value(); }
    // A container copy could not read a folder: the Try Again notice over the active pane's
    // folder when the failed folder is that folder or lies below it.
    void containerCopyProblem(const Notification& notification);
    // Counts every disk's trash; the window asks it over a trash folder.
    std::function<QCoro::Task<std::vector<Trash::Contents>>()> trashContents = &Trash::contents;
    // The window's swipe and mouse-button navigation, made on first use.
    BrowserNavigation& navigationGestures();
    // The toolbar's search field, the pane searches and the index's changes.
    BrowserWindowSearch& search() const noexcept { return *m_search; }
    // The command palette over the window and its rows.
    BrowserWindowPalette& palette() const noexcept { return *m_palette; }

    // Makes one of the window's panes the active one; nothing for the active pane or a stranger.
    void activate(Pane& pane);
    // Headers show with two panes, each titled and marked when active.
    void showHeaderTitles();
    // With one pane the window's status bar shows the active pane's status; with two each
    // pane's strip shows its own. Nothing once closed.
    void refreshStatus() override;
    // Brings title, represented file, notice bar and headers up to date with the active pane.
    void updateChrome();
    // The pane headers and every path bar: each pane's own in its header while both panes show
    // their address bar, else the window's.
    void updateHeaders();
    // The window's path bar in the toolbar's "pathBar" item, which shows the active pane's
    // location; none while another view stands in that item.
    PathBar* windowPathBar() const noexcept;
    // Whether each pane shows its own path bar in its header.
    bool panesShowPathBars() const;
    // Go to Folder: the path bar that shows the active pane starts editing.
    void goToFolder();
    // Go ▸ Connect to Server…: the sheet for shares, SFTP servers and S3 buckets.
    void connectToServer();
    WindowServers& servers() const noexcept { return *m_servers; }
    // What Eject acts on now: the selected ejectable volumes of the active pane, else the volume
    // it shows; empty when there is none.
    std::vector<URL> ejectTargets() const;
    // Ejects those volumes; the active pane goes home first when it shows one of them.
    void ejectVolume();
    // A server's connection ended: each pane on its copy goes home and remembers where it was.
    void serverDisconnected(const Notification& notification);
    // A server connected or its connection ended: the notice over a folder of it follows, and a
    // lost server's listings count as stale.
    void serverSessionsChanged(const Notification& notification);
    void reconnect(const RemoteServer& server, const URL& folder);
    // Folder display names arrived: the title and headers again.
    void folderNamesRead();
    // The window became the front one: each shown pane's free space is read again when stale,
    // and the clipboard is refreshed and watched while the window stays in front.
    void windowDidBecomeKey();
    void windowDidResignKey();
    // The clipboard monitor held while the window is the front one.
    const std::optional<QUuid>& clipboardMonitoring() const noexcept { return m_clipboardMonitoring; }

    // Answers to the panes.
    void browserNavigateTo(BrowserViewController& browser, const URL& folder) override;
    void browserSpringLoadTo(BrowserViewController& browser, const URL& folder, int drag) override;
    void browserLandedAt(BrowserViewController& browser, const URL& landed, const URL& asked) override;
    void browserColumnLocationChanged(BrowserViewController& browser, const URL& folder) override;
    void browserSelectionDidChange(BrowserViewController& browser) override;
    void browserContentDidChange(BrowserViewController& browser) override;
    void browserShowInspector(BrowserViewController& browser) override;
    // The notice over the active pane while an archive it asked for opens, with Stop once it unpacks.
    void browserOpeningArchive(BrowserViewController& browser, const std::optional<URL>& archive,
                               std::function<void()> stop) override;
    void browserReveal(BrowserViewController& browser, const URL& item) override;
    // Hands the active pane's selection to the inspector while it is open.
    void refreshInspector();
    // Stops each pane's background work, marks the window closed and calls `onClose` once.
    void windowWillClose();

    // The workspace the window was opened from; none for other windows.
    std::optional<QString> workspaceName;
    // The window's state as a workspace or the session stores it, pane by pane (first pane,
    // then the second). Defined in BrowserWindowController+State.cpp.
    // The folder paths: a waiting pane's waiting folder, a pane in a container copy the home
    // folder; the empty string for a folder whose path text cannot hold.
    QStringList snapshot() const;
    // The view-mode numbers: a waiting pane's recorded mode, else the folder's mode.
    std::vector<qint64> snapshotModes() const;
    // Mount point to server address of the shares that waiting panes wait for.
    std::map<QString, QString> waitingShares() const;
    // Each pane's current destination and the latest entries of its history lists, as saved.
    std::vector<SavedNavigation> snapshotNavigation() const;
    // Applies saved view modes, one per pane (fewer leave the rest alone; unknown numbers are
    // ignored), then focuses the active pane.
    void applyModes(const std::vector<std::optional<qint64>>& modes);
    // A waiting folder came back: the pane goes there (not recorded in its history), in `mode`
    // when that names a mode. Nothing once closed or for a pane the window does not have.
    void navigatePane(qsizetype index, const URL& folder, std::optional<qint64> mode);
    // Gives the reopened window's panes their saved histories and brings back a saved search,
    // recents or duplicates view; focuses the pane that was active.
    void restoreNavigation(const std::vector<WorkspacePlan::Pane>& panes);

    // Opens a folder as a new tab of this window; nothing once the window is closed.
    void openTab(const URL& folder);
    // The New Tab command: the active pane's folder in a new tab.
    void newWindowForTab();

    // Who performs a command of `owner` in this window: the active pane's view, this
    // controller, the application delegate or the main split view; none when that object
    // answers no commands (or there is no application delegate).
    CommandResponder* commandTarget(CommandOwner owner);
    // Disabled when the target of `owner` does not perform the item's action; otherwise the
    // target's validation.
    bool validateCommand(CommandOwner owner, CommandItem& item);

    // The window's own commands: the history steps, Enclosing Folder, the fixed places, New Tab,
    // Close Window, the two-pane commands, the sidebar's tree, the view modes and the window's
    // size; those of parts not built yet are answered and kept off.
    bool respondsTo(const QByteArray& action) const override;
    bool validateCommand(CommandItem& item) override;
    void performCommand(const CommandItem& item) override;

    // The toolbar: its items follow the active pane; command buttons are enabled as their menu
    // items would be. Defined in BrowserWindowController+Toolbar.cpp.
    // None once the toolbar is being destroyed: its widgets' last focus changes come after its
    // own part of the object is gone.
    Toolbar* toolbar() const noexcept { return qobject_cast<Toolbar*>(m_toolbar.data()); }
    WindowToolbarItems& toolbarItems() noexcept { return m_toolbarItems; }
    BrowserToolbar* toolbarCustomization() const noexcept { return m_toolbarCustomization.get(); }
    // The view of the "pathBar" item: for now a label with the active pane's location. Another
    // widget may take its place; the window owns it and shows it in the item whenever the item
    // is in the toolbar.
    QWidget* pathBar() const noexcept { return m_pathBar; }
    void setPathBar(QWidget* bar);
    // Whether a command button is enabled: not in a closed window, while a sheet or the
    // customisation dialog is open or while text is being edited; else as the command's menu
    // item would be.
    bool toolbarCommandAvailable(const VellFilesCommand& command);
    // The action of every command button: performs its command where the window finds a
    // target, when available; nothing for an item not in this window's toolbar.
    void performToolbarCommand(ToolbarItem& sender);
    // Opens the toolbar's customisation dialog, unless closed or a sheet is shown.
    void customizeToolbar();
    // Shows the toolbar and puts the item at its end when it is not in it.
    void revealToolbarItem(const QString& identifier);
    // An item left the toolbar: the window lets go of it.
    void toolbarDidRemoveItem(ToolbarItem* item);
    // Selects and enables the view-mode segments for the active pane.
    void configureViewModeItem(ToolbarItemGroup& group);
    void viewModeChanged(ToolbarItemGroup& group);
    // The sidebar switch chose a face; the preference "sidebarShowsTree" follows.
    void sidebarModeChanged(ToolbarItemGroup& group);
    // Every window's switch follows the preference.
    void sidebarModePrefChanged();

    QStringList toolbarDefaultItemIdentifiers(Toolbar& toolbar) override;
    QStringList toolbarAllowedItemIdentifiers(Toolbar& toolbar) override;
    ToolbarItem* toolbarItem(Toolbar& toolbar, const QString& identifier, bool inserted) override;
    bool validateToolbarItem(ToolbarItem& item) override;
    void toolbarSendAction(ToolbarItem& item) override;

private:
    // The sidebar row of what a pane shows; none for what no row stands for.
    static std::optional<SidebarTarget> sidebarTarget(const Destination& destination);
    // The alert of a sidebar row whose place the pane cannot show yet, naming the row.
    Alert notBuiltYet(const SidebarTarget& target) const;
    // Shows a folder in the pane active now, later.
    std::function<void(const URL&)> showInActivePane();
    void setUpServers();

    // A command the window performs itself; one without `perform` is answered and stays off.
    struct WindowAction {
        std::string_view action;
        void (*perform)(BrowserWindowController&, const CommandItem&);
    };
    // Enabled and checked as the View menu's mode items are.
    bool validateViewMode(CommandItem& item) const;
    static std::span<const WindowAction> windowActions();
    static const WindowAction* windowAction(const QByteArray& action);

    void setUpToolbar();
    // The view-mode control, the location, the dual-pane image and the enabled state of every
    // item follow the active pane.
    void refreshToolbar();
    void updateLocation();
    void updateDualPaneItem();
    ToolbarItem* makeCommandItem(const QString& identifier, const VellFilesCommand& command);
    ToolbarItem* makeNavigationItem(const QString& identifier);
    ToolbarItem* makeLocationItem(const QString& identifier, bool inserted);
    ToolbarItem* makeSidebarModeItem(const QString& identifier, bool inserted);
    ToolbarItem* makeViewModeItem(const QString& identifier, bool inserted);
    ToolbarItem* makeDualPaneItem(const QString& identifier, bool inserted);
    ToolbarItem* makeShareItem(const QString& identifier);
    ToolbarItem* makeTransfersItem(const QString& identifier);
    ToolbarItem* makeSearchItem(const QString& identifier, bool inserted);
    // A window-modal dialog is open over the window.
    bool hasAttachedSheet() const;
    friend class BrowserNavigation;

    static QCoro::Task<void> goToTrash(QPointer<BrowserWindowController> self, Pane* pane, int revision,
                                       std::uint64_t request);
    static QCoro::Task<void> goToUserFolder(QPointer<BrowserWindowController> self, Pane* pane, int revision,
                                            std::uint64_t request, UserFolders::Kind kind);
    // The pane's view takes the keyboard focus, which makes it the active pane.
    void focusPane(Pane& pane);
    void groupDestroyed();
    void observeChanges();
    void observeFocus();
    void stopClipboardMonitoring();
    bool owns(const Pane* pane) const;
    Pane* paneOf(const BrowserViewController& browser) const;
    // The pane of a view asking the open window for something, made the active one; none when
    // the window closed or the view is not one of its panes.
    Pane* activateAsking(const BrowserViewController& browser);
    void hideNotice();
    // Puts the program's notice in the bar; false when there is none.
    bool showKeptNotice();
    struct ProgramNotice {
        QString symbol;
        QString text;
        QString button;
    };
    std::optional<ProgramNotice> m_programNotice;
    void show(const FolderNotice& notice, const URL& over);
    void carryOut(const FolderNotice::Action& action, const URL& over);
    // Sizes of the listed folders are measured again and the folder is read again, copy included.
    static void reread(BrowserViewController& browser);
    static QCoro::Task<void> countTrashes(QPointer<BrowserWindowController> self, URL folder);
    // Inside a copy of a server, a container or an archive, or another provider's copy.
    bool isReadOnlyCopy(const URL& url) const;
    // A folder's path as the window compares it: folded, without a trailing "/".
    static std::string plainPath(const URL& url);
    // The view-mode control, status and inspector follow the active pane.
    void refreshAll();
    void configurePathBar(PathBar& bar, Pane* pane);
    void syncPathBar(PathBar& bar, Pane& pane);

    BrowserServices& m_services;
    const ShortcutStore* m_shortcuts;
    std::vector<std::unique_ptr<Pane>> m_panes;
    Pane* m_pane = nullptr;
    // Goes with the page, which a group deleted without closing can take along.
    QPointer<MainSplitViewController> m_split;
    QPointer<SidebarViewController> m_sidebar;
    QPointer<QWidget> m_page;
    bool m_isClosed = false;
    std::optional<QUuid> m_clipboardMonitoring;
    // Moves on with every fixed place asked for: a user folder read late is dropped.
    std::uint64_t m_placeRequest = 0;
    // The toolbar lives in the page, above the split view.
    QPointer<QObject> m_toolbar;
    std::unique_ptr<BrowserToolbar> m_toolbarCustomization;
    WindowToolbarItems m_toolbarItems;
    QPointer<QWidget> m_pathBar;
    // The stand-in path bar while it is the one shown.
    QPointer<ElidedLabel> m_locationLabel;
    std::unique_ptr<BrowserNavigation> m_navigation;
    std::unique_ptr<BrowserWindowSearch> m_search;
    std::unique_ptr<BrowserWindowPalette> m_palette;
    std::unique_ptr<WindowServers> m_servers;
};

} // namespace vf
