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

namespace {

std::mutex unstartedLock;
// The queues made while an application object exists and not started yet; never destroyed.
std::vector<const SerialQueue*>& unstartedQueues()
{
    static auto* const queues = new std::vector<const SerialQueue*>;
    return *queues;
}
bool startsAtExit = false;

void forgetUnstarted(const SerialQueue* queue)
{
    std::lock_guard lock(unstartedLock);
    std::erase(unstartedQueues(), queue);
}

// Makes the queues' threads. A thread takes its priority and I/O class from the thread that
// makes it, and the queues' first work may come from a background thread that lowered its own:
// made here, every queue's thread has the priority of the thread that made the first queue, as
// when each queue started its thread as it was made. Never destroyed; its thread never ends.
class ThreadStarter {
public:
    ThreadStarter()
    {
        std::thread([this] {
            nameCurrentThread("vf-queue-start");
            std::unique_lock lock(m_lock);
            for (;;) {
                m_asked.wait(lock, [this] { return !m_pending.empty(); });
                std::packaged_task<std::thread()> starting = std::move(m_pending.front());
                m_pending.erase(m_pending.begin());
                lock.unlock();
                starting();
                lock.lock();
            }
        }).detach();
    }
    std::thread start(std::move_only_function<void()> body)
    {
        std::packaged_task<std::thread()> starting([body = std::move(body)]() mutable { return std::thread(std::move(body)); });
        std::future<std::thread> started = starting.get_future();
        {
            std::lock_guard lock(m_lock);
            m_pending.push_back(std::move(starting));
        }
        m_asked.notify_one();
        return started.get();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_asked;
    std::vector<std::packaged_task<std::thread()>> m_pending;
};

ThreadStarter& threadStarter()
{
    static auto* const starter = new ThreadStarter;
    return *starter;
}

} // namespace

SerialQueue::SerialQueue(std::string label) : m_label(std::move(label))
{
    threadStarter();
    if (!QCoreApplication::instance())
        return;
    std::lock_guard lock(unstartedLock);
    unstartedQueues().push_back(this);
    if (!startsAtExit) {
        startsAtExit = true;
        qAddPostRoutine(&SerialQueue::startUnusedAtExit);
    }
}

// A thread's loop needs the application object: a queue first used at exit would otherwise
// start its thread after the application went, so every queue not used by then starts now.
void SerialQueue::startUnusedAtExit()
{
    std::vector<const SerialQueue*> queues;
    {
        std::lock_guard lock(unstartedLock);
        queues.swap(unstartedQueues());
        startsAtExit = false;
    }
    for (const SerialQueue* queue : queues)
        queue->anchor();
}

void SerialQueue::start() const
{
    forgetUnstarted(this);
    std::promise<QObject*> made;
    std::future<QObject*> anchored = made.get_future();
    m_thread = threadStarter().start([name = osThreadName(m_label), made = std::move(made)]() mutable {
        nameCurrentThread(name);
        QThread::currentThread()->setObjectName(QString::fromStdString(name));
        // The loop comes first: it gives the thread the event dispatcher the anchor's work needs.
        QEventLoop loop;
        made.set_value(new QObject);
        loop.exec();
    });
    m_threadId.store(m_thread.get_id(), std::memory_order_release);
    m_anchor.reset(anchored.get());
}

QObject* SerialQueue::anchor() const
{
    std::call_once(m_started, [this] { start(); });
    return m_anchor.get();
}

SerialQueue::~SerialQueue()
{
    forgetUnstarted(this);
    finish();
    m_anchor.reset();
}

void SerialQueue::finish() const
{
    if (m_finished.exchange(true))
        return;
    // A queue never started has nothing to run and no thread to end; it never starts now.
    bool started = true;
    std::call_once(m_started, [&started] { started = false; });
    if (!started)
        return;
    // Qt queues the event, lets go of the queue's lock and only then wakes the thread: awake for
    // other work, the thread could take the quit, end and destroy its event dispatcher before that
    // wake-up. So it does not quit before the post returned.
    std::promise<void> posted;
    postTo(m_anchor.get(), [returned = posted.get_future().share()] {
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
    return std::this_thread::get_id() == m_threadId.load(std::memory_order_acquire);
}

void SerialQueue::async(std::function<void()> work) const
{
    if (m_finished.load(std::memory_order_acquire)) {
        work();
        return;
    }
    QObject* target = anchor();
    // Finished meanwhile, before it ever started: run here, as after the finish.
    if (!target) {
        work();
        return;
    }
    postTo(target, std::move(work));
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> work) const
{
    if (m_finished.load(std::memory_order_acquire))
        return;
    QObject* target = anchor();
    if (!target)
        return;
    postTo(target, [target, delay, work = std::move(work)]() mutable {
        QTimer::singleShot(std::max(delay, std::chrono::milliseconds(0)), target, std::move(work));
    });
}

} // namespace vf
