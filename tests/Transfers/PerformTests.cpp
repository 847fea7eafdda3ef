/*
 * Runs planned transfers through TransferEngine::perform on real files in temporary trees, then
 * checks the returned result together with the folders, the Trash and the progress counts. A test
 * plans an item, which reads the source's identity at that moment, and may install a step hook
 * that acts at a named point inside perform: it changes a file, cancels, throws or kills the
 * process. Tests that cut an item off in this process go on to TransferRecovery and check where it
 * puts each version. Cases that need another disk or a dying process are split in two: a plain
 * test starts a disabled one in the right surroundings.
 */
#include "Transfers/InFlightRecord.h"
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Owned.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferProgress.h"
#include "Transfers/TransferRecovery.h"

#include "TestSupport/AccessChecks.h"
#include "TestSupport/LoopDisks.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/TempTree.h"
#include "Transfers/StepHookTest.h"
#include "Transfers/TransferTestFiles.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <csignal>
#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

namespace fs = std::filesystem;
using Outcome = TransferItem::Outcome;
using Operation = TransferItem::Operation;
using Stage = TransferFailure::Stage;

using test::at;
using test::contentsOf;

// Names in the folder that look like a replacement's temporary copy.
std::vector<std::string> temporaries(const std::string& folder)
{
    // Returns bare names, so callers put the folder in front again to open one. The folder must
    // exist, since directory_iterator throws on a missing one.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Both signs are required: ".x.vellfiles-1" counts, while a plain hidden file or
        // "Report.pdf" does not.
        if (name.starts_with(".") && name.find(".vellfiles-") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

// Call it once the source is in the state the plan should remember. Whatever a test does to the
// source after this call is a change since planning.
TransferItem planned(const std::string& source, const std::string& destination, Operation operation,
                     std::optional<ConflictDecision> decision = std::nullopt)
{
    TransferItem item{at(source), at(destination), operation, decision};
    // Read from the disk now, so the source has to exist already. Replacing the file later leaves
    // this value pointing at the old one, which is how a swapped source is noticed.
    item.expected = FileIdentity::read(source);
    return item;
}

// Fixture for tests that stay on one disk and in one process. Control and progress live as long as
// the test, so a cancel holds for later perform calls in the same test, and several calls share
// one set of counts.
class PerformTest : public test::StepHookTest<&TransferEngine::Testing::setStepHook> {
protected:
    TransferItemResult perform(const TransferItem& item, TransferEngine::Options options = {})
    {
        // The index 4 stands for a place in a longer job. Being other than zero, it shows in
        // expectOneFailure that a failure carries the index it was given and not a default.
        return TransferEngine::perform(4, item, options, control, progress);
    }

    // Checks the whole of a single failure: its stage, its exact message and the item index that
    // perform passes in. The size check comes first because the lines after it index the list;
    // when it fails it ends this helper only, not the calling test.
    static void expectOneFailure(const TransferItemResult& result, Stage stage, const QString& message)
    {
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].stage, stage);
        EXPECT_EQ(result.failures[0].message, message);
        EXPECT_EQ(result.failures[0].item, 4);
    }

    // Declared before the private Trash, which is built from it. Members are destroyed in reverse
    // order, so the tree outlives the Trash that refers to it.
    test::TempTree tree;
    test::PrivateTrash privateTrash{tree};
    TransferControl control;
    TransferProgress progress;
};

TEST_F(PerformTest, ACancelledJobTouchesNothing)
{
    const std::string source = tree.file("a.txt", "a");
    // Paused as well as cancelled: a perform that waited for a resume without noticing the cancel
    // would hang here instead of returning.
    control.pause();
    control.cancel();
    for (const Operation operation : {Operation::rename, Operation::copy, Operation::copyThenDelete}) {
        const auto result = perform(planned(source, tree.path("b.txt"), operation));
        EXPECT_EQ(result.outcome, Outcome::cancelled);
        EXPECT_TRUE(result.failures.empty());
        // A cancelled result still names where the item would have gone, although nothing was made
        // there.
        EXPECT_EQ(result.destination, at(tree.path("b.txt")));
    }
    EXPECT_EQ(contentsOf(source), "a");
    EXPECT_FALSE(fs::exists(tree.path("b.txt")));
}

TEST_F(PerformTest, ARenameInPlaceKeepsTheSourcesIdentityAndCountsTheItem)
{
    const std::string source = tree.file("folder/a.txt", "a");
    TransferItem item = planned(tree.path("folder"), tree.path("moved"), Operation::rename);
    // Deliberately not the real size, which is one file of one byte. A rename copies no data, so
    // the counts checked below, 3 files and 100 bytes, can only come from the plan.
    item.bytes = 100;
    item.files = 3;
    // Taken before the rename, because the folder keeps its identity under the new name: the same
    // value must then be found as the landed identity and at "moved".
    const auto identity = FileIdentity::read(tree.path("folder"));
    const auto result = perform(item);
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(result.sourceRemoved);
    EXPECT_EQ(result.landed, identity);
    // Nothing was made, only renamed, so there are no created entries to record.
    EXPECT_TRUE(result.created.empty());
    EXPECT_EQ(FileIdentity::read(tree.path("moved")), identity);
    EXPECT_EQ(progress.snapshot().files, 3);
    EXPECT_EQ(progress.snapshot().bytes, 100);
    // The name shown is the source's, not the new name "moved".
    EXPECT_EQ(progress.snapshot().currentName, "folder");
}

TEST_F(PerformTest, ASourceReplacedSincePlanningIsNotTouched)
{
    for (const Operation operation : {Operation::rename, Operation::copy, Operation::copyThenDelete}) {
        const std::string source = tree.file("a.txt", "planned");
        const TransferItem item = planned(source, tree.path("b.txt"), operation);
        // The other file exists alongside the planned one before it is renamed over it, so the two
        // cannot share an inode number. Only the identity check can tell that the path now leads
        // to something else.
        tree.file("other.txt", "someone else's");
        fs::rename(tree.path("other.txt"), source);
        const auto result = perform(item);
        EXPECT_EQ(result.outcome, Outcome::failed);
        expectOneFailure(result, Stage::item, "The items have moved or been changed since.");
        EXPECT_EQ(contentsOf(source), "someone else's");
        EXPECT_FALSE(fs::exists(tree.path("b.txt")));
        // Clears the path so that the next operation starts from a newly made file and not from
        // the swapped one.
        fs::remove(source);
    }
}

