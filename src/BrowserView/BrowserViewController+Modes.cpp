#include "BrowserView/BrowserViewController.h"

#include "BrowserView/CollectionChangeLog.h"
#include "BrowserView/FilterPill.h"

#include "Browser/BrowserServices.h"
#include "Browser/OffMain.h"
#include "Thumbnails/FileThumbnails.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneSides.h"
#include "Prefs/Prefs.h"

#include "ColumnView/ColumnBrowserViewController.h"
#include "GalleryView/GalleryViewController.h"
#include "GridView/GridViewController.h"
#include "TreemapView/TreemapViewController.h"
#include "Icons/IconCache.h"

#include <QApplication>
#include <QStackedLayout>
#include <QTimer>
#include <QWidget>

#include <set>

namespace vf {

namespace {
// Below this many rows a mode's copy of them costs too little to share out.
constexpr std::size_t kTouchedApartFrom = 50'000;
} // namespace

BrowserViewMode BrowserViewController::currentMode() const
{
    return m_ordering.isShowingResults() ? m_results->record().mode : m_mode;
}

void BrowserViewController::setMode(BrowserViewMode mode, bool remember)
{
    const bool showingResults = m_ordering.isShowingResults();
    if (showingResults && !PaneResults::supports(mode))
        return;
    if (mode == currentMode())
        return;
    const std::int64_t revision = m_navigationRevision;
    // Nothing started in the columns fires after the switch.
    if (auto* columns = dynamic_cast<ColumnBrowserViewController*>(m_presentations.columnController()))
        columns->dropWaitingIntents();
    // Every item selected goes over as such: a million URLs copied and looked up again held the
    // window for seconds at each switch.
    const bool everyItem = m_selectionFacts->selectsEveryItem();
    const std::vector<URL> selection = everyItem ? std::vector<URL> {} : selectedURLs();
    if (showingResults) {
        m_results->record().mode = mode;
    } else {
        m_mode = mode;
        if (remember)
            m_prefs.setViewMode(static_cast<qint64>(mode));
    }
    installActiveView();
    if (!m_listingApply->applyHeldListing())
        pushContent(false);
    if (revision != m_navigationRevision || currentMode() != mode)
        return;
    if (everyItem)
        m_selectionFacts->selectEveryItem(true);
    else
        select(selection, true);
    if (QWidget* focus = focusView(); focus && focus->window()->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    if (BrowserViewControllerDelegate* window = delegate())
        window->refreshStatus();
}

QWidget* BrowserViewController::focusView()
{
    if (FileCollectionController* shown = m_presentations.controller(currentMode(), *this)) {
        if (QWidget* view = shown->focusView())
            return view;
    }
    return outline();
}

void BrowserViewController::installActiveView()
{
    view();
    m_presentations.install(currentMode(), *this);
}

PaneDelegate* BrowserViewController::paneDelegate()
{
    if (!delegate())
        return nullptr;
    if (!m_windowSide)
        m_windowSide = std::make_unique<WindowSide>(*this);
    return m_windowSide.get();
}

void BrowserViewController::addChild(FileCollectionController& controller)
{
    Q_UNUSED(controller);
    // The controllers belong to the presentations; the pane keeps no list of children.
}

void BrowserViewController::attachView(FileCollectionController& controller, bool toSafeArea)
{
    Q_UNUSED(toSafeArea);
    QWidget* shown = controller.view();
    if (!shown || !m_view)
        return;
    // The stack lays every page over the whole pane, above the list.
    auto* stack = static_cast<QStackedLayout*>(m_view->layout());
    stack->addWidget(shown);
    shown->show();
    shown->raise();
    m_emptyState->raise();
    if (m_filterPill)
        m_filterPill->raise();
}

void BrowserViewController::refreshTheme(FileCollectionController& controller)
{
    // The mode's view takes the pane's palette, as the list does.
    if (QWidget* shown = controller.view(); shown && m_view)
        shown->setPalette(m_view->palette());
}

void BrowserViewController::detachView(FileCollectionController& controller)
{
    QWidget* shown = controller.view();
    if (!shown || !m_view)
        return;
    m_view->layout()->removeWidget(shown);
    shown->hide();
}

void BrowserViewController::setListHidden(bool hidden)
{
    if (m_outline)
        m_outline->setVisible(!hidden);
}

PaneFetches& BrowserViewController::fetches()
{
    if (!m_fetches) {
        QPointer<BrowserViewController> self(this);
        m_fetches = std::make_unique<PaneFetches>(
            m_services,
            [self]() -> std::optional<std::int64_t> {
                if (!self)
                    return std::nullopt;
                return self->m_navigationRevision;
            },
            // Failures are shown on the pane's window.
            [self]() -> std::shared_ptr<AlertWindow> { return self ? self->alertWindow() : nullptr; });
    }
    return *m_fetches;
}

} // namespace vf

namespace vf {

bool BrowserViewController::offers(BrowserViewMode mode)
{
    return mode == BrowserViewMode::list || mode == BrowserViewMode::grid || mode == BrowserViewMode::treemap
        || mode == BrowserViewMode::columns || mode == BrowserViewMode::gallery;
}

BrowserPresentations::Makers BrowserViewController::presentationMakers()
{
    BrowserPresentations::Makers makers = BrowserPresentations::Makers::standard();
    QPointer<BrowserViewController> self(this);
    const auto iconOf = [self](const FileEntry& entry) {
        if (!self || !self->m_icons)
            return QIcon();
        return self->m_services.thumbnails().itemIcon(*self->m_icons, entry);
    };
    makers.grid = [iconOf](BrowserServices& services) -> std::unique_ptr<GridController> {
        return std::make_unique<GridViewController>(services, iconOf);
    };
    makers.columns = [iconOf](BrowserServices& services) -> std::unique_ptr<ColumnController> {
        return std::make_unique<ColumnBrowserViewController>(services, iconOf);
    };
    makers.treemap = [self](BrowserServices& services) -> std::unique_ptr<TreemapController> {
        return std::make_unique<TreemapViewController>(services, [self](const TreemapItem& item) {
            if (!self || !self->m_icons)
                return QIcon();
            if (!item.isFolder && item.contentType)
                return self->m_icons->icon(item.contentType.mimeType());
            return self->m_icons->icon(item.url.path(), item.isFolder);
        });
    };
    makers.gallery = [iconOf](BrowserServices& services) -> std::unique_ptr<GalleryController> {
        return std::make_unique<GalleryViewController>(services, iconOf);
    };
    return makers;
}

void BrowserViewController::setViewModeSegment(int selectedIndex)
{
    if (const std::optional<BrowserViewMode> mode = BrowserViewModes::fromSegment(selectedIndex))
        setMode(*mode, true);
}

void BrowserViewController::setViewModeTag(int tag)
{
    if (const std::optional<BrowserViewMode> mode = BrowserViewModes::fromRawValue(tag))
        setMode(*mode, true);
}

void BrowserViewController::stepIconSize(bool bigger)
{
    if (currentMode() == BrowserViewMode::grid) {
        GridController& grid = m_presentations.grid(*this);
        const double size = grid.iconSize();
        grid.setIconSize(bigger ? std::min(size * 1.25, 256.0) : std::max(size / 1.25, 32.0), true);
        m_iconSize = grid.iconSize();
        m_prefs.setGridIconSize(m_iconSize);
        return;
    }
    const double next = std::clamp(m_prefs.nameTextSize() + (bigger ? 1 : -1), 11.0, 16.0);
    if (next == m_prefs.nameTextSize()) {
        QApplication::beep();
        return;
    }
    m_prefs.setNameTextSize(next);
}

FileCollectionMetadata BrowserViewController::collectionMetadata()
{
    QPointer<BrowserViewController> self(this);
    FileCollectionMetadata metadata;
    metadata.ordered = [self](const FileEntry& a, const FileEntry& b) {
        if (!self)
            return QString::localeAwareCompare(a.displayName(), b.displayName()) < 0;
        return self->m_ordering.isOrderedBefore(a, b);
    };
    const auto measurable = [self](const FileEntry& entry) { return self && self->m_facts->canMeasure(entry); };
    metadata.canMeasure = measurable;
    metadata.size = [self, measurable](const FileEntry& entry) -> std::optional<std::int64_t> {
        if (!self)
            return std::nullopt;
        if (!entry.isDirectory())
            return entry.size();
        if (!measurable(entry))
            return std::nullopt;
        const std::optional<FolderSize> size = self->m_facts->folderSize(entry.url(), true);
        return size ? std::optional<std::int64_t>(size->bytes) : std::nullopt;
    };
    metadata.sortedBy = m_ordering.snapshot();
    // Space on disk is known for local items: files from their listing, folders from their walk.
    // Server and container copies give file sizes only.
    if (!m_loading.directory || !m_services.copies().contains(*m_loading.directory)) {
        metadata.diskSize = [self, measurable](const FileEntry& entry) {
            if (!entry.isDirectory()) {
                const std::optional<std::int64_t> allocated = entry.allocatedSize();
                return allocated ? DiskSizeMeasurement::measured(*allocated) : DiskSizeMeasurement::unavailable();
            }
            if (!self || !measurable(entry))
                return DiskSizeMeasurement::unavailable();
            const std::optional<FolderSize> size = self->m_facts->folderSize(entry.url(), true);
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

void BrowserViewController::pushContent(bool animated)
{
    // What is pushed now is what a scheduled push would have taken.
    m_pushPending = false;
    FileCollectionController* controller = m_presentations.controller(currentMode(), *this);
    if (!m_changeLog) {
        m_changeLog = new CollectionChangeLog(*m_model, this);
        // Items read again in place reach a mode that follows the rows.
        connect(m_model, &QAbstractItemModel::dataChanged, this, [this] {
            if (m_changeLog->isWriting())
                schedulePush();
        });
    }
    // The list shows the rows itself; a mode put away goes on following them, so that coming
    // back costs what changed meanwhile, not every row again.
    if (!controller)
        return;
    const bool results = m_ordering.isShowingResults();
    if (!results && !m_loading.directory)
        return;
    // A folder's rows go over as what changed since the mode got them, when the mode follows.
    const bool plain = !results && m_listing.filter().isEmpty();
    if (plain && m_changeLog->follows(controller, m_loading.directory, m_listing.rows().size())
        && controller->applyChanges(m_changeLog->take(!m_loading.hasPartialListing)))
        return;
    FileCollectionContent content;
    content.complete = !m_loading.hasPartialListing;
    if (!results)
        content.directory = m_loading.directory;
    std::optional<FileCollectionDetails> details;
    if (results)
        details = FileCollectionDetails {{}, m_services.copies()};
    // The mode keeps this vector and inserts the folder's new items into it: room reserved now is
    // never written until used, where the first item added to a full one moved every row to new
    // memory (a big folder's window held for half a second).
    const std::size_t listed = m_listing.rows().size();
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
    for (const std::shared_ptr<FileNode>& node : m_listing.rows()) {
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
        m_changeLog->restart(controller, *m_loading.directory, count);
    else
        m_changeLog->breakOff();
}

void BrowserViewController::schedulePush()
{
    // The list shows the rows itself.
    if (!m_presentations.controller(currentMode(), *this))
        return;
    if (m_pushPending)
        return;
    // Several changes of one turn of the event loop make one push.
    m_pushPending = true;
    QPointer<BrowserViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_pushPending)
            self->pushContent(false);
    });
}

void BrowserViewController::fileViewSelectionDidChange(FileCollectionController& controller)
{
    // A mode that is not on screen never moves the pane's state.
    if (m_presentations.controller(currentMode(), *this) != &controller)
        return;
    // Modes report after the turn in which the pane selected for them: only a selection that
    // differs from the one the last listing applied is the user's, and it wins over what a
    // listing landing later would select.
    // With nothing waiting there is nothing to give up: a big selection is not compared.
    const bool streaming = m_loading.hasPartialListing || m_filtering->matchingText();
    if (!m_listingApply->isApplying() && streaming && (pending.selection || pending.rename)) {
        std::set<std::string> reported;
        for (const URL& url : controller.selectedURLs())
            reported.insert(URL::lexicalPath(url.path()));
        if (reported != m_listingApply->appliedSelection())
            pending.clear();
    }
    // The list's own path follows the selection; its check must not clear what was just kept.
    const bool applying = m_listingApply->isApplying();
    m_listingApply->setApplying(true);
    outlineSelectionDidChange();
    m_listingApply->setApplying(applying);
}

QMenu* BrowserViewController::fileViewContextMenu()
{
    return makeContextMenu();
}

} // namespace vf
