/*
 * Checks how a store reads a single property set: the values it gives, the ids it resolves, and
 * the malformed or oversized sets it refuses. A test composes the set's bytes, oneSet wraps them
 * in a store with an object that points at them, and the store's properties call does the reading.
 * Properties take their data and ids from shared streams in the order they were added, so that
 * order matters in the tests. Sets that must fail stand in one table; the other tests look at
 * values and at the budget spent.
 */
#include "OneNote/OneStore.h"

#include "OneStoreChecks.h"
#include "TestSupport/OneStoreWriter+Objects.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace vf::test;
using Case = OneStoreError::Case;
using P = PropertySetBytes;

// A store holding one property set chunk, and the object that names it with a table of
// indices 0 to 3 (GUIDs 100 to 103).
struct OneSet {
    OneStore store;
    StoredObject object;
};

OneSet oneSet(const QByteArray& set, OneStore::Limits limits = {})
{
    // The object is put together by hand from the chunk that append returns, so nothing in the
    // file has to name the object.
    OneStoreWriter writer;
    const FileChunk chunk = writer.append(set);
    QByteArray file = writer.finish(writer.list({WriterNode::plain(0x004)}));
    GlobalIDTable::Entries entries;
    // Index i stands for GUID 100 + i, so compactID(2, 7) resolves to madeGUID(102) with the
    // number 7.
    for (std::uint32_t i = 0; i < 4; ++i)
        entries[i] = madeGUID(100 + i);
    StoredObject object{0x6000B, StoredObject::Properties{chunk, GlobalIDTable(std::make_shared<const GlobalIDTable::Entries>(entries)), {}}};
    return OneSet{OneStore(std::move(file), StoredGUID::section, limits), object};
}

// The store is gone when this returns, so whatever a test reads from the set must be held by the
// set itself.
PropertySet read(const P& set)
{
    OneSet made = oneSet(set.bytes());
    return made.store.properties(made.object);
}

// Builds the counts, lengths and element ids that stand in front of array elements and data.
QByteArray u32(std::uint32_t value)
{
    return StoreBytes().u32(value);
}

struct FailingSet {
    const char* name;
    // A function, so the static table builds no sets at start-up and a test builds just its own.
    std::function<P()> set;
    Case error;
};

// Most rows claim more than the bytes hold: 100 sets with 2 bytes left, or a length of 100 before
// "ab". In the object id rows, object() stores an id along with its property while add() stores
// the property alone, so one of each asks for more ids than the stream has. Compact index 9 fails
// because the table stops at 3.
const FailingSet failingSets[] = {
    {"a space id without the spaces stream",
     [] {
         P set;
         set.spacesPresent = false;
         return set.add(P::propertyID(0x20, P::spaceID));
     },
     Case::malformed},
    {"a set nested 9 levels below the top",
     [] { return P().add(P::propertyID(0x11, P::nestedSet), nestedSets(8)); }, Case::tooLarge},
    {"a second object id beyond its stream",
     [] { return P().object(0x20, compactID(1, 1)).add(P::propertyID(0x21, P::objectID)); }, Case::malformed},
    {"an array of object ids beyond its stream",
     [] { return P().object(0x20, compactID(1, 1)).add(P::propertyID(0x21, P::objectIDs), u32(2)); }, Case::malformed},
    {"a context id without a contexts stream",
     [] { return P().add(P::propertyID(0x20, P::contextID)); }, Case::malformed},
    {"a compact id neither in the table nor 0",
     [] { return P().object(0x20, compactID(9, 1)); }, Case::malformed},
    {"property type 0", [] { return P().add(P::propertyID(0x20, 0x0)); }, Case::malformed},
    {"property type 0xE", [] { return P().add(P::propertyID(0x20, 0xE)); }, Case::malformed},
    {"property type 0x12", [] { return P().add(P::propertyID(0x20, 0x12)); }, Case::malformed},
    {"an array whose elements are not property sets",
     [] { return P().add(P::propertyID(0x20, P::arrayOfSets), u32(1) + u32(P::propertyID(0x21, P::oneByte)) + QByteArray(2, '\0')); },
     Case::malformed},
    {"an array of more sets than half the bytes left",
     [] { return P().add(P::propertyID(0x20, P::arrayOfSets), u32(100) + u32(P::propertyID(0, P::nestedSet)) + QByteArray(2, '\0')); },
     Case::malformed},
    {"four bytes of data cut to two",
     [] { return P().add(P::propertyID(0x20, P::fourBytes), QByteArray(2, '\1')); }, Case::malformed},
    {"a length beyond the chunk",
     [] { return P().add(P::propertyID(0x20, P::lengthAndData), u32(100) + "ab"); }, Case::malformed},
    {"more property ids than the bytes left hold",
     [] {
         P set;
         for (int i = 0; i < 6; ++i)
             set.add(P::propertyID(0x20, P::noData));
         return set.add(P::propertyID(0x20, P::nestedSet), StoreBytes().u16(400));
     },
     Case::malformed},
};

