#include "Support/FileRead.h"

#include "Platform/Error.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace vf::FileRead {

namespace {
// The buffer grows with what arrives, not with what was asked: a count can come from a file.
constexpr std::int64_t kPiece = 1 << 20;
}

std::optional<QByteArray> read(int fd, std::int64_t count)
{
    if (count < 0)
        throw PosixError(EINVAL);
    QByteArray bytes;
    while (bytes.size() < count) {
        const qsizetype done = bytes.size();
        const auto piece = static_cast<qsizetype>(std::min<std::int64_t>(count - done, kPiece));
        bytes.resize(done + piece);
        const ssize_t got = ::read(fd, bytes.data() + done, static_cast<std::size_t>(piece));
        if (got < 0) {
            const int error = errno;
            bytes.resize(done);
            if (error == EINTR)
                continue;
            throw PosixError(error > 0 ? error : EIO);
        }
        bytes.resize(done + got);
        if (got == 0)
            break;
    }
    if (bytes.isEmpty() && count > 0)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> chunk(int fd, std::int64_t count, const ReadFunction& read)
{
    if (count < 0)
        throw PosixError(EINVAL);
    return read ? read(fd, count) : FileRead::read(fd, count);
}

} // namespace vf::FileRead
