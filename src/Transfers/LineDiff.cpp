/*
 * Turns two texts into rows of changed lines with context. compute() splits both, gives equal
 * lines equal numbers and hands those to edits(), which takes off the common head and tail and
 * leaves only the middle to the search. trace() runs forward and saves its state before each pass;
 * script() walks those states backwards to recover the path, so both must choose their steps
 * through stepsDown(). hunks() then drops the unchanged lines far from a change. A passed limit
 * comes back as nullopt, not as a partial result.
 */
#include "Transfers/LineDiff.h"

#include <QHash>

#include <algorithm>
#include <cstddef>

namespace vf::LineDiff {

namespace {

// The furthest old positions on the diagonals -(d + 1) … d + 1, as they stood before pass d,
// for every pass; kept in one array, pass d starting at d² + 2d.
class Trace {
public:
    void append(const std::vector<int>& v, int offset, int d)
    {
        // Pass d reads diagonals up to d + 1 either way, so 2d + 3 values are saved: 3, then 5,
        // then 7. Pass 2 thus starts at 3 + 5 = 8. Passes must be appended in order from 0, or
        // at() looks in the wrong place.
        m_values.insert(m_values.end(), v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        ++m_passes;
    }
    int passes() const noexcept { return m_passes; }
    // V[k] of pass d.
    int at(int d, int k) const { return m_values[std::size_t(d) * std::size_t(d) + 2 * std::size_t(d) + std::size_t(k + d + 1)]; }

private:
    std::vector<int> m_values;
    int m_passes = 0;
};

bool stepsDown(int k, int d, int below, int above)
{
    // On a tie the removal is taken, and at the last diagonal always.
    return k == -d || (k != d && below < above);
}

// Myers' forward greedy search; none when it needs more than `limit` edits.
std::optional<Trace> trace(const int* a, int n, const int* b, int m, int limit)
{
    const int offset = limit + 1;
    std::vector<int> v(std::size_t(2 * limit + 3), 0);
    Trace found;
    for (int d = 0; d <= limit; ++d) {
        found.append(v, offset, d);
        // After d edits only diagonals of d's parity can be reached, so the neighbours k - 1 and k
        // + 1 still hold the previous pass's values and one array is enough.
        for (int k = -d; k <= d; k += 2) {
            int x = stepsDown(k, d, v[std::size_t(offset + k - 1)], v[std::size_t(offset + k + 1)])
                        ? v[std::size_t(offset + k + 1)]
                        : v[std::size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[std::size_t(offset + k)] = x;
            if (x >= n && y >= m)
                return found;
        }
    }
    return std::nullopt;
}

// Works from (n, m) back to the origin and reverses at the end. For old 1 2 and new 2 3 the search
// ends in pass 2; the walk gives added, same, removed, which becomes removed, same, added.
std::vector<Kind> script(const Trace& found, int n, int m)
{
    std::vector<Kind> steps;
    int x = n;
    int y = m;
    for (int d = found.passes() - 1; d >= 0; --d) {
        const int k = x - y;
        const int previous = stepsDown(k, d, found.at(d, k - 1), found.at(d, k + 1)) ? k + 1 : k - 1;
        const int px = d == 0 ? 0 : found.at(d, previous);
        const int py = px - previous;
        // Within a pass the matches follow the edit, so walking back they come off first, until
        // one coordinate meets the previous point. If that is x, the edit was a step down: an
        // added line.
        while (x > px && y > py) {
            steps.push_back(Kind::same);
            --x;
            --y;
        }
        if (d > 0) {
            steps.push_back(x == px ? Kind::added : Kind::removed);
            x = px;
            y = py;
        }
    }
    std::ranges::reverse(steps);
    return steps;
}

} // namespace

std::vector<QString> lines(const QString& text)
{
    std::vector<QString> pieces;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = text.indexOf(QChar(u'\n'), start);
        QString piece = text.mid(start, end < 0 ? -1 : end - start);
        if (piece.endsWith(QChar(u'\r')))
            piece.chop(1);
        pieces.push_back(std::move(piece));
        if (end < 0)
            break;
        start = end + 1;
    }
    // A closing line break leaves one empty piece behind it: "a" with one break gives one line,
    // with two breaks two, and empty text gives none. The loop has pushed at least one piece, so
    // back() is valid.
    if (pieces.back().isEmpty())
        pieces.pop_back();
    return pieces;
}

std::optional<std::vector<Kind>> edits(const std::vector<int>& oldLines, const std::vector<int>& newLines,
                                       int maxEdits)
{
    const std::size_t oldCount = oldLines.size();
    const std::size_t newCount = newLines.size();
    std::size_t head = 0;
    while (head < oldCount && head < newCount && oldLines[head] == newLines[head])
        ++head;
    // Bounds the tail to what the head left over, so no line counts twice: old 1 1 and new 1 1 1
    // give head 2, tail 0 and one added line.
    const std::size_t rest = std::min(oldCount, newCount) - head;
    std::size_t tail = 0;
    while (tail < rest && oldLines[oldCount - 1 - tail] == newLines[newCount - 1 - tail])
        ++tail;

    const int n = int(oldCount - head - tail);
    const int m = int(newCount - head - tail);
    // An insertion or removal alone needs no search, yet it is held to the same limit.
    if (n + m > maxEdits && (n == 0 || m == 0))
        return std::nullopt;

    std::vector<Kind> steps(head, Kind::same);
    if (n == 0) {
        steps.insert(steps.end(), std::size_t(m), Kind::added);
    } else if (m == 0) {
        steps.insert(steps.end(), std::size_t(n), Kind::removed);
    } else {
        // Removing all and adding all takes n + m edits, so a larger limit would only enlarge the
        // array.
        const std::optional<Trace> found =
            trace(oldLines.data() + head, n, newLines.data() + head, m, std::min(maxEdits, n + m));
        if (!found)
            return std::nullopt;
        const std::vector<Kind> middle = script(*found, n, m);
        steps.insert(steps.end(), middle.begin(), middle.end());
    }
    steps.insert(steps.end(), tail, Kind::same);
    return steps;
}

std::vector<Row> hunks(const std::vector<Line>& lines, int context)
{
    const std::size_t count = lines.size();
    std::vector<bool> marked(count, false);
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (lines[i].kind == Kind::same)
            continue;
        changed = true;
        const std::size_t from = i >= std::size_t(context) ? i - std::size_t(context) : 0;
        const std::size_t to = std::min(count - 1, i + std::size_t(context));
        std::fill(marked.begin() + std::ptrdiff_t(from), marked.begin() + std::ptrdiff_t(to) + 1, true);
    }
    std::vector<Row> rows;
    if (!changed)
        return rows;
    // With ten lines, a change at index 5 and context 3, indexes 2 to 8 are marked: a gap of 2,
    // seven lines, a gap of 1.
    int unmarked = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!marked[i]) {
            ++unmarked;
            continue;
        }
        if (unmarked > 0)
            rows.emplace_back(Gap{unmarked});
        unmarked = 0;
        rows.emplace_back(lines[i]);
    }
    if (unmarked > 0)
        rows.emplace_back(Gap{unmarked});
    return rows;
}

