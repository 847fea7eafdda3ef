#include "BrowserView/PaneReads.h"

#include "Dev/GitStatusStore.h"

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPendingActions.h"
#include "Browser/BrowserRenaming.h"
#include "Browser/OffMain.h"
#include "Browser/PaneTask.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/LateItemsCheck.h"
#include "Support/DirectoryWatcher.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneItemFacts.h"
#include "BrowserView/PaneListingApply.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneReactions.h"
#include "BrowserView/PaneResultsView.h"
#include "BrowserView/PaneSorting.h"
#include "Footprints/FolderSizer.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"
#include "Support/PathSpelling.h"
#include "Tags/TagStore.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace vf {
namespace {

// The items' reads with their name keys, made away from the main thread; hidden items that are
// not shown count as gone.
std::vector<ListingDeltas::Read> keyedReads(std::vector<URL> items, std::vector<std::optional<FileEntry>> entries,
                                            bool showHidden)
{
    std::vector<ListingDeltas::Read> reads;
    if (entries.size() != items.size())
        return reads;
    reads.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ListingDeltas::Read read {std::move(items[i]), std::nullopt};
        if (entries[i] && (showHidden || !read.url.lastPathComponent().starts_with('.'))) {
            NameKey key = NameKey::of(entries[i]->displayName());
            read.entry = KeyedEntry {std::move(*entries[i]), std::move(key)};
        }
        reads.push_back(std::move(read));
    }
    return reads;
}

} // namespace

PaneReads::PaneReads(PaneReadsHost& host, Parts parts) : m_host(host), m_parts(std::move(parts))
{
}

void PaneReads::load(URL url, std::optional<URL> select)
{
    // Leaving results enters the folder anew, even the folder they were searched from.
    const bool newFolder = m_parts.loading.directory != url || m_parts.ordering.isShowingResults();
    const bool presentAnew = m_parts.loading.directory != url || m_parts.loading.error;
    if (m_parts.ordering.isShowingResults()) {
        m_parts.results.leave();
        m_host.resultsLeft();
    }
    m_parts.loading.navigate(url, newFolder);
    if (presentAnew)
        m_host.showFolderPresentation(url, false);
    std::shared_ptr<PaneTask> after;
    if (newFolder) {
        m_host.cancelPendingActions();
        m_host.filtering().cancel();
        m_parts.listing.setFilter(QString());
        m_parts.listing.applyFilter();
        if (m_host.filterPill())
            m_host.filterPill()->update(QString(), 0);
        m_parts.loading.cancelChildren();
        // Late facts and a resort for the folder left behind.
        m_parts.sorting.cancelResort();
        m_parts.facts.cancelPending();
        // The read waits for the watchers, so no change between reading and watching is lost
        // (the items of a big folder are watched, or checked again, as it is read).
        after = watch(url);
        m_followItems = true;
        m_lateItems.reset();
        ::clock_gettime(CLOCK_REALTIME, &m_readBegan);
        m_parts.pending.selection = select ? std::vector<URL> {*select} : std::vector<URL> {};
        if (!select)
            m_parts.list.scrollToTop();
    } else if (select) {
        m_parts.pending.selection = std::vector<URL> {*select};
    }
    reload(false, false, after);
    if (!newFolder)
        return;
    const std::int64_t generation = m_parts.loading.reads().generation();
    QPointer<PaneReads> self(this);
    QTimer::singleShot(loadingDelay, this, [self, generation] {
        if (self && self->m_parts.loading.isLoadingFolder && self->m_parts.loading.reads().generation() == generation)
            self->showLoading();
    });
}

void PaneReads::refresh(bool invalidateCopy)
{
    if (!m_parts.loading.directory)
        return;
    // A repository whose changes nobody watches is brought up to date with the folder.
    if (const GitObservation* git = m_watching.git(); git && !git->isWatching())
        m_parts.git.invalidate(git->repository().root);
    reload(false, invalidateCopy, nullptr);
}

void PaneReads::folderChanged()
{
    if (!m_parts.loading.directory)
        return;
    // Cancelling the running read for every change would show nothing while a folder keeps
    // changing; it goes on, and what it may have missed is read right after it.
    if (m_parts.loading.reads().task()) {
        m_changedWhileReading = true;
        return;
    }
    refresh(false);
}

void PaneReads::readAgainIfChanged()
{
    // On the next turn, so the delivery just applied is drawn first.
    QPointer<PaneReads> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_parts.loading.reads().task() || self->m_parts.ordering.isShowingResults())
            return;
        if (self->m_changedWhileReading)
            self->refresh(false);
        else
            self->readChangedItems();
    });
}

