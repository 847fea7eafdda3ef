/*
 * Counts the spawned tasks across the process and runs each in a wrapper coroutine that ends its
 * exceptions.
 */
#include "Platform/Spawn.h"

#include "Platform/Error.h"

#include <QLoggingCategory>

#include <atomic>

namespace vf {

Q_LOGGING_CATEGORY(lcTask, "vellfiles.task")

namespace {

std::atomic<std::size_t> running {0};

} // namespace

namespace detail {

// The label is held in the frame as a copy, so the caller's string need not outlive the call.
QCoro::Task<void> keepRunning(QCoro::Task<void> task, QByteArray label)
{
    // Lives in the coroutine frame, so the count goes down however the task ends. Not copyable,
    // which keeps one decrement for each increment.
    struct Counted {
        Counted() { running.fetch_add(1, std::memory_order_relaxed); }
        ~Counted() { running.fetch_sub(1, std::memory_order_relaxed); }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    } counted;
    // Cancelled is an ordinary end and leaves no log line.
    try {
        co_await task;
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        qCWarning(lcTask) << "Task" << label.constData() << "ended with an error:" << e.what();
    } catch (...) {
        qCWarning(lcTask) << "Task" << label.constData() << "ended with an unknown error";
    }
}

} // namespace detail

std::size_t spawnedTasksRunning() noexcept
{
    return running.load(std::memory_order_relaxed);
}

void spawn(QCoro::Task<void> task, const char* label)
{
    // Dropping the returned task does not stop it: the frame frees itself when it ends.
    detail::keepRunning(std::move(task), QByteArray(label));
}

} // namespace vf
