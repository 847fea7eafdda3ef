#pragma once

#include <QPointer>
#include <QTextTable>

#include <vector>

namespace vf {

// A pipe table of a rendered Markdown text: the text table, how wide each column would like to
// be, and the fit of its columns to the width of the view. The document owns the text table;
// once it is gone, fitting does nothing.
class MarkdownTable {
public:
    static constexpr double minimumWidth = 28;
    static constexpr double maximumWidth = 400;
    // Border and padding of a cell: the part of a column's width its text cannot use.
    static constexpr double cellChrome = 18;

    MarkdownTable() = default;
    explicit MarkdownTable(QTextTable* table, std::size_t columns = 0);

    // Per column: at least 28, raised by every cell to the ceiling of its text width plus 18.
    std::vector<double> preferredWidths;
    // Of the view's text width, what the table cannot use: its indent and the margins, borders
    // and paddings of the frames around it.
    double availableInset = 0;
    // The target of the last successful fit; 0 before the first.
    double lastWidth = 0;

    QTextTable* table() const { return m_table.data(); }
    // Records a cell (row by row, left to right) for fitting.
    void add(const QTextTableCell& cell);
    std::size_t cellCount() const { return m_cells.size(); }

    // Gives the columns their widths for a view whose usable text width is `width`; nothing when
    // that target was the last one or the table has no columns. Throws MarkdownTextFailure when
    // the text builder refuses the widths ("table dimensions") or fails ("table fitting"), with
    // `lastWidth` unchanged.
    void fit(double width);

    // One width per column adding up to `available` (at least 1): clamped to 28…400, the surplus
    // shared by the columns of 100 or more (all when none is), a shortfall taken from each in
    // proportion to its width above min(width, 60), and below those floors a share of the floors.
    static std::vector<double> widths(const std::vector<double>& preferred, double available);

private:
    struct Position {
        int row;
        int column;
    };
    QPointer<QTextTable> m_table;
    std::vector<Position> m_cells;
};

} // namespace vf
