#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QTreeView;

namespace vf {

// Rows inserted into a laid-out list without laying every row out again. Qt's tree view lays all
// of its rows out after any insertion at the top level, which made each batch of a big folder
// cost the whole listing. Main thread only.
namespace OutlineRows {

// Runs `insert`, which inserts top-level rows into the view's model run by run from the top, each
// run at the rows it takes once all are in. When the list was laid out flat (one row per
// top-level row: none open, hidden or spanning) only the new rows are laid out and those after
// them move down; otherwise Qt lays out every row, as it would have.
void insertInOnePass(QTreeView& view, const std::function<void()>& insert);
// Lists at least this long take a batch's rows as one layout change (when they can): a signal
// per run of new rows cost more than the rows. Run by run, a batch of 8,192 rows into 10,000 to
// 60,000 took 10-55 ms, most of what a 100,000-file folder cost the GUI thread; only lists too
// short to scroll much go in run by run.
inline constexpr int kOneChangeFrom = 1 << 11;
// Lists at least this long take the new layout of their rows built beside the old one, on the
// caller's thread and free pool threads together: moving every laid-out row after the first new
// one, in place and one by one, was most of what a batch cost the GUI thread in a long list. Below
// it the second layout's memory is not worth it.
inline constexpr int kBuiltApartFrom = 1 << 18;
// Whether rows can go in announced as one layout change: the list is laid out flat and nothing
// is selected.
bool canInsertAsOneChange(const QTreeView& view);
// The layout a batch of rows makes in a long list, built on pool threads while the caller puts
// the batch into the listing and the model: the laid-out rows only move, and their new places
// follow from the positions alone. Laid out one after the other, the listing's, the model's and
// the layout's moves of every row were each a third of a hand-over's stall at 3,000,000 rows.
class LayoutAhead;
// Starts laying out the rows that new rows at these ascending positions make, when the list is
// long (kBuiltApartFrom), laid out flat and nothing is selected; none otherwise. Nothing may
// change the layout until it is given to insertAsOneChange (it is dropped unused if something did).
std::shared_ptr<LayoutAhead> layOutAhead(QTreeView& view, const std::vector<int>& positions);
// Runs `insert`, which puts rows in at these ascending positions (among the rows once all are
// in) and announces them as one layout change; lays out only the new rows and moves those after
// them down, instead of the whole list Qt lays out after a layout change. With a layout built
// ahead for these positions, it takes that one.
void insertAsOneChange(QTreeView& view, const std::vector<int>& positions, const std::function<void()>& insert,
                       std::shared_ptr<LayoutAhead> ahead = {});
// Rows the insertions into this view laid out so far, new and moved ones, on whichever thread,
// and those of a whole layout an insertion fell back on (a count for tests).
std::size_t rowsLaidOut(const QTreeView& view);
// Lets go of the storage made ahead for more rows (a read is complete).
void dropSpareRoom(QTreeView& view);
// Lays the rows out now when a layout is due, so that row places can be read.
void layOutIfDue(QTreeView& view);

} // namespace OutlineRows
} // namespace vf
