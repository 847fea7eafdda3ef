/*
 * Runs the engine's copy over small real trees and compares what it reports with what is on the
 * disk afterwards. The fixture holds the tree, control and progress of one test, and its copy()
 * takes paths relative to that tree. Tests step into a running copy through CopyHooks: observe can
 * add a foreign item or cancel at a given stage, while canClone and cloneTree answer in place of
 * the disk. A check that returns throughout is that created equals a fresh snapshot of the
 * destination. The tests for each kind of disk start a disabled test by its name.
 */
#include "Transfers/TransferEngine+Copy.h"

#include "FileOps/FileOps.h"
#include "Transfers/ContainerCopies.h"
#include "Transfers/TransferControl.h"
#include "Transfers/TransferProgress.h"
#include "TestSupport/AccessChecks.h"
#include "TestSupport/FidelityTree.h"
#include "TestSupport/LoopDisks.h"
#include "TestSupport/TempTree.h"
#include "Transfers/TransferTestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using TransferEngine::CopyHooks;
using TransferEngine::CopyOutcome;
using TransferEngine::Identities;
using What = Platform::Copier::What;
using Stage = Platform::Copier::Stage;

using test::contentsOf;
using test::namesIn;

URL url(const std::string& path)
{
    return test::at(path);
}

struct CopyTest : ::testing::Test {
    test::TempTree tree;
    TransferControl control;
    TransferProgress progress;

    CopyOutcome copy(const std::string& from, const std::string& to, bool clone = false, const CopyHooks& hooks = {})
    {
        return TransferEngine::copy(url(tree.path(from)), url(tree.path(to)), clone, control, progress, hooks);
    }
};

TEST_F(CopyTest, RefusesAnExistingDestinationOfAnyKindAndChangesNothing)
{
    tree.file("source", "ours");
    tree.file("taken/file", "theirs");
    tree.file("taken/folder/inside", "theirs");
    tree.symlink("taken/dangling", "nowhere");
    // Covers the whole of taken, so the comparison at the end also notices an entry added beside
    // the three names or one lost from inside folder.
    const Identities before = TransferEngine::snapshotIdentities(url(tree.path("taken")));
    // The dangling link is here because a check that followed links would find nothing behind it
    // and take the name for free.
    for (const char* name : {"file", "folder", "dangling"}) {
        SCOPED_TRACE(name);
        const CopyOutcome outcome = copy("source", std::string("taken/") + name);
        EXPECT_TRUE(outcome.destinationExisted);
        EXPECT_EQ(outcome.fatal, "An item with the same name already exists");
        EXPECT_TRUE(outcome.errors.empty());
        EXPECT_TRUE(outcome.created.empty());
    }
    EXPECT_EQ(TransferEngine::snapshotIdentities(url(tree.path("taken"))), before);
    EXPECT_EQ(contentsOf(tree.path("taken/file")), "theirs");
}

TEST_F(CopyTest, ANameTakenDuringASingleFileFailsAsExistingAndLeavesTheForeignItemAlone)
{
    // The foreign file is made during a progress call of the data copy, so the source needs enough
    // data to cause one: 3 << 20 is 3 MiB.
    tree.file("big", std::string(3 << 20, 'b'));
    tree.folder("to");
    CopyHooks hooks;
    hooks.observe = [&](What what, Stage stage, const char*, const char*) {
        // The empty listing makes the hook act once: the file it writes fills the folder, and
        // later progress calls leave it alone.
        if (what == What::copyData && stage == Stage::progress && namesIn(tree.path("to")).empty())
            tree.file("to/big", "theirs");
    };
    const CopyOutcome outcome = copy("big", "to/big", false, hooks);
    EXPECT_TRUE(outcome.destinationExisted);
    EXPECT_EQ(outcome.fatal, "An item with the same name already exists");
    // created tells what this copy made. With the foreign file in it, removing the copy by that
    // list would delete someone else's item.
    EXPECT_FALSE(outcome.created.contains(tree.path("to/big")));
    EXPECT_EQ(contentsOf(tree.path("to/big")), "theirs");
    EXPECT_EQ(namesIn(tree.path("to")), (std::vector<std::string> {"big"})) << "no temporary is left";
}

