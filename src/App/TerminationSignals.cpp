/*
 * Carries a signal from handler to event loop: handleSignal() sends its number as one byte, the
 * notifier wakes readPending(), and that emits received(). The handler is a plain function, so it
 * finds the socket through the global writeEnd.
 */
#include "App/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace vf {

namespace {

// The write end for the handler; -1 while no instance exists.
std::atomic<int> writeEnd {-1};

void handleSignal(int signalNumber)
{
    // The interrupted code may be about to read errno, which send() can overwrite.
    const int savedErrno = errno;
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full buffer already holds a pending signal: dropping this one loses nothing.
        [[maybe_unused]] const ssize_t written = ::send(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0) {
        qWarning("vellfiles: no socket pair for termination signals (errno %d)", errno);
        return;
    }
    // Set before the handlers go in, so the first signal already finds a socket.
    writeEnd.store(m_fds[1]);
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);

    struct sigaction action {};
    action.sa_handler = &handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : signalNumbers) {
        struct sigaction previous {};
        // Asks first, so an ignored signal, such as SIGHUP under nohup, is left alone.
        if (::sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(number, &action, nullptr) == 0)
            m_signals.emplace_back(number, previous);
    }
}

TerminationSignals::~TerminationSignals()
{
    // Handlers go first, then writeEnd, then the descriptors they used.
    for (const auto& [number, previous] : m_signals)
        ::sigaction(number, &previous, nullptr);
    writeEnd.store(-1);
    for (const int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

void TerminationSignals::readPending()
{
    unsigned char byte = 0;
    // Drains all waiting bytes, one emission each.
    while (::recv(m_fds[0], &byte, 1, MSG_DONTWAIT) == 1)
        Q_EMIT received(byte);
}

} // namespace vf
