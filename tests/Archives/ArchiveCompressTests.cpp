/*
 * Runs Archiver::compress on real files in a temporary tree, then checks the zip and what is left
 * in the folder. In the fixture a shell script makes the items, compress() or failure() runs the
 * archiver, and listing() and namesIn() read the result back from disk. The tests therefore need
 * bsdtar and shell tools such as dd, truncate and cmp. One test is disabled by name because it
 * needs a small disk of its own, and another test starts it.
 */
#include "Archives/Archiver.h"
#include "Copies/CopyProviders.h"
#include "Places/ArchiveCache.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/OwnMountsProcess.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

// A folder that can't be listed gives an empty set, so a comparison with expected names fails.
std::set<std::string> namesIn(const std::string& folder)
{
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto listed = DirectoryEntryName::names(fd.get());
    return listed ? std::set<std::string>(listed->begin(), listed->end()) : std::set<std::string> {};
}

// The lines bsdtar lists for a zip (with -v: the type letter of each entry first).
std::vector<std::string> listing(const std::string& zip, bool verbose = false)
{
    std::vector<std::string> lines;
    // The path stands in single quotes for the shell, so it must not hold one itself.
    const std::string command = std::string("LC_ALL=C.UTF-8 bsdtar -t") + (verbose ? "v" : "") + "f '" + zip + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    ::pclose(pipe);
    return lines;
}

class Compress : public ::testing::Test {
protected:
    const ArchiveCache archives {SecureStorage::Context::shared()};
    bool make(const std::string& script) { return test::shell("cd '" + tree.root() + "' && " + script); }
    URL item(const std::string& relative) const { return URL::fileURL(tree.path(relative)); }
    URL compress(std::vector<URL> items)
    {
        Archiver::Control control;
        return Archiver::compress(items, CopyProviders(), archives, control);
    }
    // An empty answer means that no Error was thrown, so comparing it with a message also checks
    // that the call failed.
    QString failure(std::vector<URL> items)
    {
        try {
            compress(std::move(items));
        } catch (const Error& e) {
            return e.message();
        }
        return {};
    }

    test::TempTree tree;
};

