#include "Browser/BatchPacing.h"
#include "Browser/BrowserOrdering.h"
#include "PaneModelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// A batch of `rows` entries named `name`-0, `name`-1, ... at consecutive positions from `position`.
ListingUpdate batchOf(const std::string& name, int position, std::size_t count, std::size_t rows)
{
    std::vector<FileEntry> entries;
    ListingUpdate batch;
    for (std::size_t i = 0; i < rows; ++i) {
        entries.push_back(file("/d/" + name + "-" + std::to_string(i)));
        batch.positions.push_back(position + int(i));
    }
    batch.isBatch = true;
    batch.entries = BrowserOrdering::keyed(std::move(entries));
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
    const std::size_t share = BatchPacing::joinedAtLeast(rows);   // the fewest rows a hand-over brings
    struct Case {
        const char* what;
        std::size_t rows;
        std::size_t brought;
        std::chrono::milliseconds since;   // since the last listing shown
        bool last;
        bool waits;
    };
    const std::vector<Case> cases {
        {"a short list", BatchPacing::kPacedFrom - 1, 1, 0ms, false, false},
        {"soon after the last shown", rows, share, 10ms, false, true},
        {"after the pause", rows, share, 100ms, false, false},
        {"after the pause, too few rows", rows, share - 1, 100ms, false, true},
        {"the last batch", rows, 1, 0ms, true, false},
    };
    for (const auto& c : cases) {
        Paced p;
        p.pacing.shown();
        p.now += c.since;
        const auto now = p.pacing.take(batchOf("a", 0, c.rows, c.brought), 1, c.last, c.rows);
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
        const std::size_t share = rows / 63 + 1;   // at least its share of the rows once in
        EXPECT_EQ(!p.pacing.take(batchOf("b", 1, rows + share, share), 1, false, rows + share), c.waits) << c.what;
    }
}

