/*
 * Moves items to a private trash and back, and after the steps compares what lies on disk, what
 * records lie in the trash's info folder, and what the history log and undo manager hold. The
 * fixture adds that trash to the test tree, so a test can also plant or take away trashed items
 * behind the program's back. Most tests run a trash task to its end, then step through undo and
 * redo, which work on the files and the log entry together. Two cases need another process: one
 * undoes from the stored history, the other mounts a disk of its own.
 */
#include "FileOpsFixture.h"
#include "FileOps/FileOps+Trash.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/OwnMountsProcess.h"
#include "TestSupport/PrivateTrash.h"
#include "Trash/Trash.h"

#include <QProcess>

#include <atomic>

#include <sys/mount.h>
#include <unistd.h>

namespace vf::test {
namespace {

using FileOps::Move;

class TrashOpsTest : public FileOpsTest {
protected:
    // Lies inside the tree, at home/.local/share/Trash, so
    // tree.file("home/.local/share/Trash/files/x") makes files() + "/x". It is built after the
    // base class's tree and destroyed before it.
    PrivateTrash trash {tree};

    // An item and its record pair up by name: files()/folder goes with info()/folder.trashinfo.
    std::string files() const { return trash.trashRoot() + "/files"; }
    std::string info() const { return trash.trashRoot() + "/info"; }
};

TEST_F(TrashOpsTest, MoveToTrashIsRecordedAndUndoneAndRedoneWithItsRecords)
{
    // The bytes FF and FE never occur in UTF-8, so a detour of this name through decoded text
    // would lose it. The length counts 4 bytes for "odd-", 2 for the escapes and 4 for ".txt".
    const std::string odd = std::string("odd-\xff\xfe.txt", 10);
    tree.file(odd, "odd bytes");
    tree.file("folder/inside", "i");
    const URL oddURL = url(odd);
    const URL folder = URL::fileURL(tree.path("folder"), true);
    // The file inside the folder and the repeated item go once, with the folder.
    runTask(FileOps::trashInBackground({oddURL, folder, url("folder/inside"), oddURL}, &undo, CopyProviders(), log.get()));

    EXPECT_FALSE(exists(oddURL.path()));
    EXPECT_FALSE(exists(folder.path()));
    // Four URLs were passed but two items arrive: had folder/inside been moved by itself, it would
    // lie here as "inside".
    EXPECT_EQ(namesIn(files()), (std::vector<std::string> {"folder", odd}));
    EXPECT_EQ(namesIn(info()), (std::vector<std::string> {"folder.trashinfo", odd + ".trashinfo"}));
    ASSERT_EQ(log->entries().size(), 1u);
    const auto& entry = lastEntry();
    EXPECT_EQ(entry.name, "Move to Trash");
    // The moves keep the order of the selection, odd name first, unlike the name listings above.
    EXPECT_EQ(entry.moves, (std::vector<HistoryMove> {{oddURL.path(), files() + "/" + odd},
                                                      {folder.path(), files() + "/folder"}}));
    EXPECT_FALSE(entry.undone);
    EXPECT_EQ(undo.undoActionName(), "Move to Trash");

    undoNow();
    EXPECT_EQ(contentsOf(oddURL.path()), "odd bytes");
    EXPECT_EQ(contentsOf(folder.path() + "/inside"), "i");
    EXPECT_TRUE(namesIn(files()).empty());
    EXPECT_TRUE(namesIn(info()).empty()) << "an item put back leaves no record behind";
    // The size cache of the trash is absent too once the folder has gone back.
    EXPECT_FALSE(exists(trash.trashRoot() + "/directorysizes"));
    EXPECT_TRUE(lastEntry().undone);

    redoNow();
    EXPECT_FALSE(exists(oddURL.path()));
    EXPECT_EQ(contentsOf(files() + "/" + odd), "odd bytes");
    EXPECT_EQ(namesIn(info()), (std::vector<std::string> {"folder.trashinfo", odd + ".trashinfo"}));
    // The origin is read back from the record file, so this covers writing and parsing the
    // undecodable name, not just the file's own name.
    EXPECT_EQ(Trash::record(URL::fileURL(files() + "/" + odd))->path, oddURL.path());
    EXPECT_FALSE(lastEntry().undone);
    EXPECT_TRUE(alerts.empty());

    // An outside tool must be able to read the records as well; without a listing from it, this
    // check is passed over.
    if (const auto listed = trash.run("trash-list", {})) {
        EXPECT_TRUE(listed->contains(QString::fromStdString(folder.path())));
    }
}

TEST_F(TrashOpsTest, AWholeDiskInTheSelectionMovesNothing)
{
    if (!FileOps::isWholeDisk(URL::fileURL("/proc", true)))
        GTEST_SKIP() << "no /proc mount";
    tree.file("item", "x");
    try {
        // The item comes before the disk on purpose: a check made item by item would have moved it
        // before reaching /proc.
        runTask(FileOps::trashInBackground({url("item"), URL::fileURL("/proc", true)}, &undo, CopyProviders(), log.get()));
        // ADD_FAILURE notes the failure and goes on, so the state checks after the try block still
        // run.
        ADD_FAILURE() << "no failure";
    } catch (const FileOps::HoldsADisk& error) {
        EXPECT_EQ(error.disk.path(), "/proc");
    }
    EXPECT_TRUE(exists(tree.path("item")));
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(FileOps::isWholeDisk(URL::fileURL("/")));
    EXPECT_FALSE(FileOps::isWholeDisk(url("item")));
}

TEST_F(TrashOpsTest, WhatMayGoToTheTrash)
{
    tree.file("a/b/c", "c");
    tree.file("d", "d");
    tree.symlink("link-to-trash", files());
    tree.file("home/.local/share/Trash/files/x", "x");
    // a/b/c and a/b go along with a, and "a/" is a second spelling of it. What is left keeps its
    // order: a, then d.
    const auto outer = FileOps::outermost({url("a/b/c"), url("a"), url("d"), url("a/"), url("a/b")});
    EXPECT_EQ(outer, (std::vector<URL> {url("a"), url("d")}));

    // The provider is given the folder "copies", which is why copies/x is refused in the table
    // below.
    auto provider = std::make_shared<FakeCopyProvider>(tree.path("copies"));
    const CopyProviders copies({provider}, std::make_shared<ContainerCopyStore>());
    // The expected answers of canTrash (may) and canTrashSpelled (maySpelled). They differ for
    // link-to-trash/x: following the link leads to files()/x inside the trash, while the path as
    // written lies outside it.
    struct Case {
        URL url;
        bool may;
        bool maySpelled;
    };
    const Case cases[] = {
        {url("d"), true, true},
        {URL::fileURL(files(), true), false, false},
        {URL::fileURL(files() + "/x"), false, false},
        {URL::fileURL(info() + "/x.trashinfo"), false, false},
        {url("link-to-trash"), true, true},   // the link goes, not the folder it names
        {url("link-to-trash/x"), false, true},
        {url("copies/x"), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileOps::canTrash(c.url, copies), c.may) << c.url.path();
        EXPECT_EQ(FileOps::canTrashSpelled(c.url, copies), c.maySpelled) << c.url.path();
    }
    // Refused items are dropped from the selection rather than failing it, so one acceptable item
    // is enough for a result.
    EXPECT_EQ(FileOps::trashable({url("d"), URL::fileURL(files() + "/x"), url("copies/x")}, copies),
              std::optional(std::vector<URL> {url("d")}));
}

TEST_F(TrashOpsTest, UndoPutsBackOnlyTheItemsStillUnchanged)
{
    tree.file("kept", "k");
    tree.file("swapped", "s");
    runTask(FileOps::trashInBackground({url("kept"), url("swapped")}, &undo, CopyProviders(), log.get()));
    // Someone replaces one trashed item with another file of the same name.
    ASSERT_EQ(::rename((files() + "/swapped").c_str(), tree.path("elsewhere").c_str()), 0);
    // Name and place match the logged move, but the file is another one. The first file still
    // exists under "elsewhere", so the new one cannot get its inode number.
    tree.file("home/.local/share/Trash/files/swapped", "another");

    undoNow();
    // One item that no longer matches does not hold back the others.
    EXPECT_EQ(contentsOf(tree.path("kept")), "k");
    EXPECT_FALSE(exists(tree.path("swapped")));
    EXPECT_EQ(contentsOf(files() + "/swapped"), "another");
    // The record stays because an item of that name stays in the trash.
    EXPECT_TRUE(exists(info() + "/swapped.trashinfo"));
    EXPECT_FALSE(exists(info() + "/kept.trashinfo"));
}

TEST_F(TrashOpsTest, AFailureStopsTheRestAndWhatMovedCanBeUndone)
{
    tree.file("one", "1");
    tree.file("two", "2");
    tree.file("four", "4");
    // The third is gone by its turn.
    try {
        // "three" is never created. Its place in the list matters: two items are moved before the
        // failure and one would follow it.
        runTask(FileOps::trashInBackground({url("one"), url("two"), url("three"), url("four")}, &undo, CopyProviders(),
                                           log.get()));
        ADD_FAILURE() << "no failure";
    } catch (const FileOps::TrashFailed& error) {
        // The error names the item that stopped the rest, and why.
        EXPECT_EQ(error.item, url("three"));
        EXPECT_EQ(error.reason(), PosixError(ENOENT).message());
        EXPECT_EQ(error.message(), QStringLiteral("“three” couldn’t be moved to the Trash: ") + PosixError(ENOENT).message());
    }
    EXPECT_EQ(namesIn(files()), (std::vector<std::string> {"one", "two"}));
    EXPECT_TRUE(exists(tree.path("four")));
    ASSERT_EQ(log->entries().size(), 1u);
    // The entry is written even though the task threw, and holds the 2 moves made out of the 4
    // asked for, which is what undo needs to put them back.
    EXPECT_EQ(lastEntry().moves.size(), 2u);
    undoNow();
    EXPECT_TRUE(exists(tree.path("one")));
    EXPECT_TRUE(exists(tree.path("two")));
}

TEST_F(TrashOpsTest, TheCreationUndoTrashesOnlyAnUnchangedItemAndRedoBringsItBack)
{
    const URL made = URL::fileURL(tree.folder("untitled folder"), true);
    const URL changed = URL::fileURL(tree.folder("renamed later"), true);
    // The identities must be taken before the folder is swapped below, or the replacement would
    // count as the one created.
    auto landed = LandedFiles::make({made, changed});
    const auto entry = log->recordCreate("New Folder", {made, changed}, landed->historyKeysNow({made, changed}));
    ASSERT_TRUE(entry);
    FileOps::registerTrashUndo({made, changed}, "New Folder", &undo, entry, landed, CopyProviders(), log.get());
    EXPECT_EQ(undo.undoActionName(), "New Folder");
    // Moved away rather than deleted: while the old folder exists, the new one cannot be given its
    // inode number and be taken for it.
    ASSERT_EQ(::rename(changed.path().c_str(), tree.path("moved away").c_str()), 0);
    ASSERT_EQ(::mkdir(changed.path().c_str(), 0755), 0);   // another folder under the name

    undoNow();
    EXPECT_FALSE(exists(made.path()));
    EXPECT_TRUE(exists(changed.path()));
    EXPECT_EQ(namesIn(files()), (std::vector<std::string> {"untitled folder"}));
    // The entry counts as undone although one of its two items stayed where it was.
    EXPECT_TRUE(lastEntry().undone);
    // Undoing a creation is itself a move to the trash, so the redo step carries that name and not
    // "New Folder".
    EXPECT_EQ(undo.redoActionName(), "Move to Trash");

    redoNow();
    EXPECT_TRUE(exists(made.path()));
    EXPECT_TRUE(namesIn(files()).empty());
    EXPECT_TRUE(namesIn(info()).empty());
    EXPECT_FALSE(lastEntry().undone);

    // Once the item changed, undo does nothing at all.
    undoNow();
    EXPECT_FALSE(exists(made.path()));
    redoNow();
    ASSERT_EQ(::rename(made.path().c_str(), tree.path("gone").c_str()), 0);
    // The step is still offered, since the undo manager was not told of the rename; the item's
    // absence comes to light when the step runs.
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    settle();
    EXPECT_TRUE(namesIn(files()).empty());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(TrashOpsTest, TrashingForUndoTakesOnlyWhatIsStillOwned)
{
    tree.file("mine", "m");
    tree.file("theirs", "t");
    tree.file("turns", "u");
    // Copies of the predicate share this one counter through the pointer, so the count holds
    // wherever the predicate is copied to.
    auto asked = std::make_shared<std::atomic<int>>(0);
    const std::string turns = tree.path("turns");
    const std::string theirs = tree.path("theirs");
    // fetch_add returns the value before adding: for "turns" the first two questions see 0 and 1
    // and get yes, the third sees 2 and gets no. Other paths never touch the counter. The test
    // thus relies on ownership being asked at least three times before the move.
    auto owns = [asked, turns, theirs](const URL& item) {
        if (item.path() == theirs)
            return false;
        // Owned while filtered, no longer by its turn.
        return item.path() != turns || asked->fetch_add(1) < 2;
    };
    const auto result = runTask(FileOps::trashForUndo({url("mine"), url("theirs"), url("turns")}, owns, CopyProviders()));
    // Losing ownership on the way is a reason to skip an item, not a failure.
    EXPECT_FALSE(result.failure);
    ASSERT_EQ(result.moved.size(), 1u);
    EXPECT_EQ(result.moved[0], (Move {url("mine"), URL::fileURL(files() + "/mine")}));
    // Identities run parallel to the moves: entry 0 belongs to moved[0] and is read at its place
    // in the trash.
    ASSERT_EQ(result.identities.size(), 1u);
    EXPECT_EQ(result.identities[0], FileIdentity::read(files() + "/mine"));
    EXPECT_TRUE(exists(theirs));
    EXPECT_TRUE(exists(turns));
    // The function gets neither log nor undo manager; recording is left to its caller.
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(TrashOpsTest, AReadOnlyDiskIsRefusedBeforeAnythingMoves)
{
    tree.file("a", "a");
    tree.file("b", "b");
    // Stands in for the real volume lookup, so no read-only mount is needed. Just b is refused,
    // and a comes first in the selection, so a check made at each item's turn would already have
    // moved a.
    const auto readOnly = [b = url("b")](const URL& item) {
        return item == b ? RemovalVolume(RemovalVolume::readOnly) : RemovalVolume(RemovalVolume::writable);
    };
    EXPECT_THROW(runTask(FileOps::trashInBackground({url("a"), url("b")}, &undo, CopyProviders(), log.get(), readOnly)),
                 RemovalVolume::Refusal);
    EXPECT_TRUE(exists(tree.path("a")));
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(TrashOpsTest, AnotherProcessUndoesAMoveToTrashFromTheHistory)
{
    // Five characters and one byte that is not UTF-8 make 6; the name has to survive the history
    // file and a second process.
    const std::string odd = std::string("gone \xfe", 6);
    tree.file("from/" + odd, "bytes");
    runTask(FileOps::trashInBackground({url("from/" + odd)}, &undo, CopyProviders(), log.get()));
    const URL trashed = URL::fileURL(files() + "/" + odd);
    ASSERT_TRUE(exists(trashed.path()));

    // The history is where put back finds the origin first.
    std::vector<OperationLog::Entry> entries;
    // Copies the entries by value, as movedFrom takes them, so the lookup works on a snapshot.
    for (const auto& entry : log->entries())
        entries.push_back(*entry);
    const auto fromHistory = [&](const std::vector<URL>& items) { return OperationLog::movedFrom(items, entries); };
    const auto history = fromHistory({trashed});
    ASSERT_TRUE(history.contains(trashed.path()));
    EXPECT_EQ(history.at(trashed.path()).first, url("from/" + odd));
    EXPECT_EQ(Trash::originalLocationsNow({trashed}, fromHistory).at(trashed), url("from/" + odd));

    // The probe reads the history from disk, so pending writes must land before the log is dropped
    // and the probe starts.
    OperationLog::waitForWrites();
    log.reset();   // the program ends
    QProcess probe;   // inherits this test's private trash folders
    probe.start(QStringLiteral(VF_FILEOPS_PROBE), {QStringLiteral("undo"), QString::fromStdString(storageFolder.root())});
    // The probe waits up to 10 seconds for the log to load and 10 for the undo, so 30 leaves room
    // for both.
    ASSERT_TRUE(probe.waitForFinished(30000));
    // The probe prints the error's text if the undo fails and nothing if it gives up earlier, so
    // this comparison catches both.
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()), QStringLiteral("undone\n"));
    EXPECT_EQ(contentsOf(tree.path("from/" + odd)), "bytes");
    EXPECT_TRUE(namesIn(files()).empty());
    EXPECT_TRUE(namesIn(info()).empty());
    // Read afresh from storage, since the undone mark was written by the other process.
    const auto stored = OperationLog::readEntries(storage->url(OperationLog::kFileName), *storage);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Move to Trash");
    EXPECT_TRUE(stored[0].undone);
}

TEST(TrashOpsOwnDisk, DisksWithoutATrashAndDiskTops)
{
    // Names the disabled test below as suite.test; renaming either part there means changing this
    // string too.
    const auto run = runWithOwnMounts("TrashOpsDiskTests.DISABLED_OnATmpfs");
    if (!run)
        GTEST_SKIP() << "a tmpfs of its own needs root and unshare -m";
    EXPECT_TRUE(run->passed()) << run->output.toStdString();
}

// Adds nothing to the fixture; it gives the mounting test a suite name of its own.
class TrashOpsDiskTests : public TrashOpsTest {};

// Runs only inside runWithOwnMounts.
TEST_F(TrashOpsDiskTests, DISABLED_OnATmpfs)
{
    // The DISABLED_ prefix keeps the test out of ordinary runs; this guard covers a run that
    // includes disabled tests without private mounts.
    if (!mountsOwned())
        GTEST_SKIP();
    const std::string disk = tree.folder("disk");
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "mode=0755"), 0);
    // Detaches the disk when the test's scope ends, also when an ASSERT returns early, and before
    // the fixture's tree is destroyed. It is declared after the mount succeeded, so there is
    // always something to detach.
    struct Unmount {
        std::string point;
        ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
    } unmount {disk};

