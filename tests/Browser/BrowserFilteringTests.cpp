/*
 * Drives text filtering of a listing and its delayed resorting. A match either finishes inside the
 * call or goes on in a task, which asks the last constructor callback whether it may publish and
 * reports a shown result through the one before it. The tests therefore check the listing before
 * the queue has run, wait with waitUntil until the result is there, and use drainQueued to show
 * that a cancelled match adds nothing later. Resorting is tested against FakeTimers, whose clock
 * moves when a test calls advance, and once against the live timer.
 */
#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserResorting.h"
#include "PaneModelFixtures.h"
#include "Platform/ResumeContext.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace vf {
namespace {

using test::file;
using test::waitUntil;

// Even positions get .png and odd ones .txt, so "png" matches the larger half: 1000 of 2000
// entries, 1001 of 2001.
std::vector<FileEntry> numbered(std::size_t count)
{
    std::vector<FileEntry> entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back(file("/f/item" + std::to_string(i) + (i % 2 ? ".txt" : ".png")));
    return entries;
}

struct Shown {
    std::vector<std::pair<QString, bool>> calls;
};

// filtering comes last because its callbacks reach the other members through this: they are built
// before it and destroyed after it. The callbacks hold the fixture's address, so a fixture must
// stay where it was built.
struct FilterFixture {
    BrowserListing listing;
    Shown shown;
    bool canPublish = true;
    std::function<void()> beforePublish;   // runs once, when a finished match asks to publish
    BrowserFiltering filtering {listing,
                                [this](const QString& text, bool keep) { shown.calls.emplace_back(text, keep); },
                                [this] {
                                    // The hook is emptied before it runs, so when the repeated
                                    // match asks again, the listing is not replaced a second time.
                                    if (auto hook = std::exchange(beforePublish, nullptr))
                                        hook();
                                    return canPublish;
                                }};
};

TEST(BrowserFiltering, FiltersUpTo2000NodesAtOnceAndMoreInATask)
{
    // 2000 is the last size matched inside the call, 2001 the first that goes to a task.
    for (std::size_t count : {std::size_t(2000), std::size_t(2001)}) {
        FilterFixture f;
        f.listing.replace(numbered(count), true, true, {});
        f.filtering.match("png", false);
        if (count == 2000) {
            EXPECT_FALSE(f.filtering.matchingText());
            EXPECT_EQ(f.listing.filter(), "png");
            EXPECT_EQ(f.listing.rows().size(), 1000u);
            EXPECT_EQ(f.shown.calls.size(), 1u);
        } else {
            // Until the task publishes, the previous rows and filter stay.
            EXPECT_EQ(f.filtering.matchingText(), "png");
            EXPECT_EQ(f.filtering.currentText(), "png");
            EXPECT_EQ(f.listing.filter(), "");
            EXPECT_EQ(f.listing.rows().size(), 2001u);
            ASSERT_TRUE(waitUntil([&] { return !f.shown.calls.empty(); }));
            EXPECT_EQ(f.listing.filter(), "png");
            EXPECT_EQ(f.listing.rows().size(), 1001u);
            EXPECT_FALSE(f.filtering.matchingText());
        }
    }
}

TEST(BrowserFiltering, AnEmptyTextIsAppliedAtOnceWhateverTheSize)
{
    FilterFixture f;
    // With the filter set first, replace itself narrows 3000 entries to 1500 rows. The empty text
    // must then bring back the other half and clear the match positions, without a task even at
    // this size.
    f.listing.setFilter("png");
    f.listing.replace(numbered(3000), true, true, {});
    ASSERT_EQ(f.listing.rows().size(), 1500u);
    f.filtering.match("", false);
    EXPECT_FALSE(f.filtering.matchingText());
    EXPECT_EQ(f.listing.rows().size(), 3000u);
    for (const auto& node : f.listing.nodes())
        ASSERT_TRUE(node->matchIndices.empty());
}

TEST(BrowserFiltering, ANewKeystrokeCancelsTheRunningMatch)
{
    FilterFixture f;
    f.listing.replace(numbered(3000), true, true, {});
    f.filtering.match("p", false);
    // The flag differs from the first call's, so the single recorded call also proves which of the
    // two matches published.
    f.filtering.match("pn", true);
    ASSERT_TRUE(waitUntil([&] { return !f.filtering.matchingText(); }));
    // The cancelled match gives up on the turn it was to start in, before the new one's.
    ASSERT_TRUE(test::drainQueued());
    ASSERT_EQ(f.shown.calls.size(), 1u);
    EXPECT_EQ(f.shown.calls[0], std::make_pair(QString("pn"), true));
    EXPECT_EQ(f.listing.filter(), "pn");
}

TEST(BrowserFiltering, AMatchThatFinishesWhileEditingIsDeferred)
{
    FilterFixture f;
    f.listing.replace(numbered(3000), true, true, {});
    // A refused match keeps its text in deferredText and leaves the rows as they were, so
    // currentText still gives the text to match once publishing is allowed.
    f.canPublish = false;
    f.filtering.match("png", false);
    ASSERT_TRUE(waitUntil([&] { return f.filtering.deferredText().has_value(); }));
    EXPECT_EQ(*f.filtering.deferredText(), "png");
    EXPECT_EQ(f.filtering.currentText(), "png");
    EXPECT_TRUE(f.shown.calls.empty());
    EXPECT_EQ(f.listing.rows().size(), 3000u);
    // After the edit the pane matches the current text again, keeping the selection.
    f.canPublish = true;
    f.filtering.match(f.filtering.currentText(), true);
    EXPECT_FALSE(f.filtering.deferredText());
    ASSERT_TRUE(waitUntil([&] { return !f.shown.calls.empty(); }));
    EXPECT_EQ(f.listing.rows().size(), 1500u);
}

TEST(BrowserFiltering, AResultForAReplacedListingIsMatchedAgain)
{
    FilterFixture f;
    f.listing.replace(numbered(3000), true, true, {});
    // The folder is reloaded while the first match ran: it is matched again against the new nodes.
    std::vector<FileEntry> reloaded = numbered(3000);
    reloaded.push_back(file("/f/new.png"));
    // The swap happens after the match has finished and before it publishes, when its result
    // refers to nodes of the old listing. This replace does not filter by itself, so the 1501
    // rows, 1500 numbered ones and new.png, come from matching again.
    f.beforePublish = [&] { f.listing.replace(reloaded, true, false, {}); };
    f.filtering.match("png", false);
    ASSERT_TRUE(waitUntil([&] { return !f.shown.calls.empty(); }));
    EXPECT_FALSE(f.beforePublish);
    EXPECT_EQ(f.shown.calls.size(), 1u);
    EXPECT_EQ(f.listing.rows().size(), 1501u);
    EXPECT_TRUE(f.listing.node(std::string("/f/new.png"))->matchIndices.size() > 0);
}

TEST(BrowserFiltering, FinishCompletesARunningMatchAtOnce)
{
    FilterFixture f;
    f.listing.replace(numbered(3000), true, true, {});
    f.filtering.match("png", true);
    f.filtering.finish();
    EXPECT_FALSE(f.filtering.matchingText());
    EXPECT_EQ(f.listing.rows().size(), 1500u);
    ASSERT_EQ(f.shown.calls.size(), 1u);
    // The match was started with true, but a match completed by finish reports false.
    EXPECT_EQ(f.shown.calls[0], std::make_pair(QString("png"), false));
    // The cancelled task publishes nothing more: it gives up on the turn it was to start in.
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(f.shown.calls.size(), 1u);
}

TEST(BrowserFiltering, DestroyedWhileMatchingPublishesNothing)
{
    BrowserListing listing;
    listing.replace(numbered(5000), true, true, {});
    int shown = 0;
    {
        BrowserFiltering filtering(listing, [&shown](const QString&, bool) { ++shown; }, [] { return true; });
        filtering.match("png", false);
    }
    // The match was to start on the next turn, and finds itself cancelled there.
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(listing.filter(), "");
}

// A fake main-queue timer: work items with due times, run in due order.
struct FakeTimers {
    std::chrono::milliseconds now {0};
    // Entries with equal due times keep the order in which they were added, as a multimap
    // guarantees.
    std::multimap<std::chrono::milliseconds, std::function<void()>> due;

