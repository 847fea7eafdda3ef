/*
 * Shows the preview list as a tree and turns keys, clicks and drags into calls to the three
 * callbacks its owner sets. The view holds the row height, and its delegate reads it back whenever
 * a row is measured, so both agree after a change. Opening, the menu and the drag's data come from
 * those callbacks, and the view does without any that is unset. Before the menu is asked for, the
 * selection is settled, so that the callback can act on the selected row.
 */
#include "PreviewingView/PreviewOutlineView.h"

#include "PreviewingView/PreviewOutlineModel.h"
#include "ThemeView/ThemeRowView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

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

    // A hidden item's text is drawn at half its colour's alpha and its icon at 0.45, over the
    // row's own background and selection.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!index.data(PreviewOutlineModel::dimmedRole).toBool()) {
            ThemeRowView::paint(painter, option, index);
            return;
        }
        // The changes below go into a copy, since the view's own option is const and describes the
        // undimmed row.
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        drawRow(painter, row);
        // The style picks the text colour by selection and by window state, so both roles are
        // dimmed in all three groups. The alpha is multiplied, not replaced: a colour at 0.8 comes
        // out at 0.4.
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::HighlightedText}) {
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                QColor colour = row.palette.color(group, role);
                colour.setAlphaF(colour.alphaF() * dimmedText);
                row.palette.setColor(group, role, colour);
            }
        }
        if (!row.icon.isNull())
            row.icon = faded(row, painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
        const QStyle* style = row.widget ? row.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, row.widget);
    }

private:
    static constexpr double dimmedText = 0.5;
    static constexpr double dimmedIcon = 0.45;

    // Redraws the icon at reduced opacity onto a clear pixmap of the same pixel size and ratio. At
    // scale 2 an 18 x 18 icon can fill 36 x 36 pixels; without the copied ratio, the new pixmap
    // would count as 36 x 36 points. The disabled look wins over the selected one.
    static QIcon faded(const QStyleOptionViewItem& row, double scale)
    {
        const QIcon::Mode mode = !(row.state & QStyle::State_Enabled) ? QIcon::Disabled
                                 : (row.state & QStyle::State_Selected) ? QIcon::Selected : QIcon::Normal;
        const QPixmap icon = row.icon.pixmap(row.decorationSize, scale, mode);
        QPixmap faint(icon.size());
        faint.setDevicePixelRatio(icon.devicePixelRatio());
        faint.fill(Qt::transparent);
        QPainter painter(&faint);
        painter.setOpacity(dimmedIcon);
        painter.drawPixmap(0, 0, icon);
        painter.end();
        return QIcon(faint);
    }

    PreviewOutlineView& m_view;
};

} // namespace

// Adds the text's growth over 13 points, rounded up, to the base height. Density 1 with 14.5 point
// names gives 26 + 2 = 28; with 12 point names it gives 25. A density of 7 counts as 2, which
// keeps the array index in range.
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
    // Lets the view measure one row for all of them, which holds because the delegate gives every
    // row the same height.
    setUniformRowHeights(true);
    setIndentation(16);
    // The panes' list icon size.
    setIconSize(QSize(18, 18));
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // The view must not sort on a header click, as the order belongs to the listing. The header
    // still reports clicks and shows its arrow.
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
    // The keypad's Enter arrives with the keypad modifier, which is removed so that it opens like
    // Return. The key is consumed even with no callback set; with Shift, Ctrl or Alt it goes to
    // the base class.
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
    // The flags are passed along because setParent() without them would turn the popup into a
    // plain child widget. popup() returns at once, so the menu deletes itself when it closes.
    menu->setParent(this, menu->windowFlags());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

void PreviewOutlineView::startDrag(Qt::DropActions)
{
    // These are indexes of column 0, the column that has the icon used for the drag's picture
    // below.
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
