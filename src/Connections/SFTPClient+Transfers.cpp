#include "Connections/SFTPClient.h"

#include "Connections/SFTPClientCore.h"
#include "Platform/FileError.h"
#include "Platform/LosslessText.h"
#include "Support/FileRead.h"

#include <algorithm>
#include <cerrno>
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
    OwnedFile file {::open(to.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.fd < 0) {
        const int code = errno;
        m_core->closeHandle(handle);
        throw FileError(FileError::Code::writeUnknown, code);
    }
    try {
        struct Read {
            std::uint64_t offset;
            std::shared_ptr<Core::Waiter> waiter;
        };
        std::deque<Read> outstanding;
        std::uint64_t next = 0;
        std::int64_t written = 0;
        bool endOfFile = false;
        const auto sendReads = [&] {
            while (!endOfFile && outstanding.size() < window) {
                outstanding.push_back({next, m_core->send(Packet::read, [&](Writer& w) {
                                           w.string(handle).uint64(next).uint32(chunk);
                                       })});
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
            if (reply.type != dataType)
                throw SFTPError::malformed();
            const std::string_view data = Reader(reply.body()).view();
            // More than was asked for, or data that does not continue the file, would leave a
            // copy with a hole or a seam that still looks complete.
            if (data.empty() || data.size() > chunk)
                throw SFTPError::malformed();
            if (read.offset != static_cast<std::uint64_t>(written)) {
                if (endOfFile)
                    continue;
                throw SFTPError::malformed();
            }
            if (static_cast<std::int64_t>(data.size()) > limit - written)
                throw SFTPError::tooLarge();
            writeToFile(file.fd, data);
            written += static_cast<std::int64_t>(data.size());
            if (progress)
                progress(written);
            if (data.size() < chunk && !endOfFile) {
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
    } catch (...) {
        m_core->closeHandle(handle);
        throw;
    }
    if (::close(std::exchange(file.fd, -1)) != 0 && errno != EINTR) {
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
        std::deque<std::shared_ptr<Core::Waiter>> outstanding;
        bool endOfInput = false;
        for (;;) {
            while (!endOfInput && outstanding.size() < window) {
                const std::int64_t wanted = std::min<std::int64_t>(chunk, length - sent);
                const std::optional<QByteArray> bytes =
                    wanted > 0 ? FileRead::chunk(file.fd, wanted) : std::optional<QByteArray>();
                if (!bytes || bytes->isEmpty()) {
                    // Shorter than it was when opened: what arrived is not the file.
                    if (sent < length)
                        throw FileError(FileError::Code::readUnknown, EIO);
                    endOfInput = true;
                    break;
                }
                const std::uint64_t offset = static_cast<std::uint64_t>(sent);
                outstanding.push_back(m_core->send(Packet::write, [&](Writer& w) {
                    w.string(handle).uint64(offset).string(std::string_view(bytes->constData(), bytes->size()));
                }));
                sent += bytes->size();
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
