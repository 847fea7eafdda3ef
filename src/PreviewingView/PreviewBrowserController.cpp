/*
 * Joins the preview session to the widgets of the panel: controls, outline or icon grid, file view
 * and footer. The user's clicks and commands go to the session as select, expand or collapse, and
 * what came of them returns through changed(), which brings the widgets up to date. Outline and
 * grid draw from one shared m_listing, which refreshTree() rebuilds from the session's roots.
 * While m_applying is set, signals of the outline are the controller's own doing and are not
 * passed on. Once m_closed is set, callbacks and commands do nothing, although the widgets still
 * exist.
 */
#include "PreviewingView/PreviewBrowserController.h"

#include "Containers/ContainerFiles.h"
#include "Previewing/PreviewArchiveContent.h"
#include "PreviewingView/PreviewPasswordPrompt.h"

#include "Model/ContentType.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Prefs/PreviewLayout.h"
#include "Previewing/PreviewCommandTarget.h"
#include "Previewing/PreviewMeasurement.h"
#include "Previewing/PreviewProviderContent.h"
#include "PreviewingView/PreviewBrowserFooter.h"
#include "PreviewingView/PreviewBrowserGrid.h"
#include "PreviewingView/PreviewCollectionView.h"
#include "PreviewingView/PreviewGridController.h"
#include "PreviewingView/PreviewControls.h"
#include "PreviewingView/PreviewFileView.h"
#include "PreviewingView/PreviewOutlineModel.h"
#include "PreviewingView/PreviewOutlineView.h"
#include "PreviewingView/PreviewSplitViewController.h"
#include "Previews/ArchiveLister.h"
#include "PreviewsView/PreviewItemView.h"
#include "PreviewsView/PreviewView.h"
#include "Support/Format.h"
#include "Theme/ThemeSurfaceRole.h"
#include "ThemeView/ThemeStyleView.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "WindowSheets/ElidedLabel.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

// Widths in pixels. fitColumns() keeps the name column at nameMinimum or more, and startWidths,
// indexed by the model's column numbers, serves where no width is remembered.
constexpr int nameMinimum = 120;
constexpr int startWidths[PreviewOutlineModel::columns] {240, 80, 110, 140};
constexpr double iconSizeStep = 16;

// A row's icon: a file's as the panes draw it, an archive member's by its type.
QIcon iconOf(const PreviewBrowserController::Services& services, const PreviewItem& item)
{
    // An item without a file entry must be an archive member, since member() is used below without
    // a check. Where the type or the icon function is missing, the icon is empty.
    if (const FileEntry* file = item.entry())
        return services.iconOf ? services.iconOf(*file) : QIcon();
    const ContentType type = item.member()->node->contentType();
    return type && services.typeIconOf ? services.typeIconOf(type.mimeType()) : QIcon();
}

// The reverse of PreviewOutlineModel::key(), found by trying the columns in turn. A key that no
// column has leads to the name column.
int columnOf(PreviewListing::Key key)
{
    for (int column = 0; column < PreviewOutlineModel::columns; ++column) {
        if (PreviewOutlineModel::key(column) == key)
            return column;
    }
    return PreviewOutlineModel::name;
}

} // namespace

