#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace vf {

// Runs main-thread work at most once per interval. While work waits, later requests are dropped,
// so the work must read the state it acts on when it runs. Main thread only.
class RefreshThrottle : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    using Now = std::function<Clock::time_point()>;
    // Calls the closure on the main thread after the delay.
    using Schedule = std::function<void(Seconds delay, std::function<void()> run)>;

    explicit RefreshThrottle(Seconds interval, Now now = &Clock::now, Schedule schedule = &scheduleOnMain);

    // Asks for `work` to run no sooner than the interval after the last run; dropped when other
    // work is already waiting.
    void request(std::function<void()> work);

    Seconds interval() const noexcept { return m_interval; }
    bool isWaiting() const noexcept { return bool(m_waiting); }
    // When work last started; none before the first run.
    std::optional<Clock::time_point> lastRun() const noexcept { return m_lastRun; }

    static void scheduleOnMain(Seconds delay, std::function<void()> run);

private:
    void run();

    Seconds m_interval;
    Now m_now;
    Schedule m_schedule;
    std::function<void()> m_waiting;
    std::optional<Clock::time_point> m_lastRun;
};

} // namespace vf
