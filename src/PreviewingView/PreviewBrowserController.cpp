#include "PreviewingView/PreviewBrowserController.h"

#include "Prefs/Prefs.h"
#include "Prefs/PreviewLayout.h"
#include "Previewing/PreviewCommandTarget.h"
#include "Previewing/PreviewMeasurement.h"
#include "PreviewingView/PreviewBrowserFooter.h"
#include "PreviewingView/PreviewFileView.h"
#include "PreviewingView/PreviewOutlineModel.h"
#include "PreviewingView/PreviewOutlineView.h"
#include "PreviewingView/PreviewSplitViewController.h"
#include "Support/Format.h"
#include "Theme/ThemeSurfaceRole.h"
#include "ThemeView/ThemeStyleView.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "WindowSheets/ElidedLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

constexpr int nameMinimum = 120;
constexpr int startWidths[PreviewOutlineModel::columns] {240, 80, 110, 140};

} // namespace

PreviewBrowserController::PreviewBrowserController(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_session(std::make_unique<PreviewSession>(m_services.listing,
                                                 [copies = m_services.copies](const URL& url) {
                                                     return copies.isPlaceholder(url);
                                                 }))
    , m_model(new PreviewOutlineModel(m_listing, this))
    , m_outline(new PreviewOutlineView)
    , m_listHost(new QWidget)
    , m_fileView(new PreviewFileView(m_services.preferences, m_services.clipboard, m_services.media,
                                     m_services.makers, m_services.copies, m_services.iconOf))
    , m_split(new PreviewSplitViewController(m_listHost, m_fileView, m_services.preferences))
    , m_footer(new PreviewBrowserFooter)
    , m_measurement(std::make_unique<PreviewMeasurement>(m_services.copies))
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
    QWidget* bar = controls();
    ThemeStyleView::bind(*bar, ThemeSurfaceRole::content);
    column->addWidget(bar);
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
    m_session->onChange = [this](const PreviewSession::Change& change) { changed(change); };
}

PreviewBrowserController::~PreviewBrowserController()
{
    m_session->onChange = nullptr;
    m_measurement->onChange = nullptr;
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

QWidget* PreviewBrowserController::controls()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("previewControls"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("previewFilter"));
    m_search->setPlaceholderText(tr("Filter"));
    m_search->setAccessibleName(tr("Filter"));
    // The filter never searches or downloads whole folders.
    m_search->setToolTip(tr("Filters loaded items only."));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(100);
    // Sent after every edit by the user (also the clear button), never for setText().
    connect(m_search, &QLineEdit::textEdited, this, &PreviewBrowserController::filter);
    row->addWidget(m_search, 1);
    return bar;
}

void PreviewBrowserController::configureOutline()
{
    m_outline->setModel(m_model);
    QHeaderView* header = m_outline->header();
    m_columnWidths = m_services.preferences.previewColumnWidths();
    header->setSectionResizeMode(PreviewOutlineModel::name, QHeaderView::Fixed);
    header->resizeSection(PreviewOutlineModel::name, startWidths[PreviewOutlineModel::name]);
    const QFontMetrics small(header->font());
    for (int column : {int(PreviewOutlineModel::size), int(PreviewOutlineModel::kind), int(PreviewOutlineModel::date)}) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        const QString id = PreviewOutlineModel::identifier(column);
        const int minimum = std::max(64, small.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString()) + 24);
        const int maximum = std::max(minimum, 320);
        const int remembered = m_columnWidths.contains(id) ? int(std::lround(m_columnWidths.value(id))) : startWidths[column];
        const int width = std::clamp(remembered, minimum, maximum);
        header->resizeSection(column, width);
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
    m_outline->onContextMenu = [this] { return contextMenu(); };
    m_outline->dragData = [this](const QModelIndex& row) { return draggedPage(row); };
    ThemeStyleView::bind(*m_outline, ThemeSurfaceRole::content);
    ThemeStyleView::bind(*header);
}

