/*
 * Keeps a list of file entries as the rows of a Qt list model, and changes them so that persistent
 * indexes, and with them the selection, stay on the same items where that is possible. A whole new
 * list goes through apply, which edits the rows in place or falls back to a model reset; single
 * steps go to insert, remove and update. Lookups by URL share an index, m_rows, that is built when
 * first needed and marked stale when rows move. The remaining functions answer for a view that
 * shows the rows: drops, drags, keys, spring-loading and reading the selection. They get the pane
 * and the selection as arguments, so the model holds neither.
 */
#include "GridView/FileItemCollection.h"

#include "GridView/FileCollectionViewDelegate.h"
#include "GridView/SelectionReports.h"
#include "Views/ContainerDragItem.h"
#include "Views/DragFacts.h"
#include "Views/SpringLoader.h"

#include <QPointer>

#include <algorithm>


namespace vf {
namespace {

// The selected rows as blocks within the rows there are, ascending and merged: a selection may
// hold ranges that overlap.
std::vector<std::pair<int, int>> selectedBlocks(const QItemSelectionModel& selection, int rows)
{
    // Block ends are inclusive and are cut to the last row, since a selection range may reach past
    // the rows. With 10 rows, the ranges 2-5 and 4-12 become 2-5 and 4-9, then merge to 2-9.
    std::vector<std::pair<int, int>> blocks;
    for (const QItemSelectionRange& range : selection.selection()) {
        if (range.isValid() && range.top() < rows)
            blocks.emplace_back(range.top(), std::min(range.bottom(), rows - 1));
    }
    return mergedRowBlocks(std::move(blocks));
}

} // namespace

// After sorting, a block can only meet the last one merged, so one pass is enough. The + 1 also
// joins blocks that merely touch: 0-2 and 3-5 give 0-5. The larger end is kept because a block may
// lie wholly inside the one before: 0-9 and 2-4 stay 0-9.
std::vector<std::pair<int, int>> mergedRowBlocks(std::vector<std::pair<int, int>> blocks)
{
    std::ranges::sort(blocks);
    std::vector<std::pair<int, int>> merged;
    for (const auto& block : blocks) {
        if (!merged.empty() && block.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, block.second);
        else
            merged.push_back(block);
    }
    return merged;
}

// Row and data changes count too, because they can alter what the selected rows hold without a
// selectionChanged. layoutChanged is needed since insert and remove send it, not rowsInserted or
// rowsRemoved, when their rows are scattered. The counter is captured by reference, so it must
// stay alive as long as the connections do, which end with `owner`.
void FileItemCollection::countSelectionChanges(const QItemSelectionModel* selection, QObject* owner,
                                               std::int64_t& revision) const
{
    const auto next = [&revision] { ++revision; };
    connect(selection, &QItemSelectionModel::selectionChanged, owner, next);
    connect(this, &QAbstractItemModel::rowsInserted, owner, next);
    connect(this, &QAbstractItemModel::rowsRemoved, owner, next);
    connect(this, &QAbstractItemModel::modelReset, owner, next);
    connect(this, &QAbstractItemModel::layoutChanged, owner, next);
    connect(this, &QAbstractItemModel::dataChanged, owner, next);
}

int FileItemCollection::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

Qt::ItemFlags FileItemCollection::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags own = QAbstractListModel::flags(index);
    return index.isValid() ? own | Qt::ItemIsDragEnabled : own;
}

QVariant FileItemCollection::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return entry(index.row()).displayName();
    return {};
}

std::optional<int> FileItemCollection::row(const URL& url) const
{
    // rows() returns m_rows itself, rebuilt if it was stale, which is why the result can be
    // compared with m_rows.end(). The call has to come before that comparison.
    const auto found = rows().find(url);
    if (found == m_rows.end())
        return std::nullopt;
    return found->second;
}

// The index is made on demand, so several changes in a row cost one rebuild at the next lookup. If
// two entries share a URL, emplace keeps the first row. m_touched grows by each entry walked, as
// in the other methods that pass over the rows.
const std::unordered_map<URL, int>& FileItemCollection::rows() const
{
    if (m_rowsStale) {
        m_rows.clear();
        m_rows.reserve(m_entries.size());
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            m_rows.emplace(m_entries[i].url(), int(i));
        m_touched += m_entries.size();
        ++m_indexBuilds;
        m_rowsStale = false;
    }
    return m_rows;
}

