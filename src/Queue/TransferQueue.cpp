/*
 * Holds the list of jobs and decides which may run: transfers take turns per disk, and archive
 * jobs other than browsing run one at a time. Transfers enter through enqueue and ask for disks
 * with acquireDisk, while listed jobs enter through add. Both turns follow prioritizedJobs, so a
 * reorder takes effect the next time a disk is released or an archive job is picked. Changes are
 * gathered into one queued announcement, and a ticker samples active jobs and stops when none are
 * left. Jobs are owned by m_jobs; the priority list, the seen failures, the waiters and the disk
 * table refer to them by plain pointer.
 */
#include "Queue/TransferQueue.h"

#include "FileOps/CreatedFolders.h"
#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferUndo.h"

#include <QMetaObject>
#include <QPointer>
#include <QtGlobal>

#include <algorithm>
#include <chrono>

namespace vf {

namespace {

// Seconds on a steady clock, so that setting the system time cannot make the intervals between
// samples jump or run backwards.
double systemUptime()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TransferQueue::TransferQueue(Prefs& preferences, OperationLog& history, CopyProviders copies)
    : m_preferences(preferences)
    , m_history(history)
    , m_copies(std::move(copies))
    , m_uptime(&systemUptime)
{
    // Four samples a second; the timer itself runs only while startTicker finds an active job.
    m_ticker.setInterval(250);
    connect(&m_ticker, &QTimer::timeout, this, &TransferQueue::tick);
    // An undo from the history window moves items back across disks through this queue.
    if (!history.moveItems())
        history.setMoveItems(TransferUndo::historyMover(*this));
}

// Shares the history's center, so observers hear the queue and the operation log in one place.
NotificationCenter& TransferQueue::notifications() const
{
    return m_history.notifications();
}

TransferQueue::~TransferQueue()
{
    // Jobs hold the queue weakly; a waiter left here must not wait forever.
    for (Waiter& waiter : std::exchange(m_waiters, {}))
        waiter.answer->answer(false);
}

// The other overloads end here. The job is listed before it starts, so that anything it asks of
// the queue while starting, such as a disk, already finds it in the order.
std::shared_ptr<TransferJob> TransferQueue::enqueue(std::vector<TransferMove> moves, std::optional<URL> destination,
                                                    TransferMode mode, std::optional<TransferEngine::Options> options,
                                                    UndoManager* undo, ConflictResolver conflicts, bool logHistory,
                                                    std::optional<QString> actionName,
                                                    const std::vector<URL>& containers,
                                                    std::shared_ptr<CreatedFolders> containerOwnership,
                                                    const TransferJob::Expected& expected)
{
    // Nothing is written to a place that m_copies covers: such moves are dropped, and the rest of
    // the request goes on, even if that leaves no moves.
    std::erase_if(moves, [&](const TransferMove& move) { return m_copies.contains(move.to); });
    // One source inside m_copies turns the whole request into a copy, not just that item, because
    // the mode belongs to the job and a move would remove the source.
    if (mode == TransferMode::move
        && std::ranges::any_of(moves, [&](const TransferMove& move) { return m_copies.contains(move.from); }))
        mode = TransferMode::copy;
    // Has to be worked out before moves is moved into the request below. Without a given
    // destination, the parent of the first remaining target stands for all; a first target of
    // /x/c.txt gives /x. With no moves left it is the root.
    const URL folder = destination ? *destination
        : moves.empty()            ? URL::fileURL("/", true)
                                   : moves.front().to.deletingLastPathComponent();
    TransferRequest request{.mode = mode,
                            .moves = std::move(moves),
                            .destination = folder,
                            .options = options ? *options : defaultOptions(),
                            .undo = undo,
                            .conflicts = std::move(conflicts),
                            .expected = expected,
                            .logHistory = logHistory,
                            .actionName = std::move(actionName),
                            .containers = containerOwnership ? std::move(containerOwnership)
                                                             : CreatedFolders::create(containers)};
    MadeJob made = m_makeJob(std::move(request), *this);
    m_jobs.push_back(made.job);
    if (made.start)
        made.start();
    jobDidChange(made.job.get());
    startTicker();
    // Null when m_makeJob produced a job of another type; that job is listed and started all the
    // same.
    return std::dynamic_pointer_cast<TransferJob>(made.job);
}

// Fills in the fields that make does not take, and returns the start as a separate step so that
// enqueue can list the job in between. The closure shares ownership of the job.
TransferQueue::MadeJob TransferQueue::makeTransferJob(TransferRequest request, TransferQueue& queue)
{
    auto job = TransferJob::make(request.mode, request.moves, request.destination, request.options, request.undo,
                                 std::move(request.conflicts), &queue, request.expected);
    job->logsHistory = request.logHistory;
    job->actionName = std::move(request.actionName);
    job->containers = std::move(request.containers);
    return MadeJob{job, [job] { job->start(); }};
}

TransferEngine::Options TransferQueue::defaultOptions() const
{
    // Otherwise the engine's own: cloning on, no sanitising and no boundary for it.
    TransferEngine::Options options;
    options.verify = m_preferences.verifyCopies();
    return options;
}

std::shared_ptr<TransferJob> TransferQueue::enqueue(const std::vector<URL>& items, const URL& folder, TransferMode mode,
                                                    std::optional<bool> verify, UndoManager* undo,
                                                    ConflictResolver conflicts)
{
    TransferEngine::Options options = defaultOptions();
    // An explicit choice, true or false, beats the preference; no value leaves the preference in
    // force.
    if (verify)
        options.verify = *verify;
    return enqueue(items, folder, mode, options, undo, std::move(conflicts));
}

std::shared_ptr<TransferJob> TransferQueue::enqueue(const std::vector<URL>& items, const URL& folder, TransferMode mode,
                                                    const TransferEngine::Options& options, UndoManager* undo,
                                                    ConflictResolver conflicts)
{
    // Both sides are standardized before the target is built, so the name comes from the cleaned
    // path. The item /a/c.txt sent to /x becomes a move from /a/c.txt to /x/c.txt.
    const URL into = folder.lexicallyStandardized();
    std::vector<TransferMove> moves;
    moves.reserve(items.size());
    for (const URL& item : items) {
        const URL from = item.lexicallyStandardized();
        moves.push_back(TransferMove{from, into.appendingPathComponent(from.lastPathComponent())});
    }
    return enqueue(std::move(moves), into, mode, options, undo, std::move(conflicts));
}

// Takes over the callbacks of the job: onChange is replaced, while an existing onFinish is kept
// and runs first. Transfers do not come this way; makeTransferJob gives them the queue directly.
void TransferQueue::add(std::shared_ptr<ListedJob> job)
{
    // The job may outlive the queue, so both callbacks check this pointer before they use it. The
    // plain job pointer in onChange is held by the job itself and stays valid as long as that
    // callback belongs to it.
    QPointer<TransferQueue> self(this);
    ListedJob* raw = job.get();
    job->onChange = [self, raw] {
        if (self)
            self->jobDidChange(raw);
    };
    const bool archive = raw->kind() == QueueJob::Kind::archive;
    job->onFinish = [self, archive, earlier = std::move(job->onFinish)](ListedJob& finished) {
        if (earlier)
            earlier(finished);
        // Checked after the earlier callback, which may itself have led to the end of the queue.
        if (!self)
            return;
        // Forgets the mark so that a job which fails once more after a retry counts as unseen.
        self->m_seenFailures.erase(&finished);
        if (archive)
            self->startNextArchiveJob();
        self->announceNow();
    };
    m_jobs.push_back(job);
    // Must follow the push_back, since the next archive job is picked from m_jobs. Jobs of other
    // kinds are not started here.
    if (archive)
        startNextArchiveJob();
    jobDidChange(raw);
    startTicker();
}

// Resumes with true once the job holds the disk, or with false if it may not wait, gives up
// through stopWaiting, or the queue goes away. A caller that got true has to call releaseDisk.
QCoro::Task<bool> TransferQueue::acquireDisk(std::uint64_t disk, QueueJob* job)
{
    if (!isActive(job->state()) || !job->canCancel())
        co_return false;
    // Also true when the job already holds the disk. Holds are not counted, so one release ends
    // them however often the disk was acquired.
    if (isDiskFree(disk, job)) {
        m_busyDisks[disk] = job;
        co_return true;
    }
    auto answer = std::make_shared<OneShot<bool>>();
    m_waiters.push_back(Waiter{job, disk, answer});
    co_return co_await OneShot<bool>::wait(answer);
}

// Passes the disk straight to the best placed waiter. If C and then B wait for it and the priority
// order is B, C, then B gets it although C asked first.
void TransferQueue::releaseDisk(std::uint64_t disk, QueueJob* job)
{
    const auto held = m_busyDisks.find(disk);
    // A release by a job that does not hold the disk is ignored, so cleaning up twice cannot take
    // the disk from its next holder.
    if (held == m_busyDisks.end() || held->second != job)
        return;
    m_busyDisks.erase(held);
    auto next = m_waiters.end();
    for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
        // The strict comparison keeps the earlier waiter when ranks are equal, as with two waits
        // of the same job.
        if (it->disk == disk && (next == m_waiters.end() || rank(it->job) < rank(next->job)))
            next = it;
    }
    if (next == m_waiters.end())
        return;
    // The new holder is entered before it is told. The disk is thus never seen as free in between,
    // and no other job can slip in ahead of the waiter.
    m_busyDisks[disk] = next->job;
    // Copied because erasing the waiter destroys its own reference, and answered last, when the
    // table and the list are both up to date.
    const auto answer = next->answer;
    m_waiters.erase(next);
    answer->answer(true);
}

bool TransferQueue::isDiskFree(std::uint64_t disk, const QueueJob* job) const
{
    const auto held = m_busyDisks.find(disk);
    return held == m_busyDisks.end() || held->second == job;
}

void TransferQueue::stopWaiting(QueueJob* job)
{
    // The waiters leave the list first and are answered afterwards, so nothing that an answer sets
    // off can change m_waiters during the walk.
    std::vector<Waiter> dropped;
    std::erase_if(m_waiters, [&](const Waiter& waiter) {
        if (waiter.job != job)
            return false;
        dropped.push_back(waiter);
        return true;
    });
    for (const Waiter& waiter : dropped)
        waiter.answer->answer(false);
}

// Gathers a burst of changes: ten calls before the event loop runs lead to one announcement. The
// job argument is unused, which is why callers may pass null.
void TransferQueue::jobDidChange(QueueJob*)
{
    if (m_notifyScheduled)
        return;
    m_notifyScheduled = true;
    QMetaObject::invokeMethod(this, &TransferQueue::announce, Qt::QueuedConnection);
}

void TransferQueue::announce()
{
    // An announceNow in the meantime has already delivered the change and cleared the flag, so the
    // queued call has nothing left to do.
    if (!m_notifyScheduled)
        return;
    announceNow();
}

void TransferQueue::announceNow()
{
    // Cleared before observers run, so that a change they cause schedules an announcement of its
    // own.
    m_notifyScheduled = false;
    notifications().post(QString::fromLatin1(kDidChange), this);
    if (onChange)
        onChange();
}

void TransferQueue::jobDidFinish(QueueJob* job)
{
    // A retry that failed again is news again.
    m_seenFailures.erase(job);
    // Observers hear of the changed list before the finish itself. Only a transfer adds its id to
    // the second notification.
    announceNow();
    if (auto* transfer = dynamic_cast<TransferJob*>(job))
        notifications().post(QString::fromLatin1(kJobDidFinish), nullptr, {{QStringLiteral("id"), transfer->id()}});
    else
        notifications().post(QString::fromLatin1(kJobDidFinish));
    startTicker();
}

// Weighs jobs by their work, not equally: 30 of 100 and 60 of 200 give 90 / 300 = 0.3. Inactive
// jobs count on neither side, so the value can fall when a job ends or a new one joins.
std::optional<double> TransferQueue::overallProgress() const
{
    double total = 0;
    double done = 0;
    for (const auto& job : m_jobs) {
        if (!isActive(job->state()))
            continue;
        total += job->totalWork();
        done += job->completedWork();
    }
    if (!hasActiveJobs())
        return std::nullopt;
    // Active jobs that do not know their work yet, as opposed to no active jobs at all, which give
    // no value. This also avoids dividing by zero.
    if (total <= 0)
        return 0.0;
    // Completed work may run past the total, so the result is capped at 1.
    return std::min(done / total, 1.0);
}

// Starts or stops the timer to match the jobs. A running timer is left alone, because starting it
// again would restart its interval and delay the next sample.
void TransferQueue::startTicker()
{
    const bool anyActive = std::ranges::any_of(m_jobs, [](const auto& job) { return isActive(job->state()); });
    if (anyActive && !m_ticker.isActive())
        m_ticker.start();
    else if (!anyActive)
        m_ticker.stop();
}

void TransferQueue::tick()
{
    const double now = uptime();
    bool anyActive = false;
    // A job's sample may finish it; walk a copy.
    const auto jobs = m_jobs;
    for (const auto& job : jobs) {
        if (!isActive(job->state()))
            continue;
        anyActive = true;
        job->sample(now);
    }
    if (!anyActive)
        m_ticker.stop();
    // The last one shows the final state.
    announceNow();
}

// Position in the priority order, lower being served first. A job that is not in the list gets
// m_jobs.size(), which is behind all listed ones.
std::size_t TransferQueue::rank(const QueueJob* job) const
{
    const auto order = prioritizedJobs();
    const auto found = std::ranges::find_if(order, [&](const auto& each) { return each.get() == job; });
    return found == order.end() ? m_jobs.size() : std::size_t(found - order.begin());
}

std::vector<std::shared_ptr<QueueJob>> TransferQueue::prioritizedJobs() const
{
    // Without a reordering, the order the jobs came in; with one, found by a sorted index: the
    // transfers list asks for this on every change of a queue of any length.
    std::vector<std::shared_ptr<QueueJob>> order;
    order.reserve(m_jobs.size());
    if (m_priority.empty()) {
        order = m_jobs;
        return order;
    }
    // Pairs of address and position, sorted by address, so each named job is found by binary
    // search. With jobs A, B, C, D and the priority C, A the result is C, A, B, D: named jobs
    // first, the rest as they came.
    std::vector<std::pair<const QueueJob*, std::size_t>> index;
    index.reserve(m_jobs.size());
    for (std::size_t i = 0; i < m_jobs.size(); ++i)
        index.emplace_back(m_jobs[i].get(), i);
    std::ranges::sort(index);
    std::vector<char> listed(m_jobs.size(), 0);
    for (const QueueJob* named : m_priority) {
        // Position 0 is the smallest possible second half of a pair, so the search lands on the
        // entry for this address if there is one. Names are compared as addresses and not
        // followed.
        const auto found = std::ranges::lower_bound(index, std::pair(named, std::size_t(0)));
        if (found == index.end() || found->first != named || listed[found->second])
            continue;
        listed[found->second] = 1;
        order.push_back(m_jobs[found->second]);
    }
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        if (!listed[i])
            order.push_back(m_jobs[i]);
    }
    return order;
}

