/*
 * Drives an icon grid whose cells are painted rather than made of widgets: the pane's entries go
 * into m_items, the layout gives each row a frame, and a pool keyed by URL holds what the painted
 * cells show. Listings come whole through apply or as steps through applyChanges, and an open
 * rename field holds up both. The selection lives in the view's selection model; m_lead and
 * m_anchor stand beside it as row numbers, and m_selecting marks the changes made here. Painting a
 * cell asks for its picture and detail line, which callbacks later put into the pool.
 */
#include "GridView/GridViewController.h"

#include "Dev/GitStatusStore.h"

#include "Browser/BrowserRenaming.h"
#include "Browser/BrowserServices.h"
#include "Cloud/CloudStore.h"
#include "Desktop/Clipboard.h"
#include "GridView/CollectionViewport.h"
#include "GridView/FileCollectionView.h"
#include "GridView/GridMoves.h"
#include "GridView/InlineRenameField.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Prefs.h"
#include "Queue/CopyFetchJob.h"
#include "Tags/TagStore.h"
#include "Views/DragFacts.h"
#include "Views/SpringLoader.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace vf {
namespace {

// The rename field over a name: 10 points wider than the name area, 2 above it, and as tall as
// the name wrapped in it, from one line to four.
QRect renameFrame(const QRectF& nameArea, const QString& name, const QFont& font, double lineHeight)
{
    // The text is measured 8 points narrower than the field, and the height of 1000 lines only
    // keeps the measuring rectangle from limiting the result. With a line height of 17 the field
    // is at least 23 high and stops growing at 74.
    const double width = nameArea.width() + 10;
    const QRectF wrapped = QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(1.0, width - 8), 1000 * lineHeight),
                                                            Qt::TextWrapAnywhere, name);
    const double height = std::clamp(std::ceil(wrapped.height()) + 6, lineHeight + 6, 4 * lineHeight + 6);
    return QRectF(nameArea.center().x() - width / 2, nameArea.top() - 2, width, height).toAlignedRect();
}

} // namespace

GridViewController::GridViewController(BrowserServices& services, IconOf iconOf)
    : GridController(services), m_iconOf(std::move(iconOf))
{
    m_iconSize = m_layout.metrics.iconSize;
}

GridViewController::~GridViewController()
{
    // Both callbacks capture this controller, so they are taken off before the view goes, and a
    // field that ends during the teardown has nothing to call.
    if (m_renameField)
        m_renameField->onEnd = nullptr, m_renameField->onCommit = nullptr;
    delete m_view.data();
}

QWidget* GridViewController::view()
{
    // The view is made on the first call and handed back afterwards. Methods that need it call
    // view() first; those that only read it check m_view and do without.
    if (m_view)
        return m_view;
    m_view = new FileCollectionView(m_layout, static_cast<FileCollectionHost&>(*this));
    m_view->setModel(&m_items);
    m_view->paintItem = [this](QPainter& painter, int row, const QRectF& frame) { paintItem(painter, row, frame); };
    m_view->onDoubleClick = [this](int) { openSelection(); };
    m_view->onContextMenu = [this](QPoint global) {
        if (FileCollectionViewDelegate* pane = delegate()) {
            if (QMenu* menu = pane->fileViewContextMenu())
                menu->popup(global);
        }
    };
    m_dropHighlight = new DropHighlightView(m_view->viewport());
    // Tags are read as the cells draw; a load or a change draws them again.
    for (const char* name : {TagStore::tagsLoaded, TagStore::tagsChanged}) {
        m_services.tags().notifications().observe(
            QLatin1String(name), this,
            [this](const Notification&) {
                if (m_view)
                    m_view->viewport()->update();
            },
            &m_services.tags());
    }
    // Cut items fade as the clipboard changes.
    m_services.clipboard().notifications().observe(
        QLatin1String(Clipboard::clipboardChanged), this,
        [this](const Notification&) {
            if (m_view)
                m_view->viewport()->update();
        },
        &m_services.clipboard());
    // Git badges too, when a repository's status changed.
    m_services.notifications().observe(
        QLatin1String(GitStatusStore::gitStatusDidChange), this,
        [this](const Notification&) {
            if (m_view)
                m_view->viewport()->update();
        },
        &m_services.git());
    followSelectionRevision();
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Code that changes the selection itself raises m_selecting and sets the lead and anchor
        // on its own. Only changes from elsewhere have them worked out here, but both kinds are
        // reported.
        if (!m_selecting)
            selectionChangedByView();
        scheduleSelectionReport();
    });
    return m_view;
}

FileCollectionViewDelegate* GridViewController::delegate() const
{
    // Null when there is no delegate or it is of another kind, so callers check the result before
    // using it.
    return dynamic_cast<FileCollectionViewDelegate*>(fileDelegate.data());
}