TEST_F(PerformTest, ARenameThatReplacesSendsTheExistingItemToTheTrash)
{
    const std::string source = tree.file("in/Report.pdf", "new");
    const std::string destination = tree.file("out/Report.pdf", "old");
    // Kept to show that the item in the Trash is the old file itself, moved there, and not a copy
    // with the same contents.
    const auto old = FileIdentity::read(destination);
    const auto result = perform(planned(source, destination, Operation::rename, ConflictDecision::replace));
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_EQ(contentsOf(destination), "new");
    ASSERT_TRUE(result.replaced);
    EXPECT_EQ(result.replaced->from, at(destination));
    EXPECT_EQ(contentsOf(result.replaced->to.path()), "old");
    EXPECT_EQ(result.replacedIdentity, old);
    EXPECT_EQ(FileIdentity::read(result.replaced->to.path()), old);
}

TEST_F(PerformTest, ACopyNeverOverwritesANameThatAppearedAfterPlanning)
{
    const std::string source = tree.file("a.txt", "mine");
    // A file, a folder and a link that leads nowhere all occupy a name. The link is the subtle
    // one: an existence check that follows links would call its name free.
    for (const std::string& taken : {tree.file("file", "theirs"), tree.folder("folder"), tree.symlink("link", "nowhere")}) {
        const auto before = FileIdentity::read(taken);
        const auto result = perform(planned(source, taken, Operation::copy));
        EXPECT_EQ(result.outcome, Outcome::failed);
        expectOneFailure(result, Stage::item, "An item with the same name already exists");
        // Identity and not mere existence, so a name that was removed and made again would be
        // caught too.
        EXPECT_EQ(FileIdentity::read(taken), before);
    }
    EXPECT_EQ(contentsOf(tree.path("file")), "theirs");
}

TEST_F(PerformTest, ACopyLandsAndRecordsWhatItMade)
{
    tree.file("in/a.txt", "a");
    tree.file("in/sub/b.txt", "b");
    const std::string destination = tree.path("out");
    const auto result = perform(planned(tree.path("in"), destination, Operation::copy), {.verify = true});
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_FALSE(result.sourceRemoved);
    EXPECT_EQ(contentsOf(tree.path("out/sub/b.txt")), "b");
    EXPECT_EQ(result.landed, FileIdentity::read(destination));
    // The record is compared with a fresh walk of the destination, so an entry missing from it, or
    // one too many, fails the test.
    EXPECT_EQ(result.created, TransferEngine::snapshotIdentities(at(destination)));
    // Folders are not counted: "in" holds two folders, counting itself, and two files. The
    // verified bytes are likewise the one byte of each file, 1 + 1 = 2.
    EXPECT_EQ(progress.snapshot().files, 2);
    EXPECT_EQ(progress.snapshot().verifiedBytes, 2);
    EXPECT_TRUE(fs::exists(tree.path("in/a.txt")));
}

TEST_F(PerformTest, ReplacingAFileTrashesTheOldOneWithItsPlaceAndLeavesNoTemporary)
{
    const std::string source = tree.file("in/Report.pdf", "new");
    const std::string destination = tree.file("out/Report.pdf", "old");
    const auto old = FileIdentity::read(destination);
    // Stays empty if the hook never reaches the point, so the comparison with the landed identity
    // further down also proves that the exchange step ran.
    std::optional<FileIdentity> atDestinationAfterSwap;
    // The hook captures the locals by reference and runs inside perform, so they have to be
    // declared before it and still be alive during the call.
    onStep() = [&](const std::string& point, const URL&) {
        if (point == "after-exchange")
            atDestinationAfterSwap = FileIdentity::read(destination);
    };
    const auto result =
        perform(planned(source, destination, Operation::copy, ConflictDecision::replace), {.verify = true});
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(contentsOf(destination), "new");
    ASSERT_TRUE(result.replaced);
    EXPECT_EQ(result.replaced->from, at(destination));
    EXPECT_EQ(contentsOf(result.replaced->to.path()), "old");
    EXPECT_EQ(result.replacedIdentity, old);
    // The new item took the place in one step: the destination was never empty.
    EXPECT_EQ(atDestinationAfterSwap, result.landed);
    EXPECT_EQ(FileIdentity::read(destination), result.landed);
    EXPECT_TRUE(temporaries(tree.path("out")).empty());
    // Reads back what the Trash itself noted about the item. Without the original place there, the
    // old file could not be restored to where it was.
    const auto record = Trash::record(result.replaced->to);
    ASSERT_TRUE(record);
    // The record holds the resolved path, so the expected one is made canonical too; otherwise a
    // link somewhere above the temporary folder would make equal places look different.
    EXPECT_EQ(record->path, fs::canonical(destination).string());
    // A second opinion from the command-line tool. When running it yields no output object the
    // check is passed over, so the test does not depend on it.
    if (const auto listed = privateTrash.run("trash-list", {})) {
        EXPECT_TRUE(listed->contains(QString::fromStdString(record->path))) << listed->toStdString();
    }
}

