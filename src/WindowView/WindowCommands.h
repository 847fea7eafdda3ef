#pragma once

#include "Platform/CommandDispatcher.h"
#include "Platform/CommandOwner.h"

#include <QObject>

#include <span>
#include <string_view>

namespace vf {

class BrowserWindowController;

// The window's own commands in one table, each with its performer; how each is enabled is
// decided in one place: the history steps, Enclosing Folder, the fixed places, New Tab, Close
// Window, the two-pane commands, the sidebar's tree, the view modes and the window's size; those
// of parts not built yet are answered and kept off. Main thread only.
class WindowCommands final : public QObject, public CommandResponder {
    Q_OBJECT
public:
    explicit WindowCommands(BrowserWindowController& window);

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
        void (*perform)(BrowserWindowController&, const CommandItem&);
    };
    static std::span<const WindowAction> windowActions();
    static const WindowAction* windowAction(const QByteArray& action);
    // Enabled and checked as the View menu's mode items are.
    bool validateViewMode(CommandItem& item) const;
    // The View menu's mode items: the item's tag names the mode.
    static void syncViewMode(BrowserWindowController& window, const CommandItem& item);
    // Flips the preference "sidebarShowsTree" (every window's sidebar follows) and opens a
    // collapsed sidebar.
    static void toggleFolderTree(BrowserWindowController& window);
    // Minimizes the window, or turns zoom or full screen on or off.
    static void arrangeWindow(BrowserWindowController& window, Qt::WindowState state);

    BrowserWindowController& m_window;
};

} // namespace vf
