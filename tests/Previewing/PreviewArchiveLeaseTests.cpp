/*
 * Extracts archive members, record lists and copied folders into lease folders below a scratch
 * base folder, then checks what is made, refused and removed again. Most tests hand Lease::stream
 * a small Copy in place of an archive reader: it announces a length through Open and sends bytes
 * to the Writer it gets back. LeaseFixture holds the paths, and BudgetFixture fills the base
 * folder beforehand with sparse files or many entries. Dropping the last shared_ptr starts the
 * removal on another thread, so checks that something is gone have to wait. The FAT pair at the
 * end repeats one extraction on a disk without extended attributes.
 */
#include "Archives/ArchiveReadError.h"
#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Previewing/PreviewArchiveAccess.h"
#include "Previewing/PreviewArchiveLease.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/LoopDisks.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using Code = ArchiveReadError::Code;
using Lease = PreviewArchiveLease;

// GoogleTest takes ownership of the environment and deletes it, so nothing here may delete the
// pointer. Registering it from a static initializer puts it in place before the tests run.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

// Folders directly in `folder` (the lease folders of a base folder).
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    // With an error_code, a folder that is missing or can't be opened becomes an empty range
    // instead of an exception, so a base folder that was not made yet simply has no entries.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

// Reads the mark of the item itself, since lgetxattr does not follow a link. Any failure gives
// nullopt: no such attribute, a disk without attributes, or a value longer than the 4096 bytes of
// the buffer.
std::optional<std::string> attribute(const std::string& path)
{
    char value[4096];
    const ssize_t size = ::lgetxattr(path.c_str(), Lease::quarantineName, value, sizeof value);
    if (size < 0)
        return std::nullopt;
    // Taking the length from the call keeps zero bytes in the value, which a C string would cut
    // off.
    return std::string(value, std::size_t(size));
}

// A member stream that announces `announced` bytes and gives `given`.
Lease::Copy announcing(std::int64_t announced, std::int64_t given)
{
    // The length is announced once and the bytes follow in pieces of at most 4, so 10 bytes arrive
    // as 4, 4 and 2. A wrong total thus shows up partway through or at the end, not in one single
    // write.
    return [announced, given](const FileReadSource&, const Lease::Path&, const std::optional<QString>&,
                              const Lease::Open& open, const CancelToken&) {
        const Lease::Writer writer = open(announced);
        const std::string bytes(std::size_t(given), 'x');
        for (std::size_t at = 0; at < bytes.size(); at += 4)
            writer(bytes.data() + at, std::min<std::size_t>(4, bytes.size() - at));
    };
}

class LeaseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base folder is only named here, not made: the first stream that gets far enough
        // makes it, and tests that need it filled beforehand make it themselves.
        caches = test::realFolder(tree.folder("caches")).path();
        ASSERT_EQ(::chmod(caches.c_str(), 0700), 0);
        base = caches + "/Previews.noindex";
        // Plain text, not a zip, so it serves only streams that ignore their source. A test that
        // uses the worker stream must point `archive` at a real zip first.
        archive = tree.file("a.zip", "not read by these streams");
    }

    bool make(const std::string& script)
    {
        // The && chain makes the result that of the script, and the fixed UTF-8 locale keeps file
        // names independent of the machine's settings.
        return test::shell("cd '" + tree.root() + "' && export LC_ALL=C.UTF-8 && " + script);
    }

    std::shared_ptr<Lease> stream(const Lease::Path& member, const Lease::Copy& copy, bool cached = true,
                                  const std::string& in = {})
    {
        // An empty `in` stands for the usual base folder. `cached` decides whether the copy counts
        // against the byte budget, as the budget tests show.
        const FileReadSource source(URL::fileURL(archive));
        return Lease::stream(member, URL::fileURL(in.empty() ? base : in, true), source, std::nullopt, cached, copy);
    }

    // Runs the stream and gives the archive error's code it failed with.
    std::optional<Code> failure(const Lease::Path& member, const Lease::Copy& copy, bool cached = true)
    {
        try {
            // The lease of a successful stream is dropped right here, so its folder may still be
            // on the way out when nullopt is returned. Errors of other types pass through and fail
            // the test.
            stream(member, copy, cached);
        } catch (const ArchiveReadError& e) {
            return e.code;
        }
        return std::nullopt;
    }

    // Lease folders are removed on a thread of their own.
    bool emptied(const std::string& folder) const
    {
        // A folder that does not exist counts as emptied too, because entries() gives an empty
        // list for it.
        return test::waitUntil([&] { return entries(folder).empty(); });
    }

    test::TempTree tree;
    std::string caches;
    std::string base;
    std::string archive;
};