bool PreviewBrowserController::canPerform(PreviewAction action, const PreviewCommandTarget& target) const
{
    return !m_closed && target.isActive(*m_session) && target.permits(action, m_services.copies);
}

void PreviewBrowserController::run(PreviewAction action, const std::shared_ptr<const PreviewCommandTarget>& target)
{
    // Asked again when chosen: a menu left open while the session moved on does nothing.
    if (target && canPerform(action, *target) && m_services.onAction)
        m_services.onAction(action, *target);
}

QMenu* PreviewBrowserController::contextMenu()
{
    auto* menu = new QMenu;
    // Made for the target of this moment, the row the pointer selected.
    const std::shared_ptr<const PreviewCommandTarget> target = m_closed ? nullptr : m_target;
    for (PreviewAction action : PreviewActions::all) {
        QAction* item = menu->addAction(PreviewActions::title(action));
        item->setData(PreviewActions::tag(action));
        item->setEnabled(target && canPerform(action, *target));
        connect(item, &QAction::triggered, this, [this, action, target] { run(action, target); });
    }
    menu->addSeparator();
    QMenu* sort = menu->addMenu(tr("Sort By"));
    const struct {
        PreviewListing::Key key;
        const char* title;
    } keys[] = {
        {PreviewListing::Key::name, QT_TR_NOOP("Name")},
        {PreviewListing::Key::kind, QT_TR_NOOP("Kind")},
        {PreviewListing::Key::modified, QT_TR_NOOP("Date Modified")},
        {PreviewListing::Key::size, QT_TR_NOOP("Size")},
    };
    for (const auto& key : keys) {
        QAction* item = sort->addAction(tr(key.title));
        item->setCheckable(true);
        const bool current = m_listing.order.key == key.key;
        item->setChecked(current);
        if (current)
            item->setIcon(QIcon::fromTheme(m_listing.order.ascending ? QStringLiteral("go-up") : QStringLiteral("go-down")));
        connect(item, &QAction::triggered, this, [this, chosen = key.key] { chooseSort(chosen); });
    }
    return menu;
}

