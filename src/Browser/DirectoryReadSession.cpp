#include "Browser/DirectoryReadSession.h"

#include "Browser/DirectoryReadAccumulator.h"
#include "Browser/OffMain.h"
#include "Platform/CpuPool.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"
#include "Support/FreedMemory.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace vf {

namespace {

// What the merge of one batch ended with: none when it was merged.
using Merged = OneShot<std::exception_ptr>;

// Merges that may run at once. With one, the next batch waited for the merge before it to end,
// which at a million entries took longer than reading a batch, so the read waited on the merges;
// with two, a batch is prepared while the one before commits and the read goes on meanwhile.
constexpr std::size_t kMergesAtOnce = 2;

// The pool's side of a progressive read. A batch is prepared on the pool as soon as it comes,
// beside the batches before it; the commits run one after another, in the order read, each on
// the thread that finished the step it waited for: no turn of the owner's thread comes between
// two of them, however busy that thread is. It holds nothing of the owner's thread, so it may
// be let go anywhere.
struct MergeChain {
    std::shared_ptr<DirectoryReadAccumulator> accumulator;
    ResumeContext owner;                 // the session's thread
    std::mutex mutex;
    bool committing = false;
    std::uint64_t nextCommit = 0;        // the index of the batch to commit next
    // Commits whose batch is prepared, by index: a later batch may be prepared first.
    std::map<std::uint64_t, std::function<void()>> prepared;
    std::atomic<bool> failed = false;    // a merge failed: the ones after it do nothing
    std::optional<ListingUpdate> last;   // what the complete batch adds: the outcome
    // What the merged batches add, waiting for the owner: handed over one per turn of its
    // thread, so that batches merged faster than the owner shows them never make one long turn.
    std::deque<std::shared_ptr<ListingUpdate>> toShow;
    bool showing = false;                // a hand-over is posted
    std::uint64_t started = 0;           // batches whose merge began
    // While set and unanswered, no further batch begins its merge.
    std::shared_ptr<OneShot<bool>> hold;
};

// Lets the batches of a paused read go on, unless another pause came since.
void unhold(MergeChain& chain, const std::shared_ptr<OneShot<bool>>& hold)
{
    {
        std::lock_guard lock(chain.mutex);
        if (chain.hold == hold)
            chain.hold.reset();
    }
    if (hold)
        hold->answer(true);
}

} // namespace

// The owner's side of a progressive read (its thread only).
struct DirectoryReadSession::Stream {
    QPointer<DirectoryReadSession> session;
    std::shared_ptr<PaneTask> task;
    std::int64_t generation = 0;
    DirectoryReadSession::Progress progress;
    std::shared_ptr<MergeChain> chain;
    std::uint64_t batches = 0;        // handed over so far
    // The merges begun and not waited for yet, oldest first.
    std::deque<std::shared_ptr<Merged>> merging;
};

