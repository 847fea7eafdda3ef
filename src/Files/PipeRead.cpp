/*
 * Performs a single successful read into an uninitialized buffer, retrying after signals.
 */
#include "Files/PipeRead.h"

#include "Files/FileStatus.h"

#include <cerrno>

#include <unistd.h>

namespace vf::PipeRead {

QByteArray availableData(int fd)
{
    QByteArray data(kChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(fd, data.data(), static_cast<std::size_t>(data.size()));
        if (count >= 0) {
            // Cuts off the bytes read() did not fill; a count of zero gives the empty end-of-data
            // result.
            data.truncate(static_cast<qsizetype>(count));
            return data;
        }
        if (errno != EINTR)
            FileStatus::throwLastError();
    }
}

} // namespace vf::PipeRead
