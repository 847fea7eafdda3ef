#include "Platform/ResumeContext.h"

#include "Platform/PostTo.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <memory>
#include <mutex>
#include <utility>

namespace vf {

namespace {

// Other threads post to an anchor while its own thread may end and delete it; a QPointer read
// there can answer an object that is being deleted. So anchors are read off their threads, and
// used, under this lock, and deleted under it. Recursive: deleting an anchor destroys the work
// still queued for it, which may post again.
std::recursive_mutex& anchorLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The application object is an anchor too; its QPointers clear only at the very end of its
// destructor, so it is marked gone as that destructor begins. Both guarded by anchorLock().
QObject* g_goneApplication = nullptr;
QObject* g_watchedApplication = nullptr;

void markApplicationGone()
{
    std::lock_guard lock(anchorLock());
    g_goneApplication = QCoreApplication::instance();
}

// The anchor, while it may still be posted to; called under anchorLock().
QObject* live(const QPointer<QObject>& anchor)
{
    QObject* object = anchor.data();
    return object && object != g_goneApplication ? object : nullptr;
}

QObject* applicationAnchor()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    std::lock_guard lock(anchorLock());
    if (g_watchedApplication != app) {
        g_watchedApplication = app;
        g_goneApplication = nullptr;
        qAddPostRoutine(&markApplicationGone);
    }
    return app;
}

// One anchor object per other thread that ever asked for its context; it lives in that thread
// and goes as the thread ends.
class ThreadAnchor {
public:
    ThreadAnchor() : m_object(new QObject)
    {
        // Made where the gone application object was: that one is deleted by now.
        std::lock_guard lock(anchorLock());
        if (m_object == g_goneApplication)
            g_goneApplication = nullptr;
    }
    ~ThreadAnchor()
    {
        std::lock_guard lock(anchorLock());
        delete std::exchange(m_object, nullptr);
    }
    ThreadAnchor(const ThreadAnchor&) = delete;
    ThreadAnchor& operator=(const ThreadAnchor&) = delete;

    QObject* object() const noexcept { return m_object; }

private:
    QObject* m_object;
};

QObject* threadAnchor()
{
    if (auto* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
        return applicationAnchor();
    thread_local ThreadAnchor anchor;
    return anchor.object();
}

void startTimer(QObject* anchor, std::chrono::nanoseconds remaining, std::function<void()> f)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining);
    QTimer::singleShot(std::max(ms, std::chrono::milliseconds(0)), Qt::PreciseTimer, anchor, std::move(f));
}

} // namespace

ResumeContext ResumeContext::main()
{
    return ResumeContext(applicationAnchor());
}

ResumeContext ResumeContext::current()
{
    return ResumeContext(threadAnchor());
}

bool ResumeContext::post(std::function<void()> f) const
{
    // Queued under the lock: the anchor's thread cannot delete it meanwhile.
    std::lock_guard lock(anchorLock());
    QObject* anchor = live(m_anchor);
    return anchor && postTo(anchor, std::move(f));
}

bool ResumeContext::postAfter(std::chrono::nanoseconds delay, std::function<void()> f) const
{
    if (isCurrent()) {
        // On its own thread nothing else deletes the anchor.
        startTimer(m_anchor.data(), delay, std::move(f));
        return true;
    }
    // Timers start only in their own thread: hand over the deadline, not the delay.
    const auto deadline = std::chrono::steady_clock::now() + delay;
    // Read on the anchor's own thread only.
    QPointer<QObject> guard = m_anchor;
    return post([guard, deadline, f = std::move(f)]() mutable {
        if (guard)
            startTimer(guard.data(), deadline - std::chrono::steady_clock::now(), std::move(f));
    });
}

bool ResumeContext::isCurrent() const noexcept
{
    std::lock_guard lock(anchorLock());
    QObject* anchor = live(m_anchor);
    return anchor && anchor->thread() == QThread::currentThread();
}

bool isMainThread() noexcept
{
    auto* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

void assertMainThread()
{
    Q_ASSERT_X(isMainThread(), "assertMainThread", "called off the main thread");
}

void onMain(std::function<void()> f)
{
    ResumeContext::main().post(std::move(f));
}

void onMainAfter(std::chrono::nanoseconds delay, std::function<void()> f)
{
    ResumeContext::main().postAfter(delay, std::move(f));
}

} // namespace vf
