#pragma once

#include <QString>

#include <optional>
#include <variant>
#include <vector>

// The line-by-line difference of two texts: Myers' shortest edit script after the common head and
// tail are taken off, cut down to hunks with context. Pure functions of their inputs; any thread.
namespace vf::LineDiff {

enum class Kind { same, added, removed };

struct Line {
    Kind kind = Kind::same;
    QString text;                    // without its line break
    std::optional<int> oldNumber;    // from 1; none for an added line
    std::optional<int> newNumber;    // from 1; none for a removed line

    friend bool operator==(const Line&, const Line&) = default;
};

// A run of that many unchanged lines left out.
struct Gap {
    int count = 0;

    friend bool operator==(const Gap&, const Gap&) = default;
};

using Row = std::variant<Line, Gap>;

struct Result {
    std::vector<Row> rows;
    int added = 0;
    int removed = 0;

    bool isIdentical() const noexcept { return added == 0 && removed == 0; }

    friend bool operator==(const Result&, const Result&) = default;
};

inline constexpr int kDefaultContext = 3;
inline constexpr int kDefaultMaxLines = 50000;
inline constexpr int kDefaultMaxEdits = 2000;

// None when the texts together have more than `maxLines` lines, or differ by more than `maxEdits`
// added and removed lines.
std::optional<Result> compute(const QString& oldText, const QString& newText, int context = kDefaultContext,
                              int maxLines = kDefaultMaxLines, int maxEdits = kDefaultMaxEdits);

// The lines of a text: split at LF, one CR taken off each line's end, no empty last line.
std::vector<QString> lines(const QString& text);

// The edit script turning `oldLines` into `newLines` (lines as numbers); none past `maxEdits`.
std::optional<std::vector<Kind>> edits(const std::vector<int>& oldLines, const std::vector<int>& newLines,
                                       int maxEdits);

// The rows of the lines: every change with `context` lines around it, the rest as gaps; no rows
// when nothing changed.
std::vector<Row> hunks(const std::vector<Line>& lines, int context);

} // namespace vf::LineDiff
