/*
 * Talks to an SFTP server through the pipes of a child process and matches each reply to the
 * request that waits for it. A request files a Waiter under its id, writes its packet and sleeps
 * on a shared condition; a detached reader thread takes replies in, writes downloaded data to
 * disk, keeps uploads supplied and wakes the sleepers. A second detached thread gathers standard
 * error, which supplies the text of connection errors. Both threads hold a share of the Core, so
 * it can outlive the client object, and its lock guards the table of waiters and the closing
 * state.
 */
#include "Connections/SFTPClient.h"

#include "Connections/SFTPClientCore.h"
#include "Platform/LosslessText.h"
#include "Platform/ThreadNames.h"
#include "Platform/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vf {

using namespace SFTP;

namespace {

// Seconds on the steady clock, so setting the wall clock neither shortens nor stretches the
// silence limit.
double uptime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Leaving scope closes nothing: whoever makes a pipe closes or hands on both ends. Close-on-exec
// keeps other child processes from inheriting an end and hiding the end of file.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw PosixError(errno == 0 ? EIO : errno);
        read = ends[0];
        write = ends[1];
    }
};

} // namespace

// Both threads hold a share of the Core while they run, so this comes after their last read and no
// read can meet a closed or reused descriptor number.
SFTPClient::Core::~Core()
{
    if (fromServer >= 0)
        ::close(fromServer);
    if (errors >= 0)
        ::close(errors);
}

// Runs on the reader thread in three steps: pair replies with waiters under the lock, write to
// disk and feed uploads without it, then publish under it again. Until they are cleared, matched
// and fed point into `replies`, so the vector must not change in between.
void SFTPClient::Core::handOver(std::vector<Reply>& replies)
{
    {
        std::lock_guard guard(lock);
        lastHeard = uptime();
        for (Reply& reply : replies) {
            // A reply whose id no one waits for is dropped.
            const auto found = waiting.find(reply.id);
            if (found == waiting.end())
                continue;
            // While this is set, waitFor does not count silence, because the reader is busy with
            // local work and cannot hear the server.
            storing = storing || found->second->sink.has_value() || found->second->feed;
            if (found->second->feed)
                fed.push_back({found->second->feed, &reply});
            else
                matched.push_back({std::move(found->second), &reply});
            // From here close() no longer finds this waiter, so marking it done is left to the
            // last step below.
            waiting.erase(found);
        }
    }
    // Out of the lock: the writes to disk hold up no one sending a request.
    store();
    const bool feeding = !fed.empty();
    const bool feedsWake = feeding && answerFeeds();
    const bool handed = !matched.empty();
    if (handed || feeding) {
        std::lock_guard guard(lock);
        // Time spent writing to the local disk is not the server's silence.
        storing = false;
        lastHeard = uptime();
        for (Match& match : matched) {
            match.waiter->reply = std::move(*match.reply);
            match.waiter->done = true;
        }
    }
    matched.clear();
    replies.clear();
    // An upload that the reader could supply by itself is left asleep; its thread is woken only
    // when feedWakes finds something for it to do.
    if (handed || feedsWake)
        replied.notify_all();
}

