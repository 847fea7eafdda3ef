/*
 * Speaks HTTP/1.1 over a unix socket, with one connection for each request. send() and stream()
 * both go through exchange(), which connects, writes the bytes made by request(), reads the head
 * and passes the body piece by piece to a receiver. Incoming bytes arrive through fill(), which
 * enforces the idle limit, the total limit and the stop check; the reading methods take what they
 * need from the buffer and leave the rest. Errors leave as Failure, while a receiver that answers
 * false ends the body without one.
 */
#include "ContainerEngine/UnixHTTP.h"

#include "Platform/URL.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vf {
namespace UnixHTTP {

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype receiveSize = 65536;
constexpr qsizetype lineLimit = 4096;
// 15 hex digits stay below 2^60, so the size added up in readChunked() cannot overflow.
constexpr qsizetype chunkSizeDigits = 15;

// Thrown by a receiver that answered false; ends the body read as a normal end.
struct EnoughRead {};

[[noreturn]] void fail(Failure::Code code) { throw Failure(code); }

Clock::time_point after(double seconds)
{
    // A year is as good as forever and keeps the arithmetic far from overflowing.
    const double bounded = std::clamp(seconds, 0.0, 31'622'400.0);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

QString trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.sliced(start, end - start).toString();
}

// One request's socket and the bytes received and not yet consumed. Never shared.
class Connection {
public:
    // Ends connected or throws. The total limit starts running here, before the connection is
    // made. shouldStop is kept as a reference, so the function must outlive the connection; it may
    // be empty.
    Connection(const std::string& socket, double idle, std::optional<double> total, const std::function<bool()>& shouldStop)
        : m_idle(idle), m_shouldStop(shouldStop)
    {
        if (total)
            m_end = after(*total);
        // Has to come before connectTo() copies the path into the fixed array of the socket
        // address.
        if (socket.size() > pathLimit)
            fail(Failure::Code::pathTooLong);
        // The kernel would cut the path at a NUL and reach another socket.
        if (socket.find('\0') != std::string::npos)
            throw Failure::connect(EINVAL);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            throw Failure::connect(errno);
        connectTo(socket);
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void close() noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second call harmless: the destructor would otherwise close a descriptor number
        // that may already belong to something else.
        m_fd = -1;
    }

    void write(QByteArrayView data)
    {
        const char* bytes = data.data();
        qsizetype left = data.size();
        while (left > 0) {
            // MSG_NOSIGNAL: a peer that closed gives EPIPE instead of ending the process.
            const ssize_t sent = ::send(m_fd, bytes, static_cast<std::size_t>(left), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            // A send that ran into the time-out set by connectTo() ends here as well, as -1 with
            // EAGAIN.
            if (sent <= 0)
                fail(Failure::Code::send);
            // The kernel may take only part of the data, so the loop goes on with the rest.
            bytes += sent;
            left -= sent;
        }
    }

    Head readHead()
    {
        for (;;) {
            const qsizetype at = pending().indexOf("\r\n\r\n");
            if (at >= 0) {
                // Parsed before consume(), because the view points into the buffer. Bytes behind
                // the blank line stay there and are the start of the body.
                Head head = parseHead(pending().first(at));
                consume(at + 4);
                return head;
            }
            // Bounds the memory used when the blank line never comes.
            if (pending().size() > headLimit)
                fail(Failure::Code::malformed);
            if (!fill())
                fail(Failure::Code::closed);
        }
    }

    // Reads chunks until the one of size 0. The receiver sees only their content, in pieces that
    // need not match the chunk borders.
    void readChunked(const Receiver& receive)
    {
        for (;;) {
            const QByteArray line = readLine();
            const qsizetype extension = line.indexOf(';');
            // An extension behind a semicolon is ignored: "1a;x=y" leaves "1a", which the loop
            // below turns into 1 * 16 + 10 = 26.
            const QByteArray size = (extension >= 0 ? line.first(extension) : line).trimmed();
            if (size.isEmpty() || size.size() > chunkSizeDigits)
                fail(Failure::Code::malformed);
            qint64 count = 0;
            for (const char c : size) {
                const int digit = hexDigitValue(c);
                if (digit < 0)
                    fail(Failure::Code::malformed);
                count = count * 16 + digit;
            }
            if (count == 0) {
                // Trailer lines behind the last chunk are read and dropped, up to the empty line
                // that ends the body.
                while (!readLine().isEmpty()) {
                }
                return;
            }
            readExactly(count, receive);
            // The content of a chunk is followed by a line break of its own. Anything else there
            // means that the size did not fit the content.
            if (!readLine().isEmpty())
                fail(Failure::Code::malformed);
        }
    }

    // Delivers exactly count bytes; a stream that ends earlier is a failure. Bytes beyond the
    // count stay in the buffer, which readChunked() needs to find the next size line.
    void readExactly(qint64 count, const Receiver& receive)
    {
        while (count > 0) {
            if (pending().isEmpty() && !fill())
                fail(Failure::Code::closed);
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(pending().size(), count));
            const QByteArrayView piece = pending().first(take);
            const bool goOn = receive(piece);
            // Only after the receiver has returned, since the piece points into the buffer. A
            // receiver that wants to keep the bytes has to copy them.
            consume(take);
            count -= take;
            if (!goOn)
                throw EnoughRead {};
        }
    }

