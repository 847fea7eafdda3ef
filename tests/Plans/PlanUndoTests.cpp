/*
 * Applies plans to a real folder tree, then undoes and redoes them and compares what is on disk
 * afterwards. A test makes its files under base/, turns steps into a Plan, applies it, and
 * compares snapshots from base(), where a path maps to the file's content and a folder to
 * "<folder>". The tree is checked together with the other state an undo must keep in step: the log
 * entry's undone flag, the finished notifications and the Trash's two folders. Files have to be in
 * place before a snapshot is taken or a plan applied.
 */
#include "PlanTransactionFixture.h"

#include "Plans/PlanTransaction.h"

#include <filesystem>

namespace vf::test {
namespace {

using Map = std::map<std::string, std::string>;

// Plans whose undo must put every item back as it was.
class PlanUndoTest : public PlanTransactionTest {
public:
    // "Docs" made, two files moved into it, one renamed, one trashed.
    Plan organizing()
    {
        // Content equals the old name, so a snapshot tells which file sits where: once applied,
        // C2.txt maps to "c.txt".
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            tree.file("base/" + std::string(name), name);
        return planOf({folder("Docs"), move("a.txt", "Docs/a.txt"), move("b.txt", "Docs/b.txt"),
                       rename("c.txt", "C2.txt"), trashing(url("d.txt"))});
    }
    // The item itself lies in files and its put-back record in info. Reading them apart tells a
    // leftover record from a leftover item.
    std::vector<std::string> trashFiles() const { return namesIn(trash.trashRoot() + "/files"); }
    std::vector<std::string> trashInfo() const { return namesIn(trash.trashRoot() + "/info"); }
};

TEST_F(PlanUndoTest, UndoPutsEveryItemBackAndRemovesTheFoldersMade)
{
    const struct {
        const char* name;
        // Called after the tree is emptied, since it writes the case's files as well as building
        // the plan. The fixture comes as a parameter because the lambdas capture nothing.
        std::function<Plan(PlanUndoTest&)> plan;
    } cases[] = {
        {"folders, moves, a rename and the Trash", [](PlanUndoTest& t) { return t.organizing(); }},
        {"a swap",
         [](PlanUndoTest& t) {
             // Different contents make the swap visible: the names x and y are the same before and
             // after it.
             t.tree.file("base/x", "X");
             t.tree.file("base/y", "Y");
             return t.planOf({t.rename("x", "y"), t.rename("y", "x")});
         }},
        // The second takes the name the first gives up: only the reverse order undoes it.
        {"a name given up and taken",
         [](PlanUndoTest& t) {
             t.tree.file("base/old.txt", "old");
             t.tree.file("base/new.txt", "new");
             return t.planOf({t.folder("Docs"), t.move("old.txt", "Docs/old.txt"), t.rename("new.txt", "old.txt")});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path(""));
        tree.folder("base");
        // The log keeps the entries of earlier cases, so the new one is counted from here.
        const std::size_t entries = log->entries().size();
        const Plan plan = c.plan(*this);
        // Taken after plan() has written the files and before apply() moves them.
        const Map before = base();
        const auto outcome = apply(plan);
        ASSERT_TRUE(outcome.failures.empty()) << outcome.failures.front().toStdString();
        // A plan that changed nothing would make the comparison after the undo pass for no reason.
        ASSERT_NE(base(), before);
        ASSERT_EQ(log->entries().size(), entries + 1);
        EXPECT_FALSE(log->entries().back()->undone);
        EXPECT_EQ(undo.undoActionName(), OperationLog::displayName(PlanExecutor::actionName(plan)));
        finished.clear();

        undoNow();
        EXPECT_EQ(base(), before);
        EXPECT_TRUE(log->entries().back()->undone);
        ASSERT_EQ(finished.size(), 1u) << "one notification per undo";
        EXPECT_TRUE(qobject_cast<PlanTransaction*>(finished.front().object));
        EXPECT_TRUE(trashInfo().empty()) << "no put-back record is left";
        EXPECT_TRUE(undo.canRedo());
        EXPECT_FALSE(undo.canUndo());
    }
}

// While the plan stands, something else alters the tree. The undo puts back an item if the same
// file still lies where the plan left it and its old name is free, and removes Docs if that
// empties it. b.txt comes back in all four cases: one blocked item must not hold up the others.
TEST_F(PlanUndoTest, UndoLeavesAloneWhatOthersChangedMeanwhile)
{
    const struct {
        const char* name;
        std::function<void(PlanUndoTest&)> meanwhile;
        Map after;
    } cases[] = {
        {"an item renamed by the user stays",
         [](PlanUndoTest& t) { std::filesystem::rename(t.path("Docs/a.txt"), t.path("Docs/mine.txt")); },
         {{"Docs", "<folder>"}, {"Docs/mine.txt", "a.txt"}, {"b.txt", "b.txt"}}},
        {"an item whose old name was taken stays",
         [](PlanUndoTest& t) { t.tree.file("base/a.txt", "other"); },
         {{"Docs", "<folder>"}, {"Docs/a.txt", "a.txt"}, {"a.txt", "other"}, {"b.txt", "b.txt"}}},
        {"another item under a moved item's name stays",
         [](PlanUndoTest& t) {
             std::filesystem::remove(t.path("Docs/a.txt"));
             // The path is right but the file is another one, so going by the name alone would
             // move a file the plan never touched.
             t.tree.file("base/Docs/a.txt", "new a");
         },
         {{"Docs", "<folder>"}, {"Docs/a.txt", "new a"}, {"b.txt", "b.txt"}}},
        {"a folder a file was saved into stays",
         [](PlanUndoTest& t) { t.tree.file("base/Docs/saved.txt", "saved"); },
         {{"Docs", "<folder>"}, {"Docs/saved.txt", "saved"}, {"a.txt", "a.txt"}, {"b.txt", "b.txt"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path(""));
        tree.file("base/a.txt", "a.txt");
        tree.file("base/b.txt", "b.txt");
        // Three steps but a count of 2: making the folder isn't counted.
        ASSERT_EQ(apply(planOf({folder("Docs"), move("a.txt", "Docs/a.txt"), move("b.txt", "Docs/b.txt")})).applied, 2);
        c.meanwhile(*this);
        finished.clear();

        undoNow();
        EXPECT_EQ(base(), c.after);
        EXPECT_EQ(finished.size(), 1u) << "the undo completes and says so";
    }
}

TEST_F(PlanUndoTest, UndoRedoUndoEndsAsOneUndo)
{
    const Plan plan = organizing();
    const Map before = base();
    apply(plan);
    const Map applied = base();
    // Names in the Trash are compared too: the redo has to trash d.txt under the name it got
    // first.
    const auto appliedTrash = trashFiles();

    undoNow();
    const Map undone = base();
    EXPECT_EQ(undone, before);
    redoNow();
    EXPECT_EQ(base(), applied);
    EXPECT_EQ(trashFiles(), appliedTrash);
    EXPECT_EQ(trashInfo(), (std::vector<std::string> {"d.txt.trashinfo"}));
    EXPECT_FALSE(log->entries().back()->undone);
    undoNow();
    EXPECT_EQ(base(), undone);
    EXPECT_TRUE(trashFiles().empty());
    EXPECT_TRUE(trashInfo().empty());
    EXPECT_TRUE(log->entries().back()->undone);
    // One each for undo, redo and undo; the apply adds none.
    EXPECT_EQ(finished.size(), 3u);
    EXPECT_EQ(log->entries().size(), 1u) << "a redo records nothing of its own";
}

// A redo moves and trashes anew, so the next undo has to follow the redo's results. With b.txt and
// d.txt gone, a.txt and c.txt still come back, and Docs, empty by then, is removed.
TEST_F(PlanUndoTest, TheSecondUndoWorksFromWhatTheRedoDid)
{
    apply(organizing());
    undoNow();
    redoNow();
    // Gone after the redo: one moved item for good, the trashed one from the Trash.
    std::filesystem::remove(path("Docs/b.txt"));
    std::filesystem::remove(trash.trashRoot() + "/files/d.txt");
    std::filesystem::remove(trash.trashRoot() + "/info/d.txt.trashinfo");

    undoNow();
    EXPECT_EQ(base(), (Map {{"a.txt", "a.txt"}, {"c.txt", "c.txt"}}));
}

TEST_F(PlanUndoTest, ARedoSkipsItemsReplacedSinceTheUndo)
{
    apply(organizing());
    undoNow();
    for (const char* name : {"c.txt", "d.txt"}) {
        // Removing first makes this another file under the old name rather than the old file with
        // new content.
        std::filesystem::remove(path(name));
        tree.file("base/" + std::string(name), "replaced");
    }

    redoNow();
    EXPECT_EQ(base(), (Map {{"Docs", "<folder>"}, {"Docs/a.txt", "a.txt"}, {"Docs/b.txt", "b.txt"},
                            {"c.txt", "replaced"}, {"d.txt", "replaced"}}));
    EXPECT_TRUE(trashFiles().empty());
}

TEST_F(PlanUndoTest, UndoThenRedoChosenAtOnceRunOneAfterTheOther)
{
    const Plan plan = organizing();
    const Map before = base();
    apply(plan);
    const Map applied = base();

    // Called directly and without waiting, so that the redo is asked for while the undo's file
    // work is still to come.
    undo.undo();
    ASSERT_TRUE(undo.canRedo()) << "the redo is there before any file work";
    undo.redo();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    settle();
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0].base, before) << "the undo's work ran first and whole";
    EXPECT_EQ(finished[1].base, applied);
    EXPECT_EQ(finished[0].object, finished[1].object);
    EXPECT_EQ(base(), applied);
    EXPECT_TRUE(undo.canUndo());
}

TEST_F(PlanUndoTest, TheTrashListsTrashedItemsOnlyWhileThePlanStands)
{
    tree.file("base/one.txt", "1");
    tree.file("base/two.txt", "2");
    apply(planOf({trashing(url("one.txt")), trashing(url("two.txt"))}));
    auto listsBoth = [&](const QString& listed) {
        // Two line breaks mean two listed items, so a third or a doubled one fails even if both
        // paths are there.
        return listed.count(u'\n') == 2 && listed.contains(QString::fromStdString(path("one.txt")))
            && listed.contains(QString::fromStdString(path("two.txt")));
    };
    const auto applied = trash.listedHere();
    if (!applied)
        GTEST_SKIP() << "trash-list did not run";
    EXPECT_TRUE(listsBoth(*applied)) << applied->toStdString();

    undoNow();
    EXPECT_EQ(trash.listedHere(), QString());
    EXPECT_TRUE(trashInfo().empty());
    EXPECT_EQ(base(), (Map {{"one.txt", "1"}, {"two.txt", "2"}}));

    redoNow();
    const auto redone = trash.listedHere();
    ASSERT_TRUE(redone);
    EXPECT_TRUE(listsBoth(*redone)) << redone->toStdString();
    EXPECT_EQ(trashInfo(), (std::vector<std::string> {"one.txt.trashinfo", "two.txt.trashinfo"}));
}

TEST_F(PlanUndoTest, OddNamesSurviveApplyUndoAndRedoByteForByte)
{
    // A byte that is not UTF-8, a line break and a leading dash. The prefix \xfe used below makes
    // all the new names invalid UTF-8 as well, so a conversion that replaces bad bytes would show
    // up.
    const std::vector<std::string> names = {std::string("\xff-bytes.txt"), "new\nline.txt", "-dash.txt"};
    std::vector<PlanStep> steps;
    Map before;
    Map renamed;
    for (const std::string& name : names) {
        tree.file("base/" + name, name);
        steps.push_back(rename(name, "\xfe" + name));
        before[name] = name;
        renamed["\xfe" + name] = name;
    }
    const auto outcome = apply(planOf(steps));
    EXPECT_EQ(outcome.applied, 3);
    EXPECT_EQ(base(), renamed);
    EXPECT_EQ(log->entries().back()->moves.front().to, path("\xfe" + names.front()));

    undoNow();
    EXPECT_EQ(base(), before);
    redoNow();
    EXPECT_EQ(base(), renamed);
}

TEST_F(PlanUndoTest, AFolderMadeForMovesThatAllFailedIsStillUndoable)
{
    tree.file("base/a.txt", "a");
    const Plan plan = planOf({folder("Docs"), move("a.txt", "Docs/a.txt")});
    // Removed once the plan is built, so the move fails when it runs. The folder is made all the
    // same, which leaves no log entry but still something to undo.
    std::filesystem::remove(path("a.txt"));
    const auto outcome = apply(plan);

    EXPECT_EQ(outcome.applied, 0);
    EXPECT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(base(), (Map {{"Docs", "<folder>"}}));
    EXPECT_TRUE(log->entries().empty()) << "nothing was moved";
    undoNow();
    EXPECT_TRUE(base().empty());
}

TEST_F(PlanUndoTest, TheNotificationNamesTheTransactionAndWaitingEndsWithItsWork)
{
    tree.file("base/a.txt", "a");
    auto transaction = PlanTransaction::create(planOf({rename("a.txt", "b.txt")}), CopyProviders(),
                                               &NotificationCenter::shared());
    runTask(transaction->waitForIdle());   // nothing queued: returns at once
    const auto outcome = runTask(transaction->perform());
    ASSERT_EQ(outcome.applied, 1);
    transaction->registerUndo(undo, QStringLiteral("Rename 1 Item"));
    EXPECT_EQ(undo.undoActionName(), "Rename 1 Item");
    // Weak, so the test itself doesn't keep the transaction alive: after the reset the undo
    // manager's reference is what holds it.
    std::weak_ptr<PlanTransaction> held = transaction;
    transaction.reset();
    ASSERT_FALSE(held.expired()) << "the undo manager keeps it";

    undo.undo();
    EXPECT_EQ(undo.redoActionName(), "Rename 1 Item");
    // The temporary from lock() lives to the end of the statement, which keeps the transaction
    // alive during the wait.
    runTask(held.lock()->waitForIdle(), 20s);
    EXPECT_EQ(base(), (Map {{"a.txt", "a"}}));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished.front().object, held.lock().get());
    ASSERT_NE(held.lock()->restored(), nullptr);
    EXPECT_TRUE(held.lock()->restored()->identity(url("a.txt")));
    settle();
    EXPECT_EQ(finished.size(), 1u);
}

} // namespace
} // namespace vf::test
