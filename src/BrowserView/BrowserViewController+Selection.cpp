#include "BrowserView/BrowserViewController.h"

#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Browser/BrowserServices.h"
#include "GridView/FileItemCollection.h"
#include "Places/ArchiveCache.h"

#include <QItemSelectionModel>

#include <algorithm>

namespace vf {
namespace {

// The top-level blocks of whole rows a selection is made of, ascending and merged; none when a
// piece of it is something else (rows inside an expanded folder, single cells).
std::optional<std::vector<std::pair<int, int>>> topLevelBlocks(const QItemSelection& selection, int columns)
{
    std::vector<std::pair<int, int>> blocks;
    blocks.reserve(std::size_t(selection.size()));
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent().isValid() || range.left() != 0 || range.right() != columns - 1)
            return std::nullopt;
        blocks.emplace_back(range.top(), range.bottom());
    }
    return mergedRowBlocks(std::move(blocks));
}

} // namespace

void BrowserViewController::visitSelectedNodes(const std::function<void(const FileNode&)>& visit) const
{
    if (!m_outline)
        return;
    ++m_selectionWalks;
    const QItemSelectionModel* selectionModel = m_outline->selectionModel();
    // Whole top-level rows, as Select All and most clicks make them, are read off the blocks in
    // place: a million selected rows cost one pass, not a sorted list of their indexes.
    if (const auto blocks = topLevelBlocks(selectionModel->selection(), m_model->columnCount())) {
        const FileNodes& rows = m_model->rows();
        for (const auto& [top, bottom] : *blocks) {
            for (int row = top; row <= bottom && std::size_t(row) < rows.size(); ++row) {
                if (const FileNode& node = *rows[std::size_t(row)]; !node.isGroupHeader())
                    visit(node);
            }
        }
        return;
    }
    // In the order the list shows them (the selection model keeps the order of selecting): a tree
    // shows its rows in the order of their row paths from the top.
    std::vector<std::pair<std::vector<int>, QModelIndex>> rows;
    for (const QModelIndex& index : selectionModel->selectedRows()) {
        std::vector<int> path;
        for (QModelIndex at = index; at.isValid(); at = at.parent())
            path.push_back(at.row());
        std::ranges::reverse(path);
        rows.emplace_back(std::move(path), index);
    }
    std::ranges::sort(rows, {}, &std::pair<std::vector<int>, QModelIndex>::first);
    for (const auto& [path, index] : rows) {
        if (const auto node = m_model->node(index); node && !node->isGroupHeader())
            visit(*node);
    }
}

void BrowserViewController::visitSelectedEntries(const std::function<void(const FileEntry&)>& visit) const
{
    if (const FileCollectionController* shown = m_presentations.existing(currentMode())) {
        ++m_selectionWalks;
        shown->visitSelectedEntries(visit);
        return;
    }
    visitSelectedNodes([&visit](const FileNode& node) { visit(node.entry); });
}

std::vector<FileEntry> BrowserViewController::selectedEntries() const
{
    if (const FileCollectionController* shown = m_presentations.existing(currentMode())) {
        ++m_selectionWalks;
        return shown->selectedEntries();
    }
    std::vector<FileEntry> entries;
    visitSelectedNodes([&entries](const FileNode& node) { entries.push_back(node.entry); });
    return entries;
}

std::vector<URL> BrowserViewController::selectedURLs() const
{
    std::vector<URL> urls;
    visitSelectedEntries([&urls](const FileEntry& entry) { urls.push_back(entry.url()); });
    return urls;
}

std::size_t BrowserViewController::selectionCount() const
{
    if (listShowsSelection())
        return std::size_t(selectionSum().count);
    // Other modes count their selection's ranges: every command rule asks at each refresh.
    if (const FileCollectionController* shown = m_presentations.existing(currentMode()))
        return shown->selectionCount();
    return 0;
}

bool BrowserViewController::listShowsSelection() const
{
    return m_outline && !m_presentations.existing(currentMode());
}

SelectionSum::FolderSize BrowserViewController::knownFolderSizes() const
{
    return [this](const FileEntry& entry) {
        const auto size = knownFolderSize(entry.url());
        return size ? std::optional<std::int64_t>(size->bytes) : std::nullopt;
    };
}

SelectionSum BrowserViewController::selectionSum() const
{
    const SelectionSum::Visit visit = [this](const std::function<void(const FileEntry&)>& each) {
        visitSelectedEntries(each);
    };
    // Another mode's selection is its own, summed when asked.
    if (!listShowsSelection())
        return SelectionSum::of(visit, knownFolderSizes());
    if (!m_selectionSum) {
        m_selectionSum = SelectionSum::of(visit, knownFolderSizes());
        ++m_selectionSummings;
    }
    return *m_selectionSum;
}

