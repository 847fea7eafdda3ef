#include "Connections/SFTPClient.h"

#include "Connections/SFTPClientCore.h"
#include "Platform/FileError.h"
#include "Platform/LosslessText.h"
#include "Platform/PageBuffer.h"
#include "Platform/WriteAll.h"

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
    if (const auto written = writeAll(fd, bytes); !written)
        throw FileError(FileError::Code::writeUnknown, written.error());
}

// Up to `count` bytes at `offset`, fewer only at the end of the file.
std::size_t readFully(int fd, char* into, std::size_t count, std::int64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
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

bool SFTPClient::Core::feedMaySend(const Feed& feed) const
{
    return !feed.sending && !feed.endOfInput && !feed.stopping && !feed.failure && feed.outstanding < window
        && !closedReason;
}

bool SFTPClient::Core::feedWakes(const Feed& feed) const
{
    if (feed.sending)
        return feed.failure != nullptr;
    return feed.failure || feed.needsSender || feed.answered >= Feed::wakeEvery || feed.stopping
        || (feed.outstanding == 0 && feed.endOfInput);
}

bool SFTPClient::Core::answerFeeds()
{
    {
        std::lock_guard guard(lock);
        for (const Fed& answer : fed) {
            Feed& feed = *answer.feed;
            --feed.outstanding;
            ++feed.answered;
            // A stop waits for the writes in flight without looking at their answers.
            if (feed.failure || feed.stopping)
                continue;
            try {
                if (answer.reply->type != statusType)
                    throw SFTPError::malformed();
                if (SFTPError status = readStatus(answer.reply->body()); status.code != 0)
                    throw status;
            } catch (const SFTPError&) {
                feed.failure = std::current_exception();
            }
        }
    }
    bool wake = false;
    for (std::size_t i = 0; i < fed.size(); ++i) {
        const std::shared_ptr<Feed>& feed = fed[i].feed;
        // Each upload once: its answers of one read are next to each other.
        if (i + 1 < fed.size() && fed[i + 1].feed == feed)
            continue;
        bool send = false;
        {
            std::lock_guard guard(lock);
            send = feedMaySend(*feed);
            feed->sending = feed->sending || send;
        }
        if (send)
            sendChunks(feed, true);
        std::lock_guard guard(lock);
        wake = wake || feedWakes(*feed);
    }
    fed.clear();
    return wake;
}

void SFTPClient::Core::sendChunks(const std::shared_ptr<Feed>& feed, bool fromReader)
{
    Feed& f = *feed;
    const auto done = [this, &f](std::exception_ptr failure = nullptr) {
        std::lock_guard guard(lock);
        if (failure && !f.failure)
            f.failure = failure;
        f.sending = false;
    };
    // One waiter for every WRITE of the upload: it only leads the answers to the feed.
    const auto token = std::make_shared<Waiter>();
    token->feed = feed;
    for (;;) {
        std::int64_t offset = 0;
        {
            std::lock_guard guard(lock);
            if (!f.stopping && !f.failure && !f.endOfInput && f.outstanding < window && !closedReason) {
                offset = f.sent;
            } else {
                f.sending = false;
                return;
            }
        }
        const auto wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(f.length - offset, 0, chunk));
        std::size_t got = 0;
        try {
            got = readFully(f.file->fd, f.packet + f.head, wanted, offset);
            // Shorter than it was when opened: what arrived is not the file.
            if (got == 0 && offset < f.length)
                throw FileError(FileError::Code::readUnknown, EIO);
        } catch (...) {
            done(std::current_exception());
            return;
        }
        if (got == 0) {
            std::lock_guard guard(lock);
            f.endOfInput = true;
            f.sending = false;
            return;
        }
        Writer fields;
        fields.uint64(static_cast<std::uint64_t>(offset)).uint32(static_cast<std::uint32_t>(got));
        std::memcpy(f.packet + f.head - 12, fields.body().data(), 12);
        const std::size_t size = f.head + got;
        std::uint32_t id = 0;
        {
            std::lock_guard guard(lock);
            if (closedReason) {
                f.sending = false;
                return;
            }
            id = takeID();
            waiting[id] = token;
            // Counted before it goes: its answer may come before this thread looks again.
            ++f.outstanding;
            f.sent += static_cast<std::int64_t>(got);
        }
        const auto length = static_cast<std::uint32_t>(size - 4);
        for (int i = 0; i < 4; ++i) {
            f.packet[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
            f.packet[5 + i] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
        }
        const auto takeBack = [this, &f, id, got] {
            std::lock_guard guard(lock);
            waiting.erase(id);
            --f.outstanding;
            f.sent -= static_cast<std::int64_t>(got);
        };
        const std::string_view bytes(f.packet, size);
        if (!fromReader) {
            try {
                writePacket(id, bytes);
            } catch (...) {
                takeBack();
                done();
                throw;
            }
            continue;
        }
        bool written = false;
        try {
            written = input->tryWrite(bytes);
        } catch (...) {
            // The child is gone: the uploading thread finds the connection closed.
            takeBack();
            done();
            close();
            return;
        }
        if (!written) {
            takeBack();
            std::lock_guard guard(lock);
            f.needsSender = true;
            f.sending = false;
            return;
        }
    }
}

void SFTPClient::upload(const URL& from, const QString& path, std::optional<std::uint32_t> permissions,
                        const std::optional<QDateTime>& modificationDate, const Progress& progress, const Stop& stop)
{
    const std::string remote = bytesOfLossless(path);
    auto feed = std::make_shared<Core::Feed>();
    feed->file = std::make_shared<Core::LocalFile>();
    // Opened once, before anything changes on the server, never through a link (a file swapped
    // for a link to another of the user's files is refused), and sent exactly as long as that
    // descriptor said; O_NONBLOCK so that a FIFO is refused instead of waited on.
    feed->file->fd = ::open(from.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (feed->file->fd < 0)
        FileError::throwForErrno(errno);
    struct stat facts {};
    if (::fstat(feed->file->fd, &facts) != 0)
        FileError::throwForErrno(errno);
    if (!S_ISREG(facts.st_mode))
        FileError::throwForErrno(EINVAL);
    feed->length = facts.st_size;
    const std::string handle = m_core->openHandle(Packet::open, [&](Writer& w) {
        w.string(remote).uint32(openWriteCreateTruncate);
        if (permissions)
            w.permissions(*permissions);
        else
            w.uint32(0);
    });
    Core& core = *m_core;
    std::int64_t sent = 0;
    try {
        // Each WRITE is made in one buffer that the file is read straight into: length, type, id,
        // handle, offset, then the data's length and the data.
        // The data starts on a page, as the file's pages in the cache do: the kernel copies between
        // two addresses with the same offset in their pages several times faster.
        feed->head = 4 + 1 + 4 + 4 + handle.size() + 8 + 4;
        feed->packet = reinterpret_cast<char*>(feed->buffer.data()) + PageBuffer::kAlignment - feed->head;
        feed->packet[4] = static_cast<char>(Packet::write);
        const std::string handleField = Writer().string(handle).body();
        std::memcpy(feed->packet + 9, handleField.data(), handleField.size());
        bool send = true;
        std::unique_lock guard(core.lock);
        feed->sending = true;
        for (;;) {
            if (send) {
                guard.unlock();
                core.sendChunks(feed, false);
                guard.lock();
            }
            core.waitFor(guard, [&core, &feed] { return core.feedWakes(*feed); });
            if (core.closedReason && !(feed->outstanding == 0 && feed->endOfInput && !feed->sending))
                throw core.closedError();
            if (feed->failure)
                std::rethrow_exception(feed->failure);
            const bool finished = feed->outstanding == 0 && feed->endOfInput && !feed->sending;
            // An empty file has no answers to report on.
            if (std::exchange(feed->answered, 0) == 0 && finished)
                break;
            send = std::exchange(feed->needsSender, false) && core.feedMaySend(*feed);
            feed->sending = feed->sending || send;
            sent = feed->sent;
            const std::int64_t acknowledged
                = std::max<std::int64_t>(0, sent - std::int64_t(chunk) * std::int64_t(feed->outstanding));
            guard.unlock();
            if (stop && stop()) {
                guard.lock();
                if (send)
                    feed->sending = false;
                feed->stopping = true;
                // Every write in flight is answered first; how is not looked at.
                core.waitFor(guard, [&feed] { return feed->outstanding == 0 && !feed->sending; });
                throw SFTPError::stopped();
            }
            if (progress)
                progress(acknowledged);
            guard.lock();
            if (finished)
                break;
        }
    } catch (...) {
        {
            // Nothing more goes out for this handle, and nothing is on its way when it is closed.
            std::unique_lock guard(core.lock);
            feed->stopping = true;
            core.waitFor(guard, [&feed] { return !feed->sending; });
        }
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
