/*
 * Checks that a move never replaces what already has the destination's name, and that a refused
 * move leaves both sides as they were. The parameterised tests run renameExclusive once for each
 * road and compare its result, which is 0 or an errno value. One of them races a second thread for
 * the name, and another moves to a file system mounted for the test. The last test covers
 * moveItem, which reports the same refusal as a thrown PosixError.
 */
#include "Platform/Error.h"
#include "Platform/MoveItem.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/OwnMounts.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vf::test::TempTree;

namespace {

using vf::test::contentsOf;
using vf::test::exists;

// Counts names without following them, so dangling links and hidden files count as well, and a
// leftover reservation would show up. The folder must exist.
int entryCount(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    int count = 0;
    while (dirent* entry = ::readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            ++count;
    ::closedir(dir);
    return count;
}

// Both roads: the atomic flag, and the reservation that file systems without it get.
class MoveItem : public testing::TestWithParam<bool> {};

// The parameter is passed on as the third argument of renameExclusive; the suffix shows in a
// failure which road it was.
INSTANTIATE_TEST_SUITE_P(Roads, MoveItem, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Exclusive" : "Reservation"; });

} // namespace

TEST_P(MoveItem, NeverReplacesWhatIsThere)
{
    const bool exclusive = GetParam();
    TempTree tree;
    tree.file("a", "mine");
    tree.file("b", "theirs");
    tree.folder("dir/inner");
    tree.folder("empty");
    tree.symlink("dangling", "nowhere");
    const struct {
        const char* from;
        const char* to;
    } cases[] = {
        {"a", "b"},          // a file over a file
        {"a", "empty"},      // a file over an empty folder
        {"dir", "empty"},    // a folder over an empty folder (plain rename would replace it)
        {"a", "dangling"},   // a dangling link counts as taken
        {"dir", "b"},
        {"a", "a"},          // the same path
    };
    for (const auto& c : cases) {
        // Both roads must give the same answer for every pair. Plain rename would not: it reports
        // EISDIR for a file over a folder, ENOTDIR for a folder over a file, and success for a
        // path over itself.
        EXPECT_EQ(vf::Platform::renameExclusive(tree.path(c.from), tree.path(c.to), exclusive), EEXIST)
            << c.from << " → " << c.to;
    }
    EXPECT_EQ(contentsOf(tree.path("a")), "mine");
    EXPECT_EQ(contentsOf(tree.path("b")), "theirs");
    EXPECT_TRUE(exists(tree.path("dir/inner")));
    EXPECT_EQ(entryCount(tree.path("empty")), 0);
    // a, b, dir, empty and dangling: nothing was lost and nothing was added.
    EXPECT_EQ(entryCount(tree.root()), 5);
}

TEST_P(MoveItem, MovesFilesFoldersAndLinksToFreeNames)
{
    const bool exclusive = GetParam();
    TempTree tree;
    tree.file("file", "data");
    tree.file("dir/inside", "x");
    tree.symlink("link", "file");
    // Names are passed as bytes; a conversion to text on the way would change these and miss the
    // file.
    const std::string odd = "n\xE9\xFF";   // not UTF-8
    tree.file(odd, "odd");
    EXPECT_EQ(vf::Platform::renameExclusive(tree.path("file"), tree.path("renamed"), exclusive), 0);
    EXPECT_EQ(vf::Platform::renameExclusive(tree.path("dir"), tree.path("moved dir"), exclusive), 0);
    // Needs the folder to be moved already. The link itself moves, and its text stays "file"
    // although that name is gone by now.
    EXPECT_EQ(vf::Platform::renameExclusive(tree.path("link"), tree.path("moved dir/link"), exclusive), 0);
    EXPECT_EQ(vf::Platform::renameExclusive(tree.path(odd), tree.path(odd + "\xFE"), exclusive), 0);
    EXPECT_EQ(contentsOf(tree.path("renamed")), "data");
    EXPECT_EQ(contentsOf(tree.path("moved dir/inside")), "x");
    char target[16] = {};
    // readlink returns the length, 4 for "file", and writes no terminator; the zeroed array with
    // its last byte spared supplies one.
    EXPECT_EQ(::readlink(tree.path("moved dir/link").c_str(), target, sizeof target - 1), 4);
    EXPECT_STREQ(target, "file");
    EXPECT_EQ(contentsOf(tree.path(odd + "\xFE")), "odd");
    // renamed, moved dir and the odd name; the link is now inside the folder.
    EXPECT_EQ(entryCount(tree.root()), 3);
}

TEST_P(MoveItem, AFailedMoveLeavesNoReservationBehind)
{
    const bool exclusive = GetParam();
    TempTree tree;
    tree.folder("dir/sub");
    tree.file("file", "f");
    // A folder cannot go inside itself; a missing source cannot go anywhere.
    EXPECT_EQ(vf::Platform::renameExclusive(tree.path("dir"), tree.path("dir/sub/dir"), exclusive), EINVAL);
    // dir/sub exists, so the name x could be reserved there before the missing source is noticed.
    // The count of 0 below shows that it was given back.
    EXPECT_EQ(vf::Platform::renameExclusive(tree.path("missing"), tree.path("dir/sub/x"), exclusive), ENOENT);
    // A file cannot replace a folder's place inside a file.
    EXPECT_EQ(vf::Platform::renameExclusive(tree.path("dir"), tree.path("file/dir"), exclusive), ENOTDIR);
    EXPECT_EQ(entryCount(tree.path("dir/sub")), 0);
    EXPECT_EQ(entryCount(tree.root()), 2);
}

TEST_P(MoveItem, AnItemMadeWhileMovingIsNeverReplaced)
{
    // Another program keeps creating the destination while we keep moving to it: whoever comes
    // first keeps the name, and what the other program wrote is never lost.
    const bool exclusive = GetParam();
    TempTree tree;
    const std::string destination = tree.path("target");
    int theirs = 0;
    int ours = 0;
    for (int round = 0; round < 200; ++round) {
        const std::string source = tree.file("source", "ours");
        // Holds the other thread in its loop until both are ready, so that the two calls fall
        // close together.
        std::atomic<bool> go = false;
        bool created = false;
        std::thread other([&] {
            while (!go) {
            }
            // O_EXCL makes this fail if the name is taken, by our moved file or by a reservation.
            // So a failure here means that our move must succeed.
            const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) {
                created = ::write(fd, "theirs", 6) == 6;
                ::close(fd);
            }
        });
        go = true;
        const int result = vf::Platform::renameExclusive(source, destination, exclusive);
        // Has to come before the first ASSERT, which returns from the test: destroying a thread
        // that was not joined ends the program. It also makes the plain `created` readable here.
        other.join();
        if (created) {
            ++theirs;
            ASSERT_EQ(contentsOf(destination), "theirs") << "round " << round;
            ASSERT_EQ(result, EEXIST);
            ASSERT_EQ(contentsOf(source), "ours");
            ::unlink(source.c_str());
        } else {
            // The source went with the move, so only the destination is left to remove before the
            // next round.
            ++ours;
            ASSERT_EQ(result, 0) << "round " << round;
            ASSERT_EQ(contentsOf(destination), "ours");
        }
        ::unlink(destination.c_str());
    }
    // Who wins how often depends on scheduling, so only the sum is checked.
    EXPECT_EQ(theirs + ours, 200);
}

TEST_P(MoveItem, AnotherFileSystemIsPassedThrough)
{
    const bool exclusive = GetParam();
    TempTree tree;
    const std::string source = tree.file("item", "data");
    const std::string folder = tree.folder("folder/inner");
    const std::string disk = tree.folder("disk");
    // The checks inside report through the returned number: 1 for the file, 2 for the folder, 4
    // for leftovers. A result of 5 would mean that the file's move gave the wrong answer and
    // something was left or lost.
    const int failed = vf::test::withOwnMounts([&] {
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            return vf::test::kNoOwnMounts;
        int bits = 0;
        if (vf::Platform::renameExclusive(source, disk + "/item", exclusive) != EXDEV)
            bits |= 1;
        // Moves the parent of `folder`, which is folder/inner, so the check of `folder` below also
        // covers the contents.
        if (vf::Platform::renameExclusive(tree.path("folder"), disk + "/folder", exclusive) != EXDEV)
            bits |= 2;
        // Nothing arrived, nothing left, no reservation stayed behind.
        if (entryCount(disk) != 0 || !exists(source) || !exists(folder))
            bits |= 4;
        return bits;
    });
    if (failed == vf::test::kNoOwnMounts)
        GTEST_SKIP() << "a second file system needs a mount namespace of our own (root)";
    EXPECT_EQ(failed, 0) << "bits of the failed checks";
}

TEST(MoveItemThrowing, ThrowsThePlatformError)
{
    TempTree tree;
    tree.file("a", "1");
    tree.file("b", "2");
    try {
        vf::Platform::moveItem(tree.path("a"), tree.path("b"));
        // Returns from the test rather than throwing, so the handler below sees only what moveItem
        // threw.
        FAIL() << "no error";
    } catch (const vf::PosixError& error) {
        EXPECT_EQ(error.code, EEXIST);
    }
    // Works only because the refused move left the source in place.
    EXPECT_NO_THROW(vf::Platform::moveItem(tree.path("a"), tree.path("c")));
    EXPECT_EQ(contentsOf(tree.path("c")), "1");
}
