/*
 * Drives copy, create and new-item operations against a real temporary folder and checks what an
 * undo does to the disk, the trash and the history entry. Undo is reached two ways: FileOps::undo
 * takes a log entry, while the undo manager runs the step that an operation registered with it.
 * Both compare the identity recorded with an entry against what now stands at the path, so an item
 * that took over the name is left alone. Undo work finishes later on the event loop, so results
 * are read after runTask, settle or a wait.
 */
#include "FileOpsFixture.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/PrivateTrash.h"

#include <fcntl.h>
#include <unistd.h>

namespace vf::test {
namespace {

// Items in "work", a home trash of the test's own beside it.
class CreatedItemsTest : public FileOpsTest {
protected:
    // Members are built in this order, after the base class has made tree. workURL reads work, so
    // it has to stay below it.
    PrivateTrash trash {tree};
    std::string work = tree.folder("work");
    URL workURL = URL::fileURL(work, true);

    std::string files() const { return trash.trashRoot() + "/files"; }
    std::string in(std::string_view name) const { return work + "/" + std::string(name); }
};

TEST_F(CreatedItemsTest, UndoingACopyFromTheHistoryTrashesOnlyTheCopiesStillInPlace)
{
    tree.file("work/edited", "copy");
    tree.file("work/replaced", "copy");
    const std::string edited = in("edited"), replaced = in("replaced");
    // The keys are read while both original files exist. Read after the replacement below, they
    // would describe the user's file, and undo would take that for the copy.
    ASSERT_TRUE(log->recordTransfer(QStringLiteral("Copy"), {URL::fileURL(edited), URL::fileURL(replaced)}, {}, {}, {}, {},
                                    keysOf({edited, replaced}), std::nullopt));
    // Edited in place: the same item. Replaced: a new inode under the name.
    {
        const int fd = ::open(edited.c_str(), O_WRONLY | O_APPEND);
        // The 7 is the byte count of " edited", the leading space included.
        ASSERT_EQ(::write(fd, " edited", 7), 7);
        ::close(fd);
    }
    // Unlinking first frees the name, so the next call has to create a file instead of writing
    // into the recorded one.
    ASSERT_EQ(::unlink(replaced.c_str()), 0);
    tree.file("work/replaced", "the user's own file");

    // Passing the undo manager makes this undo a step of its own, which undoNow reverts further
    // down.
    runTask(FileOps::undo(*log, lastEntry(), &undo));
    EXPECT_EQ(namesIn(work), std::vector<std::string>{"replaced"});
    EXPECT_EQ(contentsOf(replaced), "the user's own file");
    EXPECT_EQ(namesIn(files()), std::vector<std::string>{"edited"});
    EXPECT_EQ(contentsOf(files() + "/edited"), "copy edited");
    // One copy out of two went to the trash, and that is enough for the entry to count as undone.
    EXPECT_TRUE(lastEntry().undone);

    // The revert step brings the trashed copy back out of the Trash, record and all.
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo Copy"));
    undoNow();
    EXPECT_EQ(namesIn(work), (std::vector<std::string>{"edited", "replaced"}));
    EXPECT_EQ(contentsOf(edited), "copy edited");
    EXPECT_TRUE(namesIn(files()).empty());
    EXPECT_TRUE(namesIn(trash.trashRoot() + "/info").empty());
    EXPECT_FALSE(lastEntry().undone);
}

TEST_F(CreatedItemsTest, ACreateEntryWithNothingLeftCannotBeUndone)
{
    tree.file("work/gone", "x");
    const std::string gone = in("gone");
    log->recordCreate(QStringLiteral("New File"), {URL::fileURL(gone)}, keysOf({gone}));
    ::unlink(gone.c_str());
    tree.file("work/gone", "someone else's");
    // The name exists again, but its key is not the recorded one, so the entry has no item left to
    // act on.
    EXPECT_FALSE(runTask(log->canUndo(lastEntry())));
    EXPECT_THROW(runTask(FileOps::undo(*log, lastEntry(), &undo)), FileOpsError);
    EXPECT_EQ(contentsOf(gone), "someone else's");
}

TEST_F(CreatedItemsTest, NewFoldersAndFilesTakeTheFirstFreeNameAndUndoToTheTrash)
{
    // The link's target does not exist, yet the link occupies the name, so the first free one is
    // "untitled folder 2".
    tree.symlink("work/untitled folder", "nowhere");
    const URL folder = FileOps::newFolder(workURL, &undo, CopyProviders(), log.get());
    EXPECT_EQ(folder.path(), in("untitled folder 2"));
    EXPECT_EQ(lastEntry().name, QStringLiteral("New Folder"));
    EXPECT_EQ(lastEntry().created, std::vector<std::string>{in("untitled folder 2")});
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo New Folder"));
    // One undo group per user action: the turn's group closes before the next.
    ASSERT_TRUE(waitUntil([&] { return undo.groupingLevel() == 0; }));

    const URL file = FileOps::newFile(workURL, "txt", &undo, CopyProviders(), log.get());
    EXPECT_EQ(file.path(), in("untitled.txt"));
    ASSERT_TRUE(waitUntil([&] { return undo.groupingLevel() == 0; }));
    // Without an undo manager the call still writes a history entry but registers no undo step.
    // The name "untitled.txt" is taken by now, so the number goes in before the extension.
    EXPECT_EQ(FileOps::newFile(workURL, "txt", nullptr, CopyProviders(), log.get()).path(), in("untitled 2.txt"));
    EXPECT_EQ(FileOps::newFile(workURL, "", nullptr, CopyProviders(), log.get()).path(), in("untitled"));
    EXPECT_EQ(log->entries().size(), 4u);

    // The new file was renamed since: its undo leaves it; the folder's undo trashes it.
    ASSERT_EQ(::rename(file.path().c_str(), in("renamed.txt").c_str()), 0);
    // The last two files registered no step, so the newest one belongs to the first file, although
    // two later entries are in the log.
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo New File"));
    undo.undo();
    EXPECT_TRUE(exists(in("renamed.txt")));
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo New Folder"));
    undo.undo();
    // One wait covers the work queued by both undos above.
    settle();
    EXPECT_FALSE(exists(folder.path()));
    EXPECT_EQ(namesIn(files()), std::vector<std::string>{"untitled folder 2"});
    // The folder's entry is the oldest of the four, so it is read by index; lastEntry would give
    // the last file's.
    EXPECT_TRUE(log->entries()[0]->undone);
    redoNow();
    EXPECT_TRUE(exists(folder.path()));
    EXPECT_FALSE(log->entries()[0]->undone);
}

TEST_F(CreatedItemsTest, NothingIsMadeInsideAReadOnlyCopy)
{
    tree.folder("work/copy");
    const CopyProviders copies({std::make_shared<FakeCopyProvider>(in("copy"))}, std::make_shared<ContainerCopyStore>());
    const URL inside = URL::fileURL(in("copy"), true);
    EXPECT_THROW(FileOps::newFolder(inside, &undo, copies, log.get()), FileOpsError);
    EXPECT_THROW(FileOps::newFile(inside, "txt", &undo, copies, log.get()), FileOpsError);
    EXPECT_TRUE(namesIn(in("copy")).empty());
    // A refusal has to come before the item is made and before anything is recorded.
    EXPECT_TRUE(log->entries().empty());
    // The platform's refusal passes through unchanged.
    EXPECT_THROW(FileOps::newFolder(URL::fileURL(in("missing"), true), &undo, CopyProviders(), log.get()), PosixError);
}

} // namespace
} // namespace vf::test
