#pragma once

#include "Platform/ThreadSanitizer.h"

#include <QThread>

namespace vf {

// QThread::wait() orders the thread's end before its return through a lock inside Qt that the
// thread sanitizer does not see, so what the thread did last looks unordered with what the
// joining side does next (freeing what the thread used). A thread started with startJoinable()
// says so as it ends, on itself, and joinThread() takes that after waiting.
inline void startJoinable(QThread& thread)
{
    QObject::connect(&thread, &QThread::finished, &thread, [&thread] { VF_TSAN_RELEASE(&thread); },
                     Qt::DirectConnection);
    thread.start();
}

// Waits until a thread started with startJoinable() has ended.
inline void joinThread(QThread& thread)
{
    thread.wait();
    VF_TSAN_ACQUIRE(&thread);
}

} // namespace vf
