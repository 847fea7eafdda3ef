/*
 * Answers the questions and carries out the requests of the topics that follow a window's panes,
 * keeping no state beyond a reference to the window. Calls about panes go to the window's pane
 * set, calls about surroundings to its chrome, path bars, notices, toolbar, sidebar rows or
 * search, and every navigation ends in the window's go() or openFolder(). Because each answer is
 * read from the window when asked, callers see its state at that moment. The page, split, toolbar
 * and sidebar can be absent, and the methods that reach for them return null or do nothing then.
 */
#include "WindowView/BrowserWindowPaneHost.h"

#include "Browser/BrowserServices.h"
#include "Sidebar/SidebarViewController.h"
#include "Support/Sounds.h"
#include "Toolbar/Toolbar.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/WindowNotices.h"
#include "WindowView/WindowPage.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/WindowSidebar.h"
#include "WindowView/WindowToolbarController.h"

namespace vf {

bool BrowserWindowPaneHost::isClosed() const
{
    return m_window.m_isClosed;
}

QWidget* BrowserWindowPaneHost::page() const
{
    return m_window.window();
}

Pane* BrowserWindowPaneHost::activePane() const
{
    return m_window.m_panes->active();
}

const std::vector<std::unique_ptr<Pane>>& BrowserWindowPaneHost::panes() const
{
    return m_window.m_panes->all();
}

void BrowserWindowPaneHost::activate(Pane& pane)
{
    m_window.m_panes->activate(pane);
}

bool BrowserWindowPaneHost::holds(const Pane* pane) const
{
    return m_window.m_panes->owns(pane);
}

bool BrowserWindowPaneHost::hasAttachedSheet() const
{
    // Without a page there is no tab group to ask about, so null is handed on instead of reading
    // through m_page.
    return SheetPresenter::hasAttachedSheet(m_window.m_page ? m_window.m_page->group() : nullptr);
}

// Null while the window has no split view, which in turn is null while it has no page; callers
// have to test the result.
PaneContainerViewController* BrowserWindowPaneHost::paneContainer() const
{
    MainSplitViewController* split = this->split();
    return split ? split->panes() : nullptr;
}

void BrowserWindowPaneHost::configurePathBar(Pane& pane)
{
    m_window.m_pathBars->configurePathBar(*pane.host().pathBar(), &pane);
}

Pane& BrowserWindowPaneHost::addPane(const URL& folder)
{
    return m_window.m_panes->add(folder);
}

void BrowserWindowPaneHost::removePane(Pane& pane)
{
    m_window.m_panes->remove(pane);
}

void BrowserWindowPaneHost::navigate(const Destination& destination, Pane* pane, std::optional<URL> select,
                                     bool recordHistory, bool countVisit)
{
    m_window.go(destination, pane, std::move(select), recordHistory, countVisit);
}

void BrowserWindowPaneHost::showFolder(const URL& folder, Pane* pane, std::optional<URL> select)
{
    // The history and visit arguments are left out here, unlike in navigate(), so go() decides
    // both.
    m_window.go(Destination::folder(folder), pane, std::move(select));
}

void BrowserWindowPaneHost::openFolder(const URL& url)
{
    m_window.openFolder(url);
}

void BrowserWindowPaneHost::openContainer(const QString& id)
{
    // The opener is a callable that may be unset, so it is tested before use together with the
    // closed window; either case ends in a beep and starts nothing.
    const BrowserServices::OpenContainer& open = m_window.services().openContainer();
    if (m_window.m_isClosed || !open) {
        Sounds::beep();
        return;
    }
    // `open` is a reference into the services; capturing it by value gives the operation its own
    // copy of the callable and of the id, so it can run after this method has returned. An
    // exception during opening reaches the second lambda, which drops the details and beeps.
    FolderOpenSession::Operation operation = [open, id](CancelToken) { return open(id); };
    m_window.openFolder(nullptr, std::nullopt, std::move(operation), [](std::exception_ptr) { Sounds::beep(); });
}

void BrowserWindowPaneHost::updateChrome()
{
    m_window.m_chrome->updateChrome();
}

void BrowserWindowPaneHost::updateHeaders()
{
    m_window.m_pathBars->updateHeaders();
}

void BrowserWindowPaneHost::showHeaderTitles()
{
    m_window.m_pathBars->showHeaderTitles();
}

void BrowserWindowPaneHost::refreshAll()
{
    m_window.m_chrome->refreshAll();
}

void BrowserWindowPaneHost::refreshStatus()
{
    m_window.m_chrome->refreshStatus();
}

void BrowserWindowPaneHost::refreshToolbar()
{
    m_window.m_toolbar->refresh();
}

void BrowserWindowPaneHost::validateToolbar()
{
    if (Toolbar* bar = m_window.toolbar())
        bar->validateVisibleItems();
}

void BrowserWindowPaneHost::reloadSidebar()
{
    if (SidebarViewController* sidebar = m_window.sidebar())
        sidebar->reload();
}

void BrowserWindowPaneHost::highlightSidebar(const Destination& destination)
{
    m_window.m_sidebarRows->highlight(destination);
}

// The two halves read different sources: the field follows the destination passed in, while the
// scope bar looks up the active pane's own destination. They agree only if the active pane is
// already at `destination` when this is called.
void BrowserWindowPaneHost::syncSearch(const Destination& destination)
{
    m_window.m_search->syncField(destination);
    m_window.m_search->syncScopeBar();
}

MainSplitViewController* BrowserWindowPaneHost::split() const
{
    // The page owns the way to the split view, so both paneContainer() and showInspector() go
    // through this null check.
    return m_window.m_page ? m_window.m_page->split() : nullptr;
}

void BrowserWindowPaneHost::showInspector()
{
    if (MainSplitViewController* split = this->split())
        split->showInspector();
}

void BrowserWindowPaneHost::updateNotice(const URL& folder)
{
    m_window.m_notices->updateNotice(folder);
}

void BrowserWindowPaneHost::hideNotice()
{
    m_window.m_notices->hideNotice();
}

bool BrowserWindowPaneHost::showPendingOpening()
{
    return m_window.m_notices->showPendingOpening();
}

void BrowserWindowPaneHost::refreshOpeningNotice()
{
    m_window.m_notices->refreshOpeningNotice();
}

void BrowserWindowPaneHost::showOpeningArchive(const std::optional<URL>& archive, std::function<void()> stop)
{
    m_window.m_notices->showOpeningArchive(archive, std::move(stop));
}

std::function<void(const std::vector<URL>&)> BrowserWindowPaneHost::selectionAfterOperation()
{
    // Asked of the window's dual pane on each call; this host stores no callback.
    return m_window.dualPane().selectionAfterOperation();
}

} // namespace vf