    // Here the end of the stream is the normal end of the body. What arrived together with the
    // head is delivered before the first wait.
    void readToEnd(const Receiver& receive)
    {
        do {
            if (!pending().isEmpty()) {
                const bool goOn = receive(pending());
                consume(pending().size());
                if (!goOn)
                    throw EnoughRead {};
            }
        } while (fill());
    }

private:
    void connectTo(const std::string& socket)
    {
        // A full backlog makes a unix connect wait without end; the send time-out bounds it
        // (EAGAIN) and afterwards bounds every write that makes no progress.
        double seconds = m_idle;
        if (m_end)
            seconds = std::min(seconds, std::chrono::duration<double>(*m_end - Clock::now()).count());
        // A time of zero would mean no time-out at all to the socket, so a deadline already passed
        // becomes 1 ms. Below, 2.5 s is split into 2 s and 500000 µs.
        seconds = std::clamp(seconds, 0.001, 31'622'400.0);
        timeval limit {};
        limit.tv_sec = static_cast<time_t>(seconds);
        limit.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket.data(), socket.size());
        int result = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        while (result != 0 && errno == EINTR)
            result = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // An interrupted connect can complete before it is repeated; the repetition then reports
        // EISCONN, which counts as success.
        if (result != 0 && errno != EISCONN) {
            // Saved first, because closing can change errno. The socket is closed by hand since
            // the destructor does not run when the constructor throws.
            const int error = errno;
            close();
            throw Failure::connect(error);
        }
    }

    // The bytes received and not yet consumed. The view must not be used after consume() or
    // fill(), which change the buffer under it, so callers ask for it again.
    QByteArrayView pending() const { return QByteArrayView(m_buffer).sliced(m_start); }

    // Moves only the start forward; the bytes go once all are consumed, or when fill() makes room.
    void consume(qsizetype count)
    {
        m_start += count;
        if (m_start == m_buffer.size()) {
            m_buffer.resize(0);
            m_start = 0;
        }
    }

    // Waits for bytes and appends them; false at the end of the stream.
    bool fill()
    {
        // The idle limit starts anew with each call, while the total limit is one fixed moment for
        // the whole request.
        Clock::time_point deadline = after(m_idle);
        if (m_end)
            deadline = std::min(deadline, *m_end);
        if (m_shouldStop && m_shouldStop())
            fail(Failure::Code::stopped);
        for (;;) {
            // The division below rounds up: 400 µs left gives 1 ms, where 0 would let the loop
            // spin until the deadline. The lower bound matters too, as a negative time makes
            // poll() wait for ever.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            // Slices of at most a second keep the stop check going while the engine is silent.
            const int wait = static_cast<int>(std::clamp<long long>((left + 999) / 1000, 0, 1000));
            pollfd entry {m_fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, wait);
            if (ready < 0 && errno != EINTR)
                fail(Failure::Code::closed);
            // Only a poll that found nothing can time out, so bytes already there at the deadline
            // are still read.
            if (ready == 0 && Clock::now() >= deadline)
                fail(Failure::Code::timeout);
            if (ready > 0) {
                // Removing the consumed front moves all bytes behind it, so this waits until the
                // front is at least half of the buffer.
                if (m_start > 0 && m_start >= m_buffer.size() / 2) {
                    m_buffer.remove(0, m_start);
                    m_start = 0;
                }
                const qsizetype had = m_buffer.size();
                m_buffer.resize(had + receiveSize);
                const ssize_t got = ::recv(m_fd, m_buffer.data() + had, receiveSize, 0);
                // Cuts the buffer back to what really arrived; an error, -1, counts as nothing.
                m_buffer.resize(had + std::max<ssize_t>(got, 0));
                if (got > 0)
                    return true;
                if (got == 0)
                    return false;
                // An interrupted or empty read is no failure: the loop polls again under the same
                // deadline.
                if (errno != EINTR && errno != EAGAIN)
                    fail(Failure::Code::closed);
            }
            if (m_shouldStop && m_shouldStop())
                fail(Failure::Code::stopped);
        }
    }

