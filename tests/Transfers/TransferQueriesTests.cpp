/*
 * Asks the engine questions about files on disk and checks the answers: what a tree holds, whether
 * a copy may be restarted over it, whether a path exists and on which device, and how large a tree
 * is. Each of those tests builds its own temporary tree, records or measures it, and in some cases
 * changes it and asks again. A last table fixes the wording shown for errno values.
 */
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using TransferEngine::Identities;

TEST(TransferQueriesTest, SnapshotListsTheItemAndEverythingUnderItWithoutFollowingLinks)
{
    test::TempTree tree;
    tree.file("top/a", "a");
    tree.file("top/sub/b", "b");
    tree.file("outside/c", "c");
    tree.symlink("top/link", "../outside");
    // The link's target resolves from top to the real folder holding c, so a walk that followed it
    // would add paths below top/link.
    const Identities snapshot = TransferEngine::snapshotIdentities(URL::fileURL(tree.path("top")));
    std::vector<std::string> paths;
    for (const auto& [path, identity] : snapshot) {
        paths.push_back(path);
        EXPECT_EQ(FileIdentity::read(path), identity) << path;
    }
    // The vectors compare in order, so the snapshot must also iterate sorted by path: top/link
    // comes before top/sub.
    const std::vector<std::string> expected{tree.path("top"), tree.path("top/a"), tree.path("top/link"),
                                            tree.path("top/sub"), tree.path("top/sub/b")};
    EXPECT_EQ(paths, expected);
    EXPECT_TRUE(TransferEngine::snapshotIdentities(URL::fileURL(tree.path("missing"))).empty());
}

TEST(TransferQueriesTest, RestartOnlyOverWhatTheCopyMade)
{
    test::TempTree tree;
    const URL missing = URL::fileURL(tree.path("missing"));
    // With nothing at the destination there is nothing to overwrite, so an empty record is enough.
    EXPECT_TRUE(TransferEngine::canRestart(missing, {}));

    tree.file("copy/a", "a");
    tree.file("copy/sub/b", "b");
    const URL copy = URL::fileURL(tree.path("copy"));
    const Identities created = TransferEngine::snapshotIdentities(copy);
    EXPECT_TRUE(TransferEngine::canRestart(copy, created));
    // The same folder with no record: whatever stands there counts as someone else's.
    EXPECT_FALSE(TransferEngine::canRestart(copy, {}));

    // One unrecorded file two levels down is enough to refuse, though the recorded entries are all
    // unchanged.
    tree.file("copy/sub/foreign", "someone else's");
    EXPECT_FALSE(TransferEngine::canRestart(copy, created));
    ASSERT_EQ(::unlink(tree.path("copy/sub/foreign").c_str()), 0);

    // The same name, another file.
    ASSERT_EQ(::unlink(tree.path("copy/a").c_str()), 0);
    // Created between the unlink and the new copy/a, so that it can take up the freed inode number
    // and leave copy/a with a different one.
    tree.file("other", "x");
    tree.file("copy/a", "a");
    ASSERT_EQ(::unlink(tree.path("other").c_str()), 0);
    EXPECT_FALSE(TransferEngine::canRestart(copy, created));
}

TEST(TransferQueriesTest, ExistsAndDeviceLookAtALinkItself)
{
    test::TempTree tree;
    const std::string dangling = tree.symlink("dangling", "nowhere");
    struct stat status {};
    ASSERT_EQ(::lstat(dangling.c_str(), &status), 0);
    EXPECT_TRUE(TransferEngine::exists(URL::fileURL(dangling)));
    ASSERT_TRUE(TransferEngine::device(URL::fileURL(dangling)));
    EXPECT_EQ(*TransferEngine::device(URL::fileURL(dangling)), static_cast<std::uint64_t>(status.st_dev));
    EXPECT_FALSE(TransferEngine::exists(URL::fileURL(tree.path("missing"))));
    EXPECT_EQ(TransferEngine::device(URL::fileURL(tree.path("missing"))), std::nullopt);
}

TEST(TransferQueriesTest, ScanMeasuresUnlessCancelled)
{
    test::TempTree tree;
    tree.file("top/a", "12345");
    tree.file("top/sub/b", "123");
    TransferControl control;
    // Nothing on this thread would resume the control, so a scan that waited while paused would
    // hang here.
    control.pause();
    const auto size = TransferEngine::scan(URL::fileURL(tree.path("top")), control);
    ASSERT_TRUE(size);
    // 5 bytes in top/a plus 3 in top/sub/b; the folders top and sub do not add to the file count.
    EXPECT_EQ(size->bytes, 8);
    EXPECT_EQ(size->files, 2);
    // The pause is still in force, and cancelling has to win over it.
    control.cancel();
    EXPECT_EQ(TransferEngine::scan(URL::fileURL(tree.path("top")), control), std::nullopt);
}

TEST(TransferQueriesTest, ErrorTexts)
{
    const std::pair<int, const char*> table[] = {
        {EPERM, "You don’t have permission"},
        {EACCES, "You don’t have permission"},
        {ENOENT, "The item couldn’t be found"},
        {EEXIST, "An item with the same name already exists"},
        {EXDEV, "It’s on a different disk"},
        {ENOSPC, "The disk is full"},
        {EROFS, "The disk is read-only"},
        {ENAMETOOLONG, "The name is too long"},
        // Unlisted numbers take the system's own English text.
        {EIO, "Input/output error"},
        {ELOOP, "Too many levels of symbolic links"},
    };
    for (const auto& [code, text] : table)
        EXPECT_EQ(TransferEngine::describe(code), QString::fromUtf8(text)) << code;
}

} // namespace
} // namespace vf
