/*
 * Serves a pane's rows to Qt views as a tree. Top-level nodes sit in one vector with a parallel
 * vector of row kinds; children shown under a node are a snapshot keyed by its pointer. An index's
 * internal pointer names the parent node and is null at the top level. Batch edits are announced
 * run by run while the vectors stay unchanged, with a splice state translating rows until the
 * vectors are edited once. Finding a node's row uses a map built on demand plus a short log of
 * edits. Cell contents come from the column table and optional hooks.
 */
#include "BrowserView/ListingModel.h"

#include "Browser/SpliceIn.h"
#include "BrowserView/ListColumns.h"
#include "Platform/URL.h"
#include "Support/Format.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <chrono>
#include <functional>

namespace vf {
namespace {

// sizeText() shows the ellipsis for a measurable folder whose size is not available, and the dash
// for a folder that is not measured. The dash also stands in for media values when no hook
// supplies them.
const QString ellipsis = QStringLiteral("…");
const QString dash = QStringLiteral("—");

} // namespace

ListingModel::ListingModel(QObject* parent) : QAbstractItemModel(parent) {}

// Replaces everything between the two reset signals, including the state keyed by node: shown
// children and pending requests. m_kinds gets one entry per row in the same order, and the two
// vectors must stay in step because hasChildren() and flags() answer from the kinds without
// looking at the node.
void ListingModel::reset(FileNodes rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_rowsRoom.drop();
    m_rowsOut.drop();
    m_kindsRoom.drop();
    m_splice.reset();
    m_children.clear();
    m_requested.clear();
    dropRowIndex();
    m_kinds.clear();
    m_kinds.reserve(m_rows.size());
    for (const auto& row : m_rows) {
        // Folders whose children are already read keep showing them: no insertion is needed
        // when the view fetches them right after the reset.
        if (row->children)
            m_children.insert(row.get(), *row->children);
        m_kinds.push_back(kindOf(*row));
    }
    endResetModel();
}

// `positions` are the rows the new nodes have once all are in, ascending and one per node. For 2,
// 3 and 7 the gaps are 2, 2 and 5, the number of old rows ahead of each new one. Views hear of two
// runs, 2 to 3 and then 7, while m_rows stays as it was and topAt() combines old and new nodes.
void ListingModel::insert(FileNodes added, const std::vector<int>& positions)
{
    if (added.empty())
        return;
    m_splice.emplace();
    Splice& s = *m_splice;
    s.indexes = positions;
    s.gaps.reserve(positions.size());
    s.addedAt.reserve(qsizetype(positions.size()));
    for (std::size_t k = 0; k < positions.size(); ++k) {
        s.gaps.push_back(positions[k] - int(k));
        s.addedAt.insert(added[k].get(), positions[k]);
    }
    s.added = std::move(added);
    // Run by run from the top, so every step is a consistent state of the model.
    std::size_t i = 0;
    while (i < positions.size()) {
        std::size_t end = i + 1;
        while (end < positions.size() && positions[end] == positions[end - 1] + 1)
            ++end;
        beginInsertRows({}, positions[i], positions[end - 1]);
        // Changed between the begin and end signals, so listeners to the first still find the old
        // rows and listeners to the second find this run in place. Rows numbered below `split` are
        // final; those from it on are old rows moved down by `done`.
        s.split = positions[end - 1] + 1;
        s.done += int(end - i);
        endInsertRows();
        i = end;
    }
    // Now the rows themselves, in place.
    spliceRows(std::move(s.added), positions);
    // From here rows and kinds can be read directly again; code that uses m_kinds by view row
    // checks that no splice is in progress.
    m_splice.reset();
}

// Puts the nodes and their kinds into the two parallel vectors at the same positions. The kinds
// and the edit log are taken from `added` first, because moving it into m_rows leaves no nodes to
// read from it.
void ListingModel::spliceRows(FileNodes added, const std::vector<int>& positions)
{
    std::vector<std::uint8_t> kinds;
    kinds.reserve(added.size());
    // The nodes were made on another thread and left the cache since: each kind waited for memory.
    constexpr std::size_t ahead = 16;
    const auto prefetch = [&added](std::size_t i) {
        // A header's group and the entry's flags, at the end of the entry just before it.
        const char* group = reinterpret_cast<const char*>(&added[i]->group);
        __builtin_prefetch(group);
        __builtin_prefetch(group - 48);
    };
    for (std::size_t i = 0; i < std::min(ahead, added.size()); ++i)
        prefetch(i);
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (i + ahead < added.size())
            prefetch(i + ahead);
        kinds.push_back(kindOf(*added[i]));
    }
    noteRowEdit(false, positions, &added);
    // Moved in: a reference count changed per row costs a miss on a node made on another thread.
    spliceInApart(m_rows, positions, std::move(added), m_rowsRoom, m_rowsOut);
    spliceIn(m_kinds, positions, std::move(kinds), m_kindsRoom);
}