std::vector<FileEntry> GridViewController::selectedEntries() const
{
    // Asking for the selection does not build the view: before it exists the items are passed no
    // selection model.
    return m_items.selectedEntries(m_view ? m_view->selectionModel() : nullptr);
}

void GridViewController::visitSelectedEntries(const std::function<void(const FileEntry&)>& visit) const
{
    m_items.visitSelected(m_view ? m_view->selectionModel() : nullptr, visit);
}

void GridViewController::followSelectionRevision()
{
    m_items.countSelectionChanges(m_view->selectionModel(), this, m_selectionRevision);
}

std::size_t GridViewController::selectionCount() const
{
    return m_items.selectedCount(m_view ? m_view->selectionModel() : nullptr);
}

void GridViewController::apply(FileCollectionContent content, const FileCollectionMetadata& metadata,
                               bool animated)
{
    // The edited item belongs to the old folder, so a listing of another folder ends the edit. One
    // of the same folder leaves the field open and is held below.
    if (m_renameField && content.directory != m_directory)
        cancelRename();
    // A listing that comes while a name is edited waits, so the field stays over its item.
    if (m_renameField) {
        // A later listing replaces the one held before, which loses nothing since each is whole.
        // endRename applies the one that is left.
        m_held = Held {std::move(content), metadata};
        return;
    }
    applyNow(std::move(content), animated);
}

void GridViewController::applyNow(FileCollectionContent content, bool)
{
    view();
    // A whole listing can number the rows anew, so the row kept by applyChanges no longer means
    // the same item.
    m_keptTop.reset();
    // An empty grid counts as a new folder too, having no item to hold in place. The viewport is
    // captured before the items change, while the scroll position still belongs to the old
    // entries.
    const bool newFolder = content.directory != m_directory || m_items.rowCount() == 0;
    // The item at the top stays where it is while items come in above or below it.
    const std::optional<CollectionViewport> viewport =
        newFolder ? std::nullopt : CollectionViewport::capture(*m_view, m_items.entries());
    m_directory = content.directory;
    m_streaming = !content.complete;
    m_details = std::move(content.details);
    m_matches = std::move(content.matches);
    // The entries are the pane's copy for this mode: a second one would double a big folder's switch.
    const bool reloaded = m_items.apply(std::move(content.entries), newFolder);
    // The rows are laid out before the scroll position is set, so that it is set against the new
    // frames.
    m_view->relayout();
    if (newFolder) {
        m_pool.clear();
        m_view->verticalScrollBar()->setValue(0);
    } else if (viewport) {
        viewport->restore(*m_view, CollectionViewport::indexIn(m_items.entries()));
    }
    // After a reload within the same folder the pooled cells are dropped as well, and each is
    // configured anew when it is next painted.
    if (reloaded && !newFolder)
        m_pool.clear();
    m_view->viewport()->update();
}

