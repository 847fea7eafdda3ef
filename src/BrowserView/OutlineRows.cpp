#include "BrowserView/OutlineRows.h"

#include "Browser/SpliceIn.h"

#include <QHeaderView>
#include <QTreeView>

// Qt's tree view keeps its laid-out rows in its private part; only there can rows be added to
// the layout instead of making it again.
#include <QtWidgets/private/qtreeview_p.h>

#include <cstring>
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
};

QList<QTreeViewItem> touchedItems(std::size_t capacity)
{
    QList<QTreeViewItem> items;
    items.resize(qsizetype(capacity));
    items.resize(0);
    return items;
}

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
    if (std::size_t(items.capacity()) >= kSpareRoomFrom && size > items.capacity() / 8 * 5)
        spare.prepare(std::size_t(items.capacity()) * 2, &touchedItems);
}

// Puts the runs' rows into the layout, from the back: the laid-out rows after each run move down
// once and take an index of their new row; the new rows are laid out as Qt lays out a top-level
// row.
void takeRuns(QTreeViewPrivate& d, const QAbstractItemModel& model, const Runs& runs,
              SpareRoom<QList<QTreeViewItem>>& spare)
{
    static_assert(std::is_trivially_copyable_v<QTreeViewItem>);
    QList<QTreeViewItem>& items = d.viewItems;
    qsizetype shift = 0;   // rows the runs up to the current one add
    for (const auto& [first, last] : runs)
        shift += last - first + 1;
    growItems(items, shift, spare);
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
}

} // namespace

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
        view.doItemsLayout();
        return;
    }
    takeRuns(d, model, runs, LaidOutRoom::of(view).room);
    d.updateScrollBars();
    view.viewport()->update();
}

void OutlineRows::dropSpareRoom(QTreeView& view)
{
    if (auto* room = view.findChild<QObject*>(LaidOutRoom::name(), Qt::FindDirectChildrenOnly))
        static_cast<LaidOutRoom*>(room)->room.drop();
}

void OutlineRows::layOutIfDue(QTreeView& view)
{
    auto& d = *static_cast<QTreeViewPrivate*>(QObjectPrivate::get(&view));
    if (d.delayedPendingLayout)
        view.doItemsLayout();
}

} // namespace vf
