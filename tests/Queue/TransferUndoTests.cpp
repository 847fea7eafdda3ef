/*
 * Tests that undo and redo of file transfers put files, Trash records and history entries back as
 * they should. Most tests make files in a temporary tree, run a real job through the fixture's
 * queue, and then undo and redo it through one undo manager, comparing the disk, the Trash folders
 * and the log after each step. Jobs and undo work end asynchronously, so a check has to come after
 * a wait for the job's state and a drain of the event loop. A few tests call the journal or the
 * undo's functions directly, without a job. Tests that need a second disk are pairs: a short test
 * starts a DISABLED_ one, which holds the body.
 */
#include "QueueFixture.h"

#include "FileOps/FileOps.h"
#include "Platform/UndoManager.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferUndo.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LoopDisks.h"
#include "TestSupport/FakeListedJob.h"
#include "TestSupport/PrivateTrash.h"
#include "Transfers/TransferEngine+Owned.h"
#include "Transfers/TransferEngine.h"

#include <QLoggingCategory>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include <cerrno>
#include <dirent.h>
#include <unistd.h>

namespace vf::test {
namespace {

// Transfers with the undo manager of a window, the home Trash in the test's own tree.
class TransferUndoTest : public QueueFixture {
protected:
    PrivateTrash trash{tree};
    UndoManager undo;

    // Runs while undo, trash and the fixture's queue and log still exist, since members and the
    // base are destroyed after this body. Undo work still under way can therefore end before what
    // it uses goes.
    ~TransferUndoTest() override { settle(); }

    // Runs one job to its end and returns it. Verification is off, and a name conflict keeps both
    // items, so no question stops the job. The job is registered with undo, so a following
    // undoNow() takes back this transfer.
    std::shared_ptr<TransferJob> transfer(const std::vector<std::string>& sources, std::string_view folder,
                                          TransferMode mode)
    {
        std::vector<URL> items;
        for (const std::string& source : sources)
            items.push_back(url(source));
        TransferEngine::Options options;
        options.verify = false;
        auto job = queue.enqueue(items, url(folder), mode, options, &undo, ConflictResolver::keepBoth);
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. On a timeout the job is still returned, and the caller's own checks run
        // on.
        EXPECT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s)) << job->statusText().toStdString();
        EXPECT_TRUE(drainQueued());
        return job;
    }

    static void settle()
    {
        // Undo work starts on a later turn of the event loop, so the loop is drained first and the
        // wait for pending work comes second.
        EXPECT_TRUE(drainQueued());
        EXPECT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }, 20s));
    }
    void undoNow()
    {
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on
        // with its next line.
        ASSERT_TRUE(undo.canUndo());
        undo.undo();
        settle();
    }
    void redoNow()
    {
        ASSERT_TRUE(undo.canRedo());
        undo.redo();
        settle();
    }

    std::string trashFiles() const { return trash.trashRoot() + "/files"; }
    std::string trashInfo() const { return trash.trashRoot() + "/info"; }
    // Needs a log with at least one entry, as back() on an empty one is undefined. It looks the
    // entry up at each call, so a test sees the marks as they are after the latest undo or redo.
    const OperationLog::Entry& lastEntry() const { return *log->entries().back(); }

    // Moves "src/x" onto `other` (another disk), then lets a fake job hold the disk of "src", so
    // a job that moves it back waits for that disk. The holder.
    std::shared_ptr<FakeJob> movedAcrossThenHomeHeld(const URL& other)
    {
        tree.file("src/x", "first");
        auto job = queue.enqueue({url("src/x")}, other, TransferMode::move, TransferEngine::Options{}, &undo,
                                 ConflictResolver::keepBoth);
        EXPECT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
        EXPECT_TRUE(drainQueued());
        auto holder = std::make_shared<FakeJob>();
        holder->shownKind = QueueJob::Kind::transfer;
        queue.add(holder);
        // The device is asked of the folder and not of "src/x", which has left for the other disk
        // by now.
        const auto home = TransferEngine::device(url("src"));
        EXPECT_TRUE(home);
        if (home) {
            // The disk is taken by hand in the holder's name. The caller has to release it with
            // the same holder, and end the holder, or a job that needs this disk keeps waiting.
            EXPECT_TRUE(runTask(queue.acquireDisk(*home, holder.get())));
        }
        return holder;
    }
};

TEST_F(TransferUndoTest, CopyUndoTrashesTheCopiesWithRecordsAndRedoBringsThemBack)
{
    tree.file("src/a.txt", "alpha");
    tree.file("src/Photos/b.jpg", "beta");
    tree.folder("dest");
    transfer({"src/a.txt", "src/Photos"}, "dest", TransferMode::copy);

    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(lastEntry().name, "Copy");
    // Two and not three: a copied folder counts as one created item, and "b.jpg" inside it is not
    // listed.
    EXPECT_EQ(lastEntry().created.size(), 2u);
    EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Copy");

    undoNow();
    EXPECT_EQ(namesIn(tree.path("dest")), std::vector<std::string>{});
    // The expected names are in byte order, so the capital P of "Photos" comes before the small a
    // of "a.txt".
    EXPECT_EQ(namesIn(trashFiles()), (std::vector<std::string>{"Photos", "a.txt"}));
    EXPECT_EQ(namesIn(trashInfo()), (std::vector<std::string>{"Photos.trashinfo", "a.txt.trashinfo"}));
    EXPECT_EQ(contentsOf(trashFiles() + "/Photos/b.jpg"), "beta");
    EXPECT_TRUE(lastEntry().undone);
    EXPECT_EQ(undo.redoMenuItemTitle(), "Redo Copy");
    // The originals stay.
    EXPECT_EQ(contentsOf(tree.path("src/a.txt")), "alpha");

    redoNow();
    EXPECT_EQ(namesIn(tree.path("dest")), (std::vector<std::string>{"Photos", "a.txt"}));
    EXPECT_EQ(contentsOf(tree.path("dest/Photos/b.jpg")), "beta");
    EXPECT_EQ(namesIn(trashFiles()), std::vector<std::string>{});
    // The record has to go with the file. A .trashinfo left behind would describe an item that is
    // no longer in the Trash.
    EXPECT_EQ(namesIn(trashInfo()), std::vector<std::string>{});
    EXPECT_FALSE(lastEntry().undone);
    // Undo and redo change the mark on the one entry; neither adds an entry of its own.
    EXPECT_EQ(log->entries().size(), 1u);

    // And once more: the same items go to the Trash again, each with its record.
    undoNow();
    EXPECT_EQ(namesIn(tree.path("dest")), std::vector<std::string>{});
    EXPECT_EQ(namesIn(trashInfo()), (std::vector<std::string>{"Photos.trashinfo", "a.txt.trashinfo"}));
    EXPECT_TRUE(lastEntry().undone);
}

