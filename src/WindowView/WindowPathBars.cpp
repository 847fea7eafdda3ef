/*
 * Fills a window's path bars and pane headers from its panes, and turns what the user does in a
 * bar into calls on the host. The full pass, updateHeaders, syncs the toolbar's bar with the
 * active pane, then each pane's own bar with its pane. The lighter pass, updateGitChrome, runs on
 * the git store's notifications and touches just the git root and branch pill. Both skip a bar
 * while it is being edited. What the panes show is read afresh through the host on each pass and
 * not kept here, so a pass can be repeated freely.
 */
#include "WindowView/WindowPathBars.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "Dev/GitStatusStore.h"
#include "PathBarView/GitBranchPill.h"
#include "Platform/NotificationCenter.h"
#include "PathBarView/PathBar.h"
#include "Prefs/Prefs.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHeaderView.h"
#include "WindowView/PaneHostViewController.h"

#include <QPointer>

namespace vf {

WindowPathBars::WindowPathBars(WindowPathBarsHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
    m_services.notifications().observe(
        QLatin1String(GitStatusStore::gitStatusDidChange), this, [this](const Notification&) { updateGitChrome(); },
        &m_services.git());
}

PathBar* WindowPathBars::windowPathBar() const
{
    // The cast gives null for a missing view as well as for one of another type, so callers need a
    // single null test.
    return qobject_cast<PathBar*>(m_host.toolbarPathBar());
}

bool WindowPathBars::panesShowPathBars() const
{
    return m_host.panes().size() >= 2 && m_services.preferences().dualPaneAddressBars();
}

void WindowPathBars::configurePathBar(PathBar& bar, Pane* pane)
{
    bar.branchPill()->setClipboard(&m_services.clipboard());
    // The pane is looked up at each call, not when the bar is set up. The captured pointer is only
    // compared by the host until it proves to be one of the window's panes, so a bar that outlasts
    // its pane does nothing.
    const auto target = [self = QPointer(this), pane]() -> Pane* {
        if (!self || self->m_host.isClosed())
            return nullptr;
        if (!pane)
            return self->m_host.activePane();
        return self->m_host.holds(pane) ? pane : nullptr;
    };
    bar.onActivate = [self = QPointer(this), target] {
        if (Pane* p = target())
            self->m_host.activate(*p);
    };
    bar.onNavigate = [self = QPointer(this), target](const URL& folder, const std::optional<URL>& item) {
        if (Pane* p = target())
            self->m_host.showFolder(folder.lexicallyStandardized(), p, item);
    };
    bar.onFinishEditing = [target] {
        if (Pane* p = target())
            p->browser().outline()->setFocus(Qt::OtherFocusReason);
    };
}

void WindowPathBars::syncPathBar(PathBar& bar, Pane& pane)
{
    // Syncing now would replace what the user is typing.
    if (bar.isEditing())
        return;
    const Destination& destination = pane.destination();
    if (const URL* folder = destination.folderURL()) {
        // The column location wins over the destination: with the destination at /a and the column
        // location at /a/b, the bar shows /a/b.
        const URL shown = pane.columnLocation.value_or(*folder);
        // A bar that still shows a title, as after Recents, needs its URL set again even when the
        // URL itself is unchanged.
        if (bar.url() != shown || bar.title())
            bar.setURL(shown);
        updateGitChrome(bar, pane, shown);
        return;
    }
    if (bar.url() != pane.location())
        bar.setURL(pane.location());
    // A destination that is no folder has no repository to show, so the root and pill of the
    // folder shown before must go.
    bar.setGitRoot(std::nullopt);
    bar.branchPill()->setModel(std::nullopt);
    const Pane::Title title = pane.title();
    bar.showTitle(title.text, title.symbol);
}

void WindowPathBars::updateGitChrome(PathBar& bar, const Pane& pane, const URL& location)
{
    GitStatusStore& store = m_services.git();
    std::optional<GitRepository> repository;
    // The store is asked only about folders with a file URL; anything else leaves the repository
    // empty and clears the chrome below.
    if (pane.destination().folderURL() && location.isFileURL())
        repository = store.repositoryContaining(location);
    if (!repository) {
        bar.setGitRoot(std::nullopt);
        bar.branchPill()->setModel(std::nullopt);
        return;
    }
    // The root first: the pill takes its place after the root's crumb.
    bar.setGitRoot(repository->root);
    if (const GitStatusSnapshot* snapshot = store.snapshot(repository->root)) {
        GitBranchPill::Model model(*snapshot);
        model.isRefreshingIndex = store.isRefreshingIndex(repository->root);
        model.isWaitingForGit = store.indexRefreshWaitsForGit(repository->root);
        model.indexRefreshFailure = store.indexRefreshFailure(repository->root);
        bar.branchPill()->setModel(model);
    } else
        bar.branchPill()->setModel(GitBranchPill::Model::placeholder(store.placeholderBranch(*repository)));
}

void WindowPathBars::updateGitChrome()
{
    if (m_host.isClosed())
        return;
    // This must pick the same URL as syncPathBar, or a git notification would give a bar the root
    // of a folder it does not show.
    const auto shown = [](const Pane& pane) {
        const URL* folder = pane.destination().folderURL();
        return folder ? pane.columnLocation.value_or(*folder) : pane.location();
    };
    if (PathBar* bar = windowPathBar(); bar && !bar->isEditing())
        if (Pane* active = m_host.activePane())
            updateGitChrome(*bar, *active, shown(*active));
    for (const auto& pane : m_host.panes())
        if (PathBar* own = pane->host().pathBar(); own && !own->isEditing())
            updateGitChrome(*own, *pane, shown(*pane));
}

void WindowPathBars::updateHeaders()
{
    const bool own = panesShowPathBars();
    Pane* active = m_host.activePane();
    if (PathBar* bar = windowPathBar(); bar && active) {
        // Editing has to end before the sync, which would otherwise skip this bar and leave it at
        // an old location.
        if (own)
            bar->cancelEditing();
        syncPathBar(*bar, *active);
    }
    // The panes' own bars are synced even while hidden, so they are current when the header
    // reveals them.
    for (const auto& pane : m_host.panes()) {
        syncPathBar(*pane->host().pathBar(), *pane);
        pane->host().header()->setShowsPathBar(own);
    }
    showHeaderTitles();
    m_host.updateLocation();
}

void WindowPathBars::showHeaderTitles()
{
    const bool two = m_host.panes().size() >= 2;
    // All headers are configured again, because activating one pane also takes the active mark
    // from another.
    for (const auto& pane : m_host.panes()) {
        PaneHeaderView* header = pane->host().header();
        header->setVisible(two);
        const Pane::Title title = pane->title();
        header->configure(title.text, title.symbol, pane.get() == m_host.activePane());
    }
}

void WindowPathBars::goToFolder()
{
    if (m_host.isClosed())
        return;
    if (panesShowPathBars()) {
        if (Pane* pane = m_host.activePane())
            pane->host().pathBar()->beginEditing();
        return;
    }
    PathBar* bar = windowPathBar();
    if (!bar)
        return;
    // Shown even when the user took the path bar out of the toolbar.
    m_host.revealToolbarPathBar();
    bar->beginEditing();
}

} // namespace vf
