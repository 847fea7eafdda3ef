#pragma once

#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Prefs/GridValue.h"

#include <QString>

#include <set>
#include <vector>

namespace vf {

struct GridColumn {
    QString title;
    // Sorts by number value and is drawn with digits of equal width.
    bool isNumeric = false;
    // Points.
    double width = 80;
};

// The copied text would pass the 8 MiB limit; nothing is copied.
class GridCopyError final : public Error {
public:
    enum class Case { tooLarge };
    explicit GridCopyError(Case value = Case::tooLarge) : value(value) {}
    Case value;
    QString message() const override;
    friend bool operator==(const GridCopyError& a, const GridCopyError& b) { return a.value == b.value; }
};

// One page of cells as every table preview shows it. A row may be shorter than the columns;
// cells past the last column are never shown, searched, measured or copied.
class GridData {
public:
    using Row = std::vector<GridValue>;

    static constexpr int kNumericSample = 200;
    static constexpr int kWidthSample = 100;
    static constexpr int kMeasuredPrefix = 256;
    static constexpr double kFallbackWidth = 80;
    static constexpr double kMinimumWidth = 48;
    static constexpr double kMaximumWidth = 260;
    static constexpr qsizetype kCopyLimit = 8 * 1024 * 1024;
    static constexpr int kCancelStride = 128;

    GridData() = default;
    GridData(std::vector<GridColumn> columns, std::vector<Row> rows)
        : columns(std::move(columns))
        , rows(std::move(rows))
    {}

    std::vector<GridColumn> columns;
    std::vector<Row> rows;

    // The text a cell shows, copies and is searched by: the text, "BLOB · <size>" or "NULL".
    static QString displayText(const GridValue& value);
    // The display text of rows[row][column], or empty when the row has no such cell.
    QString cellText(int row, int column) const;
    // Whether rows[row] has a cell in that column (and the column exists).
    bool hasCell(int row, int column) const;

    // A column is numeric when at least 90% of its non-empty texts among the first `sample` rows parse.
    void detectNumericColumns(int sample);
    // Needs a QGuiApplication (fonts); safe off the main thread.
    void measureColumns();

    // Display order: position = display row, value = index into rows. Throws vf::Cancelled.
    std::vector<int> orderedRows(int column, bool ascending, const CancelToken& cancel = {}) const;
    // Tab-separated text of the selected display rows × columns. Throws vf::Cancelled or GridCopyError.
    QString copiedText(const std::set<int>& rows, const std::set<int>& columns, const std::vector<int>& order,
                       const CancelToken& cancel = {}) const;
};

} // namespace vf
