/*
 * Drives a single-selection icon grid whose rows, cells and thumbnail requests all follow one
 * list, m_items. apply() replaces the list and resets the row model; painting then creates a cell
 * for each row drawn, and configuring that cell asks for its picture. An arriving picture comes
 * back through pictureArrived(), which repaints and runs the fade. m_applying marks selection
 * changes made by the code, so only the user's own reach onSelection, while m_active and m_closed
 * decide whether new cells may be made.
 */
#include "PreviewingView/PreviewGridController.h"

#include "GridView/GridMoves.h"
#include "Prefs/Prefs.h"
#include "Previewing/PreviewArchiveThumbnails.h"
#include "Previewing/PreviewThumbnails.h"
#include "PreviewingView/PreviewCollectionView.h"
#include "Theme/ThemeSurfaceRole.h"
#include "ThemeView/ThemeStyleView.h"
#include "Thumbnails/FileThumbnails.h"
#include "Views/FileViewTypography.h"

#include <QAbstractListModel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <unordered_set>

namespace vf {

// Rows only: what a row shows lives in the controller's items.
class PreviewGridController::Rows final : public QAbstractListModel {
public:
    int count = 0;
    // A valid parent is a row, and rows of a flat list have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Qt::ItemFlags own = QAbstractListModel::flags(index);
        return index.isValid() ? own | Qt::ItemIsDragEnabled : own;
    }
    void reset(int rows)
    {
        // The count must change between the two calls: views drop their old indexes and read
        // rowCount() again when the reset ends.
        beginResetModel();
        count = rows;
        endResetModel();
    }
};

namespace {

GridMetrics metricsOf(const Prefs& preferences)
{
    return GridMetrics(preferences.previewIconSize(), FileViewTypography::fonts(preferences.nameTextSize()));
}

} // namespace

PreviewGridController::PreviewGridController(Prefs& preferences, FileThumbnails* thumbnails,
                                             PreviewGridItem::IconOf iconOf, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_thumbnails(thumbnails)
    , m_iconOf(std::move(iconOf))
    , m_requests(thumbnails ? std::make_unique<PreviewThumbnails>(*thumbnails) : nullptr)
    , m_rows(std::make_unique<Rows>())
{
    m_layout.metrics = metricsOf(m_preferences);
}

PreviewGridController::~PreviewGridController()
{
    // The cells withdraw their requests from the queue before it goes.
    m_cells.clear();
    // The view may already have been deleted by a parent widget, which the QPointer shows as null.
    // Otherwise it is detached from m_rows and deleted here, while the members its callbacks use
    // still exist.
    if (m_view) {
        m_view->setModel(nullptr);
        delete m_view.data();
    }
}

PreviewCollectionView* PreviewGridController::view()
{
    if (m_view)
        return m_view;
    m_view = new PreviewCollectionView(m_layout, static_cast<FileCollectionHost&>(*this));
    // setModel() gives the view its selection model, so the selectionChanged connection below has
    // to come after it.
    m_view->setModel(m_rows.get());
    m_view->paintItem = [this](QPainter& painter, int row, const QRectF& frame) { paintCell(painter, row, frame); };
    // The clicked row is ignored: activate() works on the selection.
    m_view->onDoubleClick = [this](int) { activate(); };
    m_view->onActivate = [this] { activate(); };
    m_view->onClose = [this] {
        if (onClose)
            onClose();
    };
    m_view->onContextMenu = [this](QPoint global) {
        QMenu* menu = onContextMenu ? onContextMenu() : nullptr;
        if (!menu || !m_view)
            return;
        // Passing the menu's own window flags keeps it a popup; setParent() with the parent alone
        // would clear them and make it a plain child widget.
        menu->setParent(m_view, menu->windowFlags());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(global);
    };
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ThemeStyleView::bind(*m_view, ThemeSurfaceRole::content);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PreviewGridController::selectionChanged);
    return m_view;
}

void PreviewGridController::reload()
{
    // While the flag is up, a selection change caused by the reset does not reach onSelection. The
    // cells go first, since they belong to the former items; painting makes new ones.
    m_applying = true;
    m_cells.clear();
    m_rows->reset(int(m_items.size()));
    if (m_view)
        m_view->relayout();
    m_applying = false;
}

