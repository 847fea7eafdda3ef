/*
 * Builds .DS_Store files byte by byte and checks which put-back records DSStore reads from them.
 * The small helpers form records, records form tree nodes, and Builder places the nodes as
 * numbered blocks and adds the header, the address table and the table of contents. A node refers
 * to its children by the numbers add() returned, so children are normally added before their
 * parent. The tests then cover damaged headers, oversized strings, unknown types, loops, depth,
 * file kinds and damage to single bytes.
 */
#include "Desktop/DSStore.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The highest byte goes first: 0x01020304 is written as 01 02 03 04.
void put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

// Writes no length and takes each code unit as it is, so a surrogate pair becomes four bytes and a
// lone half stays possible.
void putUtf16(Bytes& out, const std::u16string& text)
{
    for (const char16_t unit : text) {
        out.push_back(std::uint8_t(unit >> 8));
        out.push_back(std::uint8_t(unit));
    }
}

void putWord(Bytes& out, const char* word)
{
    // Exactly four characters are copied without a terminator, so the word must not be shorter.
    out.insert(out.end(), word, word + 4);
}

Bytes record(const std::u16string& item, const char* code, const char* type, const Bytes& value)
{
    Bytes out;
    // The length counts UTF-16 units and not bytes: "a.txt" gives 5, followed by 10 bytes. The
    // value is appended as it is, so a type that needs its own length must bring it along.
    put32(out, std::uint32_t(item.size()));
    putUtf16(out, item);
    putWord(out, code);
    putWord(out, type);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes ustr(const std::u16string& item, const char* code, const std::u16string& value)
{
    Bytes text;
    put32(text, std::uint32_t(value.size()));
    putUtf16(text, value);
    return record(item, code, "ustr", text);
}

// Both records of one trashed item.
std::vector<Bytes> putBack(const std::u16string& item, const std::u16string& folder, const std::u16string& name)
{
    return {ustr(item, "ptbL", folder), ustr(item, "ptbN", name)};
}

// A tree node: a leaf when `rightmost` is 0, else children[i] comes before records[i].
Bytes node(std::uint32_t rightmost, const std::vector<Bytes>& records, const std::vector<std::uint32_t>& children = {})
{
    Bytes out;
    put32(out, rightmost);
    put32(out, std::uint32_t(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        // at() throws when an inner node is given fewer children than records, so a mistake in a
        // test does not produce a malformed node.
        if (rightmost != 0)
            put32(out, children.at(i));
        out.insert(out.end(), records[i].begin(), records[i].end());
    }
    return out;
}

// Lays out a file in the format: header, the given blocks (block numbers in order), the master
// block, then the allocator's root block with the table of contents naming "DSDB".
class Builder {
public:
    std::uint32_t add(Bytes content)
    {
        m_blocks.push_back(std::move(content));
        // Numbers start at 0 in the order of adding. Block 0 cannot serve as a rightmost child,
        // because a rightmost value of 0 marks a leaf.
        return std::uint32_t(m_blocks.size() - 1);
    }

    Bytes build(std::uint32_t rootNode, const char* tocName = "DSDB")
    {
        Bytes master;
        put32(master, rootNode);
        // The master block is numbered after all blocks added by the test, so their numbers stay
        // valid.
        const std::uint32_t masterNumber = add(master);
        Bytes file(36, 0);   // header, then blocks from offset 32 (counted from byte 4)
        std::vector<std::uint32_t> addresses;
        for (const Bytes& content : m_blocks) {
            // A block takes the next power of two, with 32 bytes as the least: 33 bytes give shift
            // 6 and a block of 64.
            int shift = 5;
            while ((std::size_t(1) << shift) < content.size())
                ++shift;
            const std::size_t offset = file.size() - 4;
            // Offsets start at 32 and grow by multiples of 32, so their low five bits are free for
            // the shift. A first block of 100 bytes has offset 32 and shift 7, which gives address
            // 39.
            addresses.push_back(std::uint32_t(offset) | std::uint32_t(shift));
            Bytes padded = content;
            padded.resize(std::size_t(1) << shift, 0);
            file.insert(file.end(), padded.begin(), padded.end());
        }
        Bytes root;
        put32(root, std::uint32_t(addresses.size()));
        put32(root, 0);
        for (const std::uint32_t address : addresses)
            put32(root, address);
        // The address table is filled up to a multiple of 256 entries. Four addresses take 16
        // bytes and are padded to 1,024, so the table of contents starts at byte 1,032 of this
        // block.
        root.resize(8 + (addresses.size() * 4 + 1023) / 1024 * 1024, 0);
        // One entry follows: a length byte, the name and the number of the master block.
        put32(root, 1);
        root.push_back(std::uint8_t(std::char_traits<char>::length(tocName)));
        root.insert(root.end(), tocName, tocName + std::char_traits<char>::length(tocName));
        put32(root, masterNumber);
        put32(root, 0);   // free lists: not read
        const std::size_t rootAt = file.size();
        file.insert(file.end(), root.begin(), root.end());
        Bytes header;
        put32(header, 1);
        putWord(header, "Bud1");
        // Like the block offsets, this one counts from byte 4 of the file.
        put32(header, std::uint32_t(rootAt - 4));
        put32(header, std::uint32_t(root.size()));
        // The header is filled in last, because the position and size of the root block are known
        // only now.
        std::copy(header.begin(), header.end(), file.begin());
        return file;
    }

private:
    std::vector<Bytes> m_blocks;
};

DSStore::Records parse(const Bytes& bytes)
{
    return DSStore::putBackRecords(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

DSStore::PutBack back(const char* folder, const char* name)
{
    return {QString::fromUtf8(folder), QString::fromUtf8(name)};
}

// Two items in one leaf, a third in the leaf on the right of an inner node.
Bytes twoLevelFile()
{
    Builder builder;
    std::vector<Bytes> left = putBack(u"a.txt", u"/Users/me/Documents", u"a.txt");
    // A record of another kind between the put-back records. Its value starts with its length, 2,
    // so a reader can step over it.
    left.push_back(record(u"a.txt", "Iloc", "blob", Bytes {0, 0, 0, 2, 9, 9}));
    // The left leaf is added first and gets number 0. The right one must not, since its number
    // becomes the rightmost value of the inner node.
    const std::uint32_t leftLeaf = builder.add(node(0, left));
    const std::uint32_t rightLeaf = builder.add(node(0, putBack(u"c.txt", u"/Users/me", u"c.txt")));
    // Both records of "b" need a child before them, so the left leaf is named twice. Reading its
    // items again leaves the result the same.
    const std::uint32_t inner = builder.add(node(rightLeaf, {ustr(u"b", "ptbL", u"/x"), ustr(u"b", "ptbN", u"b")},
                                                 {leftLeaf, leftLeaf}));
    return builder.build(inner);
}

TEST(DSStore, ReadsPutBackRecordsFromLeavesAndInnerNodes)
{
    const DSStore::Records found = parse(twoLevelFile());
    const DSStore::Records expected = {{QStringLiteral("a.txt"), back("/Users/me/Documents", "a.txt")},
                                       {QStringLiteral("b"), back("/x", "b")},
                                       {QStringLiteral("c.txt"), back("/Users/me", "c.txt")}};
    EXPECT_EQ(found, expected);
}

TEST(DSStore, DamagedHeadersGiveNothing)
{
    const Bytes good = twoLevelFile();
    // If the undamaged file gave nothing, every case below would pass without proving anything.
    ASSERT_FALSE(parse(good).empty());
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t byte;
    };
    // Byte 3 is the low byte of the first word and byte 5 is the "u" of the magic. Byte 12 is the
    // top byte of the root block's size, so the block would reach far past the end of the data.
    const Case cases[] = {
        {"first four bytes not 00 00 00 01", 3, 2},
        {"magic not Bud1", 5, 'v'},
        {"root block past the data", 12, 0x7f},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.byte;
        EXPECT_TRUE(parse(bad).empty()) << c.what;
    }
    // One byte less than the 16 bytes the header fields take.
    EXPECT_TRUE(parse(Bytes(good.begin(), good.begin() + 15)).empty());
    Builder other;
    const std::uint32_t leaf = other.add(node(0, putBack(u"a", u"/f", u"a")));
    EXPECT_TRUE(parse(other.build(leaf, "DSDX")).empty()) << "no DSDB entry";
}

TEST(DSStore, AnItemNeedsBothRecordsAndTheLastOneWins)
{
    Builder builder;
    const std::uint32_t leaf = builder.add(node(0, {
        ustr(u"only-folder", "ptbL", u"/a"),
        ustr(u"twice", "ptbL", u"/t"),
        ustr(u"twice", "ptbN", u"first"),
        ustr(u"twice", "ptbN", u"second"),
    }));
    // "only-folder" has no name record and is left out. Of the two names for "twice", the later
    // one counts.
    const DSStore::Records expected = {{QStringLiteral("twice"), back("/t", "second")}};
    EXPECT_EQ(parse(builder.build(leaf)), expected);
}

TEST(DSStore, AnOverlongStringFailsItsRecordAndSkipsTheRestOfTheLeaf)
{
    Builder builder;
    // 4,097 units in a record that is not a put-back record still fails it.
    const std::u16string longText(4097, u'x');
    std::vector<Bytes> leftRecords = putBack(u"before", u"/b", u"before");
    leftRecords.push_back(ustr(u"other", "cmmt", longText));
    for (Bytes& skipped : putBack(u"skipped", u"/s", u"skipped"))
        leftRecords.push_back(std::move(skipped));
    const std::uint32_t left = builder.add(node(0, leftRecords));
    const std::uint32_t right = builder.add(node(0, putBack(u"after", u"/r", u"after")));
    // The parent's own record after the damaged child is still read, and its rightmost child.
    const std::uint32_t inner = builder.add(node(right, {ustr(u"p", "ptbL", u"/p")}, {left}));
    const DSStore::Records found = parse(builder.build(inner));
    // What was read before the overlong string is kept. Only the records behind it in the same
    // leaf are lost.
    EXPECT_EQ(found.count(QStringLiteral("before")), 1u);
    EXPECT_EQ(found.count(QStringLiteral("skipped")), 0u);
    EXPECT_EQ(found.count(QStringLiteral("after")), 1u);

    // Exactly 4,096 units is read.
    Builder limit;
    std::vector<Bytes> records = {ustr(u"other", "cmmt", std::u16string(4096, u'x'))};
    for (Bytes& kept : putBack(u"kept", u"/k", u"kept"))
        records.push_back(std::move(kept));
    EXPECT_EQ(parse(limit.build(limit.add(node(0, records)))).count(QStringLiteral("kept")), 1u);
}

TEST(DSStore, AnUnknownDataTypeSkipsTheRestOfItsLeafOnly)
{
    Builder builder;
    // The length of a value follows from its type, so after an unknown type the start of the next
    // record cannot be found.
    std::vector<Bytes> leafRecords = {record(u"x", "odd1", "zzzz", Bytes {})};
    for (Bytes& lost : putBack(u"lost", u"/l", u"lost"))
        leafRecords.push_back(std::move(lost));
    const std::uint32_t leaf = builder.add(node(0, leafRecords));
    const std::uint32_t right = builder.add(node(0, putBack(u"right", u"/r", u"right")));
    const std::vector<Bytes> own = putBack(u"own", u"/o", u"own");
    // The node's own two records come after the damaged child and must still be read, and so must
    // the rightmost leaf.
    const std::uint32_t inner = builder.add(node(right, own, {leaf, leaf}));
    const DSStore::Records found = parse(builder.build(inner));
    EXPECT_EQ(found.count(QStringLiteral("lost")), 0u);
    EXPECT_EQ(found.count(QStringLiteral("own")), 1u);
    EXPECT_EQ(found.count(QStringLiteral("right")), 1u);
}

TEST(DSStore, LoopsAreCutAndDepthIsBounded)
{
    // The rightmost child points back to the node itself (block 0 is not a node: 0 means leaf).
    Builder looping;
    // Fills number 0 so that the looping node gets number 1 and can name itself as its rightmost
    // child.
    looping.add(Bytes {});
    const std::uint32_t self = 1;
    // The node is its own child in all three places, so a reader without a check for visited nodes
    // or depth would not finish.
    looping.add(node(self, {ustr(u"a", "ptbL", u"/a"), ustr(u"a", "ptbN", u"a")}, {self, self}));
    EXPECT_EQ(parse(looping.build(self)).count(QStringLiteral("a")), 1u);

    // A chain of 40 nodes, one item each, every node the child of the one above; the levels
    // from 32 on are not read.
    Builder deep;
    const int levels = 40;
    deep.add(Bytes {});
    for (int level = 0; level < levels; ++level) {
        const std::u16string item = u"item" + std::u16string(1, char16_t(u'A' + level));
        // Level 0 is block 1, so the child of a level has the number level + 2. The last level,
        // 39, gets 0 and becomes the leaf.
        const std::uint32_t next = level + 1 < levels ? std::uint32_t(level + 2) : 0;
        if (next == 0)
            deep.add(node(0, putBack(item, u"/d", item)));
        else
            deep.add(node(next, putBack(item, u"/d", item), {next, next}));
    }
    const DSStore::Records found = parse(deep.build(1));
    // Levels 0 to 31 are read. The two checks at the end sit on either side of that edge, with the
    // items of level 31 and level 32.
    EXPECT_EQ(found.size(), 32u);
    EXPECT_EQ(found.count(QStringLiteral("itemA")), 1u);
    EXPECT_EQ(found.count(QString(QStringLiteral("item")) + QChar(u'A' + 31)), 1u);
    EXPECT_EQ(found.count(QString(QStringLiteral("item")) + QChar(u'A' + 32)), 0u);
}

TEST(DSStore, SurrogatePairsDecodeAndUnpairedOnesAreReplaced)
{
    Builder builder;
    const std::u16string emoji = u"\U0001F600.txt";
    // Built from a number, because a string literal cannot contain half of a surrogate pair.
    const std::u16string broken = std::u16string(1, char16_t(0xD800)) + u"x";
    std::vector<Bytes> records = putBack(emoji, u"/f\U0001F4C1", emoji);
    for (Bytes& more : putBack(broken, u"/b", broken))
        records.push_back(std::move(more));
    const DSStore::Records found = parse(builder.build(builder.add(node(0, records))));
    const QString emojiName = QString::fromStdU16String(emoji);
    ASSERT_EQ(found.count(emojiName), 1u);
    EXPECT_EQ(found.at(emojiName).folder, QString::fromStdU16String(u"/f\U0001F4C1"));
    // Only the lone half is replaced by U+FFFD and the "x" after it stays, in the key and in the
    // name alike.
    const QString replaced = QStringLiteral("\uFFFDx");
    ASSERT_EQ(found.count(replaced), 1u);
    EXPECT_EQ(found.at(replaced).name, replaced);
}

TEST(DSStore, ReadsOnlyRegularFilesWithinTheLimit)
{
    test::TempTree tree;
    const Bytes bytes = twoLevelFile();
    const std::string good = tree.file("Trash/.DS_Store", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(DSStore::putBackRecords(URL::fileURL(good)).size(), 3u);
    EXPECT_TRUE(DSStore::putBackRecords(URL::fileURL(tree.path("missing"))).empty());
    EXPECT_TRUE(DSStore::putBackRecords(URL::fileURL(tree.folder("folder"))).empty());
    // The target is the file that was just read with success, so the link itself is the reason for
    // the empty result.
    EXPECT_TRUE(DSStore::putBackRecords(URL::fileURL(tree.symlink("link", good))).empty());
    std::string big(bytes.begin(), bytes.end());
    // The file begins with a valid layout and is only padded with zeros, so its size, one byte
    // over the limit, is what rules it out.
    big.resize(DSStore::maxFileSize + 1, '\0');
    EXPECT_TRUE(DSStore::putBackRecords(URL::fileURL(tree.file("big", big))).empty());
    const Bytes over(DSStore::maxFileSize + 1, 0);
    EXPECT_TRUE(parse(over).empty());
}

// Every single damaged byte and every truncation of a real layout: the parser returns (under
// AddressSanitizer in the sanitizer build, reading nothing outside the data) and never finds
// more items than the file holds.
TEST(DSStore, SurvivesEveryOneByteDamageAndEveryTruncation)
{
    const Bytes good = twoLevelFile();
    const std::size_t items = parse(good).size();
    for (std::size_t at = 0; at < good.size(); ++at) {
        // The three masks flip all bits, the highest bit and the lowest bit of each byte.
        for (const std::uint8_t flip : {std::uint8_t(0xff), std::uint8_t(0x80), std::uint8_t(0x01)}) {
            Bytes bad = good;
            bad[at] ^= flip;
            // Damage may yield at most one item more than the intact file, which is 4 against 3. A
            // truncated file is allowed none extra.
            EXPECT_LE(parse(bad).size(), items + 1) << "byte " << at;
        }
        // Each truncation as its own allocation, so reading past its end is caught.
        const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(at));
        // The first round cuts at 0, so empty input is covered as well.
        EXPECT_LE(parse(cut).size(), items) << "cut at " << at;
    }
}

} // namespace
} // namespace vf