namespace {

using StreamState = DirectoryReadSession::Stream;

// Whether the session still wants what this read produces.
bool isCurrent(const QPointer<DirectoryReadSession>& session, const std::shared_ptr<PaneTask>& task,
               std::int64_t generation)
{
    return session && session->generation() == generation && session->task() && !task->isCancelled();
}

// Runs the commit of batch `index` once every batch before it is committed; the thread that
// commits one goes on with the next ones that are prepared.
void commitInTurn(MergeChain& chain, std::uint64_t index, std::function<void()> commit)
{
    std::unique_lock lock(chain.mutex);
    chain.prepared.emplace(index, std::move(commit));
    if (chain.committing)
        return;
    chain.committing = true;
    for (;;) {
        const auto next = chain.prepared.find(chain.nextCommit);
        if (next == chain.prepared.end())
            break;
        std::function<void()> run = std::move(next->second);
        chain.prepared.erase(next);
        lock.unlock();
        run();
        lock.lock();
        ++chain.nextCommit;
    }
    chain.committing = false;
}

// On the owner's thread: hands the oldest waiting update over; the next one waits for a turn of
// its own.
void showNext(const std::shared_ptr<MergeChain>& chain, const std::weak_ptr<StreamState>& owned)
{
    std::shared_ptr<ListingUpdate> shown;
    {
        std::lock_guard lock(chain->mutex);
        shown = std::move(chain->toShow.front());
        chain->toShow.pop_front();
    }
    const auto state = owned.lock();
    if (state && isCurrent(state->session, state->task, state->generation))
        state->progress(std::move(*shown), state->generation);
    std::lock_guard lock(chain->mutex);
    if (chain->toShow.empty())
        chain->showing = false;
    else   // by a timer, not a posted event: the timers, paints and input due meanwhile go first
        chain->owner.postAfter(std::chrono::milliseconds(1), [chain, owned] { showNext(chain, owned); });
}

void handOver(const std::shared_ptr<MergeChain>& chain, const std::weak_ptr<StreamState>& owned,
              ListingUpdate update)
{
    std::lock_guard lock(chain->mutex);
    chain->toShow.push_back(std::make_shared<ListingUpdate>(std::move(update)));
    if (!std::exchange(chain->showing, true))
        chain->owner.post([chain, owned] { showNext(chain, owned); });
}

bool isShowing(MergeChain& chain)
{
    std::lock_guard lock(chain.mutex);
    return chain.showing;
}

// On the pool, in the order read: commits the prepared batch and hands what it adds to the
// owner (the complete batch's is the outcome, never progress). Posted work runs in order: every
// batch reaches the owner before the outcome does.
void commitBatch(const std::shared_ptr<MergeChain>& shared, const std::weak_ptr<StreamState>& owned,
                 std::shared_ptr<DirectoryReadAccumulator::Prepared> prepared, std::exception_ptr failure,
                 const CancelToken& token, Merged& done)
{
    MergeChain& chain = *shared;
    try {
        if (failure)
            std::rethrow_exception(failure);
        if (chain.failed)
            throw Cancelled();
        const bool complete = prepared->complete;
        ListingUpdate update = chain.accumulator->commit(std::move(*prepared), token);
        prepared.reset();
        token.throwIfCancelled();
        if (complete) {
            chain.last = std::move(update);
        } else {
            handOver(shared, owned, std::move(update));
        }
        failure = nullptr;
    } catch (...) {
        chain.failed = true;
        failure = std::current_exception();
    }
    // Answered once the handler has let go of the exception, so the waiter is the last to touch it.
    done.answer(std::move(failure));
}

// On the pool, as soon as the batch comes: prepares it, then commits it in its turn.
void mergeBatch(const std::shared_ptr<MergeChain>& chain, const std::weak_ptr<StreamState>& owned,
                std::uint64_t index, DirectoryLoader::Batch batch, const CancelToken& token,
                const std::shared_ptr<Merged>& done)
{
    std::shared_ptr<DirectoryReadAccumulator::Prepared> prepared;
    std::exception_ptr failure;
    try {
        if (chain->failed)
            throw Cancelled();
        prepared = std::make_shared<DirectoryReadAccumulator::Prepared>(
            chain->accumulator->prepare(std::move(batch), token));
    } catch (...) {
        failure = std::current_exception();
    }
    commitInTurn(*chain, index, [chain, owned, prepared, failure, token, done] {
        commitBatch(chain, owned, prepared, failure, token, *done);
    });
}

// Waits for the merges not waited for yet, and throws the first one's failure; then for turns of
// the owner's thread until every batch merged was handed over.
QCoro::Task<void> lastMerge(std::shared_ptr<StreamState> state)
{
    std::exception_ptr failure;
    while (!state->merging.empty()) {
        std::shared_ptr<Merged> merged = std::move(state->merging.front());
        state->merging.pop_front();
        std::exception_ptr failed = co_await Merged::wait(std::move(merged));
        if (!failure)
            failure = std::move(failed);
    }
    do {
        co_await PaneTask::nextTurn();
    } while (isShowing(*state->chain));
    if (failure)
        std::rethrow_exception(failure);
}

// The batch is merged while the loader reads the next one; this waits only for the merges begun
// before it past kMergesAtOnce, so the loader reads at most that many batches ahead of them.
QCoro::Task<void> acceptBatch(std::shared_ptr<StreamState> state, DirectoryLoader::Batch batch)
{
    // A paused read merges nothing more until it goes on; the check and the count are one step,
    // so a pause that found every begun merge done stays right.
    for (;;) {
        std::shared_ptr<OneShot<bool>> hold;
        {
            std::lock_guard lock(state->chain->mutex);
            if (!state->chain->hold || state->chain->hold->isAnswered()) {
                ++state->chain->started;
                break;
            }
            hold = state->chain->hold;
        }
        co_await OneShot<bool>::wait(std::move(hold));
        if (state->task->isCancelled())
            throw Cancelled();
    }
    auto done = std::make_shared<Merged>();
    state->merging.push_back(done);
    auto merge = [chain = state->chain, owned = std::weak_ptr<StreamState>(state), index = state->batches++,
                  batch = std::move(batch), token = state->task->token(), done]() mutable {
        mergeBatch(chain, owned, index, std::move(batch), token, done);
    };
    startOnPool(cpuPool(), std::move(merge));
    while (state->merging.size() > kMergesAtOnce) {
        std::shared_ptr<Merged> before = std::move(state->merging.front());
        state->merging.pop_front();
        if (std::exception_ptr failure = co_await Merged::wait(std::move(before)))
            std::rethrow_exception(failure);
    }
    if (state->task->isCancelled())
        throw Cancelled();
}

} // namespace

