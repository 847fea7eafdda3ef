/*
 * Adds, removes and focuses a window's second pane, and runs the work that spans two panes:
 * transfers, folder comparison and selecting what an operation produced. Eligibility is worked out
 * in paneFolders and otherPaneTarget, and the acting methods ask these again when they run, so an
 * earlier answer is not relied on. Work that finishes later keeps a guarded pointer to this object
 * and a plain pointer to the pane, which is dereferenced only after the host confirms that it
 * still holds that pane.
 */
#include "WindowView/WindowDualPane.h"

#include "Browser/BrowserServices.h"
#include "Browser/LocalFileCommands.h"
#include "Browser/ServerCommands.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneCommandTopics.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "Places/ArchiveCache.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferJob.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteServices.h"
#include "Support/PathSpelling.h"
#include "Trash/Trash.h"
#include "Window/Destination.h"
#include "WindowSheets/CompareController.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneFolders.h"

#include <QPointer>

namespace vf {

bool WindowDualPane::nested(const URL& a, const URL& b)
{
    // Both paths lose a trailing slash so that "/a/b/" and "/a/b" compare equal. The root keeps
    // its slash, as it would otherwise become empty.
    std::string left = PathSpelling::shortSpelling(a.lexicallyStandardized());
    std::string right = PathSpelling::shortSpelling(b.lexicallyStandardized());
    for (std::string* path : {&left, &right}) {
        if (path->size() > 1 && path->ends_with('/'))
            path->pop_back();
    }
    // The added slash makes the match end at a folder boundary: "/a/bc" is not inside "/a/b",
    // while "/a/b/c" is. The root is tested separately because appending a slash to it gives "//",
    // which no ordinary path starts with.
    const auto inside = [](const std::string& inner, const std::string& outer) {
        return inner == outer || outer == "/" || inner.starts_with(outer + "/");
    };
    return inside(left, right) || inside(right, left);
}

WindowDualPane::WindowDualPane(WindowDualPaneHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
}

bool WindowDualPane::isReadOnlyCopy(const URL& url) const
{
    return m_services.copies().contains(url) || m_services.remote().copies().contains(url) 
        || m_services.archiveCache().contains(url);
}

void WindowDualPane::toggle(std::optional<URL> folder)
{
    // A given folder matters only while there are fewer than two panes; when a pane is removed it
    // is ignored. The new pane's first visit is not recorded, so its history does not start with
    // an extra entry.
    if (m_host.panes().size() < 2) {
        const URL at = folder.value_or(m_host.activePane()->location()).lexicallyStandardized();
        Pane& added = m_host.addPane(at);
        m_host.navigate(Destination::folder(at), &added, std::nullopt, false, true);
    } else {
        Pane* other = otherPane();
        if (!other)
            return;
        m_host.removePane(*other);
    }
    if (!m_host.isClosed())
        m_host.refreshAll();
    m_host.updateHeaders();
    m_host.refreshToolbar();
}

Pane* WindowDualPane::otherPane() const
{
    for (const auto& pane : m_host.panes()) {
        if (pane.get() != m_host.activePane())
            return pane.get();
    }
    return nullptr;
}

void WindowDualPane::focusOtherPane()
{
    Pane* other = otherPane();
    if (!other)
        return;
    // Activation comes before the focus change, so WindowFocus then finds this pane already active
    // and does not activate it again. A pane without an outline still becomes active.
    m_host.activate(*other);
    if (FileOutlineView* focus = other->browser().outline())
        focus->setFocus(Qt::TabFocusReason);
}

std::optional<WindowDualPane::PaneFolders> WindowDualPane::paneFolders() const
{
    const auto& panes = m_host.panes();
    if (panes.size() != 2)
        return std::nullopt;
    const URL* left = panes[0]->destination().folderURL();
    const URL* right = panes[1]->destination().folderURL();
    // The null tests come first because the later ones dereference both pointers.
    if (!left || !right || isReadOnlyCopy(*left) || isReadOnlyCopy(*right) || nested(*left, *right))
        return std::nullopt;
    return PaneFolders {*left, *right};
}

std::optional<URL> WindowDualPane::otherPaneTarget() const
{
    Pane* other = otherPane();
    if (!other || !other->destination().isFolder())
        return std::nullopt;
    std::optional<URL> target = other->browser().targetDirectory();
    if (!target || m_host.activePane()->browser().selectedURLs().empty())
        return std::nullopt;
    // This test must precede the next one: isReadOnlyCopy also covers the remote copies, so a
    // server folder would be refused there although the server commands can write to it.
    if (m_services.remote().copies().contains(*target))
        return target;
    if (isReadOnlyCopy(*target) || Trash::isTrash(*target))
        return std::nullopt;
    return target;
}

std::shared_ptr<TransferJob> WindowDualPane::transferToOtherPane(bool move)
{
    // A target implies that the other pane exists and the active selection is not empty, so
    // neither is tested again below.
    const std::optional<URL> target = otherPaneTarget();
    if (!target)
        return nullptr;
    Pane& active = *m_host.activePane();
    const std::vector<URL> items = active.browser().selectedURLs();
    Pane* other = otherPane();
    // Null is returned on this path even though work was handed over, as there is no TransferJob
    // to follow; a caller cannot read null as "nothing happened".
    if (m_services.remote().copies().contains(*target)) {
        // The destination pane's server commands upload, or move within the server.
        other->browser().topics().servers.commands().copy(items, *target, move);
        return nullptr;
    }
    ConflictResolver conflicts = conflictSheet(active.browser().alertWindow(), m_services.icons());
    std::shared_ptr<TransferJob> job =
        m_services.files().transfer(items, *target, move, m_services.undoManager(), std::move(conflicts));
    if (!job)
        return job;
    // The pane may be removed while the job runs, so holds compares its address before anything is
    // read through it. The selection is set before the refresh so that it is waiting when the new
    // listing arrives; a job that created nothing leaves any pending selection as it was.
    job->onFinish = [self = QPointer(this), other](TransferJob& finished) {
        if (!self || self->m_host.isClosed() || !self->m_host.holds(other))
            return;
        const std::vector<URL> created = finished.createdItems();
        // The other pane reads its folder again: what the job made is selected once listed.
        if (!created.empty())
            other->browser().pending.selection = created;
        other->browser().reads().refresh(false);
    };
    return job;
}

std::function<void(const std::vector<URL>&)> WindowDualPane::selectionAfterOperation()
{
    const QPointer<WindowDualPane> self(this);
    // The pane, its revision and its folder are captured now, when the operation starts, since
    // another pane may be active or another folder shown by the time it ends.
    Pane* pane = m_host.activePane();
    const int revision = pane->navigationRevision();
    const std::string folder = plainPath(pane->location());
    return [self, pane, revision, folder](const std::vector<URL>& produced) {
        if (!self || self->m_host.isClosed() || !self->m_host.holds(pane) || pane->navigationRevision() != revision)
            return;
        std::vector<URL> here;
        // Only direct children of the captured folder are kept. With "/a" captured, "/a/x" is
        // selected, while "/a/sub/y" and "/b/z" are dropped.
        for (const URL& url : produced) {
            if (plainPath(url.lexicallyStandardized().deletingLastPathComponent()) == folder)
                here.push_back(url);
        }
        BrowserViewController& browser = pane->browser();
        browser.pending.selection = std::move(here);
        if (pane->destination().isFolder())
            reread(browser);
        // Searches run again here once panes search.
    };
}

bool WindowDualPane::canCompareWithOtherPane() const
{
    // Matches the conditions of compareWithOtherPane except for the page, which that method also
    // needs and tests itself.
    return !m_host.isClosed() && paneFolders().has_value() && !m_host.hasAttachedSheet();
}

CompareController* WindowDualPane::compareWithOtherPane()
{
    QWidget* page = m_host.page();
    const std::optional<PaneFolders> folders = paneFolders();
    if (m_host.isClosed() || !folders || !page || m_host.hasAttachedSheet())
        return nullptr;
    auto* controller = new CompareController(folders->left, folders->right, m_services.undoManager(),
                                             m_services.transfers(), m_services.preferences());
    // The sheet owns the controller from here on.
    controller->present(page);
    return controller;
}

} // namespace vf
