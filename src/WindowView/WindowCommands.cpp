/*
 * Routes menu and shortcut commands by name. An owner picks the responder, which is asked whether
 * it knows the action and whether it can run now. For the window's own commands this object is the
 * responder: a static table maps each name to a function that calls the navigator, dual pane,
 * toolbar or another helper of the host. A command needs its row in the table to be answered at
 * all, and a branch in the validation just when it is not available at all times or shows a check
 * mark or changing title.
 */
#include "WindowView/WindowCommands.h"

#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserServices.h"
#include "Browser/PaneResults.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "Prefs/Prefs.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowPalette.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowAskVellFiles.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/WindowPage.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/WindowServers.h"
#include "WindowView/WindowToolbarController.h"

#include <algorithm>

namespace vf {

WindowCommands::WindowCommands(WindowCommandsHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
}

// The casts find out at run time whether an object takes commands; one that does not, or a null
// split view or delegate, gives null, which validation treats as a disabled command.
CommandResponder* WindowCommands::commandTarget(CommandOwner owner)
{
    switch (owner) {
    case CommandOwner::browser:
        return dynamic_cast<CommandResponder*>(&m_host.activePane().browser());
    case CommandOwner::window:
        return this;
    case CommandOwner::application:
        return dynamic_cast<CommandResponder*>(m_services.applicationDelegate());
    case CommandOwner::split:
        return dynamic_cast<CommandResponder*>(m_host.split());
    }
    // Reached just for a value outside the enumeration, as the cases above all return.
    return nullptr;
}

// The order matters: the target is tested before it is used, and it validates just the actions it
// knows. The target may also set the item's check mark and title on the way.
bool WindowCommands::validateCommand(CommandOwner owner, CommandItem& item)
{
    CommandResponder* target = commandTarget(owner);
    item.enabled = target && target->respondsTo(item.action) && target->validateCommand(item);
    return item.enabled;
}

// The table is static, so the span and pointers into it stay valid after the call. The lambdas
// capture nothing and get the object as an argument, which lets them be stored as constants.
std::span<const WindowCommands::WindowAction> WindowCommands::windowActions()
{
    using W = WindowCommands;
    using I = const CommandItem&;
    // Names are compared exactly, with the colon, and the same spellings are used in the
    // validation below; a name changed in one place has to change in both.
    static constexpr WindowAction actions[] = {
        {"goBack:", [](W& c, I) { c.m_host.navigator().goBack(); }},
        {"goForward:", [](W& c, I) { c.m_host.navigator().goForward(); }},
        {"goToEnclosingFolder:", [](W& c, I) { c.m_host.navigator().goToEnclosingFolder(); }},
        {"goHome:", [](W& c, I) { c.m_host.navigator().goHome(); }},
        {"goDesktop:", [](W& c, I) { c.m_host.navigator().goUserFolder(UserFolders::Kind::desktop); }},
        {"goDocuments:", [](W& c, I) { c.m_host.navigator().goUserFolder(UserFolders::Kind::documents); }},
        {"goDownloads:", [](W& c, I) { c.m_host.navigator().goUserFolder(UserFolders::Kind::downloads); }},
        {"goApplications:", [](W& c, I) { c.m_host.navigator().goApplications(); }},
        {"goTrash:", [](W& c, I) { c.m_host.navigator().goTrash(); }},
        {"newWindowForTab:", [](W& c, I) { c.m_host.newTab(); }},
        {"performClose:", [](W& c, I) { c.m_host.close(); }},
        {"goToFolder:", [](W& c, I) { c.m_host.pathBars().goToFolder(); }},
        {"customizeToolbar:", [](W& c, I) { c.m_host.toolbar().customizeToolbar(); }},
        {"toggleDualPane:", [](W& c, I) { c.m_host.dualPane().toggle(); }},
        {"focusOtherPane:", [](W& c, I) { c.m_host.dualPane().focusOtherPane(); }},
        {"compareWithOtherPane:", [](W& c, I) { c.m_host.dualPane().compareWithOtherPane(); }},
        {"copyToOtherPane:", [](W& c, I) { c.m_host.dualPane().transferToOtherPane(false); }},
        {"moveToOtherPane:", [](W& c, I) { c.m_host.dualPane().transferToOtherPane(true); }},
        {"toggleFolderTree:", [](W& c, I) { c.toggleFolderTree(); }},
        {"syncViewMode:", [](W& c, I item) { c.syncViewMode(item); }},
        {"performMiniaturize:", [](W& c, I) { c.arrangeWindow(Qt::WindowMinimized); }},
        {"performZoom:", [](W& c, I) { c.arrangeWindow(Qt::WindowMaximized); }},
        {"toggleFullScreen:", [](W& c, I) { c.arrangeWindow(Qt::WindowFullScreen); }},
        {"askVellFiles:", [](W& c, I) { c.m_host.ask().askVellFiles(); }},
        {"focusSearch:", [](W& c, I) { c.m_host.search().focusSearch(); }},
        {"showCommandPalette:", [](W& c, I) { c.m_host.palette().showCommandPalette(); }},
        {"connectToServer:", [](W& c, I) {
             // Commands can be performed without being validated first, so the closed window is
             // tested here.
             if (!c.m_host.isClosed())
                 c.m_host.servers().connectToServer();
         }},
        {"goRecents:", [](W& c, I) { c.m_host.go(Destination::recents()); }},
        {"ejectVolume:", [](W& c, I) { c.m_host.servers().ejectVolume(); }},
    };
    return actions;
}

// The view borrows the array's characters and is used just within this call. An unknown name gives
// null.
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

// Sets the item's state by name; a name without a branch is enabled if the table has it and
// disabled otherwise. Going to the enclosing folder is judged by the focused column when there is
// one: a pane at "/" with a column at "/usr" can go up, while the same pane without a column
// cannot. From results it is allowed whatever the path.
bool WindowCommands::validateCommand(CommandItem& item)
{
    const Pane& pane = m_host.activePane();
    const std::size_t panes = m_host.paneCount();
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
        item.enabled = m_host.dualPane().canCompareWithOtherPane();
    else if (item.action == "askVellFiles:")
        item.enabled = m_host.ask().canAskVellFiles();
    else if (item.action == "ejectVolume:")
        item.enabled = !m_host.servers().ejectTargets().empty();
    else if (item.action == "copyToOtherPane:" || item.action == "moveToOtherPane:")
        item.enabled = m_host.dualPane().otherPaneTarget().has_value();
    else if (item.action == "toggleFolderTree:") {
        item.enabled = true;
        // The mark follows the stored preference, so it stays on while the sidebar is collapsed.
        item.checked = m_services.preferences().sidebarShowsTree();
    } else if (item.action == "syncViewMode:")
        item.enabled = validateViewMode(item);
    else if (item.action == "toggleFullScreen:") {
        // Without a tab group there is no window state to change, so the command is off and its
        // title falls back to entering.
        const BrowserTabGroup* tabs = m_host.tabGroup();
        item.enabled = tabs != nullptr;
        item.title = tabs && tabs->isFullScreen() ? tr("Exit Full Screen") : tr("Enter Full Screen");
    } else if (const WindowAction* action = windowAction(item.action))
        item.enabled = action->perform != nullptr;
    else
        item.enabled = false;
    return item.enabled;
}

// Runs the action without validating it; unknown names are ignored. Handlers that need an open
// window test for it themselves.
void WindowCommands::performCommand(const CommandItem& item)
{
    if (const WindowAction* action = windowAction(item.action); action && action->perform)
        action->perform(*this, item);
}

bool WindowCommands::validateViewMode(CommandItem& item) const
{
    BrowserViewController& browser = m_host.activePane().browser();
    const BrowserViewMode shown = browser.modes().currentMode();
    // Set before the refusals below, so the mode on show keeps its mark even where its item is
    // disabled.
    item.checked = item.tag == int(shown);
    // The tag is a plain number from the menu item and must be in range before it becomes a mode;
    // this counts on gallery being the last one.
    if (item.tag < 0 || item.tag > int(BrowserViewMode::gallery))
        return false;
    const auto mode = BrowserViewMode(item.tag);
    // Results can be shown in some modes only, whatever the pane offers for folders.
    if (browser.ordering().isShowingResults() && !PaneResults::supports(mode))
        return false;
    return PaneModes::offers(mode);
}

void WindowCommands::syncViewMode(const CommandItem& item)
{
    if (m_host.isClosed())
        return;
    m_host.activePane().browser().modes().setViewModeTag(item.tag);
    // The toolbar's control is refreshed after the change, so that it reads the new mode when the
    // command came from elsewhere.
    m_host.toolbar().refreshViewMode();
}

// Flips the stored preference and opens a collapsed sidebar so the change can be seen. It opens in
// both directions, when the tree is turned off as well as on.
void WindowCommands::toggleFolderTree()
{
    if (m_host.isClosed())
        return;
    Prefs& preferences = m_services.preferences();
    preferences.setSidebarShowsTree(!preferences.sidebarShowsTree());
    // The split view goes with the page.
    if (m_host.page() && m_host.split()->isSidebarCollapsed())
        m_host.split()->toggleSidebar();
}

// The state belongs to the tab group, so it applies to the window with all its tabs.
void WindowCommands::arrangeWindow(Qt::WindowState state)
{
    BrowserTabGroup* tabs = m_host.tabGroup();
    if (m_host.isClosed() || !tabs)
        return;
    // Zoom and full screen toggle; minimizing keeps the other states for when it comes back.
    const Qt::WindowStates now = tabs->windowState();
    // From maximized, full screen gives maximized plus full screen, and a second call removes full
    // screen and leaves it maximized. Switching a state on also clears minimized, or the window
    // would stay out of sight.
    if (state == Qt::WindowMinimized)
        tabs->setWindowState(now | Qt::WindowMinimized);
    else
        tabs->setWindowState(now.testFlag(state) ? now & ~state : (now & ~Qt::WindowMinimized) | state);
}

} // namespace vf
