#include "Browser/SpliceIn.h"

#include "Platform/CpuPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vf {
namespace {

using Items = std::vector<std::shared_ptr<int>>;

Items itemsCounting(int from, int count)
{
    Items items;
    items.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        items.push_back(std::make_shared<int>(from + i));
    return items;
}

// A long list outgrows its storage into the room made ahead on the pool: every item keeps its
// place and its only other owner (no copy, no item dropped or doubled), and the new ones go in at
// their positions, wherever they fall.
TEST(SpliceIn, ALongListGrowsIntoTheRoomMadeAheadWithEveryItemInPlace)
{
    const int listed = int(kSpareRoomFrom);
    struct Case {
        const char* name;
        std::vector<int> positions;   // of the added items once in
    };
    const std::vector<Case> cases {
        {"before every item", {0, 1, 2}},
        {"spread out", {0, 5, listed / 2, listed + 2}},
        {"after every item", {listed, listed + 1}},
    };
    for (const Case& c : cases) {
        Items list = itemsCounting(0, listed);
        list.shrink_to_fit();
        const Items held = list;   // a second owner of each listed item
        const Items added = itemsCounting(-100, int(c.positions.size()));

        SpareRoom<Items> spare;
        spare.prepare(std::size_t(listed) * 2, &touchedRoom<std::shared_ptr<int>>);
        cpuPool().waitForDone();
        spliceIn(list, c.positions, added, spare);

        EXPECT_GE(list.capacity(), std::size_t(listed) * 2) << c.name << ": the room made ahead is used";
        ASSERT_EQ(list.size(), std::size_t(listed) + added.size()) << c.name;
        std::size_t next = 0;   // the next listed item
        for (std::size_t at = 0, k = 0; at < list.size(); ++at) {
            if (k < c.positions.size() && c.positions[k] == int(at)) {
                EXPECT_EQ(list[at], added[k]) << c.name << " at " << at;
                ++k;
                continue;
            }
            ASSERT_EQ(list[at], held[next]) << c.name << " at " << at;
            ++next;
        }
        EXPECT_EQ(next, held.size()) << c.name;
        cpuPool().waitForDone();   // the old storage is let go on the pool
        for (const auto& item : held)
            ASSERT_EQ(item.use_count(), 2) << c.name;
    }
}

// Room asked for but too small, or not asked for, leaves the list to grow as a vector does.
TEST(SpliceIn, RoomTooSmallForTheListIsNotUsed)
{
    Items list = itemsCounting(0, int(kSpareRoomFrom));
    list.shrink_to_fit();
    SpareRoom<Items> spare;
    spare.prepare(list.size(), &touchedRoom<std::shared_ptr<int>>);
    cpuPool().waitForDone();
    spliceIn(list, {0}, itemsCounting(-1, 1), spare);
    ASSERT_EQ(list.size(), kSpareRoomFrom + 1);
    EXPECT_EQ(*list.front(), -1);
    EXPECT_EQ(*list.back(), int(kSpareRoomFrom) - 1);
    EXPECT_FALSE(spare.take(kSpareRoomFrom + 1).has_value());
    EXPECT_TRUE(spare.take(kSpareRoomFrom).has_value()) << "the small room was left as it was";
}

// Items handed over as an rvalue are moved in at their positions: each has the owners it had (the
// list instead of the batch), and the batch is left empty.
TEST(SpliceIn, ItemsMovedInKeepTheirOwnersAndLeaveTheBatchEmpty)
{
    Items list = itemsCounting(0, 4);
    Items added = itemsCounting(-100, 3);
    const Items heldAdded = added;
    const Items heldListed = list;
    spliceIn(list, {0, 3, 6}, std::move(added));
    EXPECT_TRUE(added.empty());
    const std::vector<int> expected {-100, 0, 1, -99, 2, 3, -98};
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t at = 0; at < list.size(); ++at)
        EXPECT_EQ(*list[at], expected[at]) << "at " << at;
    for (const auto& item : heldAdded)
        EXPECT_EQ(item.use_count(), 2);
    for (const auto& item : heldListed)
        EXPECT_EQ(item.use_count(), 2);
}

// A long list is spliced into the storage its last splice left behind, or room made ahead, in
// chunks on several threads: every item lands where inserting them one by one puts it, across the
// chunks' edges too, and each keeps its owners (none copied, none dropped, nothing left behind
// destroyed, now or when it is let go).
TEST(SpliceIn, ALongListSplicedApartHasEveryItemInPlaceAndOwnedOnce)
{
    const int listed = int(kSplicedApartFrom);
    const int edge = 1 << 15;   // a chunk's
    struct Case {
        const char* name;
        std::vector<std::vector<int>> batches;   // positions once in
        bool moved = false;                      // added as an rvalue
        bool room = true;                        // room made ahead for the first batch
    };
    const std::vector<Case> cases {
        {"spread, at chunk edges", {{0, edge - 1, edge, edge + 1, listed / 2}, {5, 2 * edge, listed + 4}}},
        {"moved in, at both ends", {{0, 1, 2}, {listed + 3, listed + 4}}, true},
        {"a run across an edge, then after every item", {{edge - 2, edge - 1, edge, edge + 1}, {listed + 4, listed + 5}}},
        {"no storage apart at first: in place", {{3, edge}, {edge + 7}}, false, false},
    };
    for (const Case& c : cases) {
        Items list = itemsCounting(0, listed);
        list.reserve(std::size_t(listed) + 16);
        const Items held = list;
        Items expected = list;
        Items allAdded;
        SpareRoom<Items> spare;
        if (c.room)
            spare.prepare(std::size_t(listed) * 2, &touchedRoom<std::shared_ptr<int>>);
        cpuPool().waitForDone();
        SplicedOut<std::shared_ptr<int>> out;
        const void* first = list.data();
        for (std::size_t b = 0; b < c.batches.size(); ++b) {
            const std::vector<int>& positions = c.batches[b];
            Items added = itemsCounting(-1000 * int(b + 1), int(positions.size()));
            allAdded.insert(allAdded.end(), added.begin(), added.end());
            for (std::size_t k = 0; k < positions.size(); ++k)
                expected.insert(expected.begin() + positions[k], added[k]);
            const void* before = list.data();
            if (c.moved)
                spliceInApart(list, positions, std::move(added), spare, out);
            else
                spliceInApart(list, positions, added, spare, out);
            if (c.room || b > 0) {
                EXPECT_NE(list.data(), before) << c.name << ", batch " << b << ": built apart";
            } else {
                EXPECT_EQ(list.data(), before) << c.name << ", batch " << b << ": in place";
            }
            if (c.room && b == 1) {
                EXPECT_EQ(list.data(), first) << c.name << ": into the storage left behind";
            }
            ASSERT_EQ(list.size(), expected.size()) << c.name;
            for (std::size_t at = 0; at < list.size(); ++at)
                ASSERT_EQ(list[at], expected[at]) << c.name << ", batch " << b << " at " << at;
            cpuPool().waitForDone();
        }
        expected.clear();
        out.drop();
        cpuPool().waitForDone();
        for (const auto& item : held)
            ASSERT_EQ(item.use_count(), 2) << c.name;
        for (const auto& item : allAdded)
            ASSERT_EQ(item.use_count(), 2) << c.name;
    }
}

} // namespace
} // namespace vf