DirectoryReadSession::DirectoryReadSession(DirectoryReader reader)
    : m_reader(std::move(reader))
{
}

DirectoryReadSession::~DirectoryReadSession()
{
    if (m_task)
        m_task->cancel();
}

void DirectoryReadSession::invalidate()
{
    assertMainThread();
    ++m_generation;
    if (m_task)
        m_task->cancel();
    m_task.reset();
    // A paused read wakes to its cancellation.
    if (const auto stream = std::exchange(m_stream, {}).lock()) {
        std::shared_ptr<OneShot<bool>> hold;
        {
            std::lock_guard lock(stream->chain->mutex);
            hold = stream->chain->hold;
        }
        unhold(*stream->chain, hold);
    }
}

std::optional<std::uint64_t> DirectoryReadSession::batchesTaken() const
{
    const auto stream = m_stream.lock();
    if (!stream || !m_task)
        return std::nullopt;
    std::lock_guard lock(stream->chain->mutex);
    return stream->chain->started;
}

QCoro::Task<DirectoryReadSession::Pause> DirectoryReadSession::pause()
{
    return whenMerged(QPointer<DirectoryReadSession>(this), m_stream.lock(), m_task, m_generation);
}

QCoro::Task<DirectoryReadSession::Pause> DirectoryReadSession::whenMerged(QPointer<DirectoryReadSession> self,
                                                                          std::shared_ptr<Stream> stream,
                                                                          std::shared_ptr<PaneTask> task,
                                                                          std::int64_t generation)
{
    if (!stream || !isCurrent(self, task, generation))
        co_return Pause {};
    const std::shared_ptr<MergeChain> chain = stream->chain;
    auto hold = std::make_shared<OneShot<bool>>();
    std::shared_ptr<OneShot<bool>> before;
    bool ended = false;
    {
        std::lock_guard lock(chain->mutex);
        ended = bool(chain->last);
        if (!ended)
            before = std::exchange(chain->hold, hold);
    }
    if (ended)
        co_return Pause {};
    // The batch waiting for the pause before waits for this one now.
    if (before)
        before->answer(true);
    Pause pause;
    pause.m_release = [chain, hold] { unhold(*chain, hold); };
    pause.m_stream = stream;
    for (;;) {
        if (!isCurrent(self, task, generation))
            co_return Pause {};
        bool merged = false;
        bool open = false;
        {
            std::lock_guard lock(chain->mutex);
            merged = chain->started == chain->nextCommit && !chain->committing && !chain->showing;
            open = !chain->last && !chain->failed;
        }
        if (merged)
            co_return open ? std::move(pause) : Pause {};
        co_await PaneTask::nextTurn();
    }
}

QCoro::Task<bool> DirectoryReadSession::reorder(const Pause& pause,
                                                std::shared_ptr<const BrowserOrdering::Prepared> facts,
                                                std::shared_ptr<const std::vector<std::size_t>> order)
{
    // Only a paused read stands still between two batches, and only the read it paused is reordered.
    std::shared_ptr<Stream> stream = pause ? pause.m_stream.lock() : nullptr;
    if (stream != m_stream.lock())
        stream.reset();
    return reorderPaused(QPointer<DirectoryReadSession>(this), std::move(stream), m_task, m_generation,
                         std::move(facts), std::move(order));
}

QCoro::Task<bool> DirectoryReadSession::reorderPaused(QPointer<DirectoryReadSession> self,
                                                      std::shared_ptr<Stream> stream, std::shared_ptr<PaneTask> task,
                                                      std::int64_t generation,
                                                      std::shared_ptr<const BrowserOrdering::Prepared> facts,
                                                      std::shared_ptr<const std::vector<std::size_t>> order)
{
    if (!stream || !facts || !order || !isCurrent(self, task, generation))
        co_return false;
    const BrowserOrdering::Snapshot sortedBy = BrowserOrdering::snapshotOf(*facts);
    auto work = [accumulator = stream->chain->accumulator, facts = std::move(facts), order = std::move(order)] {
        return accumulator->reorder(facts, *order);
    };
    const bool reordered = co_await offMain(std::move(work));
    // A read dropped meanwhile hands nothing over, and its order is not the session's.
    if (!reordered || !isCurrent(self, task, generation))
        co_return false;
    // Handed over from now on in the new order.
    self->m_sortedBy = sortedBy;
    co_return true;
}

