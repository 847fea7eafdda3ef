/*
 * Builds small packages byte by byte in memory and checks that the readers either give back what
 * was put in or fail with the expected error case. The encoders in Bytes feed the element and
 * group builders, and packaged() joins their output into a whole file that Shape can alter in
 * single places. Many tests are tables of rows run through failureOf, where nullopt stands for no
 * failure. The store is tested first at the level of numbers and headers, then of cells, object
 * groups and fragments, and last through corpus files opened as stores and sections.
 */
#include "OneNote/PackageStore.h"

#include "OneNote/OneNoteContents.h"
#include "OneNote/OneNoteSectionReader.h"
#include "OneNote/OneStore.h"
#include "OneStoreChecks.h"
#include "TestSupport/Corpus.h"
#include "TestSupport/OneStoreWriter+Objects.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace vf {
namespace {

using namespace vf::test;
using Case = OneStoreError::Case;
using P = PackageStore;

// Bytes in the packaging's own encodings, as a writer lays them out.
struct Bytes {
    // Each method appends here and returns the same object, so a chain read from left to right
    // gives the order of the bytes in the file.
    QByteArray out;

    Bytes& raw(const QByteArray& more) { out += more; return *this; }
    Bytes& u8(std::uint8_t v) { out += char(v); return *this; }
    // Lowest byte first: le(0x0105, 2) appends 05 01. Bits above the given count are dropped
    // without a check, so the caller has to choose a count that holds the value, and no more than
    // 8, since a shift of 64 or more is undefined.
    Bytes& le(std::uint64_t v, int count)
    {
        for (int i = 0; i < count; ++i)
            out += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    Bytes& guid(const StoredGUID& g) { return le(g.low, 8).le(g.high, 8); }
    // The number of zero bits below the lowest set bit of the first byte tells the width: none for
    // one byte, one for two bytes, up to six for seven. Each byte of width adds seven bits of
    // value. For example 300 does not fit in 7 bits but fits in 14, so it becomes 300 << 2 | 2 =
    // 0x04B2, stored as B2 04.
    Bytes& compact(std::uint64_t v)
    {
        // Zero has a byte of its own; the loop below would otherwise store it as 01.
        if (v == 0)
            return u8(0);
        for (int width = 1; width <= 7; ++width) {
            if (v < (std::uint64_t(1) << (7 * width)))
                return le((v << width) | (std::uint64_t(1) << (width - 1)), width);
        }
        // Values from 2^49 up fit none of the seven widths. The marker 0x80 has seven zero bits
        // below its set bit, one more than the widest short form, and the whole value follows in
        // eight bytes.
        return u8(0x80).le(v, 8);
    }
    // Picks the shortest form that holds n, marked by the lowest set bit of the first byte, as in
    // compact. In the three short forms n shares its bytes with the marker and comes before the
    // GUID; in the long form it follows the GUID as four plain bytes.
    Bytes& packed(const ExtendedGUID& id)
    {
        if (id.isNone())
            return u8(0);
        // Three marker bits leave five for n, hence the limit of 32: n = 3 gives 3 << 3 | 4 =
        // 0x1C.
        if (id.n < 32)
            return u8(std::uint8_t(id.n << 3 | 4)).guid(id.guid);
        // Ten bits of n above a six-bit marker: n = 300 gives 300 << 6 | 0x20 = 0x4B20, stored as
        // 20 4B.
        if (id.n < 1024)
            return le(id.n << 6 | 0x20, 2).guid(id.guid);
        if (id.n < (1u << 17))
            return le(id.n << 7 | 0x40, 3).guid(id.guid);
        return u8(0x80).guid(id.guid).le(id.n, 4);
    }
    // The GUID is the same for each serial number made here, so two of them differ by their value
    // alone.
    Bytes& serial(std::uint64_t v) { return u8(0x80).guid(madeGUID(7777)).le(v, 8); }
    // Writes the header that opens a stream object. Bit 2 says whether other objects are nested
    // inside, the type starts at bit 3, and the two lowest bits give the size of the header: 0 for
    // two bytes, 2 for four. The length counts the object's own data and not what is nested in it.
    Bytes& start(std::uint32_t type, bool compound, std::uint64_t length)
    {
        // The short form has six bits for the type and seven for the length, so either one being
        // too large forces the four-byte form. Type 0x7A takes four bytes even with a length of
        // 33.
        if (type < 64 && length < 128)
            return le(length << 9 | type << 3 | (compound ? 4 : 0), 2);
        if (length < 0x7FFF)
            return le(length << 17 | type << 3 | (compound ? 4 : 0) | 2, 4);
        // A length field of 0x7FFF is a mark that the real length follows as a compact number.
        // That is why the branch above stops at 32766 and does not store 32767 directly.
        return le(std::uint64_t(0x7FFF) << 17 | type << 3 | (compound ? 4 : 0) | 2, 4).compact(length);
    }
    // The low bits are 1 in a one-byte end and 3 in a two-byte one, so they differ from the 0 and
    // 2 of a start header. Type 0x1D ends as 0x1D << 2 | 1 = 0x75.
    Bytes& end(std::uint32_t type) { return type < 64 ? u8(std::uint8_t(type << 2 | 1)) : le(type << 2 | 3, 2); }
    // A single stream object of these bytes.
    Bytes& object(std::uint32_t type, const QByteArray& data) { return start(type, false, std::uint64_t(data.size())).raw(data); }
    // A compound object is closed by an end header that repeats its type, whereas object() writes
    // none. The length covers `data` alone, so a reader finds the end of `inside` by reading the
    // nested objects until that end header.
    Bytes& compound(std::uint32_t type, const QByteArray& data, const QByteArray& inside)
    {
        return start(type, true, std::uint64_t(data.size())).raw(data).raw(inside).end(type);
    }
};

QByteArray cellID(const ExtendedGUID& context, const ExtendedGUID& space)
{
    return Bytes().packed(context).packed(space).out;
}

const ExtendedGUID kIndex = madeID(1);
const ExtendedGUID kManifest = madeID(2);
const ExtendedGUID kCell = madeID(3);
// The 300 here and the 70000 of kSecond are large enough to need the two-byte and three-byte forms
// of packed(), so the plain package already goes through more than the shortest form.
const ExtendedGUID kSpace = madeID(4, 300);
const ExtendedGUID kFirst = madeID(10);
const ExtendedGUID kSecond = madeID(11, 70000);
const ExtendedGUID kFirstManifest = madeID(20);
const ExtendedGUID kSecondManifest = madeID(21, 5);
const ExtendedGUID kFirstGroup = madeID(30);
const ExtendedGUID kSecondGroup = madeID(31);

// A package of one cell of two revisions, each with its object group; each field a case can break.
struct Shape {
    // Left empty, the first revision has no base and the chain ends there. Set to kSecond it
    // closes a loop, because the second revision is always written with kFirst as its base.
    ExtendedGUID firstBase = {};
    // The id the second revision refers to. It is kept apart from the id the group is stored
    // under, so that a case can leave the reference without a target or let other elements supply
    // it.
    ExtendedGUID secondGroup = kSecondGroup;
    ExtendedGUID secondGroupStored = kSecondGroup;
    bool duplicateElement = false;
    // How many group data objects are put inside one another in the default group body. A case
    // that gives its own secondGroupBody still has this nesting in the first group.
    int nesting = 0;
    // Length of a data object added after the second group's body. It makes the file larger
    // without changing its structure, which is what the byte budget cases need.
    qsizetype padding = 0;
    // In place of the second group's empty declarations and data.
    std::optional<QByteArray> secondGroupBody = std::nullopt;
    // Data elements stored after the others.
    QByteArray moreElements = {};
};

// The id, serial number and type are the element's own data, and the body is nested inside, so the
// header's length stays the same however large the body is.
QByteArray element(const ExtendedGUID& id, std::uint64_t type, const QByteArray& body)
{
    const QByteArray head = Bytes().packed(id).serial(1).compact(type).out;
    return Bytes().compound(P::dataElement, head, body).out;
}

// The header names the revision and its base, which is how the chain from the current revision
// back to the first is formed. The root pairs a role, madeID(40, 1), with the object madeID(41)
// that fills it, and the group reference is by id, to an element stored elsewhere in the package.
QByteArray revision(const ExtendedGUID& id, const ExtendedGUID& base, const ExtendedGUID& group)
{
    return Bytes()
        .object(P::revisionHeader, Bytes().packed(id).packed(base).out)
        .object(P::revisionRoot, Bytes().packed(madeID(40, 1)).packed(madeID(41)).out)
        .object(P::groupReference, Bytes().packed(group).out)
        .out;
}

// The parts refer to each other by id: the index maps the manifest, the cell and both revisions to
// the elements that hold them, the cell names kSecond as current, kSecond has kFirst as base, and
// each revision names its object group. A case breaks one of these links by changing a field of
// Shape and leaving the others at their defaults.
QByteArray packaged(const Shape& shape = {})
{
    const QByteArray index = Bytes()
                                 .object(P::manifestMappingType, Bytes().packed(kManifest).serial(1).out)
                                 .object(P::cellMappingType, Bytes().raw(cellID(kSpace, kSpace)).packed(kCell).serial(1).out)
                                 .object(P::revisionMappingType, Bytes().packed(kFirst).packed(kFirstManifest).serial(1).out)
                                 .object(P::revisionMappingType, Bytes().packed(kSecond).packed(kSecondManifest).serial(1).out)
                                 .out;
    const QByteArray manifest = Bytes()
                                    .object(P::manifestSchema, Bytes().guid(madeGUID(50)).out)
                                    .object(P::rootDeclaration, Bytes().packed(ExtendedGUID{P::dataRoot, 2}).raw(cellID(kSpace, kSpace)).out)
                                    .out;
    // Built from the inside out: each turn wraps what exists so far, so nesting = 8 gives eight
    // objects within the group data that holds them.
    QByteArray nested;
    for (int i = 0; i < shape.nesting; ++i)
        nested = Bytes().compound(P::groupData, {}, nested).out;
    const QByteArray groupBody = Bytes().compound(P::groupDeclarations, {}, {}).compound(P::groupData, {}, nested).out;
    QByteArray elements = element(kIndex, P::storageIndex, index) + element(kManifest, P::storageManifest, manifest)
        + element(kCell, P::cellManifest, Bytes().object(P::currentRevision, Bytes().packed(kSecond).out).out)
        + element(kFirstManifest, P::revisionManifest, revision(kFirst, shape.firstBase, kFirstGroup))
        + element(kSecondManifest, P::revisionManifest, revision(kSecond, kFirst, shape.secondGroup))
        + element(kFirstGroup, P::objectGroup, groupBody)
        + element(shape.secondGroupStored, P::objectGroup,
                  Bytes().raw(shape.secondGroupBody.value_or(groupBody)).object(P::objectDataBlob, QByteArray(shape.padding, 'x')).out);
    // Repeats an id already used above, with the same body, so the repeated id is the one thing
    // that can be refused.
    if (shape.duplicateElement)
        elements += element(kFirstGroup, P::objectGroup, groupBody);
    elements += shape.moreElements;
    const QByteArray package = Bytes().compound(P::elementPackage, QByteArray(1, '\0'), elements).out;
    // The packaging start names the storage index by id, so a reader can begin from kIndex
    // wherever that element lies among the others.
    const QByteArray startData = Bytes().packed(kIndex).guid(madeGUID(60)).out;
    return Bytes()
        .guid(StoredGUID::section)
        .guid(madeGUID(61))
        .guid(madeGUID(61))
        .guid(P::format)
        .le(0, 4)
        .compound(P::packagingStart, startData, package)
        .out;
}

TEST(PackageNumbers, CompactNumbersOfEveryWidthAndTheirShortForms)
{
    // Mostly values on either side of a change of width: 127 takes one byte and 128 two, 16383 two
    // and 16384 three, while 2^49 - 1 is the last to fit in seven and 2^49 the first to need the
    // 0x80 form of nine.
    const std::uint64_t values[] = {0, 1, 127, 128, 16383, 16384, (1u << 21) - 1, 1u << 21, (1ull << 28) + 5,
                                    (1ull << 35) + 7, (1ull << 42) + 9, (1ull << 49) - 1, 1ull << 49, ~0ull};
    for (const std::uint64_t value : values) {
        SCOPED_TRACE(value);
        const QByteArray stored = Bytes().compact(value).out;
        // The added byte belongs to no number. It shows that the read stops at the number's own
        // end and not at the end of the buffer.
        ByteCursor cursor(stored + "z");
        EXPECT_EQ(readCompactNumber(cursor), value);
        EXPECT_EQ(cursor.offset, stored.size());
        if (stored.size() > 1) {
            // One byte short, the read has to throw and leave the cursor at 0, so a caller that
            // catches the exception is still at the start of the number.
            ByteCursor cut(stored.left(stored.size() - 1));
            EXPECT_THROW(readCompactNumber(cut), ByteCursor::Truncated);
            EXPECT_EQ(cut.offset, 0);
        }
    }
}

TEST(PackageNumbers, ExtendedGUIDsSerialNumbersAndHeadersInEachForm)
{
    // The last n of each form and the first of the next: 31 and 32, 1023 and 1024, 2^17 - 1 and
    // 2^17. Zero stands for the empty id, which is stored as a single byte.
    for (const std::uint32_t n : {0u, 1u, 31u, 32u, 1023u, 1024u, (1u << 17) - 1, 1u << 17, ~0u}) {
        SCOPED_TRACE(n);
        const ExtendedGUID id = n == 0 ? ExtendedGUID{} : madeID(9, n);
        ByteCursor cursor(Bytes().packed(id).out);
        EXPECT_EQ(readPackedGUID(cursor), id);
        EXPECT_EQ(cursor.remaining(), 0);
    }
    // A set lowest bit matches none of the markers packed() writes, so the byte has to be refused
    // as malformed and not taken for an empty id.
    ByteCursor odd(QByteArray("\x01", 1));
    EXPECT_EQ(failureOf([&] { readPackedGUID(odd); }), Case::malformed);
    // Both reads share one cursor, so the second succeeds only if the first, the empty serial
    // number, took exactly one byte.
    ByteCursor serials(Bytes().u8(0).serial(42).out);
    EXPECT_EQ(readSerialNumber(serials), SerialNumber{});
    EXPECT_EQ(readSerialNumber(serials), (SerialNumber{madeGUID(7777), 42}));

    struct Header {
        QByteArray stored;
        StreamHeader expected;
    };
    // Covers the edges of the header forms: 127 is the longest length in two bytes, 32766 the
    // longest held in four, and 1 << 20 needs the compact number after the header. Types 0x1D and
    // 0x7A give the one-byte and two-byte ends.
    const Header headers[] = {
        {Bytes().start(0x15, true, 1).out, {StreamHeader::Kind::start, 0x15, true, 1}},
        {Bytes().start(0x02, false, 127).out, {StreamHeader::Kind::start, 0x02, false, 127}},
        {Bytes().start(0x7A, true, 33).out, {StreamHeader::Kind::start, 0x7A, true, 33}},
        {Bytes().start(0x02, false, 32766).out, {StreamHeader::Kind::start, 0x02, false, 32766}},
        {Bytes().start(0x02, false, 1 << 20).out, {StreamHeader::Kind::start, 0x02, false, 1 << 20}},
        {Bytes().end(0x1D).out, {StreamHeader::Kind::end, 0x1D, false, 0}},
        {Bytes().end(0x7A).out, {StreamHeader::Kind::end, 0x7A, false, 0}},
    };
    for (const Header& header : headers) {
        ByteCursor cursor(header.stored);
        const StreamHeader read = readStreamHeader(cursor);
        EXPECT_EQ(cursor.remaining(), 0) << header.stored.toHex().constData();
        EXPECT_EQ(read.kind, header.expected.kind) << header.stored.toHex().constData();
        EXPECT_EQ(read.type, header.expected.type) << header.stored.toHex().constData();
        EXPECT_EQ(read.compound, header.expected.compound) << header.stored.toHex().constData();
        EXPECT_EQ(read.length, header.expected.length) << header.stored.toHex().constData();
    }
}

TEST(PackageStore, AWellFormedPackageGivesItsCellWithRevisionsInOrder)
{
    const PackageStore store(packaged());
    ASSERT_EQ(store.cells().size(), 1u);
    const PackageStore::Cell& cell = store.cells().front();
    EXPECT_EQ(cell.id, (PackageStore::CellID{kSpace, kSpace}));
    ASSERT_EQ(cell.revisions.size(), 2u);
    // The index maps both revisions, but the cell names just kSecond as current. kFirst is reached
    // through kSecond's base and still comes first, so a base precedes the revision built on it.
    EXPECT_EQ(cell.revisions[0].id, kFirst);
    EXPECT_EQ(cell.revisions[1].id, kSecond);
    ASSERT_EQ(cell.revisions[1].groups.size(), 1u);
    // Compares addresses, not contents: a revision points at the element held by the store, so
    // these pointers are good only as long as the store is.
    EXPECT_EQ(cell.revisions[1].groups.front(), &store.elements().at(kSecondGroup));
    ASSERT_EQ(cell.revisions[0].roots.size(), 1u);
    EXPECT_EQ(cell.revisions[0].roots.front().second, madeID(41));
}

TEST(PackageStore, MalformedAndOversizedPackagesFailWithTheirCase)
{
    const QByteArray whole = packaged();
    struct Row {
        const char* name;
        QByteArray bytes;
        Case expected;
        PackageStore::Limits limits = {};
    };
    QByteArray pastEnd = whole;
    // The packaging start's length, grown past the end of the file.
    pastEnd[int(P::kHeaderSize) + 2] = char(0xFC);
    // Bytes 2 and 3 of the four-byte header are now FC 7F. The length begins at bit 17, so they
    // read as 0x7FFC >> 1 = 16382, longer than this small package yet below the 0x7FFF that would
    // announce a separate length.
    pastEnd[int(P::kHeaderSize) + 3] = char(0x7F);
    QByteArray wrongEnd = whole;
    // The last two bytes of the file are the end header of the packaging start, type << 2 | 3.
    // Flipping bit 2 changes the lowest bit of the type and keeps the two low bits, so it is still
    // an end header, but of another type.
    wrongEnd[wrongEnd.size() - 2] = char(wrongEnd[wrongEnd.size() - 2] ^ 0x04);
    QByteArray otherFormat = whole;
    // Three GUIDs of 16 bytes come first, so offset 48 is the first byte of the format GUID. A
    // different format means another kind of file, hence notOneNote and not malformed.
    otherFormat[48] = char(otherFormat[48] ^ 1);
    // The rows that expect tooLarge are soundly built and fail on a budget alone: depth of
    // nesting, number of objects, or bytes, where 70000 bytes of padding exceed a limit of 65536.
    const Row rows[] = {
        {"truncated inside a stream object", whole.left(whole.size() - 40), Case::malformed},
        {"truncated in the last end header", whole.left(whole.size() - 1), Case::malformed},
        {"a length past the end", pastEnd, Case::malformed},
        {"an end of another type", wrongEnd, Case::malformed},
        {"a reference to a missing data element", packaged({.secondGroup = madeID(99)}), Case::malformed},
        {"a revision chain that comes back to itself", packaged({.firstBase = kSecond}), Case::malformed},
        {"a base revision the index does not map", packaged({.firstBase = madeID(98)}), Case::malformed},
        {"two elements under one id", packaged({.duplicateElement = true}), Case::malformed},
        {"another packaging", otherFormat, Case::notOneNote},
        {"nesting past the budget", packaged({.nesting = 40}), Case::tooLarge},
        {"more objects than the budget", whole, Case::tooLarge, {.objects = 10}},
        {"inflated past the byte budget", packaged({.padding = 70000}), Case::tooLarge, {.bytes = 65536}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf([&] { PackageStore(row.bytes, row.limits); }), row.expected);
    }
    // The same shapes within their budgets read.
    EXPECT_EQ(failureOf([&] { PackageStore(packaged({.nesting = 8})); }), std::nullopt);
    // The same padding as in the failing row, now under the default limits, which shows that it
    // was the lowered budget that refused it.
    EXPECT_EQ(failureOf([&] { PackageStore(packaged({.padding = 70000})); }), std::nullopt);
}

// One object of a jcid and a property set that names one other object, declared and stored;
// `breakIt` changes a count or a size on one side only.
struct GroupCase {
    const char* name;
    // Gets the two declared numbers and the count of data entries by reference. The stored data
    // keeps the real size and its one reference, so a change here makes the declaration disagree
    // with the data. When left empty, nothing is changed.
    std::function<void(std::uint64_t& declaredSize, std::uint64_t& declaredObjects, int& dataEntries)> breakIt;
    std::optional<Case> expected;
};

// Object madeID(70, 3) is declared twice, first for its four-byte jcid and then for its property
// set, and the data entries follow in the same order. In a declaration the data size and the count
// of references come second and third after the id. `metadata` goes between the declarations and
// the data.
QByteArray oneObjectGroup(const GroupCase& c, const QByteArray& metadata = {})
{
    // One compact id (its value is not what names the object), then one property of one object.
    const QByteArray set = Bytes().le(0x80000001, 4).le(0x00000105, 4).le(1, 2).le(0x20000105, 4).out;
    std::uint64_t size = std::uint64_t(set.size());
    std::uint64_t objects = 1;
    int entries = 2;
    // Calling an empty std::function throws, so the sound case has to skip this.
    if (c.breakIt)
        c.breakIt(size, objects, entries);
    const ExtendedGUID id = madeID(70, 3);
    const QByteArray declarations = Bytes()
                                        .object(P::objectDeclaration, Bytes().packed(id).compact(4).compact(4).compact(0).compact(0).out)
                                        .object(P::objectDeclaration, Bytes().packed(id).compact(1).compact(size).compact(objects).compact(0).out)
                                        .out;
    Bytes data;
    data.object(P::objectData, Bytes().compact(0).compact(0).compact(4).le(0x0006000B, 4).out);
    // The reference, madeID(71, 5), is stored ahead of the property set, outside its bytes. This
    // is the id the tests expect the set's property to give.
    if (entries > 1)
        data.object(P::objectData, Bytes().compact(1).packed(madeID(71, 5)).compact(0).compact(std::uint64_t(set.size())).raw(set).out);
    return Bytes().compound(P::groupDeclarations, {}, declarations).raw(metadata).compound(P::groupData, {}, data.out).out;
}

TEST(PackageStore, AnObjectGroupGivesEachObjectItsJcidSetAndReferencesOrIsRefused)
{
    const GroupCase cases[] = {
        {"as stored", {}, std::nullopt},
        {"a declared size the data does not have", [](auto& size, auto&, auto&) { size += 1; }, Case::malformed},
        {"more references declared than stored", [](auto&, auto& objects, auto&) { objects = 2; }, Case::malformed},
        {"a declaration without its data", [](auto&, auto&, auto& entries) { entries = 1; }, Case::malformed},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built outside failureOf, so the constructor must accept even the rows whose counts are
        // wrong. The mismatch is found when the group's objects are asked for.
        PackageStore store(packaged({.secondGroupBody = oneObjectGroup(c)}));
        std::vector<PackageStore::Object> objects;
        EXPECT_EQ(failureOf([&] { objects = store.objects(store.elements().at(kSecondGroup)); }), c.expected);
        if (c.expected)
            continue;
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0].id, madeID(70, 3));
        EXPECT_EQ(objects[0].jcid, 0x0006000Bu);
        EXPECT_EQ(objects[0].objects, std::vector<ExtendedGUID>{madeID(71, 5)});
        // The set is 4 + 4 + 2 + 4 = 14 bytes: the count of ids, the id, the count of properties
        // and the property.
        EXPECT_EQ(objects[0].properties.count, 14u);
        // The set is read from the file where the object group holds it.
        OneStore opened(packaged({.secondGroupBody = oneObjectGroup(c)}), StoredGUID::section);
        const std::optional<Revision> revision = opened.liveRevision(opened.layout().spaces.at(kSpace));
        ASSERT_TRUE(revision);
        const StoredObject* object = revision->objects.find(madeID(70, 3));
        ASSERT_NE(object, nullptr);
        const PropertySet set = opened.properties(*object);
        // The property is stored as 0x20000105 but looked up by its low part, 0x0105.
        EXPECT_EQ(set.objects(0x0105), std::vector<ExtendedGUID>{madeID(71, 5)});
    }
}