std::vector<std::optional<int>> FileItemCollection::rowsOf(const std::vector<URL>& urls) const
{
    std::vector<std::optional<int>> found(urls.size());
    // One pass over the names costs a few milliseconds at a million rows; the index, half a second.
    // Lookups one by one would scan again and again: after eight passes the index is made.
    constexpr std::size_t scanned = 16;
    // A scan pays off only while the index is stale; a current index answers at once. File URLs
    // are required because the scan compares the last part of the path with the entry's name.
    const bool scan = m_rowsStale && !urls.empty() && urls.size() <= scanned && m_scans < 8
        && std::ranges::all_of(urls, [](const URL& url) { return url.isFileURL(); });
    if (scan) {
        ++m_scans;
        std::vector<std::string> names;
        names.reserve(urls.size());
        for (const URL& url : urls) {
            const std::string full = url.path();
            std::string_view path = full;
            // A folder's URL may end in a slash: "/a/b/" is cut to "/a/b" and yields the name "b".
            // A lone "/" is left as it is. Without any slash, rfind gives npos, and npos + 1 is 0,
            // so the whole path is the name.
            if (path.size() > 1 && path.back() == '/')
                path.remove_suffix(1);
            names.emplace_back(path.substr(path.rfind('/') + 1));
        }
        std::size_t left = urls.size();
        m_touched += m_entries.size();
        for (std::size_t r = 0; r < m_entries.size() && left > 0; ++r) {
            const std::string& name = m_entries[r].name();
            for (std::size_t k = 0; k < urls.size(); ++k) {
                // The name is compared first because it rules out nearly all rows without making a
                // URL. The inner loop does not stop at a match, so a URL asked for twice gets its
                // row in both places.
                if (!found[k] && name == names[k] && m_entries[r].url() == urls[k]) {
                    found[k] = int(r);
                    --left;
                }
            }
        }
    }
    // An item whose name is not the last part of its address is found through the index.
    for (std::size_t k = 0; k < urls.size(); ++k) {
        // A URL that is not in the list at all ends up here too, and the first such lookup builds
        // the index if it is still stale.
        if (!found[k])
            found[k] = row(urls[k]);
    }
    return found;
}

// Answers true when the model was reset and false when the rows were edited in place, so after
// true the caller knows that the old indexes and the selection are gone.
bool FileItemCollection::apply(std::vector<FileEntry> entries, bool reload)
{
    m_touched += entries.size();
    if (!reload) {
        m_touched += m_entries.size();
        // applyInPlace reads m_rows directly, so the index has to be current before it runs.
        rows();
        std::unordered_map<URL, int> incoming;
        incoming.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            incoming.emplace(entries[i].url(), int(i));
        if (applyInPlace(entries, incoming))
            return false;
    }
    // applyInPlace refuses before it changes anything, so `entries` is still whole here and can be
    // moved in.
    beginResetModel();
    m_entries = std::move(entries);
    m_rowsStale = true;
    m_scans = 0;
    endResetModel();
    return true;
}

