/*
 * Checks the messages exchanged with the archive service at three levels: which keys a set of
 * limits turns into, whether values and an open descriptor survive a trip over a socket pair, and
 * which byte packets the decoder turns down. The first test looks at the message before it is
 * encoded, the second goes through send and receive, and the third feeds handwritten packets
 * straight to the decoder.
 */
#include "ArchiveClient/ArchiveService.h"
#include "Platform/MessageService.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vf {
namespace {

using MessageService::Message;
using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(Message, LimitsBecomeTheKeysOfTheMessage)
{
    struct Case {
        const char* name;
        ArchiveService::Limits limits;
        // An empty value means the key must be absent, not that it is zero.
        std::optional<std::uint64_t> cpu, memory, heap;
    };
    // CPU time travels in microseconds, so 1.5 s becomes 1,500,000. Zero and negative limits
    // become 1, so they stay distinct from a limit that was not set.
    const Case cases[] = {
        {"no limits, no keys", {}, {}, {}, {}},
        {"zero CPU", {0s, {}, {}}, 1, {}, {}},
        {"negative CPU", {-2s, {}, {}}, 1, {}, {}},
        {"1.5 s", {1.5s, {}, {}}, 1'500'000, {}, {}},
        {"memory and heap of 0 are 1", {{}, 0, -5}, {}, 1, 1},
        {"memory kept", {{}, 64 << 20, {}}, {}, 64 << 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Message m = ArchiveService::message(c.limits, ArchiveService::Worker::media, false);
        EXPECT_EQ(m.unsignedValue("cpuLimit"), c.cpu);
        EXPECT_EQ(m.has("cpuLimit"), c.cpu.has_value());
        EXPECT_EQ(m.unsignedValue("memoryLimit"), c.memory);
        EXPECT_EQ(m.unsignedValue("heapLimit"), c.heap);
        EXPECT_EQ(m.unsignedValue("worker"), 2u);
        EXPECT_FALSE(m.has("unpacking"));
    }
    EXPECT_EQ(ArchiveService::message({}, ArchiveService::Worker::archive, true).boolValue("unpacking"), true);
}

TEST(Message, RoundTripsWithItsDescriptors)
{
    // A SOCK_SEQPACKET pair keeps packet boundaries, so one receive takes exactly one sent
    // message.
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets), 0);
    const FileDescriptor a(sockets[0]), b(sockets[1]);
    const FileDescriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Message sent;
    sent.setUnsigned("worker", 1);
    sent.setSigned("status", -3);
    sent.setBool("unpacking", true);
    sent.setBytes("name", "x\0y"s);
    sent.setDescriptor("archive", file.get());
    ASSERT_TRUE(MessageService::send(a.get(), sent));
    Message got;
    ASSERT_EQ(MessageService::receive(b.get(), got), MessageService::Received::message);
    EXPECT_EQ(got.unsignedValue("worker"), 1u);
    EXPECT_EQ(got.signedValue("status"), -3);
    EXPECT_EQ(got.boolValue("unpacking"), true);
    EXPECT_FALSE(got.unsignedValue("status").has_value()) << "a value of another type is none";
    FileDescriptor received = got.takeDescriptor("archive");
    ASSERT_TRUE(received.isOpen());
    // The receiver gets a descriptor of its own. The sender's is still open in this same process,
    // so the numbers must differ.
    EXPECT_NE(received.get(), file.get());
    EXPECT_EQ(::fcntl(received.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // Taking a descriptor hands over its ownership, so a second take finds none.
    EXPECT_FALSE(got.takeDescriptor("archive").isOpen());
}

TEST(Message, MalformedPacketsAreRefused)
{
    // A packet is a count, then for each entry a key length, the key, a type byte and the value.
    // The s suffix matters: it keeps the zero bytes inside the literals.
    const std::string cases[] = {
        ""s,                                          // no count
        "\x01"s,                                      // an entry missing
        "\x01\x06worker\x01\x00\x00"s,                // a number cut short
        "\x01\x00\x01"s,                              // an empty key
        "\x01\x01k\x09"s,                             // an unknown type
        "\x01\x01k\x03\x02"s,                         // a Boolean of 2
        "\x01\x01k\x05\x00"s,                         // a descriptor that was not passed
        "\x02\x01k\x03\x01\x01k\x03\x00"s,            // a key twice
        "\x01\x01k\x03\x01!"s,                        // bytes after the last entry
        "\x11"s,                                      // more than 16 entries
    };
    for (const std::string& packet : cases) {
        std::vector<FileDescriptor> none;
        EXPECT_FALSE(Message::decoded(packet, none).has_value()) << testing::PrintToString(packet);
    }
}

} // namespace
} // namespace vf