// Makes the same edit as insert() but announces it as one layout change, however many runs there
// are. Qt adjusts persistent indexes itself for inserted rows but not for a layout change, so they
// are collected before the edit and remapped by hand after it.
void ListingModel::insertAsOneChange(FileNodes added, const std::vector<int>& positions)
{
    if (added.empty())
        return;
    // Rows are not sorted, only moved down: the header's columns stay as they are.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    spliceRows(std::move(added), positions);
    // A top-level row moves down by the rows added at or above its new place; rows under a
    // folder keep theirs (their parent is named by its node).
    std::vector<int> gaps;
    gaps.reserve(positions.size());
    for (std::size_t k = 0; k < positions.size(); ++k)
        gaps.push_back(positions[k] - int(k));
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        if (index.internalPointer() != nullptr) {
            to.append(index);
            continue;
        }
        // For positions 2, 3 and 7 the gaps are 2, 2 and 5: old row 1 stays, old row 2 becomes 4,
        // old row 4 becomes 6 and old row 5 becomes 8. upper_bound counts a gap equal to the row,
        // since that new row goes in ahead of it.
        const int row = index.row() + int(std::upper_bound(gaps.begin(), gaps.end(), index.row()) - gaps.begin());
        to.append(createIndex(row, index.column(), nullptr));
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// `removed` holds rows as they were before the call, ascending. For 2, 3 and 7 the first run is
// announced as rows 2 to 3 and the second as row 5, because two rows above it are gone by then.
// The nodes stay in m_rows until the last run is announced, and one pass then closes the holes.
void ListingModel::remove(const std::vector<int>& removed)
{
    if (removed.empty())
        return;
    m_splice.emplace();
    Splice& s = *m_splice;
    s.removing = true;
    s.indexes = removed;
    s.gaps.reserve(removed.size());
    for (std::size_t k = 0; k < removed.size(); ++k)
        s.gaps.push_back(removed[k] - int(k));
    // Run by run from the top: the rows above a run already are as at the end.
    std::size_t i = 0;
    while (i < removed.size()) {
        std::size_t end = i + 1;
        while (end < removed.size() && removed[end] == removed[end - 1] + 1)
            ++end;
        const int first = removed[i] - s.done;
        beginRemoveRows({}, first, first + int(end - i) - 1);
        // Set after beginRemoveRows(), so that listeners to its signal can still reach the nodes
        // about to go.
        s.split = first;
        s.done += int(end - i);
        s.last = removed[end - 1];
        endRemoveRows();
        i = end;
    }
    // Their shown children went with them.
    std::size_t kept = 0;
    std::size_t next = 0;
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        if (next < removed.size() && removed[next] == int(r)) {
            m_children.remove(m_rows[r].get());
            m_requested.remove(m_rows[r].get());
            ++next;
        } else {
            m_kinds[kept] = m_kinds[r];
            // Up to the first removed row this moves a pointer onto itself, which leaves a
            // shared_ptr unchanged.
            m_rows[kept++] = std::move(m_rows[r]);
        }
    }
    m_rows.resize(kept);
    m_kinds.resize(kept);
    m_splice.reset();
    // Logged only after the vectors have changed: during the runs storedRow() has to give the old
    // rows, which topLevelPlace() translates itself.
    noteRowEdit(true, removed, nullptr);
}

