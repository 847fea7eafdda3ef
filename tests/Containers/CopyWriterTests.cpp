/*
 * Runs CopyWriter on real temporary folders and inspects the result with lstat, readlink, extended
 * attributes and inotify. The fixture maps the server folder "/srv" to top/srv inside a temporary
 * tree, and its apply() turns a listing into local items and returns the URLs worth fetching at
 * once. Several tests apply twice, since the second pass shows what is kept and what is replaced.
 * The later tests call the static helpers directly on open descriptors, for modes, times, removal
 * and writing. Checks on user attributes depend on what the file system under the temporary tree
 * supports.
 */
#include "Containers/CopyWriter.h"
#include "Containers/CopyTreeFixtures.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PosixChecks.h"
#include "TestSupport/ListedRows.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using test::lstatOf;
using test::namesIn;

using namespace std::string_literals;
using Kind = ListedEntry::Kind;

// A whole second, so a test that needs a fraction adds its own milliseconds.
constexpr std::int64_t kTime = 1'700'000'000;

// The default mode 0644 lets others read, which is one of the conditions for a file to be returned
// for fetching at once. Tests that need another outcome pass a mode.
ListedEntry entry(QString name, Kind kind, std::int64_t size = 0, std::uint32_t mode = 0644,
                std::optional<QDateTime> modified = QDateTime::fromSecsSinceEpoch(kTime))
{
    return test::listedRow(std::move(name), kind, size, mode, std::move(modified));
}

ListedEntry link(QString name, QString target, bool toFolder = false)
{
    ListedEntry e = entry(std::move(name), Kind::symlink);
    e.linkTarget = std::move(target);
    e.targetIsDirectory = toFolder;
    return e;
}

// Whether the file system of the path keeps user attributes (with a reason to skip otherwise).
bool keepsUserAttributes(const std::string& path)
{
    // Any error other than ENOTSUP still counts as support, so such a failure shows up in the
    // test's own checks and does not silently skip them. On success the probe attribute stays on
    // the path.
    return ::lsetxattr(path.c_str(), "user.vf-probe", "1", 1, 0) == 0 || errno != ENOTSUP;
}

class CopyWriterTest : public ::testing::Test {
protected:
    // With the default for expected, no folder identity is demanded, so only the test about a
    // replaced folder passes one.
    std::vector<URL> apply(const std::vector<ListedEntry>& entries, const CopyWriter::Contents& contents = {},
                           std::optional<FileIdentity> expected = std::nullopt)
    {
        // The folder stands for "/srv" on the server and top for the server's root. An absolute
        // target such as "/srv/b" therefore has a place inside the copy.
        return CopyWriter::apply(entries, contents, URL::fileURL(folder, true), "/srv", URL::fileURL(top, true), expected);
    }
    // The tree must stay declared before the two paths, because their initializers call it and
    // members are built in declaration order.
    test::TempTree tree;
    std::string top = tree.folder("top");
    std::string folder = tree.folder("top/srv");
};

