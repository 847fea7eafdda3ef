#include "Browser/BatchPacing.h"
#include "Browser/BrowserOrdering.h"
#include "PaneModelFixtures.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::file;

// A batch of one entry named `name`, at `position`, in a listing of `count` once it is in.
ListingUpdate batchOf(const std::string& name, int position, std::size_t count)
{
    ListingUpdate batch;
    batch.isBatch = true;
    batch.entries = BrowserOrdering::keyed({file("/d/" + name)});
    batch.positions = {position};
    batch.count = count;
    return batch;
}

struct Paced {
    std::chrono::steady_clock::time_point now {};
    BatchPacing pacing {[this] { return now; }};
};

TEST(BatchPacing, ALongListTakesABatchOnlyAfterAPauseAndTheLastAtOnce)
{
    const std::size_t rows = 500'000;   // a pause of 100 ms
    struct Case {
        const char* what;
        std::size_t rows;
        std::chrono::milliseconds since;   // since the last listing shown
        bool last;
        bool waits;
    };
    const std::vector<Case> cases {
        {"a short list", BatchPacing::kPacedFrom - 1, 0ms, false, false},
        {"soon after the last shown", rows, 10ms, false, true},
        {"after the pause", rows, 100ms, false, false},
        {"the last batch", rows, 0ms, true, false},
    };
    for (const auto& c : cases) {
        Paced p;
        p.pacing.shown();
        p.now += c.since;
        const auto now = p.pacing.take(batchOf("a", 0, c.rows), 1, c.last, c.rows);
        EXPECT_EQ(!now, c.waits) << c.what;
        EXPECT_EQ(p.pacing.wait().has_value(), c.waits) << c.what;
    }
}

// A list that took long to take the last batch pauses longer before the next: at least four
// times that long, whatever the rows say.
TEST(BatchPacing, TheNextPauseIsAtLeastFourTimesWhatTheLastBatchCost)
{
    const std::size_t rows = 500'000;   // a pause of 100 ms by the rows
    struct Case {
        const char* what;
        std::chrono::milliseconds cost;    // from handing out the batch until it was shown
        std::chrono::milliseconds since;   // since it was shown
        bool waits;
    };
    const std::vector<Case> cases {
        {"a cheap batch, after the pause by the rows", 5ms, 110ms, false},
        {"a costly batch, after the pause by the rows", 50ms, 110ms, true},
        {"a costly batch, after four times its cost", 50ms, 210ms, false},
    };
    for (const auto& c : cases) {
        Paced p;
        ASSERT_TRUE(p.pacing.take(batchOf("a", 0, rows), 1, false, rows)) << c.what;
        p.now += c.cost;
        p.pacing.shown();
        p.now += c.since;
        EXPECT_EQ(!p.pacing.take(batchOf("b", 1, rows + 1), 1, false, rows + 1), c.waits) << c.what;
    }
}

TEST(BatchPacing, WaitingBatchesJoinTheNextAndGoWithAnotherGeneration)
{
    Paced p;
    p.pacing.shown();
    // Listed: 200,000 rows; "b" lands at 10, then "a" before it at 3.
    ASSERT_FALSE(p.pacing.take(batchOf("b", 10, 200'001), 1, false, 200'001));
    EXPECT_EQ(p.pacing.wait(), 40ms);
    p.now += 30ms;
    EXPECT_EQ(p.pacing.wait(), 10ms);
    ASSERT_FALSE(p.pacing.take(batchOf("a", 3, 200'002), 1, false, 200'002));
    const auto joined = p.pacing.release(1);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->positions, (std::vector<int> {3, 11}));
    EXPECT_EQ(joined->count, 200'002u);
    EXPECT_FALSE(p.pacing.wait());

    // A batch of a read that was replaced never shows: not when released, not with the next read.
    ASSERT_FALSE(p.pacing.take(batchOf("c", 0, 200'001), 1, false, 200'001));
    EXPECT_FALSE(p.pacing.release(2));
    ASSERT_FALSE(p.pacing.take(batchOf("d", 5, 200'001), 2, false, 200'001));
    const auto next = p.pacing.take(batchOf("e", 0, 200'002), 3, true, 200'002);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->positions, (std::vector<int> {0}));
}

} // namespace
} // namespace vf