// A throw in the middle of an item (memory running out) cuts it off as a kill does: its record
// stays for the next start, which puts every version where it belongs.
TEST_F(PerformTest, AnItemCutOffByAThrowLeavesItsRecordForTheNextStart)
{
    using Kind = TransferRecovery::Recovered::Kind;
    // Each row names the point of the throw and the state expected after recovery. Before the
    // flush the new copy is still the temporary, so it goes to the Trash and "old" stays. After
    // the exchange the roles are swapped, so "old" goes. In the replacing rename the old item
    // comes back out of the Trash, which ends up empty. In the folder move the finished copy stays
    // at the destination.
    const struct {
        const char* name;
        Operation operation;
        bool folder;
        bool replace;
        const char* thrownAt;
        Kind recovered;
        const char* atDestination;   // contents of "out/Item" (of a folder's "a") after the clean-up
        const char* inTrash;         // of the one item in the Trash; none for an empty Trash
    } cases[] = {
        {"a replacement, before its flush", Operation::copy, false, true, "before-replace-flush",
         Kind::unfinishedToTrash, "old", "new"},
        {"a replacement, after the exchange", Operation::copy, false, true, "after-exchange", Kind::replacedToTrash,
         "new", "old"},
        {"a replacing rename, with the old item in the Trash", Operation::rename, false, true,
         "after-setting-aside", Kind::putBack, "old", nullptr},
        {"a folder move, before its original goes", Operation::copyThenDelete, true, false,
         "before-removing-source", Kind::splitMove, "new", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A tree and a Trash for each case, hiding the fixture's own, so that one case's trashed
        // item is not counted in the next.
        test::TempTree here;
        test::PrivateTrash trash(here);
        // Where the contents are read: for a folder the file "a" inside it, as in "in/Item/a"; for
        // a file nothing is added and "in/Item" itself is read.
        const std::string inner = c.folder ? "/a" : "";
        const std::string source = here.file("in/Item" + inner, "new");
        // The folder "out" has to exist in either case, but only a replacing case may find
        // something under the name "Item".
        if (c.replace)
            here.file("out/Item" + inner, "old");
        else
            here.folder("out");
        const std::string item = here.path("in/Item");
        const std::string destination = here.path("out/Item");
        onStep() = [&](const std::string& point, const URL&) {
            if (point == c.thrownAt)
                throw std::bad_alloc();
        };
        // The exception has to come out of perform unchanged. Turning it into a failed result
        // would mean that the item had been tidied up in the ordinary way, which is not the
        // situation under test.
        EXPECT_THROW(perform(planned(item, destination, c.operation,
                                     c.replace ? std::optional(ConflictDecision::replace) : std::nullopt)),
                     std::bad_alloc);
        // The hook refers to variables of this round of the loop, so it is taken out before they
        // go, and before recovery starts work of its own.
        onStep() = nullptr;

        const auto recovered = TransferRecovery::recover();
        ASSERT_EQ(recovered.size(), 1u);
        EXPECT_EQ(recovered[0].kind, c.recovered);
        EXPECT_TRUE(temporaries(here.path("out")).empty());
        EXPECT_EQ(contentsOf(destination + inner), c.atDestination);
        std::vector<std::string> trashed;
        // The folder "files" may not exist when nothing was trashed, and directory_iterator would
        // throw on it. A missing folder counts as an empty Trash.
        if (fs::exists(trash.trashRoot() + "/files"))
            for (const auto& entry : fs::directory_iterator(trash.trashRoot() + "/files"))
                trashed.push_back(entry.path().string());
        if (c.inTrash) {
            ASSERT_EQ(trashed.size(), 1u);
            EXPECT_EQ(contentsOf(trashed[0] + inner), c.inTrash);
        } else {
            EXPECT_TRUE(trashed.empty());
        }
        // Recovery has used up the record. One left behind would make the next start deal with the
        // same item again.
        EXPECT_TRUE(fs::is_empty(InFlightRecord::folderPath()));
    }
}

// A record that cannot be written anew (its folder full or closed to writing) is brought up to date
// where it stands: a stale one would tell the next start that a folder move cut off while its
// original was being removed still has that original whole.
TEST_F(PerformTest, ARecordThatCannotBeWrittenAnewIsNotLeftStale)
{
    tree.file("in/Item/a", "new");
    tree.file("in/Item/b", "b");
    tree.folder("out");
    // Permission bits do not stop a process with root's privileges, so chmod alone proves nothing
    // there. Where this object cannot turn the checks on for the thread, the test is skipped and
    // not passed by accident.
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    const std::string records = InFlightRecord::folderPath();
    // Two steps of one move: at landing the record folder is closed, so the record can no longer
    // be replaced by a new file, and just before the original goes the item is cut off.
    onStep() = [&](const std::string& point, const URL&) {
        if (point == "after-landing") {
            // Without write permission on the folder no file can be created or renamed in it, but
            // a file already there can still be opened and written. That leaves updating the
            // record in place as the way to keep it current.
            ASSERT_EQ(::chmod(records.c_str(), 0500), 0);
        }
        if (point == "before-removing-source")
            throw std::bad_alloc();   // cut off here, as a kill would
    };
    EXPECT_THROW(perform(planned(tree.path("in/Item"), tree.path("out/Item"), Operation::copyThenDelete)),
                 std::bad_alloc);
    onStep() = nullptr;
    // Opened again before recovery, which needs to be able to remove the record from the folder.
    ASSERT_EQ(::chmod(records.c_str(), 0700), 0);
    const auto recovered = TransferRecovery::recover();
    ASSERT_EQ(recovered.size(), 1u);
    // This kind is the proof that the update got through: it is the answer for a move cut off once
    // removal of the original was due, as in the table of the test above.
    EXPECT_EQ(recovered[0].kind, TransferRecovery::Recovered::Kind::splitMove);
}

TEST_F(PerformTest, WhenTheTrashRefusesTheExistingItemStaysInPlace)
{
    // A file where the trash folder belongs: nothing can be moved to the Trash on this disk.
    tree.file("home/.local/share/Trash", "not a folder");
    const std::string source = tree.file("in/Report.pdf", "new");
    const std::string destination = tree.file("out/Report.pdf", "old");
    const auto old = FileIdentity::read(destination);
    // Both operations use the same pair of files. That works only because a refused replacement
    // leaves source and destination as they were, which the checks at the end of each round
    // confirm.
    for (const Operation operation : {Operation::copy, Operation::rename}) {
        const auto result = perform(planned(source, destination, operation, ConflictDecision::replace));
        EXPECT_EQ(result.outcome, Outcome::failed);
        expectOneFailure(result, Stage::item, "“Report.pdf” couldn’t be moved to the Trash, so it wasn’t replaced");
        EXPECT_FALSE(result.replaced);
        EXPECT_EQ(FileIdentity::read(destination), old);
        EXPECT_EQ(contentsOf(destination), "old");
        EXPECT_EQ(contentsOf(source), "new");
        // The copy must also clear away what it had prepared beside the destination before the
        // Trash refused.
        EXPECT_TRUE(temporaries(tree.path("out")).empty());
    }
}

TEST_F(PerformTest, AReplacedFoldersRecordsNameTheDestination)
{
    tree.file("in/Folder/a.txt", "a");
    tree.file("in/Folder/sub/b.txt", "b");
    // Despite its name this is a file inside the folder to be replaced; the transfer's own
    // destination is the folder on the next line. It must be gone from there afterwards and be
    // found in the Trash.
    const std::string destination = tree.file("out/Folder/old.txt", "old") ;
    const std::string folder = tree.path("out/Folder");
    const auto result = perform(planned(tree.path("in/Folder"), folder, Operation::copy, ConflictDecision::replace));
    EXPECT_EQ(result.outcome, Outcome::done);
    // Four entries: the folder itself, "a.txt", "sub" and "sub/b.txt".
    EXPECT_EQ(result.created.size(), 4u);
    for (const auto& [path, identity] : result.created) {
        // The entries must be recorded under the final name, not under that of a temporary copy,
        // or a later lookup by path would find nothing. The added slash keeps a neighbour such as
        // "Folder2" from passing as part of "Folder".
        EXPECT_TRUE(path == folder || path.starts_with(folder + "/")) << path;
        EXPECT_EQ(FileIdentity::read(path), identity) << path;
    }
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(contentsOf(result.replaced->to.path() + "/old.txt"), "old");
    EXPECT_TRUE(temporaries(tree.path("out")).empty());
}

TEST_F(PerformTest, AReplacementWithAFailedEntryIsAbandoned)
{
    tree.file("in/Folder/a.txt", "a");
    const std::string unreadable = tree.file("in/Folder/b.txt", "b");
    // With mode 0 the file is listed in its folder but cannot be opened, so the folder's copy
    // succeeds for "a.txt" and fails for this entry.
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    const std::string existing = tree.file("out/Folder/old.txt", "old");
    // Identities of the whole existing folder, so the comparison afterwards shows that no entry
    // was swapped, added or lost.
    const auto before = TransferEngine::snapshotIdentities(at(tree.path("out/Folder")));
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    const auto result = perform(
        planned(tree.path("in/Folder"), tree.path("out/Folder"), Operation::copyThenDelete, ConflictDecision::replace));
    EXPECT_EQ(result.outcome, Outcome::failed);
    // A replacement is all or nothing: one bad entry fails the item as a whole. The stage is
    // therefore the item's, the source is the top folder, and the entry's name appears only inside
    // the message.
    expectOneFailure(result, Stage::item, "b.txt: You don’t have permission");
    EXPECT_EQ(result.failures[0].source, at(tree.path("in/Folder")));
    // The copy was given up completely, so there is no landed folder into which a single entry
    // could be retried.
    EXPECT_FALSE(result.failures[0].retryTarget);
    EXPECT_EQ(TransferEngine::snapshotIdentities(at(tree.path("out/Folder"))), before);
    EXPECT_FALSE(result.replaced);
    EXPECT_TRUE(temporaries(tree.path("out")).empty());
    EXPECT_TRUE(fs::exists(tree.path("in/Folder/a.txt")));
}

// Damages a file without changing its size, so that only a comparison of contents can notice. The
// file needs at least one byte, because the read must return one.
void flipFirstByte(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, 0), 1);
    // Flipping the lowest bit always gives a different byte: "beta" becomes "ceta", and "new"
    // becomes "oew".
    byte = static_cast<char>(byte ^ 0x01);
    ASSERT_EQ(::pwrite(fd, &byte, 1, 0), 1);
    ::close(fd);
}

