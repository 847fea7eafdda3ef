/*
 * Runs coroutine bodies under a shared handle and lets other tasks wait for their end; the wrapper
 * around each body marks the handle finished, which releases the waiters.
 */
#include "Browser/PaneTask.h"

#include "Platform/OneShot.h"
#include "Platform/Spawn.h"

#include <variant>

namespace vf {

namespace {

QCoro::Task<void> runThenFinish(std::shared_ptr<PaneTask> handle, QCoro::Task<void> body)
{
    try {
        co_await std::move(body);
    } catch (...) {
        // Done before rethrowing, or tasks waiting on a failed body would stay suspended.
        handle->markFinished();
        throw;
    }
    handle->markFinished();
}

} // namespace

QCoro::Task<void> PaneTask::finished(std::shared_ptr<PaneTask> task)
{
    // A null task counts as finished.
    if (!task || task->m_finished)
        co_return;
    auto wait = task->m_waiters.waitForRelease();
    co_await std::move(wait);
}

void PaneTask::start(std::shared_ptr<PaneTask> handle, QCoro::Task<void> body, const char* label)
{
    spawn(runThenFinish(std::move(handle), std::move(body)), label);
}

QCoro::Task<void> PaneTask::nextTurn()
{
    auto shot = std::make_shared<OneShot<std::monostate>>();
    auto answer = [shot] { shot->answer(std::monostate {}); };
    co_await OneShot<std::monostate>::wait(shot, std::move(answer));
}

} // namespace vf