TEST_F(CopyTest, ALinkIsCopiedAsALinkWithoutReadingItsTarget)
{
    tree.file("secret", "s");
    tree.symlink("link", "secret");
    // With mode 0 the target can't be opened for reading, so the copy succeeds only by handling
    // the link itself.
    ASSERT_EQ(::chmod(tree.path("secret").c_str(), 0), 0);
    // Root may read a file whatever its mode, so the checks have to be turned on for the chmod to
    // count. Tests that expect a refusal skip when active() is false; this one holds either way.
    test::AccessChecks checks;
    const CopyOutcome outcome = copy("link", "copied");
    EXPECT_FALSE(outcome.fatal.has_value());
    EXPECT_TRUE(outcome.errors.empty());
    char target[16] {};
    // readlink() adds no ending zero. The array starts zeroed and one byte is held back, so target
    // stays a proper string; the answer 6 is the length of "secret".
    EXPECT_EQ(::readlink(tree.path("copied").c_str(), target, sizeof target - 1), 6);
    EXPECT_STREQ(target, "secret");
    EXPECT_EQ(outcome.created.at(tree.path("copied")), FileIdentity::read(tree.path("copied")));
}

TEST_F(CopyTest, TheItemItselfFailingIsOneFatalSentenceAndNoEntryError)
{
    tree.file("closed", "c");
    ASSERT_EQ(::chmod(tree.path("closed").c_str(), 0), 0);
    tree.folder("to");
    struct Case {
        const char* source;
        const char* fatal;
    };
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks can't be turned on for root here";
    // gone was never made and closed has mode 0. In both cases the failing entry is the item
    // itself, so the message goes into fatal, and errors, which is for entries inside a folder,
    // stays empty.
    for (const Case& each : {Case {"gone", "The item couldn’t be found"}, Case {"closed", "You don’t have permission"}}) {
        SCOPED_TRACE(each.source);
        const CopyOutcome outcome = copy(each.source, std::string("to/") + each.source);
        EXPECT_EQ(outcome.fatal, each.fatal);
        EXPECT_TRUE(outcome.errors.empty());
        EXPECT_FALSE(outcome.destinationExisted);
        EXPECT_TRUE(outcome.created.empty());
    }
    // Looked at after both attempts: neither may leave an empty or partial file under the name it
    // was given.
    EXPECT_TRUE(namesIn(tree.path("to")).empty());
}

TEST_F(CopyTest, AnUnreadableFileIsOneEntryErrorAndEverythingElseIsRecorded)
{
    tree.file("src/a", "a");
    tree.file("src/secret", "s");
    tree.file("src/sub/b", "b");
    tree.symlink("src/sub/link", "b");
    ASSERT_EQ(::chmod(tree.path("src/secret").c_str(), 0), 0);
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks can't be turned on for root here";
    const CopyOutcome outcome = copy("src", "dst");
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].source, tree.path("src/secret"));
    EXPECT_EQ(outcome.errors[0].destination, tree.path("dst/secret"));
    EXPECT_EQ(outcome.errors[0].message, "You don’t have permission");
    EXPECT_FALSE(outcome.fatal.has_value());
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.created, TransferEngine::snapshotIdentities(url(tree.path("dst"))));
    EXPECT_EQ(outcome.created.size(), 5u);   // dst, a, sub, sub/b, sub/link
    // The source's identity is recorded even for the entry that failed; created can't have a
    // counterpart, as dst/secret was never made.
    EXPECT_TRUE(outcome.sourceIdentities.contains(tree.path("src/secret")));
    // Counts a, secret, sub/b and sub/link: the failed file is included, the folders are not.
    EXPECT_EQ(progress.snapshot().files, 4);
}

