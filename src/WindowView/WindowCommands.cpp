#include "WindowView/WindowCommands.h"

#include "Browser/BrowserServices.h"
#include "Browser/PaneResults.h"
#include "BrowserView/BrowserViewController.h"
#include "Platform/ApplicationDelegate.h"
#include "Prefs/Prefs.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowPalette.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/WindowPage.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/WindowServers.h"
#include "WindowView/WindowToolbarController.h"

#include <algorithm>

namespace vf {

WindowCommands::WindowCommands(BrowserWindowController& window)
    : m_window(window)
{
}

CommandResponder* WindowCommands::commandTarget(CommandOwner owner)
{
    switch (owner) {
    case CommandOwner::browser:
        return dynamic_cast<CommandResponder*>(&m_window.pane().browser());
    case CommandOwner::window:
        return this;
    case CommandOwner::application:
        return dynamic_cast<CommandResponder*>(ApplicationDelegate::current());
    case CommandOwner::split:
        return dynamic_cast<CommandResponder*>(m_window.page().split());
    }
    return nullptr;
}

bool WindowCommands::validateCommand(CommandOwner owner, CommandItem& item)
{
    CommandResponder* target = commandTarget(owner);
    item.enabled = target && target->respondsTo(item.action) && target->validateCommand(item);
    return item.enabled;
}

std::span<const WindowCommands::WindowAction> WindowCommands::windowActions()
{
    using W = BrowserWindowController;
    using I = const CommandItem&;
    static constexpr WindowAction actions[] = {
        {"goBack:", [](W& w, I) { w.navigator().goBack(); }},
        {"goForward:", [](W& w, I) { w.navigator().goForward(); }},
        {"goToEnclosingFolder:", [](W& w, I) { w.navigator().goToEnclosingFolder(); }},
        {"goHome:", [](W& w, I) { w.navigator().goHome(); }},
        {"goDesktop:", [](W& w, I) { w.navigator().goUserFolder(UserFolders::Kind::desktop); }},
        {"goDocuments:", [](W& w, I) { w.navigator().goUserFolder(UserFolders::Kind::documents); }},
        {"goDownloads:", [](W& w, I) { w.navigator().goUserFolder(UserFolders::Kind::downloads); }},
        {"goApplications:", [](W& w, I) { w.navigator().goApplications(); }},
        {"goTrash:", [](W& w, I) { w.navigator().goTrash(); }},
        {"newWindowForTab:", [](W& w, I) { w.newWindowForTab(); }},
        {"performClose:", [](W& w, I) { w.close(); }},
        {"goToFolder:", [](W& w, I) { w.pathBars().goToFolder(); }},
        {"customizeToolbar:", [](W& w, I) { w.toolbarController().customizeToolbar(); }},
        {"toggleDualPane:", [](W& w, I) { w.dualPane().toggle(); }},
        {"focusOtherPane:", [](W& w, I) { w.dualPane().focusOtherPane(); }},
        {"compareWithOtherPane:", [](W& w, I) { w.dualPane().compareWithOtherPane(); }},
        {"copyToOtherPane:", [](W& w, I) { w.dualPane().transferToOtherPane(false); }},
        {"moveToOtherPane:", [](W& w, I) { w.dualPane().transferToOtherPane(true); }},
        {"toggleFolderTree:", [](W& w, I) { toggleFolderTree(w); }},
        {"syncViewMode:", [](W& w, I item) { syncViewMode(w, item); }},
        {"performMiniaturize:", [](W& w, I) { arrangeWindow(w, Qt::WindowMinimized); }},
        {"performZoom:", [](W& w, I) { arrangeWindow(w, Qt::WindowMaximized); }},
        {"toggleFullScreen:", [](W& w, I) { arrangeWindow(w, Qt::WindowFullScreen); }},
        // Answered and off until its subsystem exists: the request in words.
        {"askVellFiles:", nullptr},
        {"focusSearch:", [](W& w, I) { w.search().focusSearch(); }},
        {"showCommandPalette:", [](W& w, I) { w.palette().showCommandPalette(); }},
        {"connectToServer:", [](W& w, I) {
             if (!w.isClosed())
                 w.servers().connectToServer();
         }},
        {"goRecents:", [](W& w, I) { w.go(Destination::recents()); }},
        {"ejectVolume:", [](W& w, I) { w.servers().ejectVolume(); }},
    };
    return actions;
}

const WindowCommands::WindowAction* WindowCommands::windowAction(const QByteArray& action)
{
    const std::string_view name(action.constData(), size_t(action.size()));
    const auto actions = windowActions();
    const auto found = std::find_if(actions.begin(), actions.end(), [&](const WindowAction& a) { return a.action == name; });
    return found == actions.end() ? nullptr : &*found;
}

bool WindowCommands::respondsTo(const QByteArray& action) const
{
    return windowAction(action) != nullptr;
}

bool WindowCommands::validateCommand(CommandItem& item)
{
    const Pane& pane = m_window.pane();
    const std::size_t panes = m_window.panes().size();
    if (item.action == "goBack:")
        item.enabled = !pane.history.back.empty();
    else if (item.action == "goForward:")
        item.enabled = !pane.history.forward.empty();
    else if (item.action == "goToEnclosingFolder:")
        item.enabled = pane.destination().isResults() || pane.columnLocation.value_or(pane.location()).path() != "/";
    else if (item.action == "toggleDualPane:") {
        item.enabled = true;
        item.checked = panes >= 2;
    } else if (item.action == "focusOtherPane:")
        item.enabled = panes >= 2;
    else if (item.action == "compareWithOtherPane:")
        item.enabled = m_window.dualPane().canCompareWithOtherPane();
    else if (item.action == "ejectVolume:")
        item.enabled = !m_window.servers().ejectTargets().empty();
    else if (item.action == "copyToOtherPane:" || item.action == "moveToOtherPane:")
        item.enabled = m_window.dualPane().otherPaneTarget().has_value();
    else if (item.action == "toggleFolderTree:") {
        item.enabled = true;
        item.checked = m_window.services().preferences().sidebarShowsTree();
    } else if (item.action == "syncViewMode:")
        item.enabled = validateViewMode(item);
    else if (item.action == "toggleFullScreen:") {
        const BrowserTabGroup* tabs = m_window.page().group();
        item.enabled = tabs != nullptr;
        item.title = tabs && tabs->isFullScreen() ? tr("Exit Full Screen") : tr("Enter Full Screen");
    } else if (const WindowAction* action = windowAction(item.action))
        item.enabled = action->perform != nullptr;
    else
        item.enabled = false;
    return item.enabled;
}

void WindowCommands::performCommand(const CommandItem& item)
{
    if (const WindowAction* action = windowAction(item.action); action && action->perform)
        action->perform(m_window, item);
}

bool WindowCommands::validateViewMode(CommandItem& item) const
{
    BrowserViewController& browser = m_window.pane().browser();
    const BrowserViewMode shown = browser.currentMode();
    item.checked = item.tag == int(shown);
    if (item.tag < 0 || item.tag > int(BrowserViewMode::gallery))
        return false;
    const auto mode = BrowserViewMode(item.tag);
    if (browser.ordering().isShowingResults() && !PaneResults::supports(mode))
        return false;
    return BrowserViewController::offers(mode);
}

void WindowCommands::syncViewMode(BrowserWindowController& window, const CommandItem& item)
{
    if (window.isClosed())
        return;
    window.pane().browser().setViewModeTag(item.tag);
    window.toolbarController().refreshViewMode();
}

void WindowCommands::toggleFolderTree(BrowserWindowController& window)
{
    if (window.isClosed())
        return;
    Prefs& preferences = window.services().preferences();
    preferences.setSidebarShowsTree(!preferences.sidebarShowsTree());
    // The split view goes with the page.
    if (window.window() && window.split().isSidebarCollapsed())
        window.split().toggleSidebar();
}

void WindowCommands::arrangeWindow(BrowserWindowController& window, Qt::WindowState state)
{
    BrowserTabGroup* tabs = window.page().group();
    if (window.isClosed() || !tabs)
        return;
    // Zoom and full screen toggle; minimizing keeps the other states for when it comes back.
    const Qt::WindowStates now = tabs->windowState();
    if (state == Qt::WindowMinimized)
        tabs->setWindowState(now | Qt::WindowMinimized);
    else
        tabs->setWindowState(now.testFlag(state) ? now & ~state : (now & ~Qt::WindowMinimized) | state);
}

} // namespace vf
