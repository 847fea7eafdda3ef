/*
 * Draws each column header in two passes: the style paints the section and its sort arrow without
 * a title, then the title is drawn in its own frame, elided so that it stops short of the arrow.
 * The first column uses a different frame from the others.
 */
#include "TablesView/GridHeaderView.h"

#include <QFontDatabase>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>

namespace vf {

QRect GridHeaderCell::interiorFrame(const QRect& frame)
{
    return frame.adjusted(5, 0, -5, 0);
}

QRect GridLeadingHeaderCell::interiorFrame(const QRect& frame)
{
    // A section 100 wide at x = 0 puts the title from 11 to 95, so the right inset stays 5, as in
    // the other columns.
    return QRect(frame.x() + 11, frame.y(), frame.width() - 16, frame.height());
}

GridHeaderView::GridHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setFont(titleFont());
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QFont GridHeaderView::titleFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

void GridHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    const QString title = option.text;
    // The title is kept aside and cleared here, or the style would draw it a second time.
    option.text.clear();
    // The section with its background and sort arrow, then the title in its own frame.
    // The style may leave its own clip behind; the title gets a clean state.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
    const QRect frame = logicalIndex == 0 ? GridLeadingHeaderCell::interiorFrame(rect) : GridHeaderCell::interiorFrame(rect);
    QRect textFrame = frame;
    if (option.sortIndicator != QStyleOptionHeader::None) {
        const QRect arrow = style()->subElementRect(QStyle::SE_HeaderArrow, &option, this);
        // An arrow at or before the frame's left edge leaves the title its full width. Otherwise a
        // frame ending at 94 with an arrow at 80 is cut to end at 78.
        if (arrow.isValid() && arrow.left() > frame.left())
            textFrame.setRight(std::min(frame.right(), arrow.left() - 2));
    }
    painter->save();
    painter->setFont(font());
    // An inactive window keeps the active title colour; only a disabled header changes it.
    painter->setPen(option.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QString shown = painter->fontMetrics().elidedText(title, Qt::ElideRight, textFrame.width());
    painter->drawText(textFrame, int((option.textAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    painter->restore();
}

} // namespace vf