TEST_F(CopyTest, CancellingMidwayListsExactlyWhatWasMade)
{
    tree.file("src/a", "first");
    tree.file("src/b", std::string(3 << 20, 'b'));
    tree.file("src/c", "never");
    CopyHooks hooks;
    hooks.observe = [&](What what, Stage stage, const char* source, const char*) {
        // Cancels while the data of b is being copied. The list expected below relies on the
        // entries being taken in name order: a is complete, the partial b is removed, and c is
        // never begun.
        if (what == What::copyData && stage == Stage::progress && std::string(source) == tree.path("src/b"))
            control.cancel();
    };
    const CopyOutcome outcome = copy("src", "dst", false, hooks);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.fatal.has_value());
    EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string> {"a"}));
    EXPECT_EQ(outcome.created, TransferEngine::snapshotIdentities(url(tree.path("dst"))));
}

// The first attempt left an entry error: its entries go, the progress goes back, the clone runs.
TEST_F(CopyTest, ACloningCopyOfAFolderWithAFailedEntryRestartsAsOneClone)
{
    tree.file("src/a", "aaaa");
    tree.file("src/secret", "s");
    ASSERT_EQ(::chmod(tree.path("src/secret").c_str(), 0), 0);
    // Starting above zero shows that a restart returns progress to where it stood before this copy
    // and doesn't clear it. If the first attempt's count stayed, the four bytes of src/a alone
    // would make bytes 104.
    progress.update([](TransferProgress::Snapshot& value) {
        value.bytes = 100;
        value.files = 2;
    });
    // Static so that the hooks can reach them without a capture. A static keeps its value when the
    // test is repeated in one process, hence the clear().
    static std::string clonedTo;
    static bool clean;
    clonedTo.clear();
    CopyHooks hooks;
    hooks.canClone = [](const std::string&, const std::string&) { return true; };
    // Answers 0 or an errno value, and makes only an empty folder. So created has to be read from
    // the destination after the clone: the list of the first attempt would still name dst/a.
    hooks.cloneTree = [](const std::string&, const std::string& destination) {
        clean = ::access(destination.c_str(), F_OK) != 0;
        clonedTo = destination;
        return ::mkdir(destination.c_str(), 0755) == 0 ? 0 : errno;
    };
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks can't be turned on for root here";
    const CopyOutcome outcome = copy("src", "dst", true, hooks);
    EXPECT_EQ(clonedTo, tree.path("dst"));
    EXPECT_TRUE(clean) << "the first attempt was taken back before the clone";
    EXPECT_TRUE(outcome.cloned);
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_FALSE(outcome.fatal.has_value());
    EXPECT_EQ(outcome.created, TransferEngine::snapshotIdentities(url(tree.path("dst"))));
    // The clone is one step for the whole tree, yet each source entry still has to be listed, the
    // unreadable one included.
    EXPECT_EQ(outcome.sourceIdentities, TransferEngine::snapshotIdentities(url(tree.path("src"))));
    const auto counted = progress.snapshot();
    EXPECT_EQ(counted.bytes, 100);
    EXPECT_EQ(counted.files, 2);
}

TEST_F(CopyTest, NoRestartOverAForeignEntryAndAPlainCopyWhereTheCloneFails)
{
    tree.file("src/a", "aaaa");
    tree.file("src/secret", "s");
    ASSERT_EQ(::chmod(tree.path("src/secret").c_str(), 0), 0);
    static int clones;
    clones = 0;
    CopyHooks hooks;
    hooks.canClone = [](const std::string&, const std::string&) { return true; };
    // Counts the attempts and fails with the error for an operation the file system doesn't
    // support, so the engine has to fall back to a plain copy.
    hooks.cloneTree = [](const std::string&, const std::string&) {
        ++clones;
        return EOPNOTSUPP;
    };
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks can't be turned on for root here";

    // Someone else's file inside the destination: the first outcome stands, nothing is removed.
    CopyHooks foreign = hooks;
    foreign.observe = [&](What what, Stage stage, const char* source, const char*) {
        // Cleanup of the top folder starts after its entries have been handled. The foreign file
        // thus arrives when secret has already failed, but before the engine decides on a restart.
        if (what == What::recurseDirCleanup && stage == Stage::start && std::string(source) == tree.path("src"))
            tree.file("dst/theirs", "t");
    };
    CopyOutcome outcome = copy("src", "dst", true, foreign);
    // A restart would first have to remove dst, and theirs with it, so the clone isn't even tried.
    EXPECT_EQ(clones, 0);
    EXPECT_FALSE(outcome.created.contains(tree.path("dst/theirs"))) << "a foreign entry is never claimed";
    EXPECT_FALSE(outcome.cloned);
    EXPECT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string> {"a", "theirs"}));

    // The clone fails there: one more run without cloning, with the same entry error.
    outcome = copy("src", "again", true, hooks);
    // One attempt and no more: the run after the failed clone meets the same unreadable entry and
    // mustn't ask for a clone again.
    EXPECT_EQ(clones, 1);
    EXPECT_FALSE(outcome.cloned);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].source, tree.path("src/secret"));
    EXPECT_EQ(namesIn(tree.path("again")), (std::vector<std::string> {"a"}));
    EXPECT_EQ(outcome.created, TransferEngine::snapshotIdentities(url(tree.path("again"))));
}

