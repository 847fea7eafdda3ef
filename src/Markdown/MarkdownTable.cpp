/*
 * Fits the columns of a rendered table to the width of the view. add() notes where each cell sits,
 * and fit() turns a view width into column widths through widths(), then hands them with the cells
 * to the text builder. Positions are kept instead of cells, so each fit looks the cells up afresh
 * in the table.
 */
#include "Markdown/MarkdownTable.h"

#include "Markdown/MarkdownTextFailure.h"
#include "Previews/WQPreviewTextBuilder.h"

#include <algorithm>
#include <numeric>

namespace vf {

QString MarkdownTextFailure::message() const
{
    return error.description.isEmpty() ? error.operation : error.description;
}

MarkdownTable::MarkdownTable(QTextTable* table, std::size_t columns)
    : preferredWidths(columns, minimumWidth)
    , m_table(table)
{
}

void MarkdownTable::add(const QTextTableCell& cell)
{
    m_cells.push_back({cell.row(), cell.column()});
}

void MarkdownTable::fit(double width)
{
    const double target = std::max(width - availableInset, 1.0);
    // The target is at least 1 and `lastWidth` starts at 0, so the first fit always gets past the
    // comparison.
    if (target == lastWidth || preferredWidths.empty() || !m_table)
        return;
    const std::vector<double> columns = widths(preferredWidths, target);
    std::vector<QTextTableCell> cells;
    cells.reserve(m_cells.size());
    for (const Position& at : m_cells) {
        // A position outside the table's present rows and columns is left out.
        if (at.row < m_table->rows() && at.column < m_table->columns())
            cells.push_back(m_table->cellAt(at.row, at.column));
    }
    PreviewTextError error;
    if (!WQPreviewTextBuilder::fitTable(*m_table, cells, columns, target, &error))
        throw MarkdownTextFailure(std::move(error));
    // Set after the throw, so a failed fit is tried again at the same width.
    lastWidth = target;
}

std::vector<double> MarkdownTable::widths(const std::vector<double>& preferred, double available)
{
    if (preferred.empty())
        return {};
    std::vector<double> clamped(preferred.size());
    std::transform(preferred.begin(), preferred.end(), clamped.begin(),
                   [](double w) { return std::clamp(w, minimumWidth, maximumWidth); });
    const double sum = std::accumulate(clamped.begin(), clamped.end(), 0.0);
    std::vector<double> result = clamped;
    // Preferred 50, 150 and 200 with 500 available: the surplus of 100 goes to the two wide
    // columns, giving 50, 200 and 250.
    if (available >= sum) {
        const auto wide = [](double w) { return w >= 100; };
        const auto wideCount = std::count_if(clamped.begin(), clamped.end(), wide);
        const double share = (available - sum) / double(wideCount > 0 ? wideCount : std::ssize(clamped));
        for (std::size_t i = 0; i < clamped.size(); ++i) {
            if (wideCount == 0 || wide(clamped[i]))
                result[i] += share;
        }
        return result;
    }
    std::vector<double> floors(clamped.size());
    std::transform(clamped.begin(), clamped.end(), floors.begin(), [](double w) { return std::min(w, 60.0); });
    const double floorSum = std::accumulate(floors.begin(), floors.end(), 0.0);
    for (std::size_t i = 0; i < clamped.size(); ++i) {
        // Here `available` is below `sum`, so the divisor is above zero. Preferred 50, 150 and 200
        // have the floors 50, 60 and 60: 285 available gives 50, 105 and 130, while 85 gives 25,
        // 30 and 30.
        if (available > floorSum)
            result[i] = floors[i] + (available - floorSum) * (clamped[i] - floors[i]) / (sum - floorSum);
        else
            result[i] = std::max(available, 1.0) * floors[i] / floorSum;
    }
    return result;
}

} // namespace vf
