#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace vf::bench {

// The longest time the event loop did not turn while it runs: the lateness of a 5 ms timer.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, now - m_last - 5.0);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // Counts the time since the last turn too: a stall at the very end is a stall.
    double longestMs() const { return std::max(m_longest, double(m_clock.nsecsElapsed()) / 1e6 - m_last - 5.0); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

} // namespace vf::bench