// The order of the steps is fixed by what the numbers mean: removals use the old rows, insertions
// the final ones, and the reorder between them needs exactly the rows that stay. From A B C D to D
// A X, rows 1 and 2 go, A D is reordered to D A, and X goes in at 2. `changes.inserted` must be
// ascending.
void ListingModel::apply(const FileNodes& rows, const BrowserListing::Changes& changes)
{
    remove(changes.removed);
    FileNodes added;
    added.reserve(changes.inserted.size());
    for (int index : changes.inserted)
        added.push_back(rows[std::size_t(index)]);
    if (changes.reordered) {
        // The rows that stayed, in their new order: a move keeps selection and expansion.
        FileNodes staying;
        staying.reserve(rows.size() - added.size());
        std::size_t next = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (next < changes.inserted.size() && changes.inserted[next] == int(i))
                ++next;
            else
                staying.push_back(rows[i]);
        }
        reorder(std::move(staying));
    }
    insert(std::move(added), changes.inserted);
    for (const auto& node : changes.updated)
        refresh(node.get());
}

int ListingModel::topCount() const
{
    const int rows = static_cast<int>(m_rows.size());
    if (!m_splice)
        return rows;
    return m_splice->removing ? rows - m_splice->done : rows + m_splice->done;
}

// Finds the node at a row as views count it at this moment; the row must be below topCount().
// While 2, 3 and 7 are being removed and the first run is gone, row 2 reads m_rows[4]. While they
// are being inserted and the first run is in, row 3 is the second new node and row 4 reads
// m_rows[2]. The reference is good only until the vectors change.
const std::shared_ptr<FileNode>& ListingModel::topAt(int row) const
{
    if (!m_splice)
        return m_rows[std::size_t(row)];
    const Splice& s = *m_splice;
    if (s.removing) {
        if (row >= s.split)
            return m_rows[std::size_t(row + s.done)];
        // The row-th that stays: it has as many removed rows before it as gaps up to it.
        const auto removedBefore = std::upper_bound(s.gaps.begin(), s.gaps.end(), row) - s.gaps.begin();
        return m_rows[std::size_t(row + removedBefore)];
    }
    if (row >= s.split)
        return m_rows[std::size_t(row - s.done)];
    const auto at = std::lower_bound(s.indexes.begin(), s.indexes.end(), row);
    if (at != s.indexes.end() && *at == row)
        return s.added[std::size_t(at - s.indexes.begin())];
    return m_rows[std::size_t(row - (at - s.indexes.begin()))];
}

// Logs an edit so that the row map can be kept instead of rebuilt. Without a valid map there is
// nothing to keep up to date. The row count adds up over the edits: an insertion of 200 rows is
// logged, and a removal of 100 after it passes 256 and drops the map.
void ListingModel::noteRowEdit(bool removing, const std::vector<int>& rows, const FileNodes* added)
{
    if (!m_rowIndexValid || rows.empty())
        return;
    // Past a few edits, or many rows, the index is made again when next asked: a big folder's
    // batch would otherwise cost an entry per new row whether or not a row is ever looked up.
    constexpr std::size_t kEditsAtMost = 32;
    constexpr std::size_t kEditedRowsAtMost = 256;
    m_rowEditedRows += rows.size();
    if (m_rowEdits.size() >= kEditsAtMost || m_rowEditedRows > kEditedRowsAtMost) {
        dropRowIndex();
        return;
    }
    m_rowEdits.push_back(RowEdit {removing, rows});
    if (added) {
        // Stores the edit's place in the log with the row, so a lookup replays only later edits. A
        // node taken out and put in again is found by its latest insertion, as insert() replaces
        // the value.
        for (std::size_t k = 0; k < rows.size(); ++k)
            m_rowsAddedSince.insert((*added)[k].get(), {m_rowEdits.size() - 1, rows[k]});
    }
}

