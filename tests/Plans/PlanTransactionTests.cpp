/*
 * Applies small plans to real files in a temporary folder and compares the outcome with what is
 * then on disk, in the history and on the undo stack. Some plans succeed whole, some lose a single
 * step, and some are refused before anything changes. Expected folder contents are written as maps
 * from relative path to file text, which also catches leftovers such as parking names or unwanted
 * folders. The last test goes through FileCommands instead of calling the executor by way of the
 * fixture.
 */
#include "PlanTransactionFixture.h"

#include "FileOps/FileOps+Trash.h"
#include "Platform/Error.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/FakeCopyProvider.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

namespace vf::test {
namespace {

using Map = std::map<std::string, std::string>;

TEST(PlanActionNameTest, NamesAPlanByTheKindsOfItsEnabledSteps)
{
    // Kind and enabled state are all that the name depends on in these rows, so the steps need no
    // paths.
    auto step = [](PlanStep::Kind kind, bool enabled = true) {
        PlanStep made;
        made.kind = kind;
        made.isEnabled = enabled;
        return made;
    };
    using K = PlanStep::Kind;
    // Disabled steps don't count: a move with a disabled createFolder is "AI Move", not "AI
    // Organize". New folders without a move, other mixed kinds and plans with nothing enabled all
    // get "AI Changes".
    const struct {
        std::vector<PlanStep> steps;
        const char* name;
    } cases[] = {
        {{step(K::rename), step(K::rename)}, "AI Rename"},
        {{step(K::trash)}, "AI Move to Trash"},
        {{step(K::createFolder), step(K::move), step(K::move)}, "AI Organize"},
        {{step(K::move)}, "AI Move"},
        {{step(K::move), step(K::createFolder, false)}, "AI Move"},
        {{step(K::rename), step(K::rename), step(K::move)}, "AI Changes"},
        {{step(K::rename), step(K::trash, false)}, "AI Rename"},
        {{step(K::createFolder)}, "AI Changes"},
        {{step(K::rename, false)}, "AI Changes"},
        {{}, "AI Changes"},
    };
    for (const auto& c : cases) {
        Plan plan;
        plan.steps = c.steps;
        EXPECT_EQ(PlanExecutor::actionName(plan), QString::fromUtf8(c.name)) << c.name << " of " << c.steps.size();
    }
}

TEST_F(PlanTransactionTest, ASwapOfTwoNamesIsOneChainThatCountsBothItems)
{
    // Each target is taken by the other item, so neither rename could go first without a detour
    // through a third name.
    tree.file("base/a.txt", "A");
    tree.file("base/b.txt", "B");
    const auto outcome = apply(planOf({rename("a.txt", "b.txt"), rename("b.txt", "a.txt")}));

    EXPECT_EQ(outcome.applied, 2);
    EXPECT_TRUE(outcome.failures.empty());
    // In the order the chain completed them.
    EXPECT_THAT(pathsOf(outcome.results), testing::UnorderedElementsAre(path("a.txt"), path("b.txt")));
    // The names are as before but the contents have changed places, which is the only visible
    // trace of a swap.
    EXPECT_EQ(base(), (Map {{"a.txt", "B"}, {"b.txt", "A"}})) << "no parking name is left";
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(log->entries().back()->name, "AI Rename");
    // Two moves for two items: the detour through the parking name is not recorded as a move of
    // its own.
    EXPECT_EQ(log->entries().back()->moves.size(), 2u);
    EXPECT_TRUE(undo.canUndo());
    // Runs what is still queued first; otherwise a notification on its way would be missed and the
    // next check would pass too early.
    EXPECT_TRUE(drainQueued(3));
    EXPECT_TRUE(finished.empty()) << "the first application posts nothing";
}

TEST_F(PlanTransactionTest, ACaseOnlyRenameEndsAsOneRenameWithNothingElseLeft)
{
    tree.file("base/photo.jpg", "jpeg");
    const auto outcome = apply(planOf({rename("photo.jpg", "Photo.jpg")}));

    EXPECT_EQ(outcome.applied, 1);
    EXPECT_TRUE(outcome.failures.empty());
    // One result and one history move, straight from the old to the new spelling, although the
    // item may have been parked in between.
    EXPECT_EQ(pathsOf(outcome.results), (std::vector<std::string> {path("Photo.jpg")}));
    EXPECT_EQ(base(), (Map {{"Photo.jpg", "jpeg"}}));
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(log->entries().back()->moves, (std::vector<HistoryMove> {{path("photo.jpg"), path("Photo.jpg")}}));
}

TEST_F(PlanTransactionTest, ATargetTakenAfterReviewFailsOnlyItsOwnRename)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        tree.file("base/" + std::string(name), name);
    const Plan plan = planOf({rename("a.txt", "a2.txt"), rename("b.txt", "b2.txt"), rename("c.txt", "c2.txt")});
    // Written after the plan was made, so the plan knows nothing of it. The name is already taken
    // when the rename of b.txt comes up.
    tree.file("base/b2.txt", "someone else's");
    const auto outcome = apply(plan);