TEST_F(LeaseFixture, UnsafeMemberNamesAreRefusedBeforeAnythingIsMade)
{
    // Names the zip tool refuses to write, made by Python's zipfile.
    ASSERT_TRUE(make("python3 -c \"import zipfile\n"
                     "z = zipfile.ZipFile('bad.zip', 'w')\n"
                     "for n in ['..', 'a\\x01b', 'c' * 256, '/'.join(['d'] * 129)]: z.writestr(n, 'x')\n"
                     "z.close()\""));
    archive = tree.path("bad.zip");
    // The literal is split after \x01 because a hex escape takes in as many hex digits as follow,
    // and "\x01b" would be the single character 0x1B. The names with a slash or backslash and the
    // empty path have no entry in the zip, yet they are to fail as unsafe like the others, not as
    // missing.
    const std::vector<std::pair<const char*, Lease::Path>> cases = {
        {"..", {".."}},
        {"a/b as one name", {"a/b"}},
        {"control character", {"a\x01" "b"}},
        {"256-byte component", {QString(256, u'c')}},
        {"129 components", Lease::Path(129, QStringLiteral("d"))},
        {"backslash", {"a\\b"}},
        {"empty path", {}},
    };
    for (const auto& [label, member] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(failure(member, &PreviewArchiveAccess::workerStream), Code::unsafe);
        EXPECT_EQ(ArchiveReadError(Code::unsafe).message(), "This archive contains unsafe or ambiguous paths.");
        // Read without waiting: a lease folder that had been made and was still being removed
        // could show up here.
        EXPECT_TRUE(entries(base).empty()) << "no lease folder";
    }
}

