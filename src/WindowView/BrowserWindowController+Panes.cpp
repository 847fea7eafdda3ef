#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserServices.h"
#include "Browser/LocalFileCommands.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "PathBarView/PathBar.h"
#include "Places/ArchiveCache.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferJob.h"
#include "Remote/RemoteServices.h"
#include "Support/PathSpelling.h"
#include "Support/Sounds.h"
#include "Trash/Trash.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneContainerViewController.h"
#include "WindowView/PaneHostViewController.h"

namespace vf {

namespace {

// Equal folders, or one inside the other.
bool nested(const URL& a, const URL& b)
{
    std::string left = PathSpelling::shortSpelling(a.lexicallyStandardized());
    std::string right = PathSpelling::shortSpelling(b.lexicallyStandardized());
    for (std::string* path : {&left, &right}) {
        if (path->size() > 1 && path->ends_with('/'))
            path->pop_back();
    }
    const auto inside = [](const std::string& inner, const std::string& outer) {
        return inner == outer || outer == "/" || inner.starts_with(outer + "/");
    };
    return inside(left, right) || inside(right, left);
}

} // namespace

std::string BrowserWindowController::plainPath(const URL& url)
{
    std::string path = url.lexicallyStandardized().path();
    if (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

bool BrowserWindowController::isReadOnlyCopy(const URL& url) const
{
    return m_services.copies().contains(url) || m_services.remote().copies().contains(url) || ArchiveCache::contains(url);
}

void BrowserWindowController::toggleDualPane(std::optional<URL> folder)
{
    if (m_panes.size() < 2) {
        const URL at = folder.value_or(m_pane->location()).lexicallyStandardized();
        m_panes.push_back(std::make_unique<Pane>(at, m_services));
        Pane& added = *m_panes.back();
        configure(added);
        m_split->panes()->add(&added.host());
        go(Destination::folder(at), &added, std::nullopt, false, true);
    } else {
        const auto other = std::find_if(m_panes.begin(), m_panes.end(),
                                        [this](const auto& candidate) { return candidate.get() != m_pane; });
        if (other == m_panes.end())
            return;
        // Nothing of the pane outlives it: its opening, reads, watchers and record read end here.
        (*other)->opening().cancel();
        (*other)->browser().stopBackgroundWork();
        (*other)->cancelFolderEntryRead();
        (*other)->host().pathBar()->cancelEditing();
        m_split->panes()->remove(&(*other)->host());
        m_panes.erase(other);
    }
    if (!m_isClosed)
        refreshAll();
    Q_EMIT panesChanged();
    updateHeaders();
    refreshToolbar();
}

Pane* BrowserWindowController::otherPane() const
{
    for (const auto& pane : m_panes) {
        if (pane.get() != m_pane)
            return pane.get();
    }
    return nullptr;
}

void BrowserWindowController::focusOtherPane()
{
    Pane* other = otherPane();
    if (!other)
        return;
    activate(*other);
    if (FileOutlineView* focus = other->browser().outline())
        focus->setFocus(Qt::TabFocusReason);
}

std::optional<BrowserWindowController::PaneFolders> BrowserWindowController::paneFolders() const
{
    if (m_panes.size() != 2)
        return std::nullopt;
    const URL* left = m_panes[0]->destination().folderURL();
    const URL* right = m_panes[1]->destination().folderURL();
    if (!left || !right || isReadOnlyCopy(*left) || isReadOnlyCopy(*right) || nested(*left, *right))
        return std::nullopt;
    return PaneFolders {*left, *right};
}

std::optional<URL> BrowserWindowController::otherPaneTarget() const
{
    Pane* other = otherPane();
    if (!other || !other->destination().isFolder())
        return std::nullopt;
    std::optional<URL> target = other->browser().targetDirectory();
    if (!target || m_pane->browser().selectedURLs().empty())
        return std::nullopt;
    if (m_services.remote().copies().contains(*target))
        return target;
    if (isReadOnlyCopy(*target) || Trash::isTrash(*target))
        return std::nullopt;
    return target;
}

std::shared_ptr<TransferJob> BrowserWindowController::transferToOtherPane(bool move)
{
    const std::optional<URL> target = otherPaneTarget();
    if (!target)
        return nullptr;
    const std::vector<URL> items = m_pane->browser().selectedURLs();
    Pane* other = otherPane();
    if (m_services.remote().copies().contains(*target)) {
        // The destination pane's server commands upload, or move within the server.
        other->browser().copyToServer(items, *target, move);
        return nullptr;
    }
    ConflictResolver conflicts = conflictSheet(m_pane->browser().alertWindow(), m_services.icons());
    std::shared_ptr<TransferJob> job =
        m_services.files().transfer(items, *target, move, m_services.undoManager(), std::move(conflicts));
    if (!job)
        return job;
    job->onFinish = [window = QPointer(this), other](TransferJob& finished) {
        if (!window || window->m_isClosed || !window->owns(other))
            return;
        const std::vector<URL> created = finished.createdItems();
        // The other pane reads its folder again: what the job made is selected once listed.
        if (!created.empty())
            other->browser().pending.selection = created;
        other->browser().refresh(false);
    };
    return job;
}

std::function<void(const std::vector<URL>&)> BrowserWindowController::selectionAfterOperation()
{
    const QPointer<BrowserWindowController> window(this);
    Pane* pane = m_pane;
    const int revision = pane->navigationRevision();
    const std::string folder = plainPath(pane->location());
    return [window, pane, revision, folder](const std::vector<URL>& produced) {
        if (!window || window->m_isClosed || !window->owns(pane) || pane->navigationRevision() != revision)
            return;
        std::vector<URL> here;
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

void BrowserWindowController::reread(BrowserViewController& browser)
{
    // The git status is refreshed here once the status store exists.
    browser.reloadFolder();
}

} // namespace vf