// The services are moved into m_services first, and what follows reads them from there, as the
// parameter is empty by then. The grid must exist before wireControls() runs, because that ends in
// updateViewControls(), which asks the grid for its mode.
PreviewBrowserController::PreviewBrowserController(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_session(std::make_unique<PreviewSession>(m_services.listing,
                                                 [copies = m_services.copies](const URL& url) {
                                                     // The lambda owns a copy of the copies object and
                                                     // does not reach through the controller, because the
                                                     // session may ask from another thread.
                                                     return copies.isPlaceholder(url);
                                                 }))
    , m_model(new PreviewOutlineModel(
          m_listing, [this](const PreviewItem& item) { return iconOf(m_services, item); }, this))
    , m_outline(new PreviewOutlineView)
    , m_listHost(new QWidget)
    , m_fileView(new PreviewFileView(m_services.preferences, m_services.clipboard, m_services.media,
                                     m_services.makers, m_services.copies, m_services.iconOf,
                                     [this](const PreviewItem& item) { return iconOf(m_services, item); }))
    , m_split(new PreviewSplitViewController(m_listHost, m_fileView, m_services.preferences))
    , m_controls(new PreviewControls)
    , m_footer(new PreviewBrowserFooter)
    , m_measurement(std::make_unique<PreviewMeasurement>(m_services.copies))
    , m_providerContent(std::make_unique<PreviewProviderContent>(m_services.copies))
    , m_content(new PreviewArchiveContent(m_services.copies, this))
    , m_prompt(new PreviewPasswordPrompt(this))
{
    setObjectName(QStringLiteral("previewBrowser"));
    ThemeStyleView::bind(*this, ThemeSurfaceRole::content);
    ThemeStyleView::bind(*m_listHost, ThemeSurfaceRole::content);
    auto* hostLayout = new QVBoxLayout(m_listHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(m_outline);
    // The columns fit the viewport once it has its new width, not when the host gets its own.
    m_outline->viewport()->installEventFilter(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_grid = std::make_unique<PreviewBrowserGrid>(PreviewBrowserGrid::Host {
        *m_session, m_listing, m_services.preferences, m_services.thumbnails, *m_listHost, *m_outline,
        [this](const PreviewItem& item) { return iconOf(m_services, item); },
        [this] {
            // The query is held twice, in the listing and as the field's text. Both are emptied
            // together, or the field would show a filter that no longer applies.
            m_listing.query.clear();
            m_controls->search()->clear();
        },
        [this] { open(); }, [this] { updateViewControls(); },
        [this]() -> QMenu* { return m_closed ? nullptr : m_controls->actionMenu(); },
        [this](const PreviewItem& item) -> std::optional<URL> {
            if (m_closed)
                return std::nullopt;
            // A chosen picture member goes out as its extracted page, kept past its lease.
            if (item.member())
                return m_content->draggedPage(item, *m_session);
            const FileEntry* entry = item.entry();
            return entry ? std::optional<URL>(entry->url()) : std::nullopt;
        },
        [this] {
            if (!m_closed)
                window()->close();
        },
        m_session->archiveAccess()});
    wireControls();
    column->addWidget(m_controls);
    column->addWidget(m_split, 1);
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);
    column->addWidget(m_footer);
    m_footer->onCalculate = [this] { calculatePreviewSize(); };
    m_footer->onCancel = [this] { cancelPreviewLoading(); };
    configureOutline();
    m_measurement->onChange = [this] { updateFooter(); };
    m_providerContent->onChange = [this] { updateFooter(); };
    // The fetched file replaces its placeholder, and the detail view previews it.
    m_providerContent->onReady = [this](const FileEntry& entry) { m_session->fetched(entry); };
    NotificationCenter& notices = m_services.preferences.notifications();
    notices.observe(QLatin1String(NotificationName::previewOptionsChanged), this,
                    [this](const Notification&) { previewOptionsChanged(); });
    notices.observe(QLatin1String(NotificationName::appearanceChanged), this, [this](const Notification&) {
        if (!m_closed)
            m_grid->appearanceChanged();
    });
    if (m_services.notifications) {
        m_services.notifications->observe(QLatin1String(ContainerFiles::filesFetched), this, [this](const Notification& notice) {
            // The notice carries its URLs as a variant; one without a list of the expected type is
            // ignored.
            const QVariant urls = notice.userInfo.value(QStringLiteral("urls"));
            if (!m_closed && urls.canConvert<std::vector<URL>>())
                m_providerContent->filesFetched(urls.value<std::vector<URL>>(), *m_session);
        });
    }
    // Connected once the controls, the grid and the footer are made and wired, since changed()
    // reaches into them all.
    m_session->onChange = [this](const PreviewSession::Change& change) { changed(change); };
    wireArchive();
}

namespace {

// A coroutine's parameters live in its frame, so the prompt, the window and the name are taken by
// value and stay valid across the wait. Either widget may be gone when this starts; the answer is
// then no password.
QCoro::Task<std::optional<QString>> askPassword(QPointer<PreviewPasswordPrompt> prompt, QPointer<QWidget> window,
                                                QString name)
{
    if (!prompt || !window)
        co_return std::nullopt;
    co_return co_await prompt->request(std::move(name), window->window());
}

} // namespace

void PreviewBrowserController::wireArchive()
{
    // The access is shared and may outlive this controller, so its callbacks hold guarded pointers
    // that turn null with the widgets, and not the controller itself.
    PreviewArchiveAccess& access = *m_session->archiveAccess();
    // This lambda is no coroutine itself, it only starts one. Captures of a coroutine lambda would
    // be lost with the lambda object, while askPassword() keeps its own copies.
    access.requestPassword = [prompt = QPointer(m_prompt), window = QPointer<QWidget>(this)](QString name) {
        return askPassword(prompt, window, std::move(name));
    };
    access.cancelPassword = [prompt = QPointer(m_prompt)] {
        if (prompt)
            prompt->dismiss();
    };
    m_content->onChange = [this] { updateFooter(); };
    // The detail view shows the extracted copy in place of the member's summary.
    m_content->onReady = [this](const PreviewItem& item, const PreviewArchiveContent::LeaseRef& lease) {
        if (m_closed)
            return;
        m_fileView->show(&item, m_session->root(), lease->url());
        // That read may have brought the archive's password: the grid's pages that could not be
        // read without it ask again, and the shown ones keep their pictures.
        m_grid->appearanceChanged();
    };
}

// Sends an action on to the program. Opening or copying an archive member needs a real file first,
// so the member is exported and onExported gets the URL of the result. Everything else goes
// straight to onAction, copyPath on a member included, as a path needs no extraction. Without a
// target nothing happens.
void PreviewBrowserController::perform(PreviewAction action, const std::shared_ptr<const PreviewCommandTarget>& target)
{
    const bool member = target && target->item && target->item->member();
    if (!member || (action != PreviewAction::open && action != PreviewAction::copy)) {
        if (target && m_services.onAction)
            m_services.onAction(action, *target);
        return;
    }
    // Handed to another program or the clipboard: the extracted files outlive their lease.
    m_content->exportMember(target, *m_session, [onExported = m_services.onExported, action, target](
                                                    const PreviewArchiveContent::LeaseRef& lease) {
        // Retained before the callback gets the URL, so that the files are kept by the time
        // another program is told of them. The lambda holds its own copies of the callback and the
        // target and does not touch the controller, which the action may have closed.
        lease->retainForClipboard();
        if (onExported)
            onExported(action, *target, lease->url());
    });
}

// The session's and the measurement's callbacks lead into widgets that are about to go, so they
// are cut before the work is stopped. This runs whether or not close() was called earlier.
PreviewBrowserController::~PreviewBrowserController()
{
    m_session->onChange = nullptr;
    m_measurement->onChange = nullptr;
    m_providerContent->close();
    m_content->close();
    m_session->close();
}

ElidedLabel* PreviewBrowserController::footerPath() const
{
    return m_footer->path();
}

ElidedLabel* PreviewBrowserController::footerStatus() const
{
    return m_footer->status();
}

// Connects the bar's callbacks. They may come after close(), so those that act directly on the
// grid, the preferences or the session check m_closed themselves, while the others rely on the
// check in the method they call.
void PreviewBrowserController::wireControls()
{
    PreviewControls& bar = *m_controls;
    bar.onQuery = [this](const QString& text) { filter(text); };
    bar.onOrder = [this](PreviewListing::Key key) { chooseSort(key); };
    bar.onFindNext = [this](bool backwards) {
        if (PreviewDocumentSearch* search = documentSearch())
            search->findNext(backwards);
    };
    bar.onMode = [this](PreviewViewMode mode) {
        // choose() tells whether the mode was taken; the views are redone only then.
        if (!m_closed && m_grid->choose(mode))
            previewOptionsChanged();
    };
    bar.onBack = [this] {
        if (!m_closed)
            m_grid->goToParent();
    };
    bar.onIconSize = [this](double size) {
        // Only the preference is written here; the views are not touched.
        if (!m_closed)
            m_services.preferences.setPreviewIconSize(size);
    };
    bar.canPerform = [this](PreviewAction action, const PreviewCommandTarget& target) {
        // Asked about the target the bar hands over, which may be older than m_target. One made
        // for an earlier state of the session fails isActive() and its action is refused.
        return !m_closed && target.isActive(*m_session) && target.permits(action, m_services.copies);
    };
    bar.onAction = [this](PreviewAction action, const PreviewCommandTarget& target) {
        // The target is copied to the heap because an export may finish long after the bar's
        // reference has ended.
        perform(action, std::make_shared<const PreviewCommandTarget>(target));
    };
    // A rich preview comes and goes with the shown item, some only once its file was typed.
    m_fileView->itemView()->installEventFilter(this);
    updateViewControls();
}

QLineEdit* PreviewBrowserController::search() const
{
    return m_controls->search();
}

// Sets up the outline's columns, their widths and its signals. The model comes first, since
// setting it gives the view the selection model that is connected further down. The header's
// signals are connected last, so the widths and the sort order set here are not taken for the
// user's.
void PreviewBrowserController::configureOutline()
{
    m_outline->setModel(m_model);
    QHeaderView* header = m_outline->header();
    m_columnWidths = m_services.preferences.previewColumnWidths();
    // The user can't drag the name column: fitColumns() gives it whatever width the others leave.
    header->setSectionResizeMode(PreviewOutlineModel::name, QHeaderView::Fixed);
    header->resizeSection(PreviewOutlineModel::name, startWidths[PreviewOutlineModel::name]);
    const QFontMetrics small(header->font());
    for (int column : {int(PreviewOutlineModel::size), int(PreviewOutlineModel::kind), int(PreviewOutlineModel::date)}) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        const QString id = PreviewOutlineModel::identifier(column);
        // Wide enough for the title and its margin, and 64 at least. A title of 60 pixels gives
        // 84, so a remembered 40 becomes 84 and a remembered 500 becomes 320.
        const int minimum = std::max(64, small.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString()) + 24);
        // A title of 310 pixels needs 334, more than 320. The upper bound rises with it, because
        // std::clamp must not get a lower bound above the upper one.
        const int maximum = std::max(minimum, 320);
        const int remembered = m_columnWidths.contains(id) ? int(std::lround(m_columnWidths.value(id))) : startWidths[column];
        const int width = std::clamp(remembered, minimum, maximum);
        header->resizeSection(column, width);
        // The corrected width goes back into the map, so fitColumns() reckons with it. The
        // preferences are not written until the user resizes a column.
        m_columnWidths.insert(id, width);
    }
    header->setMinimumSectionSize(64);
    header->setSortIndicator(PreviewOutlineModel::name, Qt::AscendingOrder);
    m_outline->setRowHeight(PreviewOutlineView::rowHeight(m_services.preferences.density(),
                                                          m_services.preferences.nameTextSize()));
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { columnResized(column, width); });
    connect(header, &QHeaderView::sortIndicatorChanged, this, &PreviewBrowserController::sortChanged);
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PreviewBrowserController::selectionChanged);
    connect(m_outline, &QTreeView::expanded, this, &PreviewBrowserController::expanded);
    connect(m_outline, &QTreeView::collapsed, this, &PreviewBrowserController::collapsed);
    m_outline->onOpen = [this] { open(); };
    // The same menu as the bar's Actions button, made for the row the right click selected.
    m_outline->onContextMenu = [this] { return m_closed ? nullptr : m_controls->actionMenu(); };
    m_outline->dragData = [this](const QModelIndex& row) { return draggedPage(row); };
    ThemeStyleView::bind(*m_outline, ThemeSurfaceRole::content);
    ThemeStyleView::bind(*header);
}