// Plays the steps onto the items one by one, carrying the followed row numbers along, then scrolls
// so that the top item shows at its old offset. A false from the first check leaves everything
// untouched; a false at the end comes after the steps have been applied.
bool GridViewController::applyChanges(const FileCollectionChanges& changes)
{
    // A field over an item keeps it in place: what comes meanwhile waits as a whole listing.
    if (m_renameField || m_held || !m_view || !m_directory)
        return false;
    // The rows the grid follows by number: the item at the top, the lead and anchor of the
    // selection and the item marked as the drop target.
    const auto [first, last] = m_view->visibleRange();
    // A grid at its top stays there, as a freshly opened folder shows its first items. -1: none.
    const int scroll = m_view->verticalScrollBar()->value();
    // The visible range ends one past its last row. Limiting it to the row count keeps an empty
    // grid, or a range longer than the items, from giving a top that does not exist.
    int top = scroll > 0 && first < std::min(last, m_items.rowCount()) ? first : -1;
    // The offset is how far the view is scrolled past the item's own top. With the item at 300 and
    // the view at 320 it is 20, so an item pushed down to 420 is shown again by scrolling to 440.
    QPointF topOffset = top >= 0 ? m_view->scrollOffset() - m_layout.frame(top).topLeft() : QPointF();
    // Items that come above reflow the rows: taken anew from the first item shown, the top would
    // slip a row for every row's worth of items, so the item kept last time is kept again.
    if (m_keptTop && scroll > 0 && m_keptTop->scroll == scroll && m_keptTop->row < m_items.rowCount()) {
        // The kept item counts only while the scroll bar still has the value set last time. Once
        // the view has been scrolled elsewhere, the first item shown is the top again.
        top = m_keptTop->row;
        topOffset = m_keptTop->offset;
    }
    m_keptTop.reset();
    std::optional<int> drop = m_view->dropTarget;
    // Select All while the folder streams in takes the items still to come, as one range: each
    // arriving item would split the selection, and a big folder's pieces slow every batch.
    const bool everyItem = m_streaming && selectsEveryItem();
    // The selection model reports what the rows' moves do to it; the lead is followed here.
    m_selecting = true;
    // The selection is emptied before the rows move and set again as one range after the last
    // step. As m_selecting is up throughout, the empty selection in between does not cost the lead
    // its row.
    if (everyItem)
        m_view->selectionModel()->clearSelection();
    for (const FileCollectionChanges::Step& step : changes.steps) {
        // Each step works on the items as the steps before it left them, so the followed rows must
        // move with every step and not once at the end.
        for (std::optional<int>* row : {&m_lead, &m_anchor, &drop})
            FileItemCollection::follow(*row, step);
        // For removals step.rows must be sorted. With the top at 10 and rows 2, 5 and 10 removed,
        // two rows lie before it and the top becomes 8, where the old row 11 now stands.
        if (top >= 0 && step.kind == FileCollectionChanges::Step::Kind::insert)
            top = FileItemCollection::rowAfterInsertion(step.rows, top);
        else if (top >= 0 && step.kind == FileCollectionChanges::Step::Kind::remove)
            // The item at the top that went: the one that takes its place is the new top.
            top -= int(std::ranges::lower_bound(step.rows, top) - step.rows.begin());
        m_items.apply(step);
    }
    if (everyItem && m_items.rowCount() > 0)
        m_view->selectionModel()->select(QItemSelection(m_items.index(0), m_items.index(m_items.rowCount() - 1)),
                                         QItemSelectionModel::Select);
    m_selecting = false;
    m_streaming = !changes.complete;
    // A lead that went gives way to the highest selected item.
    selectionChangedByView();
    m_view->dropTarget = drop;
    m_view->relayout();
    if (top >= 0 && top < m_items.rowCount()) {
        const int y = int(std::lround(m_layout.frame(top).top() + topOffset.y()));
        m_view->verticalScrollBar()->setValue(std::clamp(y, 0, m_view->verticalScrollBar()->maximum()));
        // The value is read back from the scroll bar after the limit has been applied, since the
        // next batch compares it with what the scroll bar then holds.
        m_keptTop = KeptTop {top, topOffset, m_view->verticalScrollBar()->value()};
    }
    m_view->viewport()->update();
    // Steps that do not add up to the pane's items: the pane hands over the whole content.
    return m_items.rowCount() == int(changes.count);
}

// Replaces the selection with the rows of the given URLs; a URL without a row is skipped, and none
// found leaves nothing selected. The lead and anchor take the first row found before sorting,
// while the view scrolls to the lowest row.
void GridViewController::select(const std::vector<URL>& urls, bool scroll)
{
    view();
    std::vector<int> rows;
    rows.reserve(urls.size());
    std::optional<int> first;
    for (const std::optional<int>& row : m_items.rowsOf(urls)) {
        if (row) {
            rows.push_back(*row);
            if (!first)
                first = row;
        }
    }
    // Neighbouring items go in as one range: a range per item made a big selection cost the
    // selection model minutes.
    std::ranges::sort(rows);
    QItemSelection selection;
    for (std::size_t i = 0, end = 0; i < rows.size(); i = end) {
        // Rows 2, 3, 3, 4 and 9 give two ranges, 2 to 4 and 9 alone. The comparison allows equal
        // neighbours, so a URL given twice does not split its range.
        for (end = i + 1; end < rows.size() && rows[end] <= rows[end - 1] + 1;)
            ++end;
        selection.select(m_items.index(rows[i]), m_items.index(rows[end - 1]));
    }
    m_selecting = true;
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current index without touching the selection just made.
    if (first)
        m_view->selectionModel()->setCurrentIndex(m_items.index(*first), QItemSelectionModel::NoUpdate);
    m_selecting = false;
    m_lead = first;
    m_anchor = first;
    if (!rows.empty() && scroll)
        m_view->reveal(rows.front());
    scheduleSelectionReport();
}

void GridViewController::selectEveryItem(bool scroll)
{
    view();
    // Without rows there is no valid index to build a range from. An empty select still clears the
    // selection, the lead and the anchor, and schedules the report.
    if (m_items.rowCount() == 0) {
        select({}, scroll);
        return;
    }
    m_selecting = true;
    m_view->selectionModel()->select(QItemSelection(m_items.index(0), m_items.index(m_items.rowCount() - 1)),
                                     QItemSelectionModel::ClearAndSelect);
    m_view->selectionModel()->setCurrentIndex(m_items.index(0), QItemSelectionModel::NoUpdate);
    m_selecting = false;
    m_lead = 0;
    m_anchor = 0;
    if (scroll)
        m_view->reveal(0);
    scheduleSelectionReport();
}

