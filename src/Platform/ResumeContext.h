#pragma once

#include <QPointer>
#include <QObject>

#include <chrono>
#include <functional>

namespace vf {

// The event loop of one thread. Awaiters resume coroutines through it, so a coroutine always
// continues on the thread where it suspended.
class ResumeContext {
public:
    ResumeContext() = default;

    // The application's main thread.
    static ResumeContext main();
    // The calling thread; it must run a Qt event loop for posted work to run.
    static ResumeContext current();

    // Queues f on that thread's event loop. Returns false when the thread is gone.
    bool post(std::function<void()> f) const;
    // Runs f on that thread once `delay` has passed, measured from this call.
    bool postAfter(std::chrono::nanoseconds delay, std::function<void()> f) const;
    bool isCurrent() const noexcept;
    bool isValid() const noexcept { return !m_anchor.isNull(); }

private:
    explicit ResumeContext(QObject* anchor) : m_anchor(anchor) {}
    QPointer<QObject> m_anchor;
};

bool isMainThread() noexcept;
// Aborts in debug builds when called off the main thread.
void assertMainThread();

// Queues f on the main thread.
void onMain(std::function<void()> f);
// Runs f on the main thread after the delay, measured from this call.
void onMainAfter(std::chrono::nanoseconds delay, std::function<void()> f);

} // namespace vf