// Gives a node's position in m_rows, regardless of a splice in progress. It starts from the row in
// the map, or from the logged insertion, and replays the edits since. A node at 5 moves to 8 when
// rows go in at 2, 3 and 7, and to 7 when row 0 is then removed. Though const, it may rebuild the
// map.
std::optional<int> ListingModel::storedRow(const FileNode* node) const
{
    if (!m_rowIndexValid) {
        m_rowIndex.clear();
        m_rowIndex.reserve(static_cast<qsizetype>(m_rows.size()));
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_rowIndex.insert(m_rows[i].get(), static_cast<int>(i));
        m_rowEdits.clear();
        m_rowEditedRows = 0;
        m_rowsAddedSince.clear();
        m_rowIndexValid = true;
        ++m_rowIndexBuilds;
    }
    // The row it had after the edit that put it in, or when the index was made.
    std::size_t from = 0;
    int row = -1;
    if (const auto added = m_rowsAddedSince.constFind(node); added != m_rowsAddedSince.constEnd()) {
        from = added->first + 1;
        row = added->second;
    } else if (const auto it = m_rowIndex.constFind(node); it != m_rowIndex.constEnd()) {
        row = *it;
    } else {
        return std::nullopt;
    }
    for (std::size_t e = from; e < m_rowEdits.size(); ++e) {
        const std::vector<int>& rows = m_rowEdits[e].rows;
        if (m_rowEdits[e].removing) {
            const auto below = std::lower_bound(rows.begin(), rows.end(), row);
            if (below != rows.end() && *below == row)
                return std::nullopt;
            row -= int(below - rows.begin());
        } else {
            // The k-th new row has rows[k] - k of the earlier rows before it.
            std::size_t k = 0;
            while (k < rows.size() && rows[k] - int(k) <= row)
                ++k;
            row += int(k);
        }
    }
    if (row >= 0 && std::size_t(row) < m_rows.size() && m_rows[std::size_t(row)].get() == node)
        return row;
    // Not where the edits say: the node left the rows, or they missed a change.
    if (m_rowEdits.empty())
        return std::nullopt;
    // The second call rebuilds the map and empties the log, so it returns without coming here
    // again.
    m_rowIndexValid = false;
    return storedRow(node);
}

// Translates a stored row into the row views see at this step of a splice. A row of -1 with
// `topLevel` set means the node belongs to the top level but cannot be addressed now: its run is
// not in yet, or has already been announced as gone. Callers then know not to search for it among
// a parent's children.
ListingModel::Place ListingModel::topLevelPlace(const FileNode* node) const
{
    const std::optional<int> stored = storedRow(node);
    if (!m_splice)
        return stored ? Place {*stored, true} : Place {};
    const Splice& s = *m_splice;
    if (!stored) {
        const auto at = s.addedAt.constFind(node);
        if (at == s.addedAt.constEnd())
            return {};
        return Place {*at < s.split ? *at : -1, true};
    }
    const int old = *stored;
    if (s.removing) {
        // Past the last announced run the removed rows above number exactly `done`. At or before
        // it, the removed rows ahead of this one have to be counted.
        if (old > s.last)
            return Place {old - s.done, true};
        const auto below = std::lower_bound(s.indexes.begin(), s.indexes.end(), old);
        if (below != s.indexes.end() && *below == old)
            return Place {-1, true};
        return Place {old - int(below - s.indexes.begin()), true};
    }
    // The row it has once every run is in, and the row it has now.
    const int final = old + int(std::upper_bound(s.gaps.begin(), s.gaps.end(), old) - s.gaps.begin());
    // With 2, 3 and 7 going in and the first run done, `split` is 4 and `done` is 2. Old row 1 has
    // the final row 1 and is there already; old row 5 will end at 8 but is at 7 for now.
    return Place {final < s.split ? final : old + s.done, true};
}

