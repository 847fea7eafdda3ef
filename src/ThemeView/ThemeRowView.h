#pragma once

#include <QRectF>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace vf {

// The rows of themed lists and tables: every second row in the theme's alternating colour while
// the theme colours surfaces, and the selection as a rounded plate in the theme's colours while a
// theme other than System is applied without high contrast. Otherwise the style draws the rows as
// it always does. As a delegate it draws plain cells; the program's own cell delegates call
// drawRow() first and then draw their content. Main thread only.
class ThemeRowView : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr double plateInsetX = 4;
    static constexpr double plateInsetY = 1;
    static constexpr double plateRadius = 4;

    // Paints what the theme paints under a cell. When it painted the selection, `option` is no
    // longer selected and carries the selected-text colour as its text, so that the content drawn
    // next sits on the plate; the result is true then.
    static bool drawRow(QPainter* painter, QStyleOptionViewItem& option);
    // The plate of a row: its rectangle inset 4 by 1.
    static QRectF plateRect(const QRectF& row);
    // Switches the alternating rows of a view on or off, for the rows shown now as well.
    static void updateAlternatingRows(QAbstractItemView& in, bool enabled);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace vf
