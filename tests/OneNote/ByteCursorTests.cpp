/*
 * These tests cover a cursor that reads little-endian values from a byte buffer, and the GUID
 * types read through it. A read either succeeds and moves the offset past its bytes, or throws and
 * leaves the offset where it was. That rule also holds for compound reads such as an extended
 * GUID, which is a GUID followed by a 32-bit number. GUIDs are compared in their stored byte
 * order, which differs from the order of their printed digits.
 */
#include "OneNote/ByteCursor.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include <functional>
#include <unordered_set>

namespace vf {
namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

TEST(ByteCursorTests, readsLittleEndianIntegersAndAdvances)
{
    // The 15 bytes are exactly 1 + 2 + 4 + 8, so the four reads end at the buffer's end. The
    // second read takes bytes 02 03 and gives 0x0302, low byte first.
    ByteCursor cursor(hex("0102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(cursor.read<std::uint8_t>(), 0x01);
    EXPECT_EQ(cursor.read<std::uint16_t>(), 0x0302);
    EXPECT_EQ(cursor.read<std::uint32_t>(), 0x07060504u);
    EXPECT_EQ(cursor.read<std::uint64_t>(), 0x0f0e0d0c0b0a0908u);
    EXPECT_EQ(cursor.offset, 15);
    EXPECT_EQ(cursor.remaining(), 0);
}

// Each step runs on a fresh cursor over 01 02 03; a failing step must leave the offset alone.
TEST(ByteCursorTests, shortOrNegativeReadsThrowWithoutMoving)
{
    struct Case {
        const char* name;
        // May be empty, in which case the step starts at offset 0. Calling an empty std::function
        // would throw, so the loop tests it first.
        std::function<void(ByteCursor&)> prefix;
        std::function<void(ByteCursor&)> read;
        qsizetype offsetAfter;  // -1: the read throws and the offset stays where the prefix left it
    };
    // The huge count matters because a unit takes 2 bytes: 2^62 units would be 2^63 bytes, one
    // more than a signed 64-bit size can hold. The length check must refuse it rather than let the
    // product wrap. Zero-length reads at the end are legal and do not move the cursor.
    const std::vector<Case> cases {
        {"UInt32 from 3 bytes", {}, [](ByteCursor& c) { c.read<std::uint32_t>(); }, -1},
        {"UInt64 from 3 bytes", {}, [](ByteCursor& c) { c.read<std::uint64_t>(); }, -1},
        {"UInt16 then UInt8", [](ByteCursor& c) { c.read<std::uint16_t>(); },
         [](ByteCursor& c) { c.read<std::uint8_t>(); }, 3},
        {"UInt8 then UInt16", [](ByteCursor& c) { c.read<std::uint8_t>(); },
         [](ByteCursor& c) { c.read<std::uint16_t>(); }, 3},
        {"UInt16 past one byte left", [](ByteCursor& c) { c.skip(2); },
         [](ByteCursor& c) { c.read<std::uint16_t>(); }, -1},
        {"skip(-1)", {}, [](ByteCursor& c) { c.skip(-1); }, -1},
        {"skip(4)", {}, [](ByteCursor& c) { c.skip(4); }, -1},
        {"skip(3)", {}, [](ByteCursor& c) { c.skip(3); }, 3},
        {"data(-1)", {}, [](ByteCursor& c) { c.data(-1); }, -1},
        {"data(4)", {}, [](ByteCursor& c) { c.data(4); }, -1},
        {"units(-1)", {}, [](ByteCursor& c) { c.units(-1); }, -1},
        {"units(2) needs 4 bytes", {}, [](ByteCursor& c) { c.units(2); }, -1},
        {"units(1)", {}, [](ByteCursor& c) { c.units(1); }, 2},
        {"huge units count", {}, [](ByteCursor& c) { c.units(qsizetype(1) << 62); }, -1},
        {"data(0) at the end", [](ByteCursor& c) { c.skip(3); }, [](ByteCursor& c) { c.data(0); }, 3},
        {"units(0) at the end", [](ByteCursor& c) { c.skip(3); }, [](ByteCursor& c) { c.units(0); }, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ByteCursor cursor(hex("010203"));
        if (test.prefix)
            test.prefix(cursor);
        // Taken after the prefix has run, so a failing step is compared with where the prefix left
        // off: offset 2 in the case with one byte left.
        const qsizetype before = cursor.offset;
        if (test.offsetAfter < 0) {
            EXPECT_THROW(test.read(cursor), ByteCursor::Truncated);
            EXPECT_EQ(cursor.offset, before);
        } else {
            EXPECT_NO_THROW(test.read(cursor));
            EXPECT_EQ(cursor.offset, test.offsetAfter);
        }
    }
}

TEST(ByteCursorTests, unitsAndDataReturnWhatTheyRead)
{
    ByteCursor cursor(hex("4100d8004200ffee"));
    // Three units take six bytes: 41 00 is A, d8 00 is 0x00D8 and 42 00 is B. The two bytes left
    // go to data() unchanged, without any swapping.
    EXPECT_EQ(cursor.units(3), (std::vector<char16_t> {u'A', 0xD8, u'B'}));
    EXPECT_EQ(cursor.data(2), hex("ffee"));
    EXPECT_TRUE(cursor.units(0).empty());
    EXPECT_TRUE(cursor.data(0).isEmpty());
}

TEST(ByteCursorTests, copiesAdvanceIndependently)
{
    ByteCursor first(hex("01020304"));
    first.read<std::uint8_t>();
    // The copy starts at the current offset 1, not at the beginning, and reading through it leaves
    // the first cursor at 1.
    ByteCursor second = first;
    EXPECT_EQ(second.read<std::uint16_t>(), 0x0302);
    EXPECT_EQ(first.offset, 1);
    EXPECT_EQ(first.read<std::uint8_t>(), 0x02);
}

TEST(ByteCursorTests, aCutBufferIsReadFromItsOwnFirstByte)
{
    const QByteArray whole = hex("aabbccddeeff");
    ByteCursor fromMid(whole.mid(2, 3));
    EXPECT_EQ(fromMid.read<std::uint8_t>(), 0xcc);
    // fromRawData does not copy, so the array must outlive this view. The view covers dd ee, but
    // ff follows directly in memory: the last read must throw at the view's end instead of picking
    // that byte up.
    const QByteArray view = QByteArray::fromRawData(whole.constData() + 3, 2);
    ByteCursor fromRaw(view);
    EXPECT_EQ(fromRaw.read<std::uint16_t>(), 0xeedd);
    EXPECT_THROW(fromRaw.read<std::uint8_t>(), ByteCursor::Truncated);
}

// The stored form is Python's uuid.UUID(text).bytes_le.
TEST(StoredGUIDTests, bracedTextGivesTheStoredBytes)
{
    // The first three groups are stored with their bytes reversed and the rest as printed:
    // 7B5C52E4 becomes e4525c7b, D88C becomes 8cd8 and 4DA7 becomes a74d, while AEB1 stays aeb1.
    struct Case {
        const char* text;
        const char* stored;  // nullptr: no GUID
    };
    const Case cases[] {
        {"{7B5C52E4-D88C-4DA7-AEB1-5378D02996D3}", "e4525c7b8cd8a74daeb15378d02996d3"},
        {"{7b5c52e4-d88c-4da7-aeb1-5378d02996d3}", "e4525c7b8cd8a74daeb15378d02996d3"},
        {"{43FF2FA1-EFD9-4C76-9EE2-10EA5722765F}", "a12fff43d9ef764c9ee210ea5722765f"},
        {"{00000000-0000-0000-0000-000000000000}", "00000000000000000000000000000000"},
        {"7B5C52E4-D88C-4DA7-AEB1-5378D02996D3", nullptr},
        {"{7B5C52E4-D88C-4DA7-AEB1-5378D02996D3", nullptr},
        {"7B5C52E4-D88C-4DA7-AEB1-5378D02996D3}", nullptr},
        {"{7B5C52E4-D88C-4DA7-AEB1-5378D02996DG}", nullptr},
        {"{7B5C52E4-D88C-4DA7-AEB1-5378D02996D}", nullptr},
        {"{7B5C52E4-D88C-4DA7-AEB1-5378D02996D33}", nullptr},
        {"{7B5C52E4D-88C-4DA7-AEB1-5378D02996D3}", nullptr},
        {"{7B5C52E4-D88C-4DA7-AEB1+5378D02996D3}", nullptr},
        {"{+B5C52E4-D88C-4DA7-AEB1-5378D02996D3}", nullptr},
        {"{}", nullptr},
        {"", nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        const auto fromLatin = StoredGUID::braced(std::string_view(test.text));
        const auto fromText = StoredGUID::braced(QString::fromLatin1(test.text));
        // The 8-bit and the UTF-16 overload must agree on both accepted and refused text.
        EXPECT_EQ(fromLatin, fromText);
        if (!test.stored) {
            EXPECT_FALSE(fromLatin);
            continue;
        }
        ASSERT_TRUE(fromLatin);
        EXPECT_EQ(fromLatin->stored().toHex(), QByteArray(test.stored));
    }
    // The superscript three stands where the last hex digit belongs, so length, braces and hyphens
    // are right and the digit alone causes the refusal.
    EXPECT_FALSE(StoredGUID::braced(u"{7B5C52E4-D88C-4DA7-AEB1-5378D02996D\u00B3}"));
}

TEST(StoredGUIDTests, wellKnownGUIDsHoldTheirStoredBytes)
{
    EXPECT_EQ(StoredGUID::section.stored().toHex(), "e4525c7b8cd8a74daeb15378d02996d3");
    EXPECT_EQ(StoredGUID::contents.stored().toHex(), "a12fff43d9ef764c9ee210ea5722765f");
    EXPECT_EQ(StoredGUID::revisionStore.stored().toHex(), "3fdd9a101b91f549a5d01791edc8aed8");
    EXPECT_EQ(StoredGUID::fileDataHeader.stored().toHex(), "e716e3bd65261145a4c48d4d0b7a9eac");
}

TEST(StoredGUIDTests, cursorReadsGUIDsAsStoredAndExtendedOnesWithTheirNumber)
{
    ByteCursor cursor(StoredGUID::section.stored() + hex("0500000007"));
    // The extended read runs on a copy, so the original is still at 0 for the plain read below. 16
    // bytes of GUID and 4 of number make 20, and the final 07 stays unread.
    ByteCursor whole = cursor;
    const ExtendedGUID id = readExtendedGUID(whole);
    EXPECT_EQ(id.guid, StoredGUID::section);
    EXPECT_EQ(id.n, 5u);
    EXPECT_EQ(whole.offset, 20);
    EXPECT_EQ(readGUID(cursor), StoredGUID::section);
    // With 19 bytes the GUID fits but its number is one byte short. The offset must return to 0
    // and not stay at 16 after the half that succeeded.
    ByteCursor shortOne(hex("00112233445566778899aabbccddeeff001122"));
    EXPECT_THROW(readExtendedGUID(shortOne), ByteCursor::Truncated);
    EXPECT_EQ(shortOne.offset, 0);
}

TEST(StoredGUIDTests, extendedGUIDsThatDifferOnlyInNAreDifferentKeys)
{
    const ExtendedGUID one {StoredGUID::section, 1};
    const ExtendedGUID two {StoredGUID::section, 2};
    EXPECT_NE(one, two);
    // The two containers use different hash functions, qHash and std::hash, so both are tried. The
    // repeated key must collapse in each, leaving 2 of 3.
    EXPECT_EQ(QSet<ExtendedGUID>({one, two, one}).size(), 2);
    EXPECT_EQ(std::unordered_set<ExtendedGUID>({one, two, one}).size(), 2u);
    // The number counts as well as the GUID: a default GUID with number 1 is not none.
    EXPECT_TRUE(ExtendedGUID {}.isNone());
    EXPECT_FALSE((ExtendedGUID {StoredGUID {}, 1}.isNone()));
}

} // namespace
} // namespace vf
