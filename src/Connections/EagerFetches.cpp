/*
 * Runs a bounded number of fetches side by side and hands the fetched URLs on in batches. run
 * spawns fetchOne tasks, each puts one result in the shared Finished queue, and the loop takes
 * results out, announces full batches and tries to start a replacement. Cancelling or stopping
 * only prevents new starts; fetches already running are still awaited.
 */
#include "Connections/EagerFetches.h"

#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Platform/Spawn.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace vf::EagerFetches {

namespace {

// Results of one pass's fetches, in the order they end; touched on the actor only.
struct Finished {
    std::deque<std::optional<URL>> results;
    std::shared_ptr<OneShot<bool>> waiting;
    bool failed = false;

    void add(std::optional<URL> result)
    {
        results.push_back(std::move(result));
        // waiting is cleared before the answer, so a shot is answered once even when several
        // results arrive.
        if (waiting)
            std::exchange(waiting, nullptr)->answer(true);
    }
};

QCoro::Task<void> fetchOne(std::function<QCoro::Task<bool>(URL)> fetch, URL url, std::shared_ptr<Finished> finished)
{
    bool fetched = false;
    try {
        fetched = co_await fetch(url);
    } catch (const Cancelled&) {
    } catch (...) {
        // Left a placeholder: opening it fetches it again and tells what went wrong.
        finished->failed = true;
    }
    finished->add(fetched ? std::optional<URL>(url) : std::nullopt);
}

} // namespace

QCoro::Task<bool> run(std::vector<URL> items, Pass pass, std::function<QCoro::Task<bool>(URL)> fetch,
                      std::function<QCoro::Task<void>(std::vector<URL>)> announce, CancelToken token)
{
    auto finished = std::make_shared<Finished>();
    std::size_t next = 0;
    int running = 0;
    const auto startNext = [&] {
        if (token.isCancelled() || (pass.stopOnFailure && finished->failed) || next >= items.size())
            return;
        ++running;
        spawn(fetchOne(fetch, items[next++], finished), pass.label);
    };
    // At least one start is tried for a count of zero or less; with none running the loop below
    // would end at once.
    for (int i = 0; i < std::max(1, pass.atOnce); ++i)
        startNext();
    const std::size_t batchSize = std::max<std::size_t>(1, pass.batch);
    std::vector<URL> batch;
    while (running > 0) {
        if (finished->results.empty()) {
            auto shot = std::make_shared<OneShot<bool>>();
            finished->waiting = shot;
            co_await OneShot<bool>::wait(shot);
            continue;
        }
        const std::optional<URL> result = std::move(finished->results.front());
        finished->results.pop_front();
        // running drops when a result is taken, not when its fetch ends, so the loop cannot leave
        // with results still queued.
        --running;
        if (result)
            batch.push_back(*result);
        if (batch.size() >= batchSize)
            co_await announce(std::exchange(batch, {}));
        startNext();
    }
    // With a batch of 2 and three fetched items, the loop announces two and this line the third.
    if (!batch.empty())
        co_await announce(std::move(batch));
    co_return finished->failed;
}

} // namespace vf::EagerFetches
