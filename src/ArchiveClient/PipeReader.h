#pragma once

#include "ArchiveClient/Pipes.h"

#include <mutex>

namespace vf {

// A read through a pipe that any other thread can stop. Once stopped it stays stopped: every
// later wait through it reports at once that it was woken.
class PipeReader {
public:
    // Throws PosixError.
    PipeReader();
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Any thread, any number of times.
    void stop();
    bool isStopped() const;

    std::pair<std::string, Pipes::Ending> read(int fd, std::int64_t limit) const;
    std::size_t readSome(int fd, std::span<char> buffer) const;

private:
    mutable std::mutex m_lock;
    bool m_stopped = false;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
};

} // namespace vf