// Three groups: jobs under way in order of arrival, queued ones in priority order, then inactive
// ones with the newest first. If job 1 has finished, 2 is running, 3 is queued and 4 has finished,
// the list is 2, 3, 4, 1.
std::vector<std::shared_ptr<QueueJob>> TransferQueue::displayJobs() const
{
    std::vector<std::shared_ptr<QueueJob>> shown;
    for (const auto& job : m_jobs) {
        const TransferState state = job->state();
        if (state == TransferState::scanning || state == TransferState::running || state == TransferState::paused)
            shown.push_back(job);
    }
    for (const auto& job : prioritizedJobs()) {
        if (job->state() == TransferState::queued)
            shown.push_back(job);
    }
    for (auto it = m_jobs.rbegin(); it != m_jobs.rend(); ++it) {
        if (!isActive((*it)->state()))
            shown.push_back(*it);
    }
    return shown;
}

bool TransferQueue::hasActiveJobs() const
{
    return std::ranges::any_of(m_jobs, [](const auto& job) { return isActive(job->state()); });
}

bool TransferQueue::hasFailures() const
{
    return std::ranges::any_of(m_jobs,
                               [](const auto& job) { return job->canRetry() || job->state() == TransferState::failed; });
}

namespace {

// A job that can be retried counts as failing even if its state is not failed.
bool failing(const QueueJob& job)
{
    return job.canRetry() || job.state() == TransferState::failed;
}

} // namespace