// A picture container (a file data object) whose bytes a BLOB element holds: its jcid, then the
// BLOB's declaration and reference.
QByteArray fileDataGroup(const ExtendedGUID& object, const ExtendedGUID& blob)
{
    const QByteArray declarations =
        Bytes()
            .object(P::objectDeclaration, Bytes().packed(object).compact(4).compact(4).compact(0).compact(0).out)
            .object(P::objectBlobDeclaration, Bytes().packed(object).packed(blob).compact(2).compact(0).compact(0).out)
            .out;
    const QByteArray data = Bytes()
                                .object(P::objectData, Bytes().compact(0).compact(0).compact(4).le(0x00080039, 4).out)
                                .object(P::blobReference, Bytes().compact(0).compact(0).packed(blob).out)
                                .out;
    return Bytes().compound(P::groupDeclarations, {}, declarations).compound(P::groupData, {}, data).out;
}

TEST(PackageStore, AFileDataObjectGivesTheBytesItsBLOBHolds)
{
    const ExtendedGUID picture = madeID(72, 2);
    const ExtendedGUID blob = madeID(73);
    struct Row {
        const char* name;
        QByteArray stored;
        ExtendedGUID referenced;
        std::optional<QByteArray> bytes;
        std::optional<Case> expected = std::nullopt;
    };
    // A BLOB holds a compact length and then its bytes. Where that length is absent or runs past
    // the data, the revision still opens and the object just has no chunk, so `bytes` is nullopt
    // with no error expected. A reference to a BLOB that is not stored makes the whole revision
    // malformed.
    const Row rows[] = {
        {"as stored", Bytes().compact(5).raw("hello").out, blob, QByteArray("hello")},
        {"an empty one", Bytes().compact(0).out, blob, QByteArray()},
        {"more than a one-byte length", Bytes().compact(300).raw(QByteArray(300, 'p')).out, blob, QByteArray(300, 'p')},
        {"a length past its data", Bytes().compact(9).raw("hello").out, blob, std::nullopt},
        {"no length at all", QByteArray(), blob, std::nullopt},
        {"a reference to a missing BLOB", Bytes().compact(5).raw("hello").out, madeID(98), std::nullopt, Case::malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray file = packaged({.secondGroupBody = fileDataGroup(picture, row.referenced),
                                          .moreElements = element(blob, P::dataBlob, Bytes().object(P::objectDataBlob, row.stored).out)});
        OneStore opened(file, StoredGUID::section);
        std::optional<Revision> revision;
        ASSERT_EQ(failureOf([&] { revision = opened.liveRevision(opened.layout().spaces.at(kSpace)); }), row.expected);
        if (row.expected)
            continue;
        ASSERT_TRUE(revision);
        const StoredObject* object = revision->objects.find(picture);
        const FileChunk* chunk = object ? std::get_if<FileChunk>(&object->content) : nullptr;
        // The empty BLOB does not come this way: it has a chunk of no bytes, which differs from
        // having no chunk.
        if (!row.bytes) {
            EXPECT_EQ(chunk, nullptr);
            continue;
        }
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(object->jcid, 0x00080039u);
        EXPECT_EQ(opened.read(*chunk), *row.bytes);
    }
}

// A piece of an element stored in fragments: its range, and what its fragment says of the whole.
struct Cut {
    std::uint64_t start;
    std::uint64_t length;
    // Left out, the piece states the true size of the whole element; set, it lets one piece
    // contradict the others.
    std::optional<std::uint64_t> size = std::nullopt;
    // Bytes left out of the piece's data though its range counts them.
    qsizetype missing = 0;
};

// `whole` (one stored data element) as fragment elements, each naming `id`.
QByteArray inPieces(const QByteArray& whole, const ExtendedGUID& id, const std::vector<Cut>& cuts)
{
    QByteArray out;
    std::uint32_t n = 0;
    for (const Cut& cut : cuts) {
        const QByteArray data = Bytes()
                                    .packed(id)
                                    .compact(cut.size.value_or(std::uint64_t(whole.size())))
                                    .compact(cut.start)
                                    .compact(cut.length)
                                    .raw(whole.mid(qsizetype(cut.start), qsizetype(cut.length) - cut.missing))
                                    .out;
        out += element(madeID(200, ++n), P::elementFragment, Bytes().object(P::fragmentData, data).out);
    }
    return out;
}

TEST(PackageStore, AnElementStoredInFragmentsIsReassembledOrRefused)
{
    const ExtendedGUID picture = madeID(72, 2);
    const ExtendedGUID blob = madeID(73);
    const QByteArray payload(300, 'q');
    const QByteArray stored = element(blob, P::dataBlob, Bytes().object(P::objectDataBlob, Bytes().compact(300).raw(payload).out).out);
    const auto size = std::uint64_t(stored.size());
    const std::uint64_t third = size / 3;
    // The last piece takes what the division leaves over: a size of 340 would give pieces of 113,
    // 113 and 114 bytes.
    const std::vector<Cut> inOrder = {{0, third}, {third, third}, {2 * third, size - 2 * third}};
    struct Row {
        const char* name;
        QByteArray elements;
        std::optional<Case> expected = std::nullopt;
        // The byte budget less the file and the reassembled element, when not the default one.
        std::optional<int> slack = std::nullopt;
    };
    const QByteArray asFragment = element(blob, P::elementFragment, Bytes().object(P::fragmentData, Bytes().packed(madeID(75)).compact(1).compact(0).compact(1).raw("x").out).out);
    // The row with an overlap and a gap has lengths that add up to exactly `size`: byte `third` is
    // covered twice and byte 2 * third not at all. A check of the total would let it through, so
    // the pieces have to be checked against each other.
    const Row rows[] = {
        {"in three pieces in order", inPieces(stored, blob, inOrder)},
        {"in pieces stored out of order", inPieces(stored, blob, {inOrder[2], inOrder[0], inOrder[1]})},
        {"in one piece", inPieces(stored, blob, {{0, size}})},
        {"a missing piece", inPieces(stored, blob, {inOrder[0], inOrder[2]}), Case::malformed},
        {"a missing last piece", inPieces(stored, blob, {inOrder[0], inOrder[1]}), Case::malformed},
        {"overlapping pieces", inPieces(stored, blob, {{0, third + 1}, {third, size - third}}), Case::malformed},
        {"a piece past the size", inPieces(stored, blob, {{0, third}, {third, size}}), Case::malformed},
        {"pieces that disagree on the size", inPieces(stored, blob, {{0, third}, {third, size - third, size + 1}}), Case::malformed},
        {"a piece shorter than its range", inPieces(stored, blob, {{0, third}, {third, size - third, std::nullopt, 1}}), Case::malformed},
        {"pieces of another element than they name", inPieces(stored, madeID(74), inOrder), Case::malformed},
        {"pieces that make up a fragment", inPieces(asFragment, blob, inOrder), Case::malformed},
        {"pieces with bytes after the element", inPieces(stored + "zz", blob, {{0, size + 2}}), Case::malformed},
        {"the element also stored whole", stored + inPieces(stored, blob, inOrder), Case::malformed},
        {"an overlap and a gap that even out",
         inPieces(stored, blob, {{0, third + 1}, {third, third}, {2 * third + 1, size - 2 * third - 1}}), Case::malformed},
        {"reassembled at the byte budget", inPieces(stored, blob, inOrder), std::nullopt, 0},
        {"reassembled past the byte budget", inPieces(stored, blob, inOrder), Case::tooLarge, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray file = packaged({.secondGroupBody = fileDataGroup(picture, blob), .moreElements = row.elements});
        OneStore::Limits limits;
        // The file and the reassembled element count together against one budget: exactly their
        // sum is accepted and one byte less is tooLarge. The sum is made in signed numbers so that
        // a slack of -1 subtracts.
        if (row.slack)
            limits.bytes = std::uint64_t(std::int64_t(file.size()) + std::int64_t(size) + *row.slack);
        std::optional<OneStore> opened;
        std::optional<Revision> revision;
        // Opening the store and reading the revision share one check, so a row does not say which
        // of the two refuses the file.
        EXPECT_EQ(failureOf([&] {
                      opened.emplace(file, StoredGUID::section, limits);
                      revision = opened->liveRevision(opened->layout().spaces.at(kSpace));
                  }),
                  row.expected);
        if (row.expected)
            continue;
        const StoredObject* object = revision->objects.find(picture);
        const FileChunk* chunk = object ? std::get_if<FileChunk>(&object->content) : nullptr;
        ASSERT_NE(chunk, nullptr);
        // Reassembled bytes are addressed from the end of the file onwards, so an offset tells
        // them from bytes of the file itself, and read() has to serve both.
        EXPECT_GE(chunk->offset, std::uint64_t(file.size()));
        EXPECT_EQ(opened->read(*chunk), payload);
    }
}

// An object group stored in fragments gives its objects, and their property sets are read from
// the reassembled bytes.
TEST(PackageStore, AnObjectGroupInFragmentsGivesItsObjects)
{
    const QByteArray group = element(kSecondGroup, P::objectGroup, oneObjectGroup({"as stored", {}, std::nullopt}));
    const auto size = std::uint64_t(group.size());
    // The group packaged() writes is moved to the unused id madeID(97), because an element stored
    // both whole and in fragments is refused. That leaves the fragments as the sole source of
    // kSecondGroup. They are stored with the second half first, and size - size / 2 keeps the odd
    // byte if there is one.
    OneStore opened(packaged({.secondGroupStored = madeID(97),
                              .moreElements = inPieces(group, kSecondGroup, {{size / 2, size - size / 2}, {0, size / 2}})}),
                    StoredGUID::section);
    const std::optional<Revision> revision = opened.liveRevision(opened.layout().spaces.at(kSpace));
    ASSERT_TRUE(revision);
    const StoredObject* object = revision->objects.find(madeID(70, 3));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->jcid, 0x0006000Bu);
    EXPECT_EQ(opened.properties(*object).objects(0x0105), std::vector<ExtendedGUID>{madeID(71, 5)});
}

// The metadata declared beside an object group's objects is read and each entry checked; what
// it says changes nothing that is read.
TEST(PackageStore, ObjectMetadataDeclarationsAreReadOrRefused)
{
    // A sound entry is one compact number and nothing more; the type can be changed to place a
    // foreign object among the entries.
    const auto entry = [](const QByteArray& data, std::uint32_t type = P::objectMetadata) {
        return Bytes().object(type, data).out;
    };
    struct Row {
        const char* name;
        QByteArray entries;
        std::optional<Case> expected;
    };
    const Row rows[] = {
        {"an entry per object", entry(Bytes().compact(1).out) + entry(Bytes().compact(300).out), std::nullopt},
        {"no entries", {}, std::nullopt},
        {"an entry of another type", entry(Bytes().compact(1).out, P::objectData), Case::malformed},
        {"an entry with bytes after its number", entry(Bytes().compact(2).u8(7).out), Case::malformed},
        {"an entry without its number", entry({}), Case::malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray metadata = Bytes().compound(P::metadataDeclarations, {}, row.entries).out;
        // As with the counts of a group, the constructor accepts a bad entry, and it is objects()
        // that refuses it.
        PackageStore store(packaged({.secondGroupBody = oneObjectGroup({"as stored", {}, std::nullopt}, metadata)}));
        std::vector<PackageStore::Object> objects;
        EXPECT_EQ(failureOf([&] { objects = store.objects(store.elements().at(kSecondGroup)); }), row.expected);
        if (row.expected)
            continue;
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0].jcid, 0x0006000Bu);
        EXPECT_EQ(objects[0].objects, std::vector<ExtendedGUID>{madeID(71, 5)});
    }
}