TEST_F(LeaseFixture, TheBaseFolderMustBeOursAndReachedWithoutLinks)
{
    // Each case breaks one rule: `open` can be read by others, `planted` is a link on the way to
    // the base folder, and the last path has a ".." in it. The folder `sub` is not made by the
    // test, so EINVAL has to come from how the path is written.
    tree.folder("caches/open");
    ASSERT_EQ(::chmod(tree.path("caches/open").c_str(), 0755), 0);
    tree.folder("caches/elsewhere");
    tree.symlink("caches/planted", tree.path("caches/elsewhere"));
    const std::vector<std::pair<std::string, int>> cases = {
        {caches + "/open", EACCES},
        {caches + "/planted/Previews.noindex", ELOOP},
        {caches + "/sub/../Previews.noindex", EINVAL},
    };
    for (const auto& [folder, code] : cases) {
        SCOPED_TRACE(folder);
        try {
            stream({"a.txt"}, announcing(1, 1), false, folder);
            ADD_FAILURE() << "made a lease";
        } catch (const FileError& e) {
            EXPECT_EQ(e.posixCode, code);
        }
    }
    // The link's target is checked separately, because an error alone would not show that nothing
    // had been created behind the link first.
    EXPECT_TRUE(entries(tree.path("caches/elsewhere")).empty()) << "nothing made through the link";
    const std::shared_ptr<Lease> lease = stream({"a.txt"}, announcing(3, 3), false);
    // The word struct is needed because stat also names the function called on the next line.
    struct stat status {};
    ASSERT_EQ(::stat(base.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700) << "the missing base folder is made private";
    ASSERT_EQ(::stat(lease->url().path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600);
    // 36 characters is the length of a UUID in text form. Comparing the name with its uppercase
    // form checks the letters and leaves digits and hyphens alone.
    EXPECT_EQ(lease->root().lastPathComponent().size(), 36u);
    EXPECT_EQ(QString::fromStdString(lease->root().lastPathComponent()).toUpper().toStdString(),
              lease->root().lastPathComponent());
}

TEST_F(LeaseFixture, AStreamOfAnotherLengthThanAnnouncedLeavesNoLease)
{
    // 11 bytes arrive as 4, 4 and 3, so the last write goes past the announced 10. 9 bytes arrive
    // as 4, 4 and 1, and that shortage can be known only once the stream has returned.
    for (const auto& [announced, given] : {std::pair(10, 11), std::pair(10, 9)}) {
        SCOPED_TRACE(given);
        for (const bool cached : {true, false}) {
            EXPECT_EQ(failure({"a.txt"}, announcing(announced, given), cached), Code::unreadable);
            EXPECT_TRUE(emptied(base));
        }
    }
    EXPECT_EQ(ArchiveReadError(Code::unreadable).message(), "This archive couldn’t be read.");
}

TEST_F(LeaseFixture, ReleasingRemovesWhatWasMadeButNotWhatOthersAdded)
{
    std::shared_ptr<Lease> lease = stream({"a.txt"}, announcing(5, 5));
    ASSERT_EQ(entries(base).size(), 1u);
    lease.reset();
    EXPECT_TRUE(emptied(base));

    lease = stream({"b.txt"}, announcing(5, 5));
    // A file the lease did not make. Removal has to take back the extracted item and still leave
    // this one, so the lease folder can't be deleted as a whole tree.
    const std::string added = lease->root().path() + "/added by someone";
    ASSERT_TRUE(test::shell("echo x > '" + added + "'"));
    const std::string item = lease->url().path();
    lease.reset();
    EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(item); }));
    EXPECT_TRUE(std::filesystem::exists(added)) << "with the lease folder that holds it";

    lease = stream({"c.txt"}, announcing(5, 5));
    const std::string kept = lease->url().path();
    lease->retainForClipboard();
    lease.reset();
    // That a file stays can't be polled for, as it would be true at once. Queued work is drained
    // first so that a removal would have had its chance.
    test::drainQueued();
    EXPECT_TRUE(std::filesystem::exists(kept)) << "a retained file stays";
}

// A file put in the item's place during the copy must be noticed when the stream is verified, and
// must not be deleted as if the lease had made it.
TEST_F(LeaseFixture, AFileSwappedBeforeVerificationIsStaleAndSurvives)
{
    const std::string intruder = tree.file("intruder", "someone else's");
    Lease::Copy swapping = [&](const FileReadSource&, const Lease::Path&, const std::optional<QString>&,
                               const Lease::Open& open, const CancelToken&) {
        // Two bytes are announced and two are given, so the stream's length is right and can't be
        // the cause of the failure.
        open(2)("ab", 2);
        const std::string item = base + "/" + entries(base).front() + "/a.txt";
        // RENAME_EXCHANGE swaps the two files in one step, so the item's path exists throughout.
        // Both must lie on the same file system, which the shared temporary tree provides.
        ASSERT_EQ(::renameat2(AT_FDCWD, intruder.c_str(), AT_FDCWD, item.c_str(), RENAME_EXCHANGE), 0);
    };
    try {
        stream({"a.txt"}, swapping);
        ADD_FAILURE() << "verified a swapped file";
    } catch (const PosixError& e) {
        // The swap is reported as a PosixError with ESTALE, not as an archive error, so failure()
        // could not be used here.
        EXPECT_EQ(e.code, ESTALE);
    }
    test::drainQueued();
    ASSERT_EQ(entries(base).size(), 1u) << "the lease folder stays while it holds the swapped-in file";
    std::ifstream swapped(base + "/" + entries(base).front() + "/a.txt");
    std::string text;
    std::getline(swapped, text);
    EXPECT_EQ(text, "someone else's");
}