void PreviewGridController::apply(std::vector<Item> items, const Item& selected, bool resetScroll)
{
    if (m_closed)
        return;
    view();
    // Requests for the old items are cancelled before the list is replaced. pause() also lowers
    // m_active, so it is raised again right after, or paintCell() would make no cells.
    pause();
    m_active = true;
    m_items = std::move(items);
    reload();
    m_applying = true;
    // Runs after reload() because it needs indexes of the new rows. It may scroll to the selected
    // item, so the reset to the top comes last and wins.
    select(selected.get());
    if (resetScroll)
        m_view->verticalScrollBar()->setValue(0);
}

void PreviewGridController::select(const PreviewItem* item)
{
    if (m_closed)
        return;
    view();
    m_applying = true;
    // A null item matches no row, which leads to the branch that clears the selection.
    const auto found = std::ranges::find_if(m_items, [item](const Item& shown) { return item && shown.get() == item; });
    if (found != m_items.end()) {
        const QModelIndex index = m_rows->index(int(found - m_items.begin()));
        m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_view->reveal(index.row());
    } else {
        m_view->selectionModel()->clearSelection();
    }
    m_applying = false;
    refreshVisible(false);
}

std::optional<int> PreviewGridController::selectedRow() const
{
    if (!m_view)
        return std::nullopt;
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    // The row is checked against m_items, so callers can use it as an index without a check of
    // their own.
    const int row = selected.constFirst().row();
    return row >= 0 && row < int(m_items.size()) ? std::optional<int>(row) : std::nullopt;
}

void PreviewGridController::selectionChanged()
{
    // Changes made by select() and reload() stop here. Those from the mouse or from move() go on,
    // and an emptied selection is reported as a null item.
    if (m_applying || !m_active || m_closed)
        return;
    const std::optional<int> row = selectedRow();
    if (onSelection)
        onSelection(row ? m_items[std::size_t(*row)] : nullptr);
    refreshVisible(false);
}

void PreviewGridController::activate()
{
    const std::optional<int> row = selectedRow();
    if (row && onActivate)
        onActivate(m_items[std::size_t(*row)]);
}

bool PreviewGridController::handleKey(const FileViewKey&)
{
    // Escape, Space and Return were the view's; the rest go on to the panel.
    return false;
}

bool PreviewGridController::move(FileCollectionView::Direction direction, bool)
{
    if (!m_view || m_closed)
        return true;
    // The unnamed argument, the wish to extend the selection, is ignored because one item at most
    // is selected. m_applying stays down, so the move is reported through selectionChanged(). The
    // result is true even when there is nowhere to go.
    const std::optional<int> target = GridMoves::target(direction, m_layout.columns, int(m_items.size()), selectedRow());
    if (!target)
        return true;
    m_view->selectionModel()->setCurrentIndex(m_rows->index(*target), QItemSelectionModel::ClearAndSelect);
    m_view->reveal(*target);
    return true;
}

void PreviewGridController::focusChanged()
{
    // The selection is drawn in the focused style only while the grid has the keys.
    refreshVisible(false);
}

std::vector<URL> PreviewGridController::dragItems()
{
    const std::optional<int> row = selectedRow();
    if (!row || !m_active || m_closed || !onDrag)
        return {};
    const std::optional<URL> url = onDrag(*m_items[std::size_t(*row)]);
    return url ? std::vector<URL> {*url} : std::vector<URL> {};
}

Qt::DropActions PreviewGridController::dragMask(const std::vector<URL>&)
{
    return Qt::CopyAction;
}

double PreviewGridController::scale() const
{
    const QWindow* window = m_view ? m_view->window()->windowHandle() : nullptr;
    // Without a native window yet there is no ratio to read, so 2.0 is assumed and pictures are
    // asked for at double density.
    return window ? window->devicePixelRatio() : 2.0;
}

PreviewGridItem::Context PreviewGridController::context()
{
    return PreviewGridItem::Context {m_layout.metrics, m_preferences, m_thumbnails, m_requests.get(), archiveThumbnails, scale(),
                                     m_iconOf,
                                     [this](bool animated) { pictureArrived(animated); }};
}

