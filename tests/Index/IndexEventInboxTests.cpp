/*
 * Checks the inbox that gathers file system events into per-folder refreshes. append() folds a
 * batch into the pending delivery and returns whether the consumer must be woken; take() hands the
 * delivery over and arms the next wake-up. reset() sets the generation, roots and exclusions, and
 * can start a replay during which events pile up without a wake-up. Dropped events and overlong
 * replays surface as an invalidation carrying an event ID.
 */
#include "Index/IndexEventInbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf::test {
namespace {

using Event = FSEventsStream::Event;
using Flag = FSEventsStream::Flag;

Event file(std::string path, std::uint64_t id)
{
    return Event{std::move(path), Flag::itemIsFile, id};
}

// GoogleTest builds a new fixture for every test, so the generation and the inbox are never shared
// between tests.
class IndexEventInboxTest : public ::testing::Test {
protected:
    void SetUp() override { inbox.reset(generation, {"/r"}, {"/r/skip"}); }

    QUuid generation = QUuid::createUuid();
    IndexEventInbox inbox;
};

TEST_F(IndexEventInboxTest, OneWakeUpPerTake)
{
    EXPECT_FALSE(inbox.append({}, generation));
    EXPECT_FALSE(inbox.take().has_value());   // nothing was asked for
    // A batch from another generation is dropped whole: the refresh below names a and b, and the
    // folder's first ID is 7 instead of 5.
    EXPECT_FALSE(inbox.append({file("/r/a", 5)}, QUuid::createUuid()));   // an earlier start
    EXPECT_TRUE(inbox.append({file("/r/a", 7)}, generation));
    // Accepted without a generation, but it returns false because the wake-up for event 7 is still
    // waiting for its take.
    EXPECT_FALSE(inbox.append({file("/r/b/", 9), file("/r/skip/x", 12)}, std::nullopt));
    const auto delivery = inbox.take();
    ASSERT_TRUE(delivery.has_value());
    EXPECT_EQ(delivery->generation, generation);
    EXPECT_EQ(delivery->lastID, 12u);   // the excluded event still counts
    EXPECT_EQ(delivery->folders.size(), 1u);
    EXPECT_EQ(delivery->folders.at("/r"), IndexRefresh::files({"a", "b"}));
    // The folder keeps the ID of its earliest pending event, 7 for a, not 9 for b, while lastID
    // moves on to the newest.
    EXPECT_EQ(delivery->folderEventIDs.at("/r"), 7u);
    EXPECT_FALSE(inbox.take().has_value());
    EXPECT_TRUE(inbox.append({file("/r/c", 13)}, generation));
}

TEST_F(IndexEventInboxTest, ReplayIsGatheredSilentlyUntilHistoryDone)
{
    // The last argument starts a replay; the same appends would ask for a wake-up without it.
    inbox.reset(generation, {"/r"}, {}, true);
    EXPECT_FALSE(inbox.append({file("/r/a", 1)}, generation));
    EXPECT_FALSE(inbox.append({Event{"/r", Flag::mustScanSubDirs, 2}}, generation));
    // History done and root changed together only end the replay.
    EXPECT_TRUE(inbox.append({Event{"", Flag::historyDone | Flag::rootChanged, 3}}, generation));
    auto delivery = inbox.take();
    ASSERT_TRUE(delivery.has_value());
    EXPECT_TRUE(delivery->historyDone);
    EXPECT_FALSE(delivery->invalidation.has_value());
    // The deep rescan of /r at event 2 swallows the single file gathered at event 1.
    EXPECT_EQ(delivery->folders.at("/r"), IndexRefresh::directory(true));
    // Outside the replay, the first drop invalidates and the tree is kept; the second is a deep refresh.
    EXPECT_TRUE(inbox.append({file("/r/x", 4), Event{"/r/d/f", Flag::kernelDropped | Flag::itemIsFile, 5}}, generation));
    delivery = inbox.take();
    ASSERT_TRUE(delivery->invalidation.has_value());
    EXPECT_EQ(delivery->invalidation->id, 5u);
    EXPECT_EQ(delivery->folders.at("/r"), IndexRefresh::files({"x"}));
    EXPECT_TRUE(inbox.append({Event{"/r/d/f", Flag::kernelDropped | Flag::itemIsFile, 6}}, generation));
    delivery = inbox.take();
    EXPECT_FALSE(delivery->invalidation.has_value());
    // The dropped event names a file, so the deep refresh goes to its parent folder, /r/d.
    EXPECT_EQ(delivery->folders.at("/r/d"), IndexRefresh::directory(true));
}

TEST_F(IndexEventInboxTest, TooLongAReplayInvalidates)
{
    // The limit is inclusive: 250,000 replayed events stay silent, one more asks for a wake-up.
    // Names repeat every 100 events, so it is the events that are counted, not distinct paths.
    for (const std::int64_t events : {250'000, 250'001}) {
        inbox.reset(generation, {"/r"}, {}, true);
        std::vector<Event> batch;
        for (std::int64_t n = 1; n <= events; ++n)
            batch.push_back(file("/r/f" + std::to_string(n % 100), static_cast<std::uint64_t>(n)));
        EXPECT_EQ(inbox.append(batch, generation), events > 250'000) << events;
        if (events > 250'000) {
            const auto delivery = inbox.take();
            ASSERT_TRUE(delivery->invalidation.has_value());
            EXPECT_EQ(delivery->invalidation->id, 250'001u);
            // The invalidation replaces the gathered refreshes, so no partial work is delivered
            // beside it.
            EXPECT_TRUE(delivery->folders.empty());
        }
    }
}

TEST_F(IndexEventInboxTest, TenThousandFoldersStayWithinTheLimit)
{
    inbox.reset(generation, {"/home/u"});
    std::vector<Event> batch;
    // Builds 100 folders p with 100 folders q in each, one file per q. Event 1,234 (n = 1,233),
    // for example, lands in p12/q33. That is 10,000 folders against a limit of 4,096.
    for (int n = 0; n < 10'000; ++n)
        batch.push_back(file("/home/u/p" + std::to_string(n / 100) + "/q" + std::to_string(n % 100) + "/f",
                             static_cast<std::uint64_t>(n + 1)));
    EXPECT_TRUE(inbox.append(batch, generation));
    const auto delivery = inbox.take();
    EXPECT_LE(delivery->folders.size(), 4096u);
    // Folding into parents has to stop before everything collapses into the single root.
    EXPECT_GT(delivery->folders.size(), 1u);
    EXPECT_EQ(delivery->lastID, 10'000u);
}

} // namespace
} // namespace vf::test