class FailingSets : public testing::TestWithParam<FailingSet> {};

TEST_P(FailingSets, failTheWholeSet)
{
    const FailingSet& c = GetParam();
    OneSet made = oneSet(c.set().bytes());
    EXPECT_EQ(failureOf([&] { made.store.properties(made.object); }), c.error) << c.name;
}

// gtest numbers these tests by row, which is why the failure message carries the row's name.
INSTANTIATE_TEST_SUITE_P(OneStore, FailingSets, testing::ValuesIn(failingSets));

TEST(OneStorePropertySet, aSetNestedEightLevelsBelowTheTopReads)
{
    // One level less than the row that fails with nestedSets(8). The integer after the nested set
    // comes out as 5 only if the whole nest was read to its exact end.
    const PropertySet set = read(P().add(P::propertyID(0x11, P::nestedSet), nestedSets(7)).integer(0x30, 5));
    EXPECT_EQ(set.values.at(0x30).integer, 5u);
    // The nested set's id is kept, but with no value of its own.
    EXPECT_EQ(set.values.at(0x11).kind, PropertyValue::Kind::none);
}

TEST(OneStorePropertySet, aBooleanTakesItsValueFromTheIDAndNoDataByte)
{
    // If a boolean took a data byte, the first one would use up the 0x2A that belongs to 0x42.
    const PropertySet set = read(P().add(P::propertyID(0x40, P::boolean, true))
                                     .add(P::propertyID(0x41, P::boolean, false))
                                     .add(P::propertyID(0x42, P::oneByte), QByteArray(1, '\x2A')));
    EXPECT_EQ(set.values.at(0x40).kind, PropertyValue::Kind::boolean);
    EXPECT_EQ(set.values.at(0x40).integer, 1u);
    EXPECT_EQ(set.values.at(0x41).integer, 0u);
    EXPECT_EQ(set.values.at(0x42).integer, 0x2Au);
}