// Makes the drag data for a row, or null where there is nothing to drag: after close(), for a row
// without an item, and for a member that has no extracted page to give.
QMimeData* PreviewBrowserController::draggedPage(const QModelIndex& row)
{
    const PreviewItem* item = m_closed ? nullptr : m_model->item(row);
    const FileEntry* entry = item ? item->entry() : nullptr;
    // A picture member chosen and extracted goes out as its extracted page, kept past its lease.
    const std::optional<URL> page = item && item->member() ? m_content->draggedPage(*item, *m_session) : std::nullopt;
    if (!entry && !page)
        return nullptr;
    // The path's bytes go out percent-encoded: a name that is not UTF-8 arrives whole.
    return FileDrop::mimeData({page ? *page : entry->url()}, DragFacts::nextSequence(), &m_services.copies, this);
}

// Watches two widgets without taking events from them: the outline's viewport for a new width, and
// the item view for children that come and go. Each event still goes on to the base class.
bool PreviewBrowserController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_outline->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    if (watched == m_fileView->itemView() && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
        && !m_searchCheckPending) {
        // Looked at later: a child is announced before its own class is constructed.
        m_searchCheckPending = true;
        // One check serves a whole burst: if three children are added before the timer fires, the
        // flag lets just the first start it. With this as the timer's context, the call is dropped
        // when the controller is destroyed first.
        QTimer::singleShot(0, this, [this] {
            m_searchCheckPending = false;
            if (!m_closed)
                updateSearch();
        });
    }
    return QWidget::eventFilter(watched, event);
}

