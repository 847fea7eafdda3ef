#include "Views/MatchedName.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vf {
namespace {

std::vector<std::pair<int, int>> spans(const QString& name, const QList<int>& matches)
{
    QFont bold;
    bold.setBold(true);
    std::vector<std::pair<int, int>> result;
    for (const auto& range : MatchedName::highlights(name, matches, bold, Qt::red))
        result.emplace_back(range.start, range.length);
    return result;
}

TEST(FileCellDelegate, MatchPositionsCountCharactersNotUtf16Units)
{
    using Spans = std::vector<std::pair<int, int>>;
    // h, é (precomposed), l, l, o: positions 0 and 2 are the h and the first l.
    EXPECT_EQ(spans(QStringLiteral("h\u00e9llo"), {0, 2}), (Spans {{0, 1}, {2, 1}}));
    // é written as e + combining accent is one character of two units.
    EXPECT_EQ(spans(QStringLiteral("he\u0301llo"), {1, 2}), (Spans {{1, 2}, {3, 1}}));
    // A family emoji joined with zero-width joiners is one character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_EQ(spans(family + QStringLiteral("x"), {0, 1}), (Spans {{0, int(family.size())}, {int(family.size()), 1}}));
    // Positions at or past the end (a name shown without its extension) are ignored.
    EXPECT_EQ(spans(QStringLiteral("ab"), {1, 2, 7}), (Spans {{1, 1}}));
    EXPECT_TRUE(spans(QString(), {0}).empty());
}

} // namespace
} // namespace vf