    // The top of the disk in the selection: nothing moves.
    tree.file("here", "h");
    // Written after the mount, so the file lies on the tmpfs and not in the folder beneath it.
    tree.file("disk/there", "t");
    EXPECT_THROW(runTask(FileOps::trashInBackground({url("here"), URL::fileURL(disk, true)}, &undo, CopyProviders(),
                                                    log.get())),
                 FileOps::HoldsADisk);
    EXPECT_TRUE(exists(tree.path("here")));
    EXPECT_TRUE(exists(disk + "/there"));
    EXPECT_TRUE(log->entries().empty());

    // A disk where no trash can be made: the others still go, and the error names the rest.
    tree.file("disk/.Trash-" + std::to_string(::getuid()), "not a folder");
    // A plain file now holds the name the disk's trash folder needs, such as .Trash-1000 for user
    // 1000, so the folder cannot be made.
    try {
        runTask(FileOps::trashInBackground({url("here"), URL::fileURL(disk + "/there")}, &undo, CopyProviders(), log.get()));
        ADD_FAILURE() << "no error";
    } catch (const FileOps::NoTrash& error) {
        EXPECT_EQ(error.urls, (std::vector<URL> {URL::fileURL(disk + "/there")}));
        EXPECT_EQ(error.message(), "The disk has no Trash.");
    }
    EXPECT_FALSE(exists(tree.path("here")));
    EXPECT_TRUE(exists(disk + "/there"));
    // The item that did go is logged despite the error, and the one left behind is not part of the
    // entry.
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(lastEntry().moves, (std::vector<HistoryMove> {{tree.path("here"), files() + "/here"}}));