// Every item selected, as one range (Select All).
bool GridViewController::selectsEveryItem() const
{
    if (!m_view)
        return false;
    // Only a single range from the first row to the last counts. A selection that covers every row
    // in several pieces answers false, and applyChanges then leaves it as it is.
    const QItemSelection selection = m_view->selectionModel()->selection();
    return m_items.rowCount() > 0 && selection.size() == 1 && selection.front().top() == 0
           && selection.front().bottom() == m_items.rowCount() - 1;
}

// Takes an inclusive range with first no greater than last, both of them existing rows, and needs
// the view. The lead and anchor are left to the caller.
void GridViewController::setSelectedRows(int first, int last)
{
    m_selecting = true;
    m_view->selectionModel()->select(QItemSelection(m_items.index(first), m_items.index(last)),
                                     QItemSelectionModel::ClearAndSelect);
    m_selecting = false;
}

// Moves the lead and selects either the row it lands on or the stretch from the anchor to it. The
// answer is true even when there is no view or no item to move to.
bool GridViewController::move(FileCollectionView::Direction direction, bool extend)
{
    const int count = m_items.rowCount();
    if (!m_view)
        return true;
    std::optional<int> start = m_lead;
    // With a selection but no lead, the move starts from the highest selected row. With neither,
    // the start stays empty and GridMoves picks the first or last item by direction.
    if (!start) {
        const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
        for (const QModelIndex& index : selected)
            start = std::max(start.value_or(index.row()), index.row());
    }
    const std::optional<int> moved = GridMoves::target(direction, m_layout.columns, count, start);
    if (!moved)
        return true;
    const int target = *moved;
    if (extend) {
        // The anchor stays put while the selection is extended. With the anchor at 3 and the lead
        // at 5, a step right selects 3 to 6 and a step left after it 3 to 5 again. It is limited
        // to the last row in case the items have become fewer.
        if (!m_anchor)
            m_anchor = start.value_or(target);
        const int anchor = std::min(*m_anchor, count - 1);
        setSelectedRows(std::min(anchor, target), std::max(anchor, target));
    } else {
        m_anchor = target;
        setSelectedRows(target, target);
    }
    m_lead = target;
    m_selecting = true;
    m_view->selectionModel()->setCurrentIndex(m_items.index(target), QItemSelectionModel::NoUpdate);
    m_selecting = false;
    m_view->reveal(target);
    scheduleSelectionReport();
    return true;
}

// Brings the lead back in line with a selection that was changed elsewhere. A click decides first,
// then a lead that is still selected, then the highest selected row; with nothing selected there
// is no lead.
void GridViewController::selectionChangedByView()
{
    if (!m_view)
        return;
    // Asked of the ranges, not item by item: every item selected is one range however many.
    const QItemSelectionModel* selection = m_view->selectionModel();
    // The row is compared with the count first, since a remembered lead can be past the rows that
    // are left.
    const auto selected = [&](int row) { return row < m_items.rowCount() && selection->isSelected(m_items.index(row)); };
    const auto clicked = m_view->lastMouseDownPoint ? m_layout.index(*m_view->lastMouseDownPoint) : std::nullopt;
    // A clicked item that ended up selected becomes the lead. It becomes the anchor too, except
    // with Shift, which extends from the old anchor. A click that took its item out of the
    // selection falls through to the rules below.
    if (clicked && selected(*clicked) && m_view->pressModifiers) {
        m_lead = clicked;
        if (!(*m_view->pressModifiers & Qt::ShiftModifier))
            m_anchor = clicked;
        return;
    }
    // The lead stays while it is selected, else it becomes the highest selected item.
    if (m_lead && selected(*m_lead))
        return;
    std::optional<int> highest;
    // The bottom of a range is its highest row, so comparing the bottoms is enough.
    for (const QItemSelectionRange& range : selection->selection()) {
        if (range.isValid())
            highest = std::max(highest.value_or(range.bottom()), range.bottom());
    }
    m_lead = highest;
}

// Gathers the facts of a press and leaves the decision to ClickToRename. The point must be in the
// layout's coordinates, because the item's frame is not shifted by the scroll position here.
bool GridViewController::nameClicked(const QPointF& point, Qt::KeyboardModifiers modifiers, int row)
{
    if (!m_view || row >= m_items.rowCount())
        return false;
    ClickToRename::Press press;
    press.windowActive = m_view->isActiveWindow();
    press.viewHasFocus = m_view->hasFocus();
    press.modifiers = modifiers;
    press.row = row;
    press.column = 0;
    for (const QModelIndex& index : m_view->selectionModel()->selectedIndexes())
        press.selectedRows.append(index.row());
    // The name's lines, centred under the icon.
    const QRectF frame = m_layout.frame(row);
    // The name's area and lines depend on the cell's width, so the width is set before either is
    // read.
    GridItem& item = itemFor(row);
    item.view.setWidth(frame.width());
    QRectF name = item.view.nameAreaRect().translated(frame.topLeft());
    // The area ends with the last line of the name, so a click in the space under a one-line name
    // does not hit it. A name without lines still counts as one line high.
    name.setHeight(double(std::max<std::size_t>(1, item.view.lines().size())) * m_layout.metrics.lineHeight);
    if (name.contains(point)) {
        press.xInName = int(point.x() - name.left());
        press.nameWidth = int(name.width());
    }
    return ClickToRename::nameRow(press).has_value();
}

