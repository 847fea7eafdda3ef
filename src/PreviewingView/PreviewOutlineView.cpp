#include "PreviewingView/PreviewOutlineView.h"

#include "ThemeView/ThemeRowView.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

// The theme's rows, each the outline's row height whatever its text asks for.
class PreviewRowDelegate final : public ThemeRowView {
public:
    explicit PreviewRowDelegate(PreviewOutlineView& view) : ThemeRowView(&view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(ThemeRowView::sizeHint(option, index).width(), m_view.rowHeight());
    }

private:
    PreviewOutlineView& m_view;
};

} // namespace

int PreviewOutlineView::rowHeight(qint64 density, double nameTextSize)
{
    const int base = rowHeights[std::clamp<qint64>(density, 0, 2)];
    return base + int(std::ceil(nameTextSize - 13));
}

PreviewOutlineView::PreviewOutlineView(QWidget* parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("previewOutline"));
    setItemDelegate(new PreviewRowDelegate(*this));
    setUniformRowHeights(true);
    setIndentation(16);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setSortingEnabled(false);
    header()->setSectionsMovable(false);
    header()->setSortIndicatorShown(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(this, &QAbstractItemView::doubleClicked, this, [this] {
        if (onOpen)
            onOpen();
    });
}

void PreviewOutlineView::setRowHeight(int height)
{
    if (height == m_rowHeight)
        return;
    m_rowHeight = height;
    // Uniform rows keep the first row's height until the layout is made again.
    scheduleDelayedItemsLayout();
}

void PreviewOutlineView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (onOpen)
            onOpen();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void PreviewOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // The menu key acts on the selected row; a click on the row under the pointer. Context events
    // arrive through the viewport, in its coordinates.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (const QModelIndexList rows = selectionModel()->selectedRows(); !rows.isEmpty())
            at = viewport()->mapToGlobal(visualRect(rows.constFirst()).center());
    } else if (const QModelIndex row = indexAt(event->pos()); row.isValid()) {
        selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selectionModel()->clearSelection();
    }
    QMenu* menu = onContextMenu ? onContextMenu() : nullptr;
    if (!menu)
        return;
    menu->setParent(this, menu->windowFlags());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

void PreviewOutlineView::startDrag(Qt::DropActions)
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty() || !dragData)
        return;
    QMimeData* data = dragData(rows.constFirst());
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QIcon icon = rows.constFirst().data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull())
        drag->setPixmap(icon.pixmap(32, 32));
    // The panel changes nothing on disk: a row is only ever copied.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

} // namespace vf
