/*
 * Checks that a FileReadSource gives out contents only of the file as it was when the source was
 * made. Making it stamps the file; open and verify compare with that stamp and throw ESTALE on a
 * difference. read opens the file, runs a coroutine on the descriptor and returns its value only
 * if the file is still unchanged and no cancellation came in. Most tests start from stampedSource,
 * change or cancel something, and look at the code or exception that results. A last test covers
 * reading from a pipe in chunks.
 */
#include "Files/FileReadSource.h"

#include "Files/PipeRead.h"
#include "TestSupport/OpenHook.h"
#include "TestSupport/PosixChecks.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using test::posixCodeOf;
using test::TempTree;

std::string readAll(int fd)
{
    std::string contents;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // The end of the file and a read error both end the loop with what was read so far, so an
        // error shows only as shorter contents.
        if (count <= 0)
            return contents;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

void append(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // ASSERT leaves just this function, which must return void for it. The calling test goes on,
    // but is already marked as failed.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// A file made and left alone until its times are in the past, so any later change shows.
std::shared_ptr<FileReadSource> stampedSource(TempTree& tree, const std::string& contents = "stamped contents")
{
    const std::string path = tree.file("file", contents);
    test::waitPastChangeTime(path);
    return std::make_shared<FileReadSource>(URL::fileURL(path));
}

struct Change {
    // Becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    // Changes the file; answers an errno when the file system cannot make this change.
    std::function<int(const std::string&)> apply;
};

class FileReadSourceChangeTests : public ::testing::TestWithParam<Change> {};

TEST_P(FileReadSourceChangeTests, ChangeAfterStampingMakesTheSourceStale)
{
    TempTree tree;
    const auto source = stampedSource(tree);
    const FileDescriptor before = source->open();
    EXPECT_NO_THROW(source->verify(before));

    const int refused = GetParam().apply(tree.path("file"));
    if (refused == ENOTSUP || refused == EOPNOTSUPP)
        GTEST_SKIP() << "the file system of " << tree.root() << " does not take this change";
    ASSERT_EQ(refused, 0);

    // A descriptor opened before the change still reads without complaint. verify is therefore
    // asked separately, for callers who already hold one.
    EXPECT_EQ(posixCodeOf([&] { source->open(); }), ESTALE);
    EXPECT_EQ(posixCodeOf([&] { source->verify(before); }), ESTALE);
    // A new source reads the changed file.
    EXPECT_NO_THROW(FileReadSource(URL::fileURL(tree.path("file"))).open());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileReadSourceChangeTests,
    ::testing::Values(
        Change{"touch", [](const std::string& path) { return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0 ? 0 : errno; }},
        Change{"chmod", [](const std::string& path) { return ::chmod(path.c_str(), 0600) == 0 ? 0 : errno; }},
        Change{"userXattr",
               [](const std::string& path) {
                   // Setting an attribute moves the change time but not the modification time, so
                   // a stamp without the change time would miss it.
                   return ::setxattr(path.c_str(), "user.vellfiles.test", "1", 1, 0) == 0 ? 0 : errno;
               }},
        Change{"append",
               [](const std::string& path) {
                   append(path, "more");
                   return 0;
               }},
        Change{"truncate", [](const std::string& path) { return ::truncate(path.c_str(), 3) == 0 ? 0 : errno; }},
        Change{"sameSizeRewrite",
               [](const std::string& path) {
                   // One byte is replaced in place: inode and size stay the same, and only the
                   // times can give the change away.
                   const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
                   const bool written = fd >= 0 && ::pwrite(fd, "S", 1, 0) == 1;
                   ::close(fd);
                   return written ? 0 : errno;
               }}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// path is taken by value because a coroutine keeps its parameters in its own frame, while a
// reference could outlive the string it refers to.
QCoro::Task<std::string> readThenAppend(int fd, std::string path)
{
    std::string contents = readAll(fd);
    append(path, " and a change while it was read");
    co_return contents;
}

QCoro::Task<std::string> readOnly(int fd, int* calls)
{
    ++*calls;
    co_return readAll(fd);
}

QCoro::Task<std::string> readAndCancel(int fd, CancelSource* cancel)
{
    std::string contents = readAll(fd);
    // Cancelled after the last byte was read: the value is complete, and read must drop it all the
    // same.
    cancel->cancel();
    co_return contents;
}

TEST(FileReadSourceTests, ReadGivesTheBodysValueWhenNothingChanged)
{
    TempTree tree;
    const auto source = stampedSource(tree, "hello");
    int calls = 0;
    // The lambda is no coroutine itself and only passes its capture on to one. A coroutine lambda
    // would reach its captures through the closure object, which could be gone when it resumes.
    EXPECT_EQ(test::runTask(source->read([&calls](int fd) { return readOnly(fd, &calls); })), "hello");
    EXPECT_EQ(calls, 1);
}

TEST(FileReadSourceTests, ChangeDuringReadDropsTheValue)
{
    TempTree tree;
    const auto source = stampedSource(tree);
    const std::string path = tree.path("file");
    // The body has the old contents in full before it appends, so only a check after the body can
    // notice the change.
    EXPECT_EQ(posixCodeOf([&] { test::runTask(source->read([path](int fd) { return readThenAppend(fd, path); })); }),
              ESTALE);
}

TEST(FileReadSourceTests, CancellationBeforeOrDuringTheBodyDropsTheValue)
{
    TempTree tree;
    const auto source = stampedSource(tree);

    CancelSource early;
    early.cancel();
    int calls = 0;
    EXPECT_THROW(test::runTask(source->read([&calls](int fd) { return readOnly(fd, &calls); }, early.token())),
                 Cancelled);
    // The token was already cancelled, so the body must not even start.
    EXPECT_EQ(calls, 0);

    CancelSource during;
    EXPECT_THROW(test::runTask(source->read([&during](int fd) { return readAndCancel(fd, &during); }, during.token())),
                 Cancelled);
}

// Descriptors of this process that refer to the file.
int descriptorsOf(const std::string& path)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor closed since the listing gives an error and an empty path, which does not
        // match. The iterator's own descriptor is listed too, but it refers to the folder.
        if (std::filesystem::read_symlink(entry.path(), error) == path)
            ++count;
    }
    return count;
}

TEST(FileReadSourceTests, CancellationWhileOpeningClosesTheHandleAndSkipsTheBody)
{
    TempTree tree;
    const auto source = stampedSource(tree);
    CancelSource cancel;
    // Held in an optional so that the hook can be ended before descriptors are counted; one that
    // it may hold on the file would spoil the count.
    std::optional<test::OpenHook> hook;
    hook.emplace(tree.path("file"), [&cancel] { cancel.cancel(); });
    if (!hook->isActive())
        GTEST_SKIP() << "holding an open needs fanotify permission events (CAP_SYS_ADMIN)";

    int calls = 0;
    // The cancellation arrives while the open is being held, after read has begun but before there
    // is a descriptor to give to the body.
    EXPECT_THROW(test::runTask(source->read([&calls](int fd) { return readOnly(fd, &calls); }, cancel.token())),
                 Cancelled);
    EXPECT_TRUE(hook->ran());
    hook.reset();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(descriptorsOf(tree.path("file")), 0);
}

TEST(FileReadSourceTests, OnlyRegularFilesMakeSources)
{
    TempTree tree;
    const std::string target = tree.file("target", "x");
    struct Case {
        std::string path;
        int expected;
    };
    // The link points to a regular file and is still refused, so a source is not made by following
    // it.
    const Case cases[] = {
        {tree.symlink("link", target), EINVAL},
        {tree.folder("folder"), EINVAL},
        // Made without opening it, so a pipe without a writer does not block.
        {tree.fifo("fifo"), EINVAL},
        {tree.path("missing"), ENOENT},
        {target, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(posixCodeOf([&] { FileReadSource source(URL::fileURL(c.path)); }), c.expected) << c.path;
    EXPECT_EQ(posixCodeOf([] { FileReadSource source(URL::fromString(QStringLiteral("sftp://host/file"))); }), EINVAL);
}

TEST(FileReadSourceTests, FileMovedAndReplacedIsNotFollowed)
{
    TempTree tree;
    const auto source = stampedSource(tree);
    const FileDescriptor handle = source->open();
    ASSERT_EQ(::rename(tree.path("file").c_str(), tree.path("moved").c_str()), 0);
    // Name, size and contents equal those of the first file, so comparing these would not notice
    // the swap.
    tree.file("file", "stamped contents");

    EXPECT_EQ(posixCodeOf([&] { source->open(); }), ESTALE);
    // The handle still refers to the moved file with its bytes untouched, yet it is refused, since
    // the path no longer leads to it.
    EXPECT_EQ(posixCodeOf([&] { source->verify(handle); }), ESTALE);
}

TEST(FileReadSourceTests, SizeIsTheStampedSize)
{
    TempTree tree;
    const auto source = stampedSource(tree, "12345");
    append(tree.path("file"), "6789");
    // The file has nine bytes by now; the size answered is the one from the stamp and is not asked
    // again.
    EXPECT_EQ(source->size(), 5);
}

TEST(FileReadSourceTests, OpeningOffTheCallingThread)
{
    TempTree tree;
    tree.file("file", "x");
    const auto source = test::runTask(FileReadSource::opening(URL::fileURL(tree.path("file"))));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->chosen()->identity(), FileIdentity::read(tree.path("file")));
    // A missing file and a folder both give a null pointer here, where the constructor would throw
    // ENOENT and EINVAL.
    EXPECT_EQ(test::runTask(FileReadSource::opening(URL::fileURL(tree.path("missing")))), nullptr);
    EXPECT_EQ(test::runTask(FileReadSource::opening(URL::fileURL(tree.root()))), nullptr);
}

TEST(PipeReadTests, ReadsAtMostOneChunkAndEmptyAtTheEnd)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    // Nobody reads while the test writes, so the pipe must hold all 100,000 bytes or the write
    // would block for good. The usual capacity of 65,536 is too small, and F_SETPIPE_SZ returns
    // the one actually set.
    ASSERT_GE(::fcntl(writer.get(), F_SETPIPE_SZ, 1 << 20), 100000);
    const std::string sent(100000, 'p');
    ASSERT_EQ(::write(writer.get(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));

    EXPECT_EQ(PipeRead::availableData(reader.get()).size(), PipeRead::kChunk);
    // The writer is still open, so the rest must be returned without waiting for a full chunk. The
    // sum works out only while a chunk is at least half of what was sent.
    EXPECT_EQ(PipeRead::availableData(reader.get()).size(), 100000 - PipeRead::kChunk);
    writer.reset();
    EXPECT_TRUE(PipeRead::availableData(reader.get()).isEmpty());
    // A failed read throws, so an empty result can be taken as the end of the pipe.
    EXPECT_EQ(posixCodeOf([] { PipeRead::availableData(-1); }), EBADF);
}

} // namespace
} // namespace vf