void GridViewController::renameClicked(int row)
{
    FileCollectionViewDelegate* pane = delegate();
    if (!pane || row >= m_items.rowCount())
        return;
    const URL url = m_items.entry(row).url();
    // The selection is asked again at this point: the rename goes ahead only if the item is the
    // sole one selected.
    if (selectedURLs() == std::vector<URL> {url})
        pane->fileViewRenameClicked(url);
}

std::vector<URL> GridViewController::dragItems()
{
    return FileItemCollection::dragItems(selectedEntries(), m_renameField, m_services.copies());
}

ContainerDragItem::Fetch GridViewController::dragFetch()
{
    return CopyFetchJob::listedIn(m_services.transfers());
}

CopyProviders GridViewController::dragCopies()
{
    return m_services.copies();
}

Qt::DropActions GridViewController::dragMask(const std::vector<URL>& urls)
{
    return FileDrop::sourceMask(Qt::CopyAction | Qt::MoveAction, urls, m_services.copies());
}

SpringLoader& GridViewController::springLoader()
{
    if (!m_springLoader) {
        view();
        // The callbacks hold a guarded pointer, so they answer with nothing once the controller is
        // gone. The folder is looked up by URL at each call, as its row may have moved or vanished
        // since the drag came over it.
        QPointer<GridViewController> self(this);
        m_springLoader = FileItemCollection::makeSpringLoader(
            m_services.preferences().defaults(), m_view->viewport(),
            [self](const URL& folder) -> std::optional<QRect> {
                const std::optional<int> row = self ? self->m_items.row(folder) : std::nullopt;
                if (!row || !self->m_view)
                    return std::nullopt;
                return self->m_view->visualRect(self->m_items.index(*row));
            },
            [self] { return self ? self->delegate() : nullptr; }, this);
    }
    return *m_springLoader;
}

Qt::DropAction GridViewController::validateDrop(const FileDrop::DragInfo& info, std::optional<int> row)
{
    view();
    const FileItemCollection::DropAnswer answer =
        m_items.validateDrop(info, row, delegate(), springLoader(), m_services.copies());
    // The mark of the last answer goes before the new one is set, so a drag that leaves an item
    // does not leave it marked.
    m_view->dropTarget.reset();
    // A drop onto an item marks that row in place of the outline around the folder, and a refused
    // drop hides the outline as well.
    if (answer.operation == Qt::IgnoreAction || answer.ontoItem) {
        m_dropHighlight->hide();
        if (answer.ontoItem)
            m_view->dropTarget = row;
        return answer.operation;
    }
    // Anywhere else the drop goes into the shown folder, outlined as a whole.
    m_dropHighlight->setGeometry(m_view->viewport()->rect().adjusted(3, 3, -3, -3));
    m_dropHighlight->show();
    m_dropHighlight->raise();
    return answer.operation;
}

bool GridViewController::acceptDrop(const FileDrop::DragInfo& info, std::optional<int> row)
{
    // The folder is read before endDrop, which is handed the drop target to end it. Without a
    // marked item it stays empty, the case that validateDrop outlines as the whole folder.
    const std::optional<URL> onto = m_view && m_view->dropTarget ? m_items.folderAt(row) : std::nullopt;
    endDrop();
    return FileItemCollection::drop(delegate(), info, onto);
}

void GridViewController::endDrop()
{
    FileItemCollection::endDrop(m_dropHighlight, m_view ? &m_view->dropTarget : nullptr, m_springLoader);
}

void GridViewController::openSelection()
{
    FileCollectionViewDelegate* pane = delegate();
    // The pane gets its own list of entries, moved out of this one. With nothing selected or no
    // pane nothing is opened.
    if (std::vector<FileEntry> selected = selectedEntries(); pane && !selected.empty())
        pane->openEntries(std::move(selected));
}

std::optional<QRect> GridViewController::screenRect(const URL& url) const
{
    const std::optional<int> row = m_items.row(url);
    if (!row || !m_view)
        return std::nullopt;
    const QRect local = m_view->visualRect(m_items.index(*row));
    // An item scrolled fully out of sight has no screen rectangle. One that is partly visible
    // gives its whole rectangle, including the part beyond the viewport.
    if (!m_view->viewport()->rect().intersects(local))
        return std::nullopt;
    return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
}

