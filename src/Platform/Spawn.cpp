#include "Platform/Spawn.h"

#include "Platform/Error.h"

#include <QLoggingCategory>

namespace vf {

Q_LOGGING_CATEGORY(lcTask, "vellfiles.task")

namespace detail {

QCoro::Task<void> keepRunning(QCoro::Task<void> task, QByteArray label)
{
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

void spawn(QCoro::Task<void> task, const char* label)
{
    // Dropping the returned task does not stop it: the frame frees itself when it ends.
    detail::keepRunning(std::move(task), QByteArray(label));
}

} // namespace vf