bool TransferQueue::hasUnseenFailures() const
{
    return std::ranges::any_of(m_jobs, [&](const auto& job) { return failing(*job) && !m_seenFailures.contains(job.get()); });
}

void TransferQueue::markFailuresSeen()
{
    // Without this return, an observer that marks failures on each change would schedule the next
    // change itself, without end.
    if (!hasUnseenFailures())
        return;
    for (const auto& job : m_jobs) {
        if (failing(*job))
            m_seenFailures.insert(job.get());
    }
    jobDidChange(nullptr);
}

bool TransferQueue::hasFinishedJobs() const
{
    return std::ranges::any_of(m_jobs, [](const auto& job) { return !isActive(job->state()); });
}

void TransferQueue::clearFinished()
{
    // The jobs go first, because the two cleanups below keep just the pointers still found in
    // m_jobs. A leftover pointer could match a new job allocated at the same address, which would
    // inherit its seen mark or its priority.
    std::erase_if(m_jobs, [](const auto& job) { return !isActive(job->state()); });
    std::erase_if(m_seenFailures, [&](const QueueJob* seen) {
        return std::ranges::none_of(m_jobs, [&](const auto& job) { return job.get() == seen; });
    });
    std::erase_if(m_priority, [&](const QueueJob* named) {
        return std::ranges::none_of(m_jobs, [&](const auto& job) { return job.get() == named; });
    });
    jobDidChange(nullptr);
}

