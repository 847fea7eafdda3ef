/*
 * Checks both ends of the binary request format: the worker's reading and validation, the
 * program's encoding, and the mapping of raw status numbers to outcomes. Requests are built as
 * byte strings and fed through a callback that counts what was read, so the tests can pin down not
 * just the answer but also the point at which the worker gave it.
 */
#include "ArchiveClient/ArchiveService.h"
#include "WorkerFormats/ArchiveFormats.h"
#include "WorkerFormats/WorkerStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vf {
namespace {

using namespace std::string_literals;

// The worker's checks of a request, fed from a byte string.
int readFrom(const std::string& bytes, bool unpacking, ArchiveFormats::Request& request, std::size_t* consumed = nullptr)
{
    // Counts the bytes handed out so far. The callback delivers a full read or nothing, so a
    // refused read leaves the count alone: a header cut to 9 bytes gives 0, not 9.
    std::size_t at = 0;
    char password[ArchiveFormats::passwordLimit + 1];
    const int status = ArchiveFormats::readRequest(
        [&](void* out, std::size_t n) {
            if (bytes.size() - at < n)
                return false;
            std::memcpy(out, bytes.data() + at, n);
            at += n;
            return true;
        },
        unpacking, request, password);
    if (consumed)
        *consumed = at;
    return status;
}

// Builds a header that may be invalid on purpose. The layout is one byte of mode, one of folder
// flag, then two lengths of 4 bytes for path and password, 10 in total.
std::string header(unsigned mode, unsigned folder, std::uint32_t path, std::uint32_t password)
{
    std::string h(10, '\0');
    ArchiveFormats::encodeRequest(ArchiveFormats::Mode(mode), folder != 0, {}, {},
                                  reinterpret_cast<unsigned char*>(h.data()));
    // The encoder takes the flag as a Boolean, so a value such as 2 has to be written over its
    // result. The lengths are also overwritten below, which lets them disagree with the bytes that
    // follow.
    h[1] = char(folder);
    ArchiveFormats::putNumber(reinterpret_cast<unsigned char*>(h.data()) + 2, path, 4);
    ArchiveFormats::putNumber(reinterpret_cast<unsigned char*>(h.data()) + 6, password, 4);
    return h;
}

TEST(RequestFormat, TheWorkerChecksARequestInItsOrder)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool unpacking;
        int status;
        std::size_t consumed;   // bytes read before the answer
    };
    // The consumed counts fix the order of the checks. Mode, flags and lengths are judged after
    // the 10 header bytes, before the path is read. A bad path is refused once it is read: 10 + 4
    // = 14 for a//b. The password comes last: 10 + 3 + 2 = 15.
    const Case cases[] = {
        {"list of 10 bytes", std::string(10, '\0'), false, WorkerStatus::success, 10},
        {"header cut to 9 bytes", std::string(9, '\0'), false, WorkerStatus::unreadable, 0},
        {"mode above 4", header(5, 0, 0, 0), false, WorkerStatus::unreadable, 10},
        {"folder flag 2", header(0, 2, 0, 0), false, WorkerStatus::unreadable, 10},
        {"stream with the folder flag, before the path", header(4, 1, 3, 0) + "a/b", false, WorkerStatus::unreadable, 10},
        {"unpack without the option", header(3, 0, 0, 0), false, WorkerStatus::unreadable, 10},
        {"list with the unpacking option", header(0, 0, 0, 0), true, WorkerStatus::unreadable, 10},
        {"path of 4,097 bytes, before anything else", header(1, 0, 4097, 0) + std::string(4097, 'a'), false,
         WorkerStatus::limit, 10},
        {"password of 1,025 bytes", header(0, 0, 0, 1025), false, WorkerStatus::limit, 10},
        {"path shorter than said", header(1, 0, 5, 0) + "abc", false, WorkerStatus::unreadable, 10},
        {"zero byte in the path", header(1, 0, 3, 0) + "a\0b"s, false, WorkerStatus::unreadable, 13},
        {"extract of a//b", header(1, 0, 4, 0) + "a//b", false, WorkerStatus::unsafe, 14},
        {"extract of ./a", header(1, 0, 3, 0) + "./a", false, WorkerStatus::unsafe, 13},
        {"stream of a/..", header(4, 0, 4, 0) + "a/..", false, WorkerStatus::unsafe, 14},
        {"extract of a/b with a password", header(1, 1, 3, 2) + "a/bpw", false, WorkerStatus::success, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFormats::Request request;
        std::size_t consumed = 0;
        EXPECT_EQ(readFrom(c.bytes, c.unpacking, request, &consumed), c.status);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(RequestFormat, MemberPathsFollowTheRules)
{
    for (const char* valid : {"a", "a/b", "é/ü.txt", "a.b/.c"})
        EXPECT_TRUE(ArchiveFormats::isValidMemberPath(valid)) << valid;
    // 129 names of one letter, 257 characters in total. Each name is valid and the length is
    // modest, so only the depth can be the reason for the refusal.
    const std::string tooDeep = [] {
        std::string p = "a";
        for (int i = 0; i < 128; ++i)
            p += "/a";
        return p;
    }();
    for (const std::string& invalid : {""s, "/a"s, "a/"s, "a//b"s, "."s, "a/./b"s, "../a"s, "a\\b"s, "a\x01"s, "a\x7f"s,
                                       std::string(256, 'n'), tooDeep})
        EXPECT_FALSE(ArchiveFormats::isValidMemberPath(invalid)) << invalid;
}

TEST(RequestFormat, TheProgramEncodesStraightIntoASecret)
{
    const ArchiveService::Secret password(std::string_view("pw"));
    const ArchiveService::Request request{ArchiveFormats::Mode::extract, true, "a/b"};
    const auto encoded = request.encoded(password);
    // Mode 1, folder flag 1, path length 3 and password length 2, both with the highest byte
    // first, then path and password without a separator.
    const std::string expected = "\x01\x01\x00\x00\x00\x03\x00\x00\x00\x02"s + "a/bpw";
    encoded->withBytes([&](std::string_view bytes) {
        EXPECT_EQ(std::string(bytes), expected);
        return 0;
    });
    // The cast picks the constructor that takes a size. With neither path nor password, the
    // encoding is the bare header of 10 bytes.
    const ArchiveService::Secret none(std::size_t(0));
    EXPECT_EQ((ArchiveService::Request{}.encoded(none)->count()), 10u);
}

TEST(RequestFormat, StatusesOutsideTheTenAreNone)
{
    EXPECT_EQ(ArchiveService::status(0), ArchiveService::Status::success);
    EXPECT_EQ(ArchiveService::status(48), ArchiveService::Status::stopped);
    // 2,147,483,648 is one more than a 32-bit int can hold, so the range has to be checked before
    // the number is narrowed.
    for (std::int64_t raw : {1LL, 7LL, 39LL, 49LL, 2'147'483'648LL, -1LL})
        EXPECT_FALSE(ArchiveService::status(raw).has_value()) << raw;
    // An unknown status counts as unreadable, and truncation outranks the status: the same reply
    // with 44 turns from missing into limit once it is marked truncated.
    ArchiveService::Reply reply;
    reply.status = 7;
    EXPECT_EQ(reply.outcome(), ArchiveService::Status::unreadable);
    reply.status = 44;
    EXPECT_EQ(reply.outcome(), ArchiveService::Status::missing);
    reply.truncated = true;
    EXPECT_EQ(reply.outcome(), ArchiveService::Status::limit);
}

} // namespace
} // namespace vf