// A file that cannot be opened gives an empty array, not an error. The extra parentheses around
// the first iterator keep the line from being parsed as a function declaration.
QByteArray fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray(all.data(), qsizetype(all.size()));
}

TEST(PackageStore, EveryPackagedCorpusFileReadsToCellsWithRevisions)
{
    for (const char* name : {"onenote/New Section 1.one", "onenote/New Section Group/New Section 1.one",
                             "onenote/New Section Group/New Section 2.one",
                             "onenote/New Section Group/Open Notebook.onetoc2"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = fileBytes(corpusFile(name));
        ASSERT_TRUE(PackageStore::isPackaged(bytes));
        std::optional<PackageStore> store;
        ASSERT_EQ(failureOf([&] { store.emplace(bytes); }), std::nullopt);
        ASSERT_FALSE(store->cells().empty());
        // Summed over the whole file, so a single revision without groups is accepted as long as
        // another one has some.
        std::size_t groups = 0;
        for (const PackageStore::Cell& cell : store->cells()) {
            for (const PackageStore::Revision& revision : cell.revisions)
                groups += revision.groups.size();
        }
        EXPECT_GT(groups, 0u);
    }
    // The counterpart: a file in the other storage format must not be taken for a package.
    EXPECT_FALSE(PackageStore::isPackaged(fileBytes(corpusFile("onenote/Open Notebook (revision store).onetoc2"))));
}

// A sound package opens as a store; a broken or oversized one fails as a broken or oversized
// store does.
TEST(PackageStore, TheStoreOpensASoundPackageAndRefusesABrokenOne)
{
    const QByteArray whole = packaged();
    struct Row {
        const char* name;
        QByteArray bytes;
        StoredGUID type;
        std::optional<Case> expected;
        OneStore::Limits limits = {};
    };
    // The package begins with the section GUID, yet it must open when a table of contents is asked
    // for as well. The corpus loop below does the reverse and opens a .onetoc2 file as a section.
    const Row rows[] = {
        {"a sound package as a section", whole, StoredGUID::section, std::nullopt},
        {"a sound package as a table of contents", whole, StoredGUID::contents, std::nullopt},
        {"a truncated package", whole.left(whole.size() - 40), StoredGUID::section, Case::malformed},
        {"a revision cycle", packaged({.firstBase = kSecond}), StoredGUID::contents, Case::malformed},
        {"past the byte budget", packaged({.padding = 70000}), StoredGUID::section, Case::tooLarge,
         {.bytes = 65536}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf([&] { OneStore(row.bytes, row.type, row.limits); }), row.expected);
    }
    for (const char* name : {"onenote/New Section 1.one", "onenote/New Section Group/Open Notebook.onetoc2"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { OneStore(fileBytes(corpusFile(name)), StoredGUID::section); }), std::nullopt);
    }
}