void TransferQueue::remove(const QueueJob* job)
{
    const auto found = std::ranges::find_if(m_jobs, [&](const auto& each) { return each.get() == job; });
    // Active jobs are not removed, and an unknown or null pointer does nothing.
    if (found == m_jobs.end() || isActive((*found)->state()))
        return;
    // May destroy the job if the list held the last reference. From here on the pointer serves
    // only as a value to compare.
    m_jobs.erase(found);
    std::erase(m_priority, job);
    m_seenFailures.erase(job);
    jobDidChange(nullptr);
}

// The group of queued jobs that compete for the same turn, and within which a reorder makes sense.
// Two transfers share a lane only if they wait for the same disk. Jobs that are not queued, browse
// jobs and transfers that wait for no disk have none.
std::optional<TransferQueue::Lane>
TransferQueue::lane(const QueueJob* job, const std::map<const QueueJob*, std::uint64_t>& waitingDisks) const
{
    if (job->state() != TransferState::queued)
        return std::nullopt;
    switch (job->kind()) {
    case QueueJob::Kind::archive:
        if (static_cast<const ArchiveJob*>(job)->operation() == ArchiveJob::Operation::browse)
            return std::nullopt;
        return Lane{QueueJob::Kind::archive};
    case QueueJob::Kind::transfer: {
        const auto waiting = waitingDisks.find(job);
        if (waiting == waitingDisks.end())
            return std::nullopt;
        return Lane{QueueJob::Kind::transfer, waiting->second};
    }
    case QueueJob::Kind::other:
        break;
    }
    return std::nullopt;
}

