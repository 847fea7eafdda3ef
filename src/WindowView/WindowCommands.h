#pragma once

#include "Platform/CommandDispatcher.h"
#include "Platform/CommandOwner.h"

#include <QObject>

#include <cstddef>
#include <span>
#include <string_view>

class QWidget;

namespace vf {

class BrowserServices;
class BrowserTabGroup;
class BrowserWindowPalette;
class BrowserWindowSearch;
class Destination;
class MainSplitViewController;
class Pane;
class WindowAskVellFiles;
class WindowDualPane;
class WindowNavigator;
class WindowPathBars;
class WindowServers;
class WindowToolbarController;

// What the window's own commands need of their window: its state, its active pane and the
// topics the commands are performed by.
class WindowCommandsHost {
public:
    virtual bool isClosed() const = 0;
    // The window's page, its split view and the tab group showing it; none once each is gone.
    virtual QWidget* page() const = 0;
    virtual MainSplitViewController* split() const = 0;
    virtual BrowserTabGroup* tabGroup() const = 0;
    virtual Pane& activePane() const = 0;
    virtual std::size_t paneCount() const = 0;
    // Sends the active pane to a destination, recorded in its history.
    virtual void go(const Destination& destination) = 0;
    // The active pane's folder in a new tab.
    virtual void newTab() = 0;
    // Closes the window as the user would.
    virtual void close() = 0;
    virtual WindowNavigator& navigator() const = 0;
    virtual WindowDualPane& dualPane() const = 0;
    virtual WindowPathBars& pathBars() const = 0;
    virtual WindowToolbarController& toolbar() const = 0;
    virtual BrowserWindowSearch& search() const = 0;
    virtual BrowserWindowPalette& palette() const = 0;
    virtual WindowServers& servers() const = 0;
    virtual WindowAskVellFiles& ask() const = 0;

protected:
    ~WindowCommandsHost() = default;
};

// The window's own commands in one table, each with its performer; how each is enabled is
// decided in one place: the history steps, Enclosing Folder, the fixed places, New Tab, Close
// Window, the two-pane commands, the sidebar's tree, the view modes and the window's size; those
// of parts not built yet are answered and kept off. Main thread only.
class WindowCommands final : public QObject, public CommandResponder {
    Q_OBJECT
public:
    WindowCommands(WindowCommandsHost& host, BrowserServices& services);

    // Who performs a command of `owner` in this window: the active pane's view, this table, the
    // application delegate or the main split view; none when that object answers no commands
    // (or there is no application delegate).
    CommandResponder* commandTarget(CommandOwner owner);
    // Disabled when the target of `owner` does not perform the item's action; otherwise the
    // target's validation.
    bool validateCommand(CommandOwner owner, CommandItem& item);

    bool respondsTo(const QByteArray& action) const override;
    bool validateCommand(CommandItem& item) override;
    void performCommand(const CommandItem& item) override;

private:
    // A command the window performs itself; one without `perform` is answered and stays off.
    struct WindowAction {
        std::string_view action;
        void (*perform)(WindowCommands&, const CommandItem&);
    };
    static std::span<const WindowAction> windowActions();
    static const WindowAction* windowAction(const QByteArray& action);
    // Enabled and checked as the View menu's mode items are.
    bool validateViewMode(CommandItem& item) const;
    // The View menu's mode items: the item's tag names the mode.
    void syncViewMode(const CommandItem& item);
    // Flips the preference "sidebarShowsTree" (every window's sidebar follows) and opens a
    // collapsed sidebar.
    void toggleFolderTree();
    // Minimizes the window, or turns zoom or full screen on or off.
    void arrangeWindow(Qt::WindowState state);

    WindowCommandsHost& m_host;
    BrowserServices& m_services;
};

} // namespace vf
