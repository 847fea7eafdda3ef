/*
 * Lays out sized items as a squarified treemap. tiles drops the items without a positive size,
 * sorts the rest, folds the small ones together and hands the byte counts to squarify, whose
 * rectangles come back in the same order and are matched up by index. squarify scales the values
 * to areas, then cuts row after row off the rectangle that is left, while rowEnd decides where
 * each row stops.
 */
#include "Views/Treemap.h"

#include "Support/Saturating.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Built with -ffp-contract=off (see CMakeLists.txt): a fused multiply-add would change the last
// bits of the rectangles on machines that have one.

namespace vf::Treemap {

namespace {

// NaN fails the first comparison, so it is refused along with zero, negatives and infinity.
bool positiveFinite(double value)
{
    return value > 0 && value < std::numeric_limits<double>::infinity();
}

// The values scaled to fill the rectangle's area; none when that is impossible.
std::optional<std::vector<double>> areas(const std::vector<double>& values, const QRectF& rect)
{
    const double width = rect.width();
    const double height = rect.height();
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0) || values.empty())
        return std::nullopt;
    double sum = 0;
    for (double value : values) {
        if (!positiveFinite(value))
            return std::nullopt;
        sum += value;
    }
    if (!(sum > 0) || !std::isfinite(sum))
        return std::nullopt;
    // Scaled areas add up to the rectangle: values 6 and 2 in a 4 × 4 one give a scale of 2 and
    // areas 12 and 4.
    const double scale = (width * height) / sum;
    if (!positiveFinite(scale))
        return std::nullopt;
    std::vector<double> scaled;
    scaled.reserve(values.size());
    for (double value : values)
        scaled.push_back(scale * value);
    return scaled;
}

struct RowEnd {
    std::size_t end;
    double sum;
};

// Where the row that begins at start ends (exclusive): values join while the worst aspect
// ratio of the row does not grow.
RowEnd rowEnd(std::size_t start, const std::vector<double>& areas, double side)
{
    const double s2 = side * side;
    const double first = areas[start];
    double sum = first;
    double max = first;
    double min = first;
    // A row's worst ratio follows from its sum, largest and smallest area alone. With side 4 and
    // areas 8, 4, 4, the 8 by itself gives 2; adding a 4 gives 144 / 64 = 2.25, so the row ends
    // after the 8.
    double worst = std::max((s2 * first) / (first * first), (first * first) / (s2 * first));
    for (std::size_t k = start + 1; k < areas.size(); ++k) {
        const double v = areas[k];
        const double newSum = sum + v;
        if (v < min)
            min = v;
        if (max <= v)
            max = v;
        const double q = newSum * newSum;
        const double r1 = (s2 * max) / q;
        const double r2 = q / (s2 * min);
        const double newWorst = r1 <= r2 ? r2 : r1;
        // The sum returned leaves out the value at k, which opens the next row. An equal ratio
        // still lets a value join.
        if (newWorst > worst)
            return {k, sum};
        sum = newSum;
        worst = newWorst;
    }
    return {areas.size(), sum};
}

} // namespace

std::vector<QRectF> squarify(const std::vector<double>& values, const QRectF& rect)
{
    if (values.empty())
        return {};
    const std::optional<std::vector<double>> scaled = areas(values, rect);
    // tiles reads one frame per value by index, so a failed layout must still return as many
    // rectangles, all empty.
    if (!scaled)
        return std::vector<QRectF>(values.size(), QRectF(0, 0, 0, 0));
    const std::vector<double>& a = *scaled;
    std::vector<QRectF> result;
    result.reserve(values.size());
    double rx = rect.x();
    double ry = rect.y();
    double rw = rect.width();
    double rh = rect.height();
    std::size_t j = 0;
    const std::size_t n = values.size();
    while (true) {
        // Rounding can use up the rectangle before the values run out; the rest get empty
        // rectangles to keep the count.
        if (!(rw > 0) || !(rh > 0)) {
            while (result.size() < n)
                result.emplace_back(rx, ry, 0, 0);
            return result;
        }
        const double side = rh < rw ? rh : rw;
        const RowEnd row = rowEnd(j, a, side);
        const bool last = row.end == n;
        // R wider than high: the row is a column along its left edge; otherwise a strip along its top.
        const bool column = rw >= rh;
        const double across = column ? rw : rh;
        const double along = column ? rh : rw;
        // The last row takes all that is left, so rounding leaves no gap, just as the last cell of
        // a row takes the remaining length. Areas 8, 4, 4 in a 4 × 4 rectangle give a column 8 / 4
        // = 2 wide, then two 2 × 2 squares in the 2 × 4 rest.
        const double t = last ? across : std::min(across, row.sum / along);
        const double from = column ? ry : rx;
        const double limit = from + along;
        double position = from;
        for (std::size_t k = j; k < row.end; ++k) {
            const double remaining = std::max(limit - position, 0.0);
            double length = 0;
            if (k + 1 == row.end)
                length = remaining;
            else if (t > 0)
                length = std::min(a[k] / t, remaining);
            result.push_back(column ? QRectF(rx, position, t, length) : QRectF(position, ry, length, t));
            position += length;
        }
        if (column) {
            rx = rx + t;
            rw = std::max(rw - t, 0.0);
        } else {
            ry = ry + t;
            rh = std::max(rh - t, 0.0);
        }
        if (last)
            return result;
        j = row.end;
    }
}

