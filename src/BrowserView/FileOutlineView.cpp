#include "BrowserView/FileOutlineView.h"

#include "BrowserView/ListingModel.h"
#include "Views/FileViewKey.h"

#include <QHeaderView>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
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
}

int FileOutlineView::rowHeight(qint64 density, double nameTextSize)
{
    static constexpr int bases[] {22, 26, 32};
    const int base = bases[std::clamp<qint64>(density, 0, 2)];
    return base + static_cast<int>(std::ceil(nameTextSize - 13));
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
    // The topmost selected row: the least path of rows from the top (a selection of every row
    // of a big folder costs one pass).
    const auto pathOf = [](QModelIndex index) {
        std::vector<int> path;
        for (; index.isValid(); index = index.parent())
            path.push_back(index.row());
        std::ranges::reverse(path);
        return path;
    };
    QModelIndex start;
    std::vector<int> startPath;
    for (const QModelIndex& row : selection->selectedRows()) {
        std::vector<int> path = pathOf(row);
        if (!start.isValid() || path < startPath) {
            start = row;
            startPath = std::move(path);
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

} // namespace vf