TEST_F(PerformTest, AMismatchAfterLandingIsReportedAndTheBadCopyRemoved)
{
    tree.file("in/a.txt", "alpha");
    tree.file("in/b.txt", "beta");
    // Runs between the end of the copying and its verification. For a plain copy the target is the
    // landed item, here the folder "out", so one file inside it can be spoiled.
    onStep() = [](const std::string& point, const URL& target) {
        if (point == "after-landing")
            flipFirstByte(target.path() + "/b.txt");
    };
    const auto result = perform(planned(tree.path("in"), tree.path("out"), Operation::copyThenDelete), {.verify = true});
    // Partial and not failed, because "a.txt" matched and stays. Only the spoiled copy is removed,
    // and its failure has a retry target since the folder it belongs in is there.
    EXPECT_EQ(result.outcome, Outcome::partial);
    expectOneFailure(result, Stage::verify, "The copy doesn’t match the original");
    EXPECT_EQ(result.failures[0].source, at(tree.path("in/b.txt")));
    EXPECT_EQ(result.failures[0].destination, at(tree.path("out/b.txt")));
    EXPECT_TRUE(result.failures[0].retryTarget);
    EXPECT_FALSE(fs::exists(tree.path("out/b.txt")));
    EXPECT_EQ(contentsOf(tree.path("out/a.txt")), "alpha");
    // A move with a failed entry keeps its source.
    EXPECT_FALSE(result.sourceRemoved);
    EXPECT_EQ(contentsOf(tree.path("in/b.txt")), "beta");
}

TEST_F(PerformTest, AReplacementThatDoesNotVerifyLeavesTheExistingItem)
{
    const std::string source = tree.file("in/Report.pdf", "new");
    const std::string destination = tree.file("out/Report.pdf", "old");
    // When replacing, the target at this point is the temporary copy and not the destination. Were
    // it the destination, the flipped byte would show up in "old" below.
    onStep() = [](const std::string& point, const URL& target) {
        if (point == "after-landing")
            flipFirstByte(target.path());
    };
    const auto result =
        perform(planned(source, destination, Operation::copy, ConflictDecision::replace), {.verify = true});
    // The same damage as in the test before, but a replacement that does not match is dropped as a
    // whole, before the exchange, so nothing is sent to the Trash.
    EXPECT_EQ(result.outcome, Outcome::failed);
    expectOneFailure(result, Stage::item, "Report.pdf: The copy doesn’t match the original");
    EXPECT_EQ(contentsOf(destination), "old");
    EXPECT_TRUE(temporaries(tree.path("out")).empty());
}

