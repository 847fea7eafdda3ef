/*
 * Builds a folder in an in-memory index, asks the storage for that folder's child lookup, and
 * checks which names claim which child ids. Expected ids come from childNamed, while the claims go
 * through the lookup itself. A claim changes the lookup, so the order of calls within a test
 * matters: later claims, the remaining counts and the leftovers all depend on what was taken
 * before.
 */
#include "Listing.h"

#include "Index/ChildLookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vf::test {
namespace {

using Storage = IndexStore::Storage;

struct Folder {
    Storage storage;
    // Stays -1 until the constructor has added the root; id() searches below this id.
    std::int32_t folder = -1;

    Folder(const std::vector<std::string>& names, bool folds)
    {
        const std::int32_t root = storage.addRoot("/r", 0, folds);
        Listing listing;
        for (const std::string& name : names)
            listing.file(name);
        listing.appendTo(storage, root);
        folder = root;
    }
    std::int32_t id(std::string_view name) const { return childNamed(storage, folder, name); }
};

std::optional<std::int32_t> take(Storage::ChildLookup& lookup, const Storage& storage, std::string_view name)
{
    // Claimed from the middle of a larger buffer, as the reader's name buffer holds it.
    const std::string buffer = "xx" + std::string(name) + "yy";
    // Offset and length must both be honoured: for "file0" the name is bytes 2 to 6 of nine, and
    // reading the padding on either side would make the claim miss.
    return lookup.removeValue(buffer, 2, name.size(), storage);
}

TEST(ChildLookupTest, TableHasAtLeastEightSlotsAndTwiceTheChildren)
{
    struct Case {
        int children;
        std::size_t slots;
    };
    // Twice the children is rounded up to a power of two: 5 children need 10 slots and get 16, 9
    // need 18 and get 32. An empty folder gets no table.
    for (const Case c : {Case{0, 0}, Case{1, 8}, Case{3, 8}, Case{4, 8}, Case{5, 16}, Case{9, 32}}) {
        std::vector<std::string> names;
        for (int n = 0; n < c.children; ++n)
            names.push_back("n" + std::to_string(n));
        Folder f(names, false);
        const auto lookup = f.storage.children(f.folder, std::nullopt);
        EXPECT_EQ(lookup.slots.size(), c.slots) << c.children;
        // With a power of two the mask has all low bits set, 15 for 16 slots. For no slots,
        // subtracting one would wrap round, so 0 is expected.
        EXPECT_EQ(lookup.mask, c.slots ? c.slots - 1 : 0) << c.children;
    }
}

// Word by word over the bytes; every byte of a name counts, at whichever length the name's
// words overlap or run past sixteen bytes.
TEST(ChildLookupTest, HashIsTheWordWiseNameHashOverTheBytes)
{
    // Fixed values catch a change of the hash that the comparisons below, which only look for
    // differences, would let through.
    EXPECT_EQ(Storage::ChildLookup::hash(""), 0x1ff5c2923a788d2cull);
    EXPECT_EQ(Storage::ChildLookup::hash("a"), 0xd13f5b59b617f62bull);
    EXPECT_EQ(Storage::ChildLookup::hash("foobar"), 0x5b898902236d6f65ull);
    EXPECT_EQ(Storage::ChildLookup::hash("a-name-longer-than-sixteen"), 0x51e37c5e9afae33aull);
    for (std::size_t length = 1; length <= 40; ++length) {
        const std::string name(length, 'x');
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = name;
            other[at] = 'y';
            EXPECT_NE(Storage::ChildLookup::hash(other), Storage::ChildLookup::hash(name)) << length << " " << at;
        }
    }
}

TEST(ChildLookupTest, EachChildIsClaimedOnceAndTheRestAreLeftOver)
{
    // Enough names that probes collide and pass over claimed slots.
    std::vector<std::string> names;
    for (int n = 0; n < 40; ++n)
        names.push_back("file" + std::to_string(n));
    names.push_back("caf\xE9");   // not UTF-8
    Folder f(names, false);
    auto lookup = f.storage.children(f.folder, std::nullopt);
    // Claims the even numbers, so exactly the odd ones remain for the check below.
    for (int n = 0; n < 40; n += 2)
        EXPECT_EQ(take(lookup, f.storage, names[n]), f.id(names[n])) << names[n];
    EXPECT_EQ(take(lookup, f.storage, "file0"), std::nullopt);   // a name claimed twice returns once
    EXPECT_EQ(take(lookup, f.storage, "caf\xE9"), f.id("caf\xE9"));
    EXPECT_EQ(take(lookup, f.storage, "missing"), std::nullopt);
    std::vector<std::int32_t> left;
    lookup.appendRemaining(left);
    std::vector<std::int32_t> expected;
    for (int n = 1; n < 40; n += 2)
        expected.push_back(f.id(names[n]));
    EXPECT_EQ(left, expected);   // in child-list order
    // Neither repeated nor missing names build a fallback on a root that does not fold.
    EXPECT_EQ(lookup.fallbackBuilds(), 0);
}

