/*
 * Exercises reading a descriptor in chunks, where bytes, an empty array and an absent value mean
 * different things and failures arrive as PosixError. Some tests pass in their own read function
 * to see what is asked of it; the others read real files, a folder and a pipe. Successive reads
 * share the descriptor's position, so the order of calls matters.
 */
#include "Support/FileRead.h"

#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace vf;
using vf::test::TempTree;

namespace {

FileDescriptor openRead(const std::string& path)
{
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Gives 0 when nothing was thrown, which no caller expects, so a missing error fails the
// comparison. Exceptions of other types pass through to the test framework.
int errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PosixError& error) {
        return error.code;
    }
    return 0;
}

TEST(FileRead, ChunksFollowOneAnotherAndEndAbsent)
{
    TempTree tree;
    const FileDescriptor file = openRead(tree.file("ten", "0123456789"));
    struct Step {
        std::int64_t count;
        std::optional<QByteArray> expected;
    };
    // The steps share one descriptor: 4 of the ten bytes go first, so asking for 10 later gives
    // the remaining 6. A count of 0 gives an empty array even at the end; only a larger count can
    // reveal that nothing is left.
    const Step steps[] = {
        {4, QByteArray("0123")},
        {0, QByteArray()},
        {10, QByteArray("456789")},   // fewer only at the end
        {4, std::nullopt},
        {0, QByteArray()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.count);
        EXPECT_EQ(FileRead::chunk(file.get(), step.count), step.expected);
    }
}

TEST(FileRead, NegativeCountIsEINVALWithoutReading)
{
    TempTree tree;
    const FileDescriptor file = openRead(tree.file("f", "abc"));
    int calls = 0;
    const FileRead::ReadFunction counting = [&](int, std::int64_t) -> std::optional<QByteArray> {
        ++calls;
        return QByteArray();
    };
    EXPECT_EQ(errorOf([&] { FileRead::chunk(file.get(), -1, counting); }), EINVAL);
    EXPECT_EQ(errorOf([&] { FileRead::chunk(file.get(), -1); }), EINVAL);
    EXPECT_EQ(calls, 0);
    // The refused calls must not have moved the file position, so reading still starts at "a".
    EXPECT_EQ(FileRead::chunk(file.get(), 3), QByteArray("abc"));
}

TEST(FileRead, TheGivenReadIsAskedAndItsAnswerOrErrorPassesThrough)
{
    std::vector<std::pair<int, std::int64_t>> asked;
    const FileRead::ReadFunction answering = [&](int fd, std::int64_t count) -> std::optional<QByteArray> {
        asked.emplace_back(fd, count);
        // Answers 0 with an absent value, unlike the built-in read, so the test can tell that
        // chunk() passes the answer on unchanged. The numbers 42 and 43 need not be open
        // descriptors, as this function only records them.
        return count == 0 ? std::nullopt : std::optional<QByteArray>(QByteArray(int(count), 'x'));
    };
    EXPECT_EQ(FileRead::chunk(42, 3, answering), QByteArray("xxx"));
    EXPECT_EQ(FileRead::chunk(43, 0, answering), std::nullopt);
    EXPECT_EQ(asked, (std::vector<std::pair<int, std::int64_t>>{{42, 3}, {43, 0}}));

    const FileRead::ReadFunction failing = [](int, std::int64_t) -> std::optional<QByteArray> {
        throw PosixError(EIO);
    };
    EXPECT_EQ(errorOf([&] { FileRead::chunk(42, 1, failing); }), EIO);
}

TEST(FileRead, OwnReadReportsErrorsAndGathersShortReads)
{
    TempTree tree;
    // Linux lets a folder be opened for reading, but read() on it fails with EISDIR.
    const FileDescriptor folder(::open(tree.folder("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(errorOf([&] { FileRead::chunk(folder.get(), 1); }), EISDIR);

    // A pipe hands its bytes over in the pieces they were written in.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const FileDescriptor readEnd(ends[0]);
    // The thread closes the write end itself: until that happens, a reader of the drained pipe
    // waits instead of seeing the end.
    std::thread writer([out = ends[1]] {
        for (const char* piece : {"ab", "cd", "ef"}) {
            EXPECT_EQ(::write(out, piece, 2), 2);
            std::this_thread::yield();
        }
        ::close(out);
    });
    // One read() may return only "ab", so chunk() must go on until it has 5 bytes or meets the
    // end. The "f" stays in the pipe for the next call.
    EXPECT_EQ(FileRead::chunk(readEnd.get(), 5), QByteArray("abcde"));
    EXPECT_EQ(FileRead::chunk(readEnd.get(), 5), QByteArray("f"));
    EXPECT_EQ(FileRead::chunk(readEnd.get(), 5), std::nullopt);
    // Destroying a thread that is still joinable ends the process. The checks above are EXPECTs,
    // so a failed one still gets here.
    writer.join();
}

TEST(FileRead, CountBeyondTheFileTakesOnlyWhatIsThere)
{
    TempTree tree;
    // The 7 extra bytes keep the size off a round boundary, so a last, shorter piece must be
    // gathered too.
    const QByteArray contents(3 * 1024 * 1024 + 7, 'q');
    const FileDescriptor file = openRead(tree.file("big", std::string_view(contents.constData(), contents.size())));
    // A count read from a damaged length field must not be allocated up front.
    const auto all = FileRead::chunk(file.get(), std::int64_t(1) << 50);
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, contents);
}

} // namespace
