/*
 * Checks how a pipe is drained: up to a byte limit by Pipes::read, and under a stop request by
 * PipeReader. Both tests report the bytes kept together with an ending, which tells a complete
 * stream from a cut or a stopped one.
 */
#include "ArchiveClient/PipeReader.h"
#include "ArchiveClient/Pipes.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf {
namespace {

struct Pipe {
    Pipe()
    {
        auto [r, w] = Pipes::make();
        readEnd.reset(r);
        writeEnd.reset(w);
    }
    // Closing the write end is what gives the reader its end of file; with it left open, a drain
    // would go on waiting for more.
    void put(const std::string& bytes, bool close)
    {
        ASSERT_EQ(::write(writeEnd.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
        if (close)
            writeEnd.reset();
    }
    FileDescriptor readEnd, writeEnd;
};

TEST(Pipes, DrainsUpToTheLimit)
{
    struct Case {
        std::int64_t limit;
        std::string bytes;
        std::string kept;
        Pipes::Ending ending;
    };
    // Exactly 10 bytes under a limit of 10 still count as finished; the eleventh makes the result
    // truncated and is dropped. A negative limit keeps nothing.
    const Case cases[] = {
        {10, std::string(10, 'a'), std::string(10, 'a'), Pipes::Ending::finished},
        {10, std::string(11, 'a'), std::string(10, 'a'), Pipes::Ending::truncated},
        {-1, "a", "", Pipes::Ending::truncated},
        {0, "", "", Pipes::Ending::finished},
    };
    for (const Case& c : cases) {
        Pipe pipe;
        pipe.put(c.bytes, true);
        const auto [kept, ending] = Pipes::read(pipe.readEnd.get(), c.limit);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(ending, c.ending);
    }
}

TEST(Pipes, AStoppedReaderStaysStopped)
{
    PipeReader reader;
    Pipe pipe;
    reader.stop();
    reader.stop();
    EXPECT_TRUE(reader.isStopped());
    // The pipe is empty and its write end open, so a reader that ignored the stop would block
    // here.
    EXPECT_EQ(reader.read(pipe.readEnd.get(), 10).second, Pipes::Ending::stopped);
    pipe.put("waiting", false);
    char buffer[16];
    EXPECT_THROW(reader.readSome(pipe.readEnd.get(), buffer), Cancelled) << "even when data waits";
    // With data waiting, a drain takes one more chunk and then ends stopped.
    const auto [kept, ending] = reader.read(pipe.readEnd.get(), 100);
    EXPECT_EQ(kept, "waiting");
    EXPECT_EQ(ending, Pipes::Ending::stopped);
}

} // namespace
} // namespace vf