    // A per-disk trash: undo and redo keep item and record together there.
    ASSERT_EQ(::unlink((disk + "/.Trash-" + std::to_string(::getuid())).c_str()), 0);
    // With the blocking file gone the trash folder can be made on the disk itself.
    runTask(FileOps::trashInBackground({URL::fileURL(disk + "/there")}, &undo, CopyProviders(), log.get()));
    const std::string perDisk = disk + "/.Trash-" + std::to_string(::getuid());
    EXPECT_EQ(namesIn(perDisk + "/files"), (std::vector<std::string> {"there"}));
    undoNow();
    EXPECT_TRUE(exists(disk + "/there"));
    EXPECT_TRUE(namesIn(perDisk + "/info").empty());
    redoNow();
    EXPECT_EQ(namesIn(perDisk + "/info"), (std::vector<std::string> {"there.trashinfo"}));
}

} // namespace
} // namespace vf::test

namespace vf::test {
namespace {

TEST_F(TrashOpsTest, ARenameInsideTheTrashTakesTheRecordAlong)
{
    tree.file("item", "i");
    runTask(FileOps::trashInBackground({url("item")}, &undo, CopyProviders(), log.get()));
    // Renames the item where it lies in the trash; the record's file name has to follow or the
    // pair would come apart.
    const URL renamed = runTask(FileOps::rename(URL::fileURL(files() + "/item"), "renamed", &undo, CopyProviders(), log.get()));
    EXPECT_EQ(namesIn(files()), (std::vector<std::string> {"renamed"}));
    EXPECT_EQ(namesIn(info()), (std::vector<std::string> {"renamed.trashinfo"}));
    // Just the record's own name changed: the origin inside it is still the place before trashing.
    EXPECT_EQ(Trash::record(renamed)->path, tree.path("item"));
    // Undo runs backwards: the rename first, which restores the name "item" that the trash step
    // logged, then the move to the trash.
    undoNow();
    EXPECT_EQ(namesIn(info()), (std::vector<std::string> {"item.trashinfo"}));
    undoNow();
    EXPECT_EQ(contentsOf(tree.path("item")), "i");
    EXPECT_TRUE(namesIn(info()).empty());
}

} // namespace
} // namespace vf::test