// Where the disks cannot clone, a restart would copy the whole tree again only to meet the same
// failed entries: the tree is copied once and each failed entry reported once.
TEST_F(CopyTest, ATreeWithAFailedEntryIsCopiedOnceWhereTheDisksCannotClone)
{
    tree.file("src/a", "aaaa");
    tree.file("src/secret", "s");
    ASSERT_EQ(::chmod(tree.path("src/secret").c_str(), 0), 0);
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks can't be turned on for root here";
    // Runs on through both cases without being set back, since neither may try a clone.
    static int clones;
    clones = 0;
    struct {
        const char* name;
        bool (*canClone)(const std::string&, const std::string&);
    } const cases[] = {
        {"another disk or a file system without clones", [](const std::string&, const std::string&) { return false; }},
        {"this machine's own answer", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null canClone leaves the hook unset, so the engine asks the disk itself; the other
        // case forces a no.
        const bool real = c.canClone == nullptr;
        if (real && TransferEngine::canClone(tree.path("src"), tree.path("dst")))
            continue;   // the temporary folder is on a disk that clones: covered by the restart tests
        int starts = 0;
        CopyHooks hooks;
        if (!real)
            hooks.canClone = c.canClone;
        // Reports success without making anything, so a clone tried here would show in the count
        // and also in the missing copy of a.
        hooks.cloneTree = [](const std::string&, const std::string&) {
            ++clones;
            return 0;
        };
        hooks.observe = [&](What what, Stage stage, const char* source, const char*) {
            // This stage comes once for src/a in each run over the tree, so a restart would bring
            // starts to 2.
            if (what == What::recurseFile && stage == Stage::start && std::string(source) == tree.path("src/a"))
                ++starts;
        };
        // Each case needs its own name, because the copy refuses a destination that exists.
        const std::string destination = real ? "dst-real" : "dst-fake";
        const CopyOutcome outcome = copy("src", destination, true, hooks);
        EXPECT_EQ(clones, 0);
        EXPECT_EQ(starts, 1) << "copied once";
        EXPECT_FALSE(outcome.cloned);
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_EQ(outcome.errors[0].source, tree.path("src/secret"));
        EXPECT_EQ(contentsOf(tree.path(destination + "/a")), "aaaa");
    }
}

TEST_F(CopyTest, AnExportLosesThePrivateMarkingsAndFailsWhole)
{
    tree.file("copy/item/file", "f");
    tree.file("copy/item/other", "o");
    const char mark[] = "engine";
    // The mark goes on the folder and one of its files; other stays without it, so the export also
    // meets an entry that has nothing to remove. The length 6 leaves out the ending zero.
    for (const char* name : {"copy/item", "copy/item/file"})
        if (::setxattr(tree.path(name).c_str(), "user.dev.vellfiles.container", mark, 6, 0) != 0)
            GTEST_SKIP() << "no user attributes on this disk";
    const Identities made = TransferEngine::copyForExport(url(tree.path("copy/item")), url(tree.path("out")));
    EXPECT_EQ(made, TransferEngine::snapshotIdentities(url(tree.path("out"))));
    // A size of 0 only asks for the length of the value: a mark that was kept would give 6, and a
    // negative answer means there is none to read.
    for (const char* name : {"out", "out/file"})
        EXPECT_LT(::getxattr(tree.path(name).c_str(), "user.dev.vellfiles.container", nullptr, 0), 0) << name;
    EXPECT_EQ(contentsOf(tree.path("out/file")), "f");

    // An existing destination, or an entry that can't be read: nothing of the export stays.
    EXPECT_THROW(TransferEngine::copyForExport(url(tree.path("copy/item")), url(tree.path("out"))), FileOpsError);
    // The refused export must leave the earlier one whole: clearing up after a failure may not
    // take a destination that was there before.
    EXPECT_EQ(contentsOf(tree.path("out/file")), "f");
    // copy() would list this entry in errors and go on with the rest; an export throws instead and
    // keeps nothing.
    ASSERT_EQ(::chmod(tree.path("copy/item/other").c_str(), 0), 0);
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks can't be turned on for root here";
    try {
        TransferEngine::copyForExport(url(tree.path("copy/item")), url(tree.path("failed")));
        ADD_FAILURE() << "no error";
    } catch (const FileOpsError& error) {
        EXPECT_EQ(error.code, FileOpsError::Code::fileWriteUnknown);
    }
    // Not even the top folder may stay, although item and file could be read.
    EXPECT_NE(::access(tree.path("failed").c_str(), F_OK), 0);
}

// The engine's copy on each kind of disk: everything kept, every entry recorded, extents shared
// where the disk clones.
class EngineCopyDisks : public ::testing::TestWithParam<test::DiskKind> {};

TEST_P(EngineCopyDisks, KeepsEverythingAndRecordsEveryEntry)
{
    // The text has to match the suite and name of the disabled test below, so rename them
    // together. DISABLED_ keeps that test out of an ordinary run.
    VF_RUN_ON_OWN_DISK("EngineCopyDisksHere.DISABLED_Fidelity", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Disks, EngineCopyDisks, ::testing::ValuesIn(test::kDiskKinds),
                         [](const auto& info) { return std::string(test::diskName(info.param)); });

TEST(EngineCopyDisksHere, DISABLED_Fidelity)
{
    test::TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    ASSERT_EQ(::mkdir(disk->path("src").c_str(), 0755), 0);
    if (auto failed = test::makeFidelityTree(disk->path("src")))
        GTEST_SKIP() << *failed;
    // Described before the copy, so the destination is compared with the source as it was at the
    // start.
    const std::string original = test::describeTree(disk->path("src"));
    TransferControl control;
    TransferProgress progress;
    const CopyOutcome outcome =
        TransferEngine::copy(url(disk->path("src")), url(disk->path("dst")), true, control, progress);
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_FALSE(outcome.fatal.has_value());
    // Cloning was asked for, but without a failed entry there is no restart as one clone. Even on
    // xfs and btrfs the files are copied one by one, sharing their extents.
    EXPECT_FALSE(outcome.cloned);
    EXPECT_EQ(outcome.created, TransferEngine::snapshotIdentities(url(disk->path("dst"))));
    EXPECT_EQ(outcome.sourceIdentities, TransferEngine::snapshotIdentities(url(disk->path("src"))));
    EXPECT_EQ(test::describeTree(disk->path("dst")), original);
    // Holes have to stay holes: written out as zeros they would take up space on the disk.
    EXPECT_LT(test::allocatedBytes(disk->path("dst/sparse")), 1 << 20);
    if (disk->kind() == test::DiskKind::xfs || disk->kind() == test::DiskKind::btrfs) {
        const auto extents = test::extentsOf(disk->path("dst/big"));
        // The count must be above 0 before the two are compared, as 0 shared out of 0 would match
        // as well.
        ASSERT_TRUE(extents.has_value());
        EXPECT_GT(extents->count, 0);
        EXPECT_EQ(extents->shared, extents->count);
    }
    const auto counted = progress.snapshot();
    EXPECT_EQ(counted.files, 10);   // files, links and FIFOs
    // A lower bound of 67 MiB, or 70,254,592 bytes; other entries may add to it.
    EXPECT_GE(counted.bytes, (3 << 20) + (64 << 20));
}

} // namespace
} // namespace vf