TEST(ChildLookupTest, OtherUnicodeFormsPairOnlyOnFoldingRoots)
{
    const std::string nfc = "\xC3\xA9t\xC3\xA9";     // été
    const std::string nfd = "e\xCC\x81te\xCC\x81";
    struct Case {
        bool folds;
        bool pairs;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        Folder f({nfc, "plain", "caf\xE9"}, c.folds);
        auto lookup = f.storage.children(f.folder, std::nullopt);
        // The bytes differ from the stored name, so an exact match fails and only folding can pair
        // them.
        EXPECT_EQ(take(lookup, f.storage, nfd), c.pairs ? std::optional(f.id(nfc)) : std::nullopt) << c.folds;
        EXPECT_EQ(take(lookup, f.storage, nfd), std::nullopt);
        // Two of the three names hold non-ASCII bytes; claiming one leaves 1.
        EXPECT_EQ(lookup.unicodeRemaining, c.pairs ? 1 : 2);   // the undecodable name stays
        // Invalid bytes never pair with another spelling through a replacement character.
        EXPECT_EQ(take(lookup, f.storage, "caf\xEA"), std::nullopt);
        // Three misses on the folding root share one build.
        EXPECT_EQ(lookup.fallbackBuilds(), c.folds ? 1 : 0);
    }
}

TEST(ChildLookupTest, KelvinSignClaimsAnAsciiKOnlyOnFoldingRoots)
{
    const std::string kelvin = "\xE2\x84\xAA";   // canonically equivalent to "K"
    for (const bool folds : {false, true}) {
        Folder f({"K", "other"}, folds);
        auto lookup = f.storage.children(f.folder, std::nullopt);
        EXPECT_EQ(take(lookup, f.storage, kelvin), folds ? std::optional(f.id("K")) : std::nullopt) << folds;
        // An ASCII child can answer a non-ASCII name, so such a miss has to search the ASCII names
        // too.
        EXPECT_EQ(lookup.asciiFallbackIncluded, folds);
    }
}

TEST(ChildLookupTest, AsciiMissBuildsNoFallbackWithoutUnicodeChildren)
{
    Folder f({"a", "b", "c"}, true);
    auto lookup = f.storage.children(f.folder, std::nullopt);
    // An ASCII name is its own normal form, so after the exact miss only a non-ASCII child could
    // still match.
    EXPECT_EQ(take(lookup, f.storage, "d"), std::nullopt);
    EXPECT_EQ(lookup.fallbackBuilds(), 0);
    EXPECT_FALSE(lookup.fallback.has_value());
    // A non-ASCII miss brings the ASCII names in once.
    EXPECT_EQ(take(lookup, f.storage, "\xC3\xA9"), std::nullopt);
    EXPECT_EQ(lookup.fallbackBuilds(), 1);
    EXPECT_TRUE(lookup.asciiFallbackIncluded);
}

TEST(ChildLookupTest, SelectedFormMapsOnlyTheWantedNames)
{
    const std::string nfc = "\xC3\xA9";
    const std::string nfd = "e\xCC\x81";
    for (const bool folds : {false, true}) {
        Folder f({"a.txt", "b.txt", nfc, "caf\xE9"}, folds);
        auto lookup = f.storage.children(f.folder, std::set<std::string>{"a.txt", nfd, "caf\xE9", "gone"});
        // "gone" has no child, and the decomposed name finds one only when folding.
        EXPECT_EQ(lookup.selected->size(), folds ? 3u : 2u) << folds;
        // Reading by index claims nothing: this child is still among the leftovers below.
        EXPECT_EQ(lookup["a.txt"], f.id("a.txt"));
        EXPECT_EQ(lookup["b.txt"], std::nullopt);
        // The key is the spelling asked for, though the child is stored under the other one.
        EXPECT_EQ(lookup[nfd], folds ? std::optional(f.id(nfc)) : std::nullopt);
        EXPECT_EQ(take(lookup, f.storage, "caf\xE9"), f.id("caf\xE9"));
        std::vector<std::int32_t> left;
        lookup.appendRemaining(left);
        // Sorted on both sides, so this test does not depend on the order of leftovers in the
        // selected form.
        std::sort(left.begin(), left.end());
        std::vector<std::int32_t> expected{f.id("a.txt")};
        if (folds)
            expected.push_back(f.id(nfc));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected) << folds;
    }
}

} // namespace
} // namespace vf::test
