/*
 * Copies dragged items out of read-only copies into staged files that another program can be
 * given. For each item, write first fetches the content, then runs two blocking steps on a thread
 * of their own: a search for leftover placeholders and the staging copy. writeAll starts a few
 * lanes that share one Run; each lane takes the next index, awaits write and stores the result in
 * that item's slot. The last lane to finish hands all the results to the callback. Lanes share the
 * counters without a lock, as they stay on the main thread.
 */
#include "Views/ContainerDragItem.h"

#include "Copies/LazyCopies.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <utility>

namespace vf {

namespace {

// One writeAll call: its lanes take the next item until none is left.
struct Run {
    std::vector<ContainerDragItem> items;
    ContainerDragItem::Fetch fetch;
    std::function<void(std::vector<ContainerDragItem::Written>)> done;
    // One slot per item, made before any lane starts, so lanes that finish out of turn still leave
    // the outcomes in item order.
    std::vector<ContainerDragItem::Written> results;
    std::size_t next = 0;
    std::size_t lanes = 0;
};

// The user's sentence for an item's failure; none for a cancellation, which is no failure.
QString failureOf(const std::exception_ptr& error, const ContainerDragItem& item)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        // FileDragData::showFailures skips an empty sentence, so a cancelled item is left out
        // without a message.
        return {};
    } catch (const Error& failure) {
        return item.copies().message(failure, item.source());
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return PosixError(EIO).message();
    }
}

QCoro::Task<void> lane(std::shared_ptr<Run> run)
{
    while (run->next < run->items.size()) {
        // The index is taken before the first suspension, so no two lanes get the same item. With
        // three items and two lanes, the lanes start on 0 and 1, and whichever is free first takes
        // 2.
        const std::size_t index = run->next++;
        std::exception_ptr failure;
        // An exception that left the loop would skip the countdown below, and the callback would
        // never run.
        try {
            auto writing = ContainerDragItem::write(run->items[index], run->fetch);
            run->results[index].staged = co_await std::move(writing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            run->results[index].failure = failureOf(failure, run->items[index]);
    }
    if (--run->lanes == 0) {
        if (auto done = std::exchange(run->done, nullptr))
            done(std::move(run->results));
    }
}

// Both answers come back as values: an exception must not end the thread that walks or copies.
using Outcome = std::pair<std::optional<URL>, std::exception_ptr>;

} // namespace

ContainerDragItem::ContainerDragItem(URL source, CopyProviders copies)
    : m_source(std::move(source))
    , m_copies(std::move(copies))
{
}

ContainerDragItem::Writer ContainerDragItem::writer(const URL& url, const CopyProviders& copies)
{
    if (!copies.contains(url))
        return url;
    return ContainerDragItem(url, copies);
}

bool ContainerDragItem::isOffered() const
{
    return m_copies.containerCopies().contains(m_source);
}

bool ContainerDragItem::isOfferedOut(const URL& url, const CopyProviders& copies)
{
    return !copies.contains(url) || copies.containerCopies().contains(url);
}

// The item and the fetch are taken by value, so they live in the coroutine's frame across its
// suspensions, whatever the caller does with its own.
QCoro::Task<URL> ContainerDragItem::write(ContainerDragItem item, Fetch fetch)
{
    const std::vector<URL> items {item.m_source};
    if (fetch) {
        auto fetching = fetch(items, item.m_copies);
        co_await std::move(fetching);
    } else {
        auto fetching = CopyProviders::prepareForCopying(item.m_copies, items);
        co_await std::move(fetching);
    }
    auto check = [copies = item.m_copies, items]() -> Outcome {
        try {
            // Handing out a placeholder would give the receiver an empty or partial file.
            if (copies.containsPlaceholder(items))
                throw PosixError(EIO);
            return {std::nullopt, nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    };
    // The check must follow the fetch, which can end without an error and still leave something
    // incomplete.
    const Outcome checked = co_await OwnThread::run(std::move(check));
    if (checked.second)
        std::rethrow_exception(checked.second);
    auto copy = [copies = item.m_copies, source = item.m_source]() -> Outcome {
        try {
            return {LazyCopies::stageForDrag(source, copies), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    };
    const Outcome copied = co_await OwnThread::run(std::move(copy));
    if (copied.second)
        std::rethrow_exception(copied.second);
    co_return *copied.first;
}

void ContainerDragItem::writeAll(std::vector<ContainerDragItem> items, Fetch fetch,
                                 std::function<void(std::vector<Written>)> done)
{
    auto run = std::make_shared<Run>();
    for (const ContainerDragItem& item : items)
        run->results.push_back(Written {item.source(), std::nullopt, {}});
    run->items = std::move(items);
    run->fetch = std::move(fetch);
    run->done = std::move(done);
    if (run->items.empty()) {
        // With no items there is no lane to count down, so the callback runs here, before writeAll
        // returns.
        run->done(std::move(run->results));
        return;
    }
    run->lanes = std::min(concurrentWrites, run->items.size());
    // A lane runs as soon as it is created and may end before the next one starts, lowering
    // run->lanes. If the loop read that field, two lanes could become one after the first pass,
    // the second would never start and the count would never reach zero.
    const std::size_t lanes = run->lanes;
    for (std::size_t i = 0; i < lanes; ++i)
        spawn(lane(run), "ContainerDragItem.writeAll");
}

} // namespace vf