    // Gives the line without its CRLF. It is a copy, because consume() follows and may empty the
    // buffer.
    QByteArray readLine()
    {
        for (;;) {
            const qsizetype at = pending().indexOf("\r\n");
            if (at >= 0) {
                QByteArray line = pending().first(at).toByteArray();
                consume(at + 2);
                return line;
            }
            // Stops a peer that sends no line end from filling the memory.
            if (pending().size() > lineLimit)
                fail(Failure::Code::malformed);
            if (!fill())
                fail(Failure::Code::closed);
        }
    }

    int m_fd = -1;
    double m_idle;
    std::optional<Clock::time_point> m_end;
    const std::function<bool()>& m_shouldStop;
    QByteArray m_buffer;
    // Offset of the first unconsumed byte in m_buffer.
    qsizetype m_start = 0;
};

// -1 when the text is no decimal number (the header then counts as absent); -2 when negative.
qint64 contentLength(const QString& value)
{
    // A number too large for 64 bits fails the conversion too and gives -1.
    bool ok = false;
    const qint64 length = value.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return -1;
    return length < 0 ? -2 : length;
}

// Such an answer may state a Content-Length although no content follows; waiting for it would end
// in a failure.
bool hasNoBody(QByteArrayView method, int status)
{
    return method == "HEAD" || (status >= 100 && status <= 199) || status == 204 || status == 304;
}

// The order decides how the end of the body is found: chunked encoding wins over a Content-Length,
// and without either the body lasts until the peer closes, which request() asks for with
// "Connection: close".
void readBody(Connection& connection, QByteArrayView method, const Head& head, const Receiver& receive)
{
    if (hasNoBody(method, head.status))
        return;
    // Lower case is enough for the lookup, since parseHead() stores the names that way.
    const auto encoding = head.headers.constFind(QStringLiteral("transfer-encoding"));
    if (encoding != head.headers.cend() && encoding->toLower().contains(u"chunked")) {
        connection.readChunked(receive);
        return;
    }
    const auto length = head.headers.constFind(QStringLiteral("content-length"));
    if (length != head.headers.cend()) {
        const qint64 count = contentLength(*length);
        if (count == -2)
            fail(Failure::Code::malformed);
        if (count >= 0) {
            connection.readExactly(count, receive);
            return;
        }
    }
    connection.readToEnd(receive);
}

// The caller's onHead sees the head before any of the body is read. The socket closes when this
// returns or throws.
Head exchange(QByteArrayView method, QByteArrayView path, const std::string& socket, const std::optional<QByteArray>& json,
              double idle, std::optional<double> total, const std::function<bool()>& shouldStop,
              const std::function<void(const Head&)>& onHead, const Receiver& receive)
{
    Connection connection(socket, idle, total, shouldStop);
    connection.write(request(method, path, json));
    Head head = connection.readHead();
    if (onHead)
        onHead(head);
    // Only the receiver's wish to stop is caught here, and the head is returned as usual. A
    // Failure passes through to the caller.
    try {
        readBody(connection, method, head, receive);
    } catch (const EnoughRead&) {
    }
    return head;
}

} // namespace

// Several codes share a text: the last one covers a failed send, an early close and a malformed
// answer.
QString Failure::message() const
{
    switch (code) {
    case Code::connect:
    case Code::pathTooLong:
        return QCoreApplication::translate("UnixHTTP", "The container engine couldn’t be reached.");
    case Code::timeout:
        return QCoreApplication::translate("UnixHTTP", "The container engine didn’t answer in time.");
    case Code::stopped:
        return QCoreApplication::translate("UnixHTTP", "The request was stopped.");
    case Code::tooLarge:
        return QCoreApplication::translate("UnixHTTP", "The container engine’s answer was larger than VellFiles reads.");
    case Code::send:
    case Code::closed:
    case Code::malformed:
        break;
    }
    return QCoreApplication::translate("UnixHTTP", "The container engine’s answer couldn’t be read.");
}