// A path alone does not make an item the job's copy. Once "dest/a.txt" is another inode, the undo
// has to leave it alone, or it would throw away a file the job did not make.
TEST_F(TransferUndoTest, UndoLeavesACopyReplacedByAnotherItemAndTheEntryNotUndone)
{
    tree.file("src/a.txt", "alpha");
    tree.folder("dest");
    transfer({"src/a.txt"}, "dest", TransferMode::copy);
    ASSERT_EQ(contentsOf(tree.path("dest/a.txt")), "alpha");
    // Taken before the replacement, so that the check below can prove the path really holds
    // another file and the test does not pass by accident.
    const ino_t copied = inode(tree.path("dest/a.txt"));

    // Written beside and renamed over the copy while it still exists: surely another inode.
    tree.file("dest/other", "other");
    ASSERT_EQ(::rename(tree.path("dest/other").c_str(), tree.path("dest/a.txt").c_str()), 0);
    ASSERT_NE(inode(tree.path("dest/a.txt")), copied);

    undoNow();
    EXPECT_EQ(contentsOf(tree.path("dest/a.txt")), "other");
    EXPECT_EQ(namesIn(trashFiles()), std::vector<std::string>{});
    EXPECT_EQ(namesIn(trashInfo()), std::vector<std::string>{});
    // Nothing moved, so the history can still undo it later.
    EXPECT_FALSE(lastEntry().undone);
}

// The undo must not overwrite what has since taken the old place. With "src/x" occupied by the
// newcomer, the moved item comes back as "src/x 2", and the entry still counts as undone.
TEST_F(TransferUndoTest, MoveUndoneWhileItsOldPlaceIsTakenLandsUnderANumberedName)
{
    tree.file("src/x", "moved");
    tree.folder("dest");
    transfer({"src/x"}, "dest", TransferMode::move);
    ASSERT_TRUE(exists(tree.path("dest/x")));
    ASSERT_FALSE(exists(tree.path("src/x")));
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(lastEntry().name, "Move");
    EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Move");

    tree.file("src/x", "newcomer");
    undoNow();
    EXPECT_EQ(contentsOf(tree.path("src/x")), "newcomer");
    EXPECT_EQ(contentsOf(tree.path("src/x 2")), "moved");
    EXPECT_FALSE(exists(tree.path("dest/x")));
    EXPECT_TRUE(lastEntry().undone);
    EXPECT_EQ(namesIn(trashFiles()), std::vector<std::string>{});

    // Redo moves exactly the item the undo moved, from where it went.
    redoNow();
    // The redo starts from "src/x 2" but restores the first destination name, so the item is
    // "dest/x" again and not "dest/x 2". The newcomer has the old source path, so a redo that went
    // by that path would move the wrong file.
    EXPECT_EQ(contentsOf(tree.path("dest/x")), "moved");
    EXPECT_FALSE(exists(tree.path("src/x 2")));
    EXPECT_EQ(contentsOf(tree.path("src/x")), "newcomer");
    EXPECT_FALSE(lastEntry().undone);
}

