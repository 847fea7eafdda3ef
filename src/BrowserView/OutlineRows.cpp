#include "BrowserView/OutlineRows.h"

#include "Browser/OffMain.h"
#include "Browser/SpliceIn.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>

// Qt's tree view keeps its laid-out rows in its private part; only there can rows be added to
// the layout instead of making it again.
#include <QtWidgets/private/qtreeview_p.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vf {
namespace {

using Runs = std::vector<std::pair<int, int>>;

// The model's own index maker: inline, where the virtual index() with its checks cost most of
// moving a million laid-out rows.
struct IndexMaker : QAbstractItemModel {
    static QModelIndex make(const QAbstractItemModel& model, int row, const void* data)
    {
        QModelIndex (QAbstractItemModel::*maker)(int, int, const void*) const = &IndexMaker::createIndex;
        return (model.*maker)(row, 0, data);
    }
};

// The view's timer of a posted layout is private to Qt; an explicit instantiation may name a
// private member, and hands its pointer out here. Stopping it is the only way to cancel a layout
// a layout change posted once the rows were laid out otherwise.
QBasicTimer QAbstractItemViewPrivate::* delayedLayoutTimer();
template<QBasicTimer QAbstractItemViewPrivate::* Member>
struct DelayedLayoutTimer {
    friend QBasicTimer QAbstractItemViewPrivate::* delayedLayoutTimer() { return Member; }
};
template struct DelayedLayoutTimer<&QAbstractItemViewPrivate::delayedLayout>;

bool isFlatAndLaidOut(const QTreeView& view, const QTreeViewPrivate& d)
{
    const QAbstractItemModel* model = view.model();
    return model && !view.rootIndex().isValid() && d.uniformRowHeights && !d.delayedPendingLayout
           && d.hiddenIndexes.isEmpty() && d.spanningIndexes.isEmpty() && !d.viewItems.isEmpty()
           && d.viewItems.size() == model->rowCount();
}

// Ascending runs that do not overlap, inside the rows at the end, adding what was added.
bool fit(const Runs& runs, qsizetype before, int rows)
{
    int next = 0;
    qsizetype added = 0;
    for (const auto& [first, last] : runs) {
        if (first < next || last < first || last >= rows)
            return false;
        next = last + 1;
        added += last - first + 1;
    }
    return !runs.empty() && before + added == rows;
}

// The laid-out rows' next storage, made ahead for a long list (SpareRoom), kept beside the view.
class LaidOutRoom : public QObject {
public:
    explicit LaidOutRoom(QTreeView& view) : QObject(&view) { setObjectName(name()); }
    static QString name() { return QStringLiteral("vf-laid-out-room"); }
    static LaidOutRoom& of(QTreeView& view)
    {
        auto* room = static_cast<LaidOutRoom*>(view.findChild<QObject*>(name(), Qt::FindDirectChildrenOnly));
        return room ? *room : *new LaidOutRoom(view);
    }

