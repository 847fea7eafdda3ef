/*
 * Pairs a stop flag with a wake pipe whose unread byte keeps each later poll ready.
 */
#include "ArchiveClient/PipeReader.h"

#include <unistd.h>

namespace vf {

PipeReader::PipeReader()
{
    // The writer does not block, so repeated stops cannot hang on a full pipe.
    std::tie(m_wakeRead, m_wakeWrite) = Pipes::make(true);
}

PipeReader::~PipeReader()
{
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

void PipeReader::stop()
{
    {
        std::lock_guard guard(m_lock);
        // Set before the byte, so a woken reader finds isStopped() true.
        m_stopped = true;
    }
    // The pipe is never drained: a full pipe is readable already.
    const char byte = 1;
    (void)!::write(m_wakeWrite, &byte, 1);
}

bool PipeReader::isStopped() const
{
    std::lock_guard guard(m_lock);
    return m_stopped;
}

std::pair<std::string, Pipes::Ending> PipeReader::read(int fd, std::int64_t limit) const
{
    return Pipes::read(fd, limit, m_wakeRead);
}

std::size_t PipeReader::readSome(int fd, std::span<char> buffer) const
{
    return Pipes::readSome(fd, buffer, m_wakeRead);
}

} // namespace vf
