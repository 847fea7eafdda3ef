#include "BrowserView/FileOutlineView.h"

#include "BrowserView/ListingModel.h"
#include "ThemeView/ThemeRowView.h"
#include "Views/FileViewKey.h"

#include "Views/DragFacts.h"
#include "Views/FileViewTypography.h"
#include "Views/TreeDrops.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QPainter>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QItemSelectionModel>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vf {

FileOutlineView::FileOutlineView(QWidget* parent) : QTreeView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformRowHeights(true);
    setIndentation(16);
    setAllColumnsShowFocus(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextElideMode(Qt::ElideMiddle);
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(false);
    header()->setContextMenuPolicy(Qt::ActionsContextMenu);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
}

int FileOutlineView::rowHeight(qint64 density, double nameTextSize)
{
    static constexpr int bases[] {22, 26, 32};
    const int base = bases[std::clamp<qint64>(density, 0, 2)];
    return base + static_cast<int>(std::ceil(nameTextSize - 13));
}

void FileOutlineView::setNameTextSize(double pointSize)
{
    const QFont wanted = FileViewTypography::fonts(pointSize).font;
    if (font() != wanted || !testAttribute(Qt::WA_SetFont))
        setFont(wanted);
}

bool FileOutlineView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && state() != QAbstractItemView::EditingState) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier && keepsBackspace
            && keepsBackspace()) {
            event->accept();
            return true;
        }
    }
    // Qt moves the focus on Tab before the key reaches keyPressEvent; the pane answers it first.
    if (event->type() == QEvent::KeyPress && state() != QAbstractItemView::EditingState) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && onTab && onTab()) {
            event->accept();
            return true;
        }
    }
    return QTreeView::event(event);
}

void FileOutlineView::keyPressEvent(QKeyEvent* event)
{
    m_clickToRename.cancel();
    // Keys the name editor let through (its Return) are the editor's, not the list's.
    if (state() == QAbstractItemView::EditingState) {
        QTreeView::keyPressEvent(event);
        return;
    }
    const std::optional<FileViewKey> key = FileViewKey::from(*event);
    if (!key) {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if ((event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) == 0) {
                moveSelection(event);
                return;
            }
            break;
        default:
            break;
        }
        QTreeView::keyPressEvent(event);
        return;
    }
    const auto consumedBy = [](const std::function<bool()>& callback) { return callback && callback(); };
    switch (key->kind) {
    case FileViewKey::backspace:
        if (!consumedBy(onBackspace))
            QTreeView::keyPressEvent(event);
        return;
    case FileViewKey::escape:
        if (!consumedBy(onEscape))
            QTreeView::keyPressEvent(event);
        return;
    case FileViewKey::tab:
        if (!consumedBy(onTab))
            QTreeView::keyPressEvent(event);
        return;
    case FileViewKey::returnKey:
        if (onReturn)
            onReturn();
        event->accept();
        return;
    case FileViewKey::space:
        if (onSpace)
            onSpace();
        event->accept();
        return;
    case FileViewKey::typed:
        if (onType)
            onType(key->text);
        event->accept();
        return;
    }
}

std::optional<int> FileOutlineView::visualRow(const QModelIndex& index) const
{
    // Rows have one height, so the place of the row in the content tells its number.
    const QRect rect = visualRect(index);
    if (!index.isValid() || rect.height() <= 0)
        return std::nullopt;
    return (rect.top() + verticalScrollBar()->value()) / rect.height();
}

void FileOutlineView::focusInEvent(QFocusEvent* event)
{
    // Qt gives a list without a current row its first row, also when another row is selected.
    startAtSelection(false);
    QTreeView::focusInEvent(event);
}

