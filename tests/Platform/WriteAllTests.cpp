#include "Platform/WriteAll.h"

#include "Platform/FileDescriptor.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vf {
namespace {

// Bytes that show a lost, doubled or reordered piece.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// A pipe of one page takes the bytes only as fast as its reader makes room: all of them arrive,
// once and in order.
TEST(WriteAll, EveryByteReachesASlowPipeInOrder)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor reading(ends[0]);
    FileDescriptor writing(ends[1]);
    ::fcntl(writing.get(), F_SETPIPE_SZ, 4096);
    const std::string sent = pattern(1'000'003);

    std::string received;
    std::thread reader([&received, fd = reading.get()] {
        char buffer[1000];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n > 0)
                received.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
        }
    });
    const auto written = writeAll(writing.get(), sent);
    writing.reset();
    reader.join();

    EXPECT_TRUE(written.has_value());
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

// A failed write is reported with its reason, also in errno for callers that read it there.
TEST(WriteAll, AFailedWriteGivesItsReason)
{
    TempTree tree;
    const FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    const FileDescriptor readOnly(::open(tree.file("a", "x").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(readOnly);
    const struct {
        const char* what;
        int fd;
        int error;
    } cases[] = {
        {"a full disk", full.get(), ENOSPC},
        {"a descriptor open for reading", readOnly.get(), EBADF},
        {"no descriptor", -1, EBADF},
    };
    for (const auto& c : cases) {
        errno = 0;
        const auto written = writeAll(c.fd, "some bytes");
        ASSERT_FALSE(written.has_value()) << c.what;
        EXPECT_EQ(written.error(), c.error) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    // Nothing to write is written, whatever the descriptor.
    EXPECT_TRUE(writeAll(readOnly.get(), "").has_value());
}

// A file size limit cuts a write short at the limit: the rest is tried again, and the write that
// then fails is reported, so a cut file is never taken for a whole one. In a child, whose limit
// leaves the test program's alone.
TEST(WriteAll, AShortWriteIsFollowedAndItsFailureReported)
{
    TempTree tree;
    const std::string path = tree.path("limited");
    constexpr rlim_t limit = 10'000;
    const std::string bytes = pattern(25'000);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small {limit, limit};
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::setrlimit(RLIMIT_FSIZE, &small) != 0)
            ::_exit(10);
        const auto written = writeAll(fd, bytes);
        ::_exit(written.has_value() ? 11 : written.error() == EFBIG ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no setup, 11: taken as written whole, 12: another error";
    struct stat written {};
    ASSERT_EQ(::stat(path.c_str(), &written), 0);
    EXPECT_EQ(written.st_size, off_t(limit));
}

} // namespace
} // namespace vf
