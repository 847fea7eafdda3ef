/*
 * Charges texts and bare counters against Markdown allowances and checks what remains. Reserving a
 * text spends its UTF-16 units and its lines together. A charge larger than what is left throws
 * and leaves the counter as it was, so a failed charge is never partial.
 */
#include "Markdown/MarkdownBlock.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

struct TextCost {
    const char16_t* text;
    qint64 units;
    qint64 lines;
};

TEST(MarkdownBudget, ReserveTextCountsUnitsAndLineSeparatorsButNotCR)
{
    // The line count starts at one and grows with each separator, so even an empty text pays a
    // line. A carriage return costs a unit but no line: "a\r\nb" is four units and two lines.
    const TextCost cases[] = {
        {u"", 0, 1},
        {u"a\u2028b", 3, 2},
        {u"a\r\nb", 4, 2},
        {u"a\u2029b\nc", 5, 3},
        {u"\n", 1, 2},
    };
    for (const TextCost& c : cases) {
        MarkdownBudget budget;
        const MarkdownBudget start = budget;
        budget.reserveText(QString::fromUtf16(c.text));
        EXPECT_EQ(start.units - budget.units, c.units) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(start.lines - budget.lines, c.lines) << QString::fromUtf16(c.text).toStdString();
        // With the two charged counters put back, equality compares all the others.
        MarkdownBudget others = budget;
        others.units = start.units;
        others.lines = start.lines;
        EXPECT_EQ(others, start) << "only units and lines are charged";
    }
}

TEST(MarkdownBudget, TheWholeUnitAllowancePaysAndOneMoreUnitDoesNot)
{
    MarkdownBudget exact;
    exact.reserveText(QString(1048576, u'a'));
    EXPECT_EQ(exact.units, 0);

    MarkdownBudget over;
    EXPECT_THROW(over.reserveText(QString(1048577, u'a')), MarkdownLimitExceeded);
    EXPECT_EQ(over.units, MarkdownBudget().units) << "a refused charge takes nothing";
    EXPECT_EQ(over.lines, MarkdownBudget().lines) << "units are tested before lines";
}

TEST(MarkdownBudget, EightThousandOneHundredNinetyTwoLinesPayAndTheNextDoesNot)
{
    MarkdownBudget budget;
    // 8191 line feeds make 8192 lines, so nothing remains for the one line of an empty text.
    budget.reserveText(QString(8191, u'\n'));
    EXPECT_EQ(budget.lines, 0);
    EXPECT_THROW(budget.reserveText(QString()), MarkdownLimitExceeded);
}

TEST(MarkdownBudget, AChargeNeverTakesAnAllowanceBelowZero)
{
    qint64 nodes = 2;
    MarkdownBudget::charge(nodes);
    MarkdownBudget::charge(nodes);
    EXPECT_EQ(nodes, 0);
    EXPECT_THROW(MarkdownBudget::charge(nodes), MarkdownLimitExceeded);
    EXPECT_EQ(nodes, 0);

    qint64 cells = 5;
    EXPECT_THROW(MarkdownBudget::charge(cells, 6), MarkdownLimitExceeded);
    EXPECT_EQ(cells, 5);
    MarkdownBudget::charge(cells, 5);
    EXPECT_EQ(cells, 0);
}

} // namespace
} // namespace vf