void FileOutlineView::startAtSelection(bool orFirstRow)
{
    QItemSelectionModel* selection = selectionModel();
    if (!selection || !model() || currentIndex().isValid())
        return;
    // The topmost selected row: the least path of rows from the top. It is the first whole row
    // of one of the selection's ranges, read off the ranges: every selected row listed made a
    // million-row selection cost a second at each switch back to the list.
    const auto pathOf = [](QModelIndex index) {
        std::vector<int> path;
        for (; index.isValid(); index = index.parent())
            path.push_back(index.row());
        std::ranges::reverse(path);
        return path;
    };
    QModelIndex start;
    std::vector<int> startPath;
    for (const QItemSelectionRange& range : selection->selection()) {
        if (!range.isValid())
            continue;
        for (int r = range.top(); r <= range.bottom(); ++r) {
            if (!selection->isRowSelected(r, range.parent()))
                continue;
            const QModelIndex row = model()->index(r, 0, range.parent());
            std::vector<int> path = pathOf(row);
            if (!start.isValid() || path < startPath) {
                start = row;
                startPath = std::move(path);
            }
            break;
        }
    }
    if (!start.isValid() && orFirstRow)
        start = model()->index(0, 0);
    if (!start.isValid())
        return;
    // Only the keys that follow move the list; marking where they start scrolls nothing.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selection->setCurrentIndex(start, QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

void FileOutlineView::moveSelection(QKeyEvent* event)
{
    // Qt moves from its current row, which is none after a new listing (and then every key,
    // End too, goes to the first row) or one it took itself when the list got the focus.
    startAtSelection(true);
    QItemSelectionModel* selection = selectionModel();
    if (!selection || selection->hasSelection()) {
        QTreeView::keyPressEvent(event);
        return;
    }
    // With nothing selected, the row with the focus frame is no choice yet: Up and Down select
    // it rather than leave it, and a key that stays on it (Home in a folder of one item) selects
    // it too.
    const bool stays = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    if (!stays)
        QTreeView::keyPressEvent(event);
    const QModelIndex current = currentIndex();
    if (!selection->hasSelection() && current.isValid() && (model()->flags(current) & Qt::ItemIsSelectable)) {
        selection->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(current);
    }
    event->accept();
}

std::optional<int> FileOutlineView::renamableRow(const QMouseEvent& event) const
{
    const QPoint at = event.position().toPoint();
    const QModelIndex index = indexAt(at);
    ClickToRename::Press press;
    press.windowActive = isActiveWindow();
    press.viewHasFocus = hasFocus();
    press.modifiers = event.modifiers();
    if (index.isValid()) {
        press.row = visualRow(index);
        press.column = index.column();
        const QModelIndex name = index.siblingAtColumn(0);
        const QString text = name.data().toString();
        if (!text.isEmpty()) {
            // The name text starts after the indentation, the icon and its gap.
            const QRect cell = visualRect(name);
            const int textLeft = cell.left() + iconSize().width() + 7;
            press.xInName = at.x() - textLeft;
            press.nameWidth = fontMetrics().horizontalAdvance(text);
        }
    }
    if (selectionModel()) {
        const QModelIndexList selected = selectionModel()->selectedRows();
        // Beyond one selected row only their number matters.
        if (selected.size() == 1)
            press.selectedRows.append(visualRow(selected.front()).value_or(-1));
        else
            press.selectedRows.fill(-1, selected.size());
    }
    return ClickToRename::nameRow(press);
}

void FileOutlineView::mousePressEvent(QMouseEvent* event)
{
    m_clickToRename.cancel();
    const bool renamable = renamableRow(*event).has_value();
    m_renameCandidate = renamable ? QPersistentModelIndex(indexAt(event->position().toPoint()).siblingAtColumn(0))
                                  : QPersistentModelIndex();
    m_pressPosition = event->position().toPoint();
    QTreeView::mousePressEvent(event);
}

void FileOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    m_clickToRename.cancel();
    const QPersistentModelIndex candidate = m_renameCandidate;
    m_renameCandidate = QPersistentModelIndex();
    const QPoint moved = event->position().toPoint() - m_pressPosition;
    // A press that became a drag, or moved 4 points or more, arms nothing.
    if (!candidate.isValid() || std::hypot(moved.x(), moved.y()) >= 4)
        return;
    m_clickToRename.arm(QApplication::doubleClickInterval(), [this, candidate] {
        if (!candidate.isValid() || !isActiveWindow() || !hasFocus() || !onNameClick)
            return;
        const QModelIndexList selected = selectionModel()->selectedRows();
        if (selected.size() == 1 && selected.front() == QModelIndex(candidate) && visualRow(candidate))
            onNameClick(candidate);
    });
}

void FileOutlineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click opens; it never renames.
    m_clickToRename.cancel();
    m_renameCandidate = QPersistentModelIndex();
    QTreeView::mouseDoubleClickEvent(event);
}

void FileOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    m_clickToRename.cancel();
    // Context events arrive through the viewport, in its coordinates.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) {
        clearSelection();
    } else if (index.data(ListingModel::groupHeaderRole).toBool()) {
        clearSelection();
        event->accept();
        return;
    } else if (!selectionModel()->isRowSelected(index.row(), index.parent())) {
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    event->accept();
    QMenu* menu = contextMenu ? contextMenu() : nullptr;
    if (menu)
        menu->popup(event->globalPos());
}