std::optional<std::size_t> TransferQueue::orderDestination(const QueueJob* job, TransferOrder order) const
{
    const auto jobs = prioritizedJobs();
    std::map<const QueueJob*, std::uint64_t> waitingDisks;
    // One disk per job: if a job waits more than once, its last waiter decides the lane.
    for (const Waiter& waiter : m_waiters)
        waitingDisks[waiter.job] = waiter.disk;
    const auto found = std::ranges::find_if(jobs, [&](const auto& each) { return each.get() == job; });
    if (found == jobs.end())
        return std::nullopt;
    const auto own = lane(job, waitingDisks);
    if (!own)
        return std::nullopt;
    // Positions in the full priority order, in ascending order and including the job itself. With
    // A and C waiting for one disk and an archive job B between them, the peers of C are 0 and 2.
    std::vector<int> peers;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (lane(jobs[i].get(), waitingDisks) == own)
            peers.push_back(int(i));
    }
    // No result means that this order would not apply to the job, which canReorder reports as
    // false.
    const auto to = TransferOrdering::destination(int(found - jobs.begin()), peers, order);
    if (!to)
        return std::nullopt;
    return std::size_t(*to);
}

bool TransferQueue::canReorder(const QueueJob* job, TransferOrder order) const
{
    return orderDestination(job, order).has_value();
}

bool TransferQueue::reorder(const QueueJob* job, TransferOrder order)
{
    const auto to = orderDestination(job, order);
    if (!to)
        return false;
    auto jobs = prioritizedJobs();
    const auto found = std::ranges::find_if(jobs, [&](const auto& each) { return each.get() == job; });
    if (found == jobs.end())
        return false;
    const auto moved = *found;
    jobs.erase(found);
    // The target counts positions after the job has been taken out. Moving A to 2 in A, B, C, D
    // leaves B, C, D and then gives B, C, A, D. The min keeps the insertion within the shortened
    // list.
    jobs.insert(jobs.begin() + std::ptrdiff_t(std::min(*to, jobs.size())), moved);
    // The new priority names every current job, so jobs that arrive later line up behind them.
    m_priority.clear();
    for (const auto& each : jobs)
        m_priority.push_back(each.get());
    jobDidChange(nullptr);
    return true;
}