// Shares the viewport's width among the columns. Size gives way first, kind and date are hidden
// where the layout finds no room, and the name takes the rest. The remembered widths stay as they
// are, so a wider panel brings the columns back as the user left them.
void PreviewBrowserController::fitColumns()
{
    // The width is 0 until the view has been laid out. m_fitting covers the signals that the
    // resizing below sends: without it columnResized() would store fitted widths as the user's
    // choice and call this method again.
    const int width = m_outline->viewport()->width();
    if (m_fitting || width <= 0)
        return;
    m_fitting = true;
    QHeaderView* header = m_outline->header();
    const auto remembered = [&](int column) {
        return m_columnWidths.value(PreviewOutlineModel::identifier(column), header->sectionSize(column));
    };
    const double spacing = 0;
    // The size column shrinks before the name goes under its minimum, but not below 64. With 80
    // remembered, a viewport of 190 leaves 190 - 120 = 70, so it gets 70; one of 150 leaves 30, so
    // it gets 64.
    const double size = std::min(remembered(PreviewOutlineModel::size),
                                 std::max<double>(64, width - nameMinimum - 3 * spacing));
    const PreviewLayout::Columns fit = PreviewLayout::columns(width, 10, size, remembered(PreviewOutlineModel::kind),
                                                              remembered(PreviewOutlineModel::date));
    header->resizeSection(PreviewOutlineModel::size, int(std::lround(fit.size)));
    // Shown or hidden before the widths are added up, because the header reports a hidden
    // section's size as 0.
    m_outline->setColumnHidden(PreviewOutlineModel::kind, !fit.kind);
    m_outline->setColumnHidden(PreviewOutlineModel::date, !fit.date);
    int taken = int(std::lround(fit.size));
    if (fit.kind)
        taken += header->sectionSize(PreviewOutlineModel::kind);
    if (fit.date)
        taken += header->sectionSize(PreviewOutlineModel::date);
    // With a viewport of 600 and size 80, kind 110 and date 140 all shown, 330 is taken and the
    // name gets 270. With date hidden it gets 410. Where the others leave less than nameMinimum,
    // the columns together are wider than the viewport.
    header->resizeSection(PreviewOutlineModel::name, std::max(nameMinimum, width - taken));
    m_fitting = false;
}

// Takes a width the user dragged: remembers it, saves it and fits the columns again, so the name
// column gives or takes the difference. Changes made by fitColumns() are passed over, as is the
// name column, whose width is derived.
void PreviewBrowserController::columnResized(int column, int width)
{
    if (m_fitting || column == PreviewOutlineModel::name)
        return;
    m_columnWidths.insert(PreviewOutlineModel::identifier(column), width);
    m_services.preferences.setPreviewColumnWidths(m_columnWidths);
    fitColumns();
}

// The one place where the order changes, reached by a click on a column and, through chooseSort(),
// by the bar and the menu. The bar is told as well, so both show the same order.
void PreviewBrowserController::sortChanged(int column, Qt::SortOrder order)
{
    if (m_applying || m_closed)
        return;
    m_listing.order = PreviewListing::Order {PreviewOutlineModel::key(column), order == Qt::AscendingOrder};
    m_controls->setOrder(m_listing.order);
    refreshTree(true);
}

