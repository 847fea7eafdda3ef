#pragma once

#include <QHeaderView>
#include <QRect>

namespace vf {

// Where a column title is drawn inside its section: 5 points in from both sides.
namespace GridHeaderCell {
QRect interiorFrame(const QRect& frame);
}

// The first column's title sits 11 points in and gives up 16 of its width, in line with the
// wider leading padding of that column's cells.
namespace GridLeadingHeaderCell {
QRect interiorFrame(const QRect& frame);
}

// The grid's column header: sections drawn by the style, titles in the frames above, in the
// small semibold header font the column widths are measured with.
class GridHeaderView final : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeaderView(QWidget* parent = nullptr);

    static QFont titleFont();

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

} // namespace vf
