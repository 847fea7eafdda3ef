/*
 * Tests the grid search on two levels: the finder that turns a query into matching cells, and the
 * search object that runs it asynchronously and moves a table from match to match. Small pages are
 * built by hand, with a display order that maps each display position to a page row. The search
 * tests pass in a recording table and a status callback, then wait until an expected status
 * arrives. Where timing matters, a gated read holds results back, so a test decides which query is
 * answered first.
 */
#include "Tables/GridSearch.h"

#include "Platform/Sleep.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace vf {
namespace {

using namespace std::chrono_literals;

GridValue t(const char* text) { return GridValue::text(QString::fromUtf8(text)); }

GridData page(std::vector<GridData::Row> rows, int columns = 2)
{
    GridData data;
    for (int c = 0; c < columns; ++c)
        data.columns.push_back({QString::number(c)});
    data.rows = std::move(rows);
    return data;
}

std::vector<int> pageOrder(const GridData& data)
{
    std::vector<int> order(data.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    return order;
}

std::vector<GridMatch> found(const GridData& data, const std::vector<int>& order, const char* query)
{
    const GridMatches matches = GridFinder::matches(data, order, QString::fromUtf8(query), {});
    EXPECT_FALSE(matches.truncated);
    return matches.cells;
}

TEST(GridFinder, MatchesDisplayTextsIgnoringCaseAndAccents)
{
    // The third row has a cell beyond the two declared columns, which must not match. The last row
    // has just one cell, so the finder must not read past its end.
    const GridData data = page({{t("Résumé"), GridValue::null()},
                                {GridValue::blob(10), t("RESUME draft")},
                                {t("nothing"), t("x"), t("resume past the last column")},
                                {t("resume")}});
    const std::vector<int> order = pageOrder(data);
    struct Case {
        const char* query;
        std::vector<GridMatch> cells;
    };
    // Nulls and blobs are searched by the text shown for them: blob(10) is found by both "blob"
    // and "10 bytes". An empty query finds nothing instead of matching every cell.
    const std::vector<Case> cases = {
        {"resume", {{0, 0}, {1, 1}, {3, 0}}},
        {"RÉSUMÉ", {{0, 0}, {1, 1}, {3, 0}}},
        {"null", {{0, 1}}},
        {"blob", {{1, 0}}},
        {"10 bytes", {{1, 0}}},
        {"absent", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(found(data, order, c.query), c.cells);
    }
    EXPECT_EQ(found(data, {}, "resume"), std::vector<GridMatch> {});
}

TEST(GridFinder, MatchesComeInDisplayOrder)
{
    // With the order {2, 7, 0, -1, 1}, row 2 is at position 0, row 0 at position 2 and row 1 at
    // position 4. Positions 1 and 3 are skipped but still counted, so "a3" in row 1 is reported as
    // {4, 1}.
    const GridData data = page({{t("a1"), t("a2")}, {t("b1"), t("a3")}, {t("a4"), t("b2")}});
    // Display position 0 shows page row 2; positions naming no page row are skipped.
    EXPECT_EQ(found(data, {2, 7, 0, -1, 1}, "a"), (std::vector<GridMatch> {{0, 0}, {2, 0}, {2, 1}, {4, 1}}));
}

TEST(GridFinder, RefusesOverlongQueriesAndCapsMatches)
{
    // The cell holds the same 4,097 characters as the query, so only the length limit can explain
    // the missing match. One character less is accepted and found as a substring.
    const QString longQuery(4'097, u'q');
    const GridData longCell = page({{GridValue::text(longQuery)}}, 1);
    EXPECT_TRUE(GridFinder::matches(longCell, {0}, longQuery, {}).cells.empty());
    EXPECT_EQ(GridFinder::matches(longCell, {0}, longQuery.left(4'096), {}).cells.size(), 1u);

    const GridData many = page(std::vector<GridData::Row>(10'001, GridData::Row {t("hit")}), 1);
    const GridMatches capped = GridFinder::matches(many, pageOrder(many), "hit", {});
    EXPECT_TRUE(capped.truncated);
    ASSERT_EQ(capped.cells.size(), GridFinder::kMaximumMatches);
    EXPECT_EQ(capped.cells.back(), (GridMatch {9'999, 0}));
    // Exactly 10,000 hits is a complete result: `truncated` means a further match exists, not that
    // the cap was reached.
    const GridData exact = page(std::vector<GridData::Row>(10'000, GridData::Row {t("hit")}), 1);
    EXPECT_FALSE(GridFinder::matches(exact, pageOrder(exact), "hit", {}).truncated);

    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(GridFinder::matches(many, pageOrder(many), "hit", cancelled.token()), Cancelled);
}

// The grid as the search sees it: records what was selected and scrolled to.
class RecordingTable : public GridSearchTable {
public:
    int rows = 100;
    int columns = 10;
    std::vector<GridMatch> selected;
    std::vector<GridMatch> revealed;
    int numberOfRows() const override { return rows; }
    int numberOfColumns() const override { return columns; }
    void select(int row, int column, bool extending) override
    {
        EXPECT_FALSE(extending);
        selected.push_back({row, column});
    }
    // Opens an entry whose column is -1 until scrollColumnToVisible fills it in. The row must
    // therefore be scrolled first, as back() on an empty vector is undefined.
    void scrollRowToVisible(int row) override { revealed.push_back({row, -1}); }
    void scrollColumnToVisible(int column) override { revealed.back().column = column; }
};

// Runs under an English locale because the tests compare literal status texts such as "Cell 1 of
// 10,000+". The table and the status list are fixture members, so they outlive a search created
// inside a test body.
class GridSearchTest : public test::EnglishLocaleTest {
protected:
    RecordingTable table;
    std::vector<std::optional<QString>> statuses;
    GridSearch::Status status()
    {
        return [this](const std::optional<QString>& text) { statuses.push_back(text); };
    }
    std::optional<QString> lastStatus() const { return statuses.empty() ? std::nullopt : statuses.back(); }
    bool statusIs(const QString& text) const { return lastStatus() == text; }
};

TEST_F(GridSearchTest, SelectsMatchesInTurnWrappingBothWays)
{
    GridSearch search(table, status());
    // With the order {1, 0}, display row 0 shows "b", "x" and display row 1 shows "x", "ax". The
    // matches are therefore {0, 1}, {1, 0} and {1, 1}, three in all.
    const GridData data = page({{t("x"), t("ax")}, {t("b"), t("x")}});
    search.find("x", data, {1, 0});
    EXPECT_TRUE(search.isSearching());
    EXPECT_EQ(statuses, (std::vector<std::optional<QString>> {std::nullopt}));
    search.findNext(false);   // ignored while the finder works
    ASSERT_TRUE(test::waitUntil([&] { return statusIs("Cell 1 of 3"); }));
    EXPECT_EQ(table.selected, (std::vector<GridMatch> {{0, 1}}));
    EXPECT_EQ(table.revealed, (std::vector<GridMatch> {{0, 1}}));

    // `true` steps backwards: from match 1 it wraps to match 3, and the next forward step wraps
    // back to 1.
    search.findNext(true);
    EXPECT_EQ(table.selected.back(), (GridMatch {1, 1}));
    EXPECT_EQ(lastStatus(), "Cell 3 of 3");
    search.findNext(false);
    EXPECT_EQ(table.selected.back(), (GridMatch {0, 1}));
    EXPECT_EQ(lastStatus(), "Cell 1 of 3");
    search.findNext(false);
    search.findNext(false);
    EXPECT_EQ(table.selected.back(), (GridMatch {1, 1}));
    EXPECT_EQ(lastStatus(), "Cell 3 of 3");
}

TEST_F(GridSearchTest, ReportsNoMatchesAndClearsOnAnEmptyQuery)
{
    GridSearch search(table, status());
    const GridData data = page({{t("a"), t("b")}});
    search.find("zzz", data, {0});
    ASSERT_TRUE(test::waitUntil([&] { return statusIs("No Matches"); }));
    EXPECT_TRUE(table.selected.empty());

    search.find("", data, {0});
    EXPECT_FALSE(search.isSearching());
    EXPECT_EQ(lastStatus(), std::nullopt);
    const std::size_t reported = statuses.size();
    search.findNext(false);
    search.findNext(true);
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(statuses.size(), reported);
    EXPECT_TRUE(table.selected.empty());
}

TEST_F(GridSearchTest, CappedTotalsEndInPlus)
{
    GridSearch search(table, status());
    // The last kept match is at display row 9,999, which the default 100 rows would leave outside
    // the table.
    table.rows = 20'000;
    const GridData data = page(std::vector<GridData::Row>(10'001, GridData::Row {t("Résumé")}), 1);
    search.find("resume", data, pageOrder(data));
    ASSERT_TRUE(test::waitUntil([&] { return statusIs("Cell 1 of 10,000+"); }));
    search.findNext(true);
    EXPECT_EQ(table.selected.back(), (GridMatch {9'999, 0}));
    // Only the total is written in the locale's grouping.
    EXPECT_EQ(lastStatus(), "Cell 10000 of 10,000+");
}

TEST_F(GridSearchTest, MatchesOutsideTheTableChangeNothing)
{
    GridSearch search(table, status());
    // The second match is at display row 1, which a one-row table lacks. Stepping to it leaves
    // both the selection and the status at match 1, though the total still counts it.
    table.rows = 1;
    const GridData data = page({{t("x")}, {t("x")}}, 1);
    search.find("x", data, {0, 1});
    ASSERT_TRUE(test::waitUntil([&] { return statusIs("Cell 1 of 2"); }));
    search.findNext(false);
    EXPECT_EQ(table.selected.size(), 1u);
    EXPECT_EQ(lastStatus(), "Cell 1 of 2");
}

// A matching operation that answers each query only once it is released.
struct GatedRead {
    struct Call {
        QString query;
        bool released = false;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Call>>> calls = std::make_shared<std::vector<std::shared_ptr<Call>>>();
    GridSearch::Read read() const
    {
        // The arguments are taken by value and the captured list is used only before the first
        // co_await, so a suspended call depends on nothing but its own frame. The cancel token is
        // ignored: a cancelled call still delivers its result, which the tests of late results
        // need.
        return [calls = calls](GridData page, std::vector<int> order, QString query, CancelToken) -> QCoro::Task<GridMatches> {
            auto call = std::make_shared<Call>(Call {query});
            calls->push_back(call);
            while (!call->released)
                co_await sleepFor(1ms, {});
            co_return GridFinder::matches(page, order, query, {});
        };
    }
    void release(std::size_t index) const { (*calls)[index]->released = true; }
};

TEST_F(GridSearchTest, OnlyTheNewestQueryApplies)
{
    const GatedRead gate;
    GridSearch search(table, status(), gate.read());
    const GridData data = page({{t("first"), t("second")}});
    search.find("first", data, {0});
    search.find("second", data, {0});
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls->size() == 1; }));
    EXPECT_EQ(gate.calls->front()->query, "second") << "the superseded search was cancelled before it began";

    search.find("first", data, {0});
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls->size() == 2; }));
    search.find("second", data, {0});
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls->size() == 3; }));
    // Calls 0 and 2 ask for "second" and call 1 for "first". The newest is answered first, then
    // the stale ones; if either of those applied, a further selection would be recorded.
    gate.release(2);
    ASSERT_TRUE(test::waitUntil([&] { return statusIs("Cell 1 of 1"); }));
    gate.release(1);
    gate.release(0);
    ASSERT_TRUE(test::waitPastTimers(5ms));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(table.selected, (std::vector<GridMatch> {{0, 1}}));
    EXPECT_EQ(lastStatus(), "Cell 1 of 1");
}

TEST_F(GridSearchTest, ClosedOrCancelledSearchesDropLateResults)
{
    const GatedRead gate;
    GridSearch search(table, status(), gate.read());
    const GridData data = page({{t("x")}}, 1);

    search.find("x", data, {0});
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls->size() == 1; }));
    // cancel() drops the running search but keeps the query and leaves the object usable, as the
    // next find() shows.
    search.cancel();
    EXPECT_FALSE(search.isSearching());
    gate.release(0);
    ASSERT_TRUE(test::waitPastTimers(5ms));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_TRUE(table.selected.empty());
    EXPECT_EQ(search.query(), "x");

    search.find("x", data, {0});
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls->size() == 2; }));
    // close() is final: the later find() and findNext() start no call and report nothing. The
    // count is taken after closing, so it does not cover what close() itself may report.
    search.close();
    const std::size_t reported = statuses.size();
    gate.release(1);
    ASSERT_TRUE(test::waitPastTimers(5ms));
    ASSERT_TRUE(test::drainQueued(3));
    search.find("x", data, {0});
    search.findNext(false);
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(statuses.size(), reported);
    EXPECT_EQ(gate.calls->size(), 2u);
    EXPECT_TRUE(table.selected.empty());
}

TEST_F(GridSearchTest, ASearchThatGoesAwayLeavesItsLateResultUnused)
{
    const GatedRead gate;
    auto search = std::make_unique<GridSearch>(table, status(), gate.read());
    search->find("x", page({{t("x")}}, 1), {0});
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls->size() == 1; }));
    // Destroys the search while its call is still waiting. The released call then has to finish
    // without reaching the dead object.
    search.reset();
    const std::size_t reported = statuses.size();
    gate.release(0);
    ASSERT_TRUE(test::waitPastTimers(5ms));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(statuses.size(), reported);
    EXPECT_TRUE(table.selected.empty());
}

TEST_F(GridSearchTest, TheOwnFinderOutlivesItsSearch)
{
    table.rows = 300'000;
    auto search = std::make_unique<GridSearch>(table, status());
    const GridData data = page(std::vector<GridData::Row>(200'000, GridData::Row {t("miss"), t("miss")}));
    search->find("hit", data, pageOrder(data));
    search.reset();
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(table.selected.empty());
}

} // namespace
} // namespace vf