TEST_F(TransferUndoTest, JobWithoutHistoryIsUndoneWithoutAnEntry)
{
    tree.file("src/a.txt", "alpha");
    tree.folder("dest");
    // The moves are given as pairs of source and destination, so no target folder is passed. The
    // last argument, false, keeps the job out of the history; the undo manager is passed all the
    // same, and so undo works without an entry.
    auto job = queue.enqueue({TransferMove{url("src/a.txt"), url("dest/a.txt")}}, std::nullopt, TransferMode::move,
                             std::nullopt, &undo, ConflictResolver::keepBoth, false);
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    EXPECT_TRUE(drainQueued());
    EXPECT_TRUE(log->entries().empty());
    undoNow();
    EXPECT_EQ(contentsOf(tree.path("src/a.txt")), "alpha");
    EXPECT_FALSE(exists(tree.path("dest/a.txt")));
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(TransferUndoTest, UndoOfAReplacingMovePutsTheOldItemBackFromTheTrash)
{
    tree.file("src/x", "new");
    tree.file("dest/x", "old");
    // The scripted answer to the one conflict: "dest/x" exists, and replace sends the old item to
    // the Trash instead of keeping both.
    recorder->answers = {ConflictResolution{ConflictDecision::replace}};
    auto job = queue.enqueue({url("src/x")}, url("dest"), TransferMode::move, TransferEngine::Options{}, &undo,
                             recording());
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    EXPECT_TRUE(drainQueued());
    ASSERT_EQ(contentsOf(tree.path("dest/x")), "new");
    ASSERT_EQ(namesIn(trashFiles()), std::vector<std::string>{"x"});
    ASSERT_EQ(lastEntry().replacements.size(), 1u);

    // Two moves that depend on each other: the new item has to leave "dest/x" before the old one
    // can return there from the Trash.
    undoNow();
    EXPECT_EQ(contentsOf(tree.path("src/x")), "new");
    EXPECT_EQ(contentsOf(tree.path("dest/x")), "old");
    EXPECT_EQ(namesIn(trashFiles()), std::vector<std::string>{});
    EXPECT_EQ(namesIn(trashInfo()), std::vector<std::string>{});

    // Redo takes the old item back into the Trash with a record, and the new one in its place.
    redoNow();
    EXPECT_EQ(contentsOf(tree.path("dest/x")), "new");
    EXPECT_FALSE(exists(tree.path("src/x")));
    EXPECT_EQ(namesIn(trashFiles()), std::vector<std::string>{"x"});
    EXPECT_EQ(namesIn(trashInfo()), std::vector<std::string>{"x.trashinfo"});
}

// Calls the planning function on its own. Apart from "taken", which exists on disk to block its
// place, the items are mere paths, and nothing is moved.
TEST_F(TransferUndoTest, MovesBackReturnMovedItemsLastFirstThenFreedReplacedOnes)
{
    tree.file("taken", "");
    const auto u = [&](std::string_view name) { return url(name); };
    const std::vector<TransferMove> moved{{u("a"), u("d/a")}, {u("b"), u("d/b")}, {u("c"), u("d/c")}};
    // Each pair is an item's original place and its place in the Trash. "d/a" stands in both
    // lists: it is where the moved "a" landed and where a replaced item used to be.
    const std::vector<TransferMove> replaced{{u("d/a"), u("t/a")}, {u("taken"), u("t/taken")},
                                             {u("free"), u("t/free")}, {u("d/gone"), u("t/gone")}};
    // Stands in for the check that a path still holds the item the job left there. "d/b" and
    // "t/gone" are missing on purpose, so their moves must be dropped.
    const std::set<std::string> owned{u("d/a").path(), u("d/c").path(), u("t/a").path(), u("t/taken").path(),
                                      u("t/free").path()};
    const auto owns = [&](const URL& url) { return owned.contains(url.path()); };
    const std::vector<TransferMove> back = TransferUndo::movesBack(moved, replaced, {}, owns);
    // "d/b" is no longer the moved item; "taken" is occupied; "t/gone" changed in the Trash.
    const std::vector<TransferMove> expected{{u("d/c"), u("c")}, {u("d/a"), u("a")}, {u("t/free"), u("free")},
                                             {u("t/a"), u("d/a")}};
    // Traced through: the moved items are taken from the end, so c, then b, which is skipped as
    // not owned, then a. The replaced ones follow, also from the end: gone is not owned, free goes
    // back, taken is blocked, and "t/a" comes last, after "d/a" has been emptied.
    EXPECT_EQ(back, expected);
    // A place vacated by the trash step counts as free.
    const auto vacated = TransferUndo::movesBack({}, {{u("taken"), u("t/taken")}}, {u("./taken")}, owns);
    // The file "taken" is still on disk here, so the move is allowed just because the place is
    // listed as vacated. The list spells it "./taken" and the move "taken"; both must mean the
    // same place.
    EXPECT_EQ(vacated, (std::vector<TransferMove>{{u("t/taken"), u("taken")}}));
}

TEST_F(TransferUndoTest, FoldersTheJobMadeGoWithTheUndoAndComeBackWithTheRedo)
{
    tree.file("src/x", "moved");
    // The caller made the folder for the move.
    tree.folder("dest/made");
    // The last argument names the folders made for this job, here "dest/made". That is how the
    // undo knows it may remove the folder as well as move the item out of it.
    auto job = queue.enqueue({TransferMove{url("src/x"), url("dest/made/x")}}, std::nullopt, TransferMode::move,
                             std::nullopt, &undo, ConflictResolver::keepBoth, true, std::nullopt, {url("dest/made")});
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    EXPECT_TRUE(drainQueued());
    // The entry keeps the folder by its path, apart from the moved item.
    ASSERT_EQ(lastEntry().containers, std::vector<std::string>{tree.path("dest/made")});

    undoNow();
    EXPECT_EQ(contentsOf(tree.path("src/x")), "moved");
    EXPECT_FALSE(exists(tree.path("dest/made")));

    // The folder is gone by now, so the redo has to make it again before "x" can move into it.
    redoNow();
    EXPECT_EQ(contentsOf(tree.path("dest/made/x")), "moved");
    EXPECT_FALSE(exists(tree.path("src/x")));
}

// A copy result as the engine reports it for an item already on disk.
TransferItemResult copied(const std::string& path)
{
    TransferItemResult result;
    result.outcome = TransferItem::Outcome::done;
    result.destination = URL::fileURL(path);
    // Reads the identity from disk at the time of the call, so the file has to exist before a
    // result is made for it.
    result.landed = FileIdentity::read(path);
    return result;
}

// Drives one journal through three rounds, as a job and its retries would: append the results,
// prepare the history, then finish. The first two rounds share one entry and one undo; the third
// comes after the undo and must not reopen them.
TEST_F(TransferUndoTest, RetryExtendsTheEntryAndTheOneUndoUntilThatIsUndone)
{
    TransferJournal journal;
    journal.append(copied(tree.file("dest/a", "a")), url("src/a"), false);
    // Comes before finish() in each round, and is run to its end first, because the entry that
    // finish() records rests on it.
    runTask(journal.prepareHistory(true));
    journal.finish("Copy", &undo, true, &queue);
    EXPECT_TRUE(drainQueued());
    journal.append(copied(tree.file("dest/b", "b")), url("src/b"), false);
    // The same path again (a partial result, then done) keeps one placement in its first place.
    journal.append(copied(tree.path("dest/a")), url("src/a"), false);
    runTask(journal.prepareHistory(true));
    journal.finish("Copy", &undo, true, &queue);
    EXPECT_TRUE(drainQueued());

    ASSERT_EQ(log->entries().size(), 1u);
    // The second round appended b and then a again. The order is still a, b: a repeated path keeps
    // the position of its first append and is not listed twice.
    EXPECT_EQ(lastEntry().created, (std::vector<std::string>{tree.path("dest/a"), tree.path("dest/b")}));
    EXPECT_EQ(journal.receipt()->created(), (std::vector<URL>{url("dest/a"), url("dest/b")}));
    undoNow();
    // Two rounds called finish(), but one undo took both files away and left nothing more to undo.
    // A second registration would still be waiting here.
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(namesIn(trashFiles()), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(lastEntry().undone);

    // A retry after the undo starts afresh: its own entry and its own undo.
    journal.append(copied(tree.file("dest/c", "c")), url("src/c"), false);
    runTask(journal.prepareHistory(true));
    journal.finish("Copy", &undo, true, &queue);
    EXPECT_TRUE(drainQueued());
    ASSERT_EQ(log->entries().size(), 2u);
    // Only "c" belongs to the new entry. If the journal still carried the first two rounds, "a"
    // and "b" would be listed again although they are in the Trash.
    EXPECT_EQ(lastEntry().created, std::vector<std::string>{tree.path("dest/c")});
    undoNow();
    // The second undo adds "c" to the Trash and leaves the two items of the first undo there.
    EXPECT_EQ(namesIn(trashFiles()), (std::vector<std::string>{"a", "b", "c"}));
}

// An undo with nothing to take back would give the user a menu item without effect, so neither the
// log nor the undo manager may get anything from such runs.
TEST_F(TransferUndoTest, RunsThatLeftNothingOfTheirOwnRecordNothing)
{
    struct Case {
        const char* name;
        bool append;
        bool sourceRemoved;
        bool originalKept;
    };
    const Case cases[] = {
        {"every item failed", false, false, false},
        {"a move that kept its source", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferJournal journal;
        // The first case appends nothing at all. The second appends an item that did land, but
        // whose original was kept, which for a move counts as nothing done.
        if (c.append) {
            TransferItemResult result = copied(tree.file("dest/m", "m"));
            result.sourceRemoved = c.sourceRemoved;
            journal.append(result, url("src/m"), c.originalKept);
        }
        runTask(journal.prepareHistory(true));
        // Checked before finish(): with no history keys prepared, there is nothing for an entry to
        // be made of.
        EXPECT_TRUE(journal.historyKeys().empty());
        journal.finish("Move", &undo, true, &queue);
        EXPECT_TRUE(drainQueued());
        EXPECT_TRUE(log->entries().empty());
        EXPECT_FALSE(undo.canUndo());
        EXPECT_TRUE(journal.receipt()->isEmpty());
    }
}

// The warnings of the undo's category, while it lives.
class UndoWarnings {
public:
    // Qt takes a plain function as its message handler, so the handler and all it stores are
    // static. For that reason one instance may live at a time: a second would save this class's
    // own handler as the previous one.
    UndoWarnings() { s_previous = qInstallMessageHandler(&UndoWarnings::handle); }
    ~UndoWarnings() { qInstallMessageHandler(s_previous); }
    static QStringList taken()
    {
        std::lock_guard guard(s_lock);
        // Hands over the lines and leaves the list empty, so each row of a test sees just the
        // warnings logged since the last call.
        return std::exchange(s_lines, {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Compares the text of the category, not the pointer. Messages of other kinds or
        // categories are dropped while this handler is installed; they are not passed on to the
        // previous one.
        if (type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("vellfiles.queue.undo")) {
            // Qt calls the handler on the thread that logs, which need not be the one that reads
            // the lines.
            std::lock_guard guard(s_lock);
            s_lines.push_back(text);
        }
    }
    static inline std::mutex s_lock;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Checks the limit from both sides. With 1000 refusals, calls 1 to 64 fail and the move is given
// up; with 63, call 64 does the real rename and succeeds. The rows depend on their order: the
// first has to leave "a/x" in place for the second.
TEST_F(TransferUndoTest, AMoveBackWhoseNameStaysTakenIsGivenUpAfter64Attempts)
{
    tree.file("a/x", "mine");
    tree.folder("b");
    const auto identity = FileIdentity::read(tree.path("a/x"));
    ASSERT_TRUE(identity);
    // Maps a source path to the identity the item must have there, so the rename is made for this
    // very file and not for another under the same name.
    const TransferUndo::Expected expected{{tree.path("a/x"), *identity}};
    const std::vector<TransferMove> moves{{url("a/x"), url("b/x")}};
    struct Row {
        const char* name;
        int takenFor;   // attempts that find the name taken before a real rename
        bool lands;
    };
    const Row rows[] = {
        {"taken every time", 1000, false},
        {"free on the last attempt", 63, true},
    };
    const UndoWarnings warnings;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int calls = 0;
        // Replaces the system's rename to make the race repeatable: it reports EEXIST for the
        // first takenFor calls and counts them all. The name is free on disk throughout, so the
        // refusals come from here alone.
        const TransferUndo::Rename rename = [&](const URL& from, const URL& to) {
            return ++calls <= row.takenFor ? EEXIST : TransferEngine::rename(from, to);
        };
        const auto answer = TransferUndo::renameOnOneDisk(moves, expected, rename);
        ASSERT_TRUE(answer);
        // The same count in both rows: 64 attempts are the limit, and the last of them is still a
        // real attempt.
        EXPECT_EQ(calls, 64);
        const QStringList logged = UndoWarnings::taken();
        if (row.lands) {
            EXPECT_EQ(answer->first, moves);
            // The answer holds the moves that were made and, beside them, the identities of the
            // items that landed. A rename on one disk keeps the inode, so the identity is the one
            // read before the move.
            EXPECT_EQ(answer->second, std::vector<FileIdentity>{*identity});
            EXPECT_EQ(contentsOf(tree.path("b/x")), "mine");
            EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
        } else {
            // Nothing done: the item stays, and one line says why.
            EXPECT_TRUE(answer->first.empty());
            EXPECT_TRUE(answer->second.empty());
            EXPECT_EQ(contentsOf(tree.path("a/x")), "mine");
            EXPECT_FALSE(exists(tree.path("b/x")));
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged[0].contains(QStringLiteral("64 attempts"))) << logged[0].toStdString();
            EXPECT_TRUE(logged[0].contains(QString::fromStdString(tree.path("a/x")))) << logged[0].toStdString();
        }
    }
}

// A duplicate is a copy into the same folder, so original and copy are neighbours. The undo must
// take "Photos copy" and leave "Photos" with its contents.
TEST_F(TransferUndoTest, ADuplicateIsUndoneIntoTheTrashAndRedoneWithItsHistoryEntry)
{
    tree.file("album/Photos/one.jpg", "jpeg");
    FileCommands files{queue};
    auto job = files.duplicate({url("album/Photos")}, &undo);
    ASSERT_TRUE(job);
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    EXPECT_TRUE(drainQueued());
    ASSERT_EQ(namesIn(tree.path("album")), (std::vector<std::string>{"Photos", "Photos copy"}));
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(lastEntry().name, "Copy");
    EXPECT_FALSE(lastEntry().undone);
    EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Copy");

    undoNow();
    EXPECT_EQ(namesIn(tree.path("album")), std::vector<std::string>{"Photos"});
    EXPECT_EQ(contentsOf(tree.path("album/Photos/one.jpg")), "jpeg");
    EXPECT_EQ(namesIn(trashFiles()), std::vector<std::string>{"Photos copy"});
    EXPECT_EQ(namesIn(trashInfo()), std::vector<std::string>{"Photos copy.trashinfo"});
    EXPECT_TRUE(lastEntry().undone);
    EXPECT_EQ(undo.redoMenuItemTitle(), "Redo Copy");

    redoNow();
    EXPECT_EQ(namesIn(tree.path("album")), (std::vector<std::string>{"Photos", "Photos copy"}));
    EXPECT_EQ(contentsOf(tree.path("album/Photos copy/one.jpg")), "jpeg");
    EXPECT_EQ(namesIn(trashFiles()), std::vector<std::string>{});
    EXPECT_EQ(namesIn(trashInfo()), std::vector<std::string>{});
    EXPECT_FALSE(lastEntry().undone);
    EXPECT_EQ(log->entries().size(), 1u);

    // The next duplicate is named after the copy that came back.
    auto second = files.duplicate({url("album/Photos")}, &undo);
    ASSERT_TRUE(waitUntil([&] { return !isActive(second->state()); }, 20s));
    // The first copy has to be back on disk for this name. If the redo had not restored it,
    // "Photos copy" would be free and would be used again.
    EXPECT_EQ(namesIn(tree.path("album")), (std::vector<std::string>{"Photos", "Photos copy", "Photos copy 2"}));
}

TEST_F(TransferUndoTest, MoveAcrossDisksIsUndoneByOneQueuedJobWithoutHistory)
{
    // GoogleTest skips tests with the DISABLED_ prefix in a normal run, so the body runs when this
    // test asks for it by its full name. The string has to change along with that test's name.
    VF_RUN_ON_OWN_DISK("TransferUndoTest.DISABLED_MoveAcrossDisksHere", DiskKind::tmpfs);
}

TEST_F(TransferUndoTest, DISABLED_MoveAcrossDisksHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root());
    tree.file("src/x", "first");
    tree.file("src/y", "second");
    const URL other = URL::fileURL(disk->mountPoint(), true);
    std::vector<URL> items{url("src/x"), url("src/y")};
    auto job = queue.enqueue(items, other, TransferMode::move, TransferEngine::Options{}, &undo,
                             ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    EXPECT_TRUE(drainQueued());
    ASSERT_TRUE(exists(disk->path("x")));
    ASSERT_EQ(log->entries().size(), 1u);
    // Counted before the undo, so that the checks below can tell the job of the undo from the one
    // of the redo: one more, then two more.
    const std::size_t jobs = queue.jobs().size();

    // Across disks a rename is impossible, so the undo hands its work to a new job in the queue.
    // undoNow() covers the undo's own work; the job's end is waited for below.
    undoNow();
    ASSERT_EQ(queue.jobs().size(), jobs + 1);
    auto back = std::dynamic_pointer_cast<TransferJob>(queue.jobs().back());
    ASSERT_TRUE(back);
    // The job that moves things back must not be logged, or undoing a move would itself appear in
    // the history as a new move. The entry count stays at one for the same reason.
    EXPECT_FALSE(back->logsHistory);
    EXPECT_EQ(back->mode(), TransferMode::move);
    ASSERT_TRUE(waitUntil([&] { return !isActive(back->state()); }, 20s));
    EXPECT_TRUE(drainQueued());
    EXPECT_EQ(contentsOf(tree.path("src/x")), "first");
    EXPECT_EQ(contentsOf(tree.path("src/y")), "second");
    EXPECT_FALSE(exists(disk->path("x")));
    EXPECT_FALSE(exists(disk->path("y")));
    EXPECT_EQ(log->entries().size(), 1u);
    EXPECT_TRUE(lastEntry().undone);

    redoNow();
    ASSERT_EQ(queue.jobs().size(), jobs + 2);
    auto again = std::dynamic_pointer_cast<TransferJob>(queue.jobs().back());
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitUntil([&] { return !isActive(again->state()); }, 20s));
    EXPECT_TRUE(drainQueued());
    EXPECT_EQ(contentsOf(disk->path("x")), "first");
    EXPECT_EQ(contentsOf(disk->path("y")), "second");
    EXPECT_FALSE(exists(tree.path("src/x")));
    EXPECT_EQ(log->entries().size(), 1u);
    EXPECT_FALSE(lastEntry().undone);
}

TEST_F(TransferUndoTest, AnEditUndoAcrossDisksIsPartlyUndoneUntilItsJobHasEnded)
{
    VF_RUN_ON_OWN_DISK("TransferUndoTest.DISABLED_EditUndoAcrossDisksCutShortHere", DiskKind::tmpfs);
}

TEST_F(TransferUndoTest, DISABLED_EditUndoAcrossDisksCutShortHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root());
    // Another job holds the disk the items go back to, so the undo's job waits.
    const auto holder = movedAcrossThenHomeHeld(URL::fileURL(disk->mountPoint(), true));
    // The helper reports its failures with EXPECT and returns normally, so this is where the test
    // stops if the setup went wrong. It also makes the later use of *home sound, as the helper has
    // checked the same lookup.
    ASSERT_FALSE(HasFailure());
    const auto home = TransferEngine::device(url("src"));
    ASSERT_EQ(log->entries().size(), 1u);
    undoNow();
    auto back = std::dynamic_pointer_cast<TransferJob>(queue.jobs().back());
    ASSERT_TRUE(back);
    ASSERT_TRUE(waitUntil([&] { return back->isWaitingForDisk(); }));
    // While the job is queued the entry is marked partly undone and not undone, since it is still
    // open whether the item will come back.
    EXPECT_TRUE(lastEntry().partlyUndone);
    EXPECT_FALSE(lastEntry().undone);

    // Cut short before it moved anything: the entry is as it was.
    back->cancel();
    ASSERT_TRUE(waitUntil([&] { return !isActive(back->state()); }, 20s));
    EXPECT_FALSE(lastEntry().partlyUndone);
    EXPECT_FALSE(lastEntry().undone);
    EXPECT_EQ(contentsOf(disk->path("x")), "first");
    queue.releaseDisk(*home, holder.get());
    holder->end(TransferState::finished);
}

TEST_F(TransferUndoTest, HistoryUndoOfACrossDiskMoveAfterARestartGoesThroughTheQueue)
{
    VF_RUN_ON_OWN_DISK("TransferUndoTest.DISABLED_HistoryUndoAcrossDisksHere", DiskKind::tmpfs);
}

TEST_F(TransferUndoTest, DISABLED_HistoryUndoAcrossDisksHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root());
    tree.file("src/x", "first");
    tree.file("src/y", "second");
    tree.file("a/z", "third");
    tree.file("b/w", "fourth");
    const URL other = URL::fileURL(disk->mountPoint(), true);
    const auto moveOut = [&](std::vector<URL> items) {
        // No undo manager is passed, so these moves leave nothing but their log entries. That is
        // the state after a restart, when the history is all there is to undo from.
        auto job = queue.enqueue(items, other, TransferMode::move, TransferEngine::Options{}, nullptr,
                                 ConflictResolver::keepBoth);
        EXPECT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
        EXPECT_TRUE(drainQueued());
    };
    moveOut({url("src/x"), url("src/y")});
    moveOut({url("a/z"), url("b/w")});
    ASSERT_TRUE(exists(disk->path("x")) && exists(disk->path("w")));
    ASSERT_EQ(log->entries().size(), 2u);
    // Entries are known by id from here on, because the logs loaded later hold their own entry
    // objects.
    const QUuid both = log->entries().front()->id;
    const QUuid split = log->entries().back()->id;
    // The entries have to be in the file before a second log reads it, or that log could load
    // fewer than two.
    OperationLog::waitForWrites();

    // As after a restart: a new history over the same file, and a queue over it.
    auto restarted = privateLog(storageFolder);
    ASSERT_TRUE(waitUntil([&] { return restarted->isLoaded(); }));
    ASSERT_EQ(restarted->entries().size(), 2u);
    // Declared after the log it refers to, so it is destroyed before it.
    TransferQueue restartedQueue {prefs, *restarted, CopyProviders()};
    const auto entry = [&](const QUuid& id) {
        // Searches afresh at each call, so a check reads the current marks. The first star takes
        // the iterator, the second the pointer to the entry; the id has to be in the log, as the
        // result is not compared with the end.
        return **std::ranges::find_if(restarted->entries(), [&](const auto& e) { return e->id == id; });
    };

    // With the old place taken nothing moves and nothing is overwritten.
    tree.file("src/y", "taken");
    try {
        runTask(FileOps::undo(*restarted, entry(both), &undo), 20s);
        ADD_FAILURE() << "undone over an item in the way";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("“Move” can’t be undone: its items have moved or changed since."));
    }
    EXPECT_EQ(contentsOf(tree.path("src/y")), "taken");
    EXPECT_EQ(contentsOf(disk->path("y")), "second");
    // "src/x" was free, yet "x" did not go back: one blocked item refuses the whole undo before
    // anything moves, which is why the entry has neither mark.
    EXPECT_FALSE(exists(tree.path("src/x")));
    EXPECT_FALSE(entry(both).undone || entry(both).partlyUndone);

    ASSERT_EQ(::unlink(tree.path("src/y").c_str()), 0);
    runTask(FileOps::undo(*restarted, entry(both), &undo), 20s);
    EXPECT_EQ(contentsOf(tree.path("src/x")), "first");
    EXPECT_EQ(contentsOf(tree.path("src/y")), "second");
    EXPECT_FALSE(exists(disk->path("x")));
    EXPECT_FALSE(exists(disk->path("y")));
    EXPECT_TRUE(entry(both).undone);
    EXPECT_FALSE(entry(both).partlyUndone);

    // An undo that ends half-way: one item cannot go back (its folder is gone), the other does.
    ASSERT_EQ(::rmdir(tree.path("b").c_str()), 0);
    // The undo throws even though one of the two items was moved. The entry then has to say partly
    // undone, as neither undone nor untouched would be true.
    EXPECT_THROW(runTask(FileOps::undo(*restarted, entry(split), &undo), 20s), Error);
    EXPECT_EQ(contentsOf(tree.path("a/z")), "third");
    EXPECT_EQ(contentsOf(disk->path("w")), "fourth");
    EXPECT_FALSE(entry(split).undone);
    EXPECT_TRUE(entry(split).partlyUndone);
    // The mark is stored: the next start shows it too.
    OperationLog::waitForWrites();
    auto again = privateLog(storageFolder);
    ASSERT_TRUE(waitUntil([&] { return again->isLoaded(); }));
    ASSERT_EQ(again->entries().size(), 2u);
    // The order of the entries survives the reload, so back() is the split move and front() the
    // one that was undone in full.
    EXPECT_TRUE(again->entries().back()->partlyUndone);
    EXPECT_TRUE(again->entries().front()->undone);
}

