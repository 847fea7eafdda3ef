#include "Platform/SerialQueue.h"

#include "Platform/PostTo.h"
#include "Platform/ThreadNames.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

namespace vf {

SerialQueue::SerialQueue(std::string label) : m_label(std::move(label))
{
    std::promise<QObject*> made;
    m_made = made.get_future();
    m_thread = std::thread([name = osThreadName(m_label), made = std::move(made)]() mutable {
        nameCurrentThread(name);
        QThread::currentThread()->setObjectName(QString::fromStdString(name));
        // The loop comes first: it gives the thread the event dispatcher the anchor's work needs.
        QEventLoop loop;
        made.set_value(new QObject);
        loop.exec();
    });
    // The thread's loop is made now, while the application object exists: a queue first used
    // at exit, or never, would otherwise start its thread after the application went.
    anchor();
}

QObject* SerialQueue::anchor() const
{
    std::call_once(m_anchorTaken, [this] { m_anchor.reset(m_made.get()); });
    return m_anchor.get();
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
    // Qt queues the event, lets go of the queue's lock and only then wakes the thread: awake for
    // other work, the thread could take the quit, end and destroy its event dispatcher before that
    // wake-up. So it does not quit before the post returned.
    std::promise<void> posted;
    postTo(anchor(), [returned = posted.get_future().share()] {
        returned.wait();
        QThread::currentThread()->quit();
    });
    posted.set_value();
    // Ended by its own work: the thread stops when that work returns, with nothing to wait for.
    if (isCurrent()) {
        m_thread.detach();
        return;
    }
    // Joined: everything the thread did, to its very end, happens before what follows.
    m_thread.join();
}

namespace {

std::mutex lastingLock;
// Never destroyed, like the queues it holds.
std::vector<const SerialQueue*>& lastingQueues()
{
    static auto* const queues = new std::vector<const SerialQueue*>;
    return *queues;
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
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialQueue::async(std::function<void()> work) const
{
    if (m_finished.load(std::memory_order_acquire)) {
        work();
        return;
    }
    postTo(anchor(), std::move(work));
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> work) const
{
    if (m_finished.load(std::memory_order_acquire))
        return;
    QObject* target = anchor();
    postTo(target, [target, delay, work = std::move(work)]() mutable {
        QTimer::singleShot(std::max(delay, std::chrono::milliseconds(0)), target, std::move(work));
    });
}

} // namespace vf