// Called when an archive job is added and again when one finishes, which keeps the chain going.
// Extra calls do no harm to the turn, as nothing is picked while another archive job is busy.
void TransferQueue::startNextArchiveJob()
{
    std::vector<ArchiveJob*> archives;
    for (const auto& job : prioritizedJobs()) {
        if (job->kind() == QueueJob::Kind::archive)
            archives.push_back(static_cast<ArchiveJob*>(job.get()));
    }
    // Browse jobs take no turn: start is called on each of them, whatever its state and whatever
    // else is running.
    for (ArchiveJob* job : archives) {
        if (job->operation() == ArchiveJob::Operation::browse)
            job->start(*this);
    }
    const auto oneAtATime = [](const ArchiveJob* job) { return job->operation() != ArchiveJob::Operation::browse; };
    if (std::ranges::any_of(archives, [&](const ArchiveJob* job) {
            return oneAtATime(job)
                && (job->state() == TransferState::scanning || job->state() == TransferState::running);
        }))
        return;
    // The list follows prioritizedJobs, so the first queued match is the one that the user's order
    // puts next.
    const auto next = std::ranges::find_if(
        archives, [&](const ArchiveJob* job) { return oneAtATime(job) && job->state() == TransferState::queued; });
    if (next == archives.end())
        return;
    (*next)->start(*this);
    startTicker();
}

TransferQueue::QuitQuestion TransferQueue::quitQuestion(std::size_t activeJobs)
{
    QuitQuestion question;
    question.message = activeJobs == 1 ? tr("A copy or archive is still in progress")
                                       : tr("%n jobs are still in progress", nullptr, int(activeJobs));
    question.informativeText =
        tr("Quitting stops them. Items already copied stay; the item being copied (or a half-made archive) is "
           "removed.");
    // The first button confirms stopping the jobs, the second keeps the program running.
    question.buttons = {tr("Stop and Quit"), tr("Cancel")};
    return question;
}

namespace {

// Takes both arguments by value, because the coroutine can outlive the call that spawned it.
// Waiting for one job after the other is enough, since the reply needs all of them to have ended.
QCoro::Task<void> awaitEnds(std::vector<std::shared_ptr<QueueJob>> jobs, std::shared_ptr<std::function<void()>> reply)
{
    for (const auto& job : jobs)
        co_await job->finished();
    // Emptying the shared function marks the reply as given, so the timer in shouldTerminate then
    // finds nothing to call.
    if (auto once = std::exchange(*reply, nullptr))
        once();
}

} // namespace

// Answers at once with now or cancel, or with later, in which case reply is called once: when the
// cancelled jobs have all ended or when patience runs out, whichever comes first.
TransferQueue::TerminateReply TransferQueue::shouldTerminate(const std::function<bool(const QuitQuestion&)>& ask,
                                                             std::function<void()> reply,
                                                             std::chrono::milliseconds patience)
{
    // Holds shared references, so the jobs stay alive through the question and the wait even if
    // the list drops them.
    std::vector<std::shared_ptr<QueueJob>> active;
    for (const auto& job : m_jobs) {
        if (isActive(job->state()))
            active.push_back(job);
    }
    if (active.empty())
        return TerminateReply::now;
    // With jobs active and no way to ask, the answer is to stay open rather than to stop work
    // unasked.
    if (!ask || !ask(quitQuestion(active.size())))
        return TerminateReply::cancel;
    for (const auto& job : active)
        job->cancel();
    // Shared by the timer and the waiting coroutine, so that whichever is first takes the function
    // out and the other sees it empty.
    auto once = std::make_shared<std::function<void()>>(std::move(reply));
    // A job that does not end must not keep the program from quitting.
    QTimer::singleShot(patience, this, [once, active] {
        if (!*once)
            return;
        for (const auto& job : active) {
            if (isActive(job->state()))
                qWarning("vellfiles: quitting while a job has not ended: %s", qPrintable(job->title()));
        }
        std::exchange(*once, nullptr)();
    });
    // Comes after the timer is set up, because the timer's closure needs its own copy of the list
    // before it is moved away here.
    spawn(awaitEnds(std::move(active), once), "quitCheck");
    return TerminateReply::later;
}

} // namespace vf
