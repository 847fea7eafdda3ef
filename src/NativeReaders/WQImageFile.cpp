/*
 * Offers an image file as a random-access QIODevice and through direct positioned reads. Both ways
 * end in readAtPosition, which copies from one kept piece and has fillPiece replace it when the
 * wanted byte lies outside. As pread takes its own offset, the descriptor's position plays no
 * part. The piece is shared without a lock; only the error number is atomic.
 */
#include "NativeReaders/WQImageFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vf {

WQImageFile::WQImageFile(FileDescriptor fd, std::int64_t size)
    : m_fd(std::move(fd))
    , m_size(size)
{
    // Unbuffered, since the kept piece already does the work of QIODevice's own buffer.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

std::expected<std::unique_ptr<WQImageFile>, NativeReadError> WQImageFile::open(const URL& url)
{
    if (!url.isFileURL())
        return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
    const std::string path = url.path();
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the check
    // for a regular file then refuses.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::unexpected(NativeReadError::posix(errno));
    struct stat st {};
    // Tests the opened descriptor, not the path, so the file checked is the file that is read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
    return std::unique_ptr<WQImageFile>(new WQImageFile(std::move(fd), std::int64_t(st.st_size)));
}

void WQImageFile::fail(int code) noexcept
{
    m_errorNumber.store(code, std::memory_order_release);
}

bool WQImageFile::fillPiece(std::int64_t position)
{
    constexpr std::size_t pieceSize = 65536;
    // Never asks past the size fixed at opening, so a read of 0 bytes can only mean that the file
    // shrank.
    const std::size_t want = std::size_t(std::min<std::int64_t>(pieceSize, m_size - position));
    // Never filled first: the pread writes what is kept, and the rest is never read.
    if (!m_buffer)
        m_buffer = std::make_unique_for_overwrite<char[]>(pieceSize);
    m_piece = {};
    std::size_t done = 0;
    while (done < want) {
        const ssize_t got = ::pread(m_fd.get(), m_buffer.get() + done, want - done, off_t(position + std::int64_t(done)));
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
    // Bytes read before an error are kept and still delivered.
    m_piece = std::span<const char>(m_buffer.get(), done);
    m_pieceStart = position;
    return done > 0;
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
        const std::int64_t at = position + std::int64_t(done);
        const bool inPiece = at >= m_pieceStart && at < m_pieceStart + std::int64_t(m_piece.size());
        // A piece starts at the wanted byte, not at a multiple of its size. With bytes 0 to 65535
        // kept, 20 bytes from 65530 take 6 from it and 14 from a new piece at 65536.
        if (!inPiece && !fillPiece(at))
            break;
        const std::size_t offset = std::size_t(at - m_pieceStart);
        const std::size_t n = std::min(count - done, m_piece.size() - offset);
        if (n > 0)
            std::memcpy(into + done, m_piece.data() + offset, n);
        done += n;
        // A short piece means the end came early: the error is already kept.
        if (offset + n == m_piece.size() && m_piece.size() < 65536 && done < count)
            break;
    }
    return done;
}

qint64 WQImageFile::readData(char* data, qint64 maxSize)
{
    if (maxSize <= 0)
        return 0;
    if (pos() >= m_size)
        return pos() == m_size ? 0 : -1;
    // Past its allowance the stream ends, as if the file did: a decoder that scans for a marker
    // through gigabytes of holes stops there.
    if (m_streamAllowance <= 0)
        return 0;
    maxSize = std::min<qint64>(maxSize, m_streamAllowance);
    const std::size_t got = readAtPosition(data, pos(), std::size_t(maxSize));
    // An error after some bytes shows only on a later call that gets none.
    if (got == 0 && errorNumber() != 0)
        return -1;
    // Counts bytes delivered, so reading a range again after seeking back uses up allowance again.
    m_streamAllowance -= qint64(got);
    return qint64(got);
}

} // namespace vf
