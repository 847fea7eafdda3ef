#include "Connections/SFTPClient.h"

#include "Connections/SFTPClientCore.h"
#include "Platform/FileError.h"
#include "Platform/LosslessText.h"
#include "Platform/PageBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

using namespace SFTP;

namespace {

constexpr auto statusType = static_cast<std::uint8_t>(Packet::status);
constexpr auto dataType = static_cast<std::uint8_t>(Packet::data);

void writeToFile(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw FileError(FileError::Code::writeUnknown, written < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Up to `count` bytes, fewer only at the end of the file.
std::size_t readFully(int fd, char* into, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, into + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw PosixError(errno == 0 ? EIO : errno);
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// What one reply to a READ at `offset` adds to the copy at `written`: its data, written by the
// reader or here; none for data past an end already met.
std::optional<std::size_t> takeData(const SFTPClient::Core::Reply& reply, const SFTPClient::Core::Waiter& waiter,
                                    std::uint64_t offset, std::int64_t written, std::int64_t limit, bool endOfFile,
                                    int fd)
{
    if (reply.type != dataType)
        throw SFTPError::malformed();
    // Data that does not continue the file would leave a copy with a hole or a seam that still
    // looks complete.
    const bool continues = offset == static_cast<std::uint64_t>(written);
    if (waiter.stored) {
        // The reader checked the data's length and the limit before it wrote.
        if (!continues) {
            if (endOfFile)
                return std::nullopt;
            throw SFTPError::malformed();
        }
        if (waiter.storeError != 0)
            throw FileError(FileError::Code::writeUnknown, waiter.storeError);
        return *waiter.stored;
    }
    const std::string_view data = Reader(reply.body()).view();
    // More than was asked for is no part of the file either.
    if (data.empty() || data.size() > SFTPClient::chunk)
        throw SFTPError::malformed();
    if (!continues) {
        if (endOfFile)
            return std::nullopt;
        throw SFTPError::malformed();
    }
    if (static_cast<std::int64_t>(data.size()) > limit - written)
        throw SFTPError::tooLarge();
    writeToFile(fd, data);
    return data.size();
}

struct OwnedFile {
    int fd;
    ~OwnedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::uint32_t clampedSeconds(const QDateTime& date)
{
    if (!date.isValid())
        return 0;
    return static_cast<std::uint32_t>(std::clamp<qint64>(date.toSecsSinceEpoch(), 0, 0xFFFF'FFFFLL));
}

} // namespace

void SFTPClient::download(const QString& path, const URL& to, std::int64_t limit, const Progress& progress,
                          const Stop& stop)
{
    const std::string remote = bytesOfLossless(path);
    const std::string handle = m_core->openHandle(
        Packet::open, [&remote](Writer& w) { w.string(remote).uint32(openRead).uint32(0); });
    auto file = std::make_shared<Core::LocalFile>();
    file->fd = ::open(to.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat facts {};
    if (file->fd < 0 || ::fstat(file->fd, &facts) != 0) {
        const int code = errno;
        m_core->closeHandle(handle);
        throw FileError(FileError::Code::writeUnknown, code);
    }
    // The reader writes a regular file's data at each read's offset itself; anything else (a
    // pipe) takes it in order from here.
    const bool direct = S_ISREG(facts.st_mode);
    try {
        struct Read {
            std::uint64_t offset;
            std::shared_ptr<Core::Waiter> waiter;
        };
        std::deque<Read> outstanding;
        std::uint64_t next = 0;
        std::int64_t written = 0;
        bool endOfFile = false;
        const std::uint64_t most = static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0));
        const auto sendReads = [&] {
            while (!endOfFile && outstanding.size() < window) {
                std::optional<Core::Sink> sink;
                if (direct)
                    sink = Core::Sink {file, next, chunk, most};
                outstanding.push_back({next, m_core->send(
                                                 Packet::read,
                                                 [&](Writer& w) { w.string(handle).uint64(next).uint32(chunk); },
                                                 std::move(sink))});
                next += chunk;
            }
        };
        while (!endOfFile || !outstanding.empty()) {
            sendReads();
            const Read read = std::move(outstanding.front());
            outstanding.pop_front();
            const Core::Reply reply = m_core->wait(read.waiter);
            if (stop && stop())
                throw SFTPError::stopped();
            if (reply.type == statusType) {
                SFTPError status = readStatus(reply.body());
                if (status.code != SFTPError::eof)
                    throw status;
                endOfFile = true;
                continue;
            }
            const std::optional<std::size_t> taken =
                takeData(reply, *read.waiter, read.offset, written, limit, endOfFile, file->fd);
            if (!taken)
                continue;
            const std::size_t size = *taken;
            written += static_cast<std::int64_t>(size);
            if (progress)
                progress(written);
            if (size < chunk && !endOfFile) {
                // A short read: what is in flight asked for the wrong offsets.
                for (const Read& stale : outstanding) {
                    try {
                        m_core->wait(stale.waiter);
                    } catch (const SFTPError&) {
                    }
                }
                outstanding.clear();
                next = static_cast<std::uint64_t>(written);
            }
        }
        // Replies written at their offsets past a short read or past the end leave bytes the
        // file does not have.
        if (direct
            && (::fstat(file->fd, &facts) != 0 || (facts.st_size > written && ::ftruncate(file->fd, written) != 0)))
            throw FileError(FileError::Code::writeUnknown, errno);
    } catch (...) {
        m_core->closeHandle(handle);
        throw;
    }
    // Every read was answered: the reader holds the file no longer.
    if (::close(std::exchange(file->fd, -1)) != 0 && errno != EINTR) {
        const int code = errno;
        m_core->closeHandle(handle);
        throw FileError(FileError::Code::writeUnknown, code);
    }
    m_core->closeHandle(handle);
}

void SFTPClient::upload(const URL& from, const QString& path, std::optional<std::uint32_t> permissions,
                        const std::optional<QDateTime>& modificationDate, const Progress& progress, const Stop& stop)
{
    const std::string remote = bytesOfLossless(path);
    // Opened once, before anything changes on the server, never through a link (a file swapped
    // for a link to another of the user's files is refused), and sent exactly as long as that
    // descriptor said; O_NONBLOCK so that a FIFO is refused instead of waited on.
    OwnedFile file {::open(from.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        FileError::throwForErrno(errno);
    struct stat facts {};
    if (::fstat(file.fd, &facts) != 0)
        FileError::throwForErrno(errno);
    if (!S_ISREG(facts.st_mode))
        FileError::throwForErrno(EINVAL);
    const std::int64_t length = facts.st_size;
    const std::string handle = m_core->openHandle(Packet::open, [&](Writer& w) {
        w.string(remote).uint32(openWriteCreateTruncate);
        if (permissions)
            w.permissions(*permissions);
        else
            w.uint32(0);
    });
    std::int64_t sent = 0;
    try {
        // Each WRITE is made in one buffer that the file is read straight into: length, type, id,
        // handle, offset, then the data's length and the data.
        // The data starts on a page, as the file's pages in the cache do: the kernel copies between
        // two addresses with the same offset in their pages several times faster.
        const std::size_t head = 4 + 1 + 4 + 4 + handle.size() + 8 + 4;
        PageBuffer buffer(PageBuffer::kAlignment + chunk);
        char* const packet = reinterpret_cast<char*>(buffer.data()) + PageBuffer::kAlignment - head;
        packet[4] = static_cast<char>(Packet::write);
        const std::string handleField = Writer().string(handle).body();
        std::memcpy(packet + 9, handleField.data(), handleField.size());
        std::deque<std::shared_ptr<Core::Waiter>> outstanding;
        bool endOfInput = false;
        for (;;) {
            while (!endOfInput && outstanding.size() < window) {
                const auto wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(length - sent, 0, chunk));
                const std::size_t got = readFully(file.fd, packet + head, wanted);
                if (got == 0) {
                    // Shorter than it was when opened: what arrived is not the file.
                    if (sent < length)
                        throw FileError(FileError::Code::readUnknown, EIO);
                    endOfInput = true;
                    break;
                }
                Writer fields;
                fields.uint64(static_cast<std::uint64_t>(sent)).uint32(static_cast<std::uint32_t>(got));
                std::memcpy(packet + head - 12, fields.body().data(), 12);
                outstanding.push_back(m_core->sendMade(packet, head + got));
                sent += static_cast<std::int64_t>(got);
            }
            if (outstanding.empty())
                break;
            const auto waiter = std::move(outstanding.front());
            outstanding.pop_front();
            const Core::Reply reply = m_core->wait(waiter);
            if (reply.type != statusType)
                throw SFTPError::malformed();
            if (SFTPError status = readStatus(reply.body()); status.code != 0)
                throw status;
            if (stop && stop()) {
                for (const auto& rest : outstanding) {
                    try {
                        m_core->wait(rest);
                    } catch (const SFTPError&) {
                    }
                }
                throw SFTPError::stopped();
            }
            if (progress)
                progress(std::max<std::int64_t>(0, sent - std::int64_t(chunk) * std::int64_t(outstanding.size())));
        }
    } catch (...) {
        m_core->closeHandle(handle);
        throw;
    }
    if (progress)
        progress(sent);
    // The final close says whether the server kept everything.
    m_core->requestStatus(Packet::close, [&handle](Writer& w) { w.string(handle); });
    if (modificationDate) {
        const std::uint32_t seconds = clampedSeconds(*modificationDate);
        try {
            setTimes(path, seconds, seconds);
        } catch (const SFTPError&) {
            // The file is complete; only its date is off.
        }
    }
}

} // namespace vf
