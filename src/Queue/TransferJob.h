#pragma once

#include "Copies/CopyProviders.h"
#include "Files/FileIdentity.h"
#include "Files/LandedFiles.h"
#include "Platform/Cancel.h"
#include "Platform/OneShot.h"
#include "Platform/URL.h"
#include "Queue/QueueJob.h"
#include "Queue/TransferJournal.h"
#include "Support/Waiters.h"
#include "Transfers/TransferConflict.h"
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferFailure.h"
#include "Transfers/TransferItem.h"
#include "Transfers/TransferMove.h"
#include "Transfers/TransferProgress.h"
#include "Transfers/TransferWorker.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace vf {

class CreatedFolders;
class TransferQueue;
class UndoManager;

// Texts of transfer amounts shared by the transfers list.
namespace TransferFormat {
QString rate(double bytesPerSecond);
QString remaining(double seconds);
QString failed(int count);
// One failed item and its reason: "“a.txt”: You don’t have permission", or for a folder
// "“d20” and its 1,000 items: The disk is full".
QString failureLine(const FailedItem& item);
// The first `shown` items as lines, then "…and N more" counting the files of the rest of `total`.
QStringList failureLines(const std::vector<FailedItem>& items, int total, std::size_t shown);
} // namespace TransferFormat

// One copy or move of a list of items into a folder, run by the transfer queue. Main thread only;
// its blocking work runs item by item on its own worker. Held by shared pointer: a running pass
// keeps the job alive until it ends.
class TransferJob final : public QueueJob, public std::enable_shared_from_this<TransferJob> {
public:
    using Expected = std::map<std::string, FileIdentity>;

    static std::shared_ptr<TransferJob> make(TransferMode mode, const std::vector<TransferMove>& moves,
                                             const URL& destination, TransferEngine::Options options,
                                             UndoManager* undo, ConflictResolver conflicts, TransferQueue* queue,
                                             const Expected& expected = {});
    ~TransferJob() override;

    // Starts the first pass; the queue calls it right after adding the job.
    void start();

    // QueueJob
    QString title() const override;
    QString statusText() const override;
    std::optional<QString> failureSummary() const override;
    QString symbolName() const override;
    TransferState state() const override { return m_state; }
    Kind kind() const override { return Kind::transfer; }
    std::optional<double> fractionCompleted() const override;
    // The files that did not arrive: a folder that failed counts its contents.
    int failureCount() const override;
    std::vector<FailedItem> failedItems() const override;
    bool canPause() const override { return m_state == TransferState::running; }
    bool canResume() const override { return m_state == TransferState::paused; }
    bool canCancel() const override { return isActive(m_state) && !m_control->isCancelled(); }
    bool canRetry() const override;
    std::vector<URL> createdItems() const override { return m_createdItems; }
    URL destination() const override { return m_destination; }
    double totalWork() const override;
    double completedWork() const override;
    void pause() override;
    void resume() override;
    void cancel() override;
    void retryFailed() override;
    void sample(double now) override;
    QCoro::Task<void> finished() override;

    const QUuid& id() const noexcept { return m_id; }
    TransferMode mode() const noexcept { return m_mode; }
    const std::vector<URL>& sources() const noexcept { return m_sources; }
    const QString& destinationName() const noexcept { return m_destinationName; }
    const TransferEngine::Options& options() const noexcept { return m_options; }
    std::int64_t totalBytes() const noexcept { return m_totalBytes; }
    int totalFiles() const noexcept { return m_totalFiles; }
    std::int64_t completedBytes() const noexcept { return m_completedBytes; }
    int completedFiles() const noexcept { return m_completedFiles; }
    std::int64_t verifiedBytes() const noexcept { return m_verifiedBytes; }
    bool isVerifying() const noexcept { return m_isVerifying; }
    const std::optional<QString>& currentItemName() const noexcept { return m_currentItemName; }
    std::optional<double> throughput() const noexcept { return m_throughput; }
    std::optional<double> estimatedTimeRemaining() const noexcept { return m_estimatedTimeRemaining; }
    const std::vector<TransferFailure>& failures() const noexcept { return m_failures; }
    const std::optional<QString>& errorMessage() const noexcept { return m_errorMessage; }
    int skippedCount() const noexcept { return m_skippedCount; }
    int completedItems() const noexcept { return m_completedItems; }
    const std::vector<TransferMove>& completedMoves() const noexcept { return m_completedMoves; }
    const LandedFiles& landed() const noexcept { return m_landed; }
    const TransferJournal& journal() const noexcept { return m_journal; }
    bool isAwaitingDecision() const noexcept { return m_decision != nullptr; }
    bool isWaitingForDisk() const noexcept;

    // Set by whoever makes the job.
    std::function<void(TransferJob&)> onFinish;
    bool logsHistory = true;
    std::optional<QString> actionName;
    std::shared_ptr<CreatedFolders> containers;