TEST_F(TransferUndoTest, ARedoDuringACrossDiskUndoWaitsForItsJob)
{
    VF_RUN_ON_OWN_DISK("TransferUndoTest.DISABLED_RedoDuringACrossDiskUndoHere", DiskKind::tmpfs);
}

TEST_F(TransferUndoTest, DISABLED_RedoDuringACrossDiskUndoHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root());
    // Another job holds the disk the undo moves back to, so the undo's job stays queued.
    const auto holder = movedAcrossThenHomeHeld(URL::fileURL(disk->mountPoint(), true));
    ASSERT_FALSE(HasFailure());
    const auto home = TransferEngine::device(url("src"));
    ASSERT_TRUE(exists(disk->path("x")));
    const std::size_t jobs = queue.jobs().size();
    undoNow();
    ASSERT_EQ(queue.jobs().size(), jobs + 1);
    auto back = std::dynamic_pointer_cast<TransferJob>(queue.jobs().back());
    ASSERT_TRUE(back);
    ASSERT_TRUE(waitUntil([&] { return back->isWaitingForDisk(); }));

    // The redo comes while that job waits: it does nothing until the job has ended.
    ASSERT_TRUE(undo.canRedo());
    // Called directly and not through redoNow(), whose settle() waits for all undo work to end.
    // This redo can't end before the disk is released below, so that wait would time out.
    undo.redo();
    // Undo work starts on the next turn; a redo not held back would have queued its job by then.
    ASSERT_TRUE(drainQueued(3));
    EXPECT_TRUE(FileOps::undoWorkPending());
    EXPECT_EQ(queue.jobs().size(), jobs + 1);
    EXPECT_TRUE(exists(disk->path("x")));
    EXPECT_FALSE(exists(tree.path("src/x")));

    // Once the undo's job has moved the item back, the redo moves exactly that item again.
    queue.releaseDisk(*home, holder.get());
    // The job count alone shows that the held redo has started: first the job of the undo runs,
    // then the redo adds the second job. The next check confirms the first had finished by then.
    ASSERT_TRUE(waitUntil([&] { return queue.jobs().size() == jobs + 2; }, 20s));
    EXPECT_EQ(back->state(), TransferState::finished);
    // The redo follows the moves that were really completed. Here that is one, from "x" on the
    // other disk to "src/x", and the redo runs it the other way.
    EXPECT_EQ(back->completedMoves(), (std::vector<TransferMove>{{URL::fileURL(disk->path("x")), url("src/x")}}));
    auto again = std::dynamic_pointer_cast<TransferJob>(queue.jobs().back());
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitUntil([&] { return !isActive(again->state()); }, 20s));
    settle();
    EXPECT_EQ(contentsOf(disk->path("x")), "first");
    EXPECT_FALSE(exists(tree.path("src/x")));
    EXPECT_FALSE(lastEntry().undone);
    holder->end(TransferState::finished);
}

