/*
 * Checks the line diff from its parts up to the whole: splitting a text into lines, finding an
 * edit script, and folding unchanged lines into gaps. Fixed texts are paired with the exact rows
 * and counts expected. The edit script is also tested on random sequences, by replaying it on the
 * old one and comparing its length with a separately computed shortest. The limits have a test of
 * their own, because a comparison that is too large gives no result, which differs from the empty
 * result for equal texts.
 */
#include "Transfers/LineDiff.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>

namespace vf {
namespace {

using LineDiff::Gap;
using LineDiff::Kind;
using LineDiff::Line;
using LineDiff::Row;

QString numbered(int count, int changedAt = 0, const QString& change = {})
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << (i == changedAt ? change : QStringLiteral("line %1").arg(i));
    return out.join(u'\n') + u'\n';
}

Row same(int oldNumber, int newNumber)
{
    return Line{Kind::same, QStringLiteral("line %1").arg(oldNumber), oldNumber, newNumber};
}

TEST(LineDiffTest, SplitsLinesAsTheEditorWroteThem)
{
    // An empty text has no lines at all, while a lone line feed is one empty line. Splitting
    // "a\n\n" at the line feeds gives "a" and two empty pieces; dropping one of them leaves two
    // lines.
    const struct {
        QString text;
        std::vector<QString> expected;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("a"), {QStringLiteral("a")}},
        {QStringLiteral("a\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\nb\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\r\nb\r\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        // Only one empty piece goes; the second line feed leaves an empty last line.
        {QStringLiteral("a\n\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("\n"), {QString()}},
        // One carriage return per line is a line break's; a second belongs to the text.
        {QStringLiteral("a\r\r\nb\r"), {QStringLiteral("a\r"), QStringLiteral("b")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineDiff::lines(c.text), c.expected) << c.text.toStdString();
}

TEST(LineDiffTest, AnswersTheRowsOfEachCase)
{
    const QString thirty = numbered(30);
    const QString thirtyChanged = numbered(30, 10, QStringLiteral("changed"));
    const QString composed = QStringLiteral("caf\u00e9\n");
    const QString decomposed = QStringLiteral("cafe\u0301\n");
    // The numbers after the rows are the added and removed counts. In the case that needs a
    // search, trimming "h" and "t" leaves a, b, a against b, a, b; two lines can be kept, so one
    // is removed and one added.
    const struct {
        const char* name;
        QString oldText;
        QString newText;
        std::optional<LineDiff::Result> expected;
    } cases[] = {
        {"equal texts", QStringLiteral("a\nb\n"), QStringLiteral("a\nb\n"), LineDiff::Result{}},
        {"only a final line feed", QStringLiteral("a\nb"), QStringLiteral("a\nb\n"), LineDiff::Result{}},
        {"LF against CRLF", QStringLiteral("a\nb\nc\n"), QStringLiteral("a\r\nb\r\nc\r\n"), LineDiff::Result{}},
        {"canonically equivalent lines", composed, decomposed, LineDiff::Result{}},
        {"both empty", QString(), QString(), LineDiff::Result{}},
        {"empty against three lines", QString(), QStringLiteral("x\ny\nz"),
         LineDiff::Result{{Line{Kind::added, QStringLiteral("x"), std::nullopt, 1},
                           Line{Kind::added, QStringLiteral("y"), std::nullopt, 2},
                           Line{Kind::added, QStringLiteral("z"), std::nullopt, 3}},
                          3, 0}},
        {"two lines against empty", QStringLiteral("x\ny\n"), QString(),
         LineDiff::Result{{Line{Kind::removed, QStringLiteral("x"), 1, std::nullopt},
                           Line{Kind::removed, QStringLiteral("y"), 2, std::nullopt}},
                          0, 2}},
        {"line 10 of 30 changed", thirty, thirtyChanged,
         LineDiff::Result{{Gap{6}, same(7, 7), same(8, 8), same(9, 9),
                           Line{Kind::removed, QStringLiteral("line 10"), 10, std::nullopt},
                           Line{Kind::added, QStringLiteral("changed"), std::nullopt, 10}, same(11, 11),
                           same(12, 12), same(13, 13), Gap{17}},
                          1, 1}},
        {"a line inserted at the top", QStringLiteral("a\nb\nc\nd\ne\n"), QStringLiteral("new\na\nb\nc\nd\ne\n"),
         LineDiff::Result{{Line{Kind::added, QStringLiteral("new"), std::nullopt, 1},
                           Line{Kind::same, QStringLiteral("a"), 1, 2}, Line{Kind::same, QStringLiteral("b"), 2, 3},
                           Line{Kind::same, QStringLiteral("c"), 3, 4}, Gap{2}},
                          1, 0}},
        // The middle holds a repeated line, so the search, not the trimming, finds the script.
        {"search in the middle", QStringLiteral("h\na\nb\na\nt\n"), QStringLiteral("h\nb\na\nb\nt\n"),
         LineDiff::Result{{Line{Kind::same, QStringLiteral("h"), 1, 1},
                           Line{Kind::removed, QStringLiteral("a"), 2, std::nullopt},
                           Line{Kind::same, QStringLiteral("b"), 3, 2}, Line{Kind::same, QStringLiteral("a"), 4, 3},
                           Line{Kind::added, QStringLiteral("b"), std::nullopt, 4},
                           Line{Kind::same, QStringLiteral("t"), 5, 5}},
                          1, 1}},
    };
    for (const auto& c : cases) {
        const std::optional<LineDiff::Result> found = LineDiff::compute(c.oldText, c.newText);
        EXPECT_EQ(found, c.expected) << c.name;
        if (found && c.expected && c.expected->rows.empty()) {
            EXPECT_TRUE(found->isIdentical()) << c.name;
        }
    }
}

TEST(LineDiffTest, GivesNothingBeyondTheLimits)
{
    QStringList many;
    for (int i = 0; i < 25000; ++i)
        many << QStringLiteral("row %1").arg(i);
    const QString old = many.join(u'\n');
    // A final line feed adds no line, so both texts have 25,000 lines, 50,000 together. The other
    // text has one line more, and as that is a single edit, the line count is what refuses it.
    const QString same = old + QStringLiteral("\n");
    const QString oneMore = old + QStringLiteral("\nlast");

    // Exactly the line limit together is still compared; one more line is not.
    const auto atLimit = LineDiff::compute(old, same);
    ASSERT_TRUE(atLimit);
    EXPECT_TRUE(atLimit->isIdentical());
    EXPECT_EQ(LineDiff::compute(old, oneMore), std::nullopt);

    // 2,001 changed lines against a small limit and the default one, even when only added.
    QStringList changed = many.mid(0, 2001);
    for (QString& line : changed)
        line += QStringLiteral(" changed");
    const QString shortOld = many.mid(0, 2001).join(u'\n');
    const QString shortNew = changed.join(u'\n');
    // Each replaced line costs a removal and an addition, 4,002 edits here. Against an empty text
    // the same lines cost 2,001, one above the default limit that the thousand replaced lines
    // below just reach.
    EXPECT_EQ(LineDiff::compute(shortOld, shortNew), std::nullopt);
    EXPECT_EQ(LineDiff::compute(QString(), shortNew), std::nullopt);
    EXPECT_EQ(LineDiff::compute(QStringLiteral("a\nb\nc\n"), QStringLiteral("x\ny\nz\n"), 3, 100, 5), std::nullopt);
    EXPECT_TRUE(LineDiff::compute(QStringLiteral("a\nb\nc\n"), QStringLiteral("x\ny\nz\n"), 3, 100, 6));
    // 1,000 replaced lines are 2,000 edits: still within the default limit.
    const auto thousand =
        LineDiff::compute(many.mid(0, 1000).join(u'\n'), changed.mid(0, 1000).join(u'\n'));
    ASSERT_TRUE(thousand);
    EXPECT_EQ(thousand->added, 1000);
    EXPECT_EQ(thousand->removed, 1000);
}

// The number of edits of a shortest script, by the longest common subsequence.
int shortestEdits(const std::vector<int>& a, const std::vector<int>& b)
{
    // Cell [i][j] holds the length of the longest common subsequence of a from i on and b from j
    // on. The extra row and column stay 0 for the empty ends.
    std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    // Runs backwards because a cell reads the ones after it. The test comes before the decrement,
    // so the unsigned index reaches 0 without wrapping round.
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
    // A kept element saves one removal and one addition. For 0, 1, 0 against 1, 0, 1 the longest
    // common part is 2, so 3 + 3 - 4 = 2 edits.
    return int(a.size() + b.size()) - 2 * lcs[0][0];
}

TEST(LineDiffTest, ScriptsAreShortestAndTurnTheOldLinesIntoTheNew)
{
    std::mt19937 random(20);
    for (int round = 0; round < 2000; ++round) {
        std::uniform_int_distribution<int> length(0, 12);
        std::uniform_int_distribution<int> symbol(0, 3);
        std::vector<int> a(std::size_t(length(random)));
        std::vector<int> b(std::size_t(length(random)));
        for (int& x : a)
            x = symbol(random);
        for (int& x : b)
            x = symbol(random);

        const auto steps = LineDiff::edits(a, b, 2000);
        ASSERT_TRUE(steps);
        std::vector<int> rebuilt;
        std::size_t i = 0;
        std::size_t j = 0;
        int count = 0;
        // Replays the script: a kept line moves both positions, an added one moves j and a removed
        // one moves i. The bounds are asserted before the indexing, so a wrong script fails and
        // does not read past the end.
        for (const Kind kind : *steps) {
            if (kind == Kind::same) {
                ASSERT_LT(i, a.size());
                ASSERT_LT(j, b.size());
                ASSERT_EQ(a[i], b[j]);
                rebuilt.push_back(a[i++]);
                ++j;
            } else if (kind == Kind::added) {
                ASSERT_LT(j, b.size());
                rebuilt.push_back(b[j++]);
                ++count;
            } else {
                ASSERT_LT(i, a.size());
                ++i;
                ++count;
            }
        }
        EXPECT_EQ(i, a.size());
        EXPECT_EQ(rebuilt, b);
        EXPECT_EQ(count, shortestEdits(a, b)) << "round " << round;
        // A limit below the shortest script finds none.
        if (count > 0) {
            EXPECT_EQ(LineDiff::edits(a, b, count - 1), std::nullopt) << "round " << round;
        }
    }
}

TEST(LineDiffTest, HunksKeepContextAroundEachChangeAndJoinOverlaps)
{
    std::vector<Line> lines;
    for (int i = 1; i <= 20; ++i)
        lines.push_back(Line{Kind::same, QStringLiteral("line %1").arg(i), i, i});
    lines[4].kind = Kind::added;    // line 5
    lines[9].kind = Kind::removed;  // line 10: contexts of 5 and 10 meet
    const std::vector<Row> rows = LineDiff::hunks(lines, 2);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows.front(), Row(Gap{2}));
    EXPECT_EQ(std::get<Line>(rows[1]).text, QStringLiteral("line 3"));
    EXPECT_EQ(std::get<Line>(rows[10]).text, QStringLiteral("line 12"));
    EXPECT_EQ(rows.back(), Row(Gap{8}));

    EXPECT_TRUE(LineDiff::hunks({lines[0], lines[1]}, 3).empty());
    // A change at the very end with no context leaves only the gap before it.
    std::vector<Line> last(lines.begin() + 10, lines.end());
    last.back().kind = Kind::added;
    const std::vector<Row> tail = LineDiff::hunks(last, 0);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0], Row(Gap{9}));
}

} // namespace
} // namespace vf
