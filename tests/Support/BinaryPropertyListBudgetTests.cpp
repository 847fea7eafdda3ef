#include "Support/BinaryPropertyListBudget.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

using namespace vf;
namespace Budget = vf::BinaryPropertyListBudget;

namespace {

void appendInteger(QByteArray& out, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

// Writes binary property lists object by object: the encoded objects, then the offset table
// and the 32-byte trailer.
class PlistWriter {
public:
    explicit PlistWriter(int referenceSize = 1) : m_referenceSize(referenceSize) {}

    int add(QByteArray encoded)
    {
        m_objects.push_back(std::move(encoded));
        return int(m_objects.size()) - 1;
    }
    // Marker with the count in its low nibble, or 15 and an integer object carrying the count.
    static QByteArray counted(int type, std::uint64_t count)
    {
        QByteArray out;
        if (count < 15) {
            out += char((type << 4) | int(count));
        } else {
            out += char((type << 4) | 0x0F);
            out += char(0x13);
            appendInteger(out, count, 8);
        }
        return out;
    }
    QByteArray array(const std::vector<int>& elements) const
    {
        QByteArray out = counted(0xA, elements.size());
        for (const int e : elements)
            appendInteger(out, std::uint64_t(e), m_referenceSize);
        return out;
    }
    QByteArray dictionary(const std::vector<int>& keys, const std::vector<int>& values) const
    {
        QByteArray out = counted(0xD, keys.size());
        for (const int k : keys)
            appendInteger(out, std::uint64_t(k), m_referenceSize);
        for (const int v : values)
            appendInteger(out, std::uint64_t(v), m_referenceSize);
        return out;
    }
    static QByteArray ascii(const QByteArray& text) { return counted(0x5, std::uint64_t(text.size())) + text; }
    static QByteArray integer(std::uint8_t value) { return QByteArray("\x10", 1) + char(value); }

    QByteArray build(int top = 0) const
    {
        QByteArray out("bplist00");
        std::vector<std::uint64_t> offsets;
        for (const auto& object : m_objects) {
            offsets.push_back(std::uint64_t(out.size()));
            out += object;
        }
        const std::uint64_t tableStart = out.size();
        constexpr int offsetSize = 8;
        for (const auto offset : offsets)
            appendInteger(out, offset, offsetSize);
        out += QByteArray(6, '\0');
        out += char(offsetSize);
        out += char(m_referenceSize);
        appendInteger(out, m_objects.size(), 8);
        appendInteger(out, std::uint64_t(top), 8);
        appendInteger(out, tableStart, 8);
        return out;
    }

private:
    int m_referenceSize;
    std::vector<QByteArray> m_objects;
};

// Arrays each holding only the next one; the last is empty.
QByteArray chainOfArrays(int count)
{
    PlistWriter writer;
    for (int i = 0; i < count; ++i)
        writer.add(i + 1 < count ? writer.array({i + 1}) : writer.array({}));
    return writer.build();
}

// A list with every kind of object the walk follows: a dictionary, an array, a shared string,
// UTF-16 text, data and an extended count.
QByteArray sampleList()
{
    PlistWriter writer;
    writer.add(writer.dictionary({1, 1}, {5, 6}));
    writer.add(PlistWriter::ascii("name"));
    writer.add(PlistWriter::counted(0x6, 2) + QByteArray("\0h\0i", 4));
    writer.add(PlistWriter::counted(0x4, 20) + QByteArray(20, '\x7F'));
    writer.add(PlistWriter::integer(7));
    writer.add(writer.array({2, 3, 4, 1, 1}));
    writer.add(PlistWriter::counted(0xC, 1) + char(4));
    return writer.build();
}

} // namespace

TEST(BinaryPropertyListBudget, WellFormedListsArePermitted)
{
    EXPECT_TRUE(Budget::permits(sampleList()));
    EXPECT_TRUE(Budget::permitsDecoding(sampleList()));
    // Other forms of property list are not judged.
    EXPECT_TRUE(Budget::permitsDecoding("<?xml version=\"1.0\"?><plist><array/></plist>"));
    EXPECT_FALSE(Budget::permits("<?xml version=\"1.0\"?><plist><array/></plist>"));
}

TEST(BinaryPropertyListBudget, ArrayContainingItselfIsRefused)
{
    PlistWriter writer;
    writer.add(writer.array({0}));
    EXPECT_FALSE(Budget::permits(writer.build()));
    EXPECT_FALSE(Budget::permitsDecoding(writer.build()));

    // Shared without a cycle is fine: the same string twice in one array.
    PlistWriter shared;
    shared.add(shared.array({1, 1}));
    shared.add(PlistWriter::ascii("twice"));
    EXPECT_TRUE(Budget::permits(shared.build()));
}

TEST(BinaryPropertyListBudget, NestingStopsAt64Levels)
{
    EXPECT_TRUE(Budget::permits(chainOfArrays(64)));
    EXPECT_FALSE(Budget::permits(chainOfArrays(65)));
}

TEST(BinaryPropertyListBudget, LongStringIsChargedPerByte)
{
    PlistWriter writer;
    writer.add(PlistWriter::ascii(QByteArray(100'000, 'a')));
    const QByteArray list = writer.build();
    EXPECT_FALSE(Budget::permits(list));   // 100,000 × 6 + 64 > 524,288 − 256
    EXPECT_TRUE(Budget::permits(list, 700'000));
    EXPECT_FALSE(Budget::permits(list, 255));

    // UTF-16 units cost 12: 43,000 × 12 + 64 fits in 524,032, 44,000 × 12 + 64 does not.
    for (const auto& [units, permitted] : {std::pair{43'000, true}, std::pair{44'000, false}}) {
        PlistWriter wide;
        wide.add(PlistWriter::counted(0x6, std::uint64_t(units)) + QByteArray(2 * units, 'a'));
        EXPECT_EQ(Budget::permits(wide.build()), permitted) << units;
    }
}

// Each case breaks one rule of the trailer, the offset table or an object.
TEST(BinaryPropertyListBudget, MalformedListsAreRefused)
{
    PlistWriter pair;
    pair.add(pair.array({1}));
    pair.add(PlistWriter::ascii("x"));
    const QByteArray good = pair.build();
    ASSERT_TRUE(Budget::permits(good));
    const qsizetype n = good.size();
    const qsizetype tableStart = n - 32 - 16;

    const auto with = [&](const std::function<void(QByteArray&)>& change) {
        QByteArray bytes = good;
        change(bytes);
        return bytes;
    };
    const auto setInteger = [](QByteArray& bytes, qsizetype at, std::uint64_t value, int size) {
        QByteArray encoded;
        appendInteger(encoded, value, size);
        bytes.replace(at, size, encoded);
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"shorter than 40 bytes", good.left(39)},
        {"truncated trailer", good.left(n - 5)},
        {"wrong magic", with([](QByteArray& b) { b[7] = '1'; })},
        {"no objects", with([&](QByteArray& b) { setInteger(b, n - 24, 0, 8); })},
        {"object count with the top bit set", with([&](QByteArray& b) { setInteger(b, n - 24, 1ull << 63, 8); })},
        {"top object past the count", with([&](QByteArray& b) { setInteger(b, n - 16, 2, 8); })},
        {"table start inside the magic", with([&](QByteArray& b) { setInteger(b, n - 8, 7, 8); })},
        {"table start inside the trailer", with([&](QByteArray& b) { setInteger(b, n - 8, n - 31, 8); })},
        {"table start far past the end", with([&](QByteArray& b) { setInteger(b, n - 8, 0x7FFF'FFFF'FFFF'FFFFull, 8); })},
        {"offset size 0", with([&](QByteArray& b) { b[n - 26] = 0; })},
        {"offset size 9", with([&](QByteArray& b) { b[n - 26] = 9; })},
        {"reference size 0", with([&](QByteArray& b) { b[n - 25] = 0; })},
        {"reference size 9", with([&](QByteArray& b) { b[n - 25] = 9; })},
        {"table too short for the count", with([&](QByteArray& b) { setInteger(b, n - 24, 3, 8); })},
        {"object offset inside the magic", with([&](QByteArray& b) { setInteger(b, tableStart, 7, 8); })},
        {"object offset in the table", with([&](QByteArray& b) { setInteger(b, tableStart, std::uint64_t(tableStart), 8); })},
        {"object offset with the top bit set", with([&](QByteArray& b) { setInteger(b, tableStart, ~0ull, 8); })},
        {"reference past the objects", with([](QByteArray& b) { b[9] = 5; })},
        {"unknown object type", with([](QByteArray& b) { b[8] = char(0x71); })},
        {"array count past the table", with([](QByteArray& b) { b[8] = char(0xAE); })},
        {"string count past the table", with([](QByteArray& b) { b[10] = char(0x5E); })},
        {"extended count without an integer", with([](QByteArray& b) { b[10] = char(0x5F); })},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Budget::permits(c.bytes)) << c.name;

    PlistWriter extended;
    extended.add(PlistWriter::counted(0x5, 20) + QByteArray(20, 'a'));
    QByteArray hugeCount = extended.build();
    // The 8-byte count after the 0x13 marker claims 2^62 characters.
    hugeCount[8 + 2] = char(0x40);
    EXPECT_FALSE(Budget::permits(hugeCount));
    QByteArray countInTable = extended.build();
    countInTable[8 + 1] = char(0x14);   // a 16-byte integer marker is not a count
    EXPECT_FALSE(Budget::permits(countInTable));
}

// Random damage to well-formed lists must never crash the check or let it read out of bounds
// (this test is also run in the sanitizer build). A list permitted with a small limit stays
// permitted with a larger one, since the budget only ever shrinks.
TEST(BinaryPropertyListBudget, SurvivesRandomDamage)
{
    const QByteArray seeds[] = {sampleList(), chainOfArrays(10), chainOfArrays(64)};
    std::mt19937 random(20'261'214);
    for (int round = 0; round < 30'000; ++round) {
        QByteArray bytes = seeds[round % std::size(seeds)];
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (random() % 4) {
            case 0: {   // overwrite a byte, half the time in the trailer or the offset table
                const auto size = std::size_t(bytes.size());
                const std::size_t back = random() % std::min<std::size_t>(48, size);
                bytes[qsizetype(random() % 2 ? random() % size : size - 1 - back)] = char(random());
                break;
            }
            case 1:   // cut the end
                bytes.chop(qsizetype(random() % std::min<std::size_t>(40, std::size_t(bytes.size()))));
                break;
            case 2:   // insert a byte
                bytes.insert(qsizetype(random() % std::size_t(bytes.size() + 1)), char(random()));
                break;
            default:   // flip one bit
                bytes[qsizetype(random() % std::size_t(bytes.size()))] ^= char(1 << (random() % 8));
                break;
            }
            if (bytes.isEmpty())
                break;
        }
        if (Budget::permits(bytes, 4'096)) {
            EXPECT_TRUE(Budget::permits(bytes)) << round;
        }
    }
}