bool GridViewController::beginRename(const URL& url)
{
    const std::optional<int> row = m_items.row(url);
    if (!row || !m_view)
        return false;
    cancelRename();
    // The scrolling comes before the frame is worked out, since the field is a child of the
    // viewport and its place there depends on the scroll value.
    m_view->scrollTo(m_items.index(*row));
    GridItem& item = itemFor(*row);
    const QRectF frame = m_layout.frame(*row).translated(0, -m_view->verticalScrollBar()->value());
    // The width must be set before nameAreaRect is read for the field's geometry below.
    item.view.setWidth(frame.width());
    item.view.isRenaming = true;
    const std::string original = item.entry->name();
    const QString initial = BrowserRenaming::editedText(original);
    auto* field = new InlineRenameField(initial, item.entry->isFolder(), true, m_view->viewport());
    field->setFont(m_layout.metrics.typography.font);
    field->setGeometry(renameFrame(item.view.nameAreaRect().translated(frame.topLeft()), initial,
                                   m_layout.metrics.typography.font, m_layout.metrics.lineHeight));
    m_renameField = field;
    // The commit callback keeps its own copy of the URL, because the reference passed in need not
    // live as long as the field.
    const URL renamed = url;
    field->onEnd = [this] { endRename(); };
    field->onCommit = InlineRenameField::committing(original, [this, renamed](const std::string& bytes) {
        if (FileCollectionViewDelegate* pane = delegate())
            pane->fileViewRename(renamed, bytes);
    });
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectBase();
    m_view->viewport()->update();
    return true;
}

void GridViewController::cancelRename()
{
    if (m_renameField)
        m_renameField->cancel();
}

void GridViewController::endRename()
{
    m_renameField = nullptr;
    // Which item was being edited is not remembered, so the flag is taken off every pooled one.
    for (auto& [url, item] : m_pool)
        item->view.isRenaming = false;
    if (m_view) {
        m_view->viewport()->update();
        // The focus returns to the grid only in the active window, so an edit that ends while
        // another window is in use does not ask for it.
        if (m_view->window()->isActiveWindow())
            m_view->setFocus(Qt::OtherFocusReason);
    }
    // The held listing is taken out of m_held before it is applied. Left there, it would make
    // applyChanges refuse every later batch.
    if (std::optional<Held> held = std::exchange(m_held, std::nullopt))
        applyNow(std::move(held->content), false);
}

void GridViewController::stopBackgroundWork()
{
    // A picture or detail line that arrives afterwards looks for its item in the pool and is
    // dropped if there is none.
    m_pool.clear();
}

void GridViewController::setIconSize(double size, bool animated)
{
    static_cast<void>(animated);
    const double clamped = GridMetrics::clampedIconSize(size);
    // The size is noted even when the layout already has it. The comparison uses the rounded and
    // limited value, so asking for 64.3 at 64 changes nothing.
    m_iconSize = clamped;
    if (m_layout.metrics.iconSize == clamped)
        return;
    // The first visible item keeps its place on screen.
    const std::optional<CollectionViewport> viewport =
        m_view ? CollectionViewport::capture(*m_view, m_items.entries()) : std::nullopt;
    m_layout.metrics = GridMetrics(clamped, m_layout.metrics.typography);
    // Pooled items hold the old metrics and pictures asked for at the old size, so they are made
    // anew as they are painted.
    m_pool.clear();
    if (!m_view)
        return;
    m_view->relayout();
    if (viewport)
        viewport->restore(*m_view, CollectionViewport::indexIn(m_items.entries()));
}

void GridViewController::refreshVisibleItems(bool reconfigure)
{
    // Clearing the flag makes itemFor configure the item again at its next paint. Items out of
    // sight therefore cost nothing until they are scrolled in.
    if (reconfigure)
        for (auto& [url, item] : m_pool)
            item->configured = false;
    if (m_view)
        m_view->viewport()->update();
}

void GridViewController::restyle()
{
    // The icon size has already been limited and passes through the constructor unchanged; only
    // the fonts, and the heights measured from them, can differ.
    m_layout.metrics = GridMetrics(m_layout.metrics.iconSize, FileViewTypography::fonts(m_services.preferences().nameTextSize()));
    m_pool.clear();
    if (m_view)
        m_view->relayout();
}

void GridViewController::selectAll()
{
    view();
    // Unlike selectEveryItem this leaves m_selecting down, so the lead is worked out by
    // selectionChangedByView and does not simply move to the first row.
    m_view->selectAll();
}

bool GridViewController::handleKey(const FileViewKey& key)
{
    return FileItemCollection::handleKey(delegate(), key, [this] { openSelection(); });
}

bool GridViewController::keepsBackspace() const
{
    const FileCollectionViewDelegate* pane = delegate();
    return pane && pane->fileViewKeepsBackspace();
}

void GridViewController::focusChanged()
{
    if (m_view)
        m_view->viewport()->update();
}