// Brings the widgets in line with one change of the session. What a kind of change needs is done
// in the switch; the command target, the controls and the footer are then updated for every kind,
// since any of them can depend on it.
void PreviewBrowserController::changed(const PreviewSession::Change& change)
{
    if (m_closed)
        return;
    switch (change.kind) {
    case PreviewSession::Change::Kind::root:
        // A root change is also reported when the root's read ends or is stopped. The revision
        // tells these from a new root, so a filter typed while a folder loads survives the end of
        // its read.
        if (m_shownRevision != m_session->revision()) {
            // A new root: the filter starts empty.
            m_shownRevision = m_session->revision();
            m_listing.query.clear();
            m_controls->search()->clear();
            m_grid->newRoot();
        }
        // An archive turns from a single file into a container once its listing is read, so this
        // is settled again on each root change, before the search field, the mode and the tree
        // that depend on it.
        m_split->setBrowserVisible(m_session->isContainer());
        updateSearch();
        m_grid->updateMode();
        refreshTree(true);
        // No item is selected under a root that was just shown or read, so the detail view gets
        // the root alone.
        m_fileView->show(nullptr, m_session->root());
        // The last root's member, its extraction and its error go with it.
        m_content->select(*m_session);
        m_measurement->update(*m_session);
        m_providerContent->select(*m_session);
        window()->setWindowTitle(m_session->root() ? m_session->root()->displayName() : QString());
        break;
    case PreviewSession::Change::Kind::selection:
        // A file member is extracted for the detail view; anything else stops an extraction.
        m_content->select(*m_session);
        // The detail view, the measurement, a copy's fetch and the grid follow it as below.
        [[fallthrough]];
    // Selecting an item and fetching its content both change what the detail view and the
    // measurement are about. Only a selection starts the provider's work afresh; after a fetch the
    // grid redraws instead of moving its selection.
    case PreviewSession::Change::Kind::content:
        m_fileView->show(m_session->selected().get(), m_session->root());
        m_measurement->update(*m_session);
        if (change.kind == PreviewSession::Change::Kind::selection) {
            m_providerContent->select(*m_session);
            m_grid->selectionChanged();
        } else {
            // The fetched entry: the target is made anew for it.
            m_target.reset();
            m_grid->appearanceChanged();
        }
        break;
    case PreviewSession::Change::Kind::children:
    case PreviewSession::Change::Kind::order:
        refreshTree(true);
        break;
    }
    // A target that still holds is kept, so reading a subfolder's children does not replace the
    // one the controls already have.
    if (!m_target || !m_target->isActive(*m_session))
        m_target = PreviewCommandTarget::make(*m_session);
    m_controls->update(m_target);
    updateViewControls();
    updateFooter();
}

// Rebuilds the listing from the session's roots and shows it, keeping the open folders and the
// selection. With reorder false the filter or the options are applied without asking for a new
// order. The expanded rows are noted first, while listing and model still agree, since the reload
// drops the view's own state.
void PreviewBrowserController::refreshTree(bool reorder)
{
    std::vector<std::shared_ptr<PreviewItem>> expanded;
    for (const std::shared_ptr<PreviewItem>& item : m_listing.nodes()) {
        // Items without loaded children have nothing to keep open, and those the old filter hid
        // have no row to ask about.
        if (!item->children || !m_listing.isVisible(item.get()))
            continue;
        if (const QModelIndex index = m_model->indexOf(item.get()); index.isValid() && m_outline->isExpanded(index))
            expanded.push_back(item);
    }
    m_listing.foldersFirst = m_services.preferences.foldersFirst();
    m_listing.rebuild(m_session->roots(), reorder);
    // In icon mode the outline is left stale, because it is not on screen; previewOptionsChanged()
    // refreshes it when the list returns. The selection is then the grid's matter, so the part
    // below that may clear it is skipped.
    if (m_grid->icons()) {
        m_grid->refresh(false);
        return;
    }
    // Reloading, expanding and selecting below send the same signals as the user would. The flag
    // keeps them from reaching the session, where they would clear the selection or start folder
    // reads.
    m_applying = true;
    m_model->reload();
    // The shared pointers noted above keep these items alive through the rebuild. One that the new
    // filter hides is skipped.
    for (const std::shared_ptr<PreviewItem>& item : expanded) {
        if (m_listing.isVisible(item.get()))
            m_outline->expand(m_model->indexOf(item.get()));
    }
    // Every loaded match shows while filtering.
    if (!m_listing.query.trimmed().isEmpty()) {
        for (const std::shared_ptr<PreviewItem>& item : m_listing.nodes()) {
            if (item->children && m_listing.isVisible(item.get()))
                m_outline->expand(m_model->indexOf(item.get()));
        }
    }
    // A copy, not a reference to the session's pointer, so the item stays alive and the test at
    // the end still sees it once the session's selection changes.
    const std::shared_ptr<PreviewItem> selected = m_session->selected();
    const QModelIndex row = m_model->indexOf(selected.get());
    if (row.isValid()) {
        m_outline->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The arrow keys go on from the selected row, not from the top, after a reload.
        m_outline->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    } else
        m_outline->selectionModel()->clearSelection();
    m_applying = false;
    // The filter hid the selected item: nothing is selected now.
    if (selected && !row.isValid())
        m_session->select(nullptr);
}

// Passes a selection made in the outline to the session. The model gives a plain pointer but the
// session wants the shared one, so it is looked up among the listing's nodes. With no row selected
// nothing is found, and the session is told to select nothing.
void PreviewBrowserController::selectionChanged()
{
    if (m_applying || m_closed)
        return;
    const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    PreviewItem* item = rows.isEmpty() ? nullptr : m_model->item(rows.constFirst());
    std::shared_ptr<PreviewItem> chosen;
    for (const std::shared_ptr<PreviewItem>& node : m_listing.nodes()) {
        if (node.get() == item)
            chosen = node;
    }
    m_session->select(chosen);
}

