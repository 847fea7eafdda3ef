/*
 * Turns the list's drag events into drop decisions and file transfers. While a drag moves,
 * validation works out the destination folder, moves the highlight there and feeds the spring
 * loader, but starts no transfer. Accepting stops the spring loader, settles the destination and
 * item list, and waits for a callback saying whether to move or copy. The items then go to a
 * server's commands, straight to a transfer job, or through a fetch job first. Callbacks hold
 * guarded pointers, because they can run after this object or the list is gone. The list must be
 * wired before the spring loader is first used.
 */
#include "BrowserView/PaneDrops.h"

#include "BrowserView/PaneServers.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Copies/CopyProviders.h"
#include "Prefs/Prefs.h"
#include "Queue/CopyFetchJob.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferJob.h"
#include "Queue/TransferQueue.h"
#include "Views/ContainerDragItem.h"
#include "Views/DragFacts.h"
#include "Views/SpringLoader.h"

#include <QPointer>

#include <algorithm>
#include <iterator>

namespace vf {
namespace {

// Null nodes are accepted and answer false, so lookups that found nothing can be passed straight
// in. Group headers are ruled out before their entry is looked at.
bool isFolderRow(const std::shared_ptr<FileNode>& node)
{
    return node && !node->isGroupHeader() && node->entry.isDirectory();
}

} // namespace

PaneDrops::PaneDrops(PaneDropHost& host, BrowserServices& services, const ListingModel& model,
                     const BrowserListing& listing, PaneServers& servers)
    : m_host(host), m_services(services), m_model(model), m_listing(listing), m_copies(services.copies()),
      m_servers(servers)
{
}

// The list's own spring loader also requires the folder to be in the listing; a folder from
// another view mode is checked only for a running load.
void PaneDrops::springLoadTo(const URL& folder, int drag)
{
    if (!m_host.isLoadingFolder())
        m_host.springLoadTo(folder, drag);
}

void PaneDrops::transferDropped(const std::vector<URL>& urls, const URL& destination, bool move)
{
    // A server destination takes the whole mixed list unsplit, so the fetch step below applies to
    // other destinations only.
    if (m_servers.isServerFolder(destination)) {
        m_servers.commands().copy(urls, destination, move);
        return;
    }
    // Items of a server's or container's copy are fetched by a job of the transfers list first,
    // then copied in (a copy stays where it is), as Paste does; the other items go at once.
    std::vector<URL> plain;
    std::vector<URL> inCopies;
    for (const URL& item : urls)
        (m_copies.contains(item) ? inCopies : plain).push_back(item);
    // One drop can start two transfers. With a plain file a and a copy's item b, a goes now with
    // the requested move flag, and b follows after its fetch as a copy.
    if (!plain.empty())
        transferLocal(plain, destination, move);
    if (inCopies.empty())
        return;
    // The fetch can finish after the pane has closed; the guarded pointer then skips the transfer.
    // The items and destination are captured by value because the caller's references are gone by
    // that time.
    QPointer<PaneDrops> self(this);
    auto fetch = std::make_shared<CopyFetchJob>(inCopies, m_copies, [self, inCopies, destination] {
        if (self)
            self->transferLocal(inCopies, destination, false);
    });
    m_services.transfers().add(fetch);
    fetch->start();
}

// The conflict sheet is built only when no resolver is set, so the host isn't asked for its window
// otherwise. The callback gets the job after the file commands have returned it.
void PaneDrops::transferLocal(const std::vector<URL>& urls, const URL& destination, bool move)
{
    // A dropped item that is gone by now fails inside the job and is reported there.
    const std::shared_ptr<TransferJob> job = m_services.files().transfer(
        urls, destination, move, m_services.undoManager(),
        dropConflicts ? *dropConflicts : conflictSheet(m_host.alertWindow(), m_services.icons()));
    if (onDropTransfer)
        onDropTransfer(job);
}

// The loader is built once around the viewport of the list wired at that moment, and this object
// owns it as its QObject parent. Later calls return the same one.
SpringLoader& PaneDrops::springLoader()
{
    if (!m_springLoader) {
        QPointer<PaneDrops> self(this);
        m_springLoader = new SpringLoader(
            m_services.preferences().defaults(), m_outline->viewport(),
            [self](const URL& folder) -> std::optional<QRect> {
                if (!self || !self->m_outline)
                    return std::nullopt;
                // The row is looked up on each call instead of being remembered, since the listing
                // can change during a drag. A folder that has left the listing or has no row gives
                // no rectangle.
                const auto node = self->m_listing.node(folder);
                const QModelIndex index = node ? self->m_model.indexOf(node.get()) : QModelIndex();
                if (!index.isValid())
                    return std::nullopt;
                const QRect row = self->m_outline->visualRect(index);
                // The rectangle covers the full width of the row, not just the name. A cell at x
                // 40, top 60 and height 20 in a viewport 500 wide gives 0, 60, 500, 20.
                return QRect(0, row.top(), self->m_outline->viewport()->width(), row.height());
            },
            [self](const URL& folder, int drag) {
                // Conditions are checked again when the folder opens, because it may have left the
                // listing or a load may have begun since hovering started.
                if (!self || !self->m_listing.node(folder) || self->m_host.isLoadingFolder())
                    return;
                self->m_host.springLoadTo(folder, drag);
            },
            this);
    }
    return *m_springLoader;
}

// Stores the list first, since validation and the spring loader work through it. The callbacks
// stay with the list, so each one checks that this object still exists and otherwise gives a
// neutral answer, such as an ignored drop or no items.
void PaneDrops::wire(FileOutlineView& outline)
{
    m_outline = &outline;
    QPointer<PaneDrops> self(this);
    outline.validateDrop = [self](const FileOutlineView::DropProposal& p) {
        return self ? self->validateDrop(p.info, p.item, p.onItem) : Qt::IgnoreAction;
    };
    outline.acceptDrop = [self](const FileOutlineView::DropProposal& p) {
        return self && self->acceptDrop(p.info, p.item);
    };
    outline.dragEnded = [self] {
        if (self)
            self->dragEnded();
    };
    outline.dragItems = [self](const QModelIndexList& rows) {
        std::vector<URL> urls;
        if (!self)
            return urls;
        for (const QModelIndex& row : rows) {
            const auto node = self->m_model.node(row);
            // Items of a server's copy go only to this program's own server folders; a
            // container's items are fetched when the receiving side asks for them.
            if (!node || node->isGroupHeader())
                continue;
            const URL& url = node->entry.url();
            if (ContainerDragItem::isOfferedOut(url, self->m_copies) || self->m_servers.serverOf(url))
                urls.push_back(url);
        }
        return urls;
    };
    outline.dragMask = [self](const std::vector<URL>& urls) {
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        return self ? FileDrop::sourceMask(offered, urls, self->m_copies, self->serverOf()) : offered;
    };
    outline.dragData = [self](const std::vector<URL>& urls, int sequence) {
        if (!self)
            return FileDrop::mimeData(urls, sequence);
        // The receiving program's wait shows as a row of the transfers list.
        return FileDrop::mimeData(urls, sequence, &self->m_copies, self->m_outline.data(),
                                  CopyFetchJob::listedIn(self->m_services.transfers()));
    };
}

// Picks the folder a drop would go to and moves the highlight to match. Over a folder row it is
// that folder; over a.txt inside an expanded folder docs it is docs. Top-level files, group
// headers and the space between rows fall back to the pane's target directory.
std::optional<URL> PaneDrops::retargetDrop(const QModelIndex& item)
{
    if (const auto node = m_model.node(item); node && !node->isGroupHeader()) {
        if (node->entry.isDirectory()) {
            m_outline->setDropTarget(m_model.indexOf(node.get()));
            return node->entry.url();
        }
        // A file inside an expanded folder takes the drop into that folder.
        if (const auto parent = node->parent.lock(); isFolderRow(parent)) {
            m_outline->setDropTarget(m_model.indexOf(parent.get()));
            return parent->entry.url();
        }
    }
    const std::optional<URL> folder = m_host.targetDirectory();
    if (!folder) {
        m_outline->clearDropTarget();
        return std::nullopt;
    }
    // An invalid index stands for the list as a whole, as opposed to a single row.
    m_outline->setDropTarget(QModelIndex());
    return *folder;
}

Qt::DropAction PaneDrops::validateDrop(const FileDrop::DragInfo& info, const QModelIndex& item, bool onItem)
{
    if (!m_outline)
        return Qt::IgnoreAction;
    std::vector<URL> urls = FileDrop::urls(info.data);
    // This combined list may hold an item twice. It serves only to tell whether the drag carries
    // something and whether the hovered folder is among it; the operation is worked out from the
    // list without repeats.
    std::vector<URL> carried = urls;
    std::ranges::copy(FileDrop::copyItems(info.data, m_copies), std::back_inserter(carried));
    const std::shared_ptr<DragFacts> facts = DragFacts::of(info.sequence);
    // The folder under the pointer springs open unless it is dragged itself or inside a dragged one.
    std::optional<URL> hovered;
    if (!carried.empty() && onItem) {
        if (const auto node = m_model.node(item); isFolderRow(node)) {
            const URL folder = node->entry.url();
            if (!facts->isInside(carried, folder) && SpringLoader::canOpen(folder, *facts))
                hovered = folder;
        }
    }
    // The loader is told even when nothing qualifies, and before the early returns, so that
    // leaving a folder row reaches it too.
    springLoader().hover(hovered, info.sequence);
    if (carried.empty()) {
        m_outline->clearDropTarget();
        return Qt::IgnoreAction;
    }
    const std::optional<URL> destination = retargetDrop(item);
    if (!destination)
        return Qt::IgnoreAction;
    urls = dropped(info, std::move(urls));
    const Qt::DropAction operation = urls.empty()
        ? Qt::IgnoreAction
        : FileDrop::operation(urls, *destination, info.mask, FileDrop::forceOf(info.modifiers), m_copies, *facts,
                              serverOf());
    // retargetDrop has already set a highlight by now, so a refused operation has to take it away
    // again.
    if (operation == Qt::IgnoreAction)
        m_outline->clearDropTarget();
    return operation;
}

// Local files keep their order and items of copies are appended unless already present: a, b with
// b, c gives a, b, c.
std::vector<URL> PaneDrops::dropped(const FileDrop::DragInfo& info, std::vector<URL> urls) const
{
    for (URL& item : FileDrop::copyItems(info.data, m_copies)) {
        if (std::ranges::find(urls, item) == urls.end())
            urls.push_back(std::move(item));
    }
    return urls;
}

bool PaneDrops::acceptDrop(const FileDrop::DragInfo& info, const QModelIndex& item)
{
    // Stops the spring loader before the drop is handed on, so a pending folder can't open once
    // the drop is accepted.
    dragEnded();
    // A row that is no folder is refused here without trying its parent. No row at all means the
    // pane's target directory.
    if (const auto node = m_model.node(item)) {
        if (!isFolderRow(node))
            return false;
        return dropInto(info, FileDrop::urls(info.data), node->entry.url());
    }
    return dropInto(info, FileDrop::urls(info.data), std::nullopt);
}

// True means the drop was handed on, not that a transfer has begun: the callback decides between
// move and copy and may find this object gone. Everything it needs is captured by value.
bool PaneDrops::dropInto(const FileDrop::DragInfo& info, const std::vector<URL>& urls, std::optional<URL> onto)
{
    const std::optional<URL> destination = onto ? onto : m_host.targetDirectory();
    if (!destination)
        return false;
    const std::vector<URL> carried = dropped(info, urls);
    if (carried.empty())
        return false;
    QPointer<PaneDrops> self(this);
    FileDrop::drop(carried, *destination, info.mask, FileDrop::forceOf(info.modifiers), m_copies,
                   DragFacts::of(info.sequence), [self, carried, destination = *destination](bool move) {
                       if (self)
                           self->transferDropped(carried, destination, move);
                   },
                   serverOf());
    return true;
}

// The returned function may outlive this object, and then reports that no server holds the URL.
FileDrop::ServerOf PaneDrops::serverOf() const
{
    return [self = QPointer<const PaneDrops>(this)](const URL& url) -> std::optional<QString> {
        return self ? self->m_servers.serverOf(url) : std::nullopt;
    };
}

// Does not go through springLoader(), which would create a loader just to stop it. Calling this
// repeatedly, or before a loader exists, does no harm.
void PaneDrops::dragEnded()
{
    if (!m_springLoader)
        return;
    m_springLoader->stop();
    m_springLoader->openedAt.reset();
}

} // namespace vf
