/*
 * Marks one path for fanotify permission events and answers them on a thread of its own. The
 * constructor starts serve() when the mark succeeds; otherwise the descriptor stays at -1 and no
 * thread runs. The opening process is held by the kernel until serve() writes its reply, which is
 * what lets the callback act before that open completes.
 */
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace vf::test {

// Runs `onOpen` when the item at the path is first opened (a folder too), while that open
// waits, using a fanotify permission event. Needs CAP_SYS_ADMIN; isActive() tells.
class OpenHook {
public:
    // The callback runs on the serving thread, so it must not open the marked item itself: that
    // open would wait for a reply from the very thread it blocks.
    OpenHook(const std::string& path, std::function<void()> onOpen)
        : m_onOpen(std::move(onOpen))
    {
        m_fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        if (::fanotify_mark(m_fd, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, path.c_str()) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([this] { serve(); });
    }
    ~OpenHook()
    {
        m_stop = true;
        // Joined before the descriptor is closed, since serve() still polls and reads it until it
        // sees the flag.
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isActive() const { return m_fd >= 0; }
    bool ran() const { return m_ran; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd waiting{m_fd, POLLIN, 0};
            // The 50 ms limit lets the loop look at m_stop again when no event arrives.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                // The flag flips before the callback runs, so ran() can be true while the callback
                // is still working; later opens skip it and are simply allowed.
                if (!m_ran.exchange(true))
                    m_onOpen();
                fanotify_response response{event->fd, FAN_ALLOW};
                [[maybe_unused]] const auto written = ::write(m_fd, &response, sizeof response);
                if (event->fd >= 0)
                    ::close(event->fd);
            }
        }
    }

    std::function<void()> m_onOpen;
    int m_fd = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_ran = false;
    std::thread m_thread;
};

} // namespace vf::test