// Applies a new order as a layout change, so persistent indexes follow their nodes and not their
// row numbers. If the given rows are not the nodes already present, it falls back to a reset,
// which drops those indexes.
void ListingModel::reorder(FileNodes rows)
{
    // Only a new order of the same rows keeps indexes; anything else is a reset.
    const auto sameNodes = [](const FileNodes& a, const FileNodes& b) {
        if (a.size() != b.size())
            return false;
        QSet<const FileNode*> before;
        for (const auto& n : a)
            before.insert(n.get());
        for (const auto& n : b) {
            if (!before.contains(n.get()))
                return false;
        }
        return true;
    };
    if (!sameNodes(m_rows, rows)) {
        reset(std::move(rows));
        return;
    }
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    // Resolved to nodes while m_rows still has the old order; afterwards the same row numbers
    // would lead to other nodes.
    std::vector<std::pair<std::shared_ptr<FileNode>, int>> moved;
    moved.reserve(static_cast<std::size_t>(from.size()));
    for (const QModelIndex& index : from)
        moved.emplace_back(node(index), index.column());
    m_rows = std::move(rows);
    dropRowIndex();
    m_kinds.clear();
    for (const auto& row : m_rows)
        m_kinds.push_back(kindOf(*row));
    // Shown children take the order the listing gave them, when they are still the same children.
    std::function<void(const FileNodes&)> follow = [&](const FileNodes& list) {
        for (const auto& n : list) {
            const auto it = m_children.find(n.get());
            if (it == m_children.end())
                continue;
            // A child list whose members differ is left as shown, because adding or dropping rows
            // needs the insert and remove signals that childrenChanged() sends.
            if (n->children && sameNodes(*it, *n->children))
                *it = *n->children;
            follow(*it);
        }
    };
    follow(m_rows);
    QModelIndexList to;
    to.reserve(from.size());
    // Each old index gets an entry, an invalid one if its node is not found, because Qt pairs the
    // two lists by position.
    for (const auto& [n, column] : moved)
        to.append(n ? indexOf(n.get(), column) : QModelIndex());
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged();
}

// Replaces the children shown under a node with the ones it holds now, as a removal of all old
// rows followed by an insertion of all new ones. A node that has no index at present is ignored,
// and its snapshot stays as it was.
void ListingModel::childrenChanged(const std::shared_ptr<FileNode>& node)
{
    const QModelIndex index = indexOf(node.get());
    if (!index.isValid())
        return;
    const FileNodes fresh = node->children.value_or(FileNodes {});
    if (const auto it = m_children.find(node.get()); it != m_children.end() && !it->empty()) {
        beginRemoveRows(index, 0, static_cast<int>(it->size()) - 1);
        it->clear();
        endRemoveRows();
    }
    if (fresh.empty()) {
        // The empty entry records that the folder was read: hasChildren() then answers no, and
        // canFetchMore() does not ask again.
        m_children.insert(node.get(), {});
        return;
    }
    beginInsertRows(index, 0, static_cast<int>(fresh.size()) - 1);
    m_children.insert(node.get(), fresh);
    endInsertRows();
}

// Announces a change of the whole row. The stored kind is renewed only for a top-level row outside
// a splice, since within one the index's row is a translated number that can belong to another
// entry of m_kinds.
void ListingModel::refresh(const FileNode* node)
{
    const QModelIndex first = indexOf(node, 0);
    // A changed entry may have become a folder or stopped being one.
    if (first.isValid() && !first.parent().isValid() && !m_splice)
        m_kinds[std::size_t(first.row())] = kindOf(*node);
    if (first.isValid())
        Q_EMIT dataChanged(first, first.siblingAtColumn(columnCount() - 1));
}

void ListingModel::refreshCell(const FileNode* node, int column)
{
    const QModelIndex cell = indexOf(node, column);
    if (cell.isValid())
        Q_EMIT dataChanged(cell, cell);
}

// Sends one range per list of siblings, as dataChanged cannot span different parents. Shown
// children whose parent has no index at the moment are passed over.
void ListingModel::refreshColumn(int column)
{
    const auto refreshRows = [this, column](const QModelIndex& parent) {
        const int rows = rowCount(parent);
        if (rows > 0)
            Q_EMIT dataChanged(index(0, column, parent), index(rows - 1, column, parent));
    };
    refreshRows({});
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it) {
        const QModelIndex parent = indexOf(it.key(), 0);
        if (parent.isValid())
            refreshRows(parent);
    }
}

// Null means no children have been recorded for the node, which differs from an empty list,
// meaning it has none. The pointer leads into m_children and must not be kept across a change to
// it.
const FileNodes* ListingModel::childrenOf(const FileNode* node) const
{
    const auto it = m_children.constFind(node);
    return it == m_children.constEnd() ? nullptr : &*it;
}

// Resolves an index to a node the caller shares ownership of. An index of another model or a row
// out of range gives null.
std::shared_ptr<FileNode> ListingModel::node(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const auto* parentNode = static_cast<const FileNode*>(index.internalPointer());
    if (parentNode == nullptr)
        return index.row() >= 0 && index.row() < topCount() ? topAt(index.row()) : nullptr;
    const FileNodes* list = childrenOf(parentNode);
    if (list == nullptr || index.row() < 0 || static_cast<std::size_t>(index.row()) >= list->size())
        return nullptr;
    return (*list)[static_cast<std::size_t>(index.row())];
}

