#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>
#include <QStyledItemDelegate>

namespace vf {

// How a sidebar row shows that it is selected: a lightly tinted rounded rectangle, the same
// whether or not the window is active. Both faces of the sidebar draw it.
namespace SidebarRowView {

// The theme facts the fill depends on.
struct Look {
    bool systemTheme = true;
    bool highContrast = false;
    QColor accent;
};

// The row's rectangle inset 10 by 1.
QRectF selectionRect(const QRectF& row);
inline constexpr double cornerRadius = 8;
// The label colour (system theme or high contrast) or the accent, at 0.1, or 0.25 with high
// contrast.
QColor selectionFill(const Look& look, const QPalette& palette);
// The look of the applied theme.
Look currentLook(const QPalette& palette);

} // namespace SidebarRowView

// Draws a sidebar row: the selection fill, the symbol 18 points wide 2 points from the leading
// edge, and the one-line title 7 points after it, in colours that do not change with selection.
// Section rows show their title as a small header. Main thread only.
class SidebarCellView final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int iconLeading = 2;
    static constexpr int iconWidth = 18;
    static constexpr int labelGap = 7;
    static constexpr int rowHeight = 24;

    // The theme's panel colours for labels and icons.
    static QColor ink(const QPalette& palette);
    static QColor iconInk(const QPalette& palette);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace vf