    SpareRoom<QList<QTreeViewItem>> room;
    // Room for the other of the two storages a long layout alternates between: both outgrow
    // their capacity at the same insertion, and the second one, asked for only then, was not
    // made yet for several batches, each of which then moved every row in place.
    SpareRoom<QList<QTreeViewItem>> other;
    // The laid-out rows' storage before the last insertion that built them afresh: the next one
    // writes into it (its items are plain values, overwritten whole).
    QList<QTreeViewItem> back;
    std::size_t rowsLaidOut = 0;
};

void countLaidOut(QTreeView& view, std::size_t rows)
{
    LaidOutRoom::of(view).rowsLaidOut += rows;
}

// Its items are made too: a layout built apart in it only writes over them.
QList<QTreeViewItem> touchedItems(std::size_t capacity)
{
    QList<QTreeViewItem> items;
    items.reserve(qsizetype(capacity));
    // Made on pages already the process's own: cheaper than a fault per page on the way.
    faultInForWriting(items.data(), std::size_t(items.capacity()) * sizeof(QTreeViewItem));
    items.resize(qsizetype(capacity));
    return items;
}

// The laid-out rows grow into room made ahead from this many on, well below the listing's own
// threshold: growing the first 65,536 by reallocation, and the first writes to the fresh pages,
// were a fifth of the GUI thread's work while a 100,000-file folder loaded.
constexpr std::size_t kLaidOutRoomFrom = std::size_t(1) << 12;

// Makes room for `added` more laid-out rows: in the storage made ahead when the list outgrows its
// own, and asks for the next once five eighths of it are used.
void growItems(QList<QTreeViewItem>& items, qsizetype added, SpareRoom<QList<QTreeViewItem>>& spare)
{
    const qsizetype size = items.size() + added;
    if (size > items.capacity()) {
        if (std::optional<QList<QTreeViewItem>> room = spare.take(std::size_t(size))) {
            room->resize(items.size());
            std::memcpy(static_cast<void*>(room->data()), static_cast<const void*>(items.constData()),
                        std::size_t(items.size()) * sizeof(QTreeViewItem));
            items.swap(*room);
            releaseOffMain(std::move(*room));
        }
    }
    if (std::size_t(items.capacity()) >= kLaidOutRoomFrom && size > items.capacity() / 8 * 5)
        spare.prepare(std::size_t(items.capacity()) * 2, &touchedItems);
}

// Puts the runs' rows into the layout, from the back: the laid-out rows after each run move down
// once and take an index of their new row; the new rows are laid out as Qt lays out a top-level
// row.
void takeRuns(QTreeViewPrivate& d, const QAbstractItemModel& model, const Runs& runs, LaidOutRoom& room)
{
    static_assert(std::is_trivially_copyable_v<QTreeViewItem>);
    QList<QTreeViewItem>& items = d.viewItems;
    qsizetype shift = 0;   // rows the runs up to the current one add
    for (const auto& [first, last] : runs)
        shift += last - first + 1;
    growItems(items, shift, room.room);
    qsizetype end = items.size();   // laid-out rows not moved yet: [0, end)
    items.resize(items.size() + shift);
    QTreeViewItem* rows = items.data();
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const auto [first, last] = *run;
        const qsizetype length = last - first + 1;
        const qsizetype from = first - (shift - length);   // the first laid-out row after the run
        // One pass from the back (the places overlap): each row is read and written once, with
        // the index of its new row, instead of a block move and then a second pass over it.
        const qsizetype by = last + 1 - from;
        for (qsizetype row = end; row-- > from;) {
            QTreeViewItem item = rows[row];
            // Same model, column and parent (none: the rows are top-level), one row further.
            item.index = IndexMaker::make(model, int(row + by), item.index.internalPointer());
            item.hasMoreSiblings = true;
            rows[row + by] = item;
        }
        end = from;
        shift -= length;
        for (int row = first; row <= last; ++row) {
            QTreeViewItem item;
            item.index = model.index(row, 0);
            item.hasChildren = d.hasVisibleChildren(item.index);
            item.hasMoreSiblings = true;
            rows[row] = item;
        }
    }
    const int firstNew = runs.front().first;
    if (firstNew > 0)
        rows[firstNew - 1].hasMoreSiblings = true;
    items.last().hasMoreSiblings = false;
    room.rowsLaidOut += std::size_t(items.size() - firstNew);
}

constexpr std::size_t kRowsPerChunk = std::size_t(1) << 15;
constexpr std::size_t kHelpers = 3;

// Storage for `size` laid-out rows that the view does not use: the one before the last
// insertion, or room made ahead; none when neither is ready (the caller moves rows in place).
std::optional<QList<QTreeViewItem>> storageApart(LaidOutRoom& room, qsizetype size, qsizetype capacity)
{
    QList<QTreeViewItem> storage = std::exchange(room.back, {});
    if (storage.capacity() < size || !storage.isDetached()) {
        std::optional<QList<QTreeViewItem>> made = room.room.take(std::size_t(size));
        if (!made)
            made = room.other.take(std::size_t(size));
        if (!made) {
            // Room as big as the layout's own, for the next batch.
            room.room.prepare(std::size_t(std::max(capacity, size)), &touchedItems);
            room.back = std::move(storage);
            return std::nullopt;
        }
        releaseOffMain(std::move(storage));
        storage = std::move(*made);
    }
    // The next insertion writes into the layout's storage now (`capacity`): both storages get
    // room twice the smaller one's, asked for once (a storage made gets a little more capacity
    // than asked, which must not ask for it again).
    const qsizetype smaller = std::min(storage.capacity(), capacity);
    if (std::size_t(smaller) >= kSpareRoomFrom && size > smaller / 8 * 5) {
        const std::size_t next = std::size_t(smaller) * 2;
        if (std::max(storage.capacity(), capacity) < qsizetype(next))
            room.room.prepare(next, &touchedItems);
        room.other.prepare(next, &touchedItems);
    }
    return storage;
}

