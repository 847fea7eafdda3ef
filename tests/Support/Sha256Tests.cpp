/*
 * Compares digests from Sha256 with known ones, once through a single call to of and once through
 * update calls closed by finish.
 */
#include "Support/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace vf {
namespace {

std::span<const std::byte> bytesOf(const std::string& text)
{
    // The span only points into the string; a temporary from substr lives until the update call it
    // is passed to has returned.
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Published test vectors of FIPS 180-4, hashed whole and in uneven pieces.
TEST(Sha256, MatchesThePublishedVectorsWholeAndInPieces)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.size());
        EXPECT_EQ(Sha256::hex(Sha256::of(bytesOf(c.input))), c.digest);
        Sha256 pieces;
        // Steps of 1, 4, 13, 40 and 121 end the pieces at 1, 5, 18, 58 and 179, off the 64-byte
        // block borders. The empty input gets no update at all, only finish.
        for (std::size_t at = 0, step = 1; at < c.input.size(); at += step, step = step * 3 + 1)
            pieces.update(bytesOf(c.input.substr(at, step)));
        EXPECT_EQ(Sha256::hex(pieces.finish()), c.digest);
    }
}

} // namespace
} // namespace vf
