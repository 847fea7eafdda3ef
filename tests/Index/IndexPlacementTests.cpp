#include "Listing.h"

#include "Index/IndexScanner.h"
#include "Index/IndexStore.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vf::test {
namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;

Storage::Staged staged(const Listing& listing, std::int32_t parent)
{
    Storage::Staged staged;
    staged.add(parent, listing.items, listing.names);
    return staged;
}

std::vector<std::string> childNames(const Storage& s, std::int32_t folder)
{
    std::vector<std::string> names;
    for (const std::int32_t child : s.children(folder))
        names.emplace_back(s.nameBytes(child));
    return names;
}

// Two workers place their batches one after the other; the second one is written first. Readers
// see neither until the first is written too, then both, whole and linked to their folders.
TEST(IndexPlacementTest, RowsShowOnceEveryRowPlacedBeforeThemIsWritten)
{
    IndexStore store;
    std::int32_t a = -1;
    std::int32_t b = -1;
    store.write([&](Storage& s) {
        s.reserve(100);   // no growing, which would wait for the first batch
        const std::int32_t root = s.addRoot("/r", 0);
        const auto range = Listing().folder("a").folder(".b").appendTo(s, root);
        a = range.lower;
        b = range.lower + 1;
        ASSERT_EQ(s.nameBytes(a), "a");
    });
    const Storage::Staged first = staged(Listing().file("one").file("two").file("three"), a);
    const Storage::Staged second = staged(Listing().file("four", 40).folder("five"), b);
    auto placeOf = [&store](const Storage::Staged& batch) {
        return store.writePlacing([&](Storage& s) { return s.place(batch); });
    };
    Storage::Placement placedFirst = placeOf(first);
    Storage::Placement placedSecond = placeOf(second);
    EXPECT_EQ(placedFirst.listings().front().range, (IndexStore::IdRange{3, 6}));
    EXPECT_EQ(placedSecond.listings().front().range, (IndexStore::IdRange{6, 8}));

    placedSecond.fill(second);
    store.publishFilled();
    store.read([&](const Storage& s) {
        EXPECT_EQ(s.count(), 3);
        EXPECT_TRUE(s.children(a).empty());
        EXPECT_TRUE(s.children(b).empty());
        EXPECT_FALSE(s.lookup("/r/.b/four").has_value());
        s.withColumns([](const Storage::Columns& c) {
            EXPECT_EQ(c.parent.size(), 3u);
            EXPECT_EQ(c.names.size(), 5u);   // "/r", "a", ".b"
        });
    });

    placedFirst.fill(first);
    store.publishFilled();
    store.read([&](const Storage& s) {
        EXPECT_EQ(s.count(), 8);
        EXPECT_EQ(childNames(s, a), (std::vector<std::string>{"one", "two", "three"}));
        EXPECT_EQ(childNames(s, b), (std::vector<std::string>{"four", "five"}));
        const std::optional<std::int32_t> four = s.lookup("/r/.b/four");
        ASSERT_TRUE(four.has_value());
        EXPECT_EQ(s.size[*four], 40);
        EXPECT_EQ(s.parent[*four], b);
        // Rows below a hidden folder inherit its bit; a folder starts unread.
        EXPECT_TRUE(s.flags[*four] & Flag::hidden);
        const std::int32_t five = *s.lookup("/r/.b/five");
        EXPECT_EQ(s.flags[five] & (Flag::directory | Flag::unreadDirectory), Flag::directory | Flag::unreadDirectory);
        EXPECT_EQ(s.path(five), "/r/.b/five");
        EXPECT_FALSE(s.flags[*s.lookup("/r/a/one")] & Flag::hidden);
    });
}

// A batch too big for the columns' room makes them grow, which moves them: that waits until the
// batch another worker placed before is written, and its rows come along.
TEST(IndexPlacementTest, GrowingWaitsForRowsBeingWritten)
{
    IndexStore store;
    std::int32_t root = -1;
    store.write([&](Storage& s) { root = s.addRoot("/r", 0); });
    Listing few;
    for (int i = 0; i < 5; ++i)
        few.file("few" + std::to_string(i), i);
    Listing many;
    for (int i = 0; i < 200'000; ++i)
        many.file("many" + std::to_string(i), i);
    const Storage::Staged small = staged(few, root);
    const Storage::Staged big = staged(many, root);
    Storage::Placement placedSmall = store.writePlacing([&](Storage& s) {
        EXPECT_LT(s.parent.capacity(), 200'000u);
        return s.place(small);
    });

    std::atomic<bool> placedBig = false;
    std::thread other([&] {
        Storage::Placement placement = store.writePlacing([&](Storage& s) { return s.place(big); });
        placedBig = true;
        placement.fill(big);
        store.publishFilled();
    });
    // The other worker holds the lock while it waits for the small batch.
    while (store.tryRead([](const Storage&) {}) && !placedBig)
        std::this_thread::yield();
    EXPECT_FALSE(placedBig) << "the columns grew while rows placed before were unwritten";
    placedSmall.fill(small);
    other.join();

    store.write([&](Storage& s) {
        ASSERT_EQ(s.count(), 1 + 5 + 200'000);
        for (std::int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(s.nameBytes(1 + i), "few" + std::to_string(i));
            EXPECT_EQ(s.size[static_cast<std::size_t>(1 + i)], i);
        }
        EXPECT_EQ(s.nameBytes(6 + 199'999), "many199999");
        EXPECT_EQ(s.parent[6 + 199'999], root);
        EXPECT_EQ(s.children(root).size(), 200'005u);
    });
}

// Readers beside a parallel scan (the workers themselves, before each folder they read) only
// ever see whole rows: every entry they can count has its name and its folder, and every child
// list they follow holds entries of that folder only.
TEST(IndexPlacementTest, ReadersBesideAParallelScanSeeOnlyWholeRows)
{
    TempTree tree;
    for (int folder = 0; folder < 40; ++folder)
        for (int file = 0; file < 60; ++file)
            tree.file("d" + std::to_string(folder) + "/e" + std::to_string(file % 6) + "/f" + std::to_string(file));
    const std::string root = tree.root();
    auto store = std::make_shared<IndexStore>();
    std::int32_t rootId = -1;
    store->write([&](Storage& s) { rootId = s.addRoot(root, 0); });

    std::atomic<int> torn = 0;
    std::atomic<std::int32_t> mostSeen = 0;
    IndexScanner scanner(store, {}, {}, [&] {
        store->read([&](const Storage& s) {
            mostSeen = std::max(mostSeen.load(), s.count());
            for (std::int32_t id = rootId + 1; id < s.count(); ++id) {
                if (s.nameBytes(id).empty() || s.parent[id] < 0 || s.parent[id] >= id)
                    ++torn;
                if (s.isDirectory(id))
                    for (const std::int32_t child : s.children(id))
                        if (child >= s.count() || s.parent[child] != id)
                            ++torn;
            }
        });
        return false;
    });
    scanner.scan({{rootId, root}}, 8);
    EXPECT_FALSE(scanner.isCancelled());
    EXPECT_EQ(torn, 0);
    EXPECT_GT(mostSeen, 1) << "no worker read a store with rows in it";
    store->read([&](const Storage& s) {
        EXPECT_EQ(s.count(), 1 + 40 + 40 * 6 + 40 * 60);
        EXPECT_EQ(s.children(rootId).size(), 40u);
    });
}

} // namespace
} // namespace vf::test
