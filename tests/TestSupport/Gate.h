#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace vf::test {

// Holds work back until the test opens it. Awaited through a public signal of its own: QCoro's
// awaiter of a signal keeps a reference to the signal's arguments, and a private signal's tag
// (QTimer::timeout's) is a null reference there.
class Gate : public QObject {
    Q_OBJECT
public:
    Gate()
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &Gate::opened);
    }
    // A gate still shut when it goes lets its waiters through: no coroutine is left waiting.
    ~Gate() override { Q_EMIT opened(); }

    // Opens on a later turn of the event loop, after the timers started before (a zero timer, not
    // a queued call, which would come first).
    void open() { m_timer.start(0); }

    // Completes once the gate opens (never when it stays shut).
    static QCoro::Task<void> passing(Gate* gate)
    {
        co_await qCoro(gate, &Gate::opened);
    }

Q_SIGNALS:
    void opened();

private:
    QTimer m_timer;
};

} // namespace vf::test