// Finds the same node as node() but returns a plain pointer and leaves the reference count alone,
// which suits calls made for each cell. The caller must not keep it beyond the rows' next change.
const FileNode* ListingModel::nodeAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0)
        return nullptr;
    const auto* parentNode = static_cast<const FileNode*>(index.internalPointer());
    if (parentNode == nullptr)
        return index.row() < topCount() ? topAt(index.row()).get() : nullptr;
    const FileNodes* list = childrenOf(parentNode);
    if (list == nullptr || static_cast<std::size_t>(index.row()) >= list->size())
        return nullptr;
    return (*list)[static_cast<std::size_t>(index.row())].get();
}

// A top-level node is found through the row map, a child by a linear search of its parent's shown
// children. The result is -1 if the parent is gone, its children are not shown, or the top-level
// node is hidden by a splice.
int ListingModel::rowOf(const FileNode* node) const
{
    if (const Place place = topLevelPlace(node); place.topLevel)
        return place.row;
    const auto parentNode = node->parent.lock();
    const FileNodes* list = childrenOf(parentNode.get());
    if (list == nullptr || parentNode == nullptr)
        return -1;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].get() == node)
            return static_cast<int>(i);
    }
    return -1;
}

// Builds an index from a node, or an invalid one if the node has no row now. The column is not
// checked here.
QModelIndex ListingModel::indexOf(const FileNode* node, int column) const
{
    if (node == nullptr)
        return {};
    const Place place = topLevelPlace(node);
    const int row = place.topLevel ? place.row : rowOf(node);
    if (row < 0)
        return {};
    const FileNode* parentNode = place.topLevel ? nullptr : node->parent.lock().get();
    // The internal pointer names the parent, whose snapshot holds the row.
    return createIndex(row, column, const_cast<FileNode*>(parentNode));
}

QModelIndex ListingModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= columnCount() || row < 0)
        return {};
    const FileNode* parentNode = nullptr;
    if (parent.isValid()) {
        parentNode = nodeAt(parent);
        // Children hang from the first column only; rowCount() and columnCount() follow the same
        // rule.
        if (!parentNode || parent.column() != 0)
            return {};
    }
    if (parentNode == nullptr)
        return row < topCount() ? createIndex(row, column, nullptr) : QModelIndex();
    const FileNodes* list = childrenOf(parentNode);
    if (list == nullptr || static_cast<std::size_t>(row) >= list->size())
        return {};
    return createIndex(row, column, const_cast<FileNode*>(parentNode));
}

QModelIndex ListingModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalPointer() == nullptr)
        return {};
    // The internal pointer is the parent node itself, so only that node's own row has to be looked
    // up.
    return indexOf(static_cast<const FileNode*>(child.internalPointer()), 0);
}

int ListingModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return topCount();
    if (parent.column() != 0)
        return 0;
    const FileNode* p = nodeAt(parent);
    const FileNodes* list = p ? childrenOf(p) : nullptr;
    return list == nullptr ? 0 : static_cast<int>(list->size());
}

int ListingModel::columnCount(const QModelIndex& parent) const
{
    // Columns are reported for the top level and for any parent in the first column, whether or
    // not it has rows.
    return parent.isValid() && parent.column() != 0 ? 0 : ListColumns::count();
}

bool ListingModel::isExpandable(const FileNode& node) const
{
    return node.isGroupHeader() || (m_foldersExpand && node.entry.isFolder());
}

std::uint8_t ListingModel::kindOf(const FileNode& node)
{
    return node.isGroupHeader() ? groupHeaderRow : (node.entry.isFolder() ? folderRow : plainRow);
}

// Empty during a splice, when the kinds still have the old row numbers and views count
// differently.
std::vector<int> ListingModel::expandableRows() const
{
    std::vector<int> rows;
    if (m_splice)
        return rows;
    for (std::size_t r = 0; r < m_kinds.size(); ++r) {
        if (isExpandableRow(int(r)))
            rows.push_back(int(r));
    }
    return rows;
}