bool BrowserViewController::selectsEveryItem() const
{
    // Results' group headers hold their items inside: the list's rows are not the items.
    if (m_ordering.isShowingResults())
        return false;
    if (const FileCollectionController* shown = m_presentations.existing(currentMode()))
        return shown->selectsEveryItem();
    if (!m_outline || m_model->rowCount() == 0)
        return false;
    const auto blocks = topLevelBlocks(m_outline->selectionModel()->selection(), m_model->columnCount());
    return blocks && blocks->size() == 1 && blocks->front().first == 0
        && blocks->front().second == m_model->rowCount() - 1;
}

void BrowserViewController::selectEveryItem(bool scroll)
{
    if (FileCollectionController* shown = m_presentations.controller(currentMode(), *this)) {
        shown->selectEveryItem(scroll);
        return;
    }
    if (!m_outline)
        return;
    const int rows = m_model->rowCount();
    if (rows == 0) {
        m_outline->selectionModel()->clearSelection();
        return;
    }
    m_outline->selectionModel()->select(
        QItemSelection(m_model->index(0, 0), m_model->index(rows - 1, m_model->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
    if (scroll)
        m_outline->scrollTo(m_model->index(0, 0));
}

bool BrowserViewController::keepsSelectionFacts() const
{
    std::optional<std::pair<const FileCollectionController*, std::int64_t>> now;
    if (!listShowsSelection()) {
        const FileCollectionController* shown = m_presentations.existing(currentMode());
        const std::optional<std::int64_t> revision = shown ? shown->selectionRevision() : std::nullopt;
        if (!revision)
            return false;
        now.emplace(shown, *revision);
    }
    if (m_factsOfMode != now) {
        m_selectionTrash.reset();
        m_selectionInCopy.reset();
        m_factsOfMode = now;
    }
    return true;
}

SelectionTrash BrowserViewController::selectionTrash() const
{
    const SelectionSum::Visit visit = [this](const std::function<void(const FileEntry&)>& each) {
        visitSelectedEntries(each);
    };
    if (!keepsSelectionFacts())
        return SelectionTrash::of(visit);
    if (!m_selectionTrash)
        m_selectionTrash = SelectionTrash::of(visit);
    return *m_selectionTrash;
}

bool BrowserViewController::isReadOnlyCopy(const URL& url) const
{
    // Archives opened as folders are read-only copies too.
    return m_services.copies().contains(url) || ArchiveCache::contains(url);
}

bool BrowserViewController::selectionInReadOnlyCopy() const
{
    const auto any = [this] {
        bool found = false;
        // A copy's root is a folder holding all beneath it, so a file is in a copy exactly when its
        // folder is: a folder's files ask once (a select-all of a million files asked a million times).
        std::string folder;
        bool folderInCopy = false;
        bool asked = false;
        visitSelectedEntries([&](const FileEntry& entry) {
            if (found)
                return;
            const FileEntry::PathPieces pieces = entry.pathPieces();
            if (entry.isDirectory() || entry.isSymlink() || pieces.tail.empty()) {
                found = isReadOnlyCopy(entry.url());
                return;
            }
            if (!asked || pieces.head != folder) {
                folder.assign(pieces.head);
                folderInCopy = isReadOnlyCopy(entry.url().deletingLastPathComponent());
                asked = true;
            }
            found = folderInCopy;
        });
        return found;
    };
    if (!keepsSelectionFacts())
        return any();
    if (!m_selectionInCopy)
        m_selectionInCopy = any();
    return *m_selectionInCopy;
}

void BrowserViewController::forgetSelectionSum(bool ifFoldersCount)
{
    if (!ifFoldersCount || (m_selectionSum && m_selectionSum->folders > 0))
        m_selectionSum.reset();
    // Folder sizes say nothing of where the items are.
    if (!ifFoldersCount) {
        m_selectionTrash.reset();
        m_selectionInCopy.reset();
    }
}

void BrowserViewController::keepSelectionSum(QAbstractItemModel& model, QItemSelectionModel& selection)
{
    const auto forget = [this] { forgetSelectionSum(false); };
    connect(&selection, &QItemSelectionModel::selectionChanged, this, forget);
    // Inserted rows join no selection; removed ones may leave it, and a reset or a new order
    // drops it without a word. Changed rows may have changed their sizes.
    connect(&model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(&model, &QAbstractItemModel::modelReset, this, forget);
    connect(&model, &QAbstractItemModel::layoutChanged, this, forget);
    connect(&model, &QAbstractItemModel::dataChanged, this, forget);
}

} // namespace vf
