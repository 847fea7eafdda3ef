#include "Connections/SFTPReplyReader.h"
#include "Connections/SFTPPackets.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace SFTP;
using End = SFTPReplyReader::End;

struct Sent {
    Packet type;
    std::uint32_t id;
    std::string rest;
};

std::string payload(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 509) & 0xFF);
    return bytes;
}

// A DATA reply as a READ of one chunk brings it.
Sent dataReply(std::uint32_t id, std::size_t size)
{
    return {Packet::data, id, Writer().string(payload(size, id)).body()};
}

std::string wire(const std::vector<Sent>& replies)
{
    std::string bytes;
    for (const Sent& reply : replies) {
        if (reply.type == Packet::version)
            bytes += frame(reply.type, reply.rest);
        else
            bytes += frame(reply.type, Writer().uint32(reply.id).body() + reply.rest);
    }
    return bytes;
}

struct Device {
    int fd;
    // The most one read hands over, as a pipe that the server fills slowly would.
    std::size_t most = SIZE_MAX;
    int reads = 0;
    ssize_t operator()(char* into, std::size_t count)
    {
        ++reads;
        return ::read(fd, into, std::min(count, most));
    }
};

// Reads to the end; the replies of every read are kept, so a block reused too early shows.
End readAll(SFTPReplyReader& reader, std::vector<SFTPReplyReader::Reply>& replies)
{
    End end = End::open;
    while (end == End::open)
        end = reader.readSome(replies);
    return end;
}

void expectReplies(const std::vector<SFTPReplyReader::Reply>& got, const std::vector<Sent>& sent)
{
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].type, static_cast<std::uint8_t>(sent[i].type));
        EXPECT_EQ(got[i].id, sent[i].id);
        EXPECT_TRUE(got[i].body() == sent[i].rest);
    }
}

class SFTPReplyReaderTests : public ::testing::Test {
protected:
    // The server's output, whole in a file: each read gets all it asks for, as from a pipe that
    // the server keeps ahead of the client.
    int output(const std::string& bytes)
    {
        const int fd = ::open(tree.file("output", bytes).c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        fds.push_back(fd);
        return fd;
    }
    void TearDown() override
    {
        for (int fd : fds)
            ::close(fd);
    }

    test::TempTree tree;
    std::vector<int> fds;
};

// One read brings many replies: reading two per reply (length, then body) would take 256 reads
// for these 8 MiB.
TEST_F(SFTPReplyReaderTests, ReadsStayFewPerMebibyte)
{
    std::vector<Sent> sent;
    for (std::uint32_t id = 1; id <= 256; ++id)
        sent.push_back(dataReply(id, 32'768));
    const std::string bytes = wire(sent);
    Device device {output(bytes)};
    SFTPReplyReader reader(std::ref(device));
    // Each read's replies are looked at and let go, as the client does: their blocks come back
    // for later reads.
    std::size_t next = 0;
    End end = End::open;
    while (end == End::open) {
        std::vector<SFTPReplyReader::Reply> replies;
        end = reader.readSome(replies);
        ASSERT_LE(next + replies.size(), sent.size());
        expectReplies(replies, std::vector<Sent>(sent.begin() + long(next), sent.begin() + long(next + replies.size())));
        next += replies.size();
    }
    EXPECT_EQ(end, End::closed);
    EXPECT_EQ(next, sent.size());
    // Every read is offered at least leastRead bytes; one more read meets the end.
    const int bound = int((bytes.size() + SFTPReplyReader::leastRead - 1) / SFTPReplyReader::leastRead) + 1;
    EXPECT_LE(device.reads, bound) << "reads per MiB: " << device.reads / (double(bytes.size()) / (1 << 20));
}

// Replies split across reads at any byte, and ones larger than a block, come out whole.
TEST_F(SFTPReplyReaderTests, RepliesSplitAcrossReadsOrLargerThanABlockAreCutRight)
{
    const std::vector<Sent> small {
        {Packet::version, 0, Writer().uint32(3).string("posix-rename@openssh.com").string("1").body()},
        dataReply(1, 32'768),
        {Packet::status, 2, Writer().uint32(0).string("").string("").body()},
        dataReply(3, 10'000),
        dataReply(4, 1),
    };
    std::vector<Sent> large = small;
    large.insert(large.begin() + 2, dataReply(5, maxPacketLength - 1 - 4 - 4));  // the largest a packet may be
    large.insert(large.begin() + 4, dataReply(6, SFTPReplyReader::blockSize));
    struct Split {
        const std::vector<Sent>& replies;
        std::size_t most;
    };
    for (const Split& split : {Split {small, 5}, Split {small, 4093}, Split {large, 4093}, Split {large, 32'781},
                               Split {large, SFTPReplyReader::blockSize + 5}, Split {large, SIZE_MAX}}) {
        SCOPED_TRACE(testing::Message() << split.replies.size() << " replies, at most " << split.most);
        Device device {output(wire(split.replies)), split.most};
        SFTPReplyReader reader(std::ref(device));
        std::vector<SFTPReplyReader::Reply> replies;
        EXPECT_EQ(readAll(reader, replies), End::closed);
        expectReplies(replies, split.replies);
    }
}

struct Ending {
    const char* what;
    std::string tail;
    End end;
};

// What the client closes the connection on, through a pipe that the server closes: the replies
// before it still arrive.
TEST_F(SFTPReplyReaderTests, BrokenOrCutOffOutputEndsAfterTheRepliesBeforeIt)
{
    const Sent good {Packet::status, 7, Writer().uint32(0).string("").string("").body()};
    const std::string whole = wire({good});
    const std::vector<Ending> cases {
        {"length 0", std::string(4, '\0') + "xyz", End::broken},
        {"length above the limit", Writer().uint32(maxPacketLength + 1).body() + "\x65", End::broken},
        {"no room for the id", Writer().uint32(4).body() + std::string("\x65\0\0\0", 4), End::broken},
        {"closed in the length", std::string("\0\0", 2), End::closed},
        {"closed in the body", whole.substr(0, whole.size() - 3), End::closed},
        {"closed between replies", "", End::closed},
    };
    for (const Ending& c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const std::string bytes = whole + c.tail;
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(ends[1]);
        Device device {ends[0], 5};
        SFTPReplyReader reader(std::ref(device));
        std::vector<SFTPReplyReader::Reply> replies;
        EXPECT_EQ(readAll(reader, replies), c.end);
        expectReplies(replies, {good});
        ::close(ends[0]);
    }
}

TEST_F(SFTPReplyReaderTests, AnInterruptedReadIsRepeatedAndAFailedOneEnds)
{
    const Sent good {Packet::status, 9, Writer().uint32(0).string("").string("").body()};
    Device device {output(wire({good}))};
    std::vector<int> errors {EINTR, 0, EIO};
    SFTPReplyReader reader([&](char* into, std::size_t count) -> ssize_t {
        const int error = errors.empty() ? 0 : errors.front();
        if (!errors.empty())
            errors.erase(errors.begin());
        if (error != 0) {
            errno = error;
            return -1;
        }
        return device(into, count);
    });
    std::vector<SFTPReplyReader::Reply> replies;
    EXPECT_EQ(reader.readSome(replies), End::open);
    expectReplies(replies, {good});
    EXPECT_EQ(reader.readSome(replies), End::closed);
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace vf
