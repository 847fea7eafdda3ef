#include "GridView/FileCollectionView.h"

#include "GridView/FileCollectionViewDelegate.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace vf {

FileCollectionView::FileCollectionView(GridLayout& layout, FileCollectionHost& host, QWidget* parent)
    : QAbstractItemView(parent), m_layout(layout), m_host(host)
{
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectItems);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(false);
    setMouseTracking(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

int FileCollectionView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect FileCollectionView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_layout.itemCount)
        return {};
    return m_layout.frame(index.row()).translated(0, -verticalOffset()).toAlignedRect();
}

void FileCollectionView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= m_layout.itemCount)
        return;
    const QRectF frame = m_layout.frame(index.row());
    const int height = viewport()->height();
    const int top = verticalOffset();
    int target = top;
    if (hint == PositionAtTop)
        target = int(frame.top() - m_layout.insets.top());
    else if (hint == PositionAtBottom)
        target = int(std::ceil(frame.bottom()) - height);
    else if (hint == PositionAtCenter)
        target = int(frame.center().y() - height / 2.0);
    else if (frame.top() < top)
        target = int(frame.top() - m_layout.rowSpacing);
    else if (frame.bottom() > top + height)
        target = int(std::ceil(frame.bottom() + m_layout.rowSpacing) - height);
    verticalScrollBar()->setValue(target);
}

QModelIndex FileCollectionView::indexAt(const QPoint& point) const
{
    if (!model())
        return {};
    const std::optional<int> found = m_layout.index(QPointF(point.x(), point.y() + verticalOffset()));
    return found ? model()->index(*found, 0, rootIndex()) : QModelIndex();
}

std::pair<int, int> FileCollectionView::visibleRange() const
{
    const QRectF shown(0, verticalOffset(), viewport()->width(), viewport()->height());
    return m_layout.indexes(shown);
}

void FileCollectionView::relayout()
{
    m_layout.setWidth(viewport()->width());
    m_layout.prepare(model() ? model()->rowCount(rootIndex()) : 0);
    updateGeometries();
    viewport()->update();
}

QModelIndex FileCollectionView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    if (!model() || m_layout.itemCount == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int count = m_layout.itemCount;
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    const int row = current.row();
    const int columns = m_layout.columns;
    const int pageRows = std::max(1, int(viewport()->height() / (m_layout.metrics.cellHeight() + m_layout.rowSpacing)));
    int next = row;
    switch (action) {
    case MoveLeft:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveRight:
    case MoveNext:
        next = row + 1;
        break;
    case MoveUp:
        next = row - columns;
        break;
    case MoveDown:
        // From a row above the last, Down goes to the last item when the cell below is empty.
        next = row + columns < count ? row + columns : (row / columns < (count - 1) / columns ? count - 1 : row);
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = count - 1;
        break;
    case MovePageUp:
        next = std::max(0, row - pageRows * columns);
        break;
    case MovePageDown:
        next = std::min(count - 1, row + pageRows * columns);
        break;
    }
    if (next < 0 || next >= count)
        next = row;
    return model()->index(next, 0, rootIndex());
}

void FileCollectionView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags)
{
    if (!model() || !selectionModel())
        return;
    const QRectF area = QRectF(rect.normalized()).translated(0, verticalOffset());
    const auto [first, last] = m_layout.indexes(area);
    QItemSelection selection;
    int runStart = -1;
    for (int i = first; i <= last; ++i) {
        const bool hit = i < last && m_layout.frame(i).intersects(area.adjusted(0, 0, 1, 1));
        if (hit && runStart < 0)
            runStart = i;
        if (!hit && runStart >= 0) {
            selection.select(model()->index(runStart, 0, rootIndex()), model()->index(i - 1, 0, rootIndex()));
            runStart = -1;
        }
    }
    selectionModel()->select(selection, flags);
}

QRegion FileCollectionView::visualRegionForSelection(const QItemSelection&) const
{
    // Only the visible rows are ever drawn: redrawing them is cheaper than measuring the selection.
    return viewport()->rect();
}

void FileCollectionView::updateGeometries()
{
    m_layout.setWidth(viewport()->width());
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count != m_layout.itemCount || m_layout.shouldInvalidate(viewport()->width()))
        m_layout.prepare(count);
    const double pitch = m_layout.metrics.cellHeight() + m_layout.rowSpacing;
    verticalScrollBar()->setSingleStep(std::max(1, int(pitch / 3)));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_layout.contentSize().height())) - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void FileCollectionView::paintEvent(QPaintEvent*)
{
    if (!model() || !paintItem)
        return;
    QPainter painter(viewport());
    const int offset = verticalOffset();
    const auto [first, last] = visibleRange();
    for (int row = first; row < last; ++row)
        paintItem(painter, row, m_layout.frame(row).translated(0, -offset));
}

void FileCollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
}

void FileCollectionView::keyPressEvent(QKeyEvent* event)
{
    if (const std::optional<FileViewKey> key = FileViewKey::from(*event)) {
        if (m_host.handleKey(*key)) {
            event->accept();
            return;
        }
        if (key->kind == FileViewKey::typed) {
            event->ignore();
            return;
        }
    }
    QAbstractItemView::keyPressEvent(event);
}

void FileCollectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && onDoubleClick) {
        onDoubleClick(index.row());
        event->accept();
        return;
    }
    QAbstractItemView::mouseDoubleClickEvent(event);
}

void FileCollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && !selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    else if (!index.isValid())
        clearSelection();
    if (onContextMenu)
        onContextMenu(event->globalPos());
    event->accept();
}

void FileCollectionView::focusInEvent(QFocusEvent* event)
{
    QAbstractItemView::focusInEvent(event);
    m_host.focusChanged();
}

void FileCollectionView::focusOutEvent(QFocusEvent* event)
{
    QAbstractItemView::focusOutEvent(event);
    m_host.focusChanged();
}

bool FileCollectionView::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        m_host.focusChanged();
    if (event->type() == QEvent::DragLeave || event->type() == QEvent::Drop)
        m_host.endDrop();
    return QAbstractItemView::event(event);
}

} // namespace vf
