#pragma once

#include "Platform/OneShot.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>
#include <vector>

namespace vf::test {

// Holds work back until the test opens it. Its waiters are kept here, not behind a queued signal
// connection to the gate (as QCoro awaits a signal), which a gate going away would drop with its
// waiters still suspended.
class Gate {
public:
    Gate()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { letThrough(); });
    }
    // A gate still shut when it goes lets its waiters through: no coroutine is left waiting.
    ~Gate() { letThrough(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Opens on a later turn of the event loop, after the timers started before (a zero timer, not
    // a queued call, which would come first).
    void open() { m_timer.start(0); }

    // Completes once the gate opens (never when it stays shut).
    static QCoro::Task<void> passing(Gate* gate)
    {
        auto shot = std::make_shared<OneShot<bool>>();
        gate->m_waiting.push_back(shot);
        co_await OneShot<bool>::wait(shot);
    }

private:
    void letThrough()
    {
        for (const std::shared_ptr<OneShot<bool>>& shot : std::exchange(m_waiting, {}))
            shot->answer(true);
    }

    QTimer m_timer;
    std::vector<std::shared_ptr<OneShot<bool>>> m_waiting;
};

} // namespace vf::test