TEST(BatchPacing, WaitingBatchesJoinTheNextAndGoWithAnotherGeneration)
{
    Paced p;
    p.pacing.shown();
    // Listed: 196,900 rows; "b" brings a hand-over's share at 10 on, then "a" lands before it at 3.
    const std::size_t share = 3'126;
    ASSERT_GE(share, BatchPacing::joinedAtLeast(196'900 + share));
    ASSERT_FALSE(p.pacing.take(batchOf("b", 10, 196'900 + share, share), 1, false, 196'900 + share));
    EXPECT_EQ(p.pacing.wait(), 40ms);
    p.now += 30ms;
    EXPECT_EQ(p.pacing.wait(), 10ms);
    ASSERT_FALSE(p.pacing.take(batchOf("a", 3, 196'901 + share), 1, false, 196'901 + share));
    const auto joined = p.pacing.release(1);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->positions.size(), share + 1);
    EXPECT_EQ(joined->positions[0], 3);
    EXPECT_EQ(joined->positions[1], 11);
    EXPECT_EQ(joined->positions.back(), int(11 + share - 1));
    EXPECT_EQ(joined->count, 196'901u + share);
    EXPECT_FALSE(p.pacing.wait());

    // A batch of a read that was replaced never shows: not when released, not with the next read.
    ASSERT_FALSE(p.pacing.take(batchOf("c", 0, 200'001), 1, false, 200'001));
    EXPECT_FALSE(p.pacing.release(2));
    ASSERT_FALSE(p.pacing.take(batchOf("d", 5, 200'001), 2, false, 200'001));
    const auto next = p.pacing.take(batchOf("e", 0, 200'002), 3, true, 200'002);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->positions, (std::vector<int> {0}));
}

// A long list's hand-over brings at least its share of the rows, whatever the pause says, so
// that it moves a bounded number of shown rows per row it brings; fewer go only once the read
// went quiet (a slow read still shows what it brought) or the last hand-over is long ago.
TEST(BatchPacing, AHandOverWaitsForItsShareOfTheRowsUntilTheReadGoesQuiet)
{
    const std::size_t rows = 500'000;   // a pause of 100 ms
    const std::size_t share = BatchPacing::joinedAtLeast(rows);
    struct Case {
        const char* what;
        std::chrono::milliseconds between;   // between batches of 100 rows
        std::chrono::milliseconds shownAfter;   // when what waits goes, since the last shown
    };
    const std::vector<Case> cases {
        {"batches keep coming", 100ms, BatchPacing::kLongestWait},
        {"the read went quiet", 1000ms, 100ms + BatchPacing::kQuietRead},
    };
    for (const Case& c : cases) {
        Paced p;
        p.pacing.shown();
        const auto shownAt = p.now;
        std::size_t listed = rows - share;
        std::optional<ListingUpdate> out;
        // A batch of 100 rows after each pause of `between`, until what waits goes.
        for (int i = 0; !out && i < 1000; ++i) {
            p.now += 100ms;
            listed += 100;
            out = p.pacing.take(batchOf("b" + std::to_string(i), 0, listed, 100), 1, false, listed);
            if (out)
                break;
            const auto wait = p.pacing.wait();
            ASSERT_TRUE(wait) << c.what;
            if (*wait < c.between) {
                p.now += *wait;
                ASSERT_EQ(p.pacing.wait(), 0ms) << c.what;
                out = p.pacing.release(1);
                ASSERT_TRUE(out) << c.what;
                break;
            }
            p.now += c.between - 100ms;
        }
        ASSERT_TRUE(out) << c.what;
        EXPECT_LT(out->size(), share) << c.what;
        EXPECT_EQ(p.now - shownAt, c.shownAfter) << c.what;
    }
}

// Batches that wait are joined as they come; each join moves the rows of both. Joined as a
// binary counter adds, a row is moved a logarithmic number of times, not once per later batch.
TEST(BatchPacing, WaitingBatchesJoinMovingEachRowALogarithmicNumberOfTimes)
{
    Paced p;
    p.pacing.shown();
    const std::size_t rows = 200'000;
    const int batches = 64;
    for (int i = 0; i < batches; ++i)
        ASSERT_FALSE(p.pacing.take(batchOf("n" + std::to_string(i), i, rows + std::size_t(i) + 1), 1, false,
                                   rows + std::size_t(i) + 1));
    const auto joined = p.pacing.release(1);
    ASSERT_TRUE(joined);
    std::vector<int> expected(batches);
    for (int i = 0; i < batches; ++i)
        expected[std::size_t(i)] = i;
    EXPECT_EQ(joined->positions, expected);
    ASSERT_EQ(joined->entries.size(), std::size_t(batches));
    for (int i = 0; i < batches; ++i)
        EXPECT_EQ(joined->entries[std::size_t(i)].entry.name(), "n" + std::to_string(i));
    // log2(64) + 1 moves a row at most; one join after another moved 2,079 rows.
    EXPECT_LE(p.pacing.rowsMovedByJoins(), std::size_t(batches) * 7);
}

// A streamed read of a long folder, as the loader hands it over: a batch of 8,192 rows every
// 8 ms, each landing spread over the rows before it. Every hand-over moves the rows shown after
// its first new one, so the rows shown before it bound what it costs; a hand-over carrying a
// fixed number of rows cost a list of millions its whole length for every 16,384 rows.
TEST(BatchPacing, AHandOverOfALongReadMovesABoundedNumberOfShownRowsPerRowItBrings)
{
    constexpr std::size_t batchSize = 8'192;
    const auto node = std::make_shared<FileNode>(file("/d/a"));
    // A batch in nodes, all one node: only the rows' number and places matter here.
    const auto batchInto = [&node](std::size_t before) {
        ListingUpdate batch;
        batch.isBatch = true;
        batch.count = before + batchSize;
        batch.nodes.assign(batchSize, node);
        batch.positions.resize(batchSize);
        for (std::size_t j = 0; j < batchSize; ++j)
            batch.positions[j] = int(j * batch.count / batchSize);
        return batch;
    };
    for (const std::size_t total : {std::size_t(2'000'000), std::size_t(10'000'000)}) {
        Paced p;
        struct HandOver {
            std::size_t shownBefore, brought;
        };
        std::vector<HandOver> handOvers;
        std::size_t shown = 0;
        const auto handOver = [&](const std::optional<ListingUpdate>& update) {
            if (!update)
                return;
            handOvers.push_back({shown, update->size()});
            shown += update->size();
            p.pacing.shown();
        };
        const std::size_t batches = total / batchSize;
        for (std::size_t b = 0; b < batches; ++b) {
            const auto arrives = std::chrono::steady_clock::time_point {} + std::chrono::microseconds(b * batchSize);
            // The pause of what waits may end before the next batch comes.
            if (const auto wait = p.pacing.wait(); wait && p.now + *wait <= arrives) {
                p.now += *wait;
                handOver(p.pacing.release(1));
            }
            p.now = std::max(p.now, arrives);
            handOver(p.pacing.take(batchInto(b * batchSize), 1, b + 1 == batches, (b + 1) * batchSize));
        }
        ASSERT_EQ(shown, batches * batchSize) << total;
        const std::size_t longFrom = BatchPacing::kRowsMovedPerJoined * BatchPacing::kJoinedAtMost;
        std::size_t checked = 0;
        for (std::size_t i = 0; i + 1 < handOvers.size(); ++i) {
            const HandOver& h = handOvers[i];
            if (h.shownBefore < longFrom)
                continue;
            ++checked;
            EXPECT_LE(h.shownBefore, BatchPacing::kRowsMovedPerJoined * h.brought)
                << total << " rows: " << h.brought << " rows into " << h.shownBefore;
        }
        EXPECT_GT(checked, 10u) << total;
    }
}

} // namespace
} // namespace vf
