#pragma once

#include "Prefs/GridValue.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStyledItemDelegate>

class QPainter;
class QPalette;

namespace vf {

class GridTableView;

// How one grid cell looks: one line of text, or a placeholder for a blob or null, and its own
// selection fill. Qt paints all cells through one delegate, so this is a value made per cell as
// it is painted; the archive listing can paint its columns with it too.
class GridCellView {
public:
    static constexpr int kShownScalars = 512;
    static constexpr int kPadding = 8;
    static constexpr int kLeadingPadding = 14;

    QString text;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool isPlaceholder = false;
    bool isSecondary = false;
    // Set by the owner from its selection before painting.
    bool isSelected = false;
    // From the cell's leading edge to its text.
    int leadingPadding = kPadding;

    GridCellView();

    void configure(const GridValue& value, bool numeric, bool leading, bool secondary);
    // The label colour for the current state; `emphasized` is a selection background of the host.
    QColor textColor(const QPalette& palette, bool emphasized = false) const;
    void paint(QPainter& painter, const QRect& rect, const QPalette& palette) const;

    // The first 512 scalars of a text, line feeds as spaces.
    static QString shownText(const QString& text);
};

// Paints the cells of a GridModel shown by a GridTableView, selected by the table's rectangle.
class GridCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridCellDelegate(GridTableView* table);

    // The look of the cell at an index of the table's model.
    GridCellView cell(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    GridTableView* m_table;
};

} // namespace vf