// Rows [begin, end) of the layout with new rows at `positions`, written in `to` from the layout
// before them (`from`): each laid-out row after a new one takes the index of its new row; the
// new rows' places are left for fillNew(). The model is not read: only indexes are made.
void moveChunk(const QTreeViewItem* from, QTreeViewItem* to, const std::vector<int>& positions,
               const QAbstractItemModel& model, std::size_t begin, std::size_t end)
{
    static_assert(std::is_trivially_copyable_v<QTreeViewItem>);
    // The rows above the first new one stay as they are.
    const std::size_t same = std::min(end, std::size_t(positions.front()));
    if (begin < same) {
        std::memcpy(static_cast<void*>(to + begin), static_cast<const void*>(from + begin),
                    (same - begin) * sizeof(QTreeViewItem));
        begin = same;
    }
    // New rows before `begin`: the laid-out row at `row` came from `row - k`.
    std::size_t k = std::size_t(std::lower_bound(positions.begin(), positions.end(), int(begin)) - positions.begin());
    for (std::size_t row = begin; row < end; ++row) {
        if (k < positions.size() && std::size_t(positions[k]) == row) {
            ++k;
            continue;
        }
        QTreeViewItem item = from[row - k];
        item.index = IndexMaker::make(model, int(row), item.index.internalPointer());
        item.hasMoreSiblings = true;
        to[row] = item;
    }
}

// Lays the new rows out in their places, as Qt lays out a top-level row; the model has them.
// On free pool threads too, which only read the model: one by one on the GUI thread, 49,152 rows
// landing all over 3,000,000 took 5-13 ms, a third of a hand-over once the rows moved elsewhere.
void fillNew(const QTreeViewPrivate& d, const QAbstractItemModel& model, const std::vector<int>& positions,
             QList<QTreeViewItem>& storage)
{
    constexpr std::size_t kNewPerChunk = std::size_t(1) << 12;
    QTreeViewItem* to = storage.data();
    inParallel(positions.size(), kNewPerChunk, kHelpers, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            QTreeViewItem item;
            item.index = model.index(positions[k], 0);
            item.hasChildren = d.hasVisibleChildren(item.index);
            item.hasMoreSiblings = true;
            to[positions[k]] = item;
        }
    });
    if (positions.front() > 0)
        to[positions.front() - 1].hasMoreSiblings = true;
    storage.last().hasMoreSiblings = false;
}

// The layout with the new rows at their positions, built in `storage`. Rows are read from the
// current layout, which nothing changes meanwhile: the caller waits for the helpers.
void buildApart(QTreeViewPrivate& d, const QAbstractItemModel& model, const std::vector<int>& positions,
                QList<QTreeViewItem>& storage)
{
    const qsizetype size = d.viewItems.size() + qsizetype(positions.size());
    storage.resize(size);
    QTreeViewItem* to = storage.data();
    const QTreeViewItem* from = d.viewItems.constData();
    inParallel(std::size_t(size), kRowsPerChunk, kHelpers, [&](std::size_t begin, std::size_t end) {
        moveChunk(from, to, positions, model, begin, end);
    });
    fillNew(d, model, positions, storage);
}

// Lays the runs' rows out beside the current layout when the list is long and storage for it is
// at hand; false when the caller is to move rows in place.
bool takeRunsApart(QTreeView& view, QTreeViewPrivate& d, const QAbstractItemModel& model,
                   const std::vector<int>& positions)
{
    if (d.viewItems.size() < OutlineRows::kBuiltApartFrom)
        return false;
    LaidOutRoom& room = LaidOutRoom::of(view);
    std::optional<QList<QTreeViewItem>> storage =
        storageApart(room, d.viewItems.size() + qsizetype(positions.size()), d.viewItems.capacity());
    if (!storage)
        return false;
    buildApart(d, model, positions, *storage);
    room.rowsLaidOut += std::size_t(storage->size());
    d.viewItems.swap(*storage);
    room.back = std::move(*storage);
    return true;
}

// Redraws what the new rows changed on screen: the rows from the one before the first new row
// down (the rows above it stay as they were), or nothing when that row is below the viewport. At
// the top of a long folder most batches land below the rows shown, and redrawing them all after
// every batch was a quarter of what loading a million-file folder cost the GUI thread.
void updateFrom(QTreeView& view, int firstNew)
{
    QWidget& viewport = *view.viewport();
    const QModelIndex from = view.model()->index(std::max(firstNew - 1, 0), 0);
    const int top = std::max(view.visualRect(from).top(), 0);
    if (top < viewport.height())
        viewport.update(QRect(0, top, viewport.width(), viewport.height() - top));
}

} // namespace

