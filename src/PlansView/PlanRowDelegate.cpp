/*
 * Paints plan steps straight into a list view and handles clicks on their check boxes, with no
 * widget per row. Painting asks the model for the step, builds its content and places it by the
 * shared row geometry. A click goes the other way: it is tested against the same geometry, then
 * written to the model as a check state. The one thing kept between calls is a cache of symbol
 * pixmaps.
 */
#include "PlansView/PlanRowDelegate.h"

#include "Icons/SymbolPixmap.h"
#include "PlansView/PlanRowContent.h"
#include "PlansView/PlanRowGeometry.h"
#include "PlansView/PlanStepsModel.h"
#include "PlansView/PlanTableRow.h"
#include "Theme/SystemColors.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace vf {

namespace {

// PlanRowGeometry counts from the row's own corner, while a delegate works in the view's
// coordinates. For a row 30 high that starts at y 90, the check box moves from y 7 to y 97. A part
// added to the geometry must join this list or it stays at the top of the view.
PlanRowGeometry geometryIn(const QRect& rect)
{
    PlanRowGeometry geometry = PlanRowGeometry::of(QSizeF(rect.size()));
    const QPointF origin = rect.topLeft();
    for (QRectF* part : {&geometry.checkbox, &geometry.icon, &geometry.before, &geometry.arrow, &geometry.after})
        part->translate(origin);
    return geometry;
}

void drawCentred(QPainter& painter, const QPixmap& pixmap, const QRectF& frame)
{
    if (pixmap.isNull())
        return;
    // The size is in logical pixels: a pixmap 24 pixels wide with a device pixel ratio of 2 takes
    // up 12.
    const QSizeF size = pixmap.deviceIndependentSize();
    painter.drawPixmap(QPointF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2), pixmap);
}

} // namespace

PlanRowDelegate::PlanRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// The key holds the tint with its alpha, so a faded icon and a full one are separate entries. The
// reference points into the hash and may not outlive the next insertion: use it before calling
// this again, as paint does.
const QPixmap& PlanRowDelegate::symbol(const QString& name, int size, const QColor& tint) const
{
    const QString key = QStringLiteral("%1@%2#%3").arg(name).arg(size).arg(tint.rgba(), 8, 16);
    auto found = m_symbols.find(key);
    if (found == m_symbols.end())
        found = m_symbols.insert(key, symbolPixmap(name, size, tint));
    return *found;
}

void PlanRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast also fails for a proxy model placed in between, and such rows get the standard
    // painting.
    const auto* model = qobject_cast<const PlanStepsModel*>(index.model());
    if (!model) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const PlanRowContent content =
        PlanRowContent::of(model->step(index.row()), model->base(), model->isEditable(), option.palette);
    const PlanRowGeometry geometry = geometryIn(option.rect);
    PlanTableRow {.isLast = index.row() == model->rowCount() - 1}.drawBackground(*painter, QRectF(option.rect),
                                                                               option.palette);
    if (content.check.visible) {
        QStyleOptionButton box;
        box.rect = geometry.checkbox.toAlignedRect();
        box.palette = option.palette;
        box.state = (content.check.checked ? QStyle::State_On : QStyle::State_Off)
            | (content.check.enabled ? QStyle::State_Enabled : QStyle::State_None);
        // The view's own style draws the box, so it matches real check boxes there; without a
        // widget the application's style stands in.
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
    }
    // The opacity is folded into the alpha: an opaque tint at 0.45 becomes a tint with alpha 0.45.
    const QColor tint = SystemColors::withAlpha(content.icon.tint, content.icon.tint.alphaF() * content.icon.opacity);
    drawCentred(*painter, symbol(content.icon.symbol, PlanRowIcon::size, tint), geometry.icon);
    drawCentred(*painter, symbol(QStringLiteral("arrow.right"), 10, SystemColors::tertiaryLabel(option.palette)),
                geometry.arrow);
    paintStyledText(*painter, content.names.before, geometry.before);
    paintStyledText(*painter, content.names.after, geometry.after);
}

// The height must not depend on the index, because the list lays out its rows with uniform item
// sizes.
QSize PlanRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // No width of its own: a row spans the list, and names are cut to fit it.
    return QSize(1, PlanRowGeometry::rowHeight);
}

bool PlanRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    const auto type = event->type();
    // This test has to come before the cast below, which holds only for mouse events.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    // The model decides through its flags which rows can be switched.
    if (!(model->flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !geometryIn(option.rect).checkbox.contains(mouse->position()))
        return false;
    // The press and a double click are taken too, so they neither select nor toggle twice.
    if (type != QEvent::MouseButtonRelease)
        return true;
    const bool isOn = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The result of setData is passed on, so a change the model turns down leaves the event
    // unhandled.
    return model->setData(index, isOn ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace vf
