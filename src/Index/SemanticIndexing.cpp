/*
 * Runs indexing work as coroutines, one at a time, and passes their progress to a handler on
 * behalf of one owner. start() makes a Run and spawns perform(), which waits for the Run stopped
 * before it, awaits the work, then clears the owner's state if that still belongs to this run.
 * stop() moves the current Run to m_retiring, where hasEnded() can watch it finish. Coroutines and
 * progress callbacks reach the owner through a weak Life, so they find nothing once it is
 * destroyed. The VellFilesAI functions apply this to the standard folders through one instance for
 * the process.
 */
#include "Index/SemanticIndexing.h"

#include "Index/SemanticIndex.h"
#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "Support/Waiters.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace vf {

// Shared by the owner, the run's own coroutine and the coroutine of the run after it, so it
// outlives whichever lets go first.
struct SemanticIndexing::Run {
    CancelSource cancel;
    bool ended = false;
    Waiters endWaiters;
};

SemanticIndexing::SemanticIndexing(Schedule schedule)
    : m_progress {SemanticIndexProgress::Phase::done, 0, 0, 0, std::nullopt}
    , m_schedule(std::move(schedule))
    , m_life(std::make_shared<Life>(Life {this}))
{
}

SemanticIndexing::~SemanticIndexing()
{
    stop();
    // Expires the weak pointers, so a coroutine that is still finishing skips the owner's members.
    m_life.reset();
}

void SemanticIndexing::start(Handler onProgress, Work work)
{
    assertMainThread();
    if (m_task)
        return;
    m_onProgress = std::move(onProgress);
    std::weak_ptr<Life> weak = m_life;
    m_updates = LatestUpdate<SemanticIndexProgress>::create(
        [weak](SemanticIndexProgress value) {
            const auto life = weak.lock();
            if (!life)
                return;
            life->self->m_progress = value;
            if (life->self->m_onProgress)
                life->self->m_onProgress(life->self->m_progress);
        },
        m_schedule);
    // The new coroutine takes over the wait for the stopped run. If this run is stopped too, it
    // retires in turn and still waits for the older one, so the order holds along the chain.
    std::shared_ptr<Run> previous = std::exchange(m_retiring, nullptr);
    m_task = std::make_shared<Run>();
    spawn(perform(weak, m_task, std::move(previous), std::move(work), m_updates), "SemanticIndexing.run");
}

QCoro::Task<void> SemanticIndexing::perform(std::weak_ptr<Life> life, std::shared_ptr<Run> run,
                                            std::shared_ptr<Run> previous, Work work,
                                            std::shared_ptr<LatestUpdate<SemanticIndexProgress>> updates)
{
    // Two runs never update the index at once.
    if (previous && !previous->ended)
        co_await previous->endWaiters.waitForRelease();
    // A run stopped while it waited skips its work but still reaches the release below, which its
    // successor may be waiting for.
    if (!run->cancel.isCancelled()) {
        try {
            SemanticIndexing::Reporter reporter = [updates](SemanticIndexProgress value) { updates->send(std::move(value)); };
            co_await work(std::move(reporter), run->cancel.token());
        } catch (...) {
            // The run simply ends; the index reports nothing else.
        }
    }
    // m_updates tells whose state this is: after stop() it is null, after a restart it belongs to
    // the newer run, and neither may be cleared here.
    if (const auto alive = life.lock(); alive && alive->self->m_updates == updates) {
        SemanticIndexing* self = alive->self;
        self->m_task = nullptr;
        updates->finish();
        // Compared again because a stop() or start() made during finish() must keep the state it
        // set.
        if (self->m_updates == updates) {
            self->m_updates = nullptr;
            self->m_onProgress = nullptr;
        }
    }
    // Set before the release, so that a resumed waiter already sees the run as ended.
    run->ended = true;
    run->endWaiters.release();
}

bool SemanticIndexing::hasEnded() const noexcept
{
    return !m_task && (!m_retiring || m_retiring->ended);
}

void SemanticIndexing::stop()
{
    // Without a current run m_retiring stays as it is, so a second stop() does not lose track of a
    // run still ending.
    if (m_task) {
        m_task->cancel.cancel();
        m_retiring = std::exchange(m_task, nullptr);
    }
    if (m_updates) {
        m_updates->cancel();
        m_updates = nullptr;
    }
    m_onProgress = nullptr;
}

namespace VellFilesAI {

namespace {

QCoro::Task<void> indexStandardFolders(SemanticIndex* index, SemanticIndexing::Reporter report, CancelToken token)
{
    auto roots = [] { return SemanticIndex::standardRoots(); };
    std::vector<URL> kept = co_await OwnThread::run(std::move(roots));
    // Returns before setRoots(), so finding no folder leaves the index with the roots it had.
    if (kept.empty() || token.isCancelled())
        co_return;
    co_await index->setRoots(std::move(kept));
    SemanticIndex::Progress progress = [report = std::move(report)](const SemanticIndexProgress& value) { report(value); };
    co_await index->update(std::move(progress), std::move(token));
}

} // namespace

SemanticIndexing& scheduler()
{
    assertMainThread();
    // Never deleted, so no destructor runs for it while the process exits.
    static SemanticIndexing* const made = new SemanticIndexing();
    return *made;
}

void startIndexing(SemanticIndex& index, SemanticIndexing::Handler onProgress)
{
    SemanticIndexing& running = scheduler();
    if (running.isRunning())
        return;
    // No privacy prompts on this system: every standard folder that exists can be read.
    running.start(std::move(onProgress), [index = &index](SemanticIndexing::Reporter report, CancelToken token) {
        return indexStandardFolders(index, std::move(report), std::move(token));
    });
}

void stopIndexing()
{
    scheduler().stop();
}

bool stopIndexingAndWait(std::chrono::milliseconds limit)
{
    SemanticIndexing& running = scheduler();
    running.stop();
    // The run's end comes through posted events; the timer wakes the wait to look at the clock.
    QTimer tick;
    // Without a tick the wait could block past the deadline. With a limit of 50 ms, expiry is
    // noticed around the 60 ms tick.
    tick.start(20);
    QDeadlineTimer deadline(limit);
    while (!running.hasEnded() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return running.hasEnded();
}

const SemanticIndexProgress& progress()
{
    return scheduler().progress();
}

} // namespace VellFilesAI

} // namespace vf