TEST(OneStorePropertySet, textsDropTrailingZerosAndRepairLoneSurrogates)
{
    // Some literals are split because a hex escape runs on through hex digits, and the B would
    // become part of it. Texts with zeros give their length, since the constructor would otherwise
    // stop at the first zero. A zero in the middle stays, as in the five units that become three,
    // and text made of zeros alone counts as no text.
    const struct {
        std::u16string units;
        std::optional<QString> text;
    } cases[] = {
        {std::u16string(u"A\xD800" u"B"), QString::fromUtf16(u"A\uFFFDB")},
        {std::u16string(u"A\xDC00"), QString::fromUtf16(u"A\uFFFD")},
        {std::u16string(u"\xDC00\xD800" u"B"), QString::fromUtf16(u"\uFFFD\uFFFDB")},
        {std::u16string(u"x\xD83D\xDE00"), QString::fromUtf16(u"x\U0001F600")},
        {std::u16string(u"A\0B\0\0", 5), QString::fromUtf16(u"A\0B", 3)},
        {std::u16string(u"\0\0", 2), std::nullopt},
        {std::u16string(), std::nullopt},
    };
    for (const auto& c : cases) {
        const PropertySet set = read(P().units(0x1C22, c.units));
        EXPECT_EQ(set.text(0x1C22), c.text) << c.units.size();
        // The raw units keep their trailing zeros, and an empty value is still present with a size
        // of 0.
        EXPECT_EQ(set.units(0x1C22)->size(), c.units.size());
    }
    // A number stored under the id is not taken for text.
    EXPECT_EQ(read(P().integer(0x1C22, 1)).text(0x1C22), std::nullopt);
    // Three bytes make one 16-bit unit; the odd byte at the end is dropped.
    EXPECT_EQ(read(P().add(P::propertyID(0x1C22, P::lengthAndData), u32(3) + QByteArray("a\0b", 3))).units(0x1C22)->size(), 1u);
}

TEST(OneStorePropertySet, referencesAreTakenInOrderAcrossNestedSets)
{
    P nested;
    nested.add(P::propertyID(0x50, P::objectID));
    P set;
    // Property 0x20 takes the first id, the nested set the second, and 0x22 the last two. If the
    // nested set were skipped without taking its id, 0x22 would start at GUID 102 instead of 103.
    set.objects = {compactID(1, 1), compactID(2, 2), compactID(3, 3), 0};
    // Space ids have a stream of their own, so reading one does not move the place in the object
    // ids.
    set.spaces = {compactID(0, 4)};
    set.add(P::propertyID(0x20, P::objectID))
        .add(P::propertyID(0x21, P::nestedSet), nested.body())
        .add(P::propertyID(0x22, P::objectIDs), u32(2))
        .add(P::propertyID(0x23, P::spaceID));
    // The new variable already hides the function of the same name inside its own initialiser, so
    // the call has to be qualified.
    const PropertySet read = vf::read(set);
    EXPECT_EQ(read.objects(0x20), (std::vector<ExtendedGUID>{ExtendedGUID{madeGUID(101), 1}}));
    // Compact id 0 names index 0 when the table holds it.
    EXPECT_EQ(read.objects(0x22), (std::vector<ExtendedGUID>{ExtendedGUID{madeGUID(103), 3}, ExtendedGUID{madeGUID(100), 0}}));
    EXPECT_EQ(read.values.at(0x23).kind, PropertyValue::Kind::objectSpaces);
    EXPECT_TRUE(read.objects(0x23).empty());
    // An id that the set does not have gives an empty list, not an error.
    EXPECT_TRUE(read.objects(0x99).empty());
}

TEST(OneStorePropertySet, anEmptyArrayOfSetsTakesFourBytesAndTheLastOfTwoIDsWins)
{
    P inner;
    inner.integer(0x60, 1);
    // The empty array is its count and nothing else, with no element id behind it. A reader that
    // expected one would take the next array's count for it and lose its place.
    const PropertySet set = read(P().add(P::propertyID(0x20, P::arrayOfSets), u32(0))
                                     .add(P::propertyID(0x21, P::arrayOfSets),
                                          u32(2) + u32(P::propertyID(0, P::nestedSet)) + inner.body() + inner.body())
                                     .integer(0x30, 1)
                                     .add(P::propertyID(0x30, P::twoBytes), StoreBytes().u16(9)));
    EXPECT_EQ(set.values.at(0x30).integer, 9u);
    // The three are 0x20, 0x21 and 0x30: the repeated id counts once, and 0x60 from the inner sets
    // does not rise to the outer one.
    EXPECT_EQ(set.values.size(), 3u);
}