std::vector<TreemapTile> tiles(const std::vector<TreemapItem>& items, const QRectF& rect, double minArea, int maxTiles)
{
    std::vector<const TreemapItem*> sized;
    sized.reserve(items.size());
    for (const TreemapItem& item : items) {
        if (item.bytes && *item.bytes > 0)
            sized.push_back(&item);
    }
    // Stable, so items of equal size keep their given order and their places.
    std::stable_sort(sized.begin(), sized.end(),
                     [](const TreemapItem* a, const TreemapItem* b) { return *a->bytes > *b->bytes; });
    std::int64_t total = 0;
    for (const TreemapItem* item : sized)
        total = saturatingAdd(total, *item->bytes);
    const double width = rect.width();
    const double height = rect.height();
    if (total <= 0 || !std::isfinite(width) || !std::isfinite(height) || width <= 4 || height <= 4)
        return {};

    const double area = width * height;
    const double totalBytes = double(total);
    std::size_t kept = 0;
    int otherCount = 0;
    std::int64_t otherTotal = 0;
    const TreemapItem* lastFolded = nullptr;
    for (const TreemapItem* item : sized) {
        // One place is held back for the folded tile: with maxTiles 3 at most two items are kept
        // here. The comparison is done in 64 bits so that subtracting 1 cannot overflow.
        const bool room = std::int64_t(kept) < std::int64_t(maxTiles) - 1;
        const double share = double(*item->bytes) / totalBytes;
        if (room && minArea <= area * share) {
            ++kept;
            continue;
        }
        ++otherCount;
        otherTotal = saturatingAdd(otherTotal, *item->bytes);
        lastFolded = item;
    }

    std::vector<TreemapTile> result;
    result.reserve(kept + 1);
    const auto itemTile = [](const TreemapItem& item) {
        return TreemapTile {pathKey(item.url), item, *item.bytes, 0, {}};
    };
    // Sizes only fall and room never comes back once gone, so the kept items are exactly the first
    // ones of sized.
    for (std::size_t i = 0; i < kept; ++i)
        result.push_back(itemTile(*sized[i]));
    // A single folded item is shown as itself in the place held back, and being the smallest it
    // belongs at the end.
    if (otherCount == 1) {
        result.push_back(itemTile(*lastFolded));
    } else if (otherCount > 1) {
        TreemapTile other {otherKey(), std::nullopt, otherTotal, otherCount, {}};
        // The folded sum can outweigh kept tiles, so it goes before the first smaller one: 50 and
        // 20 with a folded 30 become 50, 30, 20.
        const auto place = std::find_if(result.begin(), result.end(),
                                        [&](const TreemapTile& tile) { return tile.bytes < otherTotal; });
        result.insert(place, std::move(other));
    }

    std::vector<double> values;
    values.reserve(result.size());
    for (const TreemapTile& tile : result)
        values.push_back(double(tile.bytes));
    const std::vector<QRectF> frames = squarify(values, rect);
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i].frame = frames[i];
    return result;
}

std::string pathKey(const URL& url)
{
    // URL::path() already drops a folder location's trailing "/"; a spelled one goes the same way.
    std::string path = url.path();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

const std::string& otherKey()
{
    // The length must be given: read as a plain C string, the key would end at its leading NUL and
    // be empty.
    static const std::string key("\0other", 6);
    return key;
}

bool contains(const QRectF& rect, const QPointF& point)
{
    return point.x() >= rect.left() && point.x() < rect.left() + rect.width() && point.y() >= rect.top()
        && point.y() < rect.top() + rect.height();
}

int folderShadeIndex(const std::string& key)
{
    // Unsigned products wrap and no outside seed enters, so a key keeps its shade from run to run.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char byte : key)
        h = (h ^ byte) * 1099511628211ULL;
    return int(h % 7);
}

} // namespace vf::Treemap
