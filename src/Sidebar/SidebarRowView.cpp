/*
 * Paints sidebar rows through an item delegate and supplies the shape and colour of the selection
 * as free functions. paint() reads title, symbol and tint from model roles; the section flag picks
 * a header branch that returns early, while other rows get fill, icon and title in that order, so
 * the fill lies beneath. Text and untinted icons use the palette's Active group, so they look the
 * same in an inactive window.
 */
#include "Sidebar/SidebarRowView.h"

#include "Icons/Symbols.h"
#include "Sidebar/SidebarModel.h"
#include "Theme/ThemeStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace vf {

namespace SidebarRowView {

QRectF selectionRect(const QRectF& row)
{
    // A row 200 by 24 at the origin gives 180 by 22 at (10, 1).
    return row.adjusted(10, 1, -10, -1);
}

QColor selectionFill(const Look& look, const QPalette& palette)
{
    // Either flag alone is enough to choose the label colour over the accent.
    QColor fill = look.systemTheme || look.highContrast ? palette.color(QPalette::Active, QPalette::WindowText)
                                                        : look.accent;
    // Replaces any alpha the colour had, so a half transparent accent also fills at 0.1.
    fill.setAlphaF(look.highContrast ? 0.25f : 0.1f);
    return fill;
}

Look currentLook(const QPalette&)
{
    Look look;
    look.systemTheme = ThemeStyle::options().palette.isSystem();
    look.highContrast = ThemeStyle::highContrast();
    look.accent = ThemeStyle::accent().resolve();
    return look;
}

} // namespace SidebarRowView

namespace {

// Symbol sizes are given in points; pixels at the usual 96 per inch.
int pixels(int points)
{
    // Multiplies by 4/3, and the added 2 makes the integer division round up: 10 points give 42 /
    // 3 = 14 pixels, 14 points give 58 / 3 = 19.
    return (points * 4 + 2) / 3;
}

} // namespace

QColor SidebarCellView::ink(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor SidebarCellView::iconInk(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.7f);
    return color;
}

QSize SidebarCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Fixed whatever the font, which a view with uniform row heights relies on.
    size.setHeight(rowHeight);
    return size;
}

void SidebarCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view paints further rows with the same painter, so both ways out restore its font, pen
    // and brush.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    const QPalette& palette = option.palette;
    if (index.data(SidebarModel::IsSectionRole).toBool()) {
        QFont font = option.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        QColor color = ink(palette);
        color.setAlphaF(0.55f);
        painter->setPen(color);
        // Starts 10 pixels in, level with the left edge of the selection fill.
        const QRect text = rect.adjusted(iconLeading + 8, 0, -8, 0);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        painter->restore();
        return;
    }
    if (option.state & QStyle::State_Selected) {
        QPainterPath path;
        path.addRoundedRect(SidebarRowView::selectionRect(rect), SidebarRowView::cornerRadius,
                            SidebarRowView::cornerRadius);
        painter->fillPath(path, SidebarRowView::selectionFill(SidebarRowView::currentLook(palette), palette));
    }
    // The content sits inside the selection's inset.
    const QRect content = rect.adjusted(12, 0, -12, 0);
    const QVariant tintValue = index.data(SidebarModel::TintRole);
    const QColor tint = tintValue.isValid() ? tintValue.value<QColor>() : iconInk(palette);
    const QString symbol = index.data(SidebarModel::SymbolRole).toString();
    const QRect iconBox(content.left() + iconLeading, content.top(), iconWidth, content.height());
    const int side = pixels(tintValue.isValid() ? 10 : 14);
    // QRect::center() rounds down, hence the plus 1: a box 18 wide at 0 has its centre at 8, so a
    // 14 pixel icon starts at 2 and leaves 2 free on both sides.
    const QRect icon(iconBox.center().x() - side / 2 + 1, iconBox.center().y() - side / 2 + 1, side, side);
    if (symbol == QLatin1String("circle.fill") || symbol == QLatin1String("circle")) {
        // Tag dots are drawn, not looked up: every theme has them the same.
        if (symbol == QLatin1String("circle.fill")) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint);
        } else {
            painter->setPen(QPen(tint, 1.5));
            painter->setBrush(Qt::NoBrush);
        }
        // The inset of 1 keeps the outline, which reaches 0.75 beyond its path, inside the icon
        // square.
        painter->drawEllipse(QRectF(icon).adjusted(1, 1, -1, -1));
    } else if (std::optional<QImage> image = Symbols::image(symbol, icon.size() * painter->device()->devicePixelRatio())) {
        QPainter tinting(&*image);
        // Uses the symbol as a mask: SourceIn keeps its shape and swaps its colours for the tint.
        tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tinting.fillRect(image->rect(), tint);
        tinting.end();
        // The image was requested in device pixels, 38 for a 19 pixel icon at ratio 2, and is
        // drawn into the logical square.
        painter->drawImage(icon, *image);
    }
    // QRect::right() is the last pixel inside, hence the plus 1. In a row 200 wide the content
    // spans 12 to 187 and the icon box 14 to 31, so the label starts at 39 and is 147 wide.
    const QRect label(iconBox.right() + 1 + labelGap, content.top(), content.right() - iconBox.right() - labelGap - 2,
                      content.height());
    // A filled dot leaves the painter without a pen, and the title would not show unless one is
    // set again.
    painter->setPen(ink(palette));
    painter->setFont(option.font);
    painter->drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, label.width()));
    painter->restore();
}

} // namespace vf
