#include "Browser/DirectoryReadSession.h"

#include "Browser/DirectoryReadAccumulator.h"
#include "Browser/OffMain.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/ResumeContext.h"
#include "Support/FreedMemory.h"

namespace vf {

namespace {

struct StreamState {
    QPointer<DirectoryReadSession> session;
    std::shared_ptr<PaneTask> task;
    std::int64_t generation = 0;
    DirectoryReadSession::Progress progress;
    std::shared_ptr<DirectoryReadAccumulator> accumulator;
    std::optional<ListingUpdate> last;   // what the complete batch adds: the outcome
};

// Whether the session still wants what this read produces.
bool isCurrent(const QPointer<DirectoryReadSession>& session, const std::shared_ptr<PaneTask>& task,
               std::int64_t generation)
{
    return session && session->generation() == generation && session->task() && !task->isCancelled();
}

QCoro::Task<void> acceptBatch(std::shared_ptr<StreamState> state, DirectoryLoader::Batch batch)
{
    auto accumulator = state->accumulator;
    auto token = state->task->token();
    const bool complete = batch.complete;
    auto merge = [accumulator, batch = std::move(batch), token]() mutable {
        return accumulator->append(std::move(batch), token);
    };
    ListingUpdate update = co_await offMain(std::move(merge));
    if (state->task->isCancelled())
        throw Cancelled();
    // The last batch is the outcome, never progress.
    if (complete) {
        state->last = std::move(update);
        co_return;
    }
    // The owner takes the batch in a turn of its own, so the next batch is merged meanwhile; the
    // loader reads one batch ahead of that merge and no further. Posted work runs in order: every
    // batch reaches the owner before the outcome does.
    auto shown = std::make_shared<ListingUpdate>(std::move(update));
    ResumeContext::current().post([state, shown] {
        if (isCurrent(state->session, state->task, state->generation))
            state->progress(std::move(*shown), state->generation);
    });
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
    if (receive)
        receive(std::move(outcome), generation);
    // What the read held on the way is freed by now.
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
    state->accumulator = std::make_shared<DirectoryReadAccumulator>(*request.sortedBy);
    DirectoryLoader::Receive handler = [state](DirectoryLoader::Batch batch) {
        return acceptBatch(state, std::move(batch));
    };
    co_await reader.readBatches(request.folder, request.showHidden, request.applications, std::move(handler),
                                task->token());
    state->accumulator->finish();
    if (!state->last)
        throw FileError(FileError::Code::corrupt);
    co_return std::move(*state->last);
}

} // namespace vf
