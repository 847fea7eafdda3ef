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

} // namespace
} // namespace vf
