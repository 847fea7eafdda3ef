/*
 * Damages a finished folder copy in different ways and checks how the engine repairs it. A test
 * first makes a plain copy and keeps the identities that copy reports; these say which entries at
 * the destination the repair may treat as its own. It then changes the source, the destination or
 * the record, and calls the repair with that record. The step hook lets a test look or interfere
 * while the walk is inside a folder. Afterwards the outcome is compared with what is really on
 * disk, by description and by identity.
 */
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Copy.h"
#include "Transfers/TransferEngine+Repair.h"
#include "Transfers/TransferProgress.h"

#include "TestSupport/FidelityTree.h"
#include "TestSupport/TempTree.h"
#include "Transfers/RepairTestSupport.h"
#include "Transfers/TransferTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vf {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::contentsOf;
using test::descriptorsInto;
using test::modeOf;
using test::onRepairStep;
using TransferEngine::CopyOutcome;
using TransferEngine::Identities;

// A listening Unix socket at the path: a kind of entry no copy can make.
void makeSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Strictly less keeps one byte for the closing zero, which the zero-initialised address
    // already holds, so the copy below need not write it. A failed assertion returns from this
    // helper alone; the calling test goes on.
    ASSERT_LT(path.size(), sizeof address.sun_path) << "the test folder's path is too long for a socket";
    std::copy(path.begin(), path.end(), address.sun_path);
    // Binding is what makes the entry in the file system. It outlives the descriptor, so the
    // socket is still there for the repair to meet after the close.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// The identities of the folders in a snapshot.
Identities foldersOf(const Identities& entries)
{
    Identities folders;
    for (const auto& [path, identity] : entries) {
        // Asks the disk as it is now, not as it was at the snapshot: a path that has gone since is
        // left out. A link to a folder does not count, because lstat looks at the link itself.
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            folders.emplace(path, identity);
    }
    return folders;
}

class DirectoryRepairTest : public test::RepairHookTest {
protected:
    // The first attempt: a plain copy, whose `created` is what the repair may treat as its own.
    Identities copied(const std::string& source, const std::string& destination)
    {
        const CopyOutcome first = TransferEngine::copy(at(source), at(destination), false, control, progress);
        EXPECT_TRUE(first.errors.empty());
        EXPECT_FALSE(first.fatal);
        return first.created;
    }

    CopyOutcome repair(const std::string& source, const std::string& destination, const Identities& owned)
    {
        return TransferEngine::repairOwnedDirectory(at(source), at(destination), owned, false, control, progress);
    }

    test::TempTree tree;
    TransferControl control;
    TransferProgress progress;
};

TEST_F(DirectoryRepairTest, KeepsItsFoldersRefillsThemAndEndsWithTheOriginalsMetadata)
{
    const std::string source = tree.folder("src");
    if (const auto reason = test::makeFidelityTree(source))
        GTEST_SKIP() << *reason;
    const std::string copy = tree.path("dst");
    const Identities owned = copied(source, copy);
    ASSERT_EQ(test::describeTree(copy), test::describeTree(source));

    // What a failed first attempt leaves: a file and a file in a read-only folder missing, and a
    // folder that the user deleted meanwhile.
    ASSERT_EQ(::unlink((copy + "/big").c_str()), 0);
    ASSERT_EQ(::chmod((copy + "/readonly").c_str(), 0755), 0);
    ASSERT_EQ(::unlink((copy + "/readonly/inside").c_str()), 0);
    ASSERT_EQ(::chmod((copy + "/readonly").c_str(), 0555), 0);
    fs::remove_all(copy + "/shared");
    // Taken after the damage, so "shared" is not in it and the loop over the surviving folders
    // below does not expect it to be unchanged.
    const Identities before = TransferEngine::snapshotIdentities(at(copy));

    // Stays 0 if the hook is not reached for this folder, and then the check for 0755 fails too.
    // That value is the folder's own 0555 with the owner's 0700 added.
    mode_t whileFilled = 0;
    onRepairStep() = [&](const std::string& point, const URL& target) {
        if (point == "entered-folder" && target.path() == copy + "/readonly")
            whileFilled = modeOf(target.path());
    };
    const CopyOutcome outcome = repair(source, copy, owned);

    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_FALSE(outcome.fatal);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_FALSE(outcome.destinationExisted);
    EXPECT_FALSE(outcome.cloned);
    EXPECT_EQ(test::describeTree(copy), test::describeTree(source)) << "contents, modes, times, ACLs and attributes";
    EXPECT_EQ(whileFilled, 0755) << "a read-only folder is given owner rights while it is filled";
    EXPECT_EQ(modeOf(copy + "/readonly"), 0555);

    const Identities after = TransferEngine::snapshotIdentities(at(copy));
    for (const auto& [path, identity] : foldersOf(before))
        EXPECT_EQ(after.at(path), identity) << path << " is the same folder";
    EXPECT_NE(after.at(copy + "/shared"), owned.at(copy + "/shared")) << "made again";
    // A file system can give a freed inode number to the next new file. Without a birth time the
    // new file could then look like the old one, so the check is left out.
    if (after.at(copy + "/empty").hasBirthTime()) {
        EXPECT_NE(after.at(copy + "/empty"), before.at(copy + "/empty")) << "every file is copied again";
    }
    // A FIFO is a special file: the repair passes it over and it stays as the first copy made it.
    EXPECT_EQ(after.at(copy + "/fifo"), owned.at(copy + "/fifo"));
    Identities listed = after;
    listed.erase(copy + "/fifo");
    // Equality works both ways: a path missing from the record, an extra one or an outdated
    // identity each fails.
    EXPECT_EQ(outcome.created, listed) << "created lists what the repair kept or made, with its identity now";
    EXPECT_EQ(outcome.sourceIdentities.at(source + "/readonly"), *FileIdentity::read(source + "/readonly"));
}

