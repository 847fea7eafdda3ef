/*
 * Keeps the delegate in one function-local weak pointer, so a destroyed delegate reads as null and
 * is never deleted here.
 */
#include "Platform/ApplicationDelegate.h"

#include "Platform/ResumeContext.h"

#include <QPointer>

namespace vf::ApplicationDelegate {

namespace {

QPointer<QObject>& held()
{
    static QPointer<QObject> delegate;
    return delegate;
}

} // namespace

QObject* current()
{
    assertMainThread();
    return held().data();
}

void set(QObject* delegate)
{
    assertMainThread();
    held() = delegate;
}

} // namespace vf::ApplicationDelegate
