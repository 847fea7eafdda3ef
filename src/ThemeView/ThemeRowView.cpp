/*
 * Paints the theme's share of an item view's row before the cell's content. paint() works on a
 * copy of the option, and drawRow() takes the selected state off it once the plate is down, so the
 * base delegate adds no selection of its own. Each cell draws the whole row's plate clipped to
 * itself, and the pieces join into one shape.
 */
#include "ThemeView/ThemeRowView.h"

#include "Theme/ThemeStyle.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>
#include <QTreeView>

namespace vf {

namespace {

bool drawsThemedSelection()
{
    return !ThemeStyle::options().palette.isSystem() && !ThemeStyle::highContrast();
}

// The whole row a cell belongs to, so that a row's cells share one plate: the columns' extent in
// a table or tree, the view's width in a list.
QRect rowRect(const QStyleOptionViewItem& option)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view)
        return option.rect;
    const QHeaderView* header = nullptr;
    if (const auto* table = qobject_cast<const QTableView*>(view))
        header = table->horizontalHeader();
    else if (const auto* tree = qobject_cast<const QTreeView*>(view))
        header = tree->header();
    // Columns 500 long scrolled by 30 give a rectangle from -30 to 470, the same for each cell of
    // the row.
    if (header && header->length() > 0)
        return QRect(-header->offset(), option.rect.top(), header->length(), option.rect.height());
    return QRect(0, option.rect.top(), view->viewport()->width(), option.rect.height());
}

} // namespace

QRectF ThemeRowView::plateRect(const QRectF& row)
{
    // A row of 200 by 24 at 0, 0 gives a plate of 192 by 22 at 4, 1.
    return row.adjusted(plateInsetX, plateInsetY, -plateInsetX, -plateInsetY);
}

bool ThemeRowView::drawRow(QPainter* painter, QStyleOptionViewItem& option)
{
    const bool alternate = (option.features & QStyleOptionViewItem::Alternate) && ThemeStyle::colorsSurfaces();
    const bool selected = (option.state & QStyle::State_Selected) && drawsThemedSelection();
    if (!alternate && !selected)
        return false;
    // The style has filled the cell already, with the native alternating colour or the
    // selection: the theme's row goes over it.
    if (alternate)
        painter->fillRect(option.rect, ThemeStyle::surface(ThemeSurfaceRole::alternatingRow).resolve());
    else
        painter->fillRect(option.rect, option.palette.brush(QPalette::Normal, QPalette::Base));
    // An alternating row without a themed selection ends here with its option unchanged, so false
    // tells the caller to draw as usual.
    if (!selected)
        return false;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const bool emphasized = (option.state & QStyle::State_Active) && view && view->hasFocus();
    QPainterPath plate;
    plate.addRoundedRect(plateRect(rowRect(option)), plateRadius, plateRadius);
    painter->save();
    // Without the clip, each cell's full-width plate would cover the content already drawn in its
    // neighbours.
    painter->setClipRect(option.rect);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(plate, ThemeStyle::selection(emphasized).resolve());
    painter->restore();
    // Content now counts as unselected and takes its colour from Text or WindowText, so both get
    // the selected-text colour.
    option.state &= ~QStyle::State_Selected;
    const QColor text = ThemeStyle::selectedText().resolve();
    option.palette.setColor(QPalette::Text, text);
    option.palette.setColor(QPalette::WindowText, text);
    return true;
}

void ThemeRowView::updateAlternatingRows(QAbstractItemView& in, bool enabled)
{
    in.setAlternatingRowColors(enabled);
    in.viewport()->update();
}

void ThemeRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    drawRow(painter, row);
    QStyledItemDelegate::paint(painter, row, index);
}

} // namespace vf