class OutlineRows::LayoutAhead {
public:
    LayoutAhead(const QTreeView& view, const QList<QTreeViewItem>& from, QList<QTreeViewItem> storage,
                std::vector<int> positions)
        : m_model(view.model())
        , m_from(from)
        , m_storage(std::move(storage))
        , m_positions(std::move(positions))
        , m_shared(std::make_shared<Shared>())
    {
        m_storage.resize(m_from.size() + qsizetype(m_positions.size()));
        m_fromRows = m_from.constData();
        m_toRows = m_storage.data();
        m_shared->chunks = (std::size_t(m_storage.size()) + kRowsPerChunk - 1) / kRowsPerChunk;
        for (std::size_t h = 0; h < std::min(kHelpersAhead, m_shared->chunks); ++h)
            startOnPool(cpuPool(), [shared = m_shared, self = this] { takeChunks(*shared, self); });
    }
    LayoutAhead(const LayoutAhead&) = delete;
    LayoutAhead& operator=(const LayoutAhead&) = delete;
    // Helpers that did not start yet find nothing left and never touch it.
    ~LayoutAhead()
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->next = m_shared->chunks;
        m_shared->finished.wait(lock, [this] { return m_shared->running == 0; });
        lock.unlock();
        m_from = {};
        releaseOffMain(std::exchange(m_storage, {}));
    }

    // Takes the chunks no helper took and waits for those they did.
    void finish()
    {
        takeChunks(*m_shared, this, false);
        std::unique_lock lock(m_shared->mutex);
        m_shared->finished.wait(lock, [this] { return m_shared->running == 0; });
    }
    // Whether it was built for these positions from the view's layout as it is (nothing laid the
    // rows out meanwhile: a write to the layout would have given it storage of its own).
    bool fits(const QTreeView& view, const QTreeViewPrivate& d, const std::vector<int>& positions) const
    {
        return view.model() == m_model && d.viewItems.constData() == m_from.constData()
               && d.viewItems.size() == m_from.size() && positions == m_positions;
    }
    // The layout, once finished; the view's old one is not shared any longer.
    QList<QTreeViewItem> take()
    {
        m_from = {};
        return std::exchange(m_storage, {});
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t next = 0;
        std::size_t chunks = 0;
        std::size_t running = 0;   // chunks taken by helpers and not finished
    };
    static constexpr std::size_t kHelpersAhead = kHelpers + 1;

    static void takeChunks(Shared& shared, LayoutAhead* self, bool helper = true)
    {
        for (;;) {
            std::size_t c = 0;
            {
                std::lock_guard lock(shared.mutex);
                if (shared.next >= shared.chunks)
                    return;
                c = shared.next++;
                shared.running += helper;
            }
            const std::size_t size = std::size_t(self->m_storage.size());
            moveChunk(self->m_fromRows, self->m_toRows, self->m_positions, *self->m_model, c * kRowsPerChunk,
                      std::min(size, (c + 1) * kRowsPerChunk));
            if (helper) {
                std::lock_guard lock(shared.mutex);
                if (--shared.running == 0)
                    shared.finished.notify_all();
            }
        }
    }

    const QAbstractItemModel* m_model;
    QList<QTreeViewItem> m_from;   // shares the view's layout, which nothing writes while it is shared
    QList<QTreeViewItem> m_storage;
    const QTreeViewItem* m_fromRows = nullptr;
    QTreeViewItem* m_toRows = nullptr;
    std::vector<int> m_positions;
    std::shared_ptr<Shared> m_shared;
};

void OutlineRows::insertInOnePass(QTreeView& view, const std::function<void()>& insert)
{
    auto& d = *static_cast<QTreeViewPrivate*>(QObjectPrivate::get(&view));
    if (!isFlatAndLaidOut(view, d)) {
        insert();
        return;
    }
    QAbstractItemModel& model = *view.model();
    const qsizetype before = d.viewItems.size();
    Runs runs;
    bool onTop = true;
    const QMetaObject::Connection watching = QObject::connect(
        &model, &QAbstractItemModel::rowsInserted, &view, [&runs, &onTop](const QModelIndex& parent, int first, int last) {
            onTop = onTop && !parent.isValid();
            runs.emplace_back(first, last);
        });
    // With a layout marked as due, Qt's view does not ask for another one at each run.
    d.delayedPendingLayout = true;
    insert();
    QObject::disconnect(watching);
    if (d.viewItems.size() != before)
        return;   // something laid the rows out meanwhile; a later run asked for the next layout
    d.delayedPendingLayout = false;
    if (runs.empty())
        return;
    if (!onTop || !fit(runs, before, model.rowCount())) {
        countLaidOut(view, std::size_t(model.rowCount()));
        view.doItemsLayout();
        return;
    }
    takeRuns(d, model, runs, LaidOutRoom::of(view));
    d.updateScrollBars();
    updateFrom(view, runs.front().first);
}