TEST_F(CopyWriterTest, AListingBecomesPlaceholdersFoldersAndLinksAndNothingElseStays)
{
    // These five items are there before the listing arrives. Only the one with the fetch prefix
    // may survive, because it belongs to a fetch still under way.
    tree.file("top/srv/gone.txt", "old");
    tree.folder("top/srv/gone-folder/inner");
    tree.file("top/srv/.vellfiles-fetch-RUNNING", "partial");
    tree.file("top/srv/\xff\xfe", "a name that is not UTF-8");
    tree.file("top/srv/fifo-named", "a regular file where the server has something else");
    // The extra 250 milliseconds must reach the file as 250,000,000 nanoseconds.
    ListedEntry a = entry("a.txt", Kind::file, 100, 0755, QDateTime::fromMSecsSinceEpoch(kTime * 1000 + 250));
    // Link e climbs further than "/srv" is deep, so on the server it ends at "/etc/passwd". Inside
    // the copy that is top/etc/passwd, which from top/srv reads "../etc/passwd".
    const std::vector<URL> eager = apply({a, entry("b", Kind::directory, 0, 0755), link("c", "a.txt"),
                                          link("d", "/srv/b", true), link("e", "../../../../etc/passwd"),
                                          entry("fifo-named", Kind::other)});

    const struct stat file = lstatOf(folder + "/a.txt");
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_size, 100);
    // Of 0755 only the execute bits stay, giving 0111. The missing read bits tell a placeholder
    // from a fetched file.
    EXPECT_EQ(file.st_mode & 07777, 0111u);
    // The full listed length with no blocks allocated means the file is one hole and takes no data
    // space.
    EXPECT_EQ(file.st_blocks, 0);
    EXPECT_EQ(file.st_mtim.tv_sec, kTime);
    EXPECT_EQ(file.st_mtim.tv_nsec, 250'000'000);
    EXPECT_TRUE(S_ISDIR(lstatOf(folder + "/b").st_mode));
    // readlink writes no terminator. The zeroed buffer and the one byte held back make the result
    // a C string.
    char target[64] {};
    ASSERT_GT(::readlink((folder + "/c").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "a.txt");
    // Cleared again so that nothing of the first target can remain behind the second.
    std::fill(std::begin(target), std::end(target), 0);
    ASSERT_GT(::readlink((folder + "/e").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "../etc/passwd") << "a link never leads out of the copy";
    // fifo-named is gone too: an entry of kind other makes nothing, and the regular file that had
    // its name is removed.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> {".vellfiles-fetch-RUNNING", "a.txt", "b", "c", "d", "e"}));
    // The listed mode lets others read: the placeholder is worth fetching at once.
    EXPECT_EQ(eager, std::vector<URL> {URL::fileURL(folder + "/a.txt")});
    // The folder's listed time is also kept as text in an attribute, from which restoreTimes can
    // set it again after the folder's own time has moved.
    if (keepsUserAttributes(folder)) {
        char recorded[64] {};
        EXPECT_GT(::getxattr((folder + "/b").c_str(), CopyWriter::modifiedAttribute, recorded, 63), 0);
        EXPECT_STREQ(recorded, "1700000000.0");
    }
}

TEST_F(CopyWriterTest, NamesThatAreNotOneItemOfTheFolderMakeNothing)
{
    // Each name but the last must be refused: dot names, an empty name, names with a slash or a
    // NUL, one of 256 bytes where Linux file systems commonly stop at 255, and one using the
    // prefix reserved for running fetches. The valid entry comes last to show that the refusals do
    // not end the pass.
    const std::vector<ListedEntry> hostile {
        entry("..", Kind::directory), entry(".", Kind::file, 1), entry("", Kind::file, 1),
        entry("a/b", Kind::file, 1), entry("../escape", Kind::directory), entry(QStringLiteral("nul") + QChar(0) + "x", Kind::file, 1),
        entry(QString(256, u'x'), Kind::file, 1), entry(".vellfiles-fetch-forged", Kind::file, 1),
        link("..", "/"), entry("kept", Kind::file, 1),
    };
    apply(hostile);
    // Three levels are checked, because "../escape" would appear in top and not in the folder
    // itself.
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"kept"});
    EXPECT_EQ(namesIn(top), std::vector<std::string> {"srv"});
    EXPECT_EQ(namesIn(tree.root()), std::vector<std::string> {"top"});
}

