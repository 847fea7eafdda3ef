/*
 * Runs one folder opening at a time as a coroutine and hands its outcome to the caller's closure.
 * Each opening gets a fresh Request object, and the coroutine compares its own with the session's
 * to learn whether it is still the current one. The members are set before the coroutine starts
 * and cleared before the outcome is delivered.
 */
#include "Window/FolderOpenSession.h"

#include "Platform/Error.h"
#include "Platform/ResumeContext.h"

namespace vf {

FolderOpenSession::~FolderOpenSession()
{
    cancel();
}

std::shared_ptr<PaneTask> FolderOpenSession::open(std::optional<Notice> notice, Operation operation, Receive receive)
{
    assertMainThread();
    cancel();
    auto request = std::make_shared<Request>();
    m_request = request;
    m_notice = std::move(notice);
    auto handle = PaneTask::make();
    m_task = handle;
    PaneTask::start(handle, run(QPointer(this), std::move(request), handle, std::move(operation), std::move(receive)),
                    "folder opening");
    return handle;
}

void FolderOpenSession::cancel()
{
    assertMainThread();
    m_request.reset();
    m_notice.reset();
    if (auto task = std::exchange(m_task, nullptr))
        task->cancel();
}

QCoro::Task<void> FolderOpenSession::run(QPointer<FolderOpenSession> self, std::shared_ptr<Request> request,
                                         std::shared_ptr<PaneTask> handle, Operation operation, Receive receive)
{
    // Begin after open() has returned, so an operation that ends at once cannot deliver from
    // inside open().
    co_await PaneTask::nextTurn();
    // Stands for an operation that was cancelled before it began, which is then never called.
    Outcome outcome = std::unexpected(std::make_exception_ptr(Cancelled {}));
    if (!handle->isCancelled()) {
        try {
            outcome = co_await operation(handle->token());
        } catch (...) {
            outcome = std::unexpected(std::current_exception());
        }
    }
    // Compares pointers, not contents. The coroutine keeps its Request alive, so a newer one
    // cannot reuse the address and pass for it.
    if (!self || self->m_request != request)
        co_return;
    // Cleared before the closure runs, so it finds nothing pending and may call open() again
    // without its new opening being wiped afterwards.
    self->m_request.reset();
    self->m_notice.reset();
    self->m_task.reset();
    // The handle can also be cancelled by whoever got it from open(); the session is then cleared
    // above, but nothing is delivered.
    if (!handle->isCancelled())
        receive(std::move(outcome));
}

} // namespace vf
