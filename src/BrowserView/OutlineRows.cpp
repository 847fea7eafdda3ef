#include "BrowserView/OutlineRows.h"

#include <QHeaderView>
#include <QTreeView>

// Qt's tree view keeps its laid-out rows in its private part; only there can rows be added to
// the layout instead of making it again.
#include <QtWidgets/private/qtreeview_p.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace vf {
namespace {

using Runs = std::vector<std::pair<int, int>>;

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

// Puts the runs' rows into the layout, from the back: the laid-out rows after each run move down
// once and take an index of their new row; the new rows are laid out as Qt lays out a top-level
// row.
void takeRuns(QTreeViewPrivate& d, const QAbstractItemModel& model, const Runs& runs)
{
    static_assert(std::is_trivially_copyable_v<QTreeViewItem>);
    QList<QTreeViewItem>& items = d.viewItems;
    qsizetype shift = 0;   // rows the runs up to the current one add
    for (const auto& [first, last] : runs)
        shift += last - first + 1;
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
            item.index = model.index(int(row + by), 0);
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
    takeRuns(d, model, runs);
    d.updateScrollBars();
    view.viewport()->update();
}

void OutlineRows::layOutIfDue(QTreeView& view)
{
    auto& d = *static_cast<QTreeViewPrivate*>(QObjectPrivate::get(&view));
    if (d.delayedPendingLayout)
        view.doItemsLayout();
}

} // namespace vf
