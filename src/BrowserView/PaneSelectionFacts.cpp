#include "BrowserView/PaneSelectionFacts.h"

#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPresentations.h"
#include "Browser/BrowserServices.h"
#include "Browser/PaneHost.h"
#include "GridView/FileItemCollection.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Copies/CopyProviders.h"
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

PaneSelectionFacts::PaneSelectionFacts(PaneSelectionFactsHost& host, PaneHost& pane,
                                       BrowserPresentations& presentations, const ListingModel& model,
                                       const BrowserOrdering& ordering, const CopyProviders& copies)
    : m_host(host), m_pane(pane), m_presentations(presentations), m_model(model), m_ordering(ordering),
      m_copies(copies)
{
}

void PaneSelectionFacts::keepFor(FileOutlineView& outline)
{
    m_outline = &outline;
    const auto forget = [this] { forgetSelectionSum(false); };
    connect(outline.selectionModel(), &QItemSelectionModel::selectionChanged, this, forget);
    // Inserted rows join no selection; removed ones may leave it, and a reset or a new order
    // drops it without a word. Changed rows may have changed their sizes.
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(&m_model, &QAbstractItemModel::modelReset, this, forget);
    connect(&m_model, &QAbstractItemModel::layoutChanged, this, forget);
    connect(&m_model, &QAbstractItemModel::dataChanged, this, forget);
}

const FileCollectionController* PaneSelectionFacts::shownMode() const
{
    return m_presentations.existing(m_host.currentMode());
}

void PaneSelectionFacts::visitSelectedNodes(const std::function<void(const FileNode&)>& visit) const
{
    if (!m_outline)
        return;
    ++m_selectionWalks;
    const QItemSelectionModel* selectionModel = m_outline->selectionModel();
    // Whole top-level rows, as Select All and most clicks make them, are read off the blocks in
    // place: a million selected rows cost one pass, not a sorted list of their indexes.
    if (const auto blocks = topLevelBlocks(selectionModel->selection(), m_model.columnCount())) {
        const FileNodes& rows = m_model.rows();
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
        if (const auto node = m_model.node(index); node && !node->isGroupHeader())
            visit(*node);
    }
}

void PaneSelectionFacts::visit(const std::function<void(const FileEntry&)>& visit) const
{
    if (const FileCollectionController* shown = shownMode()) {
        ++m_selectionWalks;
        shown->visitSelectedEntries(visit);
        return;
    }
    visitSelectedNodes([&visit](const FileNode& node) { visit(node.entry); });
}

std::vector<FileEntry> PaneSelectionFacts::entries() const
{
    if (const FileCollectionController* shown = shownMode()) {
        ++m_selectionWalks;
        return shown->selectedEntries();
    }
    std::vector<FileEntry> entries;
    visitSelectedNodes([&entries](const FileNode& node) { entries.push_back(node.entry); });
    return entries;
}

std::size_t PaneSelectionFacts::count() const
{
    if (listShowsSelection())
        return std::size_t(selectionSum().count);
    // Other modes count their selection's ranges: every command rule asks at each refresh.
    if (const FileCollectionController* shown = shownMode())
        return shown->selectionCount();
    return 0;
}

bool PaneSelectionFacts::listShowsSelection() const
{
    return m_outline && !shownMode();
}

SelectionSum::FolderSize PaneSelectionFacts::knownFolderSizes() const
{
    return [this](const FileEntry& entry) {
        const auto size = m_host.knownFolderSize(entry.url());
        return size ? std::optional<std::int64_t>(size->bytes) : std::nullopt;
    };
}

SelectionSum PaneSelectionFacts::selectionSum() const
{
    const SelectionSum::Visit each = [this](const std::function<void(const FileEntry&)>& entry) { visit(entry); };
    // Another mode's selection is its own, summed when asked.
    if (!listShowsSelection())
        return SelectionSum::of(each, knownFolderSizes());
    if (!m_selectionSum) {
        m_selectionSum = SelectionSum::of(each, knownFolderSizes());
        ++m_selectionSummings;
    }
    return *m_selectionSum;
}

bool PaneSelectionFacts::selectsEveryItem() const
{
    // Results' group headers hold their items inside: the list's rows are not the items.
    if (m_ordering.isShowingResults())
        return false;
    if (const FileCollectionController* shown = shownMode())
        return shown->selectsEveryItem();
    if (!m_outline || m_model.rowCount() == 0)
        return false;
    const auto blocks = topLevelBlocks(m_outline->selectionModel()->selection(), m_model.columnCount());
    return blocks && blocks->size() == 1 && blocks->front().first == 0
        && blocks->front().second == m_model.rowCount() - 1;
}

