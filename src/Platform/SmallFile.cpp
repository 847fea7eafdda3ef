/*
 * Opens files without waiting, accepts only regular ones within a cap, and reads them into byte
 * arrays. Opens by path and opens relative to a folder meet in one check on the descriptor, so
 * type and size are those of the file actually opened, not of a name that could point elsewhere a
 * moment later. The size refuses big files early, but reading enforces the cap again, because
 * content can outgrow it. Failures come back as values with a reason and, where a system call
 * failed, its errno.
 */
#include "Platform/SmallFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::SmallFile {

namespace {

// Reads grow the buffer with what arrives, never by what a size promised.
constexpr std::int64_t kPiece = 64 * 1024;

Failure failure(Failure::Reason reason, int error = 0)
{
    return Failure {reason, error};
}

Failure openFailure(int error, Links links)
{
    if (error == ENOENT || error == ENOTDIR)
        return failure(Failure::Reason::missing, error);
    // O_NOFOLLOW meets a link: it is no regular file here.
    if (error == ELOOP && links == Links::refuse)
        return failure(Failure::Reason::notRegular, error);
    return failure(Failure::Reason::error, error);
}

// Must receive the result of the open call directly, because a negative `raw` is explained by the
// errno that call left behind.
std::expected<Opened, Failure> checked(int raw, std::int64_t cap, Links links)
{
    if (raw < 0)
        return std::unexpected(openFailure(errno, links));
    // Ownership moves into `opened` before anything else can fail, so the early returns below need
    // no close of their own.
    Opened opened {FileDescriptor(raw), 0};
    struct stat status {};
    if (::fstat(opened.fd.get(), &status) != 0)
        return std::unexpected(failure(Failure::Reason::error, errno));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(failure(Failure::Reason::notRegular));
    // A negative cap refuses even an empty file, whose size of 0 would otherwise be compared with
    // it.
    if (cap < 0 || status.st_size > cap)
        return std::unexpected(failure(Failure::Reason::tooLarge));
    opened.size = status.st_size;
    return opened;
}

int flags(Links links)
{
    // O_NONBLOCK: opening a FIFO with no writer, or a device, never waits; fstat then refuses it.
    return O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
}

// Up to `count` bytes; `more` tells whether the file went on.
std::expected<QByteArray, Failure> readUpTo(int fd, std::int64_t count, bool& more)
{
    more = false;
    // One byte past the count tells a file that ends there from one that goes on.
    auto bytes = readSome(fd, count + 1, kPiece);
    if (!bytes)
        return std::unexpected(failure(Failure::Reason::error, bytes.error()));
    // With a count of 10, up to 11 bytes were asked for: if 11 arrived the file goes on, and the
    // extra byte is cut off again.
    if (bytes->size() > count) {
        more = true;
        bytes->truncate(static_cast<qsizetype>(count));
    }
    return std::move(*bytes);
}

// Taking `opened` by value keeps the descriptor owned here until the read is done.
std::expected<QByteArray, Failure> whole(std::expected<Opened, Failure> opened, std::int64_t cap)
{
    if (!opened)
        return std::unexpected(opened.error());
    return readOpened(opened->fd.get(), cap);
}

} // namespace

std::expected<QByteArray, int> readSome(int fd, std::int64_t count, std::int64_t piece)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        const qsizetype had = bytes.size();
        // For a count of 100000 and a piece of 65536, a full first read leaves 34464 bytes to ask
        // for in the second.
        const auto size = static_cast<qsizetype>(std::min<std::int64_t>(count - had, piece));
        bytes.resize(had + size);
        const ssize_t got = ::read(fd, bytes.data() + had, static_cast<std::size_t>(size));
        if (got < 0) {
            // Saved first, since the resize below may change errno. The resize drops the room that
            // was not filled, so a retry after EINTR starts where the last good read ended.
            const int error = errno;
            bytes.resize(had);
            if (error == EINTR)
                continue;
            return std::unexpected(error > 0 ? error : EIO);
        }
        // A short read is no end of file: the loop goes on until `count` is reached or a read
        // gives 0.
        bytes.resize(had + got);
        if (got == 0)
            break;
    }
    return bytes;
}

QString Failure::description() const
{
    switch (reason) {
    case Reason::missing:
        return QStringLiteral("missing");
    case Reason::notRegular:
        return QStringLiteral("not a regular file");
    case Reason::tooLarge:
        return QStringLiteral("too large");
    case Reason::error:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

std::expected<Opened, Failure> open(const std::string& path, std::int64_t cap, Links links)
{
    return checked(::open(path.c_str(), flags(links)), cap, links);
}

std::expected<Opened, Failure> openAt(int folder, const std::string& name, std::int64_t cap, Links links)
{
    return checked(::openat(folder, name.c_str(), flags(links)), cap, links);
}

std::expected<QByteArray, Failure> readOpened(int fd, std::int64_t cap)
{
    // The largest value is refused too, because readUpTo adds one to the cap and would overflow.
    if (cap < 0 || cap >= std::numeric_limits<std::int64_t>::max())
        return std::unexpected(failure(Failure::Reason::tooLarge));
    bool more = false;
    auto bytes = readUpTo(fd, cap, more);
    if (bytes && more)
        return std::unexpected(failure(Failure::Reason::tooLarge));
    return bytes;
}

std::expected<QByteArray, Failure> read(const std::string& path, std::int64_t cap, Links links)
{
    return whole(open(path, cap, links), cap);
}

std::expected<QByteArray, Failure> readAt(int folder, const std::string& name, std::int64_t cap, Links links)
{
    return whole(openAt(folder, name, cap, links), cap);
}

std::expected<Prefix, Failure> prefix(const std::string& path, std::int64_t count, Links links)
{
    if (count < 0 || count >= std::numeric_limits<std::int64_t>::max())
        return std::unexpected(failure(Failure::Reason::tooLarge));
    // No size limit at the open: a file of any size is welcome here, and `count` alone bounds what
    // is read.
    auto opened = open(path, std::numeric_limits<std::int64_t>::max(), links);
    if (!opened)
        return std::unexpected(opened.error());
    Prefix out;
    auto bytes = readUpTo(opened->fd.get(), count, out.isTruncated);
    if (!bytes)
        return std::unexpected(bytes.error());
    out.bytes = std::move(*bytes);
    return out;
}

} // namespace vf::SmallFile
