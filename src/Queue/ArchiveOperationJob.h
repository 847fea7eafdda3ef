#pragma once

#include "Archives/ArchiveReader.h"
#include "Archives/Archiver.h"
#include "Files/FileIdentity.h"
#include "Queue/QueueJob.h"
#include "Support/Waiters.h"

#include "Queue/TransferQueue.h"

#include <QPointer>

#include <memory>

namespace vf {

class ArchiveCache;
class UndoManager;

// The queue's job for one archive operation: the archiver's work runs on its own thread with one
// control for progress and Stop; a finished compress or extraction is recorded in the history
// with an undo step, an archive opened as a folder never is. Main thread only.
class ArchiveOperationJob final : public ArchiveJob, public std::enable_shared_from_this<ArchiveOperationJob> {
public:
    // Extracts the archive into the folder.
    static std::shared_ptr<ArchiveOperationJob> extracting(URL archive, URL folder, UndoManager* undo);
    // Zips the items beside the first of them. The cache outlives the job.
    static std::shared_ptr<ArchiveOperationJob> compressing(std::vector<URL> items, const ArchiveCache& archives,
                                                            UndoManager* undo);
    // Unpacks the archive's contents into exactly that folder of the archive cache.
    static std::shared_ptr<ArchiveOperationJob> browsing(URL archive, URL folder, const ArchiveCache& archives);

    Operation operation() const override { return m_operation; }
    void start(TransferQueue& queue) override;

    const std::optional<URL>& result() const noexcept { return m_result; }
    std::optional<std::int64_t> resultBytes() const noexcept { return m_resultBytes; }
    const std::vector<URL>& sources() const noexcept { return m_sources; }

    QString title() const override;
    QString statusText() const override;
    std::optional<QString> failureSummary() const override { return m_error; }
    QString symbolName() const override;
    TransferState state() const override { return m_state; }
    std::optional<double> fractionCompleted() const override;
    int failureCount() const override { return 0; }
    bool canPause() const override { return false; }
    bool canResume() const override { return false; }
    bool canCancel() const override { return isActive(m_state); }
    bool canRetry() const override { return false; }
    std::vector<URL> createdItems() const override;
    URL destination() const override;
    double totalWork() const override { return m_weight; }
    double completedWork() const override;
    void pause() override {}
    void resume() override {}
    void cancel() override;
    void retryFailed() override {}
    void sample(double) override;
    QCoro::Task<void> finished() override;

private:
    ArchiveOperationJob(Operation operation, std::vector<URL> sources, URL folder, const ArchiveCache* archives,
                        UndoManager* undo);
    static QCoro::Task<void> run(std::shared_ptr<ArchiveOperationJob> self, QPointer<TransferQueue> queue);
    // Fails the job for a name no archive kind has; false then.
    bool requireArchive();
    // Surveys the archive; none when the job was stopped meanwhile (it has ended then).
    static QCoro::Task<std::optional<ArchiveSurvey>> survey(std::shared_ptr<ArchiveOperationJob> self);
    static QCoro::Task<void> record(std::shared_ptr<ArchiveOperationJob> self, QPointer<TransferQueue> queue, URL made,
                                    std::optional<FileIdentity> identity, QString action);
    void end(TransferState state);
    void changed();

    Operation m_operation;
    std::vector<URL> m_sources;
    URL m_folder;
    // None for an extraction, which never meets the cache.
    const ArchiveCache* m_archives;
    QPointer<UndoManager> m_undo;
    TransferState m_state = TransferState::queued;
    std::optional<URL> m_result;
    std::optional<std::int64_t> m_resultBytes;
    std::optional<QString> m_error;
    std::int64_t m_totalEntries = 0;
    std::int64_t m_entriesDone = 0;
    double m_weight = 1'000'000.0;
    std::shared_ptr<Archiver::Control> m_control = std::make_shared<Archiver::Control>();
    Waiters m_finishWaiters;
};

} // namespace vf
