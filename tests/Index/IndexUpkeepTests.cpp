/*
 * Exercises the index's in-memory table directly: builds small folder listings, appends them to a
 * store and checks the ids, names, flags and totals that result. The table is a set of parallel
 * columns indexed by entry id, so many checks read a column such as size or flags at an id
 * computed from the range an append returned. Totals in ancestors are brought up to date by
 * separate calls after an append, so the order of append, roll-up and removal matters. Later tests
 * cover the static helpers for noise and reserve sizes, and ask the kernel which pages of the
 * columns are present.
 */
#include "Listing.h"

#include "Index/IndexStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace vf::test {
namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;

// The looked-up id indexes flags directly, so the name has to be among the folder's children. The
// masked bit becomes true whenever it is set, whatever its position.
bool noiseOf(const Storage& s, std::int32_t folder, std::string_view name)
{
    return s.flags[childNamed(s, folder, name)] & Flag::noise;
}

// Each case changes a store with one root "/r" and checks it.
TEST(IndexUpkeepTest, Cases)
{
    struct Case {
        const char* name;
        // Gets the store and the id of "/r". That root is the first entry of a new store, so its
        // id is 0 and the first appended child gets 1.
        std::function<void(Storage&, std::int32_t root)> check;
    };
    const Case cases[] = {
        {"an empty listing returns count..<count and changes nothing",
         [](Storage& s, std::int32_t root) {
             // Only the root is stored, so before is 1 and the expected range is 1..<1. An
             // untouched firstChild of -1 means the folder has no children.
             const auto before = s.count();
             EXPECT_EQ(Listing().appendTo(s, root), (IndexStore::IdRange{before, before}));
             EXPECT_EQ(s.count(), before);
             EXPECT_EQ(s.firstChild[root], -1);
         }},
        {"a listing one entry over the limit is refused whole",
         [](Storage& s, std::int32_t root) {
             // The root counts toward the limit: 1 + 3 entries would make 4 and nothing is added,
             // while 1 + 2 makes exactly 3 and is accepted below. The second append also shows
             // that the refusal left the store usable.
             s.entryLimit = 3;
             const auto range = Listing().file("a").file("b").file("c").appendTo(s, root);
             EXPECT_EQ(range.size(), 0);
             EXPECT_EQ(s.count(), 1);
             EXPECT_EQ(Listing().file("a").file("b").appendTo(s, root).size(), 2);
         }},
        {"a listing pointing outside its names is refused",
         [](Storage& s, std::int32_t root) {
             Listing listing;
             listing.file("abc");
             // The listing holds three name bytes, "abc", so a length of 4 reaches one byte past
             // their end.
             listing.items[0].nameLength = 4;
             EXPECT_EQ(listing.appendTo(s, root).size(), 0);
             EXPECT_EQ(s.count(), 1);
         }},
        {"a 70,000-byte name keeps its first 65,535 bytes",
         [](Storage& s, std::int32_t root) {
             // The first 65,535 bytes are 'a' and the remaining 4,465 are 'b', so a cut made one
             // byte too late would show up as a 'b'.
             const std::string name = std::string(65'535, 'a') + std::string(70'000 - 65'535, 'b');
             const auto id = Listing().file(name).appendTo(s, root).lower;
             EXPECT_EQ(s.nameBytes(id), std::string_view(name).substr(0, 65'535));
             // The root's "/r" takes the 2 bytes. The sum proves that the cut-off tail is not left
             // behind in the shared name bytes.
             EXPECT_EQ(s.names.size(), 2u + 65'535u);
         }},
        {"a second listing goes in front of the first",
         [](Storage& s, std::int32_t root) {
             const auto first = Listing().file("a").file("b").appendTo(s, root);
             const auto second = Listing().file("c").file("d").appendTo(s, root);
             // Here the first listing has ids 1 and 2 and the second 3 and 4, giving the child
             // order 3, 4, 1, 2. Order within a listing is kept, so child order is not id order.
             EXPECT_EQ(s.children(root), (std::vector<std::int32_t>{second.lower, second.lower + 1, first.lower, first.lower + 1}));
         }},
        {"children of node_modules, of hidden folders and of opaque packages inherit",
         [](Storage& s, std::int32_t root) {
             // The four folders get consecutive ids, addressed below as range.lower + 0 to + 3.
             // Passing true marks the last two as packages, yet only the .app one passes noise on
             // to its contents.
             const auto range = Listing().folder("node_modules").folder(".hidden").folder("Foo.app", true).folder("Doc.rtfd", true).appendTo(s, root);
             EXPECT_TRUE(s.isNoise(range.lower));
             EXPECT_TRUE(s.isNoise(Listing().file("x").appendTo(s, range.lower).lower));
             // Masking both bits and comparing with hidden alone checks two things at once: the
             // child is hidden, and it is not noise.
             EXPECT_EQ(s.flags[Listing().file("y").appendTo(s, range.lower + 1).lower] & (Flag::hidden | Flag::noise), Flag::hidden);
             EXPECT_TRUE(s.isNoise(Listing().file("z").appendTo(s, range.lower + 2).lower));
             EXPECT_FALSE(s.isHiddenOrNoise(Listing().file("w").appendTo(s, range.lower + 3).lower));
         }},
        {"target is noise only beside Cargo.toml or pom.xml",
         [](Storage& s, std::int32_t root) {
             const auto cargo = Listing().folder("a").folder("b").folder("c").appendTo(s, root);
             // The marker and the folders it affects arrive in the same listing. "dist" is there
             // to show that Cargo.toml does not turn every output-like name into noise.
             Listing().file("Cargo.toml").folder("target").folder("dist").appendTo(s, cargo.lower);
             Listing().file("pom.xml").folder("target").appendTo(s, cargo.lower + 1);
             // Cargo.lock shares its beginning with Cargo.toml but is not a marker, so the
             // "target" next to it stays ordinary.
             Listing().file("Cargo.lock").folder("target").appendTo(s, cargo.lower + 2);
             EXPECT_TRUE(noiseOf(s, cargo.lower, "target"));
             EXPECT_FALSE(noiseOf(s, cargo.lower, "dist"));
             EXPECT_TRUE(noiseOf(s, cargo.lower + 1, "target"));
             EXPECT_FALSE(noiseOf(s, cargo.lower + 2, "target"));
         }},
        {"a file named exactly .csproj makes no noise; Foo.csproj does",
         [](Storage& s, std::int32_t root) {
             // Two sibling folders keep the cases apart: the bare suffix in one and a suffix with
             // a stem in the other, each beside the same "bin" and "obj".
             const auto range = Listing().folder("a").folder("b").appendTo(s, root);
             Listing().file(".csproj").folder("bin").folder("obj").appendTo(s, range.lower);
             Listing().file("Foo.csproj").folder("bin").folder("obj").appendTo(s, range.lower + 1);
             EXPECT_FALSE(noiseOf(s, range.lower, "bin"));
             EXPECT_FALSE(noiseOf(s, range.lower, "obj"));
             EXPECT_TRUE(noiseOf(s, range.lower + 1, "bin"));
             EXPECT_TRUE(noiseOf(s, range.lower + 1, "obj"));
             EXPECT_FALSE(Storage::isBuildMarker(".csproj"));
             EXPECT_TRUE(Storage::isBuildMarker("Foo.csproj"));
         }},
        {"4,294,967,295 + 1 files stays 4,294,967,295, and below 0 is 0",
         [](Storage& s, std::int32_t root) {
             const auto folder = Listing().folder("f").appendTo(s, root).lower;
             // Both levels are put at the largest 32-bit value by hand, so the next change meets
             // the limit in the folder and in its ancestor.
             s.fileCount[folder] = 4'294'967'295u;
             s.fileCount[root] = 4'294'967'295u;
             // The third argument is the change in file count. A wrapping addition would leave 0
             // here instead of the maximum.
             s.propagateTotals(folder, 0, 1, 0);
             EXPECT_EQ(s.fileCount[folder], 4'294'967'295u);
             EXPECT_EQ(s.fileCount[root], 4'294'967'295u);
             // 4,294,967,295 - 5,000,000,000 is -705,032,705, which has to end as 0 rather than
             // wrap to a large count.
             s.propagateTotals(folder, 0, -5'000'000'000, 0);
             EXPECT_EQ(s.fileCount[folder], 0u);
             EXPECT_EQ(s.fileCount[root], 0u);
         }},
        {"a scan's roll-up: the root counts every file, an unread folder hides allocation",
         [](Storage& s, std::int32_t root) {
             // The ids are a = top.lower, sub = top.lower + 1 and unread = top.lower + 2.
             const auto top = Listing().file("a", 100, 4096).folder("sub").folder("unread").appendTo(s, root);
             Listing().file("b", 50, 512).file("c", 7, std::nullopt).appendTo(s, top.lower + 1);
             // Stands in for a finished read of the folder. The same is done for "sub" but not for
             // "unread", whose flags stay set. The cast is needed because ~ works on an int, wider
             // than the 16-bit column.
             s.flags[root] &= static_cast<std::uint16_t>(~(Flag::unreadDirectory | Flag::unknownAllocation));
             s.flags[top.lower + 1] &= static_cast<std::uint16_t>(~(Flag::unreadDirectory | Flag::unknownAllocation));
             s.aggregate();
             EXPECT_EQ(s.fileCount[root], 3u);
             // 100 + 50 + 7: a file whose allocation is unknown still counts with its size.
             EXPECT_EQ(s.size[root], 157);
             EXPECT_EQ(s.allocated[root], 4096 + 512);
             // The column holds the sum of what is known, 4,608, but allocatedSize gives no value
             // while something below is unknown. Read the column alone and a partial sum looks
             // like a full one.
             EXPECT_FALSE(s.allocatedSize(root).has_value());
             EXPECT_FALSE(s.allocatedSize(top.lower + 1).has_value());   // c's allocation is unknown
         }},
        {"integrateNew raises every ancestor by the new files, and an unread folder hides allocation",
         [](Storage& s, std::int32_t root) {
             const auto top = Listing().folder("sub").appendTo(s, root);
             // Both folders have to count as read before aggregate, or the root's allocation would
             // not be a known 0 to start from.
             s.flags[root] &= static_cast<std::uint16_t>(~(Flag::unreadDirectory | Flag::unknownAllocation));
             s.flags[top.lower] &= static_cast<std::uint16_t>(~(Flag::unreadDirectory | Flag::unknownAllocation));
             s.aggregate();
             ASSERT_EQ(s.allocatedSize(root), 0);
             const auto added = Listing().file("n1", 10, 512).file("n2", 20, 1024).folder("fresh").appendTo(s, top.lower);
             // Only the first new id is passed, yet all three entries of the listing are taken
             // into account: sizes 10 + 20, allocations 512 + 1,024, and two files, as the folder
             // adds none to fileCount.
             s.integrateNew(added.lower);
             for (const auto id : {top.lower, root}) {
                 EXPECT_EQ(s.size[id], 30);
                 EXPECT_EQ(s.fileCount[id], 2u);
                 EXPECT_EQ(s.allocated[id], 1536);
                 EXPECT_FALSE(s.allocatedSize(id).has_value());
             }
             // added.lower + 2 is "fresh", the one folder still hiding the allocation. Once its
             // read is finished, the 1,536 already summed becomes visible at the root.
             EXPECT_TRUE(s.finishedAllocationRead(added.lower + 2));
             EXPECT_EQ(s.allocatedSize(root), 1536);
         }},
        {"remove takes a folder's totals from every ancestor and marks its subtree deleted",
         [](Storage& s, std::int32_t root) {
             const auto top = Listing().folder("sub").file("keep", 5, 0).appendTo(s, root);
             Listing().file("a", 10, 0).file("b", 20, 0).appendTo(s, top.lower);
             // The totals must be rolled up before the removal, since remove subtracts the
             // folder's stored total: 35 at the root less 30 for "sub" leaves 5.
             s.aggregate();
             s.remove(top.lower);
             EXPECT_EQ(s.size[root], 5);
             EXPECT_EQ(s.fileCount[root], 1u);
             // "sub", "a" and "b" are all marked, not just the folder that was named.
             EXPECT_EQ(s.deletedCount(), 3);
             EXPECT_EQ(s.children(root), std::vector<std::int32_t>{top.lower + 1});
             // Removing the same folder again must not count its entries a second time.
             s.remove(top.lower);
             EXPECT_EQ(s.deletedCount(), 3);
         }},
        {"removeChildren keeps the order of the rest and ignores strangers",
         [](Storage& s, std::int32_t root) {
             Listing many;
             for (int i = 0; i < 12; ++i)
                 many.file("f" + std::to_string(i), 1, 0);
             const auto range = many.appendTo(s, root);
             // Appended later, so it stands in front of the twelve files in the child order. Its
             // child "inner" is the stranger: a live entry, but not a direct child of the root.
             const auto other = Listing().folder("other").appendTo(s, root).lower;
             const auto stranger = Listing().file("inner", 1, 0).appendTo(s, other).lower;
             s.aggregate();
             // Ten ids, out of order, with one duplicate and one stranger, leave eight real
             // removals: f0 to f3, f5, f7, f9 and f11.
             s.removeChildren({range.lower + 1, range.lower + 3, range.lower + 1, stranger,
                               range.lower + 5, range.lower + 7, range.lower + 9, range.lower + 11, range.lower, range.lower + 2},
                              root);
             std::vector<std::int32_t> left;
             for (const auto id : s.children(root))
                 left.push_back(id);
             EXPECT_EQ(left, (std::vector<std::int32_t>{other, range.lower + 4, range.lower + 6, range.lower + 8, range.lower + 10}));
             // 13 files less 8. The five are f4, f6, f8, f10 and "inner"; subtracting the
             // duplicate twice or the stranger at all would give a smaller number.
             EXPECT_EQ(s.fileCount[root], 5u);
             EXPECT_TRUE(s.isLive(stranger));
         }},
        {"compacted() without deletions keeps ids, names, totals and child order",
         [](Storage& s, std::int32_t root) {
             // The lone byte E9 is not valid UTF-8, so the copy has to carry names as plain bytes.
             const auto top = Listing().folder("sub").file("x\xE9", 3, 512).appendTo(s, root);
             Listing().file("a", 10, 0).file("b", 20, 0).appendTo(s, top.lower);
             // A second listing makes the children of "sub" run c, a, b, that is ids 5, 3, 4. A
             // copy that rebuilt the child lists in id order would fail below.
             Listing().file("c", 1, 0).appendTo(s, top.lower);
             s.aggregate();
             const auto copy = s.compacted();
             copy->read([&](const Storage& c) {
                 EXPECT_EQ(c.count(), s.count());
                 EXPECT_EQ(c.roots, s.roots);
                 for (std::int32_t id = 0; id < s.count(); ++id) {
                     EXPECT_EQ(c.path(id), s.path(id));
                     EXPECT_EQ(c.children(id), s.children(id));
                     EXPECT_EQ(c.size[id], s.size[id]);
                     EXPECT_EQ(c.fileCount[id], s.fileCount[id]);
                     EXPECT_EQ(c.flags[id], s.flags[id]);
                 }
             });
         }},
        {"compacted() drops deleted rows and renumbers the rest",
         [](Storage& s, std::int32_t root) {
             const auto top = Listing().folder("gone").folder("kept").appendTo(s, root);
             Listing().file("a").appendTo(s, top.lower);
             const auto kept = Listing().file("b").file("c").appendTo(s, top.lower + 1);
             // Takes "gone" and its file "a", which accounts for the 2 entries fewer in the copy.
             s.remove(top.lower);
             const auto copy = s.compacted();
             copy->read([&](const Storage& c) {
                 EXPECT_EQ(c.count(), s.count() - 2);
                 EXPECT_EQ(c.deletedCount(), 0);
                 const auto b = c.lookup("/r/kept/b");
                 ASSERT_TRUE(b.has_value());
                 // Paths are compared because ids cannot be: "b" had id 4, while the copy's four
                 // entries only have ids 0 to 3.
                 EXPECT_EQ(c.path(*b), s.path(kept.lower));
                 EXPECT_FALSE(c.lookup("/r/gone").has_value());
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexStore store;
        // The root is added and the whole check runs inside one write, on a store made anew for
        // each case, so no case sees another's entries or limit.
        store.write([&](Storage& s) { c.check(s, s.addRoot("/r", 0)); });
    }
}

// A listing's own noise, folder by folder: every noise name and every build marker's outputs,
// beside names that share their first or last byte or most of their bytes and are not.
TEST(IndexUpkeepTest, OwnNoiseOfAListing)
{
    struct Case {
        // The name, and whether isBuildMarker should accept it.
        std::vector<std::pair<std::string, bool>> files;
        std::vector<std::pair<std::string, bool>> folders;   // name, noise
    };
    std::vector<Case> cases = {
        {{}, {{"node_modules", true}, {"node_module", false}, {"xnode_modules", false}, {".git", true}, {".gitx", false},
              {"git", false}, {"Pods", true}, {"pods", false}, {"venv", true}, {"_venv", false}, {"", false}}},
        {{{"Cargo.toml", true}}, {{"target", true}, {"dist", false}}},
        {{{"Cargo.tomlx", false}, {"xCargo.toml", false}}, {{"target", false}}},
        {{{"Foo.csproj", true}}, {{"bin", true}, {"obj", true}, {"target", false}}},
        {{{"A.fsproj", true}}, {{"bin", true}}},
        {{{".fsproj", false}, {"A.fsprojj", false}}, {{"bin", false}, {"obj", false}}},
        {{{"build.gradle.kts", true}}, {{"build", true}, {"out", false}}},
        {{{"build.gradle", true}}, {{"build", true}}},
        {{{"package.json", true}}, {{"dist", true}, {"out", true}, {"coverage", true}, {"build", false}}},
        {{{"pom.xml", true}}, {{"target", true}}},
        {{{"item-1.txt", false}, {"caf\xC3\xA9", false}}, {{"target", false}, {"\xE9t\xE9", false}}},
    };
    // Every noise name the index knows.
    for (const char* name : {"node_modules", ".git", ".hg", ".svn", "DerivedData", "__pycache__", ".venv", "venv",
                             ".gradle", ".next", ".nuxt", ".turbo", ".cache", "Caches", ".npm", ".yarn", ".pnpm-store",
                             ".build", ".swiftpm", ".Trash", ".godot", ".mypy_cache", ".pytest_cache", ".ruff_cache",
                             "Pods"})
        cases.push_back({{}, {{name, true}}});
    for (const Case& c : cases) {
        std::vector<ScannedItem> items;
        std::string names;
        std::vector<bool> expected;
        const auto add = [&](const std::string& name, bool folder, bool noise) {
            ScannedItem item;
            // The offset has to be taken before the name is appended. For "target", "dist" and
            // "Cargo.toml" the offsets are 0, 6 and 10.
            item.nameOffset = static_cast<std::int64_t>(names.size());
            item.nameLength = static_cast<std::int64_t>(name.size());
            item.isDirectory = folder;
            names += name;
            items.push_back(item);
            // One value for each item, files included, so the positions match the result of
            // ownNoise. A file is expected to be false even when it is a marker.
            expected.push_back(folder && noise);
        };
        // Files after the folders: the markers count wherever they stand in the listing.
        for (const auto& [name, noise] : c.folders)
            add(name, true, noise);
        for (const auto& [name, marker] : c.files) {
            add(name, false, false);
            EXPECT_EQ(Storage::isBuildMarker(name), marker) << name;
        }
        EXPECT_EQ(Storage::ownNoise(items, names), expected) << names;
    }
}

// A stored name equals exactly its own bytes, at every length the comparison takes in words,
// whichever byte differs, and never a name one byte longer or shorter.
TEST(IndexUpkeepTest, ANameEqualsExactlyItsOwnBytes)
{
    Storage s;
    const std::int32_t root = s.addRoot("/r", 0);
    // Lengths up to 40 fall on, just below and just above 8, 16 and 32, so whole words as well as
    // leftover bytes get compared.
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string name;
        for (std::size_t n = 0; n < length; ++n)
            name += static_cast<char>('a' + n % 26);
        // For length 0 a one-byte name is stored instead. The checks are then skipped, which also
        // keeps length - 1 below from wrapping around.
        const std::int32_t id = Listing().file(name.empty() ? std::string("\x01") : name).appendTo(s, root).lower;
        if (name.empty())
            continue;
        EXPECT_TRUE(s.nameEquals(id, name)) << length;
        EXPECT_FALSE(s.nameEquals(id, name + "a")) << length;
        EXPECT_FALSE(s.nameEquals(id, std::string_view(name).substr(0, length - 1))) << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = name;
            // Flipping the top bit always changes the byte: 'a', 0x61, becomes 0xE1. Trying each
            // position shows that no byte is left out of the comparison.
            other[at] = static_cast<char>(other[at] ^ 0x80);
            EXPECT_FALSE(s.nameEquals(id, other)) << length << " " << at;
        }
    }
}

TEST(IndexUpkeepTest, RootsAreUnreadFoldersNamedByTheirPath)
{
    IndexStore store;
    store.write([](Storage& s) {
        EXPECT_EQ(s.addRoot("/home/caf\xE9", 42), 0);
        // The whole value is compared, so an extra or a missing flag fails. It differs from the
        // second root's 0x181 in the single bit 0x40.
        EXPECT_EQ(s.flags[0], 0x1C1);
        EXPECT_EQ(s.addRoot("/plain", 0), 1);
        EXPECT_EQ(s.flags[1], 0x181);
        EXPECT_EQ(s.mtime[0], 42u);
        // Two roots already fill this limit. The refused one returns -1 instead of an id and must
        // not appear in roots either.
        s.entryLimit = 2;
        EXPECT_EQ(s.addRoot("/more", 0), -1);
        EXPECT_EQ(s.roots.size(), 2u);
    });
}

TEST(IndexUpkeepTest, TheReserveIsBoundedByThePreviousStore)
{
    // No folders at all and a folder that does not exist both give the same fallback estimate.
    EXPECT_EQ(Storage::estimatedEntries({}), 100'000);
    EXPECT_EQ(Storage::estimatedEntries({"/nonexistent/folder"}), 100'000);
    // One volume counts once. /dev rather than /: files made meanwhile by other processes on the
    // system volume would change its count between the two reads.
    EXPECT_EQ(Storage::estimatedEntries({"/dev", "/dev"}), Storage::estimatedEntries({"/dev"}));
    // A shared system volume may report tens of millions of used inodes.
    EXPECT_EQ(Storage::reserveCount(60'000'000, 0), 1'000'000);
    // With a previous store of 3,000,000 entries the bound is 6,000,000, twice as many. The next
    // line has an estimate below the bound, and it is used as it is.
    EXPECT_EQ(Storage::reserveCount(60'000'000, 3'000'000), 6'000'000);
    EXPECT_EQ(Storage::reserveCount(200'000, 3'000'000), 200'000);
}

// How many pages of the range are present.
std::size_t residentPages(const void* from, std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // mincore accepts only a page-aligned address, so the start is rounded down. The mask works
    // because a page size is a power of two.
    const auto start = reinterpret_cast<std::uintptr_t>(from) & ~(page - 1);
    // Includes the bytes gained by rounding down. With 4,096-byte pages, 8,192 bytes starting 100
    // bytes into a page give a length of 8,292, which touches three pages.
    const std::size_t length = reinterpret_cast<std::uintptr_t>(from) + bytes - start;
    std::vector<unsigned char> resident((length + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(start), length, resident.data()) != 0)
        return 0;
    // Only the lowest bit of each byte tells whether the page is present; mincore leaves the
    // others without a defined meaning.
    return static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char bit) { return bit & 1; }));
}

// Compares the present pages with the number the range touches, partly covered ones at both ends
// included: offset 100 and 8,192 bytes give (100 + 8,192 + 4,095) / 4,096 = 3. A failed mincore
// counts 0 pages, so a non-empty range is then reported as not present.
bool allResident(const void* from, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t offset = reinterpret_cast<std::uintptr_t>(from) % page;
    return residentPages(from, bytes) == (offset + bytes + page - 1) / page;
}

// Small pages for this process while it lives, so that what is present shows page by page.
struct NoHugePages {
    NoHugePages() { ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); }
    // Runs on every way out of the test, a failed assertion included, so later tests in this
    // process get huge pages again.
    ~NoHugePages() { ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0); }
};

// The pages a scan's next appends write are claimed once each, right past the end, and made
// present without touching what is stored; claims pause once far enough ahead and go on as the
// end moves.
TEST(IndexUpkeepTest, PagesAheadAreClaimedPastTheEndOnce)
{
    // Declared before the store so that the setting holds when the columns are mapped, and lasts
    // until the store is gone.
    const NoHugePages smallPages;
    IndexStore store;
    store.write([](Storage& s) {
        s.reserve(600'000);   // every column in a mapping of its own
        const std::int32_t root = s.addRoot("/r", 7);
        std::vector<std::vector<HugePages::Prefault>> claims;
        // Claims are collected without being run, so the loop ends because claiming itself pauses
        // at an empty result, not because pages have become present.
        for (auto next = s.claimPagesAhead(); !next.empty(); next = s.claimPagesAhead())
            claims.push_back(std::move(next));
        ASSERT_GT(claims.size(), 1u);
        for (const auto& claim : claims)
            for (const HugePages::Prefault& pages : claim)
                pages.run();
        // Only the root is stored, so index 1 is the first row the next append would write. The
        // names start at their current size for the same reason.
        EXPECT_TRUE(allResident(s.size.data() + 1, 50'000 * sizeof(std::int64_t)));
        EXPECT_TRUE(allResident(s.flags.data() + 1, 50'000 * sizeof(std::uint16_t)));
        EXPECT_TRUE(allResident(s.names.data() + s.names.size(), 500'000));
        // The reserve itself is not made present.
        EXPECT_EQ(residentPages(s.size.data() + 200'000, 200'000 * sizeof(std::int64_t)), 0u);
        // The root's row lies directly before the claimed range, so a prefault that wrote into the
        // columns could damage it.
        EXPECT_EQ(s.mtime[root], 7u);
        EXPECT_EQ(s.nameBytes(root), "/r");

        Listing many;
        // 70,000 entries move the end beyond the 50,000 rows checked above, which is what lets the
        // paused claims go on.
        for (int i = 0; i < 70'000; ++i)
            many.file("f" + std::to_string(i));
        ASSERT_EQ(many.appendTo(s, root).size(), 70'000);
        const auto more = s.claimPagesAhead();
        ASSERT_FALSE(more.empty());
        for (const HugePages::Prefault& pages : more)
            pages.run();
        // With the root, count() is 70,001, so this range begins at the first row not yet written.
        EXPECT_TRUE(allResident(s.fileKey.data() + s.count(), 10'000 * sizeof(std::uint32_t)));
        // The last entry's name sits right before the newly claimed name bytes and must have
        // survived the second round of prefaults.
        EXPECT_EQ(s.nameBytes(s.count() - 1), "f69999");
    });
}

} // namespace
} // namespace vf::test
