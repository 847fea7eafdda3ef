/*
 * Checks the small values a transfer is planned and tracked with, using paths only as names and
 * never touching the disk. The ordering tests cover where a waiting job moves and the numbers and
 * titles behind each order. The others cover how an item recognises the file it was planned for,
 * what a new item starts with, which states count as active, and how a move is turned around.
 */
#include "Transfers/TransferItem.h"
#include "Transfers/TransferMove.h"
#include "Transfers/TransferOrder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vf {
namespace {

// One question and its answer: position is the job's own place in the list, among holds the places
// of the waiting jobs in its lane, and expected is the place to move to, or nullopt when there is
// no move to make.
struct OrderingCase {
    int position;
    std::vector<int> among;
    TransferOrder order;
    std::optional<int> expected;
};

TEST(TransferOrderingTest, AnswersWhereAWaitingJobGoes)
{
    // Lane neighbours are two places apart here, so a step must go by the lane and not by plain
    // arithmetic: from 3, earlier gives 1 and later gives 5, not 2 and 4. The lane's first job
    // gets no answer for next even though place 0 lies ahead of it, and a position outside the
    // lane, such as 7, gets none for any order.
    const std::vector<int> lane{1, 3, 5};
    const OrderingCase cases[] = {
        {3, lane, TransferOrder::next, 0},
        {3, lane, TransferOrder::earlier, 1},
        {3, lane, TransferOrder::later, 5},
        {1, lane, TransferOrder::next, std::nullopt},
        {1, lane, TransferOrder::earlier, std::nullopt},
        {1, lane, TransferOrder::later, 3},
        {5, lane, TransferOrder::later, std::nullopt},
        // Next is the very front of the priority list, not the lane's first waiting job.
        {5, lane, TransferOrder::next, 0},
        {7, lane, TransferOrder::next, std::nullopt},
        {7, lane, TransferOrder::earlier, std::nullopt},
        {7, lane, TransferOrder::later, std::nullopt},
        {4, {4}, TransferOrder::next, std::nullopt},
        {4, {4}, TransferOrder::earlier, std::nullopt},
        {4, {4}, TransferOrder::later, std::nullopt},
        {0, {}, TransferOrder::later, std::nullopt},
    };
    for (const OrderingCase& c : cases) {
        EXPECT_EQ(TransferOrdering::destination(c.position, c.among, c.order), c.expected)
            << "position " << c.position << " order " << rawValue(c.order);
    }
}

TEST(TransferOrderTest, RawValuesAndTitles)
{
    EXPECT_EQ(transferOrder(0), TransferOrder::next);
    EXPECT_EQ(transferOrder(1), TransferOrder::earlier);
    EXPECT_EQ(transferOrder(2), TransferOrder::later);
    // Numbers just past either end give nullopt instead of being cast to an order that does not
    // exist.
    EXPECT_EQ(transferOrder(3), std::nullopt);
    EXPECT_EQ(transferOrder(-1), std::nullopt);
    ASSERT_EQ(allTransferOrders.size(), 3u);
    // Index and raw value must agree, so reordering the array or renumbering the enum fails here.
    for (std::size_t i = 0; i < allTransferOrders.size(); ++i)
        EXPECT_EQ(rawValue(allTransferOrders[i]), static_cast<int>(i));
    EXPECT_EQ(title(TransferOrder::next), "Run Next");
    EXPECT_EQ(title(TransferOrder::earlier), "Move Up");
    EXPECT_EQ(title(TransferOrder::later), "Move Down");
}

TEST(TransferItemTest, MeansComparesEveryFieldOfTheIdentity)
{
    const FileIdentity planned{7, 42, 1'700'000'000, 123};
    // Without an expected identity the item accepts whatever is found, even nothing.
    TransferItem unrecorded{URL::fileURL("/a"), URL::fileURL("/b"), TransferItem::Operation::copy};
    EXPECT_TRUE(unrecorded.means(std::nullopt));
    EXPECT_TRUE(unrecorded.means(FileIdentity{1, 2, 3, 4}));

    TransferItem recorded = unrecorded;
    recorded.expected = planned;
    EXPECT_TRUE(recorded.means(planned));
    // Once an identity is recorded, a missing file no longer passes.
    EXPECT_FALSE(recorded.means(std::nullopt));
    // Each copy differs from the plan in a single field, so a comparison that left one field out
    // would accept exactly that copy.
    FileIdentity otherDevice = planned, otherInode = planned, otherSeconds = planned, otherNanoseconds = planned;
    otherDevice.device += 1;
    otherInode.inode += 1;
    otherSeconds.birthSeconds += 1;
    otherNanoseconds.birthNanoseconds += 1;
    for (const FileIdentity& changed : {otherDevice, otherInode, otherSeconds, otherNanoseconds})
        EXPECT_FALSE(recorded.means(changed));
}

TEST(TransferItemTest, DefaultsOfAPlannedItem)
{
    const TransferItem item{URL::fileURL("/a"), URL::fileURL("/b"), TransferItem::Operation::rename};
    EXPECT_EQ(item.decision, std::nullopt);
    EXPECT_FALSE(item.copyStyleName);
    EXPECT_EQ(item.bytes, 0);
    // An item counts as one file until told otherwise, while its bytes start at 0.
    EXPECT_EQ(item.files, 1);
    EXPECT_EQ(item.outcome, TransferItem::Outcome::pending);
}

TEST(TransferStateTest, ActiveStates)
{
    EXPECT_TRUE(isActive(TransferState::queued));
    EXPECT_TRUE(isActive(TransferState::scanning));
    EXPECT_TRUE(isActive(TransferState::running));
    // A paused job is still active; only the three end states below are not.
    EXPECT_TRUE(isActive(TransferState::paused));
    EXPECT_FALSE(isActive(TransferState::finished));
    EXPECT_FALSE(isActive(TransferState::failed));
    EXPECT_FALSE(isActive(TransferState::cancelled));
}

TEST(TransferMoveTest, ReversedTwiceIsTheSameMove)
{
    const TransferMove move{URL::fileURL("/from/a"), URL::fileURL("/to/a")};
    EXPECT_EQ(move.reversed().from, move.to);
    EXPECT_EQ(move.reversed().to, move.from);
    EXPECT_NE(move.reversed(), move);
    EXPECT_EQ(move.reversed().reversed(), move);
}

} // namespace
} // namespace vf