TEST_F(LeaseFixture, TheQuarantineBytesReachEveryExtractedItem)
{
    ASSERT_TRUE(make("mkdir -p src/docs/deep && echo one > src/docs/one.txt && echo two > src/docs/deep/two.txt"
                     " && cd src && zip -qr ../q.zip docs"));
    archive = tree.path("q.zip");
    // The text has 24 characters and the length of 25 takes in the literal's closing zero byte.
    // Control bytes and a zero in the mark show that it is copied byte for byte, not as text.
    const std::string mark = std::string("0081;6740c8a1;Browser;\x01\x02", 25);
    ASSERT_EQ(::setxattr(archive.c_str(), Lease::quarantineName, mark.data(), mark.size(), 0), 0);
    const FileReadSource source(URL::fileURL(archive));

    const std::shared_ptr<Lease> file = stream({"docs", "one.txt"}, &PreviewArchiveAccess::workerStream);
    EXPECT_EQ(attribute(file->url().path()), mark);
    EXPECT_EQ(attribute(file->root().path()), std::nullopt) << "the lease folder itself is not marked";

    const std::vector<ArchiveRecord> records
        = ArchiveReader::records(source, QStringList{"docs"}, true, std::nullopt, std::chrono::seconds(30), {});
    std::shared_ptr<Lease> folder;
    {
        // Lease::build is called with the build lock held, here and in the test below. The block
        // gives the lock back before the attributes are read.
        std::lock_guard guard(Lease::buildLock());
        folder = Lease::build(records, {"docs"}, URL::fileURL(caches + "/Clipboard.noindex", true), source);
    }
    // The empty string is the extracted folder itself, so folders have to carry the mark as well
    // as the files in them.
    for (const char* item : {"", "/one.txt", "/deep", "/deep/two.txt"}) {
        SCOPED_TRACE(item);
        EXPECT_EQ(attribute(folder->url().path() + item), mark);
    }
}

TEST_F(LeaseFixture, FolderBuildsRefuseLinksOutsidersAndTooManyRecords)
{
    const FileReadSource source(URL::fileURL(archive));
    // Takes the size from the body, so the two agree unless a case builds its record by hand, as
    // the one with 5 announced bytes and a body of 1 does. Kind 1 is used with bytes, 2 for the
    // folder and 3 for the link.
    auto record = [](QStringList path, std::uint8_t kind, std::optional<QByteArray> body = std::nullopt) {
        const std::int64_t size = body ? body->size() : 0;
        return ArchiveRecord{std::move(path), kind, size, {}, std::move(body)};
    };
    std::vector<ArchiveRecord> many(50'001, record({"d"}, 2));
    const std::vector<std::pair<const char*, std::vector<ArchiveRecord>>> cases = {
        {"a link", {record({"d"}, 2), record({"d", "l"}, 3)}},
        {"outside the member", {record({"d"}, 2), record({"e", "x"}, 1, QByteArray("x"))}},
        {"size and bytes differ", {ArchiveRecord{{"d", "x"}, 1, 5, {}, QByteArray("x")}}},
        {"50,001 records", many},
    };
    for (const auto& [label, records] : cases) {
        SCOPED_TRACE(label);
        // Held to the end of the round, past the wait for the base folder to empty, so removing a
        // lease folder must not need this lock.
        std::lock_guard guard(Lease::buildLock());
        try {
            Lease::build(records, {"d"}, URL::fileURL(base, true), source);
            ADD_FAILURE() << "built";
        } catch (const ArchiveReadError& e) {
            EXPECT_EQ(e.code, Code::unsafe);
        }
        EXPECT_TRUE(emptied(base));
    }
}

TEST_F(LeaseFixture, AnExportedCopyIsALeaseThatRemovesOnlyWhatItCopied)
{
    tree.file("copy/box/inner/deep.txt", "deep");
    tree.file("copy/box/top.txt", "top");
    const std::string clipboard = caches + "/Clipboard.noindex";
    std::shared_ptr<Lease> lease = Lease::exporting(URL::fileURL(tree.path("copy/box"), true), URL::fileURL(clipboard, true));
    ASSERT_NE(lease, nullptr);
    EXPECT_EQ(lease->url().lastPathComponent(), "box");
    EXPECT_TRUE(std::filesystem::exists(lease->url().path() + "/inner/deep.txt"));
    // Placed one level down, so that keeping it means keeping `inner` and `box` too, while the
    // copied files beside and above it go.
    const std::string added = lease->url().path() + "/inner/added later";
    ASSERT_TRUE(test::shell("echo x > '" + added + "'"));
    const std::string top = lease->url().path() + "/top.txt";
    lease.reset();
    EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(top); }));
    EXPECT_TRUE(std::filesystem::exists(added)) << "what someone else put there stays, with its folders";
    // Checked without a wait of its own, so deep.txt has to be gone by the time top.txt is.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(added).parent_path() / "deep.txt"));

    // The token is cancelled before the call, so exporting must look at it and throw instead of
    // returning a lease.
    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(Lease::exporting(URL::fileURL(tree.path("copy/box"), true), URL::fileURL(clipboard, true),
                                  cancelled.token()),
                 Cancelled);
}

