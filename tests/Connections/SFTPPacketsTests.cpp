/*
 * Checks the packet code without a connection: Writer builds a body in memory, and Reader or one
 * of the read functions takes it apart again. Limits are tried on both sides, the largest accepted
 * value and the one above it, and bodies cut short must end in a malformed error. The rest pins
 * the sentences a user sees and the bytes of a frame.
 */
#include "Connections/SFTPPackets.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace SFTP;

// False both when nothing is thrown and when the SFTPError is of another kind; any other exception
// passes through and fails the test.
bool isMalformed(const std::function<void()>& read)
{
    try {
        read();
    } catch (const SFTPError& error) {
        return error.kind == SFTPError::Kind::malformed;
    }
    return false;
}

// The words need not match the flags, so a test can build a block that promises more than it
// holds.
std::string attributeBlock(std::uint32_t flags, const std::vector<std::uint32_t>& words)
{
    Writer writer;
    writer.uint32(flags);
    for (std::uint32_t w : words)
        writer.uint32(w);
    return writer.body();
}

TEST(SFTPPacketsTests, AttributeBlocks)
{
    // A size is two words, high one first: 1 and 0 give 1 * 2^32 = 4294967296.
    EXPECT_EQ(Reader(attributeBlock(flagSize, {1, 0})).attributes().size, 4'294'967'296ull);

    const SFTPAttributes folder = Reader(attributeBlock(flagPermissions, {040755})).attributes();
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_EQ(folder.size, std::nullopt);

    const SFTPAttributes bare = Reader(attributeBlock(0, {})).attributes();
    EXPECT_FALSE(bare.isDirectory() || bare.isSymlink() || bare.isRegularFile());
    EXPECT_EQ(bare.fileType(), std::nullopt);

    for (const auto& [count, malformed] : {std::pair {1000u, false}, std::pair {1001u, true}}) {
        Writer writer;
        writer.uint32(flagExtended).uint32(count);
        for (std::uint32_t i = 0; i < std::min(count, 1000u); ++i)
            writer.string("t").string("d");
        EXPECT_EQ(isMalformed([&] { Reader(writer.body()).attributes(); }), malformed) << count;
    }
    // The times are two words, access and modification; with one the reader runs out.
    EXPECT_TRUE(isMalformed([] { Reader(attributeBlock(flagTimes, {1})).attributes(); }));
}

TEST(SFTPPacketsTests, HandlesVersionsAndStatuses)
{
    EXPECT_EQ(readHandle(Writer().string(std::string(256, 'h')).body()).size(), 256u);
    EXPECT_TRUE(isMalformed([] { readHandle(Writer().string(std::string(257, 'h')).body()); }));

    EXPECT_TRUE(isMalformed([] { readVersion(2, Writer().uint32(2).body()); }));
    // The first argument is the packet's type: 2 is a version reply, 101 is not, though its body
    // would do.
    EXPECT_TRUE(isMalformed([] { readVersion(101, Writer().uint32(3).body()); }));
    EXPECT_TRUE(readVersion(2, Writer().uint32(3).body()).empty());
    // An extension named twice keeps its later value.
    const auto extensions = readVersion(2, Writer().uint32(4).string("a@b").string("1").string("a@b").string("2").body());
    EXPECT_EQ(extensions, (std::map<QString, QString> {{"a@b", "2"}}));
    EXPECT_TRUE(isMalformed([] { readVersion(2, Writer().uint32(3).string("cut").body()); }));

    // Code 4 shows the server's own text if there is any, else a general sentence; code 2 keeps
    // its fixed sentence whatever the server wrote.
    EXPECT_EQ(readStatus(Writer().uint32(4).body()).message(), "The server couldn’t do that.");
    EXPECT_EQ(readStatus(Writer().uint32(2).string("gone away").body()).message(), "It isn’t on the server anymore.");
    EXPECT_EQ(readStatus(Writer().uint32(4).string("Disk full").body()).message(), "Disk full");
    // Text from the server is cut to 300 characters.
    EXPECT_EQ(readStatus(Writer().uint32(4).string(std::string(500, 'x')).body()).text, QString(300, u'x'));
    // A message cut short is no failure: it is empty.
    EXPECT_EQ(readStatus(Writer().uint32(4).uint32(10).body()).text, QString());
}

TEST(SFTPPacketsTests, Sentences)
{
    const std::vector<std::pair<SFTPError, QString>> cases {
        {SFTPError::status(3, "x"), "The server doesn’t allow that (permission denied)."},
        {SFTPError::status(8, ""), "The server doesn’t support that."},
        {SFTPError::disconnected(""), "The connection to the server ended."},
        {SFTPError::disconnected("Host key verification failed."),
         "The connection to the server ended: Host key verification failed."},
        {SFTPError::malformed(), "The server sent something VellFiles doesn’t understand."},
        {SFTPError::stopped(), "Stopped."},
        {SFTPError::tooLarge(), "It changed on the server while it was being read. Reload the folder and try again."},
        {SFTPError::stoppedAnswering(),
         "The server stopped answering, so VellFiles disconnected. Reload the folder to connect again."},
    };
    for (const auto& [error, sentence] : cases)
        EXPECT_EQ(error.message(), sentence);
}

TEST(SFTPPacketsTests, FramesCarryLengthAndType)
{
    const std::string packet = frame(Packet::init, Writer().uint32(3).body());
    // The length counts the type byte and the 4-byte body, 5, but not itself. The explicit 9 keeps
    // the string from ending at its first zero byte.
    EXPECT_EQ(packet, std::string("\0\0\0\5\1\0\0\0\3", 9));
}

} // namespace
} // namespace vf