std::optional<Result> compute(const QString& oldText, const QString& newText, int context, int maxLines,
                              int maxEdits)
{
    const std::vector<QString> oldLines = lines(oldText);
    const std::vector<QString> newLines = lines(newText);
    if (oldLines.size() + newLines.size() > std::size_t(std::max(maxLines, 0)))
        return std::nullopt;

    // Lines compare as numbers; canonically equivalent texts get the same number.
    QHash<QString, int> numbers;
    // Both texts go through the one table; with a table each, their numbers couldn't be compared.
    const auto number = [&numbers](const std::vector<QString>& texts) {
        std::vector<int> out;
        out.reserve(texts.size());
        for (const QString& text : texts) {
            const QString key = text.normalized(QString::NormalizationForm_C);
            auto found = numbers.constFind(key);
            if (found == numbers.constEnd())
                found = numbers.insert(key, int(numbers.size()));
            out.push_back(*found);
        }
        return out;
    };
    const std::vector<int> oldNumbers = number(oldLines);
    const std::vector<int> newNumbers = number(newLines);

    const std::optional<std::vector<Kind>> steps = edits(oldNumbers, newNumbers, std::max(maxEdits, 0));
    if (!steps)
        return std::nullopt;

    Result result;
    std::vector<Line> made;
    made.reserve(steps->size());
    std::size_t oldAt = 0;
    std::size_t newAt = 0;
    for (const Kind kind : *steps) {
        switch (kind) {
        case Kind::same:
            // The old text is shown; the new one may differ from it in normal form.
            made.push_back({kind, oldLines[oldAt], int(oldAt + 1), int(newAt + 1)});
            ++oldAt;
            ++newAt;
            break;
        case Kind::added:
            made.push_back({kind, newLines[newAt], std::nullopt, int(newAt + 1)});
            ++newAt;
            ++result.added;
            break;
        case Kind::removed:
            made.push_back({kind, oldLines[oldAt], int(oldAt + 1), std::nullopt});
            ++oldAt;
            ++result.removed;
            break;
        }
    }
    result.rows = hunks(made, std::max(context, 0));
    return result;
}

} // namespace vf::LineDiff
