/*
 * Runs the same two writers against a real Podman engine, whose archives are not built by the
 * tests. One engine serves the whole suite: it is started once, the id of its "web" container is
 * looked up, and every test is skipped if there is no engine. Each test then writes into a
 * temporary tree of its own and compares it with known contents or with what stat says inside the
 * container.
 */
#include "ContainerEngine/ContainerAPI.h"
#include "Containers/CopyTreeFixtures.h"
#include "Containers/CopyWriter.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PodmanEngine.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using test::contentsOf;
using test::lstatOf;
using test::namesIn;

// The order counts: truncate() may itself change the modification time, so the time is set after
// it, and chmod() comes last because truncate() needs the write permission it removes.
std::string placeholder(test::TempTree& tree, std::string_view relative, off_t size, std::int64_t mtime = 0)
{
    const std::string path = tree.file(relative);
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(::chmod(path.c_str(), 0), 0);
    return path;
}

// The writers against Podman's own archives of the fixture's "web" container.
class CopyWriterPodman : public ::testing::Test {
protected:
    // Returning early leaves `podman` null with the reason kept, and SetUp() then skips each test.
    // If no container is called "web", the id stays empty and SetUp() fails instead.
    static void SetUpTestSuite()
    {
        podman = test::PodmanEngine::start(reason);
        if (!podman)
            return;
        engine = {podman->socket(), QStringLiteral("Podman"), QStringLiteral("1.41")};
        for (const ContainerInfo& info : ContainerAPI::containers(engine))
            if (info.name == "web")
                id = info.id;
    }
    // Gives up the engine when the suite ends and not with the other statics at program exit.
    static void TearDownTestSuite() { podman.reset(); }
    void SetUp() override
    {
        // A skip in SetUp() also keeps the test's body from running.
        if (!podman)
            GTEST_SKIP() << "no Podman engine: " << reason.toStdString();
        ASSERT_FALSE(id.isEmpty());
    }
    // The modification time of a file inside, as the container's own stat tells it; `path` may be a
    // shell pattern (for names that are not UTF-8).
    static std::int64_t mtimeInside(const QString& path)
    {
        // The path reaches the shell unquoted so that a pattern is expanded. It has to match one
        // file only: two lines of output are no number, and toLongLong() would give 0.
        const std::optional<QByteArray> out = podman->podman({"exec", "web", "sh", "-c", "stat -c %Y " + path});
        EXPECT_TRUE(out);
        return out ? out->trimmed().toLongLong() : -1;
    }

    static inline std::unique_ptr<test::PodmanEngine> podman;
    static inline QString reason;
    static inline ContainerEngine engine;
    static inline QString id;
    test::TempTree tree;
    StopFlag stop;
};

// Names are bytes from the engine to the disk: one that is not UTF-8 is fetched as well.
TEST_F(CopyWriterPodman, AFetchedFileHasTheArchivesContentReadOnlyModeAndTime)
{
    struct Case {
        std::string name;
        std::string contents;
        QString pattern;
    };
    // The byte E9 alone is not valid UTF-8, so the name stays a std::string throughout, and the
    // shell finds the file by "caf?".
    const Case cases[] = {{"a.txt", "hello\n", "/data/a.txt"}, {"caf\xE9", "latin\n", "/data/caf?"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = placeholder(tree, "web/data/" + c.name, off_t(c.contents.size()));
        CopyWriter::fetchFile(engine, id, "/data/" + c.name, URL::fileURL(path), stop);
        EXPECT_EQ(contentsOf(path), c.contents);
        const struct stat status = lstatOf(path);
        EXPECT_EQ(status.st_mode & 07777, 0444u);
        EXPECT_EQ(status.st_mtim.tv_sec, mtimeInside(c.pattern));
        // With no buffer and size 0, getxattr() returns the length of the value, or -1 if there is
        // none, so this asks for an attribute that is there and not empty.
        EXPECT_GT(::getxattr(path.c_str(), CopyWriter::quarantineAttribute, nullptr, 0), 0);
    }
    EXPECT_EQ(namesIn(tree.path("web/data")), (std::vector<std::string> {"a.txt", "caf\xE9"}));
}

// The archive of "/data" begins with a folder, which counts as not found for a file fetch. The
// placeholder keeps its name and mode 0, and no temporary file stays beside it.
TEST_F(CopyWriterPodman, AFolderIsNoFileToFetch)
{
    const std::string path = placeholder(tree, "web/data", 0);
    try {
        CopyWriter::fetchFile(engine, id, "/data", URL::fileURL(path), stop);
        ADD_FAILURE() << "no error";
    } catch (const ContainerAPIError& error) {
        EXPECT_EQ(error.code, ContainerAPIError::Code::notFound);
    }
    EXPECT_EQ(namesIn(tree.path("web")), std::vector<std::string> {"data"});
    EXPECT_EQ(lstatOf(path).st_mode & 07777, 0u);
}

TEST_F(CopyWriterPodman, ATreeArrivesWithItsHardLinkAndReplacesWhatTheCopyHeldBefore)
{
    const std::string copy = tree.folder("web/w");
    // After a complete archive, names it did not bring are removed, as this one. The next has the
    // prefix of a fetch and must stay, since that fetch may still be running; the third has to
    // give way to a file.
    tree.file("web/w/gone.txt", "old");
    tree.file("web/w/.vellfiles-fetch-RUNNING", "partial");
    tree.file("web/w/a b#c%.txt/inner", "a folder where the archive has a file");
    // Its size and time match the archive's, but a placeholder is never kept.
    placeholder(tree, "web/w/d/x", 2, mtimeInside("/w/d/x"));
    CopyWriter::writeTree(engine, id, "/w", URL::fileURL(copy, true), stop);

    EXPECT_EQ(namesIn(copy), (std::vector<std::string> {".vellfiles-fetch-RUNNING", "a b#c%.txt", "d", "hard"}));
    EXPECT_EQ(contentsOf(copy + "/d/x"), "x\n");
    EXPECT_EQ(contentsOf(copy + "/a b#c%.txt"), "escaped\n");
    EXPECT_EQ(lstatOf(copy + "/d/x").st_mode & 07777, 0444u);
    EXPECT_EQ(lstatOf(copy + "/hard").st_ino, lstatOf(copy + "/d/x").st_ino);
    // Adding names to a folder changes its modification time, so the archive's time can only hold
    // if it is set after the members are written.
    EXPECT_EQ(lstatOf(copy + "/d").st_mtim.tv_sec, mtimeInside("/w/d"));
}

// Both engines name the top of an archive of "/" "/" itself and its members with a leading "/".
TEST_F(CopyWriterPodman, TheTopFolderOfAContainerArrivesAsATree)
{
    // With "/" as the top, a member such as "/data/a.txt" has to land at "data/a.txt" in the copy.
    const std::string copy = tree.folder("web");
    CopyWriter::writeTree(engine, id, "/", URL::fileURL(copy, true), stop);
    EXPECT_EQ(contentsOf(copy + "/data/a.txt"), "hello\n");
    EXPECT_TRUE(S_ISREG(lstatOf(copy + "/bin/busybox").st_mode));
    // lstatOf() does not follow links, so this shows that the link arrived as a link and not as a
    // copy of its target.
    EXPECT_TRUE(S_ISLNK(lstatOf(copy + "/bin/sh").st_mode));
    EXPECT_EQ(lstatOf(copy + "/w/hard").st_ino, lstatOf(copy + "/w/d/x").st_ino);
}

} // namespace
} // namespace vf
