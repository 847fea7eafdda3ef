#pragma once

#include "Platform/Cancel.h"
#include "Queue/QueueJob.h"
#include "Support/Waiters.h"

#include <QString>

#include <optional>

namespace vf {

// A listed job that runs once and can be stopped, but never paused or retried: what the fetch
// and upload jobs of the server copies share. Main thread only.
class OneRunJob : public ListedJob {
public:
    TransferState state() const override { return m_state; }
    // "Done", the failure's sentence (else "Failed"), "Stopped"; while active, activeStatus().
    QString statusText() const override;
    std::optional<QString> failureSummary() const override { return m_errorMessage; }
    int failureCount() const override { return 0; }
    bool canPause() const override { return false; }
    bool canResume() const override { return false; }
    bool canCancel() const override { return isActive(m_state); }
    bool canRetry() const override { return false; }
    void pause() override {}
    void resume() override {}
    void retryFailed() override {}
    QCoro::Task<void> finished() override;

protected:
    virtual QString activeStatus() const;
    // Sets `running` and the stop source of the run; false for a job that is not queued.
    bool begin();
    // A cancel: the run is told to stop; a queued job ends at once.
    void stopRun();
    // The same on every way out: the run's source dropped, onChange, onFinish, the waiters.
    void finish();
    bool isStopped() const { return m_run && m_run->isCancelled(); }
    // Resumes on the next turn of the event loop, after the starter has announced the job.
    static QCoro::Task<void> nextTurn();

    TransferState m_state = TransferState::queued;
    std::optional<QString> m_errorMessage;
    std::optional<CancelSource> m_run;

private:
    Waiters m_finishWaiters;
};

} // namespace vf
