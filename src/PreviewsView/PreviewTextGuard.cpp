/*
 * Stores the first error, which marks the surface as retired, and queues the owner's handler with
 * it; the other two methods build an error and pass it to retire().
 */
#include "PreviewsView/PreviewTextGuard.h"

#include <QMetaObject>

namespace vf {

void PreviewTextGuard::retire(PreviewTextError error)
{
    if (m_error)
        return;
    m_error = error;
    auto callback = std::exchange(*m_failed, nullptr);
    if (!callback)
        return;
    // With m_owner as context, a call still queued when the owner is destroyed is dropped.
    QMetaObject::invokeMethod(
        m_owner, [callback = std::move(callback), error = std::move(error)] { callback(error); }, Qt::QueuedConnection);
}

void PreviewTextGuard::retireAfterException(std::exception_ptr exception, const QString& operation)
{
    if (m_error)
        return;
    retire(WQPreviewError(operation, exception));
}

bool PreviewTextGuard::refuse(const char* operation)
{
    retire(WQPreviewError(QString::fromLatin1(operation)));
    return false;
}

} // namespace vf