TEST_F(CopyWriterTest, UnchangedItemsAreKeptAndChangedOnesBecomePlaceholdersAgain)
{
    // The same link entry goes into both passes, so the second has no reason to make it again.
    const ListedEntry c = link("c", "same");
    // The first pass leaves placeholders only. Two of them are then replaced by hand with files
    // that look fetched.
    apply({entry("same", Kind::file, 10, 0644), entry("fetched", Kind::file, 3), entry("grown", Kind::file, 3), c});
    // Fetched copies: readable files of the listed size and second.
    for (const char* name : {"fetched", "grown"}) {
        // The placeholder is removed first, since its mode has no write bit and an ordinary user
        // could not open it for writing.
        const std::string path = folder + "/" + name;
        ::unlink(path.c_str());
        tree.file("top/srv/"s + name, "abc");
        // Both files get the listed second. With the time of their creation, "fetched" would look
        // changed and the test would lose its meaning.
        const struct timespec times[2] = {{kTime, 0}, {kTime, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    // Inode numbers tell an item that was kept from one that was made again with the same look.
    const ino_t same = lstatOf(folder + "/same").st_ino;
    const ino_t fetched = lstatOf(folder + "/fetched").st_ino;
    const ino_t linkInode = lstatOf(folder + "/c").st_ino;

    // One thing changes per file: "same" gets execute bits, "grown" goes from 3 to 4 bytes, and
    // "fetched" stays as it was.
    const std::vector<URL> eager = apply({entry("same", Kind::file, 10, 0755), entry("fetched", Kind::file, 3),
                                          entry("grown", Kind::file, 4), c});
    EXPECT_EQ(lstatOf(folder + "/same").st_ino, same);
    EXPECT_EQ(lstatOf(folder + "/same").st_mode & 07777, 0111u) << "only the execute bits follow the listing";
    EXPECT_EQ(lstatOf(folder + "/fetched").st_ino, fetched);
    EXPECT_EQ(lstatOf(folder + "/fetched").st_mode & 0444, 0444u);
    EXPECT_EQ(lstatOf(folder + "/grown").st_mode & 07777, 0u) << "a changed file is a placeholder again";
    EXPECT_EQ(lstatOf(folder + "/grown").st_size, 4);
    EXPECT_EQ(lstatOf(folder + "/c").st_ino, linkInode);
    // "same" is returned although it was kept, because it is still a placeholder. "fetched"
    // already has its contents and is left out.
    EXPECT_EQ(eager, (std::vector<URL> {URL::fileURL(folder + "/same"), URL::fileURL(folder + "/grown")}));
}

TEST_F(CopyWriterTest, ContentsGivenWithTheListingBecomeReadOnlyFetchedFiles)
{
    // The first pass makes a placeholder, so the second has to replace an existing item with the
    // given contents. The five bytes of "hello" match the listed size.
    apply({entry("small", Kind::file, 5, 0750)});
    const std::vector<URL> eager = apply({entry("small", Kind::file, 5, 0750)}, {{"small", QByteArray("hello")}});
    EXPECT_TRUE(eager.empty());
    const struct stat status = lstatOf(folder + "/small");
    // Write bits are dropped and the rest kept: 0750 becomes 0550.
    EXPECT_EQ(status.st_mode & 07777, 0550u);
    EXPECT_EQ(status.st_mtim.tv_sec, kTime);
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"small"}) << "no temporary file is left";
    if (keepsUserAttributes(folder)) {
        char mark[128] {};
        ASSERT_GT(::getxattr((folder + "/small").c_str(), CopyWriter::quarantineAttribute, mark, sizeof mark - 1), 0);
        EXPECT_EQ(std::string(mark), CopyWriter::quarantine());
    }
}

TEST_F(CopyWriterTest, AFolderReplacedBehindTheWritersBackIsRefusedBeforeAnythingIsWritten)
{
    // The identity is taken before the swap, with the birth time requested beside the basic
    // fields.
    struct statx status {};
    ASSERT_EQ(::statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status), 0);
    const FileIdentity before = FileIdentity::from(status);
    // The old folder is moved and not deleted, so its inode stays in use and the new folder cannot
    // be given the same number.
    ASSERT_EQ(::rename(folder.c_str(), tree.path("moved").c_str()), 0);
    tree.folder("top/srv");
    EXPECT_EQ(test::posixCodeOf([&] { apply({entry("a", Kind::file, 1)}, {}, before); }), ESTALE);
    EXPECT_TRUE(namesIn(folder).empty());
    // Even an empty listing with no expected identity fails when the folder does not exist.
    EXPECT_THROW(CopyWriter::apply({}, {}, URL::fileURL(tree.path("missing"), true), "/", std::nullopt, std::nullopt),
                 FileError);
}

TEST_F(CopyWriterTest, RemovalAndFolderChainsWorkRelativeToTheFolder)
{
    // The inner folder loses its permissions first: once "locked" has mode 0, an ordinary user can
    // no longer reach "deep" through it. Removal has to get past both.
    tree.file("top/srv/locked/deep/file", "x");
    ::chmod(tree.path("top/srv/locked/deep").c_str(), 0);
    ::chmod(tree.path("top/srv/locked").c_str(), 0);
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    CopyWriter::removeAt(fd.get(), "locked");
    EXPECT_TRUE(namesIn(folder).empty());

    // A chain of 65 names is refused as a whole, while the 64 further down are made, so the limit
    // lies exactly there.
    const std::vector<std::string> tooMany(65, "x");
    CopyWriter::makeFolders(fd.get(), tooMany);
    // The ".." spoils the whole chain. Not even "a", which comes before it, may be left behind.
    CopyWriter::makeFolders(fd.get(), {"a", "..", "b"});
    EXPECT_TRUE(namesIn(folder).empty());
    // If the link were followed, "inside" would appear in the tree's root beside "top".
    tree.symlink("top/srv/planted", tree.root());
    CopyWriter::makeFolders(fd.get(), {"planted", "inside"});
    EXPECT_EQ(namesIn(tree.root()), std::vector<std::string> {"top"}) << "a planted link is never followed";
    CopyWriter::makeFolders(fd.get(), std::vector<std::string>(64, "x"));
    EXPECT_TRUE(S_ISDIR(lstatOf(folder + "/x/x/x").st_mode));
}