// Every run of text under the elements, in order, one line per element.
void collect(const std::vector<OneNoteElement>& elements, QString& into)
{
    for (const OneNoteElement& element : elements) {
        for (const OneNoteContent& content : element.content) {
            if (const auto* text = std::get_if<OneNoteText>(&content)) {
                for (const OneNoteRun& run : text->runs)
                    into += run.text;
            } else if (const auto* table = std::get_if<OneNoteTable>(&content)) {
                for (const OneNoteRow& row : table->rows) {
                    for (const OneNoteCell& cell : row)
                        collect(cell, into);
                }
            }
        }
        into += u'\n';
        collect(element.children, into);
    }
}

// The titles and the text of the pages, as the section reader gives them.
TEST(PackageStore, PackagedSectionsGiveTheirPagesWithTitlesAndText)
{
    struct Section {
        const char* name;
        QStringList titles;
        QStringList phrases;
    };
    const Section sections[] = {
        {"onenote/New Section 1.one", {"Test Page"},
         {"Lorem ipsum dolor sit amet, consetetur sadipscing elitr", "magna aliquyam erat, sed diam voluptua.",
          "ABCDEFGH"}},
        {"onenote/New Section Group/New Section 1.one", {"Test Page 2"}, {}},
        {"onenote/New Section Group/New Section 2.one", {"Test Page 3", "Test Page 4"}, {}},
    };
    for (const Section& section : sections) {
        SCOPED_TRACE(section.name);
        std::optional<OneNoteSectionReader> reader;
        ASSERT_EQ(failureOf([&] {
                      reader.emplace(FileDescriptor(::open(corpusFile(section.name).c_str(), O_RDONLY | O_CLOEXEC)));
                  }),
                  std::nullopt);
        QStringList titles;
        QString text;
        // The text of all pages goes into one string, so a phrase may be on any page, while the
        // titles must match in number and order.
        for (const OneNotePage& page : reader->pages()) {
            titles << page.title;
            const OneNotePageContent content = reader->content(page);
            collect(content.title, text);
            for (const auto& outline : content.outlines)
                collect(outline, text);
        }
        EXPECT_EQ(titles, section.titles) << text.toStdString();
        for (const QString& title : section.titles)
            EXPECT_TRUE(text.contains(title)) << title.toStdString();
        for (const QString& phrase : section.phrases)
            EXPECT_TRUE(text.contains(phrase)) << phrase.toStdString() << "\n" << text.toStdString();
        // Asked after the contents of each page have been read, so damage met on the way would
        // show up here.
        EXPECT_EQ(reader->damaged(), 0);
    }
}