// Values are kept sorted by id for lookup, small sets sorted in place and large ones otherwise:
// on both sides every id is found with its last value and absent ids are not.
TEST(OneStorePropertySet, everyIDIsFoundWithItsLastValueInSmallAndLargeSets)
{
    for (const std::uint32_t count : {5u, 40u}) {
        SCOPED_TRACE(count);
        P stored;
        // Descending ids, then the first half again with new values.
        for (std::uint32_t i = 0; i < count; ++i)
            stored.integer(0x100 + count - i, i);
        for (std::uint32_t i = 0; i < count / 2; ++i)
            stored.integer(0x100 + count - i, 1000 + i);
        const PropertySet set = read(stored);
        EXPECT_EQ(set.values.size(), count);
        for (std::uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(set.values.at(0x100 + count - i).integer, i < count / 2 ? 1000 + i : i);
        // These two ids lie just below and just above the stored ones, where a lookup off by one
        // place would find a neighbour.
        EXPECT_FALSE(set.values.contains(0x100));
        EXPECT_FALSE(set.values.contains(0x101 + count));
    }
}

TEST(OneStorePropertySet, anArrayAboveTheElementLimitIsTooLarge)
{
    P inner;
    // Four empty sets, so the number of elements is what the two limits decide: 3 refuses them and
    // 4 lets them pass.
    const QByteArray elements = u32(4) + u32(P::propertyID(0, P::nestedSet)) + inner.body().repeated(4);
    OneStore::Limits limits;
    limits.arrayElements = 3;
    OneSet made = oneSet(P().add(P::propertyID(0x20, P::arrayOfSets), elements).bytes(), limits);
    EXPECT_EQ(failureOf([&] { made.store.properties(made.object); }), Case::tooLarge);
    limits.arrayElements = 4;
    // Limits are handed over when a store is made, so the second value needs a store of its own.
    OneSet four = oneSet(P().add(P::propertyID(0x20, P::arrayOfSets), elements).bytes(), limits);
    EXPECT_EQ(failureOf([&] { four.store.properties(four.object); }), std::nullopt);
}

TEST(OneStorePropertySet, aFileDataObjectHasAnEmptySet)
{
    OneSet made = oneSet(P().bytes());
    // Taken once the store is open, so equal numbers show that the call itself read nothing.
    const std::uint64_t before = made.store.spent.bytes;
    EXPECT_TRUE(made.store.properties(StoredObject{0x80039, QString("<ifndf>")}).values.empty());
    EXPECT_EQ(made.store.spent.bytes, before);
}

// Kept sets hold their resolved ids; counting them as nodes bounds what a walk can keep.
TEST(OneStorePropertySet, manyObjectsOfOneLargeSetEndWithinTheBudgets)
{
    // Keeping all 4'096 reads would mean 65'536'000 resolved ids, so the budget has to stop the
    // loop well before its end.
    P set;
    set.objectArray(0x1C1F, std::vector<std::uint32_t>(16'000, compactID(2, 7)));
    OneSet made = oneSet(set.bytes());
    const ResidentRise rise;
    std::vector<PropertySet> kept;
    // The error ends the loop from inside, and the sets kept up to then stay in the vector for the
    // checks that follow.
    const auto outcome = failureOf([&] {
        for (int i = 0; i < 4'096; ++i)
            kept.push_back(made.store.properties(made.object));
    });
    EXPECT_EQ(outcome, Case::tooLarge);
    EXPECT_LT(kept.size(), 4'096u);
    EXPECT_LE(made.store.spent.nodes, made.store.limits().nodes);
    // Calling front() on an empty vector is undefined, so the test stops here if nothing was kept.
    ASSERT_FALSE(kept.empty());
    // A set read before the budget ran out is still complete, down to its last id.
    EXPECT_EQ(kept.front().objects(0x1C1F).back(), (ExtendedGUID{madeGUID(102), 7}));
    EXPECT_LE(rise.mebibytes(), 512);
}

} // namespace
} // namespace vf
