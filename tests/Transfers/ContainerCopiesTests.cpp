/*
 * Checks what happens to files once they have been copied out of a container, and the exchange of
 * two paths. For copying out, a snapshot of identities says which entries belong to the copy;
 * finishCopyingOut then cleans the entries that are both recorded and below the root it is given.
 * The snapshot has to be taken before anything foreign appears in the tree.
 */
#include "Transfers/ContainerCopies.h"
#include "Transfers/TransferEngine.h"

#include "Platform/MoveItem.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace vf {
namespace {

bool hasAttribute(const std::string& path, const char* name)
{
    // A size of 0 asks for the attribute's length without reading it, and a link is not followed.
    // Any failure reads as absent.
    return ::lgetxattr(path.c_str(), name, nullptr, 0) >= 0;
}

TEST(CopyingOut, StripsThePrivateMarkingsOfRecordedEntriesOnly)
{
    test::TempTree tree;
    const std::string a = tree.file("copy/a", "a");
    const std::string b = tree.file("copy/sub/b", "b");
    const std::string outside = tree.file("outside", "o");
    // Not every file system takes user attributes; without them the test can show nothing, so it
    // is skipped.
    if (::setxattr(a.c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    const auto created = TransferEngine::snapshotIdentities(URL::fileURL(tree.path("copy")));
    // Created after the snapshot, so it lies below the root without being recorded.
    const std::string foreign = tree.file("copy/sub/foreign", "f");
    for (const std::string& path : {a, b, outside, foreign, tree.path("copy/sub")}) {
        for (const char* name : ContainerCopies::kPrivateAttributes)
            ASSERT_EQ(::setxattr(path.c_str(), name, "x", 1, 0), 0) << path << " " << name;
    }
    // One marking already absent is fine.
    ASSERT_EQ(::removexattr(b.c_str(), ContainerCopies::kPrivateAttributes[1]), 0);

    auto owned = created;
    // Recorded by hand, so that its place outside the root is the one thing that protects it.
    owned.insert(*TransferEngine::snapshotIdentities(URL::fileURL(outside)).begin());
    ContainerCopies::finishCopyingOut(URL::fileURL(tree.path("copy")), owned);
    for (const std::string& path : {a, b, tree.path("copy/sub")}) {
        for (const char* name : ContainerCopies::kPrivateAttributes)
            EXPECT_FALSE(hasAttribute(path, name)) << path << " " << name;
    }
    EXPECT_TRUE(hasAttribute(a, "user.probe"));
    // Not below the root, or not recorded: left alone.
    EXPECT_TRUE(hasAttribute(outside, ContainerCopies::kPrivateAttributes[0]));
    EXPECT_TRUE(hasAttribute(foreign, ContainerCopies::kPrivateAttributes[0]));
}

// What is copied out of a read-only copy takes the mode a new item of the user gets, not the
// copy's read-only one; what could be run stays runnable.
TEST(CopyingOut, GivesCopiedOutItemsTheUsualModes)
{
    test::TempTree tree;
    const std::string plain = tree.file("copy/docs/plain.txt", "p");
    const std::string script = tree.file("copy/docs/run.sh", "r");
    const std::string folder = tree.path("copy/docs");
    // Fixes the umask so the expected modes are known: 0666 without 027 is 0640, and 0777 without
    // 027 is 0750. It belongs to the whole process, so the old value is put back afterwards.
    const mode_t kept = ::umask(027);
    struct Case {
        std::string path;
        mode_t copyMode;
        mode_t landed;
    } cases[] {
        {plain, 0444, 0640},
        {script, 0555, 0750},
        {folder, 0555, 0750},
    };
    const auto created = TransferEngine::snapshotIdentities(URL::fileURL(tree.path("copy")));
    // Deepest first: a read-only folder would keep its entries from being changed.
    for (const Case& c : cases)
        ASSERT_EQ(::chmod(c.path.c_str(), c.copyMode), 0) << c.path;
    ContainerCopies::finishCopyingOut(URL::fileURL(tree.path("copy")), created);
    ::umask(kept);
    for (const Case& c : cases) {
        struct stat status {};
        ASSERT_EQ(::stat(c.path.c_str(), &status), 0) << c.path;
        // The mask drops the file type bits and keeps the permissions.
        EXPECT_EQ(status.st_mode & 07777, c.landed) << c.path;
    }
}

TEST(ExchangeTest, SwapsTwoItemsOfAnyKind)
{
    test::TempTree tree;
    const std::string file = tree.file("file", "file");
    const std::string folder = tree.file("folder/inside", "inside");
    const auto fileIdentity = FileIdentity::read(file);
    const auto folderIdentity = FileIdentity::read(tree.path("folder"));
    // Comparing identities shows that the items themselves changed places, a file with a folder,
    // and that nothing was copied.
    ASSERT_EQ(Platform::exchange(file, tree.path("folder")), 0);
    EXPECT_EQ(FileIdentity::read(file), folderIdentity);
    EXPECT_EQ(FileIdentity::read(tree.path("folder")), fileIdentity);
    // The error comes back as the return value, and a failed exchange leaves the first item where
    // it was.
    EXPECT_EQ(Platform::exchange(file, tree.path("missing")), ENOENT);
    EXPECT_EQ(FileIdentity::read(file), folderIdentity);
}

} // namespace
} // namespace vf