TEST_F(Compress, ZipsAreNamedAfterTheItemOrArchiveAndNeverReplaceOne)
{
    ASSERT_TRUE(make("mkdir -p Photos/trip other && echo x > Photos/trip/a.jpg && echo a > a.txt && echo b > b.txt"
                     " && echo n > notes.txt && echo m > other/notes.txt && ln -s a.txt link && echo r > ./-rf"));
    struct Case {
        std::vector<std::string> items;
        std::string zip;
        std::vector<std::string> entries;
    };
    // The order matters, as all cases share one tree: the second "Photos" becomes "Photos 2.zip"
    // only because the first case left "Photos.zip" there, and the "Archive" numbers count up the
    // same way.
    const Case cases[] = {
        {{"Photos"}, "Photos.zip", {"Photos/", "Photos/trip/", "Photos/trip/a.jpg"}},
        {{"Photos"}, "Photos 2.zip", {"Photos/", "Photos/trip/", "Photos/trip/a.jpg"}},
        {{"a.txt", "b.txt"}, "Archive.zip", {"a.txt", "b.txt"}},
        {{"a.txt", "b.txt"}, "Archive 2.zip", {"a.txt", "b.txt"}},
        // Search results from two folders: one zip in the first item's folder.
        {{"notes.txt", "other/notes.txt"}, "Archive 3.zip", {"notes 2.txt", "notes.txt"}},
        {{"-rf"}, "-rf.zip", {"-rf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zip);
        std::vector<URL> items;
        for (const std::string& name : c.items)
            items.push_back(item(name));
        const URL zip = compress(items);
        EXPECT_EQ(zip.path(), tree.path(c.zip));
        std::vector<std::string> entries = listing(zip.path());
        // Entries are compared without regard to their order in the zip, so the expected ones must
        // be written sorted: "notes 2.txt" comes before "notes.txt" because a space sorts before a
        // dot.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.entries);
    }

    // A single link is stored as a link, not as what it points to.
    const std::vector<std::string> link = listing(compress({item("link")}).path(), true);
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link.front().front(), 'l') << link.front();
    for (const std::string& name : namesIn(tree.root()))
        EXPECT_FALSE(name.starts_with(".vellfiles-")) << "no staging folder stays";
}

TEST_F(Compress, ASparseFileMakesASmallZipWithItsContent)
{
    // With a second item the sparse one is first copied beside it, holes and all.
    ASSERT_TRUE(make("truncate -s 128M hole && printf end | dd of=hole bs=1 seek=134217725 conv=notrunc 2>/dev/null"
                     " && echo a > a.txt"));
    // The hole is 134217728 bytes long and "end" fills its last three, from offset 134217725, so a
    // copy that loses the tail fails the comparison below.
    const URL zip = compress({item("hole"), item("a.txt")});
    EXPECT_EQ(zip.path(), tree.path("Archive.zip"));
    struct stat st;
    ASSERT_EQ(::stat(zip.path().c_str(), &st), 0);
    // Deflate shrinks zeros about a thousandfold, 128 MiB to some 130 kB, so 1 MiB leaves ample
    // room but not for data stored uncompressed.
    EXPECT_LT(st.st_size, 1'048'576);
    // The status of a pipeline is that of its last command, so cmp decides.
    EXPECT_TRUE(make("bsdtar -xOf Archive.zip hole | cmp -s - hole")) << "the zip holds the same bytes";
    EXPECT_EQ(namesIn(tree.root()), (std::set<std::string>{"hole", "a.txt", "Archive.zip"}));
}

TEST(CompressOwnDisk, ASparseFileLongerThanItsDiskIsZippedThere)
{
    // This names the suite and test below, prefix included, and must change with them. The prefix
    // keeps GoogleTest from running that test in an ordinary run.
    test::expectPassesWithOwnMounts("CompressDiskTests.DISABLED_OnASmallTmpfs");
}

class CompressDiskTests : public Compress {};

// Runs only inside runWithOwnMounts: 256 MiB of holes beside another item on a 64 MiB disk,
// which only fits while the copy gathered for the zip keeps the holes.
TEST_F(CompressDiskTests, DISABLED_OnASmallTmpfs)
{
    // Someone may ask GoogleTest for disabled tests too; without mounts of its own the process
    // must not go on to mount a disk.
    if (!test::mountsOwned())
        GTEST_SKIP();
    const std::string disk = tree.folder("disk");
    const test::OwnTmpfs small(disk, "size=64m,mode=0755");
    ASSERT_TRUE(small.mounted());
    ASSERT_TRUE(make("truncate -s 256M disk/hole && printf end | dd of=disk/hole bs=1 seek=268435453 conv=notrunc 2>/dev/null"
                     " && echo a > disk/a.txt"));
    const URL zip = compress({item("disk/hole"), item("disk/a.txt")});
    EXPECT_EQ(zip.path(), tree.path("disk/Archive.zip"));
    EXPECT_TRUE(make("bsdtar -xOf disk/Archive.zip hole | cmp -s - disk/hole")) << "the zip holds the same bytes";
    EXPECT_EQ(namesIn(disk), (std::set<std::string>{"hole", "a.txt", "Archive.zip"}));
}

TEST_F(Compress, AFailureIsTheToolsOwnReasonAndLeavesNothing)
{
    ASSERT_TRUE(make("echo a > a.txt"));
    EXPECT_EQ(failure({item("nothere")}).toStdString(), "nothere: Cannot stat: No such file or directory");
    EXPECT_EQ(failure({}).toStdString(), "Nothing to compress.");
    EXPECT_EQ(namesIn(tree.root()), std::set<std::string> {"a.txt"});
}

TEST_F(Compress, TheReasonIsTheLastLineThatSaysSomething)
{
    // Lines are judged from the last one back. The closing "Error exit delayed" line and the one
    // with an empty name and an unknown error are passed over, "bsdtar: " is cut from the front,
    // and blank lines alone give no reason.
    const std::pair<std::vector<QString>, std::optional<QString>> cases[] = {
        {{QStringLiteral("bsdtar: x: Cannot stat: No such file or directory"),
          QStringLiteral("bsdtar: Error exit delayed from previous errors.")},
         QStringLiteral("x: Cannot stat: No such file or directory")},
        {{QStringLiteral("earlier trouble"), QStringLiteral("bsdtar: : Unknown error 512")}, QStringLiteral("earlier trouble")},
        {{QStringLiteral("  ")}, std::nullopt},
    };
    for (const auto& [lines, message] : cases)
        EXPECT_EQ(Archiver::reason(lines), message);
}

TEST_F(Compress, StoppingWhileTheToolRunsLeavesNeitherZipNorStagingFolder)
{
    // Random data takes the tool long enough to be stopped while it writes.
    ASSERT_TRUE(make("mkdir Big && head -c 67108864 /dev/urandom > Big/data"));
    Archiver::Control control;
    std::atomic<bool> over = false;
    std::thread stopper([&control, &over] {
        // Waiting for the first finished entry makes sure the tool is at work before it is
        // stopped. Without the second condition this would spin forever if compress() ended before
        // any entry was counted.
        while (control.entriesDone() < 1 && !over)
            std::this_thread::yield();
        control.cancel();
    });
    EXPECT_THROW(Archiver::compress({item("Big")}, CopyProviders(), archives, control), Cancelled);
    over = true;
    // The thread uses locals of this test and must be joined before they go. EXPECT_THROW carries
    // on after a failure, so the join is reached either way.
    stopper.join();
    EXPECT_EQ(namesIn(tree.root()), std::set<std::string> {"Big"});
}

} // namespace
} // namespace vf
