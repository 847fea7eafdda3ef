#include "NativeReaders/WQImageFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vf {

WQImageFile::WQImageFile(FileDescriptor fd, std::int64_t size)
    : m_fd(std::move(fd))
    , m_size(size)
{
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

std::expected<std::unique_ptr<WQImageFile>, NativeReadError> WQImageFile::open(const URL& url)
{
    if (!url.isFileURL())
        return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
    const std::string path = url.path();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::unexpected(NativeReadError::posix(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
    return std::unique_ptr<WQImageFile>(new WQImageFile(std::move(fd), std::int64_t(st.st_size)));
}

void WQImageFile::fail(int code) noexcept
{
    m_errorNumber.store(code, std::memory_order_release);
}

std::size_t WQImageFile::readAtPosition(char* into, std::int64_t position, std::size_t count)
{
    if (position < 0 || position > m_size) {
        fail(EINVAL);
        return 0;
    }
    count = std::size_t(std::min<std::uint64_t>(count, std::uint64_t(m_size - position)));
    std::size_t done = 0;
    while (done < count) {
        const std::size_t piece = std::min<std::size_t>(count - done, 65536);
        const ssize_t got = ::pread(m_fd.get(), into + done, piece, off_t(position + std::int64_t(done)));
        if (got > 0) {
            done += std::size_t(got);
        } else if (got == 0) {
            fail(EIO);   // the file shrank
            break;
        } else if (errno != EINTR) {
            fail(errno);
            break;
        }
    }
    return done;
}

qint64 WQImageFile::readData(char* data, qint64 maxSize)
{
    if (maxSize <= 0)
        return 0;
    if (pos() >= m_size)
        return pos() == m_size ? 0 : -1;
    const std::size_t got = readAtPosition(data, pos(), std::size_t(maxSize));
    if (got == 0 && errorNumber() != 0)
        return -1;
    return qint64(got);
}

} // namespace vf
