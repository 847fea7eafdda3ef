/*
 * Exercises the building blocks of undo directly: removing folders a change had made, queueing
 * undo work, flipping the undone mark of a log entry, and registering a move undo by hand.
 * Identities recorded earlier decide whether a path still holds the same item. Undo work is queued
 * and runs after the caller's turn, so tests let it settle before looking at the result.
 */
#include "FileOpsFixture.h"

#include "Platform/OneShot.h"

#include <qcoro/qcorotimer.h>

#include <unistd.h>

namespace vf::test {
namespace {

// A path whose identity cannot be read gets no entry, so it later counts as unrecorded.
FileOps::Identities identitiesOf(const std::vector<std::string>& paths)
{
    FileOps::Identities identities;
    for (const std::string& path : paths) {
        if (const auto identity = FileIdentity::read(path))
            identities[path] = *identity;
    }
    return identities;
}

TEST_F(FileOpsTest, RemoveEmptyFoldersTakesOnlyTheRecordedFoldersThatAreEmptyAgain)
{
    const std::string a = tree.folder("a");
    const std::string b = tree.folder("a/b");
    const std::string store = tree.folder("store");
    // A lone .DS_Store does not keep a folder: store is removed. In hidden, the other file keeps
    // the folder, and then its .DS_Store stays as well.
    tree.file("store/.DS_Store", "x");
    const std::string hidden = tree.folder("hidden");
    tree.file("hidden/.secret", "x");
    tree.file("hidden/.DS_Store", "x");
    const std::string replaced = tree.folder("replaced");
    const std::string linked = tree.folder("linked");
    const std::string target = tree.folder("target");
    const std::string unrecorded = tree.folder("unrecorded");
    const std::string odd = tree.folder("odd");
    tree.file("odd/\xFF", "");   // a name that is not UTF-8 is an entry like any other

    // Taken before the swaps below, so they describe the first folders. "unrecorded" is left out
    // on purpose and must survive although it is empty.
    FileOps::Identities identities = identitiesOf({a, b, store, hidden, replaced, linked, odd});
    // Deleted and made again by someone else; replaced by a link to a folder.
    ASSERT_EQ(::rmdir(replaced.c_str()), 0);
    tree.folder("replaced");
    ASSERT_EQ(::rmdir(linked.c_str()), 0);
    tree.symlink("linked", "target");

    std::vector<URL> folders;
    for (const std::string& path : {a, b, store, hidden, replaced, linked, unrecorded, odd})
        folders.push_back(URL::fileURL(path, true));
    FileOps::removeEmptyFolders(folders, identities);
    // a/b went first, so a was empty in its turn.
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"hidden", "linked", "odd", "replaced", "target", "unrecorded"}));
    EXPECT_EQ(namesIn(hidden), (std::vector<std::string>{".DS_Store", ".secret"}));
    EXPECT_TRUE(exists(target));
}

// The label is taken by value because the coroutine may still need it after its caller has
// returned; the event list must outlive the work.
QCoro::Task<void> note(std::vector<std::string>* events, std::string label, std::chrono::milliseconds pause)
{
    events->push_back(label + " start");
    if (pause.count() > 0)
        co_await QCoro::sleepFor(pause);
    events->push_back(label + " end");
}

TEST_F(FileOpsTest, UndoWorkRunsOnePieceAtATimeInOrder)
{
    std::vector<std::string> events;
    // The 50 ms pause gives the second piece a chance to cut in; if it did, "quick start" would
    // come before "slow end".
    FileOps::afterUndoWork([&events] { return note(&events, "slow", std::chrono::milliseconds(50)); });
    FileOps::afterUndoWork([&events] { return note(&events, "quick", std::chrono::milliseconds(0)); });
    // Nothing runs inside the caller's turn.
    EXPECT_TRUE(events.empty());
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"slow start", "slow end", "quick start", "quick end"}));
}

TEST_F(FileOpsTest, ALogMarkStepAlternatesTheUndoneMark)
{
    tree.file("a", "1");
    runTask(FileOps::rename(url("a"), "b", nullptr, CopyProviders(), log.get()));
    const QUuid id = lastEntry().id;
    // A manager apart from the fixture's, so the last check can show that the rename registered
    // nothing there.
    UndoManager marks;
    // The flag is the mark the first undo sets: undo gives true, redo false, undo true again.
    FileOps::registerLogMark(id, true, marks, log.get());
    marks.undo();
    EXPECT_TRUE(lastEntry().undone);
    marks.redo();
    EXPECT_FALSE(lastEntry().undone);
    marks.undo();
    EXPECT_TRUE(lastEntry().undone);
    // Without an undo manager the rename recorded its entry and registered nothing.
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FileOpsTest, AMoveUndoRegisteredWithoutLandedFilesReadsThemNow)
{
    tree.file("a", "1");
    tree.file("b", "2");
    ASSERT_EQ(::rename(tree.path("a").c_str(), tree.path("c").c_str()), 0);
    // With nullptr for the landed files, identities are read at c and d during this call, so the
    // rename above must come first.
    FileOps::registerMoveUndo({{url("a"), url("c")}, {url("b"), url("d")}}, QStringLiteral("Move"), &undo, std::nullopt,
                              CopyProviders(), true, nullptr, log.get());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Move"));
    undoNow();
    // "d" never existed, so only c goes back.
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace vf::test
