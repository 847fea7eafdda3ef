#pragma once

#include "Copies/CopyProviders.h"
#include "Platform/OneShot.h"
#include "Queue/QueueJob.h"
#include "Queue/TransferJob.h"
#include "Transfers/TransferOrder.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vf {

class NotificationCenter;
class OperationLog;
class Prefs;

// The process's queue of copy and move jobs: it runs them, lets one job at a time write to each
// disk (the first in priority order goes next), samples active jobs every 0.25 s and announces
// changes, at most once per turn of the event loop. It also holds the preferences, operation
// history and copy providers the program shares. Main thread only.
class TransferQueue final : public QObject {
    Q_OBJECT
public:
    static constexpr char kDidChange[] = "VellFilesTransferQueueDidChange";
    static constexpr char kJobDidFinish[] = "VellFilesTransferJobDidFinish";

    TransferQueue(Prefs& preferences, OperationLog& history, CopyProviders copies);
    ~TransferQueue() override;

    Prefs& preferences() const noexcept { return m_preferences; }
    // Where the queue posts its changes: its history's center, the process's bus (the
    // preferences may have a private one).
    NotificationCenter& notifications() const;
    OperationLog& history() const noexcept { return m_history; }
    const CopyProviders& copies() const noexcept { return m_copies; }

    // Every job in the order it was added.
    const std::vector<std::shared_ptr<QueueJob>>& jobs() const noexcept { return m_jobs; }
    std::function<void()> onChange;

    // What a copy or move job is made from, once the queue has applied its rules.
    struct TransferRequest {
        TransferMode mode = TransferMode::copy;
        std::vector<TransferMove> moves;
        URL destination;
        TransferEngine::Options options;
        UndoManager* undo = nullptr;
        ConflictResolver conflicts;
        TransferJob::Expected expected;
        bool logHistory = true;
        std::optional<QString> actionName;
        std::shared_ptr<CreatedFolders> containers;
    };
    // A job made for a request: the queue lists it, then calls `start`.
    struct MadeJob {
        std::shared_ptr<QueueJob> job;
        std::function<void()> start;
    };
    using JobFactory = std::function<MadeJob(TransferRequest, TransferQueue&)>;
    // The program's factory: a TransferJob over the queue.
    static MadeJob makeTransferJob(TransferRequest request, TransferQueue& queue);
    // Tests make jobs of their own; the queue's rules, list, lock and order stay the same.
    void setJobFactory(JobFactory factory) { m_makeJob = std::move(factory); }

    // The engine's defaults, with verification from the preferences.
    TransferEngine::Options defaultOptions() const;

    // A copy or move of explicit moves. With no destination, the folder of the first move's
    // destination; with no options, `defaultOptions()`. `containers` are folders the caller made
    // for the operation; `containerOwnership`, when given, is a record of such folders that the
    // job shares instead. The job the factory made; none when it makes jobs of another kind.
    std::shared_ptr<TransferJob> enqueue(std::vector<TransferMove> moves, std::optional<URL> destination,
                                         TransferMode mode, std::optional<TransferEngine::Options> options,
                                         UndoManager* undo, ConflictResolver conflicts, bool logHistory = true,
                                         std::optional<QString> actionName = {},
                                         const std::vector<URL>& containers = {},
                                         std::shared_ptr<CreatedFolders> containerOwnership = {},
                                         const TransferJob::Expected& expected = {});
    // Each item into the folder under its own name.
    std::shared_ptr<TransferJob> enqueue(const std::vector<URL>& items, const URL& folder, TransferMode mode,
                                         const TransferEngine::Options& options, UndoManager* undo,
                                         ConflictResolver conflicts);
    // The same with the defaults, verifying as `verify` says or, when none, as the preferences say.
    std::shared_ptr<TransferJob> enqueue(const std::vector<URL>& items, const URL& folder, TransferMode mode,
                                         std::optional<bool> verify, UndoManager* undo, ConflictResolver conflicts);
    // A job that reports through its callbacks; the queue chains its own after the job's.
    void add(std::shared_ptr<ListedJob> job);