TEST_F(PerformTest, CancellingDuringVerificationRemovesTheCopy)
{
    tree.file("in/a.txt", "alpha");
    // The cancel comes when the copy is already complete, which is later than the usual place to
    // stop, so a finished tree has to be taken away again.
    onStep() = [this](const std::string& point, const URL&) {
        if (point == "after-landing")
            control.cancel();
    };
    const auto result = perform(planned(tree.path("in"), tree.path("out"), Operation::copyThenDelete), {.verify = true});
    EXPECT_EQ(result.outcome, Outcome::cancelled);
    EXPECT_TRUE(result.failures.empty());
    // The result still tells what had been made and what had landed, although the folder itself is
    // gone by now. A caller cannot read these fields as proof that the copy exists.
    EXPECT_FALSE(result.created.empty());
    EXPECT_TRUE(result.landed);
    EXPECT_FALSE(fs::exists(tree.path("out")));
    // Leaving by way of a cancel must also end the verifying state, or the progress would go on
    // showing it.
    EXPECT_FALSE(progress.snapshot().isVerifying);
    EXPECT_TRUE(fs::exists(tree.path("in/a.txt")));
}

TEST_F(PerformTest, APartialCopyReportsTheEntryWithARetryTarget)
{
    tree.file("in/a.txt", "a");
    const std::string unreadable = tree.file("in/sub/b.txt", "b");
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    const auto result = perform(planned(tree.path("in"), tree.path("out"), Operation::copyThenDelete));
    EXPECT_EQ(result.outcome, Outcome::partial);
    // Here the failure belongs to the entry, not to the item: it has the copy stage, the entry's
    // own source and destination, and a message without the name in front. The same unreadable
    // file in a replacement fails the whole item.
    expectOneFailure(result, Stage::copy, "You don’t have permission");
    EXPECT_EQ(result.failures[0].source, at(unreadable));
    EXPECT_EQ(result.failures[0].destination, at(tree.path("out/sub/b.txt")));
    ASSERT_TRUE(result.failures[0].retryTarget);
    // The retry target leads to the folder the missing entry belongs in, by its resolved path, so
    // the expected path is made canonical as well.
    EXPECT_EQ(result.failures[0].retryTarget->parent().path(), fs::canonical(tree.path("out/sub")).string());
    EXPECT_EQ(contentsOf(tree.path("out/a.txt")), "a");
    EXPECT_TRUE(fs::exists(tree.path("in/a.txt")));
}

TEST_F(PerformTest, AMoveRemovesItsOriginalOnlyWhenNothingChanged)
{
    tree.file("in/a.txt", "a");
    tree.file("in/sub/b.txt", "b");
    const auto result = perform(planned(tree.path("in"), tree.path("out"), Operation::copyThenDelete));
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_TRUE(result.sourceRemoved);
    EXPECT_FALSE(fs::exists(tree.path("in")));
    EXPECT_EQ(contentsOf(tree.path("out/sub/b.txt")), "b");

    tree.file("in2/a.txt", "a");
    // The new file arrives in the original after the copy was made, so it exists nowhere else.
    // Removing the original now would lose it.
    onStep() = [this](const std::string& point, const URL&) {
        if (point == "after-landing")
            tree.file("in2/new.txt", "arrived during the move");
    };
    const auto changed = perform(planned(tree.path("in2"), tree.path("out2"), Operation::copyThenDelete));
    EXPECT_EQ(changed.outcome, Outcome::partial);
    expectOneFailure(changed, Stage::removeSource,
                     "Copied, but the original was kept because it changed during the move (“new.txt” is new)");
    // The copy itself is good and both trees remain; what failed is the last stage, and it can be
    // tried again.
    EXPECT_TRUE(changed.failures[0].retryTarget);
    EXPECT_FALSE(changed.sourceRemoved);
    EXPECT_TRUE(fs::exists(tree.path("in2/a.txt")));
    EXPECT_TRUE(fs::exists(tree.path("in2/new.txt")));
    EXPECT_EQ(contentsOf(tree.path("out2/a.txt")), "a");
}