// Opens a folder or an archive directory in the session. Three cases follow: children loaded
// before already have their rows; children filled in during the call need a refresh now; children
// still to be read arrive later through changed().
void PreviewBrowserController::expanded(const QModelIndex& index)
{
    if (m_applying || m_closed)
        return;
    PreviewItem* item = m_model->item(index);
    for (const std::shared_ptr<PreviewItem>& node : m_listing.nodes()) {
        if (node.get() != item)
            continue;
        const bool wasLoaded = node->children.has_value();
        (void)m_session->expand(node);
        // Children at hand show at once; read ones come back as a children change.
        if (!wasLoaded && node->children)
            refreshTree(true);
        // The loop must end here, as refreshTree() may have replaced the list it runs over.
        return;
    }
}

// Lets the session stop a read that is still running for this row. Collapses caused by a reload
// are ignored, or each refresh would break off reads in progress.
void PreviewBrowserController::collapsed(const QModelIndex& index)
{
    if (m_applying || m_closed)
        return;
    if (const PreviewItem* item = m_model->item(index))
        m_session->collapse(*item);
}

// The search field has two uses: over a container it filters the listing, over a single file it
// searches in the shown document, if that preview offers a search. Filtering asks for no new
// order, and the footer follows because it states the query and the number of matches.
void PreviewBrowserController::filter(const QString& text)
{
    if (m_closed)
        return;
    if (!m_session->isContainer()) {
        if (PreviewDocumentSearch* search = documentSearch())
            search->find(text);
        return;
    }
    m_listing.query = text;
    refreshTree(false);
    updateFooter();
}