// Decides from the stored kind what isExpandable() decides from the node; the two must change
// together. The row is an index into m_kinds, so callers ensure it is in range and no splice is
// running.
bool ListingModel::isExpandableRow(int row) const
{
    const std::uint8_t kind = m_kinds[std::size_t(row)];
    return kind == groupHeaderRow || (m_foldersExpand && kind == folderRow);
}

bool ListingModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return topCount() > 0;
    if (parent.column() != 0)
        return false;
    // The view asks for every row it lays out: a top-level row answers from its kind.
    if (!m_splice && parent.internalPointer() == nullptr && parent.model() == this && parent.row() < topCount()) {
        if (!isExpandableRow(parent.row()))
            return false;
        const FileNodes* list = childrenOf(m_rows[std::size_t(parent.row())].get());
        return list == nullptr || !list->empty();
    }
    const FileNode* p = nodeAt(parent);
    if (!p || !isExpandable(*p))
        return false;
    const FileNodes* list = childrenOf(p);
    // Unread folders show a disclosure triangle; reading starts only when one is expanded.
    return list == nullptr || !list->empty();
}

bool ListingModel::canFetchMore(const QModelIndex& parent) const
{
    const FileNode* p = nodeAt(parent);
    // A load is requested at most once while the request is on record, so a view that keeps asking
    // does not start it again.
    return p && parent.column() == 0 && isExpandable(*p) && !m_children.contains(p) && !m_requested.contains(p);
}

void ListingModel::fetchMore(const QModelIndex& parent)
{
    const auto p = node(parent);
    if (!p || !canFetchMore(parent))
        return;
    // Children that were read before are shown at once, without the loading hook.
    if (p->children) {
        childrenChanged(p);
        return;
    }
    // Recorded before the hook runs, so a view that asks again from within it is turned away by
    // canFetchMore().
    m_requested.insert(p.get());
    if (m_hooks.loadChildren)
        m_hooks.loadChildren(p);
}

bool ListingModel::isDimmed(const FileEntry& entry) const
{
    return entry.isHidden() || (m_hooks.isDimmed && m_hooks.isDimmed(entry));
}

// A non-directory without a known size shows as 0 bytes. For a directory the hook decides whether
// it can be measured; without that hook, links and volumes cannot.
QString ListingModel::sizeText(const FileEntry& entry) const
{
    if (!entry.isDirectory())
        return Format::bytes(entry.size().value_or(0));
    const bool measurable = m_hooks.canMeasure ? m_hooks.canMeasure(entry)
                                               : !entry.isSymlink() && !entry.isVolume();
    if (!measurable)
        return dash;
    const std::optional<std::int64_t> size = m_hooks.folderSize ? m_hooks.folderSize(entry) : std::nullopt;
    return size ? Format::bytes(*size) : ellipsis;
}

QString ListingModel::tagsText(const FileEntry& entry) const
{
    return m_hooks.tags ? m_hooks.tags(entry).join(QStringLiteral(", ")) : QString();
}

QString ListingModel::mediaText(const FileEntry& entry, QLatin1String column) const
{
    return m_hooks.mediaText ? m_hooks.mediaText(entry, column) : dash;
}

// The column is used as an index into the table unchecked, so it must be a valid one. A group
// header has text in the Name column only.
QString ListingModel::text(const FileNode& node, int column) const
{
    if (node.isGroupHeader())
        return column == ListColumns::nameColumn ? node.group->title : QString();
    const ListColumns::Column& shown = ListColumns::all()[static_cast<std::size_t>(column)];
    return shown.text(*this, node.entry, QLatin1String(shown.identifier));
}

