/*
 * Holds one zygote process and gets readers from it over a control socket. adopt() takes the
 * process over and opens its pidfd, wake() turns the readiness byte into m_ready, and fork() sends
 * a turn and waits for a pid. A broken exchange goes through stop(), which kills and reaps the
 * zygote and clears m_ready.
 */
#include "ArchiveService/ReaderZygote.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vf {

namespace {

// A loaded zygote forks at once; this only bounds a zygote that hangs.
constexpr int kForkAnswerMilliseconds = 5'000;

} // namespace

void ReaderZygote::adopt(pid_t pid, FileDescriptor control)
{
    // Set even when no process came, so the service doesn't try again.
    m_tried = true;
    if (pid <= 0)
        return;
    m_pid = pid;
    m_control = std::move(control);
    m_exitEvent = FileDescriptor(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!m_control || !m_exitEvent)
        stop();
}

void ReaderZygote::wake()
{
    if (!m_control)
        return;
    // Checked before the socket, where an ended zygote may have left its readiness byte.
    pollfd ended{m_exitEvent.get(), POLLIN, 0};
    if (::poll(&ended, 1, 0) == 1) {
        stop();
        return;
    }
    char ready = 0;
    const ssize_t got = ::recv(m_control.get(), &ready, 1, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Only the one readiness byte comes unasked; anything else ends the zygote.
    if (got == 1 && ready == 'R' && !m_ready)
        m_ready = true;
    else
        stop();
}

ReaderZygote::Outcome ReaderZygote::fork(const Handoff::Turn& turn, pid_t& reader)
{
    if (!m_ready)
        return Outcome::absent;
    if (!Handoff::send(m_control.get(), turn)) {
        stop();
        return Outcome::absent;
    }
    std::int32_t pid = -1;
    pollfd answer{m_control.get(), POLLIN, 0};
    int polled;
    do
        polled = ::poll(&answer, 1, kForkAnswerMilliseconds);
    while (polled < 0 && errno == EINTR);
    const bool answered = polled == 1 && ::recv(m_control.get(), &pid, sizeof pid, 0) == ssize_t(sizeof pid);
    // The turn has already been sent, so a reader may hold it; a failed send above is absent
    // instead.
    if (!answered) {
        stop();
        return Outcome::lost;
    }
    // The zygote answered and stays ready for the next request.
    if (pid <= 0)
        return Outcome::absent;
    reader = pid;
    return Outcome::started;
}

void ReaderZygote::stop()
{
    m_ready = false;
    m_control.reset();
    m_exitEvent.reset();
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be reused, so a second stop() must not signal it.
    m_pid = 0;
}

} // namespace vf