// Choosing the current key turns its direction round. A new key starts ascending for name and kind
// and descending for size and date, so the largest or newest come first. From name ascending, size
// gives size descending, and size once more gives size ascending.
void PreviewBrowserController::chooseSort(PreviewListing::Key key)
{
    if (m_closed)
        return;
    const PreviewListing::Order current = m_listing.order;
    const bool ascending = key == current.key ? !current.ascending
                                              : key == PreviewListing::Key::name || key == PreviewListing::Key::kind;
    // Through the header, so that the menu and a click on a column take one road.
    m_outline->header()->setSortIndicator(columnOf(key), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// The search of the shown rich preview, or null when the file view shows something else or the
// preview has none. isVisibleTo() asks whether the view would show along with its parent, so the
// answer also holds before the window is on screen.
PreviewDocumentSearch* PreviewBrowserController::documentSearch() const
{
    const PreviewItemView* item = m_fileView->itemView();
    PreviewView* rich = item && item->isVisibleTo(m_fileView) ? item->richView() : nullptr;
    return rich ? rich->documentSearch() : nullptr;
}

// Sets the field up for what is shown. A container can be filtered in every case, a single file
// only searched if its preview has a search. The result can change after the file was shown, so
// eventFilter() calls this again when the preview's children change.
void PreviewBrowserController::updateSearch()
{
    const bool container = m_session->isContainer();
    PreviewDocumentSearch* search = documentSearch();
    m_controls->configureSearch(!container, container || search,
                                search ? search->searchScope() : PreviewSearchScope::document);
    // A query carries over to a newly shown document.
    if (!container && search)
        search->find(m_controls->search()->text());
}

// Copies the grid's mode and the preferences into the bar. The size slider and the back button
// belong to icons in a container, and going back needs a folder that has been entered, which the
// grid's scope stands for. The geometry is updated at the end because showing or hiding controls
// changes the room the bar needs.
void PreviewBrowserController::updateViewControls()
{
    const bool container = !m_closed && m_session->isContainer();
    const bool icons = m_grid->icons();
    m_controls->setIcons(icons);
    m_controls->setMode(m_grid->mode());
    m_controls->modeControl()->setEnabled(container);
    m_controls->setIconSize(m_services.preferences.previewIconSize());
    m_controls->sizeSlider()->setVisible(container && icons);
    m_controls->backButton()->setVisible(container && icons);
    m_controls->backButton()->setEnabled(m_grid->scope() != nullptr);
    m_controls->updateGeometry();
}

// Runs when the preferences report a change and when a mode was chosen. The grid goes first, since
// its answer to icons() decides whether the outline has to catch up.
void PreviewBrowserController::previewOptionsChanged()
{
    if (m_closed)
        return;
    m_grid->optionsChanged();
    // Back in the list: the outline shows the listing as it now is.
    if (!m_grid->icons())
        refreshTree(false);
    updateViewControls();
}

// The list's way up: selects the parent of the selected item. The signals are left on here, so the
// new selection reaches the session through selectionChanged() as a click would. An item at the
// top has no parent row, so the selection is cleared.
void PreviewBrowserController::goToEnclosingFolder()
{
    if (m_closed)
        return;
    const std::shared_ptr<PreviewItem>& selected = m_session->selected();
    const std::shared_ptr<PreviewItem> parent = selected ? selected->parent.lock() : nullptr;
    const QModelIndex row = parent ? m_model->indexOf(parent.get()) : QModelIndex();
    if (row.isValid()) {
        m_outline->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_outline->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
        m_outline->scrollTo(row);
    } else {
        m_outline->selectionModel()->clearSelection();
    }
}

// The text field that undo and redo act on: the one with the focus, if it is in this window and
// can be edited. Otherwise null, and both commands are disabled.
QLineEdit* PreviewBrowserController::editingText() const
{
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return field && field->window() == window() && !field->isReadOnly() ? field : nullptr;
}

// Opens the current target, after a double click or the like in either view. The target may have
// gone stale since the controls were updated, so it is checked again here.
void PreviewBrowserController::open()
{
    if (m_closed || !m_target || !m_target->isActive(*m_session) || !m_target->permits(PreviewAction::open, m_services.copies))
        return;
    // The action may close the panel and this controller with it.
    const std::shared_ptr<const PreviewCommandTarget> target = m_target;
    perform(PreviewAction::open, target);
}

// Gathers the state of the session, the archive, the measurement and the fetch into one set of
// facts, and leaves it to the footer what to show. Without a root there is nothing to state, and
// the footer stays as it was.
void PreviewBrowserController::updateFooter()
{
    const std::optional<FileEntry>& root = m_session->root();
    if (m_closed || !root)
        return;
    const std::shared_ptr<PreviewItem>& selected = m_session->selected();
    PreviewBrowserFooter::Facts facts;
    // An archive member shows where its archive is.
    const URL shown = selected && selected->entry() ? selected->entry()->url() : root->url();
    // A copy of a server or container file is shown under its own path there; other files get
    // their local path, shortened with a tilde.
    facts.path = m_services.copies.displayPath(shown).value_or(Format::tildePath(shown));
    if (const PreviewItem::Member* member = selected ? selected->member() : nullptr) {
        // The member's path inside the archive follows after "!/". For an archive at ~/Files/a.zip
        // and the path docs, x.txt the footer reads ~/Files/a.zip!/docs/x.txt.
        QStringList names(member->path.begin(), member->path.end());
        facts.path += QStringLiteral("!/") + names.join(u'/');
    }
    facts.session = {m_session->isLoading(), m_session->error()};
    facts.archiveContent = {m_content->isLoading(), m_content->error()};
    if (const std::optional<ArchiveListing>& archive = m_session->archive())
        facts.archive = PreviewBrowserFooter::Archive {archive->files, archive->uncompressed, archive->note.value_or(QString())};
    facts.measurement = {m_measurement->isLoading(), m_measurement->error()};
    facts.providerLoading = m_providerContent->isLoading();
    facts.providerError = m_providerContent->error();
    facts.measurementText = m_measurement->text();
    facts.measurable = m_measurement->measuresFolder();
    facts.selected = bool(selected);
    facts.container = m_session->isContainer();
    facts.query = m_listing.query;
    // The roots left by the filter and the roots there are: with 3 of 20 matching, these are 3 and
    // 20.
    facts.shownRoots = std::int64_t(m_listing.roots().size());
    facts.roots = std::int64_t(m_session->roots().size());
    facts.rootSize = root->size();
    facts.rootKind = root->kind();
    // The measured size is also shown in the file view, and its label is hidden while there is no
    // text. After close() of the file view its label is left alone.
    if (!m_fileView->isClosed()) {
        m_fileView->sizeSummary()->setText(facts.measurementText.value_or(QString()));
        m_fileView->sizeSummary()->setVisible(facts.measurementText.has_value());
    }
    m_footer->apply(facts);
}

void PreviewBrowserController::calculatePreviewSize()
{
    m_measurement->calculate();
}

// One cancel button serves the fetch, the measurement, the extraction and the root's read,
// whichever are running. The footer is updated at the end, so it is right even if none of them
// reports a change.
void PreviewBrowserController::cancelPreviewLoading()
{
    m_providerContent->cancel();
    m_measurement->cancel();
    m_content->cancel();
    m_session->cancelLoading();
    updateFooter();
}

// The view that should get the keyboard: the file view when the browser is hidden, the grid in
// icon mode if it has been made, and the outline otherwise.
QWidget* PreviewBrowserController::focusView() const
{
    if (!m_split->browserVisible())
        return m_fileView;
    if (m_grid->icons() && m_grid->grid())
        return m_grid->grid()->view();
    return m_outline;
}

bool PreviewBrowserController::respondsTo(const QByteArray& action) const
{
    // Every command stops here: the panel changes no file.
    (void)action;
    return true;
}

namespace {

// The panel's Sort By keys by the main menu's tags; Date Created (3) and Tags (5) are not its.
std::optional<PreviewListing::Key> sortKey(int tag)
{
    switch (tag) {
    case 0:
        return PreviewListing::Key::name;
    case 1:
        return PreviewListing::Key::kind;
    case 2:
        return PreviewListing::Key::modified;
    case 4:
        return PreviewListing::Key::size;
    default:
        return std::nullopt;
    }
}

// Names the commands that act on the command target; others give nothing. Validating and
// performing both ask here, so a command is enabled and carried out by the same rule.
std::optional<PreviewAction> targetAction(const QByteArray& action)
{
    if (action == "openSelection:")
        return PreviewAction::open;
    if (action == "copy:")
        return PreviewAction::copy;
    if (action == "copyPath:")
        return PreviewAction::copyPath;
    return std::nullopt;
}

} // namespace

// Decides whether a command is enabled, and for the view modes which one is checked. The answer is
// written into the item and returned as well. The conditions are worked out first with m_closed in
// them, so a closed panel does not ask the session or the grid for their state.
bool PreviewBrowserController::validateCommand(CommandItem& item)
{
    // Anything not named here is absorbed and disabled: the panel changes no file.
    const QByteArray& action = item.action;
    const bool live = !m_closed;
    const bool browsing = live && m_session->isContainer();
    const bool icons = live && m_grid->icons();
    const bool below = icons && m_grid->scope() != nullptr;
    const int iconSize = m_controls->sizeSlider()->value();
    if (const std::optional<PreviewAction> targeted = targetAction(action))
        item.enabled = live && m_target && m_target->isActive(*m_session) && m_target->permits(*targeted, m_services.copies);
    else if (action == "toggleQuickLook:")
        item.enabled = live;
    else if (action == "syncViewMode:") {
        // A tag that stands for no view mode is disabled, and so is the whole group for a single
        // file. The check mark is set even then, as the mode itself still holds.
        item.enabled = browsing && PreviewViewMode::fromRawValue(item.tag).has_value();
        item.checked = item.tag == m_grid->mode().rawValue();
    } else if (action == "sortBy:")
        item.enabled = browsing && sortKey(item.tag).has_value();
    else if (action == "goBack:")
        item.enabled = below;   // the list has no levels
    else if (action == "goToEnclosingFolder:")
        item.enabled = icons ? below : live && m_session->selected() != nullptr;
    else if (action == "focusSearch:")
        item.enabled = live && m_controls->search()->isEnabled();
    else if (action == "biggerIcons:")
        item.enabled = live && icons && iconSize < PreviewControls::maximumIconSize;
    else if (action == "smallerIcons:")
        item.enabled = live && icons && iconSize > PreviewControls::minimumIconSize;
    else if (action == "undo:" || action == "redo:") {
        // Undo and redo are for text alone: each follows what the field being edited has left to
        // undo or redo.
        const QLineEdit* field = editingText();
        item.enabled = field && (action == "undo:" ? field->isUndoAvailable() : field->isRedoAvailable());
    } else
        item.enabled = false;
    return item.enabled;
}

// Carries out a command. Targets, tags and the text field are looked at again and not taken from
// validateCommand(), because the state may have changed since the menu was validated. A command
// not named here has no effect.
void PreviewBrowserController::performCommand(const CommandItem& item)
{
    if (m_closed)
        return;
    const QByteArray& action = item.action;
    if (action == "toggleQuickLook:") {
        window()->close();
    } else if (const std::optional<PreviewAction> targeted = targetAction(action)) {
        // Held here: the action may close the panel and this controller with it.
        const std::shared_ptr<const PreviewCommandTarget> target = m_target;
        if (target && target->isActive(*m_session) && target->permits(*targeted, m_services.copies))
            perform(*targeted, target);
    } else if (action == "syncViewMode:") {
        if (const std::optional<PreviewViewMode> mode = PreviewViewMode::fromRawValue(item.tag); mode && m_grid->choose(*mode))
            previewOptionsChanged();
    } else if (action == "sortBy:") {
        if (const std::optional<PreviewListing::Key> key = sortKey(item.tag))
            chooseSort(*key);
    } else if (action == "goBack:" || (action == "goToEnclosingFolder:" && m_grid->icons())) {
        // In icon mode, going back and going to the enclosing folder are the same step: the grid
        // leaves the folder it is in.
        m_grid->goToParent();
    } else if (action == "goToEnclosingFolder:") {
        goToEnclosingFolder();
    } else if (action == "focusSearch:") {
        // Shortcut focus selects the field's text, ready to be typed over.
        m_controls->search()->setFocus(Qt::ShortcutFocusReason);
    } else if (action == "biggerIcons:" || action == "smallerIcons:") {
        const double step = action == "biggerIcons:" ? iconSizeStep : -iconSizeStep;
        // Goes one step from the slider's present value. validateCommand() disables the command
        // once the slider stands at its end.
        m_services.preferences.setPreviewIconSize(m_controls->sizeSlider()->value() + step);
    } else if (action == "undo:" || action == "redo:") {
        if (QLineEdit* field = editingText())
            action == "undo:" ? field->undo() : field->redo();
    }
}

// Ends the panel's work for good; a second call does nothing. The widgets remain until the
// controller is destroyed, so they are emptied here and not left showing items of a closed
// session.
void PreviewBrowserController::close()
{
    if (m_closed)
        return;
    // Set before anything is closed, so that callbacks sent by the closing parts find the
    // controller closed and return.
    m_closed = true;
    m_content->close();
    // A password question still on screen would wait for a read that is being stopped, so it is
    // taken down.
    m_prompt->dismiss();
    m_session->close();
    m_fileView->close();
    m_providerContent->close();
    m_measurement->close();
    m_grid->close();
    m_target.reset();
    // The listing lets go of its items and the model is reloaded right after, or the outline's
    // rows would still point at them.
    m_listing.rebuild({}, true);
    m_applying = true;
    m_model->reload();
    m_applying = false;
    m_controls->update(nullptr);
}

} // namespace vf