    // The resolved folder lies at or inside the path (whose parent is resolved, its own name not).
    // Also by identity, for spellings that differ through bind mounts or a disk that folds
    // letter case: a folder that is the item or lies in it, or the very entry of a file.
    static bool isInside(const std::string& resolvedFolder, const std::string& path);
    // Both paths name one entry: the same item (a final link not followed) in the same folder,
    // however the paths are spelled. Blocks.
    static bool sameEntry(const std::string& one, const std::string& other);
    struct Space {
        std::int64_t needed = 0;
        std::int64_t available = 0;
        std::optional<QString> volumeName;
    };
    // Room needed by the copies on the destination's volume and room there; none when nothing can
    // be said. Blocks.
    static std::optional<Space> space(const URL& destination, bool clone,
                                      const std::vector<std::pair<URL, std::int64_t>>& copies);
    // Whether a rename from the source into the folder can work: one device and one mount (two
    // bind mounts of one file system share a device, yet rename between them fails). Blocks.
    static bool sameDisk(const URL& source, const URL& folder);

private:
    struct Pass {
        Waiters finished;
    };
    enum class Execution { queued, running, complete };
    struct DiskAccess {
        enum class Kind { none, held, paused, requesting } kind = Kind::none;
        std::uint64_t disk = 0;
        bool waiting = false;
    };
    struct Facts {
        bool sourceExists = false;
        bool folderExists = false;
        bool inside = false;
        bool sameDisk = false;
        bool sameEntry = false;   // the destination is the item itself, spelled otherwise
    };
    struct Decision {
        CancelSource cancel;
        std::shared_ptr<OneShot<ConflictResolution>> answer;
    };
    struct ResumeTask {
        CancelSource cancel;
        bool ended = false;
        Waiters end;
    };
    struct Sample {
        double time;
        double work;
        std::int64_t bytes;
    };

    TransferJob(TransferMode mode, const std::vector<TransferMove>& moves, const URL& destination,
                TransferEngine::Options options, UndoManager* undo, ConflictResolver conflicts, TransferQueue* queue,
                const Expected& expected);

    double uptime() const;
    void tellQueue();
    bool isRunningPass(const std::shared_ptr<Pass>& pass) const;

    // A pass ends through finishing() also when its work throws: the job then fails with what
    // brokenMessage says.
    static QCoro::Task<void> runFirst(std::shared_ptr<TransferJob> self, std::shared_ptr<Pass> pass);
    static QCoro::Task<void> firstPass(std::shared_ptr<TransferJob> self, std::shared_ptr<Pass> pass);
    static QCoro::Task<void> runRetry(std::shared_ptr<TransferJob> self, std::shared_ptr<Pass> pass,
                                      std::vector<TransferFailure> taken);
    static QCoro::Task<void> retryPass(std::shared_ptr<TransferJob> self, std::shared_ptr<Pass> pass,
                                       std::vector<TransferFailure> taken);
    static QString brokenMessage(std::exception_ptr thrown);
    QCoro::Task<void> finishing();
    void finish();
    void registerUndo();
    void resetRate();
    static QCoro::Task<void> resumeWork(std::shared_ptr<TransferJob> self, std::shared_ptr<Pass> pass,
                                        std::shared_ptr<ResumeTask> task, std::optional<std::uint64_t> disk);

    // Preparation
    QCoro::Task<void> plan(std::vector<int> indices);
    void planItem(int index, const Facts& facts);
    QCoro::Task<void> measure(std::vector<int> indices);
    QCoro::Task<std::optional<QString>> spaceProblem();
    QCoro::Task<bool> prepare(int index);
    URL sanitizationBoundary(const TransferItem& item) const;
    void fail(int index, const QString& message);
    static std::string destinationKey(const URL& url);

    // Conflicts
    QCoro::Task<void> resolveConflicts();
    QCoro::Task<ConflictDecision> decide(int index, int remaining);
    static QCoro::Task<void> ask(ConflictResolver resolver, TransferConflict conflict, CancelToken token,
                                 std::shared_ptr<OneShot<ConflictResolution>> answer);
    void apply(ConflictDecision decision, int index);
    QCoro::Task<void> merge(int index);

    // Execution
    QCoro::Task<bool> acquireDisk(std::uint64_t disk, std::shared_ptr<Pass> pass);
    // Takes the disk (checking the room on it again once granted) and runs the body; false when
    // the body did not run.
    QCoro::Task<bool> execute(bool needsDisk, std::function<QCoro::Task<void>()> body);
    QCoro::Task<void> performPending();
    QCoro::Task<void> retryBody(std::map<int, std::vector<TransferFailure>> groups);
    void apply(const TransferItemResult& result, int index, bool isRetry);
    TransferEngine::Options itemOptions(const TransferItem& item) const;

    QUuid m_id;
    TransferMode m_mode;
    std::vector<URL> m_sources;
    URL m_destination;
    QString m_destinationName;
    TransferEngine::Options m_options;
    TransferState m_state = TransferState::queued;
    std::int64_t m_totalBytes = 0;
    int m_totalFiles = 0;
    std::int64_t m_completedBytes = 0;
    int m_completedFiles = 0;
    std::int64_t m_verifiedBytes = 0;
    bool m_isVerifying = false;
    std::optional<QString> m_currentItemName;
    std::optional<double> m_throughput;
    std::optional<double> m_estimatedTimeRemaining;
    std::vector<TransferFailure> m_failures;
    std::optional<QString> m_errorMessage;
    std::vector<URL> m_createdItems;
    int m_skippedCount = 0;
    int m_completedItems = 0;
    std::vector<TransferItem> m_items;
    std::shared_ptr<TransferControl> m_control;
    std::shared_ptr<TransferProgress> m_progress;
    TransferWorker m_worker;
    ConflictResolver m_resolver;
    QPointer<UndoManager> m_undoManager;
    std::vector<TransferMove> m_completedMoves;
    QPointer<TransferQueue> m_queue;
    CopyProviders m_copies;
    std::optional<ConflictDecision> m_rememberedDecision;
    std::set<std::string> m_placed;
    std::shared_ptr<Decision> m_decision;
    std::shared_ptr<ResumeTask> m_resumeTask;
    CancelSource m_containerFetch;
    DiskAccess m_diskAccess;
    Execution m_execution = Execution::queued;
    std::shared_ptr<Pass> m_pass;
    bool m_measured = false;
    TransferJournal m_journal;
    LandedFiles m_landed;
    std::deque<Sample> m_samples;
    std::optional<double> m_workRate;
    std::optional<double> m_runningSince;
    std::function<double()> m_uptime;
};

} // namespace vf