// Overlapping dots, one per coloured tag, each set off from the next by a ring of the base
// colour; made once per sequence of colours.
QVariant ListingModel::tagDots(const std::vector<QColor>& colors) const
{
    if (colors.empty())
        return {};
    QString key;
    // The names include alpha and are all of one length, so joining them cannot make two different
    // sequences share a key.
    for (const QColor& color : colors)
        key += color.name(QColor::HexArgb);
    if (const auto found = m_tagDots.constFind(key); found != m_tagDots.constEnd())
        return *found;
    constexpr int diameter = 10;
    constexpr int step = 6;
    // Each dot after the first adds 6 to the width, less than its diameter of 10, hence the
    // overlap. Three colours need 10 + 1 + 12 = 23 by 11.
    QPixmap dots(diameter + 1 + step * (int(colors.size()) - 1), diameter + 1);
    dots.fill(Qt::transparent);
    QPainter painter(&dots);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QGuiApplication::palette().color(QPalette::Base), 1.2));
    for (std::size_t i = 0; i < colors.size(); ++i) {
        painter.setBrush(colors[i]);
        painter.drawEllipse(QRectF(0.5 + double(step) * double(i), 0.5, diameter, diameter));
    }
    painter.end();
    m_tagDots.insert(key, dots);
    return dots;
}

// Answers a role for one cell, starting with the node: an index that no longer leads to one gives
// an empty value in each role. Hooks are tested before use, so a model without them still shows
// names and the other texts the entries hold.
QVariant ListingModel::data(const QModelIndex& index, int role) const
{
    const FileNode* n = nodeAt(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text(*n, index.column());
    case Qt::DecorationRole:
        if (index.column() == ListColumns::nameColumn && m_hooks.icon)
            return m_hooks.icon(n->entry);
        if (!n->isGroupHeader() && m_hooks.tagColors
            && QLatin1String(ListColumns::all()[static_cast<std::size_t>(index.column())].identifier) == QLatin1String("tags"))
            return tagDots(m_hooks.tagColors(n->entry));
        return {};
    case Qt::TextAlignmentRole:
        if (n->isGroupHeader())
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return QVariant::fromValue(ListColumns::all()[static_cast<std::size_t>(index.column())].alignment);
    case dimmedRole:
        return !n->isGroupHeader() && isDimmed(n->entry);
    case gitBadgeRole:
    case Qt::AccessibleDescriptionRole:
        if (index.column() != ListColumns::nameColumn || n->isGroupHeader() || !m_hooks.gitBadge)
            return {};
        // One lookup serves two roles: the view's own gets the badge itself, and the accessibility
        // role gets its label as text.
        if (const std::optional<GitBadge> badge = m_hooks.gitBadge(n->entry))
            return role == gitBadgeRole ? QVariant::fromValue(*badge) : QVariant(badge->accessibilityLabel());
        return {};
    case matchesRole: {
        QList<int> matches(n->matchIndices.begin(), n->matchIndices.end());
        return QVariant::fromValue(matches);
    }
    case groupDetailRole:
        // Beside the title only: each other cell of the row would draw it again over its neighbours.
        return n->group && index.column() == ListColumns::nameColumn ? n->group->detail.value_or(QString()) : QString();
    case groupHeaderRole:
        return n->isGroupHeader();
    default:
        return {};
    }
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return ListColumns::title(section);
    const ListColumns::Column& column = ListColumns::all()[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column.alignment);
    // A click on a column sorts first in its own direction (Size largest first).
    if (role == Qt::InitialSortOrderRole)
        return QVariant::fromValue(column.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    return {};
}

// Top-level rows outside a splice are answered from the kinds, others from the node, and both
// routes must give the same flags for the same row. Rows that cannot expand carry
// ItemNeverHasChildren, which spares the view from asking about their children.
Qt::ItemFlags ListingModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Only the pane opens an editor (the view has no edit triggers): the name of an inline rename.
    if (index.column() == ListColumns::nameColumn)
        flags |= Qt::ItemIsEditable;
    // The view asks for every row when it lays the rows out: a top-level row answers from its
    // kind, without its node.
    if (!m_splice && index.isValid() && index.model() == this && index.internalPointer() == nullptr) {
        if (index.row() < 0 || index.row() >= topCount())
            return Qt::NoItemFlags;
        // Group headers cannot be selected.
        if (m_kinds[std::size_t(index.row())] == groupHeaderRow)
            return Qt::ItemIsEnabled;
        return isExpandableRow(index.row()) ? flags : flags | Qt::ItemNeverHasChildren;
    }
    const FileNode* n = nodeAt(index);
    if (!n)
        return Qt::NoItemFlags;
    if (n->isGroupHeader())
        return Qt::ItemIsEnabled;
    return isExpandable(*n) ? flags : flags | Qt::ItemNeverHasChildren;
}

} // namespace vf
