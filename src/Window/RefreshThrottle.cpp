/*
 * Holds at most one piece of waiting work and passes the scheduler a closure that runs it once the
 * interval since the last start is over.
 */
#include "Window/RefreshThrottle.h"

#include "Platform/ResumeContext.h"

#include <QPointer>

namespace vf {

RefreshThrottle::RefreshThrottle(Seconds interval, Now now, Schedule schedule)
    : m_interval(interval)
    , m_now(std::move(now))
    , m_schedule(std::move(schedule))
{
}

void RefreshThrottle::request(std::function<void()> work)
{
    assertMainThread();
    if (m_waiting)
        return;
    m_waiting = std::move(work);
    Seconds delay {0};
    // With an interval of 2 seconds and a last run 0.5 seconds ago the delay is 1.5; after 5
    // seconds it is clamped to 0.
    if (m_lastRun)
        delay = std::max(Seconds {0}, m_interval - Seconds(m_now() - *m_lastRun));
    m_schedule(delay, [self = QPointer(this)] {
        if (self)
            self->run();
    });
}

void RefreshThrottle::run()
{
    if (!m_waiting)
        return;
    // Emptied before the call, so work that requests again is queued, not dropped.
    auto work = std::exchange(m_waiting, nullptr);
    m_lastRun = m_now();
    work();
}

void RefreshThrottle::scheduleOnMain(Seconds delay, std::function<void()> run)
{
    onMainAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(delay), std::move(run));
}

} // namespace vf
