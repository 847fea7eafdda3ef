#include "Window/PaneHistory.h"
#include "Records/SavedNavigation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vf {
namespace {

// Letters name destinations so that a case reads as a walk: A, B, C, D are folders (B and C
// below A), S and T are the same query scoped to A and everywhere, R is recents.
Destination named(char name)
{
    static const std::map<char, Destination> table = {
        {'A', Destination::folder(URL::fileURL("/a", true))},
        {'B', Destination::folder(URL::fileURL("/a/b", true))},
        {'C', Destination::folder(URL::fileURL("/a/b/c", true))},
        {'D', Destination::folder(URL::fileURL("/d", true))},
        {'S', Destination::search("notes", URL::fileURL("/a", true))},
        {'T', Destination::search("notes")},
        {'R', Destination::recents()},
    };
    return table.at(name);
}

std::vector<Destination> list(const std::string& names)
{
    std::vector<Destination> out;
    for (char c : names)
        out.push_back(named(c));
    return out;
}

// A pane as the window drives it: recorded moves, Back and Forward, and reads that land
// elsewhere than asked.
struct Walker {
    Destination current = named('A');
    PaneHistory history;

    // "gA" goes to A recording history, "<" and ">" step (a refused step is an error unless written
    // "<!" or ">!"), "lA" means the read landed in A.
    ::testing::AssertionResult run(const std::string& script)
    {
        for (std::size_t i = 0; i < script.size(); ++i) {
            const char op = script[i];
            if (op == 'g' || op == 'l') {
                const Destination to = named(script.at(++i));
                if (op == 'g')
                    history.record(current, to);
                current = to;
                if (op == 'l')
                    history.arrived(to);
            } else if (op == '<' || op == '>') {
                const bool refusalExpected = i + 1 < script.size() && script[i + 1] == '!';
                if (refusalExpected)
                    ++i;
                const PaneHistory before = history;
                const auto target = history.step(op == '<' ? HistoryDirection::back : HistoryDirection::forward, current);
                if (target.has_value() == refusalExpected)
                    return ::testing::AssertionFailure() << "step " << op << " at " << i;
                if (target)
                    current = *target;
                else if (history != before)
                    return ::testing::AssertionFailure() << "a refused step changed the lists";
            }
        }
        return ::testing::AssertionSuccess();
    }
};

TEST(PaneHistory, Walks)
{
    struct Case {
        const char* script;   // from A with empty lists
        char current;
        const char* back;
        const char* forward;
    };
    const Case cases[] = {
        {"gBgC", 'C', "AB", ""},
        {"gBgC<", 'B', "A", "C"},
        {"gBgC<>", 'C', "AB", ""},
        {"gBgC<<", 'A', "", "CB"},
        {"gBgC<<<!", 'A', "", "CB"},
        {"gBgC<<>>>!", 'C', "AB", ""},
        // A recorded move after Back empties forward.
        {"gBgC<gD>!", 'D', "AB", ""},
        // A recorded move to the current place records nothing, and forward stays.
        {"gBgC<gB", 'B', "A", "C"},
        {"gA", 'A', "", ""},
        // B could not be read and the read landed in A, its enclosing folder: Back skips A.
        {"gDgAgBlA", 'A', "AD", ""},
        {"gDgAgBlA<", 'D', "A", "A"},
        // Landing in a place that is not the last back entry changes nothing.
        {"gBgClA", 'A', "AB", ""},
        {"gBgClD", 'D', "AB", ""},
        // A scope change is a change of destination; results and folders mix.
        {"gSgT", 'T', "AS", ""},
        {"gRgB<", 'R', "A", "B"},
        {"<!>!", 'A', "", ""},
    };
    for (const auto& c : cases) {
        Walker walker;
        ASSERT_TRUE(walker.run(c.script)) << c.script;
        EXPECT_EQ(walker.current, named(c.current)) << c.script;
        EXPECT_EQ(walker.history.back, list(c.back)) << c.script;
        EXPECT_EQ(walker.history.forward, list(c.forward)) << c.script;
    }
}

TEST(PaneHistory, DirectionsKeepTheirRawValues)
{
    EXPECT_EQ(static_cast<int>(HistoryDirection::back), 0);
    EXPECT_EQ(static_cast<int>(HistoryDirection::forward), 1);
}

TEST(PaneHistory, EqualWhenBothListsAreEqual)
{
    const PaneHistory a {list("AB"), list("C")};
    EXPECT_EQ(a, (PaneHistory {list("AB"), list("C")}));
    EXPECT_NE(a, (PaneHistory {list("AB"), list("")}));
    EXPECT_NE(a, (PaneHistory {list("BA"), list("C")}));
    EXPECT_NE(a, (PaneHistory {list("A"), list("BC")}));
}

std::vector<Destination> folders(int first, int count)
{
    std::vector<Destination> out;
    for (int i = first; i < first + count; ++i)
        out.push_back(Destination::folder(URL::fileURL("/f" + std::to_string(i), true)));
    return out;
}

TEST(PaneHistory, TheSavedPortionKeepsTheLatestEntriesOfEachList)
{
    static_assert(SavedNavigation::limit == 100);
    struct Case {
        int backCount, forwardCount;
    };
    const Case cases[] = {{150, 0}, {0, 150}, {150, 101}, {100, 99}, {1, 0}, {0, 0}};
    for (const auto& c : cases) {
        const PaneHistory history {folders(0, c.backCount), folders(1000, c.forwardCount)};
        const PaneHistory saved = history.savedPortion();
        const int keptBack = std::min(c.backCount, 100);
        const int keptForward = std::min(c.forwardCount, 100);
        EXPECT_EQ(saved.back, folders(c.backCount - keptBack, keptBack)) << c.backCount;
        EXPECT_EQ(saved.forward, folders(1000 + c.forwardCount - keptForward, keptForward)) << c.forwardCount;
    }
}

TEST(PaneHistory, RunningListsHaveNoLimit)
{
    Walker walker;
    for (int i = 0; i < 150; ++i) {
        const Destination next = Destination::folder(URL::fileURL("/f" + std::to_string(i), true));
        walker.history.record(walker.current, next);
        walker.current = next;
    }
    EXPECT_EQ(walker.history.back.size(), 150u);
    EXPECT_EQ(walker.history.back.front(), named('A'));
}

} // namespace
} // namespace vf