// The original is compared with its copy only after the copy's disk was flushed, so a write to it
// while the flush runs keeps it; the copy stays in place, as for a change during the copy.
TEST_F(PerformTest, AWriteToTheOriginalDuringTheFlushKeepsIt)
{
    // Appends one byte, or rewrites one in place and puts size and times back (only the status
    // change time tells).
    const auto append = [](const std::string& path) { std::ofstream(path, std::ios::app) << "!"; };
    const auto rewriteQuietly = [](const std::string& path) {
        // Size and times are noted before the write, since the write changes the modification
        // time.
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        {
            // Opened for reading and writing so that the file is not cut to nothing first: "data"
            // becomes "Xata" and keeps its 4 bytes. The block closes the stream before the times
            // are set; a later flush would give the file a new modification time.
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(0);
            file << "X";
        }
        // The order is fixed by utimensat: access time first, then modification time. Both carry
        // nanoseconds, so the restored values are exact.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // For a single file "written" is empty and the item itself is written to. For the folder it is
    // the path inside, so "in/folder" and "/sub/b.txt" give "in/folder/sub/b.txt".
    const struct {
        const char* name;
        const char* item;      // what is moved
        const char* written;   // what is written during the flush, inside the item
        const char* shown;     // its name in the message
        std::function<void(const std::string&)> write;
        const char* after;     // the original's contents afterwards
    } cases[] = {
        {"a file, appended to", "file.txt", "", "file.txt", append, "data!"},
        {"a file inside a folder, appended to", "folder", "/sub/b.txt", "sub/b.txt", append, "data!"},
        {"a file rewritten with its times put back", "quiet.txt", "", "quiet.txt", rewriteQuietly, "Xata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string item = tree.path(std::string("in/") + c.item);
        const std::string written = item + c.written;
        tree.file(std::string("in/") + c.item + c.written, "data");
        // Only the folder case gets a second file, which stays unchanged, so the message has to
        // pick out the one that was modified.
        if (*c.written)
            tree.file(std::string("in/") + c.item + "/a.txt", "a");
        const std::string destination = tree.path(std::string("out/") + c.item);
        tree.folder("out");
        // Counts how often the flush step is reached. A second flush would write again and spoil
        // the expected contents, such as "data!!" for "data!".
        int flushes = 0;
        onStep() = [&](const std::string& point, const URL& target) {
            if (point != "during-flush")
                return;
            ++flushes;
            // For a move without a replacement the flush is told the final place, so the copy
            // already stands under its own name while the original is being changed.
            EXPECT_EQ(target, at(destination));
            c.write(written);
        };
        const auto result = perform(planned(item, destination, Operation::copyThenDelete));
        EXPECT_EQ(flushes, 1);
        EXPECT_EQ(result.outcome, Outcome::partial);
        expectOneFailure(result, Stage::removeSource,
                         QStringLiteral("Copied, but the original was kept because it changed during the move (“%1” "
                                        "was modified)")
                             .arg(QString::fromUtf8(c.shown)));
        EXPECT_FALSE(result.sourceRemoved);
        EXPECT_EQ(contentsOf(written), c.after);
        // The write came after the copying, so the copy still holds the old contents and only the
        // original has the new ones. Neither can stand in for the other, which is why both are
        // kept.
        EXPECT_EQ(contentsOf(destination + c.written), "data") << "the copy stays in place";
        // The hook refers to this round's paths and counter, so it must not outlast them.
        onStep() = nullptr;
    }
}

// Each failed entry keeps only its own entries; the source entries of the whole item are one copy
// shared by all its failures (a tree with many failures must not cost the tree once per failure).
TEST_F(PerformTest, EachFailureHoldsOnlyItsOwnEntries)
{
    constexpr int kFolders = 20;
    constexpr int kFilesPerFolder = 100;
    std::vector<std::string> unreadable;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const std::string path = tree.file("in/d" + std::to_string(folder) + "/f" + std::to_string(file), "x");
            // Picks files 7, 27, 47, 67 and 87 of each folder: 5 in each of 20 folders, which
            // makes the 100 unreadable files asserted below.
            if (file % 20 == 7) {
                ASSERT_EQ(::chmod(path.c_str(), 0), 0);
                unreadable.push_back(path);
            }
        }
    }
    ASSERT_EQ(unreadable.size(), 100u);
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    const auto result = perform(planned(tree.path("in"), tree.path("out"), Operation::copy));
    EXPECT_EQ(result.outcome, Outcome::partial);
    ASSERT_EQ(result.failures.size(), unreadable.size());
    const auto belongs = [](const std::string& path, const std::string& top) {
        // The slash matters with these names: without it "in/d1" would claim "in/d10/f7" as its
        // own.
        return path == top || path.starts_with(top + "/");
    };
    // Taken from the first failure as the one to compare the others with. It refers into the
    // result, which therefore has to stay alive to the end of the test.
    const TransferRetryTarget::SharedIdentities& shared = result.failures[0].retryTarget->itemSourceIdentities();
    for (const TransferFailure& failure : result.failures) {
        SCOPED_TRACE(failure.source.path());
        ASSERT_TRUE(failure.retryTarget);
        ASSERT_TRUE(failure.destination);
        const TransferRetryTarget& target = *failure.retryTarget;
        // The failed entry is a single file, so its target may know one entry at most. Holding the
        // whole destination folder here would make the cost grow with failures times entries.
        EXPECT_LE(target.children().size(), 1u);
        for (const auto& [path, identity] : target.children())
            EXPECT_TRUE(belongs(path, failure.destination->path())) << path;
        EXPECT_EQ(target.sourceIdentities().size(), 1u);
        for (const auto& [path, identity] : target.sourceIdentities())
            EXPECT_TRUE(belongs(path, failure.source.path())) << path;
        // Compares the pointers and not the contents: equal but separate maps would pass a
        // comparison by value and still cost the tree once per failure.
        EXPECT_EQ(target.itemSourceIdentities().get(), shared.get()) << "one copy for the item";
        EXPECT_TRUE(target.matchesSource(failure.source));
    }
    ASSERT_TRUE(shared);
    // The item's top folder, 20 folders and 20 × 100 files: 1 + 20 + 2000 = 2021 entries, held
    // once for all 100 failures.
    EXPECT_EQ(shared->size(), std::size_t(1 + kFolders + kFolders * kFilesPerFolder));
}

TEST_F(PerformTest, ACopyOutOfAReadOnlyCopyLosesItsMarkings)
{
    const std::string source = tree.file("in/a.txt", "a");
    // Not every file system accepts user attributes, and without the mark on the source the test
    // would prove nothing, so it is skipped there.
    if (::setxattr(source.c_str(), "user.dev.vellfiles.container", "c", 1, 0) != 0)
        GTEST_SKIP() << "no user attributes here";
    const auto result =
        perform(planned(tree.path("in"), tree.path("out"), Operation::copy), {.sanitizeCopy = true});
    EXPECT_EQ(result.outcome, Outcome::done);
    // With no buffer and size 0, getxattr returns the length of the value, or -1 when it cannot be
    // read. A negative answer means that the copy lost the mark; the next line shows that the
    // source still has it.
    EXPECT_LT(::getxattr(tree.path("out/a.txt").c_str(), "user.dev.vellfiles.container", nullptr, 0), 0);
    EXPECT_GE(::getxattr(source.c_str(), "user.dev.vellfiles.container", nullptr, 0), 0);
}