void PaneReads::itemsChanged(const std::vector<URL>& items)
{
    if (!m_parts.loading.directory || m_parts.ordering.isShowingResults())
        return;
    // Tags another program changed leave the entries as they were: they are read on their own.
    std::vector<std::string> keys;
    for (const URL& item : items) {
        if (const auto node = m_parts.listing.node(item); node && !node->isGroupHeader())
            keys.push_back(node->entry.locationKey());
    }
    m_parts.tags.reread(keys);
    // An edited row must not change under the editor: the folder is read once more instead.
    if (m_parts.nameEditor.isEditing()) {
        folderChanged();
        return;
    }
    for (const URL& item : items)
        m_changedItems.insert_or_assign(PathSpelling::shortSpelling(item), item);
    readChangedItems();
}

void PaneReads::readItemsAgain(std::vector<URL> items)
{
    if (!m_parts.loading.directory || m_parts.ordering.isShowingResults() || m_parts.nameEditor.isEditing()) {
        refresh(false);
        return;
    }
    for (URL& item : items) {
        std::string key = PathSpelling::shortSpelling(item);
        m_changedItems.insert_or_assign(std::move(key), std::move(item));
    }
    readChangedItems();
}

void PaneReads::reloadFolder()
{
    // Sizes of the listed folders are measured again.
    for (const auto& node : m_parts.listing.nodes()) {
        if (node->entry.isDirectory())
            FolderSizer::invalidate(node->entry.url());
    }
    if (const GitObservation* git = m_watching.git())
        m_parts.git.refresh(git->repository(), true);
    refresh(true);
    // Tags changed by another program change no entry either: they are read again as well.
    m_parts.reactions.rereadTags();
    // A folder that grew below its own entries reads the same, so nothing would redraw its size
    // cell and ask for it: the shown cells are redrawn now.
    const int sizeColumn = ListColumns::indexOf(QStringLiteral("size"));
    if (m_parts.list.showsColumn(sizeColumn))
        m_parts.list.reloadVisibleRows(sizeColumn);
}

void PaneReads::stop()
{
    m_watching.stop();
    m_followItems = false;
    m_lateItems.reset();
    m_changedWhileReading = false;
    m_changedItems.clear();
    m_listedFolder.reset();
}

std::shared_ptr<PaneTask> PaneReads::watch(const URL& url)
{
    QPointer<PaneReads> self(this);
    return m_watching.watch(
        m_parts.applications.directories(url), url,
        [git = &m_parts.git](URL folder) { return git->observe(std::move(folder)); },
        [self] {
            if (self)
                self->folderChanged();
        },
        [self, url] { return self && self->m_parts.loading.directory == url; },
        [self](const std::vector<URL>& items) {
            if (self)
                self->itemsChanged(items);
        });
}

void PaneReads::readChangedItems()
{
    // One read of items at a time; items that change meanwhile wait for the next. A read of the
    // folder under way may have read them before they changed: they wait for it to end.
    if (m_isReadingItems || m_changedItems.empty() || m_parts.loading.reads().task())
        return;
    std::vector<URL> items;
    items.reserve(m_changedItems.size());
    for (auto& [key, url] : m_changedItems)
        items.push_back(std::move(url));
    m_changedItems.clear();
    // Items outside the folders the listing was read from (a folder reached through a link) are
    // not under the listing's own paths: the folder is read again instead.
    const std::vector<URL> folders =
        m_listedFolder ? m_parts.applications.directories(*m_listedFolder) : std::vector<URL> {};
    const bool listed = std::ranges::all_of(items, [&folders](const URL& item) {
        const std::string parent = URL::lexicalPath(item.deletingLastPathComponent().path());
        return std::ranges::any_of(folders, [&parent](const URL& f) { return URL::lexicalPath(f.path()) == parent; });
    });
    if (!listed) {
        folderChanged();
        return;
    }
    m_isReadingItems = true;
    PaneTask::start(PaneTask::make(),
                    readItems(QPointer<PaneReads>(this), m_parts.loading.reads().reader().readItems,
                              std::move(items), m_parts.loading.reads().generation(), m_parts.prefs.showHidden()),
                    "BrowserViewController.readItems");
}

