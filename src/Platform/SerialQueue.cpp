#include "Platform/SerialQueue.h"

#include "Platform/PostTo.h"
#include "Platform/ThreadNames.h"
#include "Platform/ThreadSanitizer.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace vf {

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label)), m_thread(std::make_unique<QThread>()), m_anchor(std::make_unique<QObject>())
{
    // QThread hands its object name to the operating system.
    m_thread->setObjectName(QString::fromStdString(osThreadName(m_label)));
    m_anchor->moveToThread(m_thread.get());
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    QThread* thread = m_thread.get();
    // The queue's work happens before whatever follows the wait, in the thread sanitizer's view too.
    postTo(m_anchor.get(), [this, thread] {
        VF_TSAN_RELEASE(this);
        thread->quit();
    });
    m_thread->wait();
    VF_TSAN_ACQUIRE(this);
    m_anchor.reset();
}

ResumeContext SerialQueue::context() const
{
    if (isCurrent())
        return ResumeContext::current();
    // Waited for with a lock the thread sanitizer sees, unlike a blocking queued call.
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<ResumeContext> context;
    async([&] {
        ResumeContext current = ResumeContext::current();
        std::lock_guard lock(mutex);
        context = std::move(current);
        answered.notify_one();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return context.has_value(); });
    return *context;
}

bool SerialQueue::isCurrent() const noexcept
{
    return QThread::currentThread() == m_thread.get();
}

void SerialQueue::async(std::function<void()> work) const
{
    postTo(m_anchor.get(), std::move(work));
}

} // namespace vf