void FileOutlineView::startDrag(Qt::DropActions supportedActions)
{
    if (!dragItems || !selectionModel())
        return;
    const std::vector<URL> urls = dragItems(selectionModel()->selectedRows());
    if (urls.empty())
        return;
    Qt::DropActions mask = (supportedActions | Qt::CopyAction | Qt::MoveAction) & (Qt::CopyAction | Qt::MoveAction);
    if (dragMask)
        mask = dragMask(urls);
    if (!mask)
        return;
    m_lastDragSequence = DragFacts::nextSequence();
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData ? dragData(urls, m_lastDragSequence) : FileDrop::mimeData(urls, m_lastDragSequence, nullptr, this));
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
        const QIcon icon = rows.front().data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull())
            drag->setPixmap(icon.pixmap(32, 32));
    }
    // Whatever the target answers, the drag source deletes nothing: a move is carried out by
    // the receiving side's own job, which removes an original only once it is copied.
    if (execDrag)
        execDrag(*drag, mask);
    else
        drag->exec(mask, Qt::CopyAction);
}

FileOutlineView::DropProposal FileOutlineView::proposal(const QDropEvent& event) const
{
    DropProposal proposal;
    proposal.info = FileDrop::infoOf(event);
    const TreeDrops::Spot spot = TreeDrops::spotAt(*this, event.position().toPoint());
    proposal.item = spot.item;
    proposal.onItem = spot.onItem;
    return proposal;
}

void FileOutlineView::setDropTarget(const QModelIndex& item)
{
    m_dropTarget = item.isValid() ? item.siblingAtColumn(0) : QModelIndex();
    m_hasDropTarget = true;
    viewport()->update();
}

void FileOutlineView::clearDropTarget()
{
    m_dropTarget = QPersistentModelIndex();
    m_hasDropTarget = false;
    viewport()->update();
}

void FileOutlineView::endDrag()
{
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    m_isReceivingDrag = false;
    clearDropTarget();
    if (dragEnded)
        dragEnded();
}

void FileOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    m_isReceivingDrag = true;
    // Accepted as long as it carries files, so that moves over folders are seen.
    if (!FileDrop::carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    dragMoveEvent(event);
    event->accept();
}

void FileOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    m_isReceivingDrag = true;
    setState(QAbstractItemView::DraggingState);
    const QPoint at = event->position().toPoint();
    const QRect area = viewport()->rect();
    const int margin = autoScrollMargin();
    if (at.y() < area.top() + margin || at.y() > area.bottom() - margin)
        startAutoScroll();
    const Qt::DropAction action = validateDrop ? validateDrop(proposal(*event)) : Qt::IgnoreAction;
    TreeDrops::answer(*event, action, [this] { clearDropTarget(); });
}

void FileOutlineView::dragLeaveEvent(QDragLeaveEvent* event)
{
    endDrag();
    event->accept();
}

void FileOutlineView::dropEvent(QDropEvent* event)
{
    DropProposal dropped = proposal(*event);
    const Qt::DropAction action = validateDrop ? validateDrop(dropped) : Qt::IgnoreAction;
    bool accepted = false;
    if (action != Qt::IgnoreAction && acceptDrop) {
        dropped.item = m_hasDropTarget ? QModelIndex(m_dropTarget) : QModelIndex();
        accepted = m_hasDropTarget && acceptDrop(dropped);
    }
    TreeDrops::finish(*event, accepted, [this] { endDrag(); });
}

void FileOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    m_drawingAlternate = option.features & QStyleOptionViewItem::Alternate;
    QTreeView::drawRow(painter, option, index);
    if (m_hasDropTarget && m_dropTarget.isValid() && index.siblingAtColumn(0) == QModelIndex(m_dropTarget)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor accent = palette().color(QPalette::Highlight);
        painter->setPen(QPen(accent, 2));
        accent.setAlphaF(0.2f);
        painter->setBrush(accent);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 4, 4);
        painter->restore();
    }
}

void FileOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    QStyleOptionViewItem row;
    initViewItemOption(&row);
    row.rect = rect;
    if (selectionModel() && selectionModel()->isSelected(index))
        row.state |= QStyle::State_Selected;
    row.features.setFlag(QStyleOptionViewItem::Alternate, m_drawingAlternate);
    ThemeRowView::drawRow(painter, row);
    QTreeView::drawBranches(painter, rect, index);
}

void FileOutlineView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    // A drop into the folder shown outlines the whole list.
    if (m_hasDropTarget && !m_dropTarget.isValid()) {
        QPainter painter(viewport());
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
    }
}

} // namespace vf