void PreviewBrowserController::chooseSort(PreviewListing::Key key)
{
    if (m_closed)
        return;
    const bool ascending = key == m_listing.order.key
        ? !m_listing.order.ascending
        : key == PreviewListing::Key::name || key == PreviewListing::Key::kind;
    int column = 0;
    while (column < PreviewOutlineModel::columns && PreviewOutlineModel::key(column) != key)
        ++column;
    // The header reports the change, so a menu item and a header click take one road.
    m_outline->header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QMimeData* PreviewBrowserController::draggedPage(const QModelIndex& row)
{
    const PreviewItem* item = m_closed ? nullptr : m_model->item(row);
    const FileEntry* entry = item ? item->entry() : nullptr;
    if (!entry)
        return nullptr;
    // The path's bytes go out percent-encoded: a name that is not UTF-8 arrives whole.
    return FileDrop::mimeData({entry->url()}, DragFacts::nextSequence(), &m_services.copies, this);
}

bool PreviewBrowserController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_outline->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

void PreviewBrowserController::fitColumns()
{
    const int width = m_outline->viewport()->width();
    if (m_fitting || width <= 0)
        return;
    m_fitting = true;
    QHeaderView* header = m_outline->header();
    const auto remembered = [&](int column) {
        return m_columnWidths.value(PreviewOutlineModel::identifier(column), header->sectionSize(column));
    };
    const double spacing = 0;
    const double size = std::min(remembered(PreviewOutlineModel::size),
                                 std::max<double>(64, width - nameMinimum - 3 * spacing));
    const PreviewLayout::Columns fit = PreviewLayout::columns(width, 10, size, remembered(PreviewOutlineModel::kind),
                                                              remembered(PreviewOutlineModel::date));
    header->resizeSection(PreviewOutlineModel::size, int(std::lround(fit.size)));
    m_outline->setColumnHidden(PreviewOutlineModel::kind, !fit.kind);
    m_outline->setColumnHidden(PreviewOutlineModel::date, !fit.date);
    int taken = int(std::lround(fit.size));
    if (fit.kind)
        taken += header->sectionSize(PreviewOutlineModel::kind);
    if (fit.date)
        taken += header->sectionSize(PreviewOutlineModel::date);
    header->resizeSection(PreviewOutlineModel::name, std::max(nameMinimum, width - taken));
    m_fitting = false;
}

void PreviewBrowserController::columnResized(int column, int width)
{
    if (m_fitting || column == PreviewOutlineModel::name)
        return;
    m_columnWidths.insert(PreviewOutlineModel::identifier(column), width);
    m_services.preferences.setPreviewColumnWidths(m_columnWidths);
    fitColumns();
}

void PreviewBrowserController::sortChanged(int column, Qt::SortOrder order)
{
    if (m_applying || m_closed)
        return;
    m_listing.order = PreviewListing::Order {PreviewOutlineModel::key(column), order == Qt::AscendingOrder};
    refreshTree(true);
}

void PreviewBrowserController::changed(const PreviewSession::Change& change)
{
    if (m_closed)
        return;
    switch (change.kind) {
    case PreviewSession::Change::Kind::root:
        if (m_shownRevision != m_session->revision()) {
            // A new root: the filter starts empty.
            m_shownRevision = m_session->revision();
            m_listing.query.clear();
            m_search->clear();
        }
        m_split->setBrowserVisible(m_session->isContainer());
        // The field filters a browsed folder; finding in a single file's preview is not offered.
        m_search->setEnabled(m_session->isContainer());
        refreshTree(true);
        m_fileView->show(nullptr, m_session->root());
        m_measurement->update(*m_session);
        window()->setWindowTitle(m_session->root() ? m_session->root()->displayName() : QString());
        break;
    case PreviewSession::Change::Kind::selection:
    case PreviewSession::Change::Kind::content:
        m_fileView->show(m_session->selected().get(), m_session->root());
        m_measurement->update(*m_session);
        break;
    case PreviewSession::Change::Kind::children:
    case PreviewSession::Change::Kind::order:
        refreshTree(true);
        break;
    }
    if (!m_target || !m_target->isActive(*m_session))
        m_target = PreviewCommandTarget::make(*m_session);
    updateFooter();
}

void PreviewBrowserController::refreshTree(bool reorder)
{
    std::vector<std::shared_ptr<PreviewItem>> expanded;
    for (const std::shared_ptr<PreviewItem>& item : m_listing.nodes()) {
        if (!item->children || !m_listing.isVisible(item.get()))
            continue;
        if (const QModelIndex index = m_model->indexOf(item.get()); index.isValid() && m_outline->isExpanded(index))
            expanded.push_back(item);
    }
    m_listing.foldersFirst = m_services.preferences.foldersFirst();
    m_listing.rebuild(m_session->roots(), reorder);
    m_applying = true;
    m_model->reload();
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
    const std::shared_ptr<PreviewItem> selected = m_session->selected();
    const QModelIndex row = m_model->indexOf(selected.get());
    if (row.isValid())
        m_outline->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        m_outline->selectionModel()->clearSelection();
    m_applying = false;
    // The filter hid the selected item: nothing is selected now.
    if (selected && !row.isValid())
        m_session->select(nullptr);
}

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
        return;
    }
}

void PreviewBrowserController::collapsed(const QModelIndex& index)
{
    if (m_applying || m_closed)
        return;
    if (const PreviewItem* item = m_model->item(index))
        m_session->collapse(*item);
}

void PreviewBrowserController::filter(const QString& text)
{
    if (m_closed || !m_session->isContainer())
        return;
    m_listing.query = text;
    refreshTree(false);
    updateFooter();
}

void PreviewBrowserController::open()
{
    if (m_closed || !m_target || !m_target->isActive(*m_session) || !m_target->permits(PreviewAction::open, m_services.copies))
        return;
    // The action may close the panel and this controller with it.
    const std::shared_ptr<const PreviewCommandTarget> target = m_target;
    if (m_services.onAction)
        m_services.onAction(PreviewAction::open, *target);
}

