#include "Queue/TransferQueue.h"

#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Prefs.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace vf {

namespace {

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
    m_ticker.setInterval(250);
    connect(&m_ticker, &QTimer::timeout, this, &TransferQueue::tick);
}

TransferQueue::TransferQueue(Prefs& preferences, CopyProviders copies)
    : TransferQueue(preferences, OperationLog::shared(), std::move(copies))
{
}

TransferQueue::~TransferQueue()
{
    // Jobs hold the queue weakly; a waiter left here must not wait forever.
    for (Waiter& waiter : std::exchange(m_waiters, {}))
        waiter.answer->answer(false);
}

TransferQueue& TransferQueue::shared()
{
    static TransferQueue* queue = new TransferQueue(Prefs::shared(), OperationLog::shared(), CopyProviders::live());
    return *queue;
}

std::shared_ptr<TransferJob> TransferQueue::enqueue(std::vector<TransferMove> moves, std::optional<URL> destination,
                                                    TransferMode mode, std::optional<TransferEngine::Options> options,
                                                    UndoManager* undo, ConflictResolver conflicts, bool logHistory,
                                                    std::optional<QString> actionName,
                                                    std::shared_ptr<CreatedFolders> containers,
                                                    const TransferJob::Expected& expected)
{
    std::erase_if(moves, [&](const TransferMove& move) { return m_copies.contains(move.to); });
    if (mode == TransferMode::move
        && std::ranges::any_of(moves, [&](const TransferMove& move) { return m_copies.contains(move.from); }))
        mode = TransferMode::copy;
    const URL folder = destination ? *destination
        : moves.empty()            ? URL::fileURL("/", true)
                                   : moves.front().to.deletingLastPathComponent();
    TransferEngine::Options chosen;
    if (options) {
        chosen = *options;
    } else {
        chosen.verify = m_preferences.verifyCopies();
    }
    auto job = TransferJob::make(mode, moves, folder, chosen, undo, std::move(conflicts), this, expected);
    job->logsHistory = logHistory;
    job->actionName = std::move(actionName);
    if (containers)
        job->containers = std::move(containers);
    m_jobs.push_back(job);
    m_priority.push_back(job.get());
    job->start();
    jobDidChange(job.get());
    startTicker();
    return job;
}

std::shared_ptr<TransferJob> TransferQueue::enqueue(const std::vector<URL>& items, const URL& folder, TransferMode mode,
                                                    std::optional<TransferEngine::Options> options, UndoManager* undo,
                                                    ConflictResolver conflicts)
{
    const URL into = folder.lexicallyStandardized();
    std::vector<TransferMove> moves;
    moves.reserve(items.size());
    for (const URL& item : items) {
        const URL from = item.lexicallyStandardized();
        moves.push_back(TransferMove{from, into.appendingPathComponent(from.lastPathComponent())});
    }
    return enqueue(std::move(moves), into, mode, options, undo, std::move(conflicts));
}

void TransferQueue::add(std::shared_ptr<ListedJob> job)
{
    QPointer<TransferQueue> self(this);
    ListedJob* raw = job.get();
    job->onChange = [self, raw] {
        if (self)
            self->jobDidChange(raw);
    };
    job->onFinish = [self, earlier = std::move(job->onFinish)](ListedJob& finished) {
        if (earlier)
            earlier(finished);
        if (self) {
            NotificationCenter::shared().post(QString::fromLatin1(kDidChange), self);
            if (self->onChange)
                self->onChange();
        }
    };
    m_jobs.push_back(job);
    m_priority.push_back(raw);
    jobDidChange(raw);
    startTicker();
}

QCoro::Task<bool> TransferQueue::acquireDisk(std::uint64_t disk, QueueJob* job)
{
    if (!isActive(job->state()) || !job->canCancel())
        co_return false;
    if (isDiskFree(disk, job)) {
        m_busyDisks[disk] = job;
        co_return true;
    }
    auto answer = std::make_shared<OneShot<bool>>();
    m_waiters.push_back(Waiter{job, disk, answer});
    co_return co_await OneShot<bool>::wait(answer);
}

void TransferQueue::releaseDisk(std::uint64_t disk, QueueJob* job)
{
    const auto held = m_busyDisks.find(disk);
    if (held == m_busyDisks.end() || held->second != job)
        return;
    m_busyDisks.erase(held);
    auto next = m_waiters.end();
    for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
        if (it->disk == disk && (next == m_waiters.end() || rank(it->job) < rank(next->job)))
            next = it;
    }
    if (next == m_waiters.end())
        return;
    m_busyDisks[disk] = next->job;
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

void TransferQueue::jobDidChange(QueueJob*)
{
    if (m_notifyScheduled)
        return;
    m_notifyScheduled = true;
    QMetaObject::invokeMethod(this, &TransferQueue::announce, Qt::QueuedConnection);
}

void TransferQueue::announce()
{
    m_notifyScheduled = false;
    NotificationCenter::shared().post(QString::fromLatin1(kDidChange), this);
    if (onChange)
        onChange();
}

void TransferQueue::jobDidFinish(QueueJob* job)
{
    NotificationCenter::shared().post(QString::fromLatin1(kDidChange), this);
    if (onChange)
        onChange();
    if (auto* transfer = dynamic_cast<TransferJob*>(job))
        NotificationCenter::shared().post(QString::fromLatin1(kJobDidFinish), nullptr,
                                          {{QStringLiteral("id"), transfer->id()}});
    else
        NotificationCenter::shared().post(QString::fromLatin1(kJobDidFinish));
    startTicker();
}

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
    if (total <= 0)
        return std::nullopt;
    return std::min(done / total, 1.0);
}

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
    if (!anyActive) {
        m_ticker.stop();
        return;
    }
    jobDidChange(nullptr);
}

std::size_t TransferQueue::rank(const QueueJob* job) const
{
    return std::size_t(std::ranges::find(m_priority, job) - m_priority.begin());
}

} // namespace vf