QCoro::Task<void> PaneReads::readItems(QPointer<PaneReads> self, DirectoryReader::ItemsFunction read,
                                       std::vector<URL> items, std::int64_t generation, bool showHidden)
{
    std::vector<std::optional<FileEntry>> entries;
    if (read) {
        auto reading = read(items);
        entries = co_await std::move(reading);
    }
    // A reader that read nothing says nothing about the items: none of them is gone.
    const bool answered = entries.size() == items.size();
    auto keying = [items = std::move(items), entries = std::move(entries), showHidden]() mutable {
        return keyedReads(std::move(items), std::move(entries), showHidden);
    };
    std::vector<ListingDeltas::Read> reads = co_await offMain(std::move(keying));
    if (!self)
        co_return;
    self->m_isReadingItems = false;
    // A read of the folder that began since then was started after these changes and has them.
    const DirectoryReadSession& session = self->m_parts.loading.reads();
    if (answered && session.generation() == generation && !session.task())
        self->itemsRead(std::move(reads));
    if (self)
        self->readChangedItems();
}

void PaneReads::itemsRead(std::vector<ListingDeltas::Read> reads)
{
    // An edited row must not change under the editor: the folder is read once more instead.
    if (m_parts.nameEditor.isEditing()) {
        folderChanged();
        return;
    }
    std::set<std::string> read;
    for (const ListingDeltas::Read& item : reads)
        read.insert(PathSpelling::shortSpelling(item.url));
    QPointer<PaneReads> self(this);
    m_parts.apply.applyItems(std::move(reads));
    if (self)
        m_parts.apply.selectPendingIfListed(read);
}

void PaneReads::reload(bool scrollToTop, bool invalidateCopy, std::shared_ptr<PaneTask> after)
{
    if (!m_parts.loading.directory)
        return;
    // This read starts after every change reported so far.
    m_changedWhileReading = false;
    m_changedItems.clear();
    const URL asked = *m_parts.loading.directory;
    if (!after && m_watching.folder() == asked)
        after = m_watching.ready();
    m_parts.loading.cancelAuxiliaryReads();
    m_parts.tags.invalidate(asked);
    QPointer<PaneReads> self(this);
    m_parts.loading.reload(
        m_parts.prefs.showHidden(), m_parts.applications, scrollToTop, invalidateCopy, m_parts.ordering.snapshot(),
        std::move(after),
        [self, asked](BrowserLoading::Result result) {
            if (!self)
                return;
            const bool final = !result || result->complete;
            self->receive(std::move(result), asked);
            if (self && final)
                self->readAgainIfChanged();
        },
        [self] {
            if (BrowserViewControllerDelegate* window = self ? self->m_host.delegate() : nullptr)
                window->refreshStatus();
        });
}

void PaneReads::showLoading()
{
    m_parts.listing.clear();
    m_parts.list.model().reset({});
    m_parts.list.scrollToTop();
    m_parts.emptyState.showLoading();
    m_host.selectionDidChange();
}

void PaneReads::showLoadError()
{
    m_host.cancelPendingActions();
    m_parts.facts.mediaInfo().cancelPending();
    m_parts.loading.cancelChildren();
    m_parts.nameEditor.renaming().dropHeldListing();
    m_parts.listing.clear();
    m_parts.list.model().reset({});
    m_parts.emptyState.update();
    m_host.contentDidChange();
    m_host.selectionDidChange();
}

void PaneReads::receive(BrowserLoading::Result result, URL asked)
{
    if (!result) {
        // What waited is shown before the read's end is.
        m_parts.apply.showPacedBatches();
        if (m_parts.loading.hasPartialListing) {
            // The batches already shown stay; the status tells the listing is incomplete.
            m_host.cancelPendingActions();
            m_parts.emptyState.show({});
            m_host.contentDidChange();
            return;
        }
        showLoadError();
        return;
    }
    BrowserLoading::Delivery delivery = std::move(*result);
    m_listedFolder = delivery.folder;
    const std::int64_t generation = m_parts.loading.reads().generation();
    QPointer<PaneReads> self(this);
    settle(delivery.folder, asked, delivery.landed);
    // The window may have navigated the pane elsewhere meanwhile.
    if (!self || m_parts.loading.reads().generation() != generation)
        return;
    followLateItems(delivery);
    m_parts.apply.receive(std::move(delivery.listing), {.preservingState = !delivery.fromTop,
                                                        .fromTop = delivery.fromTop,
                                                        .sortedBy = delivery.sortedBy,
                                                        .complete = delivery.complete,
                                                        .progressive = delivery.progressive});
}