void PreviewBrowserController::updateFooter()
{
    const std::optional<FileEntry>& root = m_session->root();
    if (m_closed || !root)
        return;
    const std::shared_ptr<PreviewItem>& selected = m_session->selected();
    PreviewBrowserFooter::Facts facts;
    // An archive member shows where its archive is.
    const URL shown = selected && selected->entry() ? selected->entry()->url() : root->url();
    facts.path = m_services.copies.displayPath(shown).value_or(Format::tildePath(shown));
    facts.session = {m_session->isLoading(), m_session->error()};
    facts.measurement = {m_measurement->isLoading(), m_measurement->error()};
    facts.measurementText = m_measurement->text();
    facts.measurable = m_measurement->measuresFolder();
    facts.selected = bool(selected);
    facts.container = m_session->isContainer();
    facts.query = m_listing.query;
    facts.shownRoots = std::int64_t(m_listing.roots().size());
    facts.roots = std::int64_t(m_session->roots().size());
    facts.rootSize = root->size();
    facts.rootKind = root->kind();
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

void PreviewBrowserController::cancelPreviewLoading()
{
    m_measurement->cancel();
    m_session->cancelLoading();
    updateFooter();
}

QWidget* PreviewBrowserController::focusView() const
{
    return m_split->browserVisible() ? static_cast<QWidget*>(m_outline) : static_cast<QWidget*>(m_fileView);
}

bool PreviewBrowserController::respondsTo(const QByteArray& action) const
{
    // Every command stops here: the panel changes no file.
    (void)action;
    return true;
}

bool PreviewBrowserController::validateCommand(CommandItem& item)
{
    // The list is the one mode until the icon grid comes; only its two modes and the four sort
    // keys it has apply to the panel.
    constexpr int listMode = 0;
    const bool browsing = !m_closed && m_session->isContainer();
    const bool targeted = !m_closed && m_target && m_target->isActive(*m_session);
    if (item.action == "toggleQuickLook:")
        item.enabled = !m_closed;
    else if (item.action == "syncViewMode:") {
        item.enabled = browsing && (item.tag == 0 || item.tag == 1);
        item.checked = item.tag == listMode;
    } else if (item.action == "sortBy:")
        item.enabled = browsing && (item.tag == 0 || item.tag == 1 || item.tag == 2 || item.tag == 4);
    else if (item.action == "openSelection:")
        item.enabled = targeted && m_target->permits(PreviewAction::open, m_services.copies);
    else if (item.action == "copy:")
        item.enabled = targeted && m_target->permits(PreviewAction::copy, m_services.copies);
    else if (item.action == "copyPath:")
        item.enabled = targeted && m_target->permits(PreviewAction::copyPath, m_services.copies);
    else
        item.enabled = false;
    return item.enabled;
}

void PreviewBrowserController::performCommand(const CommandItem& item)
{
    if (m_closed)
        return;
    if (item.action == "toggleQuickLook:") {
        window()->close();
        return;
    }
    const std::shared_ptr<const PreviewCommandTarget> target = m_target;
    if (!target || !target->isActive(*m_session) || !m_services.onAction)
        return;
    const std::optional<PreviewAction> action = item.action == "openSelection:" ? std::optional(PreviewAction::open)
        : item.action == "copy:"                                               ? std::optional(PreviewAction::copy)
        : item.action == "copyPath:"                                           ? std::optional(PreviewAction::copyPath)
                                                                               : std::nullopt;
    if (action && target->permits(*action, m_services.copies))
        m_services.onAction(*action, *target);
}

void PreviewBrowserController::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_session->close();
    m_fileView->close();
    m_measurement->close();
    m_target.reset();
    m_listing.rebuild({}, true);
    m_applying = true;
    m_model->reload();
    m_applying = false;
}

} // namespace vf