std::shared_ptr<PaneTask> DirectoryReadSession::load(URL folder, bool showHidden, ApplicationsFolders applications,
                                                     bool invalidateCopy,
                                                     std::optional<BrowserOrdering::Snapshot> sortedBy,
                                                     std::shared_ptr<PaneTask> after, bool progressive,
                                                     Progress progress, Receive receive)
{
    invalidate();
    const std::int64_t generation = m_generation;
    auto task = PaneTask::make();
    m_task = task;
    m_sortedBy = sortedBy;
    Request request {std::move(folder), showHidden, std::move(applications), invalidateCopy, sortedBy,
                     std::move(after), progressive, std::move(progress), std::move(receive)};
    PaneTask::start(task, run(QPointer<DirectoryReadSession>(this), m_reader, task, generation, std::move(request)),
                    "DirectoryReadSession.load");
    return task;
}

QCoro::Task<void> DirectoryReadSession::run(QPointer<DirectoryReadSession> self, DirectoryReader reader,
                                            std::shared_ptr<PaneTask> task, std::int64_t generation, Request request)
{
    // Begin after load() has stored and returned the task.
    co_await PaneTask::nextTurn();
    if (request.after)
        co_await PaneTask::finished(request.after);
    // Before the cancellation test: a copy marked for a fresh listing stays marked.
    if (request.invalidateCopy && reader.invalidate)
        co_await reader.invalidate(request.folder);
    if (task->isCancelled())
        co_return;

    Receive receive = request.receive;
    Outcome outcome;
    try {
        if (request.progressive && request.sortedBy && request.progress) {
            outcome = co_await stream(self, reader, task, generation, std::move(request));
        } else {
            outcome = co_await readWhole(reader, task, std::move(request));
        }
    } catch (...) {
        outcome = std::unexpected(std::current_exception());
    }

    if (!self || self->m_generation != generation || task->isCancelled())
        co_return;
    // Idle before receive runs, so receive may start the next read at once.
    self->m_task.reset();
    const std::size_t listed = outcome ? outcome->count : 0;
    if (receive)
        receive(std::move(outcome), generation);
    // What the read held on the way is freed by now.
    if (listed >= kEntriesWorthGivingBack)
        FreedMemory::giveBack();
}

QCoro::Task<ListingUpdate> DirectoryReadSession::readWhole(DirectoryReader reader, std::shared_ptr<PaneTask> task,
                                                           Request request)
{
    Listing listing = co_await reader.read(request.folder, request.showHidden, request.applications, task->token());
    // A superseded read does not sort what nobody will see.
    if (task->isCancelled())
        throw Cancelled();
    auto sortedBy = request.sortedBy;
    // Keys are made here, away from the main thread, in either case.
    auto sort = [entries = std::move(listing.entries), sortedBy]() mutable {
        std::vector<KeyedEntry> keyed = BrowserOrdering::keyed(std::move(entries));
        return sortedBy ? BrowserOrdering::sorted(std::move(keyed), *sortedBy) : keyed;
    };
    std::vector<KeyedEntry> sorted = co_await offMain(std::move(sort));
    co_return ListingUpdate::whole(std::move(listing.folder), std::move(sorted));
}

QCoro::Task<ListingUpdate> DirectoryReadSession::stream(QPointer<DirectoryReadSession> self, DirectoryReader reader,
                                                  std::shared_ptr<PaneTask> task, std::int64_t generation,
                                                  Request request)
{
    auto state = std::make_shared<StreamState>();
    state->session = self;
    state->task = task;
    state->generation = generation;
    state->progress = request.progress;
    state->chain = std::make_shared<MergeChain>();
    state->chain->accumulator = std::make_shared<DirectoryReadAccumulator>(*request.sortedBy);
    state->chain->owner = ResumeContext::current();
    if (self)
        self->m_stream = state;
    DirectoryLoader::Receive handler = [state](DirectoryLoader::Batch batch) {
        return acceptBatch(state, std::move(batch));
    };
    std::exception_ptr failure;
    try {
        co_await reader.readBatches(request.folder, request.showHidden, request.applications, std::move(handler),
                                    task->token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // What was merged before the read failed still reaches the owner before the failure.
        try {
            co_await lastMerge(state);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    co_await lastMerge(state);
    state->chain->accumulator->finish();
    if (!state->chain->last)
        throw FileError(FileError::Code::corrupt);
    co_return std::move(*state->chain->last);
}

} // namespace vf