// One way to break ownership. The change gets the case's own tree and its record, so it can alter
// the disk, the record or both.
struct Refusal {
    const char* name;
    std::function<void(test::TempTree&, Identities&)> change;
};

TEST_F(DirectoryRepairTest, RefusesBeforeTouchingAnythingThatIsNotProvablyItsOwn)
{
    const Refusal cases[] = {
        {"a user file where the original also has a file",
         [](test::TempTree& tree, Identities&) {
             // The file is unlinked first so that the user's file is a new entry with its own
             // identity. Writing into the old one could leave the recorded identity valid.
             ASSERT_EQ(::unlink(tree.path("dst/sub/b.txt").c_str()), 0);
             tree.file("dst/sub/b.txt", "the user's");
         }},
        {"a user folder where the original has a file",
         [](test::TempTree& tree, Identities&) {
             ASSERT_EQ(::unlink(tree.path("dst/a.txt").c_str()), 0);
             tree.folder("dst/a.txt");
         }},
        {"an owned file where the original now has a folder",
         [](test::TempTree& tree, Identities& owned) {
             fs::remove_all(tree.path("dst/sub"));
             // The record is given the new file's identity, so ownership holds and the mismatch in
             // kind is what is left to refuse.
             owned[tree.path("dst/sub")] = *FileIdentity::read(tree.file("dst/sub", "a file"));
         }},
        {"the destination folder is not the owned one",
         [](test::TempTree& tree, Identities&) {
             // Moving the owned folder away keeps it alive, so its inode number cannot go to the
             // new folder at the same path.
             fs::rename(tree.path("dst"), tree.path("elsewhere"));
             tree.folder("dst");
         }},
        {"the destination is not recorded",
         [](test::TempTree& tree, Identities& owned) { owned.erase(tree.path("dst")); }},
        {"the original is no longer a folder",
         [](test::TempTree& tree, Identities&) {
             fs::remove_all(tree.path("src"));
             tree.file("src", "a file");
         }},
    };
    for (const Refusal& each : cases) {
        SCOPED_TRACE(each.name);
        test::TempTree tree;
        tree.file("src/a.txt", "a");
        tree.file("src/sub/b.txt", "b");
        tree.file("src/sub/deeper/c.txt", "c");
        Identities owned = copied(tree.path("src"), tree.path("dst"));
        each.change(tree, owned);
        const std::string before = test::describeTree(tree.root());
        const Identities identities = TransferEngine::snapshotIdentities(at(tree.root()));

        EXPECT_FALSE(TransferEngine::canRepair(at(tree.path("src")), at(tree.path("dst")), owned));
        const CopyOutcome outcome = repair(tree.path("src"), tree.path("dst"), owned);
        EXPECT_EQ(outcome.fatal, "The items have moved or been changed since.");
        EXPECT_TRUE(outcome.destinationExisted);
        EXPECT_TRUE(outcome.errors.empty());
        EXPECT_TRUE(outcome.created.empty());
        EXPECT_TRUE(outcome.sourceIdentities.empty());
        EXPECT_EQ(test::describeTree(tree.root()), before) << "nothing is written";
        EXPECT_EQ(TransferEngine::snapshotIdentities(at(tree.root())), identities);
    }
}