    BrowserResorting::Schedule schedule()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> work) {
            due.emplace(now + delay, std::move(work));
        };
    }
    void advance(std::chrono::milliseconds to)
    {
        while (!due.empty() && due.begin()->first <= to) {
            // The item leaves the map before it runs, so its work may schedule more. The clock
            // stands at the item's own due time meanwhile, and new work due by the target time
            // still runs in this same advance.
            auto node = due.extract(due.begin());
            now = node.key();
            node.mapped()();
        }
        now = to;
    }
};

TEST(BrowserResorting, SchedulesOneResortAfterTheLastArrival)
{
    using namespace std::chrono_literals;
    FakeTimers timers;
    std::vector<std::chrono::milliseconds> resorts;
    BrowserResorting resorting([&] { resorts.push_back(timers.now); }, timers.schedule());
    resorting.schedule();
    timers.advance(300ms);
    resorting.schedule();
    EXPECT_TRUE(resorting.isScheduled());
    timers.advance(2000ms);
    // Arrivals at 0 and 300 ms give one resort at 700 ms, 400 ms after the second. The first
    // arrival's own time, 400 ms, passes without one.
    EXPECT_EQ(resorts, (std::vector<std::chrono::milliseconds> {700ms}));
    EXPECT_FALSE(resorting.isScheduled());
}

TEST(BrowserResorting, ADestroyedResortingRunsNothing)
{
    using namespace std::chrono_literals;
    FakeTimers timers;
    int resorts = 0;
    {
        BrowserResorting resorting([&] { ++resorts; }, timers.schedule());
        resorting.schedule();
    }
    timers.advance(1000ms);
    EXPECT_EQ(resorts, 0);
}

TEST(BrowserResorting, TheLiveTimerRunsOnTheMainThread)
{
    int resorts = 0;
    BrowserResorting resorting([&] { ++resorts; });
    resorting.schedule();
    resorting.schedule();
    // A timer of the same delay started after both calls fires after both of theirs.
    auto passed = std::make_shared<bool>(false);
    // The flag is shared with the callback, so the timer can still write to it if a failed
    // assertion ends the test early.
    onMainAfter(BrowserResorting::kDelay, [passed] { *passed = true; });
    ASSERT_TRUE(waitUntil([&] { return resorts > 0; }));
    ASSERT_TRUE(waitUntil([&] { return *passed; }));
    EXPECT_EQ(resorts, 1);
}

} // namespace
} // namespace vf
