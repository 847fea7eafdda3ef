#pragma once

#include "Archives/Archiver.h"
#include "Queue/QueueJob.h"
#include "Support/Waiters.h"

#include "Queue/TransferQueue.h"

#include <QPointer>

#include <memory>

namespace vf {

class UndoManager;

// The queue's job for one archive operation: the archiver's work runs on its own thread with one
// control for progress and Stop; a finished extraction is recorded in the history with an undo
// step. Main thread only.
class ArchiveOperationJob final : public ArchiveJob, public std::enable_shared_from_this<ArchiveOperationJob> {
public:
    // Extracts the archive into the folder.
    static std::shared_ptr<ArchiveOperationJob> extracting(URL archive, URL folder, UndoManager* undo);

    Operation operation() const override { return m_operation; }
    void start(TransferQueue& queue) override;

    const std::optional<URL>& result() const noexcept { return m_result; }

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
    URL destination() const override { return m_folder; }
    double totalWork() const override { return m_weight; }
    double completedWork() const override;
    void pause() override {}
    void resume() override {}
    void cancel() override;
    void retryFailed() override {}
    void sample(double) override;
    QCoro::Task<void> finished() override;

private:
    ArchiveOperationJob(Operation operation, URL archive, URL folder, UndoManager* undo);
    static QCoro::Task<void> run(std::shared_ptr<ArchiveOperationJob> self, QPointer<TransferQueue> queue);
    void end(TransferState state);
    void changed();

    Operation m_operation;
    URL m_archive;
    URL m_folder;
    QPointer<UndoManager> m_undo;
    TransferState m_state = TransferState::queued;
    std::optional<URL> m_result;
    std::optional<QString> m_error;
    std::int64_t m_totalEntries = 0;
    std::int64_t m_entriesDone = 0;
    double m_weight = 1'000'000.0;
    std::shared_ptr<Archiver::Control> m_control = std::make_shared<Archiver::Control>();
    Waiters m_finishWaiters;
};

} // namespace vf