// Pictures and attached files of every outline, in page order.
void attachments(const std::vector<OneNoteElement>& elements, std::vector<OneNoteContent>& into)
{
    for (const OneNoteElement& element : elements) {
        for (const OneNoteContent& content : element.content) {
            if (std::holds_alternative<OneNoteImage>(content) || std::holds_alternative<OneNoteFile>(content))
                into.push_back(content);
        }
        attachments(element.children, into);
    }
}

// The pictures and attached files of the packaged sections, each with its bytes as they were put
// in: the right first and last bytes and the whole length.
TEST(PackageStore, PackagedPicturesAndFilesGiveTheirBytes)
{
    struct Item {
        QString name;
        bool picture;
        QByteArray head;
        QByteArray tail;
        qsizetype size;
    };
    struct Section {
        const char* name;
        std::vector<Item> items;
    };
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const QByteArray pngEnd("IEND\xae\x42\x60\x82", 8);
    // The sizes are those of the complete files. An empty tail matches any ending, so the .mp3 is
    // checked by its first bytes and its length.
    const Section sections[] = {
        {"onenote/New Section 1.one",
         {{"testimages_screenshot.jpg", true, QByteArray("\xff\xd8\xff\xe0", 4), QByteArray("\xff\xd9", 2), 90999}}},
        {"onenote/New Section Group/New Section 2.one",
         {{"ff-16b-2c-44100hz.mp3", false, "ID3", {}, 77279},
          {"dummy_1.png", true, png, pngEnd, 27146}}},
    };
    for (const Section& section : sections) {
        SCOPED_TRACE(section.name);
        OneNoteSectionReader reader(FileDescriptor(::open(corpusFile(section.name).c_str(), O_RDONLY | O_CLOEXEC)));
        std::vector<OneNoteContent> found;
        for (const OneNotePage& page : reader.pages()) {
            const OneNotePageContent content = reader.content(page);
            for (const auto& outline : content.outlines)
                attachments(outline, found);
        }
        for (const Item& item : section.items) {
            SCOPED_TRACE(item.name.toStdString());
            // The kind has to match as well as the name, so a picture and a file of the same name
            // are not confused. It also means that the std::get below cannot meet the wrong
            // alternative.
            const auto named = std::find_if(found.begin(), found.end(), [&](const OneNoteContent& content) {
                if (const auto* image = std::get_if<OneNoteImage>(&content))
                    return item.picture && image->name == item.name;
                const auto* file = std::get_if<OneNoteFile>(&content);
                return !item.picture && file && file->name == item.name;
            });
            ASSERT_NE(named, found.end());
            const std::optional<OneNoteData> data = item.picture ? std::get<OneNoteImage>(*named).data
                                                                 : std::get<OneNoteFile>(*named).data;
            ASSERT_TRUE(data);
            const QByteArray bytes = reader.bytes(*data);
            EXPECT_EQ(bytes.size(), item.size);
            EXPECT_TRUE(bytes.startsWith(item.head)) << bytes.left(16).toHex().constData();
            EXPECT_TRUE(bytes.endsWith(item.tail)) << bytes.right(16).toHex().constData();
        }
    }
}

} // namespace
} // namespace vf