void PreviewGridController::paintCell(QPainter& painter, int row, const QRectF& frame)
{
    if (row < 0 || row >= int(m_items.size()))
        return;
    const Item& shown = m_items[std::size_t(row)];
    // The lookup inserts an empty slot for an unknown item, which is why the inactive path below
    // erases it again. While paused, existing cells are still drawn, but a row without one stays
    // blank.
    std::unique_ptr<PreviewGridItem>& cell = m_cells[shown.get()];
    if (!cell) {
        if (!m_active || m_closed) {
            m_cells.erase(shown.get());
            return;
        }
        cell = std::make_unique<PreviewGridItem>();
        cell->configure(shown, context());
    }
    // State is read afresh at each paint, so a change of selection or focus needs only a repaint
    // and no new configuration.
    GridItemState state;
    state.selected = m_view->selectionModel()->isSelected(m_rows->index(row));
    state.emphasized = m_view->hasFocus() && m_view->window()->isActiveWindow();
    state.dimmed = shown->entry() && shown->entry()->isHidden();
    cell->setState(state);
    cell->itemView.setWidth(frame.width());
    painter.save();
    painter.translate(frame.topLeft());
    cell->itemView.paint(painter, m_view->palette());
    painter.restore();
    // A cell that left the view withdraws its request, freeing its slot for the cells in view.
    if (row + 1 == m_view->visibleRange().second && m_cells.size() > std::size_t(m_view->visibleRange().second - m_view->visibleRange().first)) {
        // The range excludes its end. With rows 20 to 49 in view it is {20, 50}, so the check runs
        // when row 49 is painted; if 35 cells exist by then, the 5 outside the 30 in view are
        // erased. Waiting for the last row and for a surplus spares the other rows this work.
        const auto [first, last] = m_view->visibleRange();
        std::unordered_set<const PreviewItem*> shownNow;
        for (int i = std::max(first, 0); i < std::min(last, int(m_items.size())); ++i)
            shownNow.insert(m_items[std::size_t(i)].get());
        std::erase_if(m_cells, [&](const auto& pair) { return !shownNow.contains(pair.first); });
    }
}

const PreviewGridItem* PreviewGridController::cell(const PreviewItem* item) const
{
    const auto found = m_cells.find(item);
    return found == m_cells.end() ? nullptr : found->second.get();
}

void PreviewGridController::refreshVisible(bool reconfigure)
{
    if (!m_view)
        return;
    if (reconfigure && m_active && !m_closed) {
        const PreviewGridItem::Context now = context();
        // configure() keeps a picture that still fits, so this does not ask for every thumbnail
        // again.
        for (auto& [item, cell] : m_cells) {
            if (cell->item)
                cell->configure(cell->item, now);
        }
    }
    m_view->viewport()->update();
}

void PreviewGridController::pictureArrived(bool animated)
{
    if (!m_view)
        return;
    m_view->viewport()->update();
    if (!animated)
        return;
    // Frames while a picture fades in; the timer stops itself.
    if (!m_fadeTimer) {
        m_fadeTimer = new QTimer(this);
        m_fadeTimer->setInterval(16);
        connect(m_fadeTimer, &QTimer::timeout, this, [this] {
            // Whether anything still fades is determined before the repaint is asked for, and that
            // repaint comes even when the answer is no, so the finished picture gets a last frame.
            // The 16 ms interval gives about 60 frames a second.
            const auto now = GridItemView::Clock::now();
            const bool fading = std::ranges::any_of(
                m_cells, [now](const auto& pair) { return pair.second->itemView.fadeProgress(now).has_value(); });
            if (m_view)
                m_view->viewport()->update();
            if (!fading)
                m_fadeTimer->stop();
        });
    }
    m_fadeTimer->start();
}

void PreviewGridController::updateAppearance()
{
    // The metrics come first, since both the relayout and the context for the cells read them.
    m_layout.metrics = metricsOf(m_preferences);
    if (m_view)
        m_view->relayout();
    refreshVisible(true);
}

void PreviewGridController::pause()
{
    m_active = false;
    if (m_requests)
        m_requests->cancelAll();
    if (archiveThumbnails)
        archiveThumbnails->cancelAll();
    // stop() also forgets the cell's bucket, so a later configure() asks anew instead of taking
    // the cancelled request for a current one. The cells and their pictures stay.
    for (auto& [item, cell] : m_cells)
        cell->stop();
}

void PreviewGridController::close()
{
    // The flags are set before the grid is emptied, so nothing is reported or filled on the way.
    // apply() and select() return early from now on.
    m_closed = true;
    m_active = false;
    if (m_requests)
        m_requests->close();
    if (archiveThumbnails)
        archiveThumbnails->cancelAll();
    m_items.clear();
    reload();
}

} // namespace vf
