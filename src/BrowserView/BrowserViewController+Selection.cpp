#include "BrowserView/BrowserViewController.h"

#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"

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

} // namespace

void BrowserViewController::visitSelectedNodes(const std::function<void(const FileNode&)>& visit) const
{
    if (!m_outline)
        return;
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
        shown->visitSelectedEntries(visit);
        return;
    }
    visitSelectedNodes([&visit](const FileNode& node) { visit(node.entry); });
}

std::vector<FileEntry> BrowserViewController::selectedEntries() const
{
    if (const FileCollectionController* shown = m_presentations.existing(currentMode()))
        return shown->selectedEntries();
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
    std::size_t count = 0;
    visitSelectedEntries([&count](const FileEntry&) { ++count; });
    return count;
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

void BrowserViewController::forgetSelectionSum(bool ifFoldersCount)
{
    if (!ifFoldersCount || (m_selectionSum && m_selectionSum->folders > 0))
        m_selectionSum.reset();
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