TEST(CopyWriterRulesTest, EagerChoicesModesAndQuarantineValues)
{
    // Each row gives a file's size and mode, then the bytes and the count already chosen. A file
    // may have up to 1,048,576 bytes, and others must be able to read it, so 0640 fails. With
    // 67,108,854 bytes chosen, 10 more reach 67,108,864 and pass, but 11 do not. In the last row a
    // plain addition would overflow, and the answer must still be no.
    const struct {
        std::int64_t size;
        std::uint32_t mode;
        std::int64_t bytes, count;
        bool taken;
    } eager[] = {
        {1'048'576, 0644, 0, 0, true},      {1'048'577, 0644, 0, 0, false},   {0, 0644, 0, 0, true},
        {-1, 0644, 0, 0, false},            {10, 0640, 0, 0, false},          {10, 0644, 0, 1999, true},
        {10, 0644, 0, 2000, false},         {10, 0644, 67'108'854, 0, true},  {11, 0644, 67'108'854, 0, false},
        {10, 0644, std::numeric_limits<std::int64_t>::max(), 0, false},
    };
    for (const auto& c : eager)
        EXPECT_EQ(CopyWriter::fetchesEagerly(c.size, c.mode, c.bytes, c.count), c.taken) << c.size << " " << c.bytes;
    // The write bits go, and so does the set-user-ID bit: 04755 gives 0555.
    const std::pair<std::uint32_t, std::uint32_t> modes[] = {{0777, 0555}, {0600, 0400}, {0644, 0444}, {0750, 0550}, {04755, 0555}};
    for (const auto& [listed, fetched] : modes)
        EXPECT_EQ(CopyWriter::readable(listed), fetched) << std::oct << listed;
    // The second field is the time in hexadecimal: 1,700,000,000 is 6553f100.
    EXPECT_EQ(CopyWriter::fallbackQuarantine(1'700'000'000, "UUID"), "0281;6553f100;VellFiles;UUID");
    EXPECT_TRUE(CopyWriter::quarantine().starts_with("0281;"));
    // Equal addresses mean that both calls return the same stored object, so the value does not
    // differ from one file to the next.
    EXPECT_EQ(&CopyWriter::quarantine(), &CopyWriter::quarantine());
    EXPECT_EQ(CopyWriter::temporaryName().size(), 53u);
}

TEST(CopyWriterTimesTest, TimesFractionsOutOfRangeAndRememberedFolderTimes)
{
    test::TempTree tree;
    const std::string path = tree.folder("f");
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The order of the rows matters. -0.5 is stored as second -1 plus 500,000,000 nanoseconds,
    // since the nanosecond part cannot be negative. The next four rows are out of range, absent or
    // infinite and must change nothing, so they expect that same time again. The last row shows
    // that seconds beyond 32 bits are still accepted.
    const struct {
        std::optional<double> given;
        std::int64_t seconds;
        long nanoseconds;
    } cases[] = {{1.5, 1, 500'000'000}, {-0.5, -1, 500'000'000}, {1e11, -1, 500'000'000}, {-1e11, -1, 500'000'000},
                 {std::nullopt, -1, 500'000'000}, {std::numeric_limits<double>::infinity(), -1, 500'000'000},
                 {4'000'000'000.0, 4'000'000'000, 0}};
    for (const auto& c : cases) {
        CopyWriter::setTimes(fd.get(), c.given);
        const struct stat status = lstatOf(path);
        EXPECT_EQ(status.st_mtim.tv_sec, c.seconds) << c.given.value_or(0);
        EXPECT_EQ(status.st_mtim.tv_nsec, c.nanoseconds) << c.given.value_or(0);
        EXPECT_EQ(status.st_atim.tv_sec, status.st_mtim.tv_sec);
    }
    if (!keepsUserAttributes(path))
        GTEST_SKIP() << "the file system keeps no user attributes";
    // This has to come before the valid time is remembered, or the attribute would exist already
    // and the check below would fail.
    CopyWriter::remember(1e11, fd.get());
    char buffer[64] {};
    EXPECT_LT(::fgetxattr(fd.get(), CopyWriter::modifiedAttribute, buffer, 63), 0) << "an out-of-range time is not recorded";
    CopyWriter::remember(1234.25, fd.get());
    // Moves the time away, so that 1234.25 can only come back from the attribute.
    CopyWriter::setTimes(fd.get(), 5.0);
    CopyWriter::restoreTimes(fd.get());
    EXPECT_EQ(lstatOf(path).st_mtim.tv_sec, 1234);
    EXPECT_EQ(lstatOf(path).st_mtim.tv_nsec, 250'000'000);
    ::fsetxattr(fd.get(), CopyWriter::modifiedAttribute, "soon", 4, 0);
    CopyWriter::setTimes(fd.get(), 5.0);
    CopyWriter::restoreTimes(fd.get());
    EXPECT_EQ(lstatOf(path).st_mtim.tv_sec, 5) << "text that is not a number changes nothing";
}

TEST(CopyWriterTimesTest, WritingStopsWithAnErrorWhenBytesCannotBeWritten)
{
    test::TempTree tree;
    const std::string path = tree.file("f");
    const FileDescriptor readOnly(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // An empty array succeeds even on a descriptor that takes no writes, so the failure on the
    // next line comes from the byte itself.
    EXPECT_NO_THROW(CopyWriter::writeAll(QByteArray(), readOnly.get()));
    EXPECT_THROW(CopyWriter::writeAll(QByteArray("x"), readOnly.get()), FileError);
    const FileDescriptor writable(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    CopyWriter::writeAll(QByteArray(100'000, 'z'), writable.get());
    EXPECT_EQ(lstatOf(path).st_size, 100'000);
}

// ext4 refuses lengths near 2^44: the placeholder takes the longest length the file system takes
// and keeps the listed size beside it, and the rest of the folder is still listed.
TEST_F(CopyWriterTest, AListedSizeTheFileSystemCannotHoldStillListsTheFolder)
{
    // The listed size is 17,592,186,044,416 bytes.
    const std::int64_t huge = std::int64_t(1) << 44;
    apply({entry("huge", Kind::file, huge), entry("after", Kind::file, 1)});
    const struct stat status = lstatOf(folder + "/huge");
    EXPECT_TRUE(S_ISREG(lstatOf(folder + "/after").st_mode));
    if (status.st_size == huge)
        GTEST_SKIP() << "this file system holds a file of 2^44 bytes";
    // The shortened length may fall at most 1 MiB below the listed size.
    EXPECT_GT(status.st_size, huge - (std::int64_t(1) << 20));
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The status holds the shortened length, so the full size has to come from what was recorded
    // with the placeholder.
    EXPECT_EQ(CopyWriter::listedSize(fd.get(), "huge", status), huge);
    const ino_t inode = status.st_ino;
    apply({entry("huge", Kind::file, huge), entry("after", Kind::file, 1)});
    // The second pass runs for every user, but the inode is compared only when the test runs as
    // root.
    if (::geteuid() == 0) {
        EXPECT_EQ(lstatOf(folder + "/huge").st_ino, inode) << "an unchanged listing keeps the placeholder";
    }
}

// Reading the size of a placeholder the file system held whole never opens its mode for a moment:
// a fetch checking it meanwhile would take it for a real file and leave it unfetched.
TEST_F(CopyWriterTest, ReadingTheSizeOfAnUncutPlaceholderLeavesItsModeAlone)
{
    apply({entry("tool", Kind::file, 100, 0755)});
    const std::string path = folder + "/tool";
    const struct stat status = lstatOf(path);
    ASSERT_EQ(status.st_mode & 07777, 0111u);
    // Without IN_NONBLOCK the read below would wait forever in the good case, where no event
    // arrives.
    const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    // The folder, not the file: watching a file takes the read bit it lacks.
    ASSERT_GE(::inotify_add_watch(watch.get(), folder.c_str(), IN_ATTRIB), 0);
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(CopyWriter::listedSize(fd.get(), "tool", status), 100);
    char events[4096];
    // A failed read means no attribute event was queued. This also catches a mode that was changed
    // and put back, which the comparison below would miss.
    EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "the placeholder's mode was changed";
    EXPECT_EQ(lstatOf(path).st_mode & 07777, 0111u);
}

} // namespace
} // namespace vf
