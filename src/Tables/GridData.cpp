/*
 * Turns one page of cells into what a table preview needs: display strings, numeric flags, column
 * widths, a sorted order and copied text. orderedRows reads the numeric flag that
 * detectNumericColumns sets, so the flag has to be settled before sorting. Sorting leaves the rows
 * in place and yields row indices by display position; copiedText uses such a list to turn
 * selected display positions back into rows. Since a row may be shorter than the column list, cell
 * reads check the row's own length first. Sorting and copying poll the cancel token and leave by
 * exception.
 */
#include "Tables/GridData.h"

#include "Support/Format.h"
#include "Support/UTF8Length.h"
#include "Tables/GridNumber.h"

#include <QCollator>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

namespace vf {

namespace {

// The key of one row while sorting; the variant's index is the kind's rank: nulls, numbers,
// texts, blobs.
using SortValue = std::variant<std::monostate, GridNumber, QString, qint64>;

// Three-way result: negative, zero or positive. Kinds are compared first, so past that test both
// variants hold the same alternative and std::get cannot throw.
int compare(const SortValue& a, const SortValue& b, const QCollator& collator)
{
    if (a.index() != b.index())
        return a.index() < b.index() ? -1 : 1;
    switch (a.index()) {
    case 1: {
        const auto order = std::get<1>(a) <=> std::get<1>(b);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    case 2:
        return collator.compare(std::get<2>(a), std::get<2>(b));
    case 3: {
        const qint64 x = std::get<3>(a), y = std::get<3>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Two nulls are equal; the caller breaks the tie.
    default:
        return 0;
    }
}

// A cell missing from a short row sorts as empty text, not as null, so ascending it comes after
// nulls and numbers. In a numeric column a text that does not parse stays text: "n/a" sorts after
// 1000.
SortValue sortValue(const GridData& page, int row, int column, bool numeric)
{
    const GridData::Row& cells = page.rows[std::size_t(row)];
    if (std::size_t(column) >= cells.size())
        return QString();
    const GridValue& cell = cells[std::size_t(column)];
    switch (cell.kind()) {
    case GridValue::Case::blob:
        // Blobs are ordered by their size alone.
        return cell.bytes();
    case GridValue::Case::null:
        return std::monostate();
    case GridValue::Case::text:
        break;
    }
    QString text = cell.textValue();
    if (numeric) {
        if (auto number = GridNumber::parse(text))
            return std::move(*number);
    }
    return text;
}

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Bounds the layout work for very long cells, and replaces a width that is negative or not finite
// with the fallback of 80 points.
double measuredWidth(const QString& text, const QFontMetricsF& metrics)
{
    // The first 256 scalars, never splitting a surrogate pair.
    qsizetype end = 0;
    // Each pass counts one scalar but moves by one or two UTF-16 units; a lone surrogate counts as
    // one unit.
    for (int scalars = 0; end < text.size() && scalars < GridData::kMeasuredPrefix; ++scalars)
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    const double width = metrics.horizontalAdvance(text.left(end));
    return std::isfinite(width) && width >= 0 ? width : GridData::kFallbackWidth;
}

// UTF-8 length without encoding: a lone surrogate becomes U+FFFD, three bytes.

[[noreturn]] void tooLarge() { throw GridCopyError(GridCopyError::Case::tooLarge); }

} // namespace

QString GridCopyError::message() const { return QStringLiteral("Selection is too large to copy."); }

QString GridData::displayText(const GridValue& value)
{
    switch (value.kind()) {
    case GridValue::Case::text:
        return value.textValue();
    case GridValue::Case::blob:
        return QStringLiteral("BLOB \u00B7 ") + Format::bytes(value.bytes());
    case GridValue::Case::null:
        break;
    }
    return QStringLiteral("NULL");
}

bool GridData::hasCell(int row, int column) const
{
    // The sign tests must precede the casts, since a negative int would become a huge size_t, and
    // the row test must precede the indexing in the last term.
    return row >= 0 && std::size_t(row) < rows.size() && column >= 0 && std::size_t(column) < columns.size()
        && std::size_t(column) < rows[std::size_t(row)].size();
}

QString GridData::cellText(int row, int column) const
{
    return hasCell(row, column) ? displayText(rows[std::size_t(row)][std::size_t(column)]) : QString();
}

void GridData::detectNumericColumns(int sample)
{
    // A negative sample counts as zero, which leaves no texts to judge and so makes no column
    // numeric.
    const std::size_t taken = std::min(rows.size(), std::size_t(std::max(sample, 0)));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        int texts = 0;
        int numbers = 0;
        for (std::size_t r = 0; r < taken; ++r) {
            if (c >= rows[r].size() || rows[r][c].kind() != GridValue::Case::text)
                continue;
            const QString text = rows[r][c].textValue();
            if (text.isEmpty())
                continue;
            ++texts;
            if (GridNumber::parse(text))
                ++numbers;
        }
        // The 90% test in integers: 9 numbers in 10 texts pass (90 >= 90), 8 in 9 fail (80 < 81).
        // Without the first condition a column with no texts would pass as 0 >= 0.
        columns[c].isNumeric = texts >= 1 && 10 * numbers >= 9 * texts;
    }
}

void GridData::measureColumns()
{
    const QFontMetricsF header(systemFont(11, QFont::DemiBold));
    const QFontMetricsF cell(systemFont(12, QFont::Normal));
    // The system fonts here draw digits of one width already, so numeric columns measure with the
    // same face.
    const std::size_t sampled = std::min(rows.size(), std::size_t(kWidthSample));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        double width = measuredWidth(columns[c].title, header);
        // Once the width exceeds the maximum the clamp below decides the result, so further cells
        // need no measuring.
        for (std::size_t r = 0; r < sampled && width <= kMaximumWidth; ++r) {
            if (c < rows[r].size())
                width = std::max(width, measuredWidth(displayText(rows[r][c]), cell));
        }
        const double margin = c == 0 ? 22 : 16;
        // A measured width of 100.3 gives 22 + 101 + 2 = 125 in the first column and 119 in the
        // others; 10 gives 28 there and is raised to 48.
        columns[c].width = std::min(std::max(margin + std::ceil(width) + 2, kMinimumWidth), kMaximumWidth);
    }
}

std::vector<int> GridData::orderedRows(int column, bool ascending, const CancelToken& cancel) const
{
    std::vector<int> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // An unknown column yields the page's own order rather than an error.
    if (column < 0 || std::size_t(column) >= columns.size())
        return order;
    const bool numeric = columns[std::size_t(column)].isNumeric;
    // Keys are built once per row, so texts are parsed here and not again in each comparison.
    std::vector<SortValue> keys;
    keys.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r % kCancelStride == 0)
            cancel.throwIfCancelled();
        keys.push_back(sortValue(*this, int(r), column, numeric));
    }
    // One collator per task: a QCollator is not to be shared across threads.
    QCollator collator {QLocale()};
    // Digit runs inside texts compare by value, so "file2" comes before "file10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int r = compare(keys[std::size_t(a)], keys[std::size_t(b)], collator);
        // std::sort is not stable, so ties fall back to the row index. This holds in both
        // directions: equal rows keep page order even when descending.
        if (r == 0)
            return a < b;
        return ascending ? r < 0 : r > 0;
    });
    // The sort itself does not poll the token; a cancel that arrives during it takes effect here.
    cancel.throwIfCancelled();
    return order;
}

