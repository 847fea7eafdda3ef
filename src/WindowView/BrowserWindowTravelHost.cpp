/*
 * Gives the topics that move a window between destinations, and those that search or run commands
 * in it, their view of the window. The three ways to travel, navigate(), visit() and restore(),
 * all end in the window's go() and differ in which choices about history and visit counting they
 * leave to the caller. Other calls are passed to the pane set, chrome, path bars, toolbar,
 * navigator or commands. Nothing is cached, so answers reflect the window at the time of the call.
 */
#include "WindowView/BrowserWindowTravelHost.h"

#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowChrome.h"
#include "WindowView/WindowCommands.h"
#include "WindowView/WindowPage.h"
#include "WindowView/WindowPaneSet.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/WindowToolbarController.h"

namespace vf {

bool BrowserWindowTravelHost::isClosed() const
{
    return m_window.m_isClosed;
}

QWidget* BrowserWindowTravelHost::page() const
{
    return m_window.window();
}

bool BrowserWindowTravelHost::hasPage() const
{
    return m_window.window() != nullptr;
}

bool BrowserWindowTravelHost::hasSheet() const
{
    return m_window.m_page->hasSheet();
}

Pane* BrowserWindowTravelHost::activePane() const
{
    return m_window.m_panes->active();
}

const std::vector<std::unique_ptr<Pane>>& BrowserWindowTravelHost::panes() const
{
    return m_window.m_panes->all();
}

bool BrowserWindowTravelHost::holds(const Pane* pane) const
{
    return m_window.m_panes->owns(pane);
}

void BrowserWindowTravelHost::activate(Pane& pane)
{
    m_window.m_panes->activate(pane);
}

void BrowserWindowTravelHost::navigate(const Destination& destination, Pane* pane, std::optional<URL> select,
                                       bool recordHistory, bool countVisit)
{
    m_window.go(destination, pane, std::move(select), recordHistory, countVisit);
}

void BrowserWindowTravelHost::visit(const Destination& destination, Pane* pane, std::optional<URL> select,
                                    bool recordHistory)
{
    // Visits are always counted here; the caller chooses only whether the step enters the history.
    m_window.go(destination, pane, std::move(select), recordHistory, true);
}

void BrowserWindowTravelHost::restore(const Destination& destination, Pane& pane, bool countVisit)
{
    // Records no history and selects nothing, so returning a pane to a destination does not add a
    // new entry to its back list. The pane is required here, where navigate() and visit() accept a
    // null one.
    m_window.go(destination, &pane, std::nullopt, false, countVisit);
}

bool BrowserWindowTravelHost::navigateHistory(HistoryDirection direction, Pane& pane)
{
    return m_window.m_navigator->navigateHistory(direction, pane);
}

void BrowserWindowTravelHost::updateChrome()
{
    m_window.m_chrome->updateChrome();
}

void BrowserWindowTravelHost::updateHeaders()
{
    m_window.m_pathBars->updateHeaders();
}

void BrowserWindowTravelHost::refreshStatus()
{
    m_window.m_chrome->refreshStatus();
}

void BrowserWindowTravelHost::refreshViewMode()
{
    m_window.m_toolbar->refreshViewMode();
}

void BrowserWindowTravelHost::revealToolbarItem(const QString& identifier)
{
    m_window.m_toolbar->revealToolbarItem(identifier);
}

SidebarViewController* BrowserWindowTravelHost::sidebar() const
{
    return m_window.sidebar();
}

SearchFilterContext BrowserWindowTravelHost::filterContext(const Pane& pane) const
{
    // The destination and the pane's navigation revision are read together, so the revision
    // belongs to the very destination the filter editor is opened for.
    return {&m_window, &pane, pane.destination(), pane.navigationRevision()};
}

CommandResponder* BrowserWindowTravelHost::commandTarget(CommandOwner owner)
{
    return m_window.m_commands->commandTarget(owner);
}

bool BrowserWindowTravelHost::validateCommand(CommandOwner owner, CommandItem& item)
{
    return m_window.m_commands->validateCommand(owner, item);
}

bool BrowserWindowTravelHost::isInspectorCollapsed() const
{
    return m_window.split().isInspectorCollapsed();
}

bool BrowserWindowTravelHost::isSidebarCollapsed() const
{
    return m_window.split().isSidebarCollapsed();
}

// A window in a tab group takes the name from the group: the first open tab, in page order, that
// has one. If the first tab is closed but named A, the second has no name and the third is named
// B, the answer is B.
std::optional<QString> BrowserWindowTravelHost::workspaceName() const
{
    if (const BrowserTabGroup* tabs = m_window.m_page->group()) {
        for (QWidget* page : tabs->pages()) {
            // A page may have no browser window controller, which gives null and is passed over.
            const BrowserWindowController* controller = BrowserWindowController::of(page);
            if (controller && !controller->isClosed() && controller->state().workspaceName)
                return controller->state().workspaceName;
        }
        // Within a group there is no fall back to this window's own state; that is used only when
        // it has no group.
        return std::nullopt;
    }
    return m_window.m_state->workspaceName;
}

} // namespace vf
