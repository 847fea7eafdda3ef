/*
 * Checks the planning of insertions that turn one list of names into another, with a table of
 * short lists and then with lists at and just above the size limit.
 */
#include "Views/FileInsertions.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using Names = std::vector<std::string>;

TEST(FileInsertions, PlansOnlyPureInsertions)
{
    struct Case {
        const char* what;
        Names from, to;
        // Positions count in the new list: a, c becoming a, b, c, d gives 1 and 3. An empty plan
        // means there is nothing to insert; nullopt means insertions alone can't do it.
        std::optional<std::vector<int>> expected;
    };
    const std::vector<Case> cases {
        {"nothing new", {"a", "b"}, {"a", "b"}, std::vector<int> {}},
        {"into empty", {}, {"a", "b"}, std::vector<int> {0, 1}},
        {"between and at the end", {"a", "c"}, {"a", "b", "c", "d"}, std::vector<int> {1, 3}},
        {"at the start", {"b"}, {"a", "b"}, std::vector<int> {0}},
        {"a removal", {"a", "b", "c"}, {"a", "c", "d"}, std::nullopt},
        {"a move", {"a", "b"}, {"b", "a"}, std::nullopt},
        {"shorter", {"a", "b"}, {"a"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileInsertions::plan(c.from, c.to), c.expected) << c.what;
}

TEST(FileInsertions, RefusesListsAboveTheLimit)
{
    Names small {"a"};
    Names big;
    // The loop includes limit itself, so big holds limit + 1 names until pop_back brings it down
    // to the largest size accepted.
    for (std::size_t i = 0; i <= FileInsertions::limit; ++i)
        big.push_back(std::to_string(i));
    EXPECT_FALSE(FileInsertions::plan(small, big));
    big.pop_back();
    EXPECT_TRUE(FileInsertions::plan({}, big));
}

} // namespace
} // namespace vf