bool FileItemCollection::applyInPlace(std::vector<FileEntry>& entries, std::unordered_map<URL, int>& incoming)
{
    // The items both have must come in the same order.
    int lastPosition = -1;
    for (const FileEntry& kept : m_entries) {
        const auto found = incoming.find(kept.url());
        if (found == incoming.end())
            continue;
        // Equal order is needed because the edits below only remove and insert, never move. With A
        // B C shown and B A C coming, A is found at 1 and then B at 0, which is less, so the list
        // is reset instead.
        if (found->second < lastPosition)
            return false;
        lastPosition = found->second;
    }
    // Each run of new items moves the rows after it: past a few runs one reload is cheaper.
    constexpr int runLimit = 64;
    int runs = 0;
    bool inRun = false;
    // m_rows still indexes the rows shown.
    for (const FileEntry& e : entries) {
        const bool isNew = !m_rows.contains(e.url());
        // A run is counted at its first item only. Going from A B C to A X Y B Z C gives two runs,
        // X Y and Z. Runs that go away are added to the same total below.
        runs += isNew && !inRun ? 1 : 0;
        inRun = isNew;
    }
    // Cleared so that new items at the end of `entries` do not hide a run that starts at the first
    // shown row.
    inRun = false;
    for (const FileEntry& e : m_entries) {
        const bool gone = !incoming.contains(e.url());
        runs += gone && !inRun ? 1 : 0;
        inRun = gone;
    }
    if (runs > runLimit)
        return false;
    // Removals from the end, in runs.
    for (int i = int(m_entries.size()) - 1; i >= 0;) {
        if (incoming.contains(m_entries[std::size_t(i)].url())) {
            --i;
            continue;
        }
        // Working from the end keeps the lower row numbers valid. With A B C D and both B and C
        // gone, i is 2 and first becomes 1; rows 1 to 2 are removed and the loop goes on at row 0.
        int first = i;
        while (first > 0 && !incoming.contains(m_entries[std::size_t(first - 1)].url()))
            --first;
        beginRemoveRows({}, first, i);
        m_entries.erase(m_entries.begin() + first, m_entries.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
    // Now every kept item is in `entries` in order: insert the runs between them and take the
    // newer reads of the kept ones. An incoming item was shown before when m_rows still has it.
    const auto& kept = m_rows;
    // Rows before `row` already match the entries before i. As the order was checked, a kept entry
    // meets its own item at `row`, and a new run goes in just before the next kept one.
    int row = 0;
    for (std::size_t i = 0; i < entries.size();) {
        if (kept.contains(entries[i].url())) {
            // Only entries that differ are written and announced, so an unchanged listing sends no
            // signal.
            if (!(m_entries[std::size_t(row)] == entries[i])) {
                m_entries[std::size_t(row)] = entries[i];
                const QModelIndex changed = index(row);
                Q_EMIT dataChanged(changed, changed);
            }
            ++row;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < entries.size() && !kept.contains(entries[end].url()))
            ++end;
        // The last row is inclusive: with row 1 and a run from i = 1 to end = 3, the new rows are
        // 1 to 2.
        beginInsertRows({}, row, row + int(end - i) - 1);
        m_entries.insert(m_entries.begin() + row, entries.begin() + std::ptrdiff_t(i),
                         entries.begin() + std::ptrdiff_t(end));
        endInsertRows();
        row += int(end - i);
        i = end;
    }
    // `incoming` maps URLs to positions in `entries`, which are now the rows, so the index is
    // current without a rebuild. It must not be replaced earlier: the loop above tells kept items
    // from new ones by the old m_rows.
    m_rows = std::move(incoming);
    return true;
}

// `inserted` holds positions in the finished list, strictly ascending, so inserted[k] - k never
// falls and can be searched by halves. With {1, 3}, old row 1 has one insertion before it and
// becomes 2, while old row 2 has two and becomes 4.
int FileItemCollection::rowAfterInsertion(const std::vector<int>& inserted, int row)
{
    // The k-th inserted row has inserted[k] - k rows that stayed before it.
    int lo = 0;
    int hi = int(inserted.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (inserted[std::size_t(mid)] - mid <= row)
            lo = mid + 1;
        else
            hi = mid;
    }
    return row + lo;
}

// `removed` holds old row numbers, ascending. With {1, 3}, row 4 becomes 2, and row 3 gives none
// because it was removed itself.
std::optional<int> FileItemCollection::rowAfterRemoval(const std::vector<int>& removed, int row)
{
    const auto at = std::ranges::lower_bound(removed, row);
    if (at != removed.end() && *at == row)
        return std::nullopt;
    return row - int(at - removed.begin());
}

// Carries a row number kept outside the model, which Qt does not adjust, through a step. It turns
// to none when its item is removed; an update moves no rows and leaves it alone.
void FileItemCollection::follow(std::optional<int>& row, const FileCollectionChanges::Step& step)
{
    if (!row)
        return;
    if (step.kind == FileCollectionChanges::Step::Kind::insert)
        row = rowAfterInsertion(step.rows, *row);
    else if (step.kind == FileCollectionChanges::Step::Kind::remove)
        row = rowAfterRemoval(step.rows, *row);
}

void FileItemCollection::apply(const FileCollectionChanges::Step& step)
{
    switch (step.kind) {
    case FileCollectionChanges::Step::Kind::insert:
        insert(step.rows, step.entries);
        break;
    case FileCollectionChanges::Step::Kind::remove:
        remove(step.rows);
        break;
    case FileCollectionChanges::Step::Kind::update:
        // An update names its rows as a first and last pair; with any other count the step does
        // nothing.
        if (step.rows.size() == 2)
            update(step.rows.front(), step.rows.back(), step.entries);
        break;
    }
}

// rows[k] is where entries[k] stands once all are in, so the rows must ascend without repeats. The
// last one may therefore reach the old count plus the new ones, less one. A step that fails these
// bounds is dropped without a signal.
void FileItemCollection::insert(const std::vector<int>& rows, const std::vector<Shared>& entries)
{
    if (rows.empty() || rows.size() != entries.size() || rows.front() < 0
        || std::size_t(rows.back()) >= m_entries.size() + entries.size())
        return;
    m_touched += entries.size();
    m_rowsStale = true;
    m_scans = 0;
    const int first = rows.front();
    // Ascending rows without gaps span exactly their count: 4, 5, 6 gives 6 - 4 + 1 = 3. One run
    // can use the plain insertion signals.
    if (rows.back() - first + 1 == int(rows.size())) {
        std::vector<FileEntry> added;
        added.reserve(entries.size());
        for (const Shared& e : entries)
            added.push_back(*e);
        beginInsertRows({}, first, rows.back());
        m_entries.insert(m_entries.begin() + first, std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
        endInsertRows();
        return;
    }
    // Many runs: one backward pass in place moves each row once. The rows keep their memory, so a
    // big folder's batches never make a fresh copy of every row (new memory is slow to fault in).
    relayOut(
        [&] {
            std::size_t read = m_entries.size();
            // Room at the end (doubling, as growth by insertion does); the merge writes over it.
            if (m_entries.capacity() < m_entries.size() + entries.size())
                m_entries.reserve(std::max(m_entries.size() + entries.size(), 2 * m_entries.size()));
            // Each added row is copied once: the copies go at the end, then aside, and the merge
            // only moves. A copy reads the listing's cold memory and counts a holder of the
            // folder's shared parent, which the loader's thread is counting too.
            for (const Shared& e : entries)
                m_entries.push_back(*e);
            std::vector<FileEntry> added(std::make_move_iterator(m_entries.begin() + std::ptrdiff_t(read)),
                                         std::make_move_iterator(m_entries.end()));
            // `write` stays ahead of `read` by the number of rows still to place, so no unread row
            // is overwritten. For A B C with X at 1 and Y at 3: C goes to 4, Y to 3, B to 2 and X
            // to 1. A is never touched, as the two positions have met.
            std::size_t write = m_entries.size();
            for (std::size_t k = added.size(); k-- > 0;) {
                const std::size_t at = std::size_t(rows[k]);
                while (write > at + 1)
                    m_entries[--write] = std::move(m_entries[--read]);
                m_entries[--write] = std::move(added[k]);
            }
        },
        [&rows](int row) { return std::optional<int>(rowAfterInsertion(rows, row)); });
}

// The rows are numbers from before the removal, ascending without repeats, and one out of range at
// either end drops the whole call.
void FileItemCollection::remove(const std::vector<int>& rows)
{
    if (rows.empty() || rows.front() < 0 || rows.back() >= rowCount())
        return;
    m_touched += rows.size();
    m_rowsStale = true;
    m_scans = 0;
    const int first = rows.front();
    if (rows.back() - first + 1 == int(rows.size())) {
        beginRemoveRows({}, first, rows.back());
        m_entries.erase(m_entries.begin() + first, m_entries.begin() + rows.back() + 1);
        endRemoveRows();
        return;
    }
    relayOut(
        [&] {
            // Closes the gaps in one forward pass. Removing 1 and 3 from A B C D E moves C to 1
            // and E to 2, then cuts the list at 3. Row `first` is itself removed, so `write` is
            // always behind r and no entry is moved onto itself.
            std::size_t write = std::size_t(first);
            std::size_t next = 0;
            for (std::size_t r = std::size_t(first); r < m_entries.size(); ++r) {
                if (next < rows.size() && rows[next] == int(r))
                    ++next;
                else
                    m_entries[write++] = std::move(m_entries[r]);
            }
            m_entries.erase(m_entries.begin() + std::ptrdiff_t(write), m_entries.end());
        },
        [&rows](int row) { return rowAfterRemoval(rows, row); });
}

// Reports many scattered moves as one layout change. `moved` maps an old row to its new one, or to
// none for a removed row, whose persistent indexes become invalid.
void FileItemCollection::relayOut(const std::function<void()>& change, const std::function<std::optional<int>(int)>& moved)
{
    Q_EMIT layoutAboutToBeChanged();
    // Read after the signal, because selection models and views may make persistent indexes in
    // answer to it, and those must be carried over too.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const std::optional<int> row = moved(index.row());
        to.append(row ? createIndex(*row, 0) : QModelIndex());
    }
    change();
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged();
}

void FileItemCollection::update(int first, int last, const std::vector<Shared>& entries)
{
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first > last)
        return;
    // If the count does not fit the clipped range, the entries are not used and the rows are only
    // announced as changed. With 10 rows, an update of 8 to 11 with four entries is clipped to two
    // rows and ends that way.
    if (entries.size() == std::size_t(last - first + 1)) {
        m_touched += entries.size();
        for (std::size_t k = 0; k < entries.size(); ++k) {
            // Another item at the row: the pane's rows are not these.
            if (!entries[k] || !(entries[k]->url() == m_entries[std::size_t(first) + k].url()))
                continue;
            // The URL is the same as before, so the index by URL stays right and is not marked
            // stale.
            m_entries[std::size_t(first) + k] = *entries[k];
        }
    }
    Q_EMIT dataChanged(index(first), index(last));
}

// No row, a row outside the list and an item that is no folder all give none, so a pointer's row
// can be passed unchecked.
std::optional<URL> FileItemCollection::folderAt(std::optional<int> row) const
{
    if (!row || *row < 0 || *row >= rowCount() || !entry(*row).isFolder())
        return std::nullopt;
    return entry(*row).url();
}

FileItemCollection::DropAnswer FileItemCollection::validateDrop(const FileDrop::DragInfo& info, std::optional<int> row,
                                                                FileCollectionViewDelegate* pane,
                                                                SpringLoader& springLoader,
                                                                const CopyProviders& copies) const
{
    const std::vector<URL> urls = FileDrop::urls(info.data);
    const std::shared_ptr<DragFacts> facts = DragFacts::of(info.sequence);
    // A folder item takes the drop unless it is dragged itself or lies inside a dragged folder.
    std::optional<URL> target;
    if (!urls.empty()) {
        if (const std::optional<URL> folder = folderAt(row); folder && !facts->isInside(urls, *folder))
            target = folder;
    }
    // Called before the early return and also with no folder, so the loader hears of it when the
    // pointer leaves a folder.
    springLoader.hover(target && pane && SpringLoader::canOpen(*target, *facts) ? target : std::nullopt,
                       info.sequence);
    if (urls.empty())
        return {};
    const FileDrop::Force force = FileDrop::forceOf(info.modifiers);
    if (target) {
        // A folder item that refuses the operation does not end the search: the drop is then
        // offered to the pane's own folder, and the second value tells which of the two was meant.
        const Qt::DropAction op = FileDrop::operation(urls, *target, info.mask, force, copies, *facts);
        if (op != Qt::IgnoreAction)
            return {op, true};
    }
    const std::optional<URL> folder = pane ? pane->fileViewTargetDirectory() : std::nullopt;
    if (!folder)
        return {};
    return {FileDrop::operation(urls, *folder, info.mask, force, copies, *facts), false};
}

std::vector<URL> FileItemCollection::dragItems(const std::vector<FileEntry>& selected, bool renaming,
                                               const CopyProviders& copies)
{
    std::vector<URL> urls;
    if (renaming)
        return urls;
    // Items that may not be offered are left out one by one; the rest are still dragged.
    for (const FileEntry& entry : selected)
        if (ContainerDragItem::isOfferedOut(entry.url(), copies))
            urls.push_back(entry.url());
    return urls;
}

bool FileItemCollection::drop(FileCollectionViewDelegate* pane, const FileDrop::DragInfo& info, const std::optional<URL>& onto)
{
    const std::vector<URL> urls = FileDrop::urls(info.data);
    return pane && !urls.empty() && pane->fileViewDrop(urls, onto, info);
}

bool FileItemCollection::handleKey(FileCollectionViewDelegate* pane, const FileViewKey& key,
                                   const std::function<void()>& open)
{
    // The pane is asked first, so it can take Return for itself. Without a pane, Return still
    // opens the selection; other keys are reported as not handled.
    if (pane && pane->handleFileViewKey(key))
        return true;
    if (key.kind == FileViewKey::returnKey) {
        open();
        return true;
    }
    return false;
}

SpringLoader* FileItemCollection::makeSpringLoader(const UserDefaults& settings, QWidget* viewport,
                                                   std::function<std::optional<QRect>(const URL&)> frame,
                                                   std::function<FileCollectionViewDelegate*()> pane, QObject* owner)
{
    return new SpringLoader(
        settings, viewport, frame,
        [frame, pane](const URL& folder, int drag) {
            // Asked again at the moment of opening, since the folder may have lost its frame while
            // the drag rested. The pane is likewise looked up only then.
            if (!frame(folder))
                return;
            if (FileCollectionViewDelegate* target = pane())
                target->fileViewSpringLoadTo(folder, drag);
        },
        owner);
}

std::vector<FileEntry> FileItemCollection::selectedEntries(const QItemSelectionModel* selection) const
{
    std::vector<FileEntry> entries;
    visitSelected(selection, [&entries](const FileEntry& entry) { entries.push_back(entry); });
    return entries;
}

// Visits the rows in ascending order, each once, because the blocks are merged. The blocks are
// taken before the first visit, so `visit` must not change the model's rows.
void FileItemCollection::visitSelected(const QItemSelectionModel* selection,
                                       const std::function<void(const FileEntry&)>& visit) const
{
    if (!selection)
        return;
    ++m_selectionReads;
    // Read off the selection's blocks of rows: every item of a million selected costs one visit,
    // not an index in a sorted list.
    for (const auto& [top, bottom] : selectedBlocks(*selection, rowCount())) {
        for (int row = top; row <= bottom; ++row)
            visit(entry(row));
    }
}

std::size_t FileItemCollection::selectedCount(const QItemSelectionModel* selection) const
{
    if (!selection)
        return 0;
    // Adds up block lengths without visiting entries. The merging matters here: 2-5 and 4-9
    // overlap and count as 8 rows, not 10.
    std::size_t count = 0;
    for (const auto& [top, bottom] : selectedBlocks(*selection, rowCount()))
        count += std::size_t(bottom - top + 1);
    return count;
}

// Each pointer may be null, so a caller clears just the parts it has.
void FileItemCollection::endDrop(QWidget* outline, std::optional<int>* dropTarget, SpringLoader* springLoader)
{
    if (outline)
        outline->hide();
    if (dropTarget)
        dropTarget->reset();
    if (springLoader) {
        springLoader->stop();
        springLoader->openedAt.reset();
    }
}

SelectionReports* FileItemCollection::reports(FileCollectionController& controller, QObject& owner,
                                              std::function<FileCollectionViewDelegate*()> delegate)
{
    // Guards both callbacks against a destroyed owner. The controller is held as a plain pointer,
    // so it must live at least as long as the owner.
    QPointer<QObject> alive(&owner);
    FileCollectionController* reporting = &controller;
    return new SelectionReports(
        [alive, reporting] {
            SelectionReports::State state;
            if (!alive)
                return state;
            state.count = reporting->selectionCount();
            state.revision = reporting->selectionRevision();
            // The state carries either the URLs or the revision. URLs are gathered for a selection
            // of up to kCompared items, or when there is no revision to go by; a larger one is
            // told by its count and revision, which spares making its URLs.
            if (state.count <= SelectionReports::kCompared || !state.revision) {
                state.revision.reset();
                state.urls = reporting->selectedURLs();
            }
            return state;
        },
        [alive, reporting, delegate] {
            if (FileCollectionViewDelegate* pane = alive ? delegate() : nullptr)
                pane->fileViewSelectionDidChange(*reporting);
        },
        &owner);
}

} // namespace vf
