#pragma once

#include <QObject>

#include <csignal>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace vf {

// Turns termination signals into a Qt signal on the main thread: the handler only writes the
// signal number into a socket pair (all a handler may safely do), and a notifier reads it in
// the event loop. One instance at a time; a signal the program was started ignoring stays
// ignored, and the earlier actions return when it is destroyed. SIGHUP is one of them: a closed
// terminal or an ended login session ends the program as SIGTERM does.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::initializer_list<int> signalNumbers = {SIGTERM, SIGINT, SIGHUP},
                                QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    // The signals handled here, each with the action it had before.
    std::vector<std::pair<int, struct sigaction>> m_signals;
};

} // namespace vf