bool OutlineRows::canInsertAsOneChange(const QTreeView& view)
{
    const auto& d = *static_cast<const QTreeViewPrivate*>(QObjectPrivate::get(&view));
    if (!isFlatAndLaidOut(view, d))
        return false;
    // A selection moved by a layout change is announced, and the view lays every row out to
    // redraw it; Qt selects new rows too when every row was selected. Rows inserted run by run
    // move a selection silently.
    const QItemSelectionModel* selection = view.selectionModel();
    return !selection || !selection->hasSelection();
}

std::shared_ptr<OutlineRows::LayoutAhead> OutlineRows::layOutAhead(QTreeView& view, const std::vector<int>& positions)
{
    auto& d = *static_cast<QTreeViewPrivate*>(QObjectPrivate::get(&view));
    if (positions.empty() || d.viewItems.size() < kBuiltApartFrom || !canInsertAsOneChange(view))
        return nullptr;
    const qsizetype size = d.viewItems.size() + qsizetype(positions.size());
    for (std::size_t k = 0; k < positions.size(); ++k) {
        if (positions[k] < (k ? positions[k - 1] + 1 : 0) || positions[k] >= size)
            return nullptr;
    }
    std::optional<QList<QTreeViewItem>> storage = storageApart(LaidOutRoom::of(view), size, d.viewItems.capacity());
    if (!storage)
        return nullptr;
    return std::make_shared<LayoutAhead>(view, d.viewItems, std::move(*storage), positions);
}

void OutlineRows::insertAsOneChange(QTreeView& view, const std::vector<int>& positions,
                                    const std::function<void()>& insert, std::shared_ptr<LayoutAhead> ahead)
{
    auto& d = *static_cast<QTreeViewPrivate*>(QObjectPrivate::get(&view));
    const qsizetype before = d.viewItems.size();
    insert();
    QAbstractItemModel& model = *view.model();
    Runs runs;
    for (std::size_t i = 0; i < positions.size();) {
        std::size_t end = i + 1;
        while (end < positions.size() && positions[end] == positions[end - 1] + 1)
            ++end;
        runs.emplace_back(positions[i], positions[end - 1]);
        i = end;
    }
    if (ahead) {
        ahead->finish();
        if (!ahead->fits(view, d, positions)) {
            releaseOffMain(ahead->take());
            ahead.reset();
        }
    }
    if (d.viewItems.size() != before || !fit(runs, before, model.rowCount())) {
        if (ahead)
            releaseOffMain(ahead->take());
        countLaidOut(view, std::size_t(model.rowCount()));
        view.doItemsLayout();
        return;
    }
    // The layout change asked for a layout of every row; the new rows are laid out here instead.
    (d.*delayedLayoutTimer()).stop();
    d.delayedPendingLayout = false;
    if (ahead) {
        QList<QTreeViewItem> laidOut = ahead->take();
        fillNew(d, model, positions, laidOut);
        LaidOutRoom& room = LaidOutRoom::of(view);
        room.rowsLaidOut += std::size_t(laidOut.size());
        d.viewItems.swap(laidOut);
        room.back = std::move(laidOut);
    } else if (!takeRunsApart(view, d, model, positions)) {
        takeRuns(d, model, runs, LaidOutRoom::of(view));
    }
    d.updateScrollBars();
    updateFrom(view, positions.front());
}

std::size_t OutlineRows::rowsLaidOut(const QTreeView& view)
{
    const auto* room = static_cast<const LaidOutRoom*>(
        view.findChild<const QObject*>(LaidOutRoom::name(), Qt::FindDirectChildrenOnly));
    return room ? room->rowsLaidOut : 0;
}

void OutlineRows::dropSpareRoom(QTreeView& view)
{
    if (auto* found = view.findChild<QObject*>(LaidOutRoom::name(), Qt::FindDirectChildrenOnly)) {
        auto* room = static_cast<LaidOutRoom*>(found);
        room->room.drop();
        room->other.drop();
        releaseOffMain(std::exchange(room->back, {}));
    }
}

void OutlineRows::layOutIfDue(QTreeView& view)
{
    auto& d = *static_cast<QTreeViewPrivate*>(QObjectPrivate::get(&view));
    if (d.delayedPendingLayout)
        view.doItemsLayout();
}

} // namespace vf