namespace {

// The data of a DATA reply body, when it is well formed.
std::optional<std::string_view> dataOf(const SFTPClient::Core::Reply& reply)
{
    if (reply.type != static_cast<std::uint8_t>(Packet::data))
        return std::nullopt;
    // A malformed body must not throw through the reader thread. The reply goes on whole, and the
    // waiting thread parses it again and fails there.
    try {
        return Reader(reply.body()).view();
    } catch (const SFTPError&) {
        return std::nullopt;
    }
}

// Data the reader may write for the sink: never more than asked for, never past the limit.
bool fits(const SFTPClient::Core::Sink& sink, const std::optional<std::string_view>& data)
{
    // The offset is compared before the subtraction, so the unsigned difference cannot wrap. With
    // a limit of 100,000 and an offset of 98,304, a reply of 1,696 bytes fits and one of 1,697 is
    // left for takeData to refuse.
    return data && !data->empty() && data->size() <= sink.most && sink.offset <= sink.limit
        && data->size() <= sink.limit - sink.offset;
}

// Writes the pieces at `offset` onwards; the errno of the failure, 0 when all went.
int writeAt(int fd, std::uint64_t offset, iovec* pieces, int count)
{
    // One call may write only part of the pieces, so the loop goes on from where it stopped. The
    // pieces are changed on the way.
    while (count > 0) {
        const ssize_t written = ::pwritev(fd, pieces, count, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno == 0 ? EIO : errno;
        // A write that moves nothing would repeat for ever, so it is reported as a full disk.
        if (written == 0)
            return ENOSPC;
        offset += static_cast<std::uint64_t>(written);
        auto left = static_cast<std::size_t>(written);
        // Skips the pieces that went out whole and shortens the one that was cut. With pieces of
        // 10 and 20 bytes and 15 written, the first is passed and the second goes on 5 bytes in,
        // with 15 left.
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return 0;
}

} // namespace

// Writes the matched data replies that have a sink, without the lock. Only the reader thread
// touches `matched`, and the waiters in it are not done yet, so their owners are still asleep or
// have given up on a closed connection.
void SFTPClient::Core::store()
{
    // Replies of one read that continue each other in one file go in one write.
    constexpr int most = 64;
    iovec pieces[most];
    std::size_t first = 0;
    while (first < matched.size()) {
        const std::optional<Sink>& sink = matched[first].waiter->sink;
        const std::optional<std::string_view> data = sink ? dataOf(*matched[first].reply) : std::nullopt;
        // A status, malformed data or data out of bounds stays in its reply, and the waiting
        // thread decides what it means.
        if (!sink || !fits(*sink, data)) {
            ++first;
            continue;
        }
        const int fd = sink->file->fd;
        const std::uint64_t start = sink->offset;
        std::uint64_t end = start + data->size();
        pieces[0] = {const_cast<char*>(data->data()), data->size()};
        int count = 1;
        std::size_t last = first + 1;
        for (; last < matched.size() && count < most; ++last) {
            const std::optional<Sink>& next = matched[last].waiter->sink;
            // A short reply ends the run. If reads at 0 and 1,000 were sent and the first brought
            // 600 bytes, `end` is 600, and the data for 1,000 needs a write of its own.
            if (!next || next->file != sink->file || next->offset != end)
                break;
            const std::optional<std::string_view> more = dataOf(*matched[last].reply);
            if (!fits(*next, more))
                break;
            pieces[count++] = {const_cast<char*>(more->data()), more->size()};
            end += more->size();
        }
        // Noted before the write, because writeAt moves and shrinks the pieces.
        std::size_t sizes[most];
        for (int i = 0; i < count; ++i)
            sizes[i] = pieces[i].iov_len;
        const int error = writeAt(fd, start, pieces, count);
        for (std::size_t i = first; i < last; ++i) {
            Waiter& waiter = *matched[i].waiter;
            Reply& reply = *matched[i].reply;
            // Set before the waiter sees `done`, under the lock that publishes it.
            waiter.stored = sizes[i - first];
            // A failure is charged to the whole run, even to pieces that reached the disk; the
            // download fails at the first reply that carries it.
            waiter.storeError = error;
            // The waiter needs only the size now, so the data's memory is let go early. The type
            // stays, since takeData checks it first.
            reply.bytes = {};
            reply.block.reset();
        }
        first = last;
    }
}

// Body of the reader thread. It hands over replies until the stream closes or can no longer be
// read as packets, then closes the connection, waits for the child and reports the end.
void SFTPClient::Core::readReplies()
{
    SFTPReplyReader reader([fd = fromServer](char* into, std::size_t count) { return ::read(fd, into, count); });
    std::vector<Reply> replies;
    SFTPReplyReader::End end = SFTPReplyReader::End::open;
    while (end == SFTPReplyReader::End::open) {
        end = reader.readSome(replies);
        // Every read that brought bytes counts as hearing from the server.
        if (end != SFTPReplyReader::End::closed)
            handOver(replies);
    }
    const bool endOfFile = end == SFTPReplyReader::End::closed;
    if (endOfFile) {
        // ssh says why it ended on its standard error just before it goes: let that arrive.
        std::unique_lock guard(lock);
        // This comes before close(), because close() wakes the waiters and they build their errors
        // from the text gathered so far. Half a second bounds the wait if standard error stays
        // open.
        stderrChanged.wait_for(guard, std::chrono::milliseconds(500), [this] { return stderrEnded; });
    }
    std::function<void()> report;
    {
        std::lock_guard guard(lock);
        // whenEnded looks at the same flag under the same lock, so a callback is either taken here
        // or run there, never missed or run twice. An end the owner asked for is not reported.
        if (!closedByOwner) {
            endedByItself = true;
            report = std::move(ended);
        }
    }
    close();
    // Only after close(), which shuts the child's input and terminates it; waiting first could
    // last as long as the child cares to live.
    process->waitForExit();
    if (report)
        report();
}

// Body of the second thread. Reading to the end also keeps the child from blocking on a full error
// pipe. Two extracts are kept: the first bytes for startText and the latest text for error
// messages.
void SFTPClient::Core::readErrors()
{
    std::string buffer(65'536, '\0');
    for (;;) {
        const ssize_t got = ::read(errors, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const QString text = repaired(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        std::lock_guard guard(lock);
        // The head is kept as raw bytes and repaired only when asked for, so a character split
        // between two reads is whole again.
        if (stderrHead.size() < headLimit)
            stderrHead.append(buffer.data(), std::min(static_cast<std::size_t>(got), headLimit - stderrHead.size()));
        QString tail = stderrText + text;
        if (tail.size() > 600) {
            tail = tail.right(600);
            // Cutting at 600 UTF-16 units can split a surrogate pair. The orphaned second half is
            // dropped, which leaves 599 units.
            if (tail.front().isLowSurrogate())
                tail.remove(0, 1);
        }
        stderrText = tail.trimmed();
    }
    {
        std::lock_guard guard(lock);
        // Ends the half-second waits in readReplies and writePacket early.
        stderrEnded = true;
    }
    stderrChanged.notify_all();
}

void SFTPClient::Core::closeByOwner()
{
    {
        std::lock_guard guard(lock);
        // Set before close(): otherwise the reader could see the child go first and report an end
        // that the owner wanted.
        closedByOwner = true;
    }
    close();
}

// May be called repeatedly and from several threads, but not with the lock held, since it takes
// the lock itself. Only the first call shuts the input and terminates the child.
void SFTPClient::Core::close()
{
    bool already = false;
    {
        std::lock_guard guard(lock);
        for (auto& [id, waiter] : waiting)
            waiter->done = true;
        waiting.clear();
        already = closedReason.has_value();
        // Set under the same lock that empties the table. registerWaiter checks it there, so no
        // request can be filed afterwards and wait for an answer that cannot come. An empty reason
        // makes the errors fall back on the child's own words.
        if (!already)
            closedReason = QString();
    }
    // The waiters wake without a reply and fail.
    replied.notify_all();
    if (already)
        return;
    input->close();
    process->terminate();
}

// Files the waiter before its packet is written, so even an immediate answer finds it. The sink is
// set before that too, as the reader looks at it when it matches the reply.
std::shared_ptr<SFTPClient::Core::Waiter> SFTPClient::Core::registerWaiter(std::optional<std::uint32_t> fixedID,
                                                                           std::uint32_t& id, std::optional<Sink> sink)
{
    auto waiter = std::make_shared<Waiter>();
    waiter->sink = std::move(sink);
    std::lock_guard guard(lock);
    if (closedReason)
        throw SFTPError::disconnected(closedReason->isEmpty() ? stderrText : *closedReason);
    id = fixedID ? *fixedID : takeID();
    waiting[id] = waiter;
    return waiter;
}

// The caller holds the lock. After 4,294,967,295 comes 1, not 0, because connect() files its
// waiter under 0.
std::uint32_t SFTPClient::Core::takeID()
{
    const std::uint32_t id = nextID;
    nextID = nextID == 0xFFFF'FFFFu ? 1 : nextID + 1;
    return id;
}

// Writes a packet whose id is already filed. A failed write ends the whole connection, since part
// of a packet may have gone out and the next one would be read as its rest.
void SFTPClient::Core::writePacket(std::uint32_t id, std::string_view packet)
{
    try {
        input->write(packet);
    } catch (...) {
        {
            std::lock_guard guard(lock);
            waiting.erase(id);
        }
        // The block above has to end first: close() takes the same lock.
        close();
        // The child is gone or going: what it said last tells the user why.
        std::unique_lock guard(lock);
        stderrChanged.wait_for(guard, std::chrono::milliseconds(500), [this] { return stderrEnded; });
        throw SFTPError::disconnected(stderrText);
    }
}

// Returns as soon as the packet is written, without waiting for the answer, so a transfer can keep
// many requests in flight and collect them with wait() in its own order.
std::shared_ptr<SFTPClient::Core::Waiter> SFTPClient::Core::send(Packet type, const Fields& fields,
                                                                 std::optional<Sink> sink)
{
    std::uint32_t id = 0;
    auto waiter = registerWaiter(std::nullopt, id, std::move(sink));
    Writer packet = Writer::packet(type);
    packet.uint32(id);
    if (fields)
        fields(packet);
    writePacket(id, std::move(packet).finish());
    return waiter;
}

// Completes a packet that the caller laid out: bytes 0 to 3 take the length, 5 to 8 the id, and
// byte 4 already holds the type. The length leaves out its own four bytes: a packet of 300 bytes
// is marked 296, as 0, 0, 1, 40.
std::shared_ptr<SFTPClient::Core::Waiter> SFTPClient::Core::sendMade(char* packet, std::size_t size)
{
    std::uint32_t id = 0;
    auto waiter = registerWaiter(std::nullopt, id);
    const auto length = static_cast<std::uint32_t>(size - 4);
    for (int i = 0; i < 4; ++i) {
        packet[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
        packet[5 + i] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
    }
    writePacket(id, std::string_view(packet, size));
    return waiter;
}

SFTPClient::Core::Reply SFTPClient::Core::wait(const std::shared_ptr<Waiter>& waiter)
{
    std::unique_lock guard(lock);
    waitFor(guard, [&waiter] { return waiter->done; });
    // Looked at before the closing state, so an answer that arrived in time still counts on a
    // closed connection. The reply is moved out, so a waiter serves one wait.
    if (waiter->reply)
        return std::move(*waiter->reply);
    throw closedError();
}

// Returns with the lock held, either because `done` holds or because the connection closed; the
// caller has to find out which. `done` runs under the lock and must not take it.
void SFTPClient::Core::waitFor(std::unique_lock<std::mutex>& guard, const std::function<bool()>& done)
{
    // Silence is counted from the start of this wait or the last sign of the server, whichever is
    // later, so a connection that sat idle is not given up at its next request.
    const double start = uptime();
    // A quarter of the limit, within 0.05 to 5 seconds: a limit of 10 gives 2.5, and a limit of 60
    // gives 5.
    const double slice = std::clamp(silenceLimit / 4, 0.05, 5.0);
    const auto over = [this, &done] { return done() || closedReason.has_value(); };
    while (!over()) {
        // Wake at the silence limit itself rather than at the end of the slice past it.
        double timeout = slice;
        // No limit applies until connect() has its answer. With a limit of 10 and 9 seconds of
        // silence, this sleeps 1 second instead of 2.5.
        if (isAnswering && !storing)
            timeout = std::clamp(silenceLimit - (uptime() - std::max(start, lastHeard)), 0.01, slice);
        if (replied.wait_for(guard, std::chrono::duration<double>(timeout), over))
            break;
        // Checked afresh after the sleep, because the reader may have heard something or begun
        // storing meanwhile.
        if (isAnswering && !storing && !closedReason && uptime() - std::max(start, lastHeard) >= silenceLimit) {
            // Set before close() wakes the others, so each of them reports that the server stopped
            // answering and not a plain disconnect.
            stoppedAnswering = true;
            guard.unlock();
            close();
            guard.lock();
        }
    }
}

// The caller holds the lock. The child's own words come before the stored reason, which close()
// leaves empty.
SFTPError SFTPClient::Core::closedError() const
{
    if (stoppedAnswering)
        return SFTPError::stoppedAnswering();
    return SFTPError::disconnected(!stderrText.isEmpty() ? stderrText : closedReason.value_or(QString()));
}

// Blocks until the answer is there, so it must not run on the reader thread, which is the one that
// brings it.
SFTPClient::Core::Reply SFTPClient::Core::request(Packet type, const Fields& fields)
{
    return wait(send(type, fields));
}

void SFTPClient::Core::requestStatus(Packet type, const Fields& fields)
{
    const Reply reply = request(type, fields);
    if (reply.type != static_cast<std::uint8_t>(Packet::status))
        throw SFTPError::malformed();
    SFTPError status = readStatus(reply.body());
    // Zero is the protocol's code for success; any other status is thrown as it came.
    if (status.code != 0)
        throw status;
}

// The caller owes the server a close for the handle returned, on its error paths as well.
std::string SFTPClient::Core::openHandle(Packet type, const Fields& fields)
{
    const Reply reply = request(type, fields);
    if (reply.type == static_cast<std::uint8_t>(Packet::handle))
        return readHandle(reply.body());
    if (reply.type == static_cast<std::uint8_t>(Packet::status))
        throw readStatus(reply.body());
    throw SFTPError::malformed();
}

void SFTPClient::Core::closeHandle(const std::string& handle)
{
    {
        std::lock_guard guard(lock);
        if (closedReason)
            return;
    }
    // Callers use this while another exception is on its way, so a failing close must not take
    // that one's place.
    try {
        request(Packet::close, [&handle](Writer& w) { w.string(handle); });
    } catch (const SFTPError&) {
        // The handle goes with the connection either way.
    }
}

SFTPClient::SFTPClient(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, bool connect, double silenceLimit)
    : m_core(std::make_shared<Core>())
{
    // Writing to a child that has gone raises SIGPIPE, which by default ends the process; ignored,
    // it becomes a write error that writePacket can handle.
    ChildProcess::ignoreBrokenPipeSignal();
    m_core->silenceLimit = silenceLimit;
    m_core->lastHeard = uptime();
    m_core->suppressesBrokenPipeSignal = ChildProcess::brokenPipeSignalIgnored();

    Pipe toChild;
    Pipe fromChild;
    Pipe errorsOfChild;
    // Room for the whole window of a transfer in each direction, so neither side waits on a full
    // pipe; a smaller pipe still works.
    ::fcntl(toChild.write, F_SETPIPE_SZ, 1 << 20);
    ::fcntl(fromChild.read, F_SETPIPE_SZ, 1 << 20);
    try {
        m_core->process = std::make_unique<ChildProcess>(executable, arguments, environment, toChild.read,
                                                         fromChild.write, errorsOfChild.write);
    } catch (...) {
        // Until the child process object exists, nothing else owns these six ends.
        for (int fd : {toChild.read, toChild.write, fromChild.read, fromChild.write, errorsOfChild.read,
                       errorsOfChild.write})
            ::close(fd);
        throw;
    }
    ::close(toChild.read);
    ::close(fromChild.write);
    ::close(errorsOfChild.write);
    // With the parent's copies of the child's ends closed above, the two threads can see end of
    // file once the child's side lets go.
    m_core->fromServer = fromChild.read;
    m_core->errors = errorsOfChild.read;
    const int input = toChild.write;
    // What the pipe surely takes without blocking: its size less what ssh has not read yet, and a
    // margin for the pages that partly filled ends of earlier writes still hold.
    const int capacity = ::fcntl(input, F_GETPIPE_SZ);
    // With a capacity of 1,048,576 and 100,000 bytes unread, 936,288 are sure to fit. The answer
    // is 0 when the size or the fill cannot be read, as nothing is sure then.
    const auto room = [input, capacity]() -> std::size_t {
        constexpr int margin = 3 * 4096;
        int queued = 0;
        if (capacity <= margin || ::ioctl(input, FIONREAD, &queued) != 0 || queued > capacity - margin)
            return 0;
        return static_cast<std::size_t>(capacity - margin - queued);
    };
    const auto write = [input](std::string_view bytes) {
        if (const auto written = writeAll(input, bytes); !written)
            throw PosixError(written.error());
    };
    m_core->input = std::make_unique<SFTPInput>(write, [input] { ::close(input); }, room);

    // Both threads start before connect(), which needs the reader for its answer. They are
    // detached and share the Core, so destroying the client does not wait for the child to exit.
    std::thread([core = m_core] {
        nameCurrentThread("SFTP reader");
        core->readReplies();
    }).detach();
    std::thread([core = m_core] {
        nameCurrentThread("SFTP stderr");
        core->readErrors();
    }).detach();

    if (connect)
        this->connect();
}

SFTPClient::~SFTPClient()
{
    m_core->closeByOwner();
}

void SFTPClient::connect()
{
    try {
        std::uint32_t id = 0;
        // The opening packet carries a protocol version, here 3, where others carry an id, so its
        // waiter is filed under the fixed number 0.
        auto waiter = m_core->registerWaiter(0u, id);
        m_core->writePacket(id, frame(Packet::init, Writer().uint32(3).body()));
        const Core::Reply reply = m_core->wait(waiter);
        auto extensions = readVersion(reply.type, reply.body());
        std::lock_guard guard(m_core->lock);
        m_core->extensions = std::move(extensions);
        // From here on the silence limit applies.
        m_core->isAnswering = true;
    } catch (...) {
        // When the constructor calls this, a throw means the destructor will not run, so the child
        // has to be ended here.
        m_core->closeByOwner();
        throw;
    }
}

void SFTPClient::close()
{
    m_core->closeByOwner();
}

QString SFTPClient::startText() const
{
    std::lock_guard guard(m_core->lock);
    return repaired(m_core->stderrHead);
}

// The callback runs on the reader thread, or at once on the caller's when the connection has
// already ended by itself. A later call replaces a callback that has not run. It is called without
// the lock, so it may use the client.
void SFTPClient::whenEnded(std::function<void()> ended)
{
    {
        std::lock_guard guard(m_core->lock);
        if (!m_core->endedByItself) {
            m_core->ended = std::move(ended);
            return;
        }
    }
    if (ended)
        ended();
}

bool SFTPClient::isConnected() const
{
    {
        std::lock_guard guard(m_core->lock);
        if (m_core->closedReason)
            return false;
    }
    // The child may have exited before the reader noticed and closed the connection.
    return m_core->process->isRunning();
}

pid_t SFTPClient::processIdentifier() const
{
    return m_core->process->processIdentifier();
}

double SFTPClient::silenceLimit() const
{
    return m_core->silenceLimit;
}

std::map<QString, QString> SFTPClient::extensions() const
{
    std::lock_guard guard(m_core->lock);
    return m_core->extensions;
}

bool SFTPClient::suppressesBrokenPipeSignal() const
{
    return m_core->suppressesBrokenPipeSignal;
}

bool SFTPClient::canReplace() const
{
    std::lock_guard guard(m_core->lock);
    return m_core->extensions.contains(QString::fromLatin1(posixRename));
}

// Gives nothing when the server did not announce the extension; a refusal or a malformed answer
// throws.
std::optional<SFTPClient::Space> SFTPClient::space(const QString& path)
{
    {
        std::lock_guard guard(m_core->lock);
        if (!m_core->extensions.contains(QString::fromLatin1(SFTP::statvfs)))
            return std::nullopt;
    }
    const std::string bytes = bytesOfLossless(path);
    const Core::Reply reply = m_core->request(Packet::extended, [&bytes](Writer& w) { w.string(SFTP::statvfs).string(bytes); });
    if (reply.type == static_cast<std::uint8_t>(Packet::status))
        throw readStatus(reply.body());
    if (reply.type != static_cast<std::uint8_t>(Packet::extendedReply))
        throw SFTPError::malformed();
    // f_bsize, f_frsize, f_blocks, f_bfree, f_bavail, … in that order.
    Reader reader(reply.body());
    const std::uint64_t blockSize = reader.uint64();
    const std::uint64_t fragmentSize = reader.uint64();
    const std::uint64_t blocks = reader.uint64();
    // Fields are read in sequence, so the free count is read only to get past it. The available
    // count that follows leaves out blocks reserved for privileged users.
    reader.uint64();
    const std::uint64_t available = reader.uint64();
    // Block counts are in fragments; the block size stands in when the server gives 0. With
    // 4,096-byte fragments, 1,000 blocks are 4,096,000 bytes.
    const std::uint64_t unit = fragmentSize ? fragmentSize : blockSize;
    Space space;
    // The numbers come from the server, so a product beyond 64 bits or more space available than
    // there is in total is refused instead of shown.
    if (__builtin_mul_overflow(blocks, unit, &space.total) || __builtin_mul_overflow(available, unit, &space.available)
        || space.available > space.total)
        throw SFTPError::malformed();
    return space;
}

QString SFTPClient::Core::firstName(Packet type, const QString& path)
{
    const std::string bytes = bytesOfLossless(path);
    const Reply reply = request(type, [&bytes](Writer& w) { w.string(bytes); });
    if (reply.type == static_cast<std::uint8_t>(Packet::status))
        throw readStatus(reply.body());
    if (reply.type != static_cast<std::uint8_t>(Packet::name))
        throw SFTPError::malformed();
    Reader reader(reply.body());
    // A name reply carries a count first. Zero names would leave nothing to return, and names
    // after the first are not looked at.
    if (reader.uint32() == 0)
        throw SFTPError::malformed();
    return losslessText(reader.bytes());
}

SFTPAttributes SFTPClient::Core::attributes(Packet type, const QString& path)
{
    const std::string bytes = bytesOfLossless(path);
    const Reply reply = request(type, [&bytes](Writer& w) { w.string(bytes); });
    if (reply.type == static_cast<std::uint8_t>(Packet::status))
        throw readStatus(reply.body());
    if (reply.type != static_cast<std::uint8_t>(Packet::attrs))
        throw SFTPError::malformed();
    Reader reader(reply.body());
    return reader.attributes();
}

QString SFTPClient::realPath(const QString& path)
{
    return m_core->firstName(Packet::realpath, path);
}

QString SFTPClient::readLink(const QString& path)
{
    return m_core->firstName(Packet::readlink, path);
}

SFTPAttributes SFTPClient::stat(const QString& path)
{
    return m_core->attributes(Packet::stat, path);
}

SFTPAttributes SFTPClient::lstat(const QString& path)
{
    return m_core->attributes(Packet::lstat, path);
}

// Asks for batch after batch until the server answers with end of file; the handle is closed on
// success and failure alike.
std::vector<SFTPEntry> SFTPClient::list(const QString& folder)
{
    const std::string path = bytesOfLossless(folder);
    const std::string handle = m_core->openHandle(Packet::opendir, [&path](Writer& w) { w.string(path); });
    std::vector<SFTPEntry> entries;
    try {
        int emptyReplies = 0;
        int replies = 0;
        for (;;) {
            const Core::Reply reply = m_core->request(Packet::readdir, [&handle](Writer& w) { w.string(handle); });
            if (reply.type == static_cast<std::uint8_t>(Packet::status)) {
                SFTPError status = readStatus(reply.body());
                if (status.code == SFTPError::eof)
                    break;
                throw status;
            }
            if (reply.type != static_cast<std::uint8_t>(Packet::name))
                throw SFTPError::malformed();
            Reader reader(reply.body());
            const std::uint32_t count = reader.uint32();
            const std::size_t before = entries.size();
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::string name = reader.bytes();
                // The server's display line for the entry is passed over. It and the attributes
                // must be read even for a skipped name, or the next entry would start in the wrong
                // place.
                reader.bytes();
                SFTPAttributes attributes = reader.attributes();
                // Only what is not one name of the folder is left out; any other bytes are a name.
                if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
                    || name.find('\0') != std::string::npos)
                    continue;
                entries.push_back(SFTPEntry {losslessText(name), attributes});
            }
            emptyReplies = entries.size() == before ? emptyReplies + 1 : 0;
            // Bounds a server that never reports the end: over a million entries, the 102nd reply
            // in a row that adds nothing, or the 50,000th reply fails the listing.
            if (entries.size() > 1'000'000 || emptyReplies > 101 || ++replies >= 50'000)
                throw SFTPError::malformed();
        }
    } catch (...) {
        m_core->closeHandle(handle);
        throw;
    }
    m_core->closeHandle(handle);
    return entries;
}

void SFTPClient::makeFolder(const QString& path, std::uint32_t permissions)
{
    const std::string bytes = bytesOfLossless(path);
    m_core->requestStatus(Packet::mkdir, [&](Writer& w) { w.string(bytes).permissions(permissions); });
}

void SFTPClient::setPermissions(const QString& path, std::uint32_t permissions)
{
    const std::string bytes = bytesOfLossless(path);
    m_core->requestStatus(Packet::setstat, [&](Writer& w) { w.string(bytes).permissions(permissions); });
}

// One flag covers both times, so neither can be set alone. Both are in seconds since 1970, access
// first.
void SFTPClient::setTimes(const QString& path, std::uint32_t access, std::uint32_t modification)
{
    const std::string bytes = bytesOfLossless(path);
    m_core->requestStatus(Packet::setstat,
                          [&](Writer& w) { w.string(bytes).uint32(flagTimes).uint32(access).uint32(modification); });
}

void SFTPClient::removeFolder(const QString& path)
{
    const std::string bytes = bytesOfLossless(path);
    m_core->requestStatus(Packet::rmdir, [&](Writer& w) { w.string(bytes); });
}

void SFTPClient::removeFile(const QString& path)
{
    const std::string bytes = bytesOfLossless(path);
    m_core->requestStatus(Packet::remove, [&](Writer& w) { w.string(bytes); });
}

void SFTPClient::rename(const QString& from, const QString& to)
{
    const std::string old = bytesOfLossless(from);
    const std::string now = bytesOfLossless(to);
    m_core->requestStatus(Packet::rename, [&](Writer& w) { w.string(old).string(now); });
}

// The target comes first here but last in the packet, which names the old path before the new one.
// The server must know the extension, which canReplace() tells.
void SFTPClient::replace(const QString& target, const QString& source)
{
    const std::string old = bytesOfLossless(source);
    const std::string now = bytesOfLossless(target);
    m_core->requestStatus(Packet::extended, [&](Writer& w) { w.string(posixRename).string(old).string(now); });
}

} // namespace vf
