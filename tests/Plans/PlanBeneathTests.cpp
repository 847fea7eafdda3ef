/*
 * Checks that a plan holds to its base folder when the disk changes between making and applying
 * it. The first test swaps a folder for a link that leads outside and expects each affected step
 * to fail without a trace; the second uses a link that stays within the base and expects the move
 * and its undo to work.
 */
#include "PlanTransactionFixture.h"

#include <filesystem>

namespace vf::test {
namespace {

using Map = std::map<std::string, std::string>;

// After review, "base/sub" is swapped for a link to a folder outside the base that holds items of
// the same names: every step through it fails with a sentence, and nothing outside changes.
TEST_F(PlanTransactionTest, AFolderSwappedForALinkOutsideAfterReviewSendsNothingThere)
{
    const QString outside = QString::fromUtf8("A folder on its way now leads outside “base”.");
    const struct {
        const char* name;
        // The steps are built by a function, not stored, so that they are made from the fresh tree
        // of their own case.
        std::vector<PlanStep> (*steps)(const PlanTransactionTest&);
        std::vector<QString> failures;
        Map base;   // without the link
    } cases[] = {
        {"a move into it",
         [](const PlanTransactionTest& t) { return std::vector {t.move("x.txt", "sub/x.txt")}; },
         {QString::fromUtf8("“x.txt”: ") + outside},
         {{"x.txt", "x"}}},
        {"a new folder in it and a move into that",
         [](const PlanTransactionTest& t) { return std::vector {t.folder("sub/New"), t.move("x.txt", "sub/New/x.txt")}; },
         {QString::fromUtf8("Couldn’t create “New”: ") + outside, QString::fromUtf8("“x.txt”: ") + outside},
         {{"x.txt", "x"}}},
        {"a rename inside it",
         [](const PlanTransactionTest& t) { return std::vector {t.rename("sub/in.txt", "renamed.txt")}; },
         {QString::fromUtf8("“in.txt”: ") + outside},
         {{"x.txt", "x"}}},
        {"a swap inside it",
         [](const PlanTransactionTest& t) {
             // The two renames trade names and fail as one: a single sentence, which names the
             // first item.
             return std::vector {t.rename("sub/in.txt", "other.txt"), t.rename("sub/other.txt", "in.txt")};
         },
         {QString::fromUtf8("“in.txt”: ") + outside},
         {{"x.txt", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left a link at base/sub. remove_all deletes such a link itself and
        // doesn't follow it.
        std::filesystem::remove_all(path(""));
        std::filesystem::remove_all(tree.path("elsewhere"));
        tree.file("base/x.txt", "x");
        tree.file("base/sub/in.txt", "in");
        tree.file("base/sub/other.txt", "other");
        tree.file("elsewhere/in.txt", "outside in");
        tree.file("elsewhere/other.txt", "outside other");
        // The order matters: the plan is made while sub is still a real folder, and the swap comes
        // between that and apply.
        const Plan plan = planOf(c.steps(*this));
        std::filesystem::remove_all(path("sub"));
        tree.symlink("base/sub", tree.path("elsewhere"));
        const Map elsewhere = snapshot(tree.path("elsewhere"));

        const auto outcome = apply(plan);
        EXPECT_EQ(outcome.applied, 0);
        EXPECT_EQ(outcome.failures, c.failures);
        EXPECT_EQ(snapshot(tree.path("elsewhere")), elsewhere) << "nothing lands outside";
        Map expected = c.base;
        expected["sub"] = "<link>";
        EXPECT_EQ(base(), expected);
    }
    // Checked after all cases: since no step was applied, there is nothing to log and nothing to
    // undo.
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(undo.canUndo());
}

// A link that stays inside the base is an ordinary way there.
TEST_F(PlanTransactionTest, ALinkLeadingToAnotherFolderOfTheBaseIsFollowed)
{
    tree.file("base/x.txt", "x");
    tree.folder("base/real");
    tree.symlink("base/alias", "real");
    const auto outcome = apply(planOf({move("x.txt", "alias/x.txt")}));

    EXPECT_EQ(outcome.applied, 1);
    EXPECT_TRUE(outcome.failures.empty());
    // The result names the path the step asked for, through the link, although the file itself
    // lies in real.
    EXPECT_EQ(pathsOf(outcome.results), (std::vector<std::string> {path("alias/x.txt")}));
    EXPECT_EQ(base(), (Map {{"alias", "<link>"}, {"real", "<folder>"}, {"real/x.txt", "x"}}));
    undoNow();
    EXPECT_EQ(base(), (Map {{"alias", "<link>"}, {"real", "<folder>"}, {"x.txt", "x"}}));
}

} // namespace
} // namespace vf::test