// A copy onto a disk where no Trash can be made: the undo can't move the copies to the Trash.
// It says why, offers to delete the copies, and that deletes exactly what the copy made:
// a file added to a copied folder since stays, with its folder.
TEST_F(TransferUndoTest, AnUndoOntoADiskWithoutATrashSaysWhyAndOffersToDeleteTheCopies)
{
    VF_RUN_ON_OWN_DISK("TransferUndoTest.DISABLED_UndoWithoutATrashHere", DiskKind::tmpfs);
}

TEST_F(TransferUndoTest, DISABLED_UndoWithoutATrashHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root());
    // Nothing can make the disk's own trash folder.
    std::ofstream(disk->path(".Trash-" + std::to_string(::getuid()))) << "not a folder";
    // Was on the disk before the copy, to show that deleting the copies does not clear the folder
    // they were put in.
    std::ofstream(disk->path("theirs")) << "was there before";
    tree.file("src/a.txt", "a");
    tree.file("src/d/one", "1");
    tree.file("src/d/two", "2");
    std::vector<URL> items {url("src/a.txt"), url("src/d")};
    auto job = queue.enqueue(items, URL::fileURL(disk->mountPoint()), TransferMode::copy, TransferEngine::Options {},
                             &undo, ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    ASSERT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
    // Written into the copied folder after the job has ended, so it is not among the things the
    // copy made. The folder "d" has to outlive the deletion because of it.
    std::ofstream(disk->path("d/added later")) << "the user's";

    struct Shown {
        QString message;
        QString detail;
        FileOps::UndoInstead instead;
    };
    // Stays empty if the presenter is not called, which tells a missing offer from one with the
    // wrong text.
    std::optional<Shown> shown;
    // The presenter is set for the whole program, and this one refers to a local variable. The
    // earlier one is therefore put back right after the undo, before an ASSERT can leave the test.
    const auto before = FileOps::setUndoInsteadPresenter(
        [&](const QString& message, const QString& detail, FileOps::UndoInstead instead) {
            shown = Shown {message, detail, std::move(instead)};
        });
    undoNow();
    FileOps::setUndoInsteadPresenter(before);
    ASSERT_TRUE(shown) << "the undo says it stopped";
    EXPECT_EQ(shown->message, "Couldn’t undo “Copy”");
    EXPECT_TRUE(shown->detail.contains("without a Trash")) << shown->detail.toStdString();
    EXPECT_EQ(shown->instead.button, "Delete the copies");
    // Counts the copied items at the top, "a.txt" and "d", and not the files inside "d".
    EXPECT_EQ(shown->instead.question, QStringLiteral("Delete the 2 copies in “%1” for good?")
                                           .arg(URL::fileURL(disk->mountPoint()).displayName()));
    EXPECT_TRUE(exists(disk->path("a.txt"))) << "nothing is deleted before the user says so";
    EXPECT_TRUE(exists(disk->path("d/one")));

    ASSERT_TRUE(shown->instead.perform);
    shown->instead.perform();
    // perform() starts the deletion but does not wait for it, so the test waits for the files to
    // disappear.
    ASSERT_TRUE(waitUntil([&] { return !exists(disk->path("a.txt")) && !exists(disk->path("d/one")); }, 20s));
    EXPECT_FALSE(exists(disk->path("d/two")));
    EXPECT_EQ(contentsOf(disk->path("d/added later")), "the user's");
    EXPECT_EQ(contentsOf(disk->path("theirs")), "was there before");
    EXPECT_EQ(contentsOf(tree.path("src/a.txt")), "a");
    EXPECT_EQ(contentsOf(tree.path("src/d/one")), "1");
}

