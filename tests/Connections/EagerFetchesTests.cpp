/*
 * Runs whole passes of asynchronous fetches over short lists and checks which items started, which
 * batches were announced, whether a failure was reported and how many fetches overlapped. Each
 * case makes a fetch and an announce callback that write into one shared Recorder, and passes them
 * to EagerFetches::run with the token of that Recorder's cancel source. An Outcome per item
 * decides whether its fetch returns, throws or cancels the pass.
 */
#include "Connections/EagerFetches.h"

#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "TestSupport/RunTask.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vf {
namespace {

// How the fetch of one item ends: fetched, found nothing to fetch, failed, cancelled, or fetched
// and then cancelling the pass. Failing and cancelling happen before the fetch waits for anything.
enum class Outcome { fetched, nothing, fails, cancelled, stopsThePass };

// Shared by the coroutines of one case. The counters are plain ints, so the fetches must all run
// on one thread.
struct Recorder {
    std::vector<std::string> started;
    std::vector<std::vector<std::string>> told;
    int running = 0;
    int mostRunning = 0;
    CancelSource source;
};

// Suspends until a zero timer fires, which needs a running event loop. Without this pause a fetch
// would finish before the next could start, and mostRunning could not rise above 1.
QCoro::Task<void> aTurnLater()
{
    auto shot = std::make_shared<OneShot<bool>>();
    QTimer::singleShot(0, [shot] { shot->answer(true); });
    co_await OneShot<bool>::wait(shot);
}

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once it suspends.
QCoro::Task<bool> fetchItem(std::shared_ptr<Recorder> recorder, Outcome outcome, URL url)
{
    // Noted before the throws, so failed and cancelled fetches count as started too.
    recorder->started.push_back(url.lastPathComponent());
    if (outcome == Outcome::fails)
        throw std::runtime_error("the server hung up");
    if (outcome == Outcome::cancelled)
        throw Cancelled();
    // Raised only after the throws, so a fetch that ends early leaves nothing to take back.
    ++recorder->running;
    recorder->mostRunning = std::max(recorder->mostRunning, recorder->running);
    co_await aTurnLater();
    --recorder->running;
    // The item that cancels the pass still returns true, which is why item 1 is expected in the
    // last batch told.
    if (outcome == Outcome::stopsThePass)
        recorder->source.cancel();
    co_return outcome != Outcome::nothing;
}

QCoro::Task<void> tell(std::shared_ptr<Recorder> recorder, std::vector<URL> urls)
{
    std::vector<std::string> names;
    for (const URL& url : urls)
        names.push_back(url.lastPathComponent());
    // One inner list per call keeps the borders between batches visible.
    recorder->told.push_back(std::move(names));
    co_return;
}

TEST(EagerFetches, APassFetchesAFewAtATimeTellsInBatchesAndStopsAsAsked)
{
    using O = Outcome;
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<Outcome> outcomes;   // item i is named "i"
        // The first number limits the fetches at once, the second is the batch size, and the flag
        // stops the pass at a failure. Seven items in batches of three give 3, 3 and 1.
        EagerFetches::Pass pass;
        Names started;
        // Only fetched items fill a batch: with items 0 and 2 yielding nothing, a batch of two is
        // {"1", "3"}.
        std::vector<Names> told;
        bool failed;
        int mostRunning;
    };
    const Case cases[] = {
        {"batches of three, two at a time", {O::fetched, O::fetched, O::fetched, O::fetched, O::fetched, O::fetched, O::fetched},
         {2, 3, false, "t"}, {"0", "1", "2", "3", "4", "5", "6"}, {{"0", "1", "2"}, {"3", "4", "5"}, {"6"}}, false, 2},
        {"never more at once than there are items", {O::fetched, O::fetched}, {6, 64, false, "t"}, {"0", "1"},
         {{"0", "1"}}, false, 2},
        {"items with nothing fetched are not told of", {O::nothing, O::fetched, O::nothing, O::fetched},
         {1, 2, false, "t"}, {"0", "1", "2", "3"}, {{"1", "3"}}, false, 1},
        {"a failure is told and the pass goes on", {O::fetched, O::fails, O::fetched}, {1, 8, false, "t"},
         {"0", "1", "2"}, {{"0", "2"}}, true, 1},
        {"a failure stops the pass when asked", {O::fetched, O::fails, O::fetched, O::fetched}, {2, 8, true, "t"},
         {"0", "1"}, {{"0"}}, true, 1},
        {"a cancelled fetch is no failure", {O::cancelled, O::fetched, O::fetched}, {1, 8, true, "t"},
         {"0", "1", "2"}, {{"1", "2"}}, false, 1},
        {"cancelling the pass starts no more", {O::fetched, O::stopsThePass, O::fetched, O::fetched},
         {1, 8, false, "t"}, {"0", "1"}, {{"0", "1"}}, false, 1},
        {"no items tell nothing", {}, {4, 32, true, "t"}, {}, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<Recorder>();
        std::vector<URL> items;
        std::map<std::string, Outcome> outcomes;
        // The file name doubles as the key: "/copy/3" is looked up as "3".
        for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
            items.push_back(URL::fileURL("/copy/" + std::to_string(i)));
            outcomes[std::to_string(i)] = c.outcomes[i];
        }
        // This lambda is no coroutine itself. It hands copies to fetchItem, so its captures need
        // not outlive the call.
        std::function<QCoro::Task<bool>(URL)> fetch = [recorder, outcomes](URL url) {
            const Outcome outcome = outcomes.at(url.lastPathComponent());
            return fetchItem(recorder, outcome, std::move(url));
        };
        std::function<QCoro::Task<void>(std::vector<URL>)> announce = [recorder](std::vector<URL> urls) {
            return tell(recorder, std::move(urls));
        };
        // The pass reports a failure through its result instead of throwing it.
        const bool failed = test::runTask(
            EagerFetches::run(items, c.pass, std::move(fetch), std::move(announce), recorder->source.token()));
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(recorder->started, c.started);
        EXPECT_EQ(recorder->told, c.told);
        EXPECT_EQ(recorder->mostRunning, c.mostRunning);
        EXPECT_EQ(recorder->running, 0) << "every fetch has ended when the pass does";
    }
}

} // namespace
} // namespace vf
