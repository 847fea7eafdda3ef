#include "Platform/SerialQueue.h"

#include "Platform/PostTo.h"
#include "Platform/ThreadNames.h"
#include "Platform/ThreadSanitizer.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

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
    finish();
    m_anchor.reset();
}

void SerialQueue::finish() const
{
    if (m_finished.exchange(true))
        return;
    QThread* thread = m_thread.get();
    // The queue's work happens before whatever follows the wait, in the thread sanitizer's view too.
    postTo(m_anchor.get(), [this, thread] {
        VF_TSAN_RELEASE(this);
        thread->quit();
    });
    m_thread->wait();
    VF_TSAN_ACQUIRE(this);
}

namespace {

std::mutex lastingLock;
std::vector<const SerialQueue*>& lastingQueues()
{
    static std::vector<const SerialQueue*> queues;
    return queues;
}

} // namespace

void SerialQueue::finishLasting()
{
    std::vector<const SerialQueue*> queues;
    {
        std::lock_guard lock(lastingLock);
        queues = lastingQueues();
    }
    for (const SerialQueue* queue : queues)
        queue->finish();
}

const SerialQueue& SerialQueue::lasting(std::string label)
{
    const auto* queue = new SerialQueue(std::move(label));
    std::lock_guard lock(lastingLock);
    if (lastingQueues().empty())
        qAddPostRoutine(&SerialQueue::finishLasting);
    lastingQueues().push_back(queue);
    return *queue;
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
    if (m_finished.load(std::memory_order_acquire)) {
        work();
        return;
    }
    postTo(m_anchor.get(), std::move(work));
}

} // namespace vf