// A copy onto a disk that is full by the time of the undo: its Trash is there, but the Trash's
// record of a copy finds no room. As on a disk without a Trash, the undo says why and offers
// to delete the copies, which frees the room; the file that filled the disk stays.
TEST_F(TransferUndoTest, AnUndoOntoAFullDiskOffersToDeleteTheCopies)
{
    VF_RUN_ON_OWN_DISK("TransferUndoTest.DISABLED_UndoOntoAFullDiskHere", DiskKind::tmpfs);
}

TEST_F(TransferUndoTest, DISABLED_UndoOntoAFullDiskHere)
{
    // The size limit is 1 << 20 = 1,048,576 bytes, small enough for the test to fill the disk
    // quickly.
    VF_TAKE_OWN_DISK(disk, tree.root(), std::int64_t(1) << 20);
    // The disk's own Trash, made while there was room.
    const std::string trash = disk->path(".Trash-" + std::to_string(::getuid()));
    // The order matters: mkdir makes one level at a time, so the trash folder comes before the two
    // inside it. They have to be made now, as there will be no room later.
    for (const std::string& folder : {trash, trash + "/files", trash + "/info"})
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
    tree.file("src/a.txt", "a");
    tree.file("src/d/one", "1");
    std::vector<URL> items {url("src/a.txt"), url("src/d")};
    auto job = queue.enqueue(items, URL::fileURL(disk->mountPoint()), TransferMode::copy, TransferEngine::Options {},
                             &undo, ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    ASSERT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
    {
        std::ofstream filler(disk->path("filler"), std::ios::binary);
        const std::string block(4096, 'x');
        // Flushes after each block of 4096 bytes, so a write that finds no room fails at once
        // instead of staying in the stream's buffer. At most 256 such blocks fit into the disk's
        // size, so the loop ends soon.
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    {
        std::ofstream probe(disk->path("probe"));
        // Opening a new file can succeed on a full disk, so the probe has to write. Without this
        // check, a disk with room left would let the undo succeed, and the failure would show up
        // far from its cause.
        ASSERT_FALSE(probe << std::string(8192, 'y') << std::flush) << "the disk is full";
    }
    ::unlink(disk->path("probe").c_str());

    struct Shown {
        QString message;
        QString detail;
        FileOps::UndoInstead instead;
    };
    std::optional<Shown> shown;
    // Catches a failure shown without an offer. The test expects none; the text is kept so that
    // the assertion below can say what was reported instead.
    std::optional<QString> alone;
    const auto before = FileOps::setUndoInsteadPresenter(
        [&](const QString& message, const QString& detail, FileOps::UndoInstead instead) {
            shown = Shown {message, detail, std::move(instead)};
        });
    const auto beforeAlone = FileOps::setUndoFailurePresenter(
        [&](const QString& message, const QString& detail) { alone = message + " / " + detail; });
    undoNow();
    FileOps::setUndoInsteadPresenter(before);
    FileOps::setUndoFailurePresenter(beforeAlone);
    ASSERT_TRUE(shown) << "offered nothing instead: " << alone.value_or(QString()).toStdString();
    EXPECT_EQ(shown->message, "Couldn’t undo “Copy”");
    EXPECT_TRUE(shown->detail.contains("full")) << shown->detail.toStdString();
    EXPECT_EQ(shown->instead.button, "Delete the copies");
    EXPECT_TRUE(exists(disk->path("a.txt"))) << "nothing is deleted before the user says so";
    EXPECT_TRUE(exists(disk->path("d/one")));

    ASSERT_TRUE(shown->instead.perform);
    shown->instead.perform();
    // Here the folder "d" goes as well, since nothing was added to it after the copy.
    ASSERT_TRUE(waitUntil([&] { return !exists(disk->path("a.txt")) && !exists(disk->path("d")); }, 20s));
    // The filler took up the room but is no copy, so freeing space must not extend to it.
    EXPECT_TRUE(exists(disk->path("filler")));
    EXPECT_EQ(contentsOf(tree.path("src/a.txt")), "a");
    EXPECT_EQ(contentsOf(tree.path("src/d/one")), "1");
}

} // namespace
} // namespace vf::test