std::optional<QString> GridViewController::detailLine(const FileEntry& entry) const
{
    // Details that came with the listing win, even where item info is switched off. A folder's
    // size comes next, then whatever the loader can answer at once; an empty result is what lets
    // loadDetail ask for the line.
    if (m_details)
        return m_details->text(entry);
    if (!showsItemInfo)
        return std::nullopt;
    if (entry.isDirectory() && folderSizeText) {
        if (std::optional<QString> size = folderSizeText(entry))
            return size;
    }
    return m_services.itemInfo().immediate(entry, m_services.preferences().showHidden());
}

void GridViewController::loadDetail(GridItem& item)
{
    ItemInfoLoader& loader = m_services.itemInfo();
    if (item.itemInfo)
        item.itemInfo->cancel(item.infoTicket);
    item.itemInfo = &loader;
    item.infoTicket.reset();
    // The number goes up with each call, also when nothing is requested below. An answer to an
    // earlier request for the same entry, such as one made under another hidden-files setting,
    // then no longer matches and is ignored.
    const std::int64_t revision = ++item.infoRevision;
    // Only an item still without a line needs a request, so configure must set the detail before
    // it calls this.
    if (m_details || !showsItemInfo || item.view.detail || !loader.needsLoading(*item.entry))
        return;
    QPointer<GridViewController> self(this);
    const FileEntry asked = *item.entry;
    // The item can be trimmed or given a changed entry before the answer comes. The callback
    // therefore keeps a copy of the entry and finds the item by URL instead of holding a reference
    // to it.
    item.infoTicket = loader.request(asked, m_services.preferences().showHidden(),
                                     [self, asked, revision](const QString& line) {
                                         if (!self)
                                             return;
                                         const auto found = self->m_pool.find(asked.url());
                                         if (found == self->m_pool.end() || !found->second->entry
                                             || !(*found->second->entry == asked)
                                             || found->second->infoRevision != revision)
                                             return;
                                         found->second->infoTicket.reset();
                                         found->second->view.detail = line;
                                         if (self->m_view)
                                             self->m_view->viewport()->update();
                                     });
}

void GridViewController::configure(GridItem& item)
{
    item.view.metrics = m_layout.metrics;
    item.view.name = item.entry->displayName();
    item.view.detail = detailLine(*item.entry);
    loadDetail(item);
    loadImage(item, false);
    item.configured = true;
}

void GridViewController::loadImage(GridItem& item, bool keepCurrent)
{
    FileThumbnails& thumbnails = m_services.thumbnails();
    // An item has one picture request at a time: the old one is cancelled with the loader it was
    // made from before another is considered.
    if (item.thumbnails)
        item.thumbnails->cancel(item.thumbnailTicket);
    item.thumbnails = &thumbnails;
    item.thumbnailTicket.reset();
    const FileEntry& entry = *item.entry;
    const double scale = m_view ? m_view->devicePixelRatioF() : 1.0;
    const double size = m_layout.metrics.iconSize;
    const auto showIcon = [&] {
        if (!m_iconOf)
            return;
        const int side = int(size);
        item.view.image = m_iconOf(entry).pixmap(QSize(side, side), scale);
    };
    // With previews off, or for an entry that cannot have one, the icon is the final picture and
    // nothing is requested.
    if (!m_services.preferences().showIconPreviews() || !FileThumbnails::canThumbnail(entry, thumbnails.copies())) {
        if (m_services.preferences().showIconPreviews())
            thumbnails.invalidate(entry);
        showIcon();
        return;
    }
    // A cached picture that is not exact is shown for the time being, and the request below brings
    // the right one. With nothing cached the icon stands in, unless the caller wants to keep a
    // picture that is already there.
    if (const std::optional<FileThumbnails::Cached> cached = thumbnails.cached(entry, size, scale)) {
        item.view.image = QPixmap::fromImage(cached->image);
        if (cached->exact)
            return;
    } else if (!keepCurrent || item.view.image.isNull()) {
        showIcon();
    }
    const double bucket = FileThumbnails::bucket(size);
    // A picture that has failed for this entry, size bucket and scale is not asked for again,
    // which would otherwise happen each time the item is configured. The item keeps the icon or
    // the inexact picture.
    if (thumbnails.hasFailed(FileThumbnails::key(entry, bucket, scale)))
        return;
    QPointer<GridViewController> self(this);
    const URL url = entry.url();
    const FileEntry asked = entry;
    item.thumbnailTicket = thumbnails.request(entry, size, scale, nullptr, [self, url, asked](const QImage& image) {
        if (!self)
            return;
        const auto found = self->m_pool.find(url);
        if (found == self->m_pool.end() || !found->second->entry || !(*found->second->entry == asked))
            return;
        // The request is over, so its ticket is dropped before a later call could try to cancel
        // it.
        found->second->thumbnailTicket.reset();
        found->second->view.setImage(QPixmap::fromImage(image), true);
        self->fadeIn();
    });
}

