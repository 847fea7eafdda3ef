#include "Platform/ResumeContext.h"

#include "Platform/PostTo.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <memory>

namespace vf {

namespace {

// One anchor object per thread that ever asked for its context; it lives in that thread.
QObject* threadAnchor()
{
    if (auto* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
        return app;
    thread_local std::unique_ptr<QObject> anchor;
    if (!anchor)
        anchor = std::make_unique<QObject>();
    return anchor.get();
}

void startTimer(QObject* anchor, std::chrono::nanoseconds remaining, std::function<void()> f)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining);
    QTimer::singleShot(std::max(ms, std::chrono::milliseconds(0)), Qt::PreciseTimer, anchor, std::move(f));
}

} // namespace

ResumeContext ResumeContext::main()
{
    return ResumeContext(QCoreApplication::instance());
}

ResumeContext ResumeContext::current()
{
    return ResumeContext(threadAnchor());
}

bool ResumeContext::post(std::function<void()> f) const
{
    QObject* anchor = m_anchor.data();
    if (!anchor)
        return false;
    return postTo(anchor, std::move(f));
}

bool ResumeContext::postAfter(std::chrono::nanoseconds delay, std::function<void()> f) const
{
    QObject* anchor = m_anchor.data();
    if (!anchor)
        return false;
    if (anchor->thread() == QThread::currentThread()) {
        startTimer(anchor, delay, std::move(f));
        return true;
    }
    // Timers start only in their own thread: hand over the deadline, not the delay.
    const auto deadline = std::chrono::steady_clock::now() + delay;
    QPointer<QObject> guard(anchor);
    return post([guard, deadline, f = std::move(f)]() mutable {
        if (guard)
            startTimer(guard.data(), deadline - std::chrono::steady_clock::now(), std::move(f));
    });
}

bool ResumeContext::isCurrent() const noexcept
{
    QObject* anchor = m_anchor.data();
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
