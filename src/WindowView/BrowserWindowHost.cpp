/*
 * Passes what is asked of the window on to its controller or to the collaborator that does the
 * work, so that one part of the window can reach another without holding it. Several methods lead
 * to BrowserWindowController::go() and differ in the arguments they fix: which pane, whether
 * history is recorded, whether the visit counts. The methods read the window through m_window at
 * each call. While the controller is being built its page is still null; split() and the methods
 * based on it allow for that, others need the page to exist.
 */
#include "WindowView/BrowserWindowHost.h"

#include "Sidebar/SidebarViewController.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/WindowChrome.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowCommands.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/WindowNotices.h"
#include "WindowView/WindowPage.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/WindowServers.h"
#include "WindowView/WindowSidebar.h"
#include "WindowView/WindowToolbarController.h"

namespace vf {

bool BrowserWindowHost::isClosed() const
{
    return m_window.m_isClosed;
}

QWidget* BrowserWindowHost::page() const
{
    return m_window.window();
}

// Asks about the tab group, which is the top-level window, whereas hasSheet() asks this window's
// page.
bool BrowserWindowHost::hasAttachedSheet() const
{
    return SheetPresenter::hasAttachedSheet(m_window.m_page ? m_window.m_page->group() : nullptr);
}

Pane* BrowserWindowHost::activePane() const
{
    return m_window.m_panes->active();
}

std::size_t BrowserWindowHost::paneCount() const
{
    return m_window.m_panes->size();
}

CommandResponder* BrowserWindowHost::commandTarget(CommandOwner owner)
{
    return m_window.m_commands->commandTarget(owner);
}

bool BrowserWindowHost::validateCommand(CommandOwner owner, CommandItem& item)
{
    return m_window.m_commands->validateCommand(owner, item);
}

void BrowserWindowHost::toggleDualPane()
{
    m_window.m_dualPane->toggle();
}

// Always uses the active pane, with history and visit recorded by go()'s defaults, and then brings
// the window up. showFolder() navigates without showing the window.
void BrowserWindowHost::reveal(const URL& folder, std::optional<URL> select)
{
    m_window.go(Destination::folder(folder), nullptr, std::move(select));
    m_window.m_page->showWindow();
}

// Needs m_search, which the controller's constructor makes before it sets up the toolbar; keep
// that order.
void BrowserWindowHost::adoptSearchField(QLineEdit* field)
{
    m_window.search().adopt(field);
}

// The underlying call is a toggle, so the collapsed test is what keeps an open sidebar open when
// this is called twice.
void BrowserWindowHost::openCollapsedSidebar()
{
    MainSplitViewController* split = this->split();
    if (split && split->isSidebarCollapsed())
        split->toggleSidebar();
}

NoticeBar* BrowserWindowHost::noticeBar() const
{
    MainSplitViewController* split = this->split();
    return split ? split->noticeBar() : nullptr;
}

// For callers that kept a Pane pointer across an asynchronous step: ask this before using it, as
// the pane may have been removed.
bool BrowserWindowHost::holds(const Pane* pane) const
{
    return m_window.m_panes->owns(pane);
}

// A null pane means the active one. The history step is recorded and the visit counted, by go()'s
// defaults.
void BrowserWindowHost::showFolder(const URL& folder, Pane* pane, std::optional<URL> select)
{
    m_window.go(Destination::folder(folder), pane, std::move(select));
}

void BrowserWindowHost::reconnect(const RemoteServer& server, const URL& folder)
{
    m_window.m_servers->reconnectSaved(server, folder);
}

// The set's own list, not a copy, so addPane() and removePane() must not be called while iterating
// over it.
const std::vector<std::unique_ptr<Pane>>& BrowserWindowHost::panes() const
{
    return m_window.m_panes->all();
}

std::shared_ptr<PaneTask> BrowserWindowHost::openFolder(Pane* pane, std::optional<FolderOpenSession::Notice> notice,
                                                        FolderOpenSession::Operation operation, Failed failed)
{
    return m_window.openFolder(pane, std::move(notice), std::move(operation), std::move(failed));
}

// Makes the same call as updateNotice(), so a change to one usually concerns the other.
void BrowserWindowHost::folderNoticeChanged(const URL& folder)
{
    m_window.m_notices->updateNotice(folder);
}

void BrowserWindowHost::activate(Pane& pane)
{
    m_window.m_panes->activate(pane);
}

QWidget* BrowserWindowHost::toolbarPathBar() const
{
    return m_window.m_toolbar->pathBar();
}

void BrowserWindowHost::revealToolbarPathBar()
{
    m_window.m_toolbar->revealPathBar();
}

void BrowserWindowHost::updateLocation()
{
    m_window.m_toolbar->updateLocation();
}

// False while the controller is still building and has not made its page.
bool BrowserWindowHost::hasPage() const
{
    return m_window.window() != nullptr;
}

// Never records history: a step back from B to A that recorded itself would add a new step from B
// to A. Nothing is selected, and the caller decides whether the visit counts.
void BrowserWindowHost::restore(const Destination& destination, Pane& pane, bool countVisit)
{
    m_window.go(destination, &pane, std::nullopt, false, countVisit);
}

void BrowserWindowHost::refreshViewMode()
{
    m_window.m_toolbar->refreshViewMode();
}

bool BrowserWindowHost::hasSheet() const
{
    return m_window.m_page->hasSheet();
}

// The visit always counts here and the caller chooses about history, the reverse of restore().
void BrowserWindowHost::visit(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory)
{
    m_window.go(destination, pane, std::move(select), recordHistory, true);
}

// All of go()'s defaults: active pane, no selection, history recorded, visit counted.
void BrowserWindowHost::showDestination(const Destination& destination)
{
    m_window.go(destination);
}

void BrowserWindowHost::openServer(const RemoteServer& server)
{
    m_window.m_servers->openServer(server);
}

// Does nothing once the window is closed or while it has no page.
void BrowserWindowHost::openTab(const URL& folder)
{
    m_window.openTab(folder);
}

void BrowserWindowHost::editServer(const QString& serverID)
{
    m_window.m_servers->connectToServer(serverID);
}

// There is no toolbar while it is being destroyed, and the request is then dropped.
void BrowserWindowHost::validateToolbar()
{
    if (Toolbar* bar = m_window.toolbar())
        bar->validateVisibleItems();
}

void BrowserWindowHost::reloadSidebar()
{
    if (SidebarViewController* sidebar = m_window.sidebar())
        sidebar->reload();
}

void BrowserWindowHost::refreshStatus()
{
    m_window.m_chrome->refreshStatus();
}

// Hands over all five arguments as given. The two flags are both bool, so swapping them would
// still compile: history first, then the visit.
void BrowserWindowHost::navigate(const Destination& destination, Pane* pane, std::optional<URL> select,
                                 bool recordHistory, bool countVisit)
{
    m_window.go(destination, pane, std::move(select), recordHistory, countVisit);
}

void BrowserWindowHost::updateChrome()
{
    m_window.m_chrome->updateChrome();
}

void BrowserWindowHost::updateHeaders()
{
    m_window.m_pathBars->updateHeaders();
}

void BrowserWindowHost::refreshAll()
{
    m_window.m_chrome->refreshAll();
}

void BrowserWindowHost::refreshOpeningNotice()
{
    m_window.m_notices->refreshOpeningNotice();
}

void BrowserWindowHost::showOpeningArchive(const std::optional<URL>& archive, std::function<void()> stop)
{
    m_window.m_notices->showOpeningArchive(archive, std::move(stop));
}

void BrowserWindowHost::showInspector()
{
    if (MainSplitViewController* split = this->split())
        split->showInspector();
}

bool BrowserWindowHost::navigateHistory(HistoryDirection direction, Pane& pane)
{
    return m_window.m_navigator->navigateHistory(direction, pane);
}

void BrowserWindowHost::revealToolbarItem(const QString& identifier)
{
    m_window.m_toolbar->revealToolbarItem(identifier);
}

SidebarViewController* BrowserWindowHost::sidebar() const
{
    return m_window.sidebar();
}

// Names the window and the pane by address and adds the destination and navigation revision the
// pane has at the moment of the call.
SearchFilterContext BrowserWindowHost::filterContext(const Pane& pane) const
{
    return {&m_window, &pane, pane.destination(), pane.navigationRevision()};
}

// Uses the controller's split(), which dereferences the page, so the page must exist; the split()
// of this class returns null instead. The same holds for isSidebarCollapsed().
bool BrowserWindowHost::isInspectorCollapsed() const
{
    return m_window.split().isInspectorCollapsed();
}

bool BrowserWindowHost::isSidebarCollapsed() const
{
    return m_window.split().isSidebarCollapsed();
}

// The name is shared by the tabs of a group, so the first open tab that has one decides. With
// three tabs, the first closed, the second unnamed and the third named Work, the answer is Work.
std::optional<QString> BrowserWindowHost::workspaceName() const
{
    if (const BrowserTabGroup* tabs = m_window.m_page->group()) {
        for (QWidget* page : tabs->pages()) {
            const BrowserWindowController* controller = BrowserWindowController::of(page);
            if (controller && !controller->isClosed() && controller->state().workspaceName)
                return controller->state().workspaceName;
        }
        // A group without a named open tab has no workspace; this window's own name is not used as
        // a fallback.
        return std::nullopt;
    }
    // Outside a group there are no other tabs to ask, so the window's own name stands.
    return m_window.m_state->workspaceName;
}

MainSplitViewController* BrowserWindowHost::split() const
{
    return m_window.m_page ? m_window.m_page->split() : nullptr;
}

void BrowserWindowHost::updateNotice(const URL& folder)
{
    m_window.m_notices->updateNotice(folder);
}

void BrowserWindowHost::hideNotice()
{
    m_window.m_notices->hideNotice();
}

bool BrowserWindowHost::showPendingOpening()
{
    return m_window.m_notices->showPendingOpening();
}

void BrowserWindowHost::showHeaderTitles()
{
    m_window.m_pathBars->showHeaderTitles();
}

void BrowserWindowHost::highlightSidebar(const Destination& destination)
{
    m_window.m_sidebarRows->highlight(destination);
}

// The field and the scope bar are brought up to date together, so that they do not describe
// different searches.
void BrowserWindowHost::syncSearch(const Destination& destination)
{
    m_window.m_search->syncField(destination);
    m_window.m_search->syncScopeBar();
}

void BrowserWindowHost::refreshToolbar()
{
    m_window.m_toolbar->refresh();
}

// The task is dropped, so the caller learns neither when a copy has been revealed nor that it
// failed; the beep is the only sign.
void BrowserWindowHost::openFolder(const URL& url)
{
    m_window.openFolder(url);
}

PaneContainerViewController* BrowserWindowHost::paneContainer() const
{
    MainSplitViewController* split = this->split();
    return split ? split->panes() : nullptr;
}

// The pane must have a path bar, since the pointer is dereferenced. Passing the pane ties the bar
// to it, unlike the window's own bar, which is configured with null.
void BrowserWindowHost::configurePathBar(Pane& pane)
{
    m_window.m_pathBars->configurePathBar(*pane.host().pathBar(), &pane);
}

// The set owns the pane; the reference must not be kept beyond removePane().
Pane& BrowserWindowHost::addPane(const URL& folder)
{
    return m_window.m_panes->add(folder);
}

void BrowserWindowHost::removePane(Pane& pane)
{
    m_window.m_panes->remove(pane);
}

} // namespace vf