    EXPECT_EQ(outcome.applied, 2);
    // The failure names the item by its old name and gives the system's own text for EEXIST. The
    // file in the way keeps its contents, and the renames before and after still go through.
    EXPECT_EQ(outcome.failures, (std::vector<QString> {QStringLiteral("“b.txt”: ") + PosixError(EEXIST).message()}));
    EXPECT_EQ(pathsOf(outcome.results), (std::vector<std::string> {path("a2.txt"), path("c2.txt")}));
    EXPECT_EQ(base(), (Map {{"a2.txt", "a.txt"}, {"b.txt", "b.txt"}, {"b2.txt", "someone else's"}, {"c2.txt", "c.txt"}}));
}

TEST_F(PlanTransactionTest, AStepInAReadOnlyCopyRefusesThePlanBeforeAnyChange)
{
    tree.file("base/a.txt", "A");
    tree.file("base/copy/inside.txt", "I");
    // Declares base/copy to be a read-only copy, which makes every item below it untouchable for a
    // plan.
    const CopyProviders copies({std::make_shared<FakeCopyProvider>(path("copy"))}, std::make_shared<ContainerCopyStore>());
    // This step is disabled and would never run, yet it is enough to refuse the whole plan. The
    // check covers all steps, unlike the naming of plans, which skips disabled ones.
    PlanStep disabled = rename("copy/inside.txt", "renamed.txt");
    disabled.isEnabled = false;
    const Map before = base();
    const auto outcome =
        apply(planOf({folder("New"), move("a.txt", "New/a.txt"), disabled}), true, copies);

    EXPECT_EQ(outcome.applied, 0);
    EXPECT_TRUE(outcome.results.empty());
    EXPECT_EQ(outcome.failures, (std::vector<QString> {QString::fromUtf8(
                                    "Items in a read-only copy (an archive opened as a folder, or a container’s files) "
                                    "can’t be changed. Copy them out first.")}));
    // Neither the folder "New" nor the move into it happened, although both steps come before the
    // offending one.
    EXPECT_EQ(base(), before);
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(PlanTransactionTest, TrashingAWholeDiskRefusesThePlanBeforeAnyFolderIsMade)
{
    const URL shm = URL::fileURL("/dev/shm", true);
    // The test needs a real mount point. Where /dev/shm is none, trashing it would not be the
    // refused case, so the test is skipped before any plan is applied.
    if (!FileOps::isWholeDisk(shm))
        GTEST_SKIP() << "/dev/shm is no mount point here";
    tree.file("base/a.txt", "A");
    // The refused step comes last on purpose: if it were found only on its turn, "New" would
    // already exist and a.txt would have moved.
    const auto outcome = apply(planOf({folder("New"), move("a.txt", "New/a.txt"), trashing(shm)}));

    EXPECT_EQ(outcome.applied, 0);
    EXPECT_EQ(outcome.failures,
              (std::vector<QString> {QString::fromUtf8("“shm” couldn’t be moved to the Trash: Operation not permitted")}));
    EXPECT_EQ(base(), (Map {{"a.txt", "A"}}));
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(PlanTransactionTest, APlanOfNewFoldersOnlyMakesNothing)
{
    const auto outcome = apply(planOf({folder("One"), folder("Two")}));

    // A folder that no move goes into is not made, and this counts neither as a failure nor as an
    // applied step. With nothing done there is nothing to record or to undo.
    EXPECT_EQ(outcome.applied, 0);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_TRUE(base().empty());
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(PlanTransactionTest, FoldersAreMadeOnlyWhereAMoveGoesIntoThemOrBelowThem)
{
    tree.file("base/a.txt", "A");
    tree.folder("base/Kept");
    // The move goes straight into Top/Inner, which makes that folder necessary and Top as well,
    // being above it. Nothing goes into Unused, and Kept exists already.
    const auto outcome = apply(planOf({folder("Top"), folder("Top/Inner"), folder("Unused"), folder("Kept"),
                                       move("a.txt", "Top/Inner/a.txt")}));

    // Only the moved item counts; the two folders made for it don't.
    EXPECT_EQ(outcome.applied, 1);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(base(), (Map {{"Kept", "<folder>"}, {"Top", "<folder>"}, {"Top/Inner", "<folder>"}, {"Top/Inner/a.txt", "A"}}));
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(log->entries().back()->name, "AI Organize");
    // The outer folder comes before the inner one, in the order in which they have to be made.
    EXPECT_EQ(log->entries().back()->containers, (std::vector<std::string> {path("Top"), path("Top/Inner")}))
        << "a folder that was there already is never the plan's";
}

TEST_F(PlanTransactionTest, TrashedItemsAreListedByTheTrashWithWhereTheyCameFrom)
{
    tree.file("base/one.txt", "1");
    tree.file("base/two.txt", "2");
    const auto outcome = apply(planOf({trashing(url("one.txt")), trashing(url("two.txt"))}));

    EXPECT_EQ(outcome.applied, 2);
    // Trashed items count as applied but give no result paths, since nothing is left in the folder
    // to point to.
    EXPECT_TRUE(outcome.results.empty());
    EXPECT_TRUE(base().empty());
    const auto listed = trash.listedHere();
    // Without the command-line tool there is no listing to compare, so the rest is skipped; the
    // checks above have already run.
    if (!listed)
        GTEST_SKIP() << "trash-list did not run";
    EXPECT_TRUE(listed->contains(QString::fromStdString(path("one.txt")))) << listed->toStdString();
    EXPECT_TRUE(listed->contains(QString::fromStdString(path("two.txt")))) << listed->toStdString();
    // The tool prints one line for each item, so two line breaks mean that these two are all the
    // private Trash holds.
    EXPECT_EQ(listed->count(u'\n'), 2);
}

TEST_F(PlanTransactionTest, AnItemAlreadyInTheTrashIsReportedAndNotCounted)
{
    tree.file("base/one.txt", "1");
    // Puts the item into the private Trash first; the second plan then aims at the trashed file
    // itself.
    apply(planOf({trashing(url("one.txt"))}));
    const URL inTrash = URL::fileURL(trash.trashRoot() + "/files/one.txt");
    ASSERT_TRUE(exists(inTrash.path()));
    const auto outcome = apply(planOf({trashing(inTrash)}));

    EXPECT_EQ(outcome.applied, 0);
    EXPECT_EQ(outcome.failures, (std::vector<QString> {QString::fromUtf8("“one.txt” is already in the Trash.")}));
    EXPECT_TRUE(exists(inTrash.path()));
    // The one entry is from the first plan. The second changed nothing and so added none.
    EXPECT_EQ(log->entries().size(), 1u);
}

TEST_F(PlanTransactionTest, TheFacadeAppliesWithoutAnUndoManagerAndRecordsInItsHistory)
{
    tree.file("base/a.txt", "A");
    // The settings live inside the temporary tree, so the user's own preferences are neither read
    // nor changed.
    const QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs(std::make_shared<UserDefaults>(suite), suite);
    // The queue is given the fixture's log, which is why the entry made through `commands` can be
    // checked there below.
    TransferQueue queue(prefs, *log, CopyProviders());
    FileCommands commands(queue);
    const auto outcome =
        runTask(applyPlan(commands, planOf({rename("a.txt", "b.txt")}), QStringLiteral("AI Rename"), nullptr), 30s);

    EXPECT_EQ(outcome.applied, 1);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(base(), (Map {{"b.txt", "A"}}));
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(log->entries().back()->name, "AI Rename");
    // The null pointer passed above means no undo manager, so the fixture's own must stay empty
    // although the rename was applied and recorded.
    EXPECT_FALSE(undo.canUndo());
}

} // namespace
} // namespace vf::test
