/*
 * Pins down the sealed file format and the errors its reading and writing sides give. The tests
 * seal a payload through a Context or Writer, look at the raw bytes with the SealedTestSupport
 * helpers, which do their own AES-GCM, and read back through a Reader in several ways. Others
 * build or damage a file by hand and expect a particular exception: Failure for a wrong structure,
 * CipherError for a chunk that does not authenticate, PosixError for a symbolic link or a missing
 * file. Names in the associated data are relative to the fixture's store folder.
 */
#include "SealedTestSupport.h"

#include "Platform/Error.h"
#include "Storage/CipherError.h"
#include "Storage/SecureStorageFailure.h"
#include "Storage/SecureStorageReader.h"
#include "Storage/SecureStorageWriter.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

namespace vf::test {
namespace {

using SecureStorage::Context;
using SecureStorage::Failure;
using SecureStorage::Reader;
using SecureStorage::Writer;

// The most plaintext one chunk holds. Its box is 28 bytes longer, 12 of nonce and 16 of tag, so a
// full box has 1048604 bytes.
constexpr std::size_t MiB = 1024 * 1024;

// The explicit size matters: pattern() starts with a zero byte, at which a conversion from a bare
// char pointer would stop.
QByteArray qbytes(const Bytes& bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Needs no size from the caller and makes no finish() call; the tampering tests still expect data
// behind the final chunk to be refused on this way.
Bytes readAll(const Context& context, const std::string& path)
{
    Reader reader(URL::fileURL(path), context);
    return reader.readToEnd().toStdString();
}

// In one read into the caller's buffer: whole chunks are opened right there.
Bytes readWhole(const Context& context, const std::string& path, std::size_t size)
{
    Reader reader(URL::fileURL(path), context);
    // size must be the exact plaintext length: with less, finish() throws over the unread rest;
    // with more, read() throws.
    Bytes back(size, '\0');
    reader.read(std::as_writable_bytes(std::span(back.data(), back.size())));
    reader.finish();
    return back;
}

// As a loader reads: a little in turn, then the rest into uneven pieces (an empty one among them)
// with several threads opening the whole chunks at once.
Bytes readSpread(const Context& context, const std::string& path, std::size_t size)
{
    Reader reader(URL::fileURL(path), context);
    Bytes back(size, '\0');
    // For a payload above 10 bytes this leaves the reader in the middle of a chunk, so the spread
    // read has to begin with what is left of it.
    const std::size_t first = std::min<std::size_t>(10, size);
    reader.read(std::as_writable_bytes(std::span(back.data(), first)));
    std::vector<std::span<std::byte>> pieces;
    // The pieces cross chunk borders: the fourth covers bytes 900031 to 1200037 and so spans the
    // border at 1048576.
    for (std::size_t at = first; at < size; at += 300'007)
        pieces.push_back(std::as_writable_bytes(std::span(back.data() + at, std::min<std::size_t>(300'007, size - at))));
    // For 2.5 MiB there are 9 pieces and the empty one goes in at position 4; for an empty payload
    // it is the only piece.
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(pieces.size() / 2), std::span<std::byte>());
    reader.readSpread(pieces, 4);
    reader.finish();
    return back;
}

class SealedFile : public ::testing::Test {
protected:
    // Members are initialised in the order declared, so tree has to stay above context and target,
    // which ask it for paths.
    TempTree tree;
    std::shared_ptr<Context> context = makeContext(tree.path("store"));
    // Lies directly in the store folder, so the name bound into its chunks is just history.sealed.
    std::string target = tree.path("store/history.sealed");

    void seal(const Bytes& payload)
    {
        context->write(qbytes(payload), URL::fileURL(target));
    }
};

// The 56 bytes are 24 of header, 4 of length field (0x1C, or 28) and a 28-byte box around no
// plaintext. An empty payload still needs its chunk, since a file without a final one is refused.
TEST_F(SealedFile, EmptyPayloadIsHeaderAndOneEmptyFinalChunk)
{
    seal({});
    const Bytes file = readFile(target);
    ASSERT_EQ(file.size(), 56u);
    EXPECT_EQ(file.substr(0, 8), Bytes("\x53\x52\x54\x53\x02\x00\x00\x00", 8));
    EXPECT_EQ(file.substr(24, 4), Bytes("\x1C\x00\x00\x00", 4));
    const Bytes salt = file.substr(8, 16);
    // openBox returns an empty optional when the tag does not match, and that does not equal an
    // empty Bytes, so this also proves that the box authenticates.
    EXPECT_EQ(openBox(testKey(), file.substr(28), associatedDataV2(salt, "history.sealed", 0, true)), Bytes());
    EXPECT_EQ(readAll(*context, target), Bytes());
}

// Path, key and payload are the same both times, so only a fresh salt per write makes bytes 8 to
// 23 differ.
TEST_F(SealedFile, EveryFileGetsItsOwnSalt)
{
    seal("same");
    const Bytes first = readFile(target);
    seal("same");
    const Bytes second = readFile(target);
    EXPECT_NE(first.substr(8, 16), second.substr(8, 16));
}

// Each payload size with the box lengths it must give; every chunk is checked from outside with
// the published associated data, so the layout cannot drift.
struct SizeCase {
    std::size_t size;
    // Expected values of the length fields in file order; the 4 bytes of the field itself are not
    // counted.
    std::vector<std::uint32_t> lengths;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SizeCase.
void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.size << " bytes";
}

class SealedSizes : public SealedFile, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SealedSizes, ChunksAndRoundTrip)
{
    const auto& param = GetParam();
    const Bytes payload = pattern(param.size);
    seal(payload);

    const Bytes file = readFile(target);
    const auto layout = SealedLayout::parse(file);
    // An empty trailer means the file consists of whole frames up to its last byte.
    ASSERT_TRUE(layout.trailer.empty());
    ASSERT_EQ(layout.frames.size(), param.lengths.size());
    const Bytes salt = layout.header.substr(8, 16);
    Bytes opened;
    for (std::size_t i = 0; i < layout.frames.size(); ++i) {
        EXPECT_EQ(littleEndian32(layout.frames[i].data()), param.lengths[i]) << "chunk " << i;
        // Index and final flag are taken from the position in the file, so a writer that numbered
        // chunks otherwise or marked the wrong one as last fails here.
        const bool final = i + 1 == layout.frames.size();
        const auto plain = openBox(testKey(), layout.frames[i].substr(4), associatedDataV2(salt, "history.sealed", i, final));
        ASSERT_TRUE(plain) << "chunk " << i << " does not open with its index and final flag";
        opened += *plain;
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print the payloads, up to megabytes, on
    // a mismatch.
    EXPECT_TRUE(opened == payload);
    EXPECT_TRUE(readAll(*context, target) == payload);

    // The same payload in uneven pieces gives the same chunking; uneven reads give it back.
    {
        // Pieces of 100'003 bytes do not line up with chunks: the eleventh covers 1000030 to
        // 1100032 and is split at 1048576. A payload of 0 makes no write() call, yet commit() must
        // still produce the one empty chunk.
        Writer writer(URL::fileURL(target), *context);
        for (std::size_t at = 0; at < payload.size(); at += 100'003)
            writer.write(QByteArrayView(payload.data() + at, static_cast<qsizetype>(std::min<std::size_t>(100'003, payload.size() - at))));
        writer.commit();
    }
    // Only the count is compared, as the new file has another salt and so other bytes.
    EXPECT_EQ(SealedLayout::parse(readFile(target)).frames.size(), param.lengths.size());
    Reader reader(URL::fileURL(target), *context);
    // The limit is the size of the sealed file, 56 for an empty payload, so it exceeds the
    // plaintext length by the header and the frame overhead.
    EXPECT_EQ(reader.maximumLength(), static_cast<std::int64_t>(readFile(target).size()));
    Bytes back(payload.size(), '\0');
    for (std::size_t at = 0; at < back.size(); at += 77'777) {
        const std::size_t n = std::min<std::size_t>(77'777, back.size() - at);
        reader.read(std::as_writable_bytes(std::span(back.data() + at, n)));
    }
    reader.finish();
    EXPECT_TRUE(back == payload);
    EXPECT_TRUE(readWhole(*context, target, payload.size()) == payload);
    EXPECT_TRUE(readSpread(*context, target, payload.size()) == payload);
}

// The sizes sit around the chunk border. MiB - 1 fits one box of 1048575 + 28 = 1048603. Exactly
// MiB fills a chunk and is followed by an empty final one of 28; 3 MiB likewise gives three full
// boxes and an empty one. The last argument names the cases, such as Bytes1048576; googletest
// needs these names unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Sizes, SealedSizes,
                         ::testing::Values(SizeCase{0, {28}}, SizeCase{1, {29}},
                                           SizeCase{MiB - 1, {1048603}},
                                           SizeCase{MiB, {1048604, 28}},
                                           SizeCase{MiB + 1, {1048604, 29}},
                                           SizeCase{3 * MiB, {1048604, 1048604, 1048604, 28}}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

// Damage of every kind must be refused; which error it gives is part of the contract.
enum class Expect { failure, cipher };

struct TamperCase {
    const char* name;
    // Changes the parsed layout in place. join() does not recompute length fields, so a shortened
    // frame keeps its old claim.
    std::function<void(SealedLayout&)> damage;
    Expect expect;
};

// Changes a single bit, so authentication has to notice the smallest damage. at must lie inside
// bytes.
void flip(Bytes& bytes, std::size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
}

void PrintTo(const TamperCase& c, std::ostream* out)
{
    *out << c.name;
}

class SealedTampering : public SealedFile, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(SealedTampering, IsRefused)
{
    // Three chunks: two full ones and a final half one.
    const std::size_t size = 2 * MiB + MiB / 2;
    seal(pattern(size));
    auto layout = SealedLayout::parse(readFile(target));
    ASSERT_EQ(layout.frames.size(), 3u);
    GetParam().damage(layout);
    writeFile(target, layout.join());

    // Read to the end chunk by chunk, whole into one buffer, and spread over pieces on threads.
    for (const int way : {0, 1, 2}) {
        // Both flags are checked, so a file that opens fails the test as much as one refused with
        // the wrong type. An exception of another type escapes the handlers and fails it too.
        bool failure = false;
        bool cipher = false;
        try {
            if (way == 0)
                readAll(*context, target);
            else if (way == 1)
                readWhole(*context, target, size);
            else
                readSpread(*context, target, size);
        } catch (const Failure&) {
            failure = true;
        } catch (const CipherError&) {
            cipher = true;
        }
        EXPECT_EQ(failure, GetParam().expect == Expect::failure) << "way " << way;
        EXPECT_EQ(cipher, GetParam().expect == Expect::cipher) << "way " << way;
    }
    // Context::read reports the refusal in its result, where the Reader throws.
    EXPECT_TRUE(context->read(URL::fileURL(target)).isFailed());
}

// Damage that keeps the framing but breaks a tag or a chunk's position gives CipherError: a
// swapped chunk is opened with the wrong index, and the salt is part of the associated data. A
// wrong header, a missing end or data after the final chunk gives Failure. Offsets into a frame
// include its 4-byte length field: 4 + 3 is nonce byte 3, 4 + 12 + 1000 is ciphertext byte 1000.
// CutInsideABox keeps 500 bytes of a frame whose length field still says 1048604, with 496 behind
// it.
INSTANTIATE_TEST_SUITE_P(
    Damage, SealedTampering,
    ::testing::Values(
        TamperCase{"SwapTwoChunks", [](SealedLayout& l) { std::swap(l.frames[0], l.frames[1]); }, Expect::cipher},
        TamperCase{"DropFinalChunk", [](SealedLayout& l) { l.frames.pop_back(); }, Expect::failure},
        TamperCase{"CutAfterFirstChunk", [](SealedLayout& l) { l.frames.resize(1); }, Expect::failure},
        TamperCase{"RepeatAChunk", [](SealedLayout& l) { l.frames.insert(l.frames.begin() + 1, l.frames[0]); }, Expect::cipher},
        TamperCase{"RepeatFinalChunk", [](SealedLayout& l) { l.frames.push_back(l.frames.back()); }, Expect::failure},
        TamperCase{"FlipSalt", [](SealedLayout& l) { flip(l.header, 8 + 5); }, Expect::cipher},
        TamperCase{"FlipNonce", [](SealedLayout& l) { flip(l.frames[1], 4 + 3); }, Expect::cipher},
        TamperCase{"FlipCiphertext", [](SealedLayout& l) { flip(l.frames[2], 4 + 12 + 1000); }, Expect::cipher},
        TamperCase{"FlipTag", [](SealedLayout& l) { flip(l.frames[2], l.frames[2].size() - 1); }, Expect::cipher},
        TamperCase{"FlipMagic", [](SealedLayout& l) { flip(l.header, 0); }, Expect::failure},
        TamperCase{"UnknownVersion", [](SealedLayout& l) { l.header[4] = 3; }, Expect::failure},
        TamperCase{"CutHeader", [](SealedLayout& l) { l.header.resize(20); l.frames.clear(); }, Expect::failure},
        TamperCase{"CutInsideABox", [](SealedLayout& l) { l.frames.pop_back(); l.frames[1].resize(500); }, Expect::failure}),
    [](const auto& info) { return std::string(info.param.name); });

// 27 is one less than the smallest box, 12 + 16 around no plaintext, and 1048605 is one more than
// the largest, 12 + 1048576 + 16.
TEST_F(SealedFile, LengthFieldOutOfRangeIsRefusedBeforeTheBoxIsRead)
{
    // Each length is followed by that many bytes: a reader that read them would fail to
    // authenticate (CipherError) instead of refusing the length (Failure).
    for (const std::uint32_t length : {27u, 1048605u}) {
        // Supplies a valid 24-byte header; what follows it is replaced by the bad frame.
        seal({});
        Bytes file = readFile(target).substr(0, 24);
        file += littleEndianBytes(length, 4);
        file += pattern(length);
        writeFile(target, file);
        EXPECT_THROW(readAll(*context, target), Failure) << "length " << length;
    }
}

TEST_F(SealedFile, ByteAfterFinalChunkFailsOnlyAtFinish)
{
    const Bytes payload = pattern(1000);
    seal(payload);
    writeFile(target, readFile(target) + "x");
    Reader reader(URL::fileURL(target), *context);
    Bytes back(payload.size(), '\0');
    // This read ends exactly where the plaintext does, so the x is not noticed yet. A caller has
    // to get through finish() before it may take the file as complete.
    reader.read(std::as_writable_bytes(std::span(back.data(), back.size())));
    EXPECT_TRUE(back == payload);
    EXPECT_THROW(reader.finish(), Failure);
}

TEST_F(SealedFile, UnreadPlaintextOrReadingPastTheEndFails)
{
    seal("abc");
    {
        Reader reader(URL::fileURL(target), *context);
        // Two of the three bytes are read, and finish() refuses to leave the last one behind.
        std::array<std::byte, 2> two{};
        reader.read(two);
        EXPECT_THROW(reader.finish(), Failure);
    }
    Reader reader(URL::fileURL(target), *context);
    // Asking for 4 bytes where 3 remain throws; there is no short read.
    std::array<std::byte, 4> four{};
    EXPECT_THROW(reader.read(four), Failure);
}

TEST_F(SealedFile, NameIsAuthenticatedButNotTheStorageFolder)
{
    const Bytes payload = pattern(5000);
    const std::string nested = tree.path("store/semantic/index.sealed");
    context->write(qbytes(payload), context->url("semantic/index.sealed"));

    // Copied to another name, or moved to another folder below the storage folder: refused.
    std::filesystem::copy_file(nested, tree.path("store/semantic/other.sealed"));
    EXPECT_THROW(readAll(*context, tree.path("store/semantic/other.sealed")), CipherError);
    std::filesystem::copy_file(nested, tree.path("store/index.sealed"));
    EXPECT_THROW(readAll(*context, tree.path("store/index.sealed")), CipherError);

    // The whole tree under another storage folder: the path below the folder is unchanged.
    std::filesystem::copy(tree.path("store"), tree.path("moved"), std::filesystem::copy_options::recursive);
    // Same key, other folder: the relative name is semantic/index.sealed again, so the associated
    // data comes out as before.
    const auto moved = makeContext(tree.path("moved"));
    EXPECT_TRUE(readAll(*moved, tree.path("moved/semantic/index.sealed")) == payload);
}

TEST_F(SealedFile, EverySpellingOfAPathBindsOneName)
{
    struct Case {
        const char* written;
        const char* read;
    };
    // The spellings lead to one file, store/a/b.sealed, so each round overwrites the one before,
    // and each reads by another spelling than it wrote.
    const Case cases[] = {
        {"a/./b.sealed", "a/b.sealed"},
        {"a//b.sealed", "a/b.sealed"},
        {"x/../a/b.sealed", "a/./b.sealed"},
        {"a/b.sealed", "./a//b.sealed"},
    };
    context->url("a/b.sealed");
    // On disk x/../a resolves only if x exists.
    tree.folder("store/x");
    const Bytes payload = pattern(3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        context->write(qbytes(payload), URL::fileURL(tree.path("store/") + c.written));
        EXPECT_TRUE(readAll(*context, tree.path("store/") + c.read) == payload);
        // What any reader of the format computes: the standard path below the folder.
        const Bytes file = readFile(tree.path("store/a/b.sealed"));
        const SealedLayout layout = SealedLayout::parse(file);
        ASSERT_EQ(layout.frames.size(), 1u);
        EXPECT_EQ(openBox(testKey(), layout.frames[0].substr(4),
                          associatedDataV2(layout.header.substr(8, 16), "a/b.sealed", 0, true)),
                  payload);
    }
}

// Files written before names were standardised are bound to the path as it was spelled.
TEST_F(SealedFile, FileBoundToAFormerSpellingStillOpens)
{
    const Bytes payload = pattern(MiB + 5);
    // Any 16 bytes will do, as the reader takes the salt from the header.
    const Bytes salt = pattern(16 + 7).substr(7);
    Bytes file = Bytes("SRTS\x02\x00\x00\x00", 8) + salt;
    const Bytes pieces[] = {payload.substr(0, MiB), payload.substr(MiB)};
    for (std::uint64_t i = 0; i < 2; ++i) {
        // The nonce is 12 bytes of the pattern starting at i: 0, 7, 14 and on for the first chunk,
        // 7, 14, 21 and on for the second. GCM needs a different nonce for each box under one key.
        const Bytes box = sealBox(testKey(), pattern(12 + i).substr(i), pieces[i],
                                  associatedDataV2(salt, "a/./b.sealed", i, i == 1));
        file += littleEndianBytes(box.size(), 4) + box;
    }
    // The result is not used. Folder a has to exist before writeFile, whose ofstream creates no
    // folders.
    context->url("a/b.sealed");
    writeFile(tree.path("store/a/b.sealed"), file);

    // A reader has to accept the spelling it is given besides the standard path:
    // EverySpellingOfAPathBindsOneName opens a file bound to a/b.sealed through this same
    // a/./b.sealed.
    EXPECT_TRUE(readAll(*context, tree.path("store/a/./b.sealed")) == payload);
    // Under another spelling it stays bound to the one it was written with.
    EXPECT_THROW(readAll(*context, tree.path("store/a/b.sealed")), CipherError);
}

TEST_F(SealedFile, WrongKeyIsACipherError)
{
    seal("secret");
    auto other = testKey();
    // Folder and name stay the same, so the one changed key bit alone causes the error.
    other[0] ^= 1;
    const auto otherContext = makeContext(tree.path("store"), other);
    EXPECT_THROW(readAll(*otherContext, target), CipherError);
}

TEST_F(SealedFile, Version1FileReadsTheSamePlaintext)
{
    // Made by hand: 8-byte header, associated data of index and final flag only.
    const Bytes payload = pattern(MiB + 5);
    Bytes file("SRTS\x01\x00\x00\x00", 8);
    const Bytes pieces[] = {payload.substr(0, MiB), payload.substr(MiB)};
    for (std::uint64_t i = 0; i < 2; ++i) {
        const Bytes box = sealBox(testKey(), pattern(12 + i).substr(i), pieces[i], associatedDataV1(i, i == 1));
        file += littleEndianBytes(box.size(), 4) + box;
    }
    writeFile(target, file);
    EXPECT_TRUE(readAll(*context, target) == payload);
    EXPECT_TRUE(readSpread(*context, target, payload.size()) == payload);

    // The same file with a chunk bound to the wrong final flag is refused.
    Bytes wrong("SRTS\x01\x00\x00\x00", 8);
    // This box authenticates as chunk 0 and not final, but nothing follows it, so the error is
    // Failure, as for a dropped final chunk, and not CipherError.
    const Bytes box = sealBox(testKey(), pattern(12), "abc", associatedDataV1(0, false));
    wrong += littleEndianBytes(box.size(), 4) + box;
    writeFile(target, wrong);
    EXPECT_THROW(readAll(*context, target), Failure);
}

TEST_F(SealedFile, ChunkSealedAsFinalBeforeOthersIsRefused)
{
    // Four whole chunks, the second bound to the final flag: every chunk authenticates alone,
    // only the order of flags gives the file away, to readers opening chunks in turn or at once.
    const Bytes payload = pattern(3 * MiB + 7);
    Bytes file("SRTS\x01\x00\x00\x00", 8);
    for (std::uint64_t i = 0; i < 4; ++i) {
        // substr() clips at the end of the payload, so the fourth piece has only the 7 bytes left
        // over.
        const Bytes box = sealBox(testKey(), pattern(12 + i).substr(i), payload.substr(i * MiB, MiB),
                                  associatedDataV1(i, i == 1 || i == 3));
        file += littleEndianBytes(box.size(), 4) + box;
    }
    writeFile(target, file);
    EXPECT_THROW(readAll(*context, target), Failure);
    EXPECT_THROW(readSpread(*context, target, payload.size()), Failure);
}

TEST_F(SealedFile, SymlinkIsRefusedWithELOOP)
{
    seal("real");
    // The link points to a valid sealed file beside it, so the refusal is about the link itself.
    // ELOOP is what open() reports for a link under O_NOFOLLOW.
    tree.symlink("store/link.sealed", "history.sealed");
    try {
        readAll(*context, tree.path("store/link.sealed"));
        FAIL() << "a symbolic link was followed";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ELOOP);
    }
}

TEST_F(SealedFile, FolderAndPipeAreNotSealedFiles)
{
    EXPECT_THROW(readAll(*context, tree.folder("store/folder.sealed")), Failure);
    // A plain open of a pipe for reading waits for a writer, and none comes here, so a reader
    // opening it that way would hang instead of failing.
    EXPECT_THROW(readAll(*context, tree.fifo("store/pipe.sealed")), Failure);
}

// The error keeps the errno, so a caller can tell a file that does not exist from a damaged one.
TEST_F(SealedFile, MissingFileIsENOENT)
{
    try {
        readAll(*context, tree.path("store/none.sealed"));
        FAIL();
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ENOENT);
    }
}

TEST_F(SealedFile, NoKeyFailsBothWays)
{
    // The file has to exist, or the Reader could fail over its absence instead of the key.
    seal("x");
    const auto keyless = makeContext(tree.path("store"), std::nullopt);
    EXPECT_THROW(Writer(URL::fileURL(target), *keyless), Failure);
    EXPECT_THROW(Reader(URL::fileURL(target), *keyless), Failure);
}

} // namespace
} // namespace vf::test
