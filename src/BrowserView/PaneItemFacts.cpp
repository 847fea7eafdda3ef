/*
 * Answers questions about folder sizes and media texts with what is known now, and starts a read
 * or a measurement for what is not. When a result or a notification comes in, the matching arrival
 * method redraws the cells concerned and schedules a new sort if the current sort key depends on
 * that fact. Folder sizes all pass through knownSize(), which asks the index before the sizer's
 * cache and decides whether measuring would add anything. The loader, sizer and model callbacks
 * hold this object through a QPointer and do nothing, or give a neutral answer, once it is gone.
 */
#include "BrowserView/PaneItemFacts.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPresentations.h"
#include "Browser/BrowserResorting.h"
#include "Browser/BrowserServices.h"
#include "Browser/MediaInfoLoader.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneSorting.h"
#include "Footprints/FolderSizer.h"
#include "Icons/IconCache.h"
#include "Index/FileIndex.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/ListColumn.h"
#include "Support/Format.h"
#include "Tags/TagStore.h"

#include <QPointer>

namespace vf {

PaneItemFacts::PaneItemFacts(PaneItemFactsHost& host, BrowserServices& services, const BrowserListing& listing,
                             const BrowserOrdering& ordering, const BrowserLoading& loading,
                             BrowserPresentations& presentations, PaneSelectionFacts& selection,
                             PaneSorting& sorting, const PaneModes& modes, PaneList list)
    : m_host(host), m_services(services), m_listing(listing), m_ordering(ordering), m_loading(loading),
      m_presentations(presentations), m_selection(selection), m_sorting(sorting), m_modes(modes), m_list(list),
      m_mediaInfo(std::make_unique<MediaInfoLoader>(services.copies(), services.mediaReader()))
{
    QPointer<PaneItemFacts> self(this);
    m_mediaInfo->onUpdate = [self](const FileEntry& entry) {
        if (self)
            self->mediaInfoArrived(entry);
    };
    // The default sizer takes the same way as a replacement, so its onUpdate is connected in one
    // place.
    useFolderSizer(std::make_unique<FolderSizer>());
    for (const char* name : {TagStore::tagsLoaded, TagStore::tagsChanged}) {
        m_services.notifications().observe(QLatin1String(name), this, [this](const Notification&) { tagsArrived(); },
                                           &m_services.tags());
    }
    m_services.notifications().observe(QLatin1String(IconCache::iconsLoaded), this, [this](const Notification& n) {
        // A missing or foreign payload is dropped here. Converted without the check it would
        // become an empty set, and iconsLoaded() would still mark the columns for a refresh.
        const QVariant paths = n.userInfo.value(QStringLiteral("paths"));
        if (paths.canConvert<IconCache::PathSet>())
            iconsLoaded(paths.value<IconCache::PathSet>());
    });
}

PaneItemFacts::~PaneItemFacts() = default;

void PaneItemFacts::wire(ListingModel::Hooks& hooks)
{
    QPointer<PaneItemFacts> self(this);
    hooks.mediaText = [self](const FileEntry& entry, const QString& column) {
        return self ? self->mediaText(entry, column) : QString();
    };
    // As in the other modes: a folder of a copy is not measured, it shows a dash.
    hooks.canMeasure = [self](const FileEntry& entry) { return self && self->canMeasure(entry); };
    hooks.folderSize = [self](const FileEntry& entry) -> std::optional<std::int64_t> {
        if (!self)
            return std::nullopt;
        // Passing true means that merely drawing a size cell can start a measurement; the cell
        // stays without a size until folderSizeArrived() refreshes it.
        const auto size = self->folderSize(entry.url(), true);
        return size ? std::optional<std::int64_t>(size->bytes) : std::nullopt;
    };
}

void PaneItemFacts::useFolderSizer(std::unique_ptr<FolderSizer> sizer)
{
    // The sizer must not be null: it is used without a check here, in cancelPending() and in
    // folderSize(). The previous one is destroyed by this assignment.
    m_sizer = std::move(sizer);
    QPointer<PaneItemFacts> self(this);
    m_sizer->onUpdate = [self](const URL& url) {
        if (self)
            self->folderSizeArrived(url);
    };
}

void PaneItemFacts::cancelPending()
{
    m_sizer->cancelPending();
    m_mediaInfo->cancelPending();
}

bool PaneItemFacts::canMeasure(const FileEntry& entry) const
{
    return !entry.isSymlink() && !entry.isVolume() && !m_services.copies().contains(entry.url());
}

std::optional<QString> PaneItemFacts::iconFolderSizeText(const FileEntry& entry)
{
    // A package is a document here: it gets no size line.
    if (!entry.isFolder())
        return std::nullopt;
    if (!canMeasure(entry))
        return QStringLiteral("—");
    const std::optional<FolderSize> size = folderSize(entry.url(), true);
    // The optional is tested, not the number, so a folder measured at 0 bytes shows that size and
    // not “…”.
    return size ? Format::bytes(size->bytes) : QStringLiteral("…");
}

QString PaneItemFacts::mediaText(const FileEntry& entry, const QString& column)
{
    static const QString dash = QStringLiteral("—");
    // Asking to read is cheap for entries already read or waiting.
    m_mediaInfo->request(entry);
    const std::optional<MediaInfo> info = m_mediaInfo->cached(entry);
    // “…” promises that an answer may still come, “—” that the loader cannot read this entry.
    if (!info)
        return m_mediaInfo->canRead(entry) ? QStringLiteral("…") : dash;
    if (column == QLatin1String("dimensions"))
        return info->dimensions().value_or(dash);
    if (column == QLatin1String("width"))
        return info->width ? QString::number(*info->width) : dash;
    if (column == QLatin1String("height"))
        return info->height ? QString::number(*info->height) : dash;
    // Every column name not handled above is answered with the duration. Facts without one, as for
    // a still picture, give a dash.
    return info->durationText().value_or(dash);
}

PaneItemFacts::KnownSize PaneItemFacts::knownSize(const URL& url) const
{
    // An empty KnownSize has no size and is not measurable, so folderSize() starts nothing for it.
    if (m_services.copies().contains(url))
        return {};
    // An item that is not in the listing skips this check and is still looked up below.
    if (const auto node = m_listing.node(url)) {
        const FileEntry& entry = node->entry;
        if (!entry.isDirectory() || entry.isSymlink() || entry.isVolume())
            return {};
    }
    // The index answers at once for what it holds; the pane measures only what it doesn't.
    const FileIndex::FolderSizeLookup lookup = m_services.index().folderSizeLookup(url);
    if (lookup.kind == FileIndex::LookupKind::indexed)
        return {lookup.size, false};
    // The index announces the folder once it knows it.
    if (lookup.kind == FileIndex::LookupKind::pending)
        return {};
    const std::optional<FolderSize> cached = FolderSizer::cached(url);
    // The two fields are opposites here: a cached size leaves nothing to ask for, and a missing
    // one gives {none, true}, which lets folderSize() request a measurement.
    return {cached, !cached};
}

std::optional<FolderSize> PaneItemFacts::knownFolderSize(const URL& url) const
{
    return knownSize(url).size;
}

std::optional<FolderSize> PaneItemFacts::folderSize(const URL& url, bool request)
{
    const KnownSize known = knownSize(url);
    // No folder here raises a privacy prompt when measured.
    if (known.measurable && request)
        m_sizer->request(url);
    // This is what was known before the request: a first call for an unmeasured folder gives none,
    // and the size comes later through folderSizeArrived().
    return known.size;
}

void PaneItemFacts::folderSizeArrived(const URL& url)
{
    // Done before any return below, so a size for a folder that is not listed clears the kept sum
    // as well.
    m_selection.forgetSelectionSum(true);
    // The shown folder's own size is for the window's status only.
    if (m_loading.directory && url.lexicallyStandardized() == m_loading.directory->lexicallyStandardized()) {
        m_host.contentDidChange();
        return;
    }
    const auto node = m_listing.node(url);
    if (!node)
        return;
    // The treemap gets the size through knownFolderSize(), which never requests a measurement, so
    // an arrival cannot set off another one.
    if (m_modes.currentMode() == BrowserViewMode::treemap) {
        if (TreemapController* treemap = m_presentations.treemapController())
            treemap->updateFolderSize(knownFolderSize(url), url);
    }
    FileOutlineView* outline = m_list.outline();
    const int sizeColumn = ListColumns::indexOf(QStringLiteral("size"));
    if (outline && sizeColumn >= 0 && m_list.isRedrawable(*node))
        m_list.model().refreshCell(node.get(), sizeColumn);
    // In an order by size the new value can move the row, so redrawing its cell is not enough.
    if (const auto choice = m_ordering.choice(); choice && choice->key == SortKey::size)
        m_sorting.resorting().schedule();
    // The status and inspector show the sizes of the selection.
    const QModelIndex index = m_list.model().indexOf(node.get());
    // A size for an unselected row ends here without troubling the window.
    if (index.isValid() && outline && outline->selectionModel()->isSelected(index))
        m_host.contentDidChange();
}

void PaneItemFacts::mediaInfoArrived(const FileEntry& entry)
{
    const auto node = m_listing.node(entry.url());
    // The whole entry is compared, not just its URL: facts read for an entry the listing has since
    // replaced with a different one are dropped.
    if (!node || !(node->entry == entry))
        return;
    // One read can fill several columns, so every media column now shown is redrawn, whichever of
    // them asked.
    std::vector<int> mediaColumns;
    for (const ListColumn column : ListColumn::allCases()) {
        const int index = ListColumns::indexOf(column.rawValue());
        if (column.isMedia() && m_list.showsColumn(index))
            mediaColumns.push_back(index);
    }
    m_list.redrawRow(*node, mediaColumns);
    if (const auto choice = m_ordering.choice(); choice && choice->key.isMedia())
        m_sorting.resorting().schedule();
}

void PaneItemFacts::tagsArrived()
{
    // Tag changes name no items here, so the whole column is refreshed, but only while it is
    // shown. The sort below is checked separately, as the order can depend on tags with the column
    // hidden.
    if (const int column = ListColumns::indexOf(QStringLiteral("tags")); m_list.showsColumn(column))
        m_list.model().refreshColumn(column);
    if (const auto choice = m_ordering.choice(); choice && choice->key == SortKey::tags)
        m_sorting.resorting().schedule();
}

void PaneItemFacts::iconsLoaded(const std::set<std::string>& paths)
{
    // A hidden column view draws its rows again when it is shown next.
    if (m_presentations.columnController() && m_modes.currentMode() != BrowserViewMode::columns)
        m_presentations.columnsNeedRefresh = true;
    // The columns were marked above first, because this return is also taken when the list is
    // hidden behind another mode.
    FileOutlineView* outline = m_list.outline();
    if (paths.empty() || !outline || !outline->isVisible())
        return;
    // Only the rows on screen: the others take the new icon when they are drawn.
    for (const auto& node : m_list.visibleNodes()) {
        if (!node->isGroupHeader() && paths.contains(node->entry.url().path()))
            m_list.model().refresh(node.get());
    }
}

} // namespace vf
