/*
 * Relays a reply's response, data and end to one job, and records an exception the job throws. Two
 * members hold the state: a set m_task with m_receiving false waits for the response, with it true
 * takes data or the end, and a cleared m_task refuses all that follows. Each caught exception goes
 * through retire(), which leaves the task in that last state.
 */
#include "Previews/WQWebResourceTask.h"

#include <QLoggingCategory>

#include <typeinfo>

namespace vf {

namespace {
Q_LOGGING_CATEGORY(webPreviewLog, "vellfiles.webpreview")
}

WQWebResourceTask::WQWebResourceTask(WebResourceJob* job)
    : m_task(job)
{
}

bool WQWebResourceTask::receiveResponse(const QByteArray& mimeType)
{
    if (!m_task || m_receiving)
        return false;
    // Set before the call, so a second response sent from inside didReceiveResponse is refused.
    m_receiving = true;
    try {
        m_task->didReceiveResponse(mimeType);
    } catch (...) {
        retire(std::current_exception(), "resource response");
        return false;
    }
    // The call may have led to stop() or to the job's destruction; the pointer is null after
    // either.
    return !m_task.isNull();
}

bool WQWebResourceTask::receiveData(const QByteArray& data)
{
    if (!m_task || !m_receiving)
        return false;
    try {
        m_task->didReceiveData(data);
    } catch (...) {
        retire(std::current_exception(), "resource data");
        return false;
    }
    return !m_task.isNull();
}

bool WQWebResourceTask::finish()
{
    // A finish needs a response before it; fail() has no such condition.
    if (!m_task || !m_receiving)
        return false;
    // Stopped first, so the end can never be sent twice.
    QPointer<WebResourceJob> task = m_task;
    stop();
    try {
        task->didFinish();
    } catch (...) {
        retire(std::current_exception(), "resource completion");
        return false;
    }
    return true;
}

// The reason goes to the job and is not stored: m_failure stays empty unless didFailWithError
// throws.
void WQWebResourceTask::fail(const QString& reason)
{
    // Copied first, because stop() clears the member.
    QPointer<WebResourceJob> task = m_task;
    stop();
    if (!task)
        return;
    try {
        task->didFailWithError(reason);
    } catch (...) {
        retire(std::current_exception(), "resource failure");
    }
}

void WQWebResourceTask::stop()
{
    m_task.clear();
    m_receiving = false;
}

void WQWebResourceTask::retire(std::exception_ptr exception, const char* operation)
{
    // From finish() and fail() the task arrives here already stopped, and stopping it again
    // changes nothing.
    stop();
    WebResourceError error;
    error.operation = QString::fromLatin1(operation);
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        error.exceptionName = QString::fromLatin1(typeid(e).name());
        error.description = QString::fromUtf8(e.what());
    } catch (...) {
        error.exceptionName = QStringLiteral("unknown exception");
    }
    if (error.description.isEmpty())
        error.description = error.exceptionName;
    qCWarning(webPreviewLog).noquote() << QStringLiteral("VellFiles web preview stopped during %1 (%2 code %3, %4)")
                                              .arg(error.operation, QLatin1String(WebResourceError::domain))
                                              .arg(WebResourceError::code)
                                              .arg(error.exceptionName);
    m_failure = std::move(error);
}

} // namespace vf