void PaneSelectionFacts::selectEveryItem(bool scroll)
{
    if (FileCollectionController* shown = m_presentations.controller(m_host.currentMode(), m_pane)) {
        shown->selectEveryItem(scroll);
        return;
    }
    if (!m_outline)
        return;
    const int rows = m_model.rowCount();
    if (rows == 0) {
        m_outline->selectionModel()->clearSelection();
        return;
    }
    m_outline->selectionModel()->select(
        QItemSelection(m_model.index(0, 0), m_model.index(rows - 1, m_model.columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
    if (scroll)
        m_outline->scrollTo(m_model.index(0, 0));
}

void PaneSelectionFacts::selectEveryTopRow()
{
    // One range: the list's Select All asks each row in turn whether it can be selected.
    const int rows = m_model.rowCount();
    if (rows > 0)
        m_outline->selectionModel()->select(
            QItemSelection(m_model.index(0, 0), m_model.index(rows - 1, m_model.columnCount() - 1)),
            QItemSelectionModel::Select);
}

bool PaneSelectionFacts::canSelectAll() const
{
    // The list's own command: a text field being edited answers it before the pane does.
    return m_outline && m_model.rowCount() > 0;
}

void PaneSelectionFacts::selectAll()
{
    if (m_host.currentMode() == BrowserViewMode::grid)
        m_presentations.grid(m_pane).selectAll();
    else if (m_outline)
        m_outline->selectAll();
}

bool PaneSelectionFacts::keepsSelectionFacts() const
{
    std::optional<std::pair<const FileCollectionController*, std::int64_t>> now;
    if (!listShowsSelection()) {
        const FileCollectionController* shown = shownMode();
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

SelectionTrash PaneSelectionFacts::selectionTrash() const
{
    const SelectionSum::Visit each = [this](const std::function<void(const FileEntry&)>& entry) { visit(entry); };
    if (!keepsSelectionFacts())
        return SelectionTrash::of(each);
    if (!m_selectionTrash)
        m_selectionTrash = SelectionTrash::of(each);
    return *m_selectionTrash;
}

bool PaneSelectionFacts::isReadOnlyCopy(const URL& url) const
{
    // Archives opened as folders are read-only copies too.
    return m_copies.contains(url) || m_pane.services().archiveCache().contains(url);
}

bool PaneSelectionFacts::selectionInReadOnlyCopy() const
{
    const auto any = [this] {
        bool found = false;
        // A copy's root is a folder holding all beneath it, so a file is in a copy exactly when its
        // folder is: a folder's files ask once (a select-all of a million files asked a million times).
        std::string folder;
        bool folderInCopy = false;
        bool asked = false;
        visit([&](const FileEntry& entry) {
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

void PaneSelectionFacts::forgetSelectionSum(bool ifFoldersCount)
{
    if (!ifFoldersCount || (m_selectionSum && m_selectionSum->folders > 0))
        m_selectionSum.reset();
    // Folder sizes say nothing of where the items are.
    if (!ifFoldersCount) {
        m_selectionTrash.reset();
        m_selectionInCopy.reset();
    }
}

PaneSelectionFacts::Joined PaneSelectionFacts::join(const ListingUpdate& batch) const
{
    // The rows of a batch that all go in add to the kept sum of every row; nothing else is read.
    Joined joined {m_selectionSum, m_selectionTrash, m_selectionInCopy};
    if (joined.sum) {
        const SelectionSum::FolderSize folderSizes = knownFolderSizes();
        for (std::size_t i = 0; i < batch.size(); ++i)
            joined.sum->add(batch.entry(i), folderSizes);
    }
    if (joined.trash) {
        for (std::size_t i = 0; i < batch.size(); ++i)
            joined.trash->add(batch.entry(i));
    }
    for (std::size_t i = 0; joined.inCopy && !*joined.inCopy && i < batch.size(); ++i)
        joined.inCopy = isReadOnlyCopy(batch.entry(i).url());
    return joined;
}

void PaneSelectionFacts::keep(const Joined& joined)
{
    if (joined.sum)
        m_selectionSum = joined.sum;
    if (joined.trash)
        m_selectionTrash = joined.trash;
    if (joined.inCopy)
        m_selectionInCopy = joined.inCopy;
}

} // namespace vf