QString GridData::copiedText(const std::set<int>& rowSet, const std::set<int>& columnSet, const std::vector<int>& order,
                             const CancelToken& cancel) const
{
    QString output;
    qsizetype used = 0;
    const auto take = [&](qsizetype bytes) {
        // Subtracting avoids overflow: used never exceeds the limit, so the difference is never
        // negative. Callers take the bytes before appending, so the output does not grow past the
        // limit.
        if (kCopyLimit - used < bytes)
            tooLarge();
        used += bytes;
    };
    int written = 0;
    for (const int position : rowSet) {
        if (position < 0)
            continue;
        // The set is ascending, so every later position is out of range too.
        if (std::size_t(position) >= order.size())
            break;
        cancel.throwIfCancelled();
        const int row = order[std::size_t(position)];
        if (row < 0 || std::size_t(row) >= rows.size())
            continue;
        // The break goes before each row but the first one written, so skipped positions leave no
        // blank lines and the text has no trailing break.
        if (written++ > 0) {
            take(1);
            output += u'\n';
        }
        int column = 0;
        for (const int c : columnSet) {
            if (c < 0)
                continue;
            if (std::size_t(c) >= columns.size())
                break;
            if (column++ > 0) {
                take(1);
                output += u'\t';
            }
            // A cell missing from a short row gives an empty field, which keeps later columns
            // aligned.
            const QString text = cellText(row, c);
            if (text.contains(u'\t') || text.contains(u'\n') || text.contains(u'\r') || text.contains(u'"')) {
                const qsizetype quotes = text.count(u'"');
                // Each inner quote is doubled and two enclose the field: say "hi" has 8 bytes and
                // 2 quotes, so it takes 12.
                take(utf8Length(text) + quotes + 2);
                output += u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
            } else {
                take(utf8Length(text));
                output += text;
            }
        }
    }
    return output;
}

} // namespace vf
