/*
 * Holds the life cycle shared by jobs that run once: begin() moves a queued job to running,
 * stopRun() requests a stop, and finish() announces the end. A subclass sets the final m_state and
 * any message before finish(), because the callbacks and released waiters read them.
 */
#include "Queue/OneRunJob.h"

#include "Platform/OneShot.h"

#include <QCoreApplication>

#include <variant>

namespace vf {

QString OneRunJob::statusText() const
{
    switch (m_state) {
    case TransferState::finished:
        return QCoreApplication::translate("OneRunJob", "Done", "Transfers list: job status");
    case TransferState::failed:
        return m_errorMessage.value_or(QCoreApplication::translate("OneRunJob", "Failed", "Transfers list: job status"));
    case TransferState::cancelled:
        return QCoreApplication::translate("OneRunJob", "Stopped", "Transfers list: job status (cancelled)");
    default:
        return activeStatus();
    }
}

QString OneRunJob::activeStatus() const
{
    return QCoreApplication::translate("OneRunJob", "Working…", "Transfers list: a job in progress");
}

bool OneRunJob::begin()
{
    if (m_state != TransferState::queued)
        return false;
    m_state = TransferState::running;
    m_run.emplace();
    return true;
}

void OneRunJob::stopRun()
{
    if (m_run)
        m_run->cancel();
    // A queued job has no run that could end it later, so it ends here; a running one stays active
    // until its run notices the stop.
    if (m_state == TransferState::queued) {
        m_state = TransferState::cancelled;
        finish();
    }
}

void OneRunJob::finish()
{
    // From here isStopped() is false, so callers read it earlier.
    m_run.reset();
    if (onChange)
        onChange();
    if (onFinish)
        onFinish(*this);
    m_finishWaiters.release();
}

QCoro::Task<void> OneRunJob::finished()
{
    if (!isActive(m_state))
        co_return;
    co_await m_finishWaiters.waitForRelease();
}

QCoro::Task<void> OneRunJob::nextTurn()
{
    auto shot = std::make_shared<OneShot<std::monostate>>();
    auto answer = [shot] { shot->answer(std::monostate {}); };
    co_await OneShot<std::monostate>::wait(shot, std::move(answer));
}

} // namespace vf