// Sparse files, so the budget's boundary costs no disk.
class BudgetFixture : public LeaseFixture {
protected:
    void sparse(const std::string& relative, std::int64_t size)
    {
        // truncate only sets the length and allocates no blocks, so the budget has to count file
        // lengths, not disk usage, for these tests to hold.
        const std::string path = tree.file("caches/Previews.noindex/" + relative);
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
    }
};

TEST_F(BudgetFixture, CachedBytesPassUpToTheBudgetInclusive)
{
    tree.folder("caches/Previews.noindex");
    // A base folder that others can read is refused with EACCES, so one made by the test needs
    // mode 0700 before a stream can use it.
    ASSERT_EQ(::chmod(base.c_str(), 0700), 0);
    // Leaves room for exactly 10 bytes: 536,870,902 are taken, so a copy of 11 would make
    // 536,870,913 and is refused, while 10 reach the budget and pass.
    sparse("left/over", Lease::budgetBytes - 10);
    EXPECT_EQ(failure({"a.txt"}, announcing(11, 11)), Code::limit);
    EXPECT_EQ(entries(base).size(), 1u) << "no lease folder for a refused copy";
    EXPECT_EQ(ArchiveReadError(Code::limit).message(), "This selection is too large to preview or copy here.");
    EXPECT_NE(stream({"a.txt"}, announcing(10, 10)), nullptr) << "536,870,912 bytes in all pass";
    EXPECT_NE(stream({"b.txt"}, announcing(11, 11), false), nullptr) << "exports are not counted";
}

