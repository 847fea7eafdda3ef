#include "BrowserView/PaneSorting.h"

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserPresentations.h"
#include "Browser/BrowserRowMoves.h"
#include "Browser/BrowserServices.h"
#include "Browser/OffMain.h"
#include "Browser/PaneHost.h"
#include "Browser/PaneTask.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneListingApply.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneReads.h"
#include "Prefs/Prefs.h"
#include "Tags/TagStore.h"

#include <QHeaderView>
#include <QScopeGuard>

#include <algorithm>

namespace vf {
namespace {

std::optional<SortKey> sortKeyOf(int section)
{
    if (section < 0 || section >= ListColumns::count())
        return std::nullopt;
    return SortKey::fromRawValue(QString::fromLatin1(ListColumns::all()[static_cast<std::size_t>(section)].sortKey));
}

} // namespace

PaneSorting::PaneSorting(PaneSortingHost& host, PaneModes& pane, BrowserPresentations& presentations,
                         BrowserOrdering& ordering, BrowserListing& listing, BrowserLoading& loading,
                         ListingModel& model)
    : m_host(host), m_pane(pane), m_presentations(presentations), m_ordering(ordering), m_listing(listing),
      m_loading(loading), m_model(model)
{
}

void PaneSorting::follow(QHeaderView& header)
{
    m_header = &header;
    syncSortDescriptor();
    connect(&header, &QHeaderView::sortIndicatorChanged, this, &PaneSorting::sortIndicatorChanged);
}

void PaneSorting::syncSortDescriptor()
{
    if (!m_header)
        return;
    int section = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (const auto choice = m_ordering.choice()) {
        for (int i = 0; i < ListColumns::count(); ++i) {
            if (sortKeyOf(i) == choice->key) {
                section = i;
                break;
            }
        }
        order = choice->ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
    if (m_header->sortIndicatorSection() != section || m_header->sortIndicatorOrder() != order)
        m_header->setSortIndicator(section, order);
}

void PaneSorting::sortIndicatorChanged(int section, Qt::SortOrder order)
{
    const std::optional<SortKey> key = sortKeyOf(section);
    if (!key) {
        // The Where column sorts nothing: the indicator goes back to the order in force.
        syncSortDescriptor();
        return;
    }
    const bool ascending = order == Qt::AscendingOrder;
    // The header following the order (syncSortDescriptor) comes back here: nothing to do then.
    if (const auto current = m_ordering.choice(); current && current->key == *key && current->ascending == ascending)
        return;
    applySort(*key, ascending, true);
}

void PaneSorting::applySort(SortKey key, bool ascending, bool remember)
{
    // Results get their tags read here; a folder's come with the order's own passes.
    if (key == SortKey::tags && m_ordering.isShowingResults()) {
        std::vector<FileEntry> shown;
        for (const auto& node : m_listing.nodes()) {
            if (node->children && node->isGroupHeader()) {
                for (const auto& child : *node->children)
                    shown.push_back(child->entry);
            } else if (!node->isGroupHeader()) {
                shown.push_back(node->entry);
            }
        }
        m_pane.services().tags().load(shown);
    }
    const BrowserOrdering::Choice choice {key, ascending};
    m_ordering.choose(choice);
    if (remember) {
        syncSortDescriptor();
        if (!m_ordering.isShowingResults()) {
            m_host.rememberPresentationChange([key, ascending](Prefs& prefs) {
                prefs.setSortColumn(key.rawValue());
                prefs.setSortAscending(ascending);
            });
        }
    } else {
        if (!m_loading.directory && !m_ordering.isShowingResults())
            m_initialSort = choice;
        syncSortDescriptor();
    }
    if (m_loading.hasPartialListing && sortWhileStreaming())
        return;
    sortShown();
    if (m_loading.hasPartialListing)
        m_host.reads().refresh(false);
}

void PaneSorting::chooseForListing(BrowserOrdering::Choice choice)
{
    m_ordering.choose(choice);
    syncSortDescriptor();
}

BrowserResorting& PaneSorting::resorting()
{
    if (!m_resorting) {
        QPointer<PaneSorting> self(this);
        m_resorting = std::make_unique<BrowserResorting>([self] {
            if (self)
                self->resortAfterMetadata();
        });
    }
    return *m_resorting;
}

void PaneSorting::cancelResort()
{
    if (m_resorting)
        m_resorting->cancel();
}

void PaneSorting::renameEnded()
{
    if (m_resorting && std::exchange(m_resorting->heldForEditing, false))
        resortAfterMetadata();
}

void PaneSorting::resortAfterMetadata()
{
    if (m_ordering.isShowingResults() && !m_ordering.choice())
        return;
    // Filtered rows are in the order of how well they match.
    const BrowserFiltering& filtering = m_host.filtering();
    const QString filter = filtering.matchingText().value_or(filtering.deferredText().value_or(m_listing.filter()));
    if (!filter.isEmpty())
        return;
    if (m_host.nameEditor().isEditing()) {
        resorting().heldForEditing = true;
        return;
    }
    // The rows are being reordered with the read that streams them in: the resort follows.
    if (rowsOrder()) {
        resorting().heldForSorting = true;
        return;
    }
    // A big listing finds its new order away from the window, as a header click does.
    if (sortAwayIfBig())
        return;
    const std::vector<URL> selection = m_host.selectedURLs();
    FileNodes sorted = m_listing.nodes();
    const FileNodes reordered = m_ordering.sort(sorted);
    if (reordered.empty()) {
        const FileNodes& rows = m_listing.rows();
        if (sorted == rows)
            return;
        if (!m_presentations.controller(m_pane.currentMode(), m_pane)) {
            const auto moves = BrowserRowMoves::plan(rows, sorted);
            if (moves && moves->empty())
                return;
        }
    }
    // The model moves the rows it has and keeps selection, expanded folders and an open editor.
    m_listing.sort([&sorted](FileNodes& nodes) { nodes = sorted; });
    m_model.reorder(m_listing.rows());
    m_host.select(selection, false);
}

bool PaneSorting::sortWhileStreaming()
{
    if (!m_ordering.snapshot() || !m_loading.reads().task() || m_ordering.isShowingResults())
        return false;
    // The sort under way takes the new order after its own.
    if (rowsOrder())
        return true;
    const std::optional<BrowserOrdering::Snapshot> streamed = m_loading.reads().sortedBy();
    if (!streamed)
        return false;
    if (m_task)
        m_task->cancel();
    m_task = PaneTask::make();
    m_rowsOrder = *streamed;
    m_rowsOrderRead = m_loading.reads().generation();
    PaneTask::start(m_task, sortStreaming(QPointer<PaneSorting>(this), m_task), "BrowserViewController.sortStreaming");
    return true;
}

QCoro::Task<void> PaneSorting::sortStreaming(QPointer<PaneSorting> self, std::shared_ptr<PaneTask> task)
{
    if (!self)
        co_return;
    const std::int64_t read = self->m_loading.reads().generation();
    // Another read (another folder, a reload) comes in the order in force: nothing is left to do.
    const auto gone = [&self, &task, read] {
        return !self || task->isCancelled() || self->m_loading.reads().generation() != read;
    };
    auto done = qScopeGuard([self, task, read] {
        if (!self)
            return;
        if (self->m_rowsOrderRead == read)
            self->m_rowsOrder.reset();
        if (self->m_task == task)
            self->m_task.reset();
        // A resort held for this one runs now, on rows in the order in force.
        if (self->m_resorting && std::exchange(self->m_resorting->heldForSorting, false))
            self->resortAfterMetadata();
    });
    // Until the rows are in the order in force (it may change again meanwhile).
    while (!gone() && self->m_ordering.snapshot() != self->m_rowsOrder) {
        // Once every batch merged so far is shown, the rows are the read's listing so far.
        DirectoryReadSession::Pause pause = co_await self->m_loading.reads().pause();
        if (gone())
            co_return;
        if (pause)
            self->m_host.listingApply().showPacedBatches();
        const FileNodes& nodes = self->m_listing.nodes();
        const bool fits = pause && !self->m_host.nameEditor().isEditing() && self->m_ordering.snapshot()
                          && std::ranges::none_of(nodes, [](const auto& node) { return bool(node->children); });
        auto prepared = fits ? self->m_ordering.prepare(nodes) : nullptr;
        if (!prepared)
            break;
        const std::int64_t generation = self->m_listing.generation();
        auto work = [prepared] {
            return std::make_shared<const std::vector<std::size_t>>(BrowserOrdering::orderOf(*prepared));
        };
        std::shared_ptr<const std::vector<std::size_t>> order = co_await offMain(std::move(work));
        if (gone())
            co_return;
        if (self->m_listing.generation() != generation)
            break;
        const bool reordered = co_await self->m_loading.reads().reorder(pause, prepared, order);
        if (gone())
            co_return;
        // The read takes the new order together with the rows, or neither does.
        if (!reordered || self->m_listing.generation() != generation)
            break;
        self->putInOrder(*order);
        self->m_rowsOrder = BrowserOrdering::snapshotOf(*prepared);
    }
    if (gone())
        co_return;
    if (self->m_task == task)
        self->m_task.reset();
    if (self->m_ordering.snapshot() == self->m_rowsOrder)
        co_return;
    // Else sorted here and read again in the new order, as before the read could take one.
    self->m_rowsOrder.reset();
    self->sortShown();
    if (self->m_loading.hasPartialListing && self->m_loading.reads().generation() == read)
        self->m_host.reads().refresh(false);
}

std::optional<BrowserOrdering::Snapshot> PaneSorting::rowsOrder() const
{
    if (!m_rowsOrder || m_rowsOrderRead != m_loading.reads().generation())
        return std::nullopt;
    return m_rowsOrder;
}

bool PaneSorting::sortAwayIfBig()
{
    if (m_task)
        m_task->cancel();
    m_task.reset();
    const FileNodes& nodes = m_listing.nodes();
    if (nodes.size() <= BrowserOrdering::kSynchronousSortLimit
        || std::ranges::any_of(nodes, [](const auto& node) { return bool(node->children); }))
        return false;
    auto prepared = m_ordering.prepare(nodes);
    if (!prepared)
        return false;
    m_task = PaneTask::make();
    PaneTask::start(m_task, sortAway(QPointer<PaneSorting>(this), std::move(prepared), m_listing.generation(), m_task),
                    "BrowserViewController.sortShown");
    return true;
}

void PaneSorting::sortShown()
{
    if (sortAwayIfBig())
        return;
    const std::vector<URL> selection = m_host.selectedURLs();
    m_listing.sort([this](FileNodes& nodes) { m_ordering.sort(nodes); });
    m_model.reorder(m_listing.rows());
    m_host.select(selection, false);
}

QCoro::Task<void> PaneSorting::sortAway(QPointer<PaneSorting> self,
                                        std::shared_ptr<const BrowserOrdering::Prepared> prepared,
                                        std::int64_t generation, std::shared_ptr<PaneTask> task)
{
    auto work = [prepared = std::move(prepared)] { return BrowserOrdering::orderOf(*prepared); };
    std::vector<std::size_t> order = co_await offMain(std::move(work));
    if (!self || task->isCancelled())
        co_return;
    self->m_task.reset();
    if (self->m_listing.generation() != generation) {
        // The listing changed meanwhile; a read under way brings it in the new order itself.
        if (!self->m_loading.isLoadingFolder && !self->m_loading.hasPartialListing)
            self->sortShown();
        co_return;
    }
    // A resort after late facts often finds the order it had: nothing to move then.
    bool same = true;
    for (std::size_t i = 0; same && i < order.size(); ++i)
        same = order[i] == i;
    if (same && self->m_listing.rows().size() == order.size())
        co_return;
    self->putInOrder(order);
}

void PaneSorting::putInOrder(const std::vector<std::size_t>& order)
{
    const std::vector<URL> selection = m_host.selectedURLs();
    m_listing.sort([&order](FileNodes& nodes) {
        FileNodes sorted;
        sorted.reserve(nodes.size());
        for (const std::size_t i : order)
            sorted.push_back(std::move(nodes[i]));
        nodes = std::move(sorted);
    });
    m_model.reorder(m_listing.rows());
    m_host.select(selection, false);
}

} // namespace vf