Response send(QByteArrayView method, QByteArrayView path, const std::string& socket, const std::optional<QByteArray>& json,
              double idle, std::optional<double> total, qsizetype limit)
{
    Response response;
    const auto collect = [&response, limit](QByteArrayView piece) {
        // Tested before appending, so a body of exactly limit bytes passes and the stored one
        // never grows beyond it.
        if (response.body.size() + piece.size() > limit)
            fail(Failure::Code::tooLarge);
        response.body.append(piece);
        return true;
    };
    // The empty functions mean no stop check and no head callback; both are tested before they are
    // called.
    response.head = exchange(method, path, socket, json, idle, total, {}, {}, collect);
    return response;
}

Head stream(QByteArrayView method, QByteArrayView path, const std::string& socket, const std::optional<QByteArray>& json,
            double idle, std::optional<double> total, const std::function<bool()>& shouldStop,
            const std::function<void(const Head&)>& onHead, const Receiver& receive)
{
    return exchange(method, path, socket, json, idle, total, shouldStop, onHead, receive);
}

// The path is written as given, so it must already be escaped.
QByteArray request(QByteArrayView method, QByteArrayView path, const std::optional<QByteArray>& json)
{
    QByteArray bytes;
    bytes.reserve(160 + path.size() + (json ? json->size() : 0));
    bytes.append(method).append(' ').append(path).append(" HTTP/1.1\r\n");
    bytes.append("Host: docker\r\nUser-Agent: VellFiles\r\nAccept: */*\r\nConnection: close\r\n");
    // A body that is present but empty still gets its type and a length of 0. A POST without a
    // body states 0 as well, so that the peer does not wait for one.
    if (json)
        bytes.append("Content-Type: application/json\r\nContent-Length: ").append(QByteArray::number(json->size())).append("\r\n");
    else if (method == "POST")
        bytes.append("Content-Length: 0\r\n");
    bytes.append("\r\n");
    if (json)
        bytes.append(*json);
    return bytes;
}

Head parseHead(QByteArrayView data)
{
    // Stateless makes a sequence cut off at the end an error too. Latin-1 is the fallback because
    // it has a character for every byte and cannot fail.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (utf8.hasError())
        text = QString::fromLatin1(data);
    const QStringList lines = text.split(QStringLiteral("\r\n"));

    const QStringList fields = lines.first().split(u' ', Qt::SkipEmptyParts);
    // "HTTP/1.1 200 OK" gives three fields, of which the first two are needed; the reason text may
    // be missing.
    if (fields.size() < 2 || !fields[0].startsWith(u"HTTP/1."))
        fail(Failure::Code::malformed);
    const QString& code = fields[1];
    // toInt() alone would also accept a sign, as in "+200".
    const bool digits = std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    const int status = code.toInt(&ok);
    if (!digits || !ok || status < 100 || status > 599)
        fail(Failure::Code::malformed);

    Head head;
    head.status = status;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QString& line = lines[index];
        if (line.isEmpty())
            continue;
        // Only the first colon separates: "Host: a:80" gives "host" and "a:80". A line without one
        // makes the whole head malformed.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            fail(Failure::Code::malformed);
        head.headers.insert(trimmedBlanks(QStringView(line).first(colon)).toLower(),
                            trimmedBlanks(QStringView(line).sliced(colon + 1)));
    }
    return head;
}

} // namespace UnixHTTP

// Keeps letters, digits and - . _ ~ / and writes every other byte as % and two hex digits: a space
// becomes %20, and an é in UTF-8, two bytes, becomes %C3%A9.
QByteArray queryEscaped(QByteArrayView value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        // As a signed char a byte above 0x7F would be negative, and the shift below would give a
        // negative index.
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (kept) {
            escaped.append(c);
        } else {
            escaped.append('%').append(hex[byte >> 4]).append(hex[byte & 0x0F]);
        }
    }
    return escaped;
}

} // namespace vf