TEST_F(BudgetFixture, TheWalkStopsPastItsEntriesAndDepth)
{
    tree.folder("caches/Previews.noindex/many");
    ASSERT_EQ(::chmod(base.c_str(), 0700), 0);
    const std::string many = base + "/many";
    // 99,999 files and their folder: 100,000 entries.
    for (int i = 0; i < 99'999; ++i)
        ::close(::open((many + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(failure({"a.txt"}, announcing(1, 1)), std::nullopt) << "100,000 entries pass";
    // The passing stream's lease folder must be gone before the next count, or it would add
    // entries of its own. One remaining entry is the folder `many`.
    test::waitUntil([&] { return entries(base).size() == 1; });
    ::close(::open((many + "/one more").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(failure({"a.txt"}, announcing(1, 1)), Code::limit) << "100,001 entries";
    // Without this the entry limit would still apply and hide what the depth cases are about.
    std::filesystem::remove_all(many);

    std::string deep = base;
    for (int level = 1; level <= 127; ++level)
        deep += "/d";
    std::filesystem::create_directories(deep);
    EXPECT_EQ(failure({"a.txt"}, announcing(1, 1)), std::nullopt) << "a folder 127 levels down passes";
    // Again waits for the lease folder to go, so that the refusal below comes from the added level
    // alone.
    test::waitUntil([&] { return entries(base).size() == 1; });
    std::filesystem::create_directory(deep + "/d");
    EXPECT_EQ(failure({"a.txt"}, announcing(1, 1)), Code::limit) << "128 levels";
}

TEST_F(BudgetFixture, TwoCachedCopiesStartedTogetherCannotBothPass)
{
    tree.folder("caches/Previews.noindex");
    ASSERT_EQ(::chmod(base.c_str(), 0700), 0);
    // 15 bytes are left: one copy of 10 fits, two would need 20. Checking the budget and claiming
    // the bytes must therefore not be split between the two threads.
    sparse("left/over", Lease::budgetBytes - 15);
    std::promise<void> bothStarted;
    std::shared_future<void> started = bothStarted.get_future().share();
    std::atomic<int> waiting = 0;
    // Each keeps its lease: a released one would give its bytes back to the budget.
    auto run = [&]() -> std::shared_ptr<Lease> {
        // The increment is atomic, so exactly one thread sees 2 and sets the promise, which may be
        // set just once. Both then leave the wait at about the same time.
        if (++waiting == 2)
            bothStarted.set_value();
        started.wait();
        try {
            return stream({"a.txt"}, announcing(10, 10));
        } catch (const ArchiveReadError&) {
            return nullptr;
        }
    };
    // Both need std::launch::async. A deferred call would run inside get(), and the first would
    // wait forever for a second that had not started.
    auto first = std::async(std::launch::async, run);
    auto second = std::async(std::launch::async, run);
    const std::shared_ptr<Lease> leases[] = {first.get(), second.get()};
    EXPECT_EQ(std::ranges::count(leases, nullptr), 1);
}

// The archive on the test's disk, marked, and the lease on a FAT volume (or ramfs where the
// kernel has no vfat), which keeps no extended attributes: the copy goes through without them.
TEST(LeaseOnFAT, ExtractsWithoutTheAttributeAndWithoutError)
{
    VF_RUN_ON_OWN_DISK("LeaseOnFAT.DISABLED_Here", std::nullopt);
}

// GoogleTest passes over tests with the DISABLED_ prefix unless told to run them, so this body is
// left to the test above, which names it.
TEST(LeaseOnFAT, DISABLED_Here)
{
    if (!test::ownsDisks())
        GTEST_SKIP() << "runs only in a mount namespace of its own";
    test::TempTree tree;
    const std::string image = tree.path("fat.img");
    // FAT stores no owner or mode, so the uid and umask=077 options of the mount below are what
    // make its folders private to the current user, as a base folder has to be.
    const std::string mount = tree.folder("fat");
    if (!test::shell("command -v mkfs.vfat >/dev/null"))
        GTEST_SKIP() << "mkfs.vfat is missing (install dosfstools)";
    if (!test::shell("truncate -s 8M '" + image + "' && mkfs.vfat '" + image + "' >/dev/null"))
        GTEST_SKIP() << "mkfs.vfat could not format an image";
    // A kernel without vfat still shows the same path on ramfs, which keeps no user attributes either.
    if (!test::shell("mount -o loop,uid=" + std::to_string(::geteuid()) + ",umask=077 '" + image + "' '" + mount
                     + "' 2>/dev/null")
        && !test::shell("mount -t ramfs -o mode=0700 ramfs '" + mount + "' 2>/dev/null"))
        GTEST_SKIP() << "neither a FAT image nor ramfs could be mounted here";
    // Tries the mounted disk itself, since the test proves nothing if attributes work there. errno
    // is read right after the call, before anything can change it.
    const bool noAttributes = ::setxattr(mount.c_str(), "user.vf-probe", "1", 1, 0) != 0 && errno == ENOTSUP;
    // Declared after `tree`, so it is destroyed first and the disk is unmounted before the
    // temporary folder is deleted, also when an assertion returns early.
    struct Unmount {
        std::string at;
        ~Unmount() { test::shell("umount '" + at + "'"); }
    } unmount{mount};
    ASSERT_TRUE(noAttributes) << "the mounted disk keeps user attributes";
    const std::string archive = tree.file("a.zip", "x");
    ASSERT_EQ(::setxattr(archive.c_str(), Lease::quarantineName, "0081", 4, 0), 0);
    const FileReadSource source(URL::fileURL(archive));
    {
        const std::shared_ptr<Lease> lease = Lease::stream({"a.txt"}, URL::fileURL(mount + "/Previews.noindex", true),
                                                           source, std::nullopt, true, announcing(4, 4));
        EXPECT_EQ(attribute(lease->url().path()), std::nullopt);
        EXPECT_EQ(std::filesystem::file_size(lease->url().path()), 4u);
    }
    // The removal runs on its own thread and has to finish before the unmount, which would fail
    // while the disk is in use.
    EXPECT_TRUE(test::waitUntil([&] { return entries(mount + "/Previews.noindex").empty(); }));
}

} // namespace
} // namespace vf