    // Jobs named by reordering first, in that order, then the others in the order they came.
    std::vector<std::shared_ptr<QueueJob>> prioritizedJobs() const;
    // Scanning, running and paused jobs; then queued ones by priority; then ended ones, newest first.
    std::vector<std::shared_ptr<QueueJob>> displayJobs() const;
    bool hasActiveJobs() const;
    bool hasFailures() const;
    // A job ended with failures that no list of the queue has shown since it ended.
    bool hasUnseenFailures() const;
    // The list of jobs was shown: every failure in it now counts as seen.
    void markFailuresSeen();
    bool hasFinishedJobs() const;
    // Ended jobs leave the list; active ones keep their order and their place in the priority.
    void clearFinished();
    // Only a job that has ended.
    void remove(const QueueJob* job);

    // Run Next, Move Up and Move Down: only a queued job, among the queued jobs of its lane
    // (those waiting for the same disk, or the compress and extract jobs).
    bool canReorder(const QueueJob* job, TransferOrder order) const;
    bool reorder(const QueueJob* job, TransferOrder order);
    const std::vector<const QueueJob*>& priority() const noexcept { return m_priority; }

    // The per-disk lock. A disk is free when nobody or this job holds it.
    QCoro::Task<bool> acquireDisk(std::uint64_t disk, QueueJob* job);
    void releaseDisk(std::uint64_t disk, QueueJob* job);
    bool isDiskFree(std::uint64_t disk, const QueueJob* job) const;
    void stopWaiting(QueueJob* job);

    void jobDidChange(QueueJob* job);
    void jobDidFinish(QueueJob* job);

    // Active jobs' work done over their total work; none when nothing is active or measured.
    std::optional<double> overallProgress() const;
    bool isTicking() const { return m_ticker.isActive(); }

    // The quit check. With active jobs, `ask` gets the question and answers true for "Stop and
    // Quit": the jobs are cancelled and `reply` runs once they have all ended, or after
    // `patience`, logging the jobs still running. Without active jobs: now, and no question.
    enum class TerminateReply { now, cancel, later };
    struct QuitQuestion {
        QString message;
        QString informativeText;
        QStringList buttons;   // "Stop and Quit", then "Cancel"
    };
    static QuitQuestion quitQuestion(std::size_t activeJobs);
    TerminateReply shouldTerminate(const std::function<bool(const QuitQuestion&)>& ask, std::function<void()> reply,
                                   std::chrono::milliseconds patience = std::chrono::seconds(15));
    // The system uptime in seconds; tests give a clock of their own.
    double uptime() const { return m_uptime(); }
    void setUptime(std::function<double()> clock) { m_uptime = std::move(clock); }

private:
    struct Waiter {
        QueueJob* job;
        std::uint64_t disk;
        std::shared_ptr<OneShot<bool>> answer;
    };

    void startTicker();
    void tick();
    void announce();
    std::size_t rank(const QueueJob* job) const;
    struct Lane {
        QueueJob::Kind kind;
        std::uint64_t disk = 0;
        bool operator==(const Lane&) const = default;
    };
    std::optional<Lane> lane(const QueueJob* job, const std::map<const QueueJob*, std::uint64_t>& waitingDisks) const;
    std::optional<std::size_t> orderDestination(const QueueJob* job, TransferOrder order) const;
    void startNextArchiveJob();
    void announceNow();

    Prefs& m_preferences;
    OperationLog& m_history;
    CopyProviders m_copies;
    std::vector<std::shared_ptr<QueueJob>> m_jobs;
    std::vector<const QueueJob*> m_priority;
    // Ended jobs whose failures were shown; a job leaves it when it ends again or leaves the queue.
    std::set<const QueueJob*> m_seenFailures;
    std::map<std::uint64_t, QueueJob*> m_busyDisks;
    std::vector<Waiter> m_waiters;
    QTimer m_ticker;
    bool m_notifyScheduled = false;
    std::function<double()> m_uptime;
    JobFactory m_makeJob = &TransferQueue::makeTransferJob;
};

} // namespace vf
