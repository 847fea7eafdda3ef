/*
 * Tests the status text for a set of results, the view modes that can show them, and the outline
 * columns that are resized to make room for a location column. The column test is one sequence on
 * a fake outline: restoring relies on the widths saved while making room.
 */
#include "Browser/PaneResults.h"
#include "PaneHostFakes.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace vf;
using namespace vf::test;

namespace {

TEST(PaneResults, StatusTexts)
{
    // Both counts appear when fewer are shown than matched, as in 200 of 500. Otherwise the shown
    // count is used, so 3 matched with 7 shown reads "7 results". An empty summary gives an empty
    // list, not a list with an empty text.
    struct Case {
        PaneResults::Tally tally;
        std::int64_t shown;
        QStringList expected;
    } cases[] = {
        {PaneResults::Matched{500}, 200, {QStringLiteral("Top 200 of 500 results")}},
        {PaneResults::Matched{500}, 500, {QStringLiteral("500 results")}},
        {PaneResults::Matched{0}, 0, {QStringLiteral("0 results")}},
        {PaneResults::Matched{1}, 1, {QStringLiteral("1 result")}},
        {PaneResults::Matched{3}, 7, {QStringLiteral("7 results")}},
        {PaneResults::Summary{}, 4, {}},
        {PaneResults::Summary{QStringLiteral("3 groups")}, 4, {QStringLiteral("3 groups")}},
    };
    // A default-constructed QLocale is the current default. It is put back at the end because the
    // default is shared by the whole process and would carry over into later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        PaneResults results;
        results.tally = c.tally;
        EXPECT_EQ(results.status(c.shown), c.expected) << c.shown;
    }
    QLocale::setDefault(before);
}

TEST(PaneResults, OnlyListGridAndGalleryShowResults)
{
    EXPECT_TRUE(PaneResults::supports(BrowserViewMode::list));
    EXPECT_TRUE(PaneResults::supports(BrowserViewMode::grid));
    EXPECT_TRUE(PaneResults::supports(BrowserViewMode::gallery));
    EXPECT_FALSE(PaneResults::supports(BrowserViewMode::columns));
    EXPECT_FALSE(PaneResults::supports(BrowserViewMode::treemap));
}

TEST(PaneResults, MakingRoomForWhereNarrowsAndRestoresTheColumns)
{
    FakeOutline outline;
    outline.columns[QStringLiteral("modified")] = {200, false};
    outline.columns[QStringLiteral("kind")] = {90, true};
    outline.columns[QStringLiteral("location")] = {150, true};
    PaneResults results;
    results.makeRoomForWhere(outline);
    EXPECT_EQ(outline.columns[QStringLiteral("modified")].width, 130);
    // kind grows from 90 to 120 although it is hidden, while modified shrinks from 200 to 130.
    EXPECT_EQ(outline.columns[QStringLiteral("kind")].width, 120);
    EXPECT_FALSE(outline.columns[QStringLiteral("location")].hidden);
    EXPECT_FALSE(outline.columns.contains(QStringLiteral("created"))) << "a missing column is not made";
    // The two are modified and kind; location changes its visibility, not its width.
    EXPECT_EQ(results.widthsBefore.size(), 2u);

    results.restoreColumns(outline);
    EXPECT_EQ(outline.columns[QStringLiteral("modified")].width, 200);
    EXPECT_EQ(outline.columns[QStringLiteral("kind")].width, 90);
    EXPECT_TRUE(outline.columns[QStringLiteral("location")].hidden);
    EXPECT_TRUE(results.widthsBefore.empty());
    EXPECT_FALSE(outline.columns.contains(QStringLiteral("created")));
}

} // namespace
