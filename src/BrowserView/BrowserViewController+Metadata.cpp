/*
 * Supplies what a listing doesn't hold itself: folder sizes, media details, tags and icons. A
 * caller gets what is known now, or a placeholder or nullopt, and a missing value may be requested
 * on the way. When a value lands, its arrival method finds the item in the present listing,
 * redraws the cells concerned and schedules a new sort if the chosen order depends on that value.
 * Sizes and media details for items no longer listed redraw nothing. The list view may not exist,
 * so m_outline is tested before it is used.
 */
#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/PaneSides.h"
#include "Index/FileIndex.h"
#include "Prefs/ListColumn.h"

#include <QHeaderView>

#include <algorithm>

namespace vf {

QString BrowserViewController::mediaText(const FileEntry& entry, const QString& column)
{
    static const QString dash = QStringLiteral("—");
    // Asking to read is cheap for entries already read or waiting.
    m_mediaInfo->request(entry);
    const std::optional<MediaInfo> info = m_mediaInfo->cached(entry);
    // An ellipsis stands for a value that may still arrive, a dash for one that won't: the entry
    // can't be read, or its info lacks that value.
    if (!info)
        return m_mediaInfo->canRead(entry) ? QStringLiteral("…") : dash;
    if (column == QLatin1String("dimensions"))
        return info->dimensions().value_or(dash);
    if (column == QLatin1String("width"))
        return info->width ? QString::number(*info->width) : dash;
    if (column == QLatin1String("height"))
        return info->height ? QString::number(*info->height) : dash;
    // Any column not named above gets the duration.
    return info->durationText().value_or(dash);
}

// The columns only decide whether a redraw is worth it; the refresh itself is for the node, not
// for single cells. A row that except() takes out is left alone, so that an update doesn't disturb
// a name being edited.
void BrowserViewController::redrawRow(const FileNode& node, const std::vector<int>& columns)
{
    if (columns.empty() || !m_outline)
        return;
    const ListOutline outline(*m_model, m_outline);
    const std::optional<int> row = outline.row(node);
    if (!row || m_inlineRename.except({*row}, outline).empty())
        return;
    m_model->refresh(&node);
}

void BrowserViewController::useFolderSizer(std::unique_ptr<FolderSizer> sizer)
{
    m_sizer = std::move(sizer);
    // An update may come after the pane is gone; the QPointer is null then and the update is
    // dropped.
    QPointer<BrowserViewController> self(this);
    m_sizer->onUpdate = [self](const URL& url) {
        if (self)
            self->folderSizeArrived(url);
    };
}

// Only looks, and never starts a measurement. A nullopt covers both an item that has no folder
// size here, such as a file, symlink or volume, and a size not known yet. A URL that isn't listed,
// such as the shown folder itself, skips the entry test and is still looked up.
std::optional<FolderSize> BrowserViewController::knownFolderSize(const URL& url) const
{
    if (m_services.copies().contains(url))
        return std::nullopt;
    if (const auto node = m_listing.node(url)) {
        const FileEntry& entry = node->entry;
        if (!entry.isDirectory() || entry.isSymlink() || entry.isVolume())
            return std::nullopt;
    }
    // The index answers at once for what it holds; the pane measures only what it doesn't.
    const FileIndex::FolderSizeLookup lookup = m_services.index().folderSizeLookup(url);
    if (lookup.kind == FileIndex::LookupKind::indexed)
        return lookup.size;
    if (lookup.kind == FileIndex::LookupKind::pending)
        return std::nullopt;
    return FolderSizer::cached(url);
}

// Makes the same tests in the same order as knownFolderSize(), so the two must be changed
// together. With request set, a folder unknown to both index and cache is sent to be measured;
// this call still returns nullopt, and the size comes later through folderSizeArrived().
std::optional<FolderSize> BrowserViewController::folderSize(const URL& url, bool request)
{
    if (m_services.copies().contains(url))
        return std::nullopt;
    if (const auto node = m_listing.node(url); node && (!node->entry.isDirectory() || node->entry.isSymlink()
                                                        || node->entry.isVolume()))
        return std::nullopt;
    const FileIndex::FolderSizeLookup lookup = m_services.index().folderSizeLookup(url);
    if (lookup.kind == FileIndex::LookupKind::indexed)
        return lookup.size;
    // The index announces the folder once it knows it.
    if (lookup.kind == FileIndex::LookupKind::pending)
        return std::nullopt;
    if (auto known = FolderSizer::cached(url))
        return known;
    // No folder here raises a privacy prompt when measured.
    if (request)
        m_sizer->request(url);
    return std::nullopt;
}

void BrowserViewController::folderSizeArrived(const URL& url)
{
    // The old sum has to go before contentDidChange() makes the window read it again.
    m_selectionFacts->forgetSelectionSum(true);
    // The shown folder's own size is for the window's status only.
    if (m_loading.directory && url.lexicallyStandardized() == m_loading.directory->lexicallyStandardized()) {
        contentDidChange();
        return;
    }
    const auto node = m_listing.node(url);
    if (!node)
        return;
    if (currentMode() == BrowserViewMode::treemap) {
        if (TreemapController* treemap = m_presentations.treemapController())
            treemap->updateFolderSize(knownFolderSize(url), url);
    }
    const int sizeColumn = ListColumns::indexOf(QStringLiteral("size"));
    if (m_outline && sizeColumn >= 0) {
        const ListOutline outline(*m_model, m_outline);
        if (const std::optional<int> row = outline.row(*node); row && !m_inlineRename.except({*row}, outline).empty())
            m_model->refreshCell(node.get(), sizeColumn);
    }
    if (const auto choice = m_ordering.choice(); choice && choice->key == SortKey::size)
        m_sorting->resorting().schedule();
    // The status and inspector show the sizes of the selection.
    const QModelIndex index = m_model->indexOf(node.get());
    if (index.isValid() && m_outline && m_outline->selectionModel()->isSelected(index))
        contentDidChange();
}

void BrowserViewController::mediaInfoArrived(const FileEntry& entry)
{
    const auto node = m_listing.node(entry.url());
    // The entry is compared as well as the URL: if the file changed after it was read, the info
    // belongs to its old state and is dropped.
    if (!node || !(node->entry == entry))
        return;
    std::vector<int> mediaColumns;
    if (m_outline) {
        for (const ListColumn column : ListColumn::allCases()) {
            const int index = ListColumns::indexOf(column.rawValue());
            // Hidden columns are left out. If none is shown the vector stays empty and redrawRow()
            // does nothing, but a sort by a media key is still scheduled below.
            if (column.isMedia() && index >= 0 && !m_outline->header()->isSectionHidden(index))
                mediaColumns.push_back(index);
        }
    }
    redrawRow(*node, mediaColumns);
    if (const auto choice = m_ordering.choice(); choice && choice->key.isMedia())
        m_sorting->resorting().schedule();
}

// Tags read or written: the tag cells ask the store again, and a sort by tags is redone.
void BrowserViewController::tagsArrived()
{
    if (m_outline) {
        const int column = ListColumns::indexOf(QStringLiteral("tags"));
        if (column >= 0 && !m_outline->header()->isSectionHidden(column))
            m_model->refreshColumn(column);
    }
    if (const auto choice = m_ordering.choice(); choice && choice->key == SortKey::tags)
        m_sorting->resorting().schedule();
}

void BrowserViewController::iconsLoaded(const std::set<std::string>& paths)
{
    // A hidden column view draws its rows again when it is shown next.
    if (m_presentations.columnController() && currentMode() != BrowserViewMode::columns)
        m_presentations.columnsNeedRefresh = true;
    // The column view's flag is set before this return, since it is needed even when there is no
    // list to redraw.
    if (paths.empty() || !m_outline || !m_outline->isVisible())
        return;
    // Only the rows on screen: the others take the new icon when they are drawn.
    for (const auto& node : visibleNodes()) {
        if (!node->isGroupHeader() && paths.contains(node->entry.url().path()))
            m_model->refresh(node.get());
    }
}

// Walks down from the row at the top edge, entering open folders, until a row starts below the
// viewport. With 20-pixel rows in a viewport 400 high, bottom() is 399: a row starting at 380 is
// taken and one at 400 ends the walk. An empty list gives an invalid first index and no nodes.
std::vector<std::shared_ptr<FileNode>> BrowserViewController::visibleNodes() const
{
    std::vector<std::shared_ptr<FileNode>> nodes;
    if (!m_outline)
        return nodes;
    const QRect visible = m_outline->viewport()->rect();
    for (QModelIndex index = m_outline->indexAt(visible.topLeft()); index.isValid();
         index = m_outline->indexBelow(index)) {
        if (m_outline->visualRect(index).top() > visible.bottom())
            break;
        if (auto node = m_model->node(index))
            nodes.push_back(std::move(node));
    }
    return nodes;
}

} // namespace vf
