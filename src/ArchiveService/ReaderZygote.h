#pragma once

#include "Platform/FileDescriptor.h"
#include "WorkerFormats/Handoff.h"

#include <sys/types.h>

namespace vf {

// The text worker started once as a zygote (`--zygote`), which forks one reader per request
// instead of the service starting a worker program each time: a reader skips loading the
// program and its libraries. The readers become the service's own children (the service reaps
// orphans), so it watches, limits and reaps them as any worker. Without a zygote (it could not
// start, or it ended) the service starts workers as before.
class ReaderZygote {
public:
    ReaderZygote() = default;
    ReaderZygote(const ReaderZygote&) = delete;
    ReaderZygote& operator=(const ReaderZygote&) = delete;
    ~ReaderZygote() { stop(); }

    // A zygote is started at most once per service: after a failed or ended one, workers are.
    bool tried() const noexcept { return m_tried; }
    // The zygote the service started (0: it could not), with its end of the control socket.
    void adopt(pid_t pid, FileDescriptor control);
    // Loaded and answering: readers can be forked.
    bool ready() const noexcept { return m_ready; }
    // What the service polls: the control socket (the zygote says when it is loaded, and its end)
    // and the zygote's exit.
    int socket() const noexcept { return m_control.get(); }
    int exitEvent() const noexcept { return m_exitEvent.get(); }
    // The control socket or the exit event is readable: readiness, or the zygote ended.
    void wake();

    enum class Outcome {
        absent,    // no ready zygote, or it forked none: start a worker instead
        started,   // the reader's pid is set
        lost,      // the zygote ended with the turn: a reader may have it, so no second worker
    };
    // Hands the turn to a new reader. Blocks until the zygote answers (it only forks).
    Outcome fork(const Handoff::Turn& turn, pid_t& reader);

private:
    void stop();

    bool m_tried = false;
    bool m_ready = false;
    pid_t m_pid = 0;
    FileDescriptor m_control;
    FileDescriptor m_exitEvent;
};

} // namespace vf