void PaneReads::settle(const URL& at, const URL& asked, bool landed)
{
    if (at != asked && m_watching.folder() != at)
        m_host.showFolderPresentation(at, true);
    if (at != asked && m_watching.folder() != at && m_parts.pending.selection) {
        // What was to be selected inside the asked folder is selected under the same names here.
        const std::string askedPath = PathSpelling::shortSpelling(asked);
        for (URL& url : *m_parts.pending.selection) {
            if (PathSpelling::shortSpelling(url.deletingLastPathComponent()) == askedPath)
                url = at.appendingPathComponent(url.lastPathComponent(), url.hasDirectoryPath());
        }
    }
    if (landed) {
        QPointer<PaneReads> self(this);
        const std::int64_t generation = m_parts.loading.reads().generation();
        m_host.landedAt(at, asked);
        // A window that moved the pane on meanwhile has started watching the new place.
        if (!self || m_parts.loading.reads().generation() != generation)
            return;
    }
    if (m_watching.folder() == at)
        return;
    // Read once more when the watchers are open, so that changes made before are not missed.
    PaneTask::start(PaneTask::make(), refreshWhenWatched(QPointer<PaneReads>(this), watch(at), at),
                    "BrowserViewController.settle");
}

void PaneReads::followLateItems(const BrowserLoading::Delivery& delivery)
{
    const std::int64_t generation = m_parts.loading.reads().generation();
    if (std::exchange(m_followItems, false)) {
        // Changes within a second before the read began count too: the change times come from a
        // clock that may lag the one read here by a tick.
        std::timespec since = m_readBegan;
        since.tv_sec -= 1;
        m_lateItems = LateItems {generation, since, std::nullopt, 0, {}};
        PaneTask::start(PaneTask::make(), itemsWatched(QPointer<PaneReads>(this), m_watching.watchItems(), generation),
                        "BrowserViewController.itemsWatched");
    }
    if (!m_lateItems || m_lateItems->generation != generation)
        return;
    LateItems& late = *m_lateItems;
    if (!late.batches || late.delivered < *late.batches) {
        late.items.reserve(late.items.size() + delivery.listing.size());
        for (std::size_t i = 0; i < delivery.listing.size(); ++i)
            late.items.push_back(delivery.listing.entry(i).url());
    }
    ++late.delivered;
    checkLateItemsWhenDue();
}

QCoro::Task<void> PaneReads::itemsWatched(QPointer<PaneReads> self, std::shared_ptr<PaneTask> watched,
                                          std::int64_t generation)
{
    co_await PaneTask::finished(std::move(watched));
    if (!self || !self->m_lateItems || self->m_lateItems->generation != generation)
        co_return;
    if (!self->m_watching.watchedItemsLate()) {
        // The items were watched with the entries, before the read.
        self->m_lateItems.reset();
        co_return;
    }
    const DirectoryReadSession& reads = self->m_parts.loading.reads();
    if (reads.generation() != generation) {
        // Another read began before the items were watched: the folder is read once more.
        self->m_lateItems.reset();
        self->folderChanged();
        co_return;
    }
    LateItems& late = *self->m_lateItems;
    // Besides the batches taken, the loader may hold two it read: the one it reads ahead and one
    // a pause of the read keeps back. A read that is not streamed is checked whole.
    if (const auto taken = reads.batchesTaken())
        late.batches = *taken + 2;
    else
        late.batches = reads.task() ? std::numeric_limits<std::uint64_t>::max() : late.delivered;
    self->checkLateItemsWhenDue();
}

void PaneReads::checkLateItemsWhenDue()
{
    if (!m_lateItems || !m_lateItems->batches)
        return;
    const LateItems& late = *m_lateItems;
    if (late.delivered < *late.batches && m_parts.loading.reads().task())
        return;
    PaneTask::start(PaneTask::make(),
                    checkLateItems(QPointer<PaneReads>(this), std::move(m_lateItems->items), late.since, late.generation),
                    "BrowserViewController.checkLateItems");
    m_lateItems.reset();
}

QCoro::Task<void> PaneReads::checkLateItems(QPointer<PaneReads> self, std::vector<URL> items, std::timespec since,
                                            std::int64_t generation)
{
    auto check = [items = std::move(items), since] { return LateItemsCheck::changedSince(items, since); };
    std::vector<URL> changed = co_await OwnThread::run(std::move(check));
    // A read begun since began with the items watched.
    if (!self || changed.empty() || self->m_parts.loading.reads().generation() != generation)
        co_return;
    // As the watcher reports it: past so many names one read of the folder costs less.
    if (changed.size() > DirectoryWatcher::kMostItemsPerReport)
        self->folderChanged();
    else
        self->itemsChanged(changed);
}

QCoro::Task<void> PaneReads::refreshWhenWatched(QPointer<PaneReads> self, std::shared_ptr<PaneTask> ready, URL folder)
{
    co_await PaneTask::finished(std::move(ready));
    if (self && self->m_parts.loading.directory == folder)
        self->folderChanged();
}

} // namespace vf