// Gives the pooled item of a row, configured for its present entry; the row must exist. The same
// URL with a changed entry is configured again. The reference holds until the item is trimmed or
// the pool is cleared, so it is not to be kept.
GridViewController::GridItem& GridViewController::itemFor(int row)
{
    const FileEntry& entry = m_items.entry(row);
    auto& slot = m_pool[entry.url()];
    if (!slot)
        slot = std::make_unique<GridItem>();
    if (!slot->configured || !slot->entry || !(*slot->entry == entry)) {
        slot->entry = entry;
        configure(*slot);
    }
    return *slot;
}

void GridViewController::paintItem(QPainter& painter, int row, const QRectF& frame)
{
    GridItem& item = itemFor(row);
    GridItemState state;
    // Selection, focus, tags, badges and matches are read anew at each paint. That is why the
    // observers set up in view() need only ask for a repaint and leave the pool alone.
    state.selected = m_view->selectionModel()->isSelected(m_items.index(row));
    state.emphasized = m_view->hasFocus() && m_view->window()->isActiveWindow();
    // Hidden, cut and git-ignored items are drawn faint, as the list draws them.
    state.dimmed = item.entry->isHidden() || m_services.clipboard().isCut(item.entry->url())
                   || m_services.git().isIgnored(item.entry->url());
    state.dropTarget = m_view->dropTarget == row;
    item.view.setState(state);
    item.view.tags = m_services.tags().tags(item.entry->url());
    item.view.cloud.setStatus(m_services.cloud().status(item.entry->url()));
    item.view.cloud.emphasized = state.selected && state.emphasized;
    item.view.git = m_services.git().badge(item.entry->url(), item.entry->isDirectory());
    if (const auto matched = m_matches.find(item.entry->url()); matched != m_matches.end())
        item.view.matches = QList<int>(matched->second.begin(), matched->second.end());
    else
        item.view.matches.clear();
    // The cell is laid out for its width and painted from its own origin, so the painter is moved
    // to the frame and put back afterwards.
    item.view.setWidth(frame.width());
    painter.save();
    painter.translate(frame.topLeft());
    item.view.paint(painter, m_view->palette());
    painter.restore();
    // Trimming waits for the last visible row and so runs at most once in a pass over the rows. By
    // then the item is painted and its reference is no longer used.
    if (row + 1 == m_view->visibleRange().second)
        trimItems();
}

void GridViewController::fadeIn()
{
    if (!m_view)
        return;
    m_view->viewport()->update();
    // Frames while any picture still fades in; the timer stops itself.
    if (!m_fadeTimer) {
        m_fadeTimer = new QTimer(this);
        m_fadeTimer->setInterval(16);
        // One timer serves all the pictures. The tick that finds none fading still asks for a
        // repaint before it stops the timer, so the last picture is drawn in its finished state.
        connect(m_fadeTimer, &QTimer::timeout, this, [this] {
            const auto now = GridItemView::Clock::now();
            const bool fading = std::ranges::any_of(m_pool, [now](const auto& pair) {
                return pair.second->view.fadeProgress(now).has_value();
            });
            if (m_view)
                m_view->viewport()->update();
            if (!fading)
                m_fadeTimer->stop();
        });
    }
    m_fadeTimer->start();
}

void GridViewController::trimItems()
{
    // Keep the items of the visible rows and a screenful around them.
    const auto [first, last] = m_view->visibleRange();
    // Counted as at least one row, so an empty range still gives a usable limit. With rows 20 to
    // 29 shown, up to 30 pooled items are left alone; beyond that only those of rows 10 to 39
    // stay.
    const std::size_t shown = std::size_t(std::max(last - first, 1));
    if (m_pool.size() <= shown * 3)
        return;
    std::unordered_set<URL> keep;
    for (int row = std::max(0, first - int(shown)); row < std::min(m_items.rowCount(), last + int(shown)); ++row)
        keep.insert(m_items.entry(row).url());
    std::erase_if(m_pool, [&](const auto& pair) { return !keep.contains(pair.first); });
}

const GridItemView* GridViewController::itemView(const URL& url) const
{
    // Looks only at what is pooled and makes no item, so an entry that has not been painted gives
    // null. The pointer lasts no longer than the item's place in the pool.
    const auto found = m_pool.find(url);
    return found == m_pool.end() ? nullptr : &found->second->view;
}

void GridViewController::scheduleSelectionReport()
{
    // Made when the first report is due. The delegate is passed as a function, so the one set at
    // the time of asking is used.
    if (!m_reports)
        m_reports = FileItemCollection::reports(*this, *this, [this] { return delegate(); });
    m_reports->soon();
}

} // namespace vf
