#include "BrowserView/BrowserViewController.h"
#include "BrowserView/WidgetCommandAlerts.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/FileOutlineView.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferJob.h"
#include "Views/DragFacts.h"
#include "Views/SpringLoader.h"

namespace vf {
namespace {

bool isFolderRow(const std::shared_ptr<FileNode>& node)
{
    return node && !node->isGroupHeader() && node->entry.isDirectory();
}

} // namespace

SpringLoader& BrowserViewController::springLoader()
{
    if (!m_springLoader) {
        QPointer<BrowserViewController> self(this);
        m_springLoader = new SpringLoader(
            outline()->viewport(),
            [self](const URL& folder) -> std::optional<QRect> {
                if (!self || !self->m_outline)
                    return std::nullopt;
                const auto node = self->m_listing.node(folder);
                const QModelIndex index = node ? self->m_model->indexOf(node.get()) : QModelIndex();
                if (!index.isValid())
                    return std::nullopt;
                const QRect row = self->m_outline->visualRect(index);
                return QRect(0, row.top(), self->m_outline->viewport()->width(), row.height());
            },
            [self](const URL& folder, int drag) {
                if (!self || !self->m_listing.node(folder) || self->m_loading.isLoadingFolder)
                    return;
                if (auto* window = self->delegate())
                    window->browserSpringLoadTo(*self, folder, drag);
            },
            this);
    }
    return *m_springLoader;
}

void BrowserViewController::wireOutlineDrags()
{
    QPointer<BrowserViewController> self(this);
    m_outline->validateDrop = [self](const FileOutlineView::DropProposal& p) {
        return self ? self->validateDrop(p.info, p.item, p.onItem) : Qt::IgnoreAction;
    };
    m_outline->acceptDrop = [self](const FileOutlineView::DropProposal& p) {
        return self && self->acceptDrop(p.info, p.item);
    };
    m_outline->dragEnded = [self] {
        if (self)
            self->dragEnded();
    };
    m_outline->dragItems = [self](const QModelIndexList& rows) {
        std::vector<URL> urls;
        if (!self)
            return urls;
        for (const QModelIndex& row : rows) {
            const auto node = self->m_model->node(row);
            // Items of server and container copies are offered once they can be fetched for
            // the receiving side.
            if (node && !node->isGroupHeader() && !self->m_services.copies().contains(node->entry.url()))
                urls.push_back(node->entry.url());
        }
        return urls;
    };
    m_outline->dragMask = [self](const std::vector<URL>& urls) {
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        return self ? FileDrop::sourceMask(offered, urls, self->m_services.copies()) : offered;
    };
}

std::optional<URL> BrowserViewController::retargetDrop(const QModelIndex& item)
{
    if (const auto node = m_model->node(item); node && !node->isGroupHeader()) {
        if (node->entry.isDirectory()) {
            m_outline->setDropTarget(m_model->indexOf(node.get()));
            return node->entry.url();
        }
        // A file inside an expanded folder takes the drop into that folder.
        if (const auto parent = node->parent.lock(); isFolderRow(parent)) {
            m_outline->setDropTarget(m_model->indexOf(parent.get()));
            return parent->entry.url();
        }
    }
    if (m_ordering.isShowingResults() || !m_loading.directory) {
        m_outline->clearDropTarget();
        return std::nullopt;
    }
    m_outline->setDropTarget(QModelIndex());
    return *m_loading.directory;
}

Qt::DropAction BrowserViewController::validateDrop(const FileDrop::DragInfo& info, const QModelIndex& item, bool onItem)
{
    if (!m_outline)
        return Qt::IgnoreAction;
    const std::vector<URL> urls = FileDrop::urls(info.data);
    const std::shared_ptr<DragFacts> facts = DragFacts::of(info.sequence);
    // The folder under the pointer springs open unless it is dragged itself or inside a dragged one.
    std::optional<URL> hovered;
    if (!urls.empty() && onItem) {
        if (const auto node = m_model->node(item); isFolderRow(node)) {
            const URL folder = node->entry.url();
            if (!facts->isInside(urls, folder) && SpringLoader::canOpen(folder, *facts))
                hovered = folder;
        }
    }
    springLoader().hover(hovered, info.sequence);
    if (urls.empty()) {
        m_outline->clearDropTarget();
        return Qt::IgnoreAction;
    }
    const std::optional<URL> destination = retargetDrop(item);
    if (!destination)
        return Qt::IgnoreAction;
    const Qt::DropAction operation = FileDrop::operation(urls, *destination, info.mask,
                                                         FileDrop::forceOf(info.modifiers), m_services.copies(), *facts);
    if (operation == Qt::IgnoreAction)
        m_outline->clearDropTarget();
    return operation;
}

bool BrowserViewController::acceptDrop(const FileDrop::DragInfo& info, const QModelIndex& item)
{
    dragEnded();
    std::optional<URL> destination;
    if (const auto node = m_model->node(item))
        destination = isFolderRow(node) ? std::optional<URL>(node->entry.url()) : std::nullopt;
    else if (!m_ordering.isShowingResults())
        destination = m_loading.directory;
    const std::vector<URL> urls = FileDrop::urls(info.data);
    if (urls.empty() || !destination)
        return false;
    QPointer<BrowserViewController> self(this);
    FileDrop::drop(urls, *destination, info.mask, FileDrop::forceOf(info.modifiers), m_services.copies(),
                   DragFacts::of(info.sequence), [self, urls, destination = *destination](bool move) {
                       if (self)
                           self->transferDropped(urls, destination, move);
                   });
    return true;
}

void BrowserViewController::dragEnded()
{
    if (!m_springLoader)
        return;
    m_springLoader->stop();
    m_springLoader->openedAt.reset();
}

void BrowserViewController::transferDropped(const std::vector<URL>& urls, const URL& destination, bool move)
{
    // A dropped item that is gone by now fails inside the job and is reported there.
    const std::shared_ptr<TransferJob> job =
        m_services.files().transfer(urls, destination, move, m_services.undoManager(),
                                    dropConflicts ? *dropConflicts : conflictSheet(alertWindow()));
    if (onDropTransfer)
        onDropTransfer(job);
}

} // namespace vf