// A read-only copy's links were rewritten to reach its own top folder; copied out, only those that
// still lead inside what was copied stay.
TEST_F(PerformTest, ACopyOutOfAReadOnlyCopyKeepsOnlyLinksThatStayInside)
{
    tree.file("in/web/a.txt", "a");
    tree.file("in/web/sub/b.txt", "b");
    // This gives "../../etc/passwd", read from "web/sub", a real file to reach: it climbs to "in"
    // and finds this one. The link works, but it leaves the copied folder "web" and so has to go.
    tree.file("in/etc/passwd", "the copy's own, beside the copied folder");
    // What counts is where a link ends up, not whether something is there: "sub/missing" stays
    // inside and is kept although it leads nowhere. "through-a-link" looks harmless as text, but
    // it passes through a link that leads out, so it goes as well.
    struct Case {
        const char* link;
        const char* target;
        bool kept;
    } cases[] {
        {"absolute", "/etc/passwd", false},
        {"sub/up-and-out", "../../etc/passwd", false},
        {"far-above", "../../../../../../etc/passwd", false},
        {"sibling", "a.txt", true},
        {"sub/up-and-in", "../a.txt", true},
        {"to-folder", "sub", true},
        {"not-there-yet", "sub/missing", true},
        {"through-a-link", "sub/up-and-out", false},
        {"through-a-kept-link", "sub/up-and-in", true},
    };
    for (const Case& c : cases)
        tree.symlink(std::string("in/web/") + c.link, c.target);
    const auto result =
        perform(planned(tree.path("in/web"), tree.path("out"), Operation::copy), {.sanitizeCopy = true});
    ASSERT_EQ(result.outcome, Outcome::done);
    for (const Case& c : cases) {
        const std::string landed = tree.path(std::string("out/") + c.link);
        struct stat status {};
        // lstat looks at the link itself. A check that follows links would report the kept link to
        // "sub/missing" as absent.
        const bool there = ::lstat(landed.c_str(), &status) == 0;
        EXPECT_EQ(there, c.kept) << c.link << " -> " << c.target;
        if (there) {
            // It must have landed as a link and not as a copy of what it points to.
            EXPECT_TRUE(S_ISLNK(status.st_mode)) << c.link;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(tree.path("out/sub/b.txt")));
    // The source copy is left as it was.
    EXPECT_TRUE(std::filesystem::is_symlink(tree.path("in/web/absolute")));

    // A link copied on its own stands at the root of what was copied: it goes.
    tree.symlink("in/web/alone", "a.txt");
    // Its target "a.txt" lies beside the link and outside what is copied, which is the link alone.
    // The outcome is still done, with nothing at the destination.
    const auto alone =
        perform(planned(tree.path("in/web/alone"), tree.path("out2"), Operation::copy), {.sanitizeCopy = true});
    EXPECT_EQ(alone.outcome, Outcome::done);
    struct stat status {};
    EXPECT_NE(::lstat(tree.path("out2").c_str(), &status), 0);
}

// --- Across disks ------------------------------------------------------------------------------

TEST(PerformDisksTest, ARenameAcrossDisksBecomesACopyThenDelete)
{
    // The name must match the disabled test below to the letter, because the test is picked by
    // this text and not by the compiler.
    VF_RUN_ON_OWN_DISK("PerformDisksTest.DISABLED_ARenameAcrossDisksBecomesACopyThenDeleteHere", test::DiskKind::tmpfs);
}

// The DISABLED_ prefix keeps it out of an ordinary run, where there is no disk of its own to work
// on. It is meant to be started by the test above.
TEST(PerformDisksTest, DISABLED_ARenameAcrossDisksBecomesACopyThenDeleteHere)
{
    test::TempTree tree;
    test::PrivateTrash privateTrash(tree);
    VF_TAKE_OWN_DISK(disk, tree.root());
    TransferControl control;
    TransferProgress progress;
    tree.file("in/a.txt", "a");
    // Planned as a rename, which the system cannot do between two file systems. The result must
    // read like that of a copy and delete: created entries are recorded and a new identity has
    // landed, where a rename in place has none of the first and keeps the old identity.
    const auto result = TransferEngine::perform(0, planned(tree.path("in"), disk->path("in"), Operation::rename), {},
                                                control, progress);
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_TRUE(result.sourceRemoved);
    EXPECT_FALSE(fs::exists(tree.path("in")));
    EXPECT_EQ(contentsOf(disk->path("in/a.txt")), "a");
    EXPECT_EQ(result.created, TransferEngine::snapshotIdentities(at(disk->path("in"))));
    EXPECT_EQ(result.landed, FileIdentity::read(disk->path("in")));

    // Replacing across disks is refused; the existing item stays.
    tree.file("again.txt", "new");
    // Written directly, since the file belongs on the other disk and not in the tree. The stream
    // is a temporary that closes at the end of its statement, so the contents are complete before
    // the path is returned.
    const std::string existing = [&] {
        std::ofstream(disk->path("again.txt")) << "old";
        return disk->path("again.txt");
    }();
    const auto refused = TransferEngine::perform(
        0, planned(tree.path("again.txt"), existing, Operation::rename, ConflictDecision::replace), {}, control, progress);
    EXPECT_EQ(refused.outcome, Outcome::failed);
    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_EQ(refused.failures[0].message, "It’s on a different disk");
    EXPECT_EQ(contentsOf(existing), "old");
    // Refused before anything was removed, so both versions are still where they were.
    EXPECT_EQ(contentsOf(tree.path("again.txt")), "new");
}

TEST(PerformDisksTest, AMovedItemSurvivesAPowerCutOfItsNewDisk)
{
    VF_RUN_ON_OWN_DISK("PerformDisksTest.DISABLED_AMovedItemSurvivesAPowerCutOfItsNewDiskHere", test::DiskKind::xfs);
}

TEST(PerformDisksTest, DISABLED_AMovedItemSurvivesAPowerCutOfItsNewDiskHere)
{
    test::TempTree tree;
    VF_TAKE_OWN_DISK(target, tree.root());
    // The source gets a disk of its own, separate from the one that will be cut off, so the loss
    // of one cannot affect the other.
    auto sourceDisk = test::LoopDisk::make(test::DiskKind::ext4, tree.folder("from"));
    if (!sourceDisk)
        GTEST_SKIP() << sourceDisk.error();
    const std::string source = (*sourceDisk)->path("moved.bin");
    {
        // 4096 blocks of 1024 bytes make 4 MiB. Each block repeats one letter and the letters run
        // through the alphabet, so a lost, zeroed or misplaced stretch shows in the comparison.
        // The block closes the file before the sync that follows.
        std::ofstream out(source, std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            out << std::string(1024, static_cast<char>('a' + i % 26));
    }
    ::sync();
    // Read now, because the move removes the original.
    const std::string expected = contentsOf(source);
    TransferControl control;
    TransferProgress progress;
    const auto result = TransferEngine::perform(0, planned(source, target->path("moved.bin"), Operation::copyThenDelete),
                                                {}, control, progress);
    ASSERT_EQ(result.outcome, Outcome::done);
    // Essential for what follows: once the original is gone, the copy on the new disk is the only
    // one left and has to survive by itself.
    ASSERT_TRUE(result.sourceRemoved);
    ::syncfs(::open((*sourceDisk)->mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    // A power cut of the new disk right after the move: what was not written back is lost.
    if (QProcess::execute("xfs_io", {"-x", "-c", "shutdown", QString::fromStdString(target->mountPoint())}) != 0)
        GTEST_SKIP() << "xfs_io cannot shut the disk down";
    // Mounting again makes the check read what reached the disk and not pages still held in
    // memory.
    const auto remounted = target->remount();
    ASSERT_TRUE(remounted) << remounted.error();
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(contentsOf(target->path("moved.bin")), expected);
}

// --- Killed at a step --------------------------------------------------------------------------

// In the child: the point to die at and the tree to work in.
const char* crashPoint()
{
    // Null when the variable is not set, as in any process that is not such a child. Callers have
    // to test for that before building a string view from it.
    return std::getenv("VF_CRASH_POINT");
}

// A plain function, so it captures nothing and reads the point from the environment. The child
// test installs it only after making sure that the variable is set.
void dieAtThePoint(const char* point, const URL&)
{
    // SIGKILL cannot be caught, so no destructor or clean-up code runs after it. That is the
    // difference from the tests above that throw, where the stack still unwinds.
    if (std::string_view(point) == crashPoint())
        std::raise(SIGKILL);
}

// Does one transfer in a process that is expected to die on the way. Without both variables it
// skips, so running all disabled tests by hand does no harm.
TEST(PerformCrashTest, DISABLED_Child)
{
    const char* root = std::getenv("VF_CRASH_TREE");
    if (!root || !crashPoint())
        GTEST_SKIP() << "runs only as the child of a crash test";
    const std::string folder = root;
    TransferEngine::Testing::setStepHook(&dieAtThePoint);
    TransferControl control;
    TransferProgress progress;
    // The point decides the kind of transfer: these two are steps of a move and get a folder move,
    // while the others get a file copy that replaces.
    const bool moving = std::string_view(crashPoint()) == "before-removing-source"
        || std::string_view(crashPoint()) == "during-flush";
    const TransferItem item = moving ? planned(folder + "/in", folder + "/moved", Operation::copyThenDelete)
                                     : planned(folder + "/in/Report.pdf", folder + "/out/Report.pdf", Operation::copy,
                                               ConflictDecision::replace);
    TransferEngine::perform(0, item, {}, control, progress);
    // Reached only if perform returned, which means the point was never passed. The process then
    // ends normally, and the parent sees that no kill took place.
    ADD_FAILURE() << "not stopped at " << crashPoint();
}

// Runs the child test in `tree`, to be killed at `point`; true when it was.
bool killedAt(test::TempTree& tree, const char* point)
{
    QProcess child;
    // Starts from the parent's environment, so the program still finds its libraries, and changes
    // only what must differ.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VF_CRASH_TREE", QString::fromStdString(tree.root()));
    environment.insert("VF_CRASH_POINT", point);
    // Home and data folder are moved into the tree, so what the killed child leaves there goes
    // with the tree and does not reach the user's own folders.
    environment.insert("HOME", QString::fromStdString(tree.folder("home")));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(tree.folder("home/.local/share")));
    child.setProcessEnvironment(environment);
    // Starts this same test program again and filters for the one child test. The filter alone is
    // not enough, since disabled tests need the extra switch to run.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=PerformCrashTest.DISABLED_Child"});
    // Waits up to 60 seconds. A child that hangs counts as not killed, so the caller's assertion
    // fails instead of the run standing still.
    const bool finished = child.waitForFinished(60000);
    EXPECT_TRUE(finished) << point;
    // Qt reports CrashExit for a process ended by a signal. A child that skipped or ran to its end
    // exits normally, even with failed tests, and is told apart by this.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << point << child.readAllStandardOutput().toStdString();
    return finished && child.exitStatus() == QProcess::CrashExit;
}

TEST(PerformCrashTest, AKillAtAnyStepLosesNeitherVersion)
{
    // The new and the old version must both be on the disk, one under the real name and the other
    // in the temporary. Which is which depends on whether the exchange had happened.
    const struct {
        const char* point;
        const char* atDestination;   // what the destination holds afterwards
        const char* atTemporary;     // what the hidden temporary beside it holds
    } cases[] = {
        {"after-landing", "old", "new"},
        // The swap put the new item in place at once; the old one waits beside it.
        {"after-exchange", "new", "old"},
    };
    for (const auto& c : cases) {
        test::TempTree tree;
        tree.file("in/Report.pdf", "new");
        tree.file("out/Report.pdf", "old");
        ASSERT_TRUE(killedAt(tree, c.point));

        EXPECT_EQ(contentsOf(tree.path("out/Report.pdf")), c.atDestination) << c.point;
        // Looked at without running recovery, so this is the bare state that the next start would
        // find. There must be exactly one temporary, holding the version that is not at the
        // destination.
        const auto left = temporaries(tree.path("out"));
        ASSERT_EQ(left.size(), 1u) << c.point;
        EXPECT_EQ(contentsOf(tree.path("out/" + left[0])), c.atTemporary) << c.point;
    }
}

TEST(PerformCrashTest, AKillBeforeTheOriginalGoesKeepsBothTrees)
{
    // At both points the copy is complete and removal of the original has not begun, so "moved"
    // and "in" must both be whole. Losing either would mean that removal started too early or that
    // the copy was not yet finished.
    for (const char* point : {"before-removing-source", "during-flush"}) {
        test::TempTree tree;
        tree.file("in/Report.pdf", "new");
        tree.file("in/sub/b.txt", "b");
        ASSERT_TRUE(killedAt(tree, point));
        EXPECT_EQ(contentsOf(tree.path("moved/sub/b.txt")), "b") << point;
        EXPECT_EQ(contentsOf(tree.path("in/sub/b.txt")), "b") << point;
        EXPECT_EQ(contentsOf(tree.path("in/Report.pdf")), "new") << point;
    }
}

} // namespace
} // namespace vf
