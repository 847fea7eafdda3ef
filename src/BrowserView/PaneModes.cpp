#include "BrowserView/PaneModes.h"

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPendingActions.h"
#include "Browser/BrowserServices.h"
#include "Browser/OffMain.h"
#include "Browser/PaneResults.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/CollectionChangeLog.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneDrops.h"
#include "BrowserView/PaneItemFacts.h"
#include "BrowserView/PaneKeys.h"
#include "BrowserView/PaneListingApply.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PaneRename.h"
#include "BrowserView/PaneResultsView.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "ColumnView/ColumnBrowserViewController.h"
#include "GalleryView/GalleryViewController.h"
#include "GridView/GridViewController.h"
#include "Icons/IconCache.h"
#include "Prefs/Prefs.h"
#include "Thumbnails/FileThumbnails.h"
#include "TreemapView/TreemapViewController.h"

#include <QApplication>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace vf {

namespace {
// Below this many rows a mode's copy of them costs too little to share out.
constexpr std::size_t kTouchedApartFrom = 50'000;
} // namespace

PaneModes::PaneModes(PaneModesHost& host, Parts parts, std::unique_ptr<PaneDelegate> windowSide)
    : m_host(host), m_parts(std::move(parts)), m_windowSide(std::move(windowSide)),
      m_mode(BrowserViewModes::fromRawValue(m_parts.prefs.viewMode()).value_or(BrowserViewMode::list)),
      m_iconSize(m_parts.prefs.gridIconSize())
{
    m_presentations = BrowserPresentations(presentationMakers());
    // The other view modes follow the list's rows.
    ListingModel* model = &m_parts.model;
    connect(model, &QAbstractItemModel::modelReset, this, [this] { schedulePush(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { schedulePush(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { schedulePush(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { schedulePush(); });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] { schedulePush(); });
}

PaneModes::~PaneModes() = default;

BrowserViewMode PaneModes::currentMode() const
{
    return m_parts.ordering.isShowingResults() ? m_host.results().record().mode : m_mode;
}

FileCollectionController* PaneModes::shown()
{
    return m_presentations.controller(currentMode(), *this);
}

void PaneModes::setMode(BrowserViewMode mode, bool remember)
{
    const bool showingResults = m_parts.ordering.isShowingResults();
    if (showingResults && !PaneResults::supports(mode))
        return;
    if (mode == currentMode())
        return;
    const std::int64_t revision = m_host.navigationRevision();
    // Nothing started in the columns fires after the switch.
    if (auto* columns = dynamic_cast<ColumnBrowserViewController*>(m_presentations.columnController()))
        columns->dropWaitingIntents();
    // Every item selected goes over as such: a million URLs copied and looked up again held the
    // window for seconds at each switch.
    PaneSelectionFacts& selection = m_host.selectionFacts();
    const bool everyItem = selection.selectsEveryItem();
    const std::vector<URL> selected = everyItem ? std::vector<URL> {} : m_host.selectedURLs();
    if (showingResults) {
        m_host.results().record().mode = mode;
    } else {
        m_mode = mode;
        if (remember)
            m_host.rememberPresentationChange([mode](Prefs& prefs) { prefs.setViewMode(static_cast<qint64>(mode)); });
        else if (!m_parts.loading.directory)
            m_initialMode = mode;
    }
    installActiveView();
    if (!m_host.listingApply().applyHeldListing())
        pushContent(false);
    if (revision != m_host.navigationRevision() || currentMode() != mode)
        return;
    if (everyItem)
        selection.selectEveryItem(true);
    else
        m_host.select(selected, true);
    if (QWidget* focus = focusView(); focus && focus->window()->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    if (BrowserViewControllerDelegate* window = m_host.delegate())
        window->refreshStatus();
}

bool PaneModes::offers(BrowserViewMode mode)
{
    return mode == BrowserViewMode::list || mode == BrowserViewMode::grid || mode == BrowserViewMode::treemap
        || mode == BrowserViewMode::columns || mode == BrowserViewMode::gallery;
}

void PaneModes::setViewModeSegment(int selectedIndex)
{
    if (const std::optional<BrowserViewMode> mode = BrowserViewModes::fromSegment(selectedIndex))
        setMode(*mode, true);
}

void PaneModes::setViewModeTag(int tag)
{
    if (const std::optional<BrowserViewMode> mode = BrowserViewModes::fromRawValue(tag))
        setMode(*mode, true);
}

void PaneModes::stepIconSize(bool bigger)
{
    Prefs& prefs = m_parts.prefs;
    if (currentMode() == BrowserViewMode::grid) {
        GridController& grid = m_presentations.grid(*this);
        const double size = grid.iconSize();
        grid.setIconSize(bigger ? std::min(size * 1.25, 256.0) : std::max(size / 1.25, 32.0), true);
        m_host.rememberIconSize(grid.iconSize());
        return;
    }
    const double next = std::clamp(prefs.nameTextSize() + (bigger ? 1 : -1), 11.0, 16.0);
    if (next == prefs.nameTextSize()) {
        QApplication::beep();
        return;
    }
    prefs.setNameTextSize(next);
}

QWidget* PaneModes::focusView()
{
    if (FileCollectionController* controller = shown()) {
        if (QWidget* view = controller->focusView())
            return view;
    }
    m_host.view();
    return m_parts.outline.data();
}

void PaneModes::installActiveView()
{
    m_host.view();
    m_presentations.install(currentMode(), *this);
}

BrowserPresentations::Makers PaneModes::presentationMakers()
{
    BrowserPresentations::Makers makers = BrowserPresentations::Makers::standard();
    QPointer<PaneModes> self(this);
    const auto iconOf = [self](const FileEntry& entry) {
        if (!self || !self->m_parts.icons)
            return QIcon();
        return self->m_parts.services.thumbnails().itemIcon(*self->m_parts.icons, entry);
    };
    makers.grid = [iconOf](BrowserServices& services) -> std::unique_ptr<GridController> {
        return std::make_unique<GridViewController>(services, iconOf);
    };
    makers.columns = [iconOf](BrowserServices& services) -> std::unique_ptr<ColumnController> {
        return std::make_unique<ColumnBrowserViewController>(services, iconOf);
    };
    makers.treemap = [self](BrowserServices& services) -> std::unique_ptr<TreemapController> {
        return std::make_unique<TreemapViewController>(services, [self](const TreemapItem& item) {
            if (!self || !self->m_parts.icons)
                return QIcon();
            IconCache& icons = *self->m_parts.icons;
            if (!item.isFolder && item.contentType)
                return icons.icon(item.contentType.mimeType());
            return icons.icon(item.url.path(), item.isFolder);
        });
    };
    makers.gallery = [iconOf](BrowserServices& services) -> std::unique_ptr<GalleryController> {
        return std::make_unique<GalleryViewController>(services, iconOf);
    };
    return makers;
}

FileCollectionMetadata PaneModes::collectionMetadata()
{
    QPointer<PaneModes> self(this);
    FileCollectionMetadata metadata;
    metadata.ordered = [self](const FileEntry& a, const FileEntry& b) {
        if (!self)
            return QString::localeAwareCompare(a.displayName(), b.displayName()) < 0;
        return self->m_parts.ordering.isOrderedBefore(a, b);
    };
    const auto measurable = [self](const FileEntry& entry) {
        return self && self->m_host.itemFacts().canMeasure(entry);
    };
    metadata.canMeasure = measurable;
    metadata.size = [self, measurable](const FileEntry& entry) -> std::optional<std::int64_t> {
        if (!self)
            return std::nullopt;
        if (!entry.isDirectory())
            return entry.size();
        if (!measurable(entry))
            return std::nullopt;
        const std::optional<FolderSize> size = self->m_host.itemFacts().folderSize(entry.url(), true);
        return size ? std::optional<std::int64_t>(size->bytes) : std::nullopt;
    };
    metadata.sortedBy = m_parts.ordering.snapshot();
    // Space on disk is known for local items: files from their listing, folders from their walk.
    // Server and container copies give file sizes only.
    const std::optional<URL>& directory = m_parts.loading.directory;
    if (!directory || !m_parts.services.copies().contains(*directory)) {
        metadata.diskSize = [self, measurable](const FileEntry& entry) {
            if (!entry.isDirectory()) {
                const std::optional<std::int64_t> allocated = entry.allocatedSize();
                return allocated ? DiskSizeMeasurement::measured(*allocated) : DiskSizeMeasurement::unavailable();
            }
            if (!self || !measurable(entry))
                return DiskSizeMeasurement::unavailable();
            const std::optional<FolderSize> size = self->m_host.itemFacts().folderSize(entry.url(), true);
            if (!size)
                return DiskSizeMeasurement::measuring();
            if (!size->allocatedBytes)
                return DiskSizeMeasurement::unavailable();
            return size->allocationComplete ? DiskSizeMeasurement::measured(*size->allocatedBytes)
                                            : DiskSizeMeasurement::partial(*size->allocatedBytes);
        };
    }
    return metadata;
}

void PaneModes::pushContent(bool animated)
{
    // What is pushed now is what a scheduled push would have taken.
    m_pushPending = false;
    FileCollectionController* controller = shown();
    if (!m_changeLog) {
        m_changeLog = new CollectionChangeLog(m_parts.model, this);
        // Items read again in place reach a mode that follows the rows.
        connect(&m_parts.model, &QAbstractItemModel::dataChanged, this, [this] {
            if (m_changeLog->isWriting())
                schedulePush();
        });
    }
    // The list shows the rows itself; a mode put away goes on following them, so that coming
    // back costs what changed meanwhile, not every row again.
    if (!controller)
        return;
    const BrowserLoading& loading = m_parts.loading;
    const BrowserListing& listing = m_parts.listing;
    const bool results = m_parts.ordering.isShowingResults();
    if (!results && !loading.directory)
        return;
    // A folder's rows go over as what changed since the mode got them, when the mode follows.
    const bool plain = !results && listing.filter().isEmpty();
    if (plain && m_changeLog->follows(controller, loading.directory, listing.rows().size())
        && controller->applyChanges(m_changeLog->take(!loading.hasPartialListing)))
        return;
    FileCollectionContent content;
    content.complete = !loading.hasPartialListing;
    if (!results)
        content.directory = loading.directory;
    std::optional<FileCollectionDetails> details;
    if (results)
        details = FileCollectionDetails {{}, m_parts.services.copies()};
    // The mode keeps this vector and inserts the folder's new items into it: room reserved now is
    // never written until used, where the first item added to a full one moved every row to new
    // memory (a big folder's window held for half a second).
    const std::size_t listed = listing.rows().size();
    content.entries.reserve(listed + listed / 4 + 16);
    // A big folder's copies land in pages written beforehand side by side, instead of each fresh
    // page stopping this thread (the first switch of a million-file folder's pane).
    if (listed >= kTouchedApartFrom)
        touchInParallel(content.entries.data(), listed * sizeof(FileEntry));
    const auto take = [&](const FileNode& node) {
        content.entries.push_back(node.entry);
        if (!node.matchIndices.empty())
            content.matches.emplace(node.entry.url(), node.matchIndices);
    };
    for (const std::shared_ptr<FileNode>& node : listing.rows()) {
        if (!node->isGroupHeader()) {
            take(*node);
            continue;
        }
        QStringList label;
        if (!node->group->title.isEmpty())
            label << node->group->title;
        if (node->group->detail && !node->group->detail->isEmpty())
            label << *node->group->detail;
        if (!node->children)
            continue;
        for (const std::shared_ptr<FileNode>& child : *node->children) {
            take(*child);
            if (details && !label.isEmpty())
                details->groups.emplace(child->entry.locationKey(), label.join(QStringLiteral(" · ")));
        }
    }
    content.details = std::move(details);
    const std::size_t count = content.entries.size();
    controller->apply(std::move(content), collectionMetadata(), animated);
    if (plain && controller->followsChanges())
        m_changeLog->restart(controller, *loading.directory, count);
    else
        m_changeLog->breakOff();
}

void PaneModes::schedulePush()
{
    // The list shows the rows itself.
    if (!shown())
        return;
    if (m_pushPending)
        return;
    m_pushPending = true;
    QPointer<PaneModes> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_pushPending)
            self->pushContent(false);
    });
}

PaneDelegate* PaneModes::paneDelegate()
{
    return m_host.delegate() ? m_windowSide.get() : nullptr;
}

void PaneModes::cancelInlineRename()
{
    m_host.nameEditor().cancel();
}

std::optional<QString> PaneModes::iconFolderSizeText(const FileEntry& entry)
{
    return m_host.itemFacts().iconFolderSizeText(entry);
}

std::optional<FolderSize> PaneModes::knownFolderSize(const URL& url) const
{
    return m_host.itemFacts().knownFolderSize(url);
}

void PaneModes::addChild(FileCollectionController& controller)
{
    Q_UNUSED(controller);
    // The controllers belong to the presentations; the pane keeps no list of children.
}

void PaneModes::attachView(FileCollectionController& controller, bool toSafeArea)
{
    Q_UNUSED(toSafeArea);
    QWidget* shownView = controller.view();
    QWidget* root = m_host.builtView();
    if (!shownView || !root)
        return;
    // The stack lays every page over the whole pane, above the list.
    auto* stack = static_cast<QStackedLayout*>(root->layout());
    stack->addWidget(shownView);
    shownView->show();
    shownView->raise();
    m_host.raiseOverlays();
}

void PaneModes::refreshTheme(FileCollectionController& controller)
{
    // The mode's view takes the pane's palette, as the list does.
    QWidget* root = m_host.builtView();
    if (QWidget* shownView = controller.view(); shownView && root)
        shownView->setPalette(root->palette());
}

void PaneModes::detachView(FileCollectionController& controller)
{
    QWidget* shownView = controller.view();
    QWidget* root = m_host.builtView();
    if (!shownView || !root)
        return;
    root->layout()->removeWidget(shownView);
    shownView->hide();
}

void PaneModes::setListHidden(bool hidden)
{
    if (FileOutlineView* outline = m_parts.outline.data())
        outline->setVisible(!hidden);
}

void PaneModes::fileViewSelectionDidChange(FileCollectionController& controller)
{
    // A mode that is not on screen never moves the pane's state.
    if (shown() != &controller)
        return;
    // Modes report after the turn in which the pane selected for them: only a selection that
    // differs from the one the last listing applied is the user's, and it wins over what a
    // listing landing later would select.
    // With nothing waiting there is nothing to give up: a big selection is not compared.
    BrowserPendingActions& pending = m_parts.pending;
    const bool streaming = m_parts.loading.hasPartialListing || m_host.filtering().matchingText();
    const PaneListingApply& apply = m_host.listingApply();
    if (!apply.isApplying() && streaming && (pending.selection || pending.rename)) {
        std::set<std::string> reported;
        for (const URL& url : controller.selectedURLs())
            reported.insert(URL::lexicalPath(url.path()));
        if (reported != apply.appliedSelection())
            pending.clear();
    }
    m_host.followModeSelection();
}

void PaneModes::openEntries(std::vector<FileEntry> entries)
{
    m_parts.opening.open(std::move(entries));
}

bool PaneModes::handleFileViewKey(const FileViewKey& key)
{
    return m_host.keys().handle(key);
}

QMenu* PaneModes::fileViewContextMenu()
{
    return m_host.makeContextMenu();
}

void PaneModes::fileViewRenameClicked(const URL& url)
{
    m_host.rename().renameClicked(url);
}

void PaneModes::fileViewRename(const URL& url, const std::string& name)
{
    m_host.rename().renameItem(url, name);
}

std::optional<URL> PaneModes::fileViewTargetDirectory() const
{
    return m_host.targetDirectory();
}

bool PaneModes::fileViewKeepsBackspace() const
{
    return !m_host.filtering().currentText().isEmpty();
}

bool PaneModes::fileViewDrop(const std::vector<URL>& urls, const std::optional<URL>& onto,
                             const FileDrop::DragInfo& info)
{
    // The list is wired to the drops when it is built.
    m_host.view();
    return m_host.drops().dropInto(info, urls, onto);
}

void PaneModes::fileViewSpringLoadTo(const URL& folder, int drag)
{
    m_host.drops().springLoadTo(folder, drag);
}

} // namespace vf