TEST_F(DirectoryRepairTest, LeavesAUserFileWhereTheOriginalHasNothingAndPassesOverSockets)
{
    tree.file("src/a.txt", "a");
    tree.file("src/sub/b.txt", "b");
    const Identities owned = copied(tree.path("src"), tree.path("dst"));
    const std::string users = tree.file("dst/sub/mine.txt", "the user's");
    const auto usersIdentity = FileIdentity::read(users);
    // Made after the first copy, so that the socket is met by the repair alone and the copy's
    // check for no errors is not disturbed.
    makeSocket(tree.path("src/sub/s"));

    ASSERT_TRUE(TransferEngine::canRepair(at(tree.path("src")), at(tree.path("dst")), owned));
    const CopyOutcome outcome = repair(tree.path("src"), tree.path("dst"), owned);
    EXPECT_TRUE(outcome.errors.empty()) << "a socket is not an error";
    EXPECT_FALSE(outcome.fatal);
    EXPECT_EQ(FileIdentity::read(users), usersIdentity);
    EXPECT_EQ(contentsOf(users), "the user's");
    EXPECT_FALSE(outcome.created.contains(users));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("dst/sub/s"))));
    EXPECT_EQ(contentsOf(tree.path("dst/sub/b.txt")), "b");
}

TEST_F(DirectoryRepairTest, AFolderSwappedDuringTheRepairIsReportedAndNotEntered)
{
    tree.file("src/a.txt", "a");
    tree.file("src/sub/b.txt", "b");
    tree.file("src/zzz/c.txt", "c");
    const Identities owned = copied(tree.path("src"), tree.path("dst"));
    // Gives the repair a reason to write into "sub". If it entered the swapped folder, b.txt would
    // turn up there.
    ASSERT_EQ(::unlink(tree.path("dst/sub/b.txt").c_str()), 0);
    // Once the repair holds the top folder, "sub" becomes someone else's folder.
    onRepairStep() = [&](const std::string& point, const URL& target) {
        // The hook also runs for the folders below; the swap must happen once, while the top
        // folder is held and "sub" is not yet entered.
        if (point != "entered-folder" || target.path() != tree.path("dst"))
            return;
        fs::rename(tree.path("dst/sub"), tree.path("old-sub"));
        tree.file("dst/sub/foreign.txt", "foreign");
    };
    const CopyOutcome outcome = repair(tree.path("src"), tree.path("dst"), owned);

    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].source, tree.path("src/sub"));
    EXPECT_EQ(outcome.errors[0].destination, tree.path("dst/sub"));
    EXPECT_EQ(outcome.errors[0].message, "The items have moved or been changed since.");
    EXPECT_EQ(outcome.errors[0].identity, owned.at(tree.path("dst/sub")));
    EXPECT_FALSE(fs::exists(tree.path("dst/sub/b.txt"))) << "a foreign folder's content is not entered";
    EXPECT_EQ(contentsOf(tree.path("dst/sub/foreign.txt")), "foreign");
    EXPECT_EQ(contentsOf(tree.path("dst/zzz/c.txt")), "c") << "the rest is repaired";
}

TEST_F(DirectoryRepairTest, CancellingStopsTheWalkAndClosesEveryFolderItEntered)
{
    tree.file("src/a/one.txt", "1");
    tree.file("src/a/b/two.txt", "2");
    tree.file("src/a/b/c/three.txt", "3");
    tree.file("src/z.txt", "z");
    const std::string copy = tree.path("dst");
    const Identities owned = copied(tree.path("src"), copy);
    // With the deepest folder gone, the repair has to make it again, so the cancel falls between
    // making a folder and filling it.
    fs::remove_all(copy + "/a/b/c");

    std::multiset<std::string> heldAtCancel;
    onRepairStep() = [&](const std::string& point, const URL& target) {
        if (point == "entered-folder" && target.path() == copy + "/a/b/c") {
            // Read inside the hook, at the deepest point of the walk: the top and three levels
            // below it make four open descriptors. A multiset would also show a folder opened
            // twice.
            heldAtCancel = descriptorsInto(copy);
            control.cancel();
        }
    };
    const CopyOutcome outcome = repair(tree.path("src"), copy, owned);

    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(heldAtCancel, (std::multiset<std::string>{copy, copy + "/a", copy + "/a/b", copy + "/a/b/c"}))
        << "one descriptor per entered folder level";
    EXPECT_TRUE(descriptorsInto(copy).empty()) << "all closed after the cancel";
    EXPECT_FALSE(fs::exists(copy + "/a/b/c/three.txt"));
    // What exists is listed, so the caller can remove exactly that.
    for (const auto& [path, identity] : outcome.created)
        EXPECT_EQ(FileIdentity::read(path), identity) << path;
    EXPECT_TRUE(outcome.created.contains(copy + "/a/b/c"));
}

} // namespace
} // namespace vf
