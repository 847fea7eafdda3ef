#pragma once

#include "Platform/Cancel.h"
#include "Support/Waiters.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace vf {

// A handle to work that a pane-model object started on the main thread: it can be cancelled
// (the work checks the flag between its steps; dropping the handle cancels nothing) and awaited
// by any number of tasks, before or after it finished. Main thread only.
class PaneTask {
public:
    static std::shared_ptr<PaneTask> make() { return std::make_shared<PaneTask>(); }

    void cancel() noexcept { m_cancel.cancel(); }
    bool isCancelled() const noexcept { return m_cancel.isCancelled(); }
    CancelToken token() const { return m_cancel.token(); }

    bool isFinished() const noexcept { return m_finished; }
    // Called once by the work when it has ended, whatever the outcome.
    void markFinished()
    {
        m_finished = true;
        m_waiters.release();
    }

    // Returns once the task has finished (at once when it has); cancellation does not end the wait.
    static QCoro::Task<void> finished(std::shared_ptr<PaneTask> task);

    // Runs the body as a top-level task and marks the handle finished when it ends (an escaped
    // exception is logged under the label).
    static void start(std::shared_ptr<PaneTask> handle, QCoro::Task<void> body, const char* label);

    // Resumes on the next turn of this thread's event loop: work started on the main thread
    // begins only after its starter has stored the handle.
    static QCoro::Task<void> nextTurn();

private:
    CancelSource m_cancel;
    bool m_finished = false;
    Waiters m_waiters;
};

} // namespace vf
