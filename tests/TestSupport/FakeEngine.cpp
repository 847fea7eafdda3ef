/*
 * Plays scripted answers over a unix stream socket, with one accepting thread and a serving thread
 * for each connection. The constructors open the listener before the acceptor starts, so a client
 * can connect as soon as they return. A serving thread reads one request, records it under the
 * lock, walks the steps and closes its descriptor. Threads block in wait(), which also watches a
 * pipe whose write end the destructor closes to wake them. FullBacklog shares only the socket
 * helpers: it stuffs the kernel's queue of a listener that never accepts.
 */
#include "TestSupport/FakeEngine.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vf::test {

namespace {

sockaddr_un addressOf(const std::string& socket)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Equality is refused too, so the zeroed struct still supplies the terminating NUL: where
    // sun_path has 108 bytes, a path of 107 passes and one of 108 throws.
    if (socket.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long for the fake engine: " + socket);
    std::memcpy(address.sun_path, socket.data(), socket.size());
    return address;
}

// Removes the path first because bind fails with EADDRINUSE when a file is already there.
int listenAt(const std::string& socket, int backlog)
{
    ::unlink(socket.c_str());
    const sockaddr_un address = addressOf(socket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0)
        throw std::runtime_error("the fake engine cannot listen at " + socket + ": " + std::strerror(errno));
    return fd;
}

// Loops because send may take only part of the bytes, and gives up quietly once the client is
// gone. Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and by default kill the
// test process.
void sendAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        done += sent;
    }
}

} // namespace

QByteArray FakeEngine::response(const QByteArray& statusLine, const std::vector<QByteArray>& headers, const QByteArray& body)
{
    QByteArray bytes = statusLine + "\r\n";
    for (const QByteArray& header : headers)
        bytes += header + "\r\n";
    return bytes + "\r\n" + body;
}

QByteArray FakeEngine::ok(const QByteArray& body)
{
    return response("HTTP/1.1 200 OK", {"Content-Type: application/json", "Content-Length: " + QByteArray::number(body.size())}, body);
}

FakeEngine::FakeEngine(std::string socket, Responder responder) : m_socket(std::move(socket)), m_responder(std::move(responder))
{
    listen();
}

FakeEngine::FakeEngine(std::string socket, Script script) : m_socket(std::move(socket)), m_script(std::move(script))
{
    listen();
}

void FakeEngine::listen()
{
    // The pipe must exist before the acceptor starts, since its first wait polls it.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2");
    m_listener = listenAt(m_socket, 64);
    m_acceptor = std::thread([this] { accepting(); });
}

FakeEngine::~FakeEngine()
{
    ::close(m_wake[1]); // every wait sees the read end become readable
    // The acceptor is joined first: after that nothing appends to m_handlers, so the loop needs no
    // lock. The descriptors these threads poll are closed only once the threads are gone.
    m_acceptor.join();
    for (std::thread& handler : m_handlers)
        handler.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::unlink(m_socket.c_str());
}

std::vector<FakeEngine::Request> FakeEngine::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

bool FakeEngine::wait(int fd, std::chrono::milliseconds duration)
{
    pollfd entries[2] = {{m_wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
    const int count = fd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = ::poll(entries, count, duration.count() < 0 ? -1 : static_cast<int>(duration.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout counts as true, so a pause that runs out lets the script go on. The closed
        // pipe shows up in entries[0].revents, and it wins even when `fd` is readable as well.
        return ready <= 0 || entries[0].revents == 0;
    }
}

void FakeEngine::accepting()
{
    for (;;) {
        if (!wait(m_listener, std::chrono::milliseconds(-1)))
            return;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        std::lock_guard lock(m_lock);
        m_handlers.emplace_back([this, fd] { serve(fd); });
    }
}

// Gathers bytes in `raw` until the head and the announced body are there. For "POST /x HTTP/1.1"
// with only "Content-Length: 5", the blank line is found at 35, headEnd becomes 39 and the request
// is complete at 44 bytes. False means the client closed early, receiving failed or the engine is
// ending; such a request is not recorded.
bool FakeEngine::readRequest(int fd, Request& request)
{
    qsizetype headEnd = -1;
    qint64 bodyLength = 0;
    for (;;) {
        if (headEnd < 0) {
            headEnd = request.raw.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                const QList<QByteArray> lines = request.raw.first(headEnd).split('\n');
                const QList<QByteArray> first = lines.first().trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                for (const QByteArray& line : lines)
                    if (line.toLower().startsWith("content-length:"))
                        bodyLength = line.mid(15).trimmed().toLongLong();
                headEnd += 4;
            }
        }
        if (headEnd >= 0 && request.raw.size() >= headEnd + bodyLength) {
            request.body = request.raw.mid(headEnd, bodyLength);
            return true;
        }
        if (!wait(fd, std::chrono::milliseconds(-1)))
            return false;
        char bytes[65536];
        const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
        if (got <= 0)
            return false;
        request.raw.append(bytes, got);
    }
}

void FakeEngine::serve(int fd)
{
    // Only a fixed script can ask for this, because a responder needs a request to choose its
    // steps.
    if (!m_script.empty() && m_script.front().kind == Step::Kind::closeUnread) {
        ::close(fd);
        return;
    }
    Request request;
    if (!readRequest(fd, request)) {
        ::close(fd);
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_requests.push_back(request);
    }
    // The request is recorded before this, so a client that has its answer finds it in requests().
    // The responder runs on the serving thread without the lock, and may run for several
    // connections at once.
    const Script script = m_responder ? m_responder(request) : m_script;
    for (const Step& step : script) {
        if (step.kind == Step::Kind::send) {
            sendAll(fd, step.bytes);
        } else if (step.kind == Step::Kind::pause) {
            if (!wait(-1, step.duration))
                break;
        } else if (step.kind == Step::Kind::hold) {
            char byte = 0;
            // Starts above zero so that a wait ended by the engine is not counted as a client
            // closing.
            ssize_t got = 1;
            while (wait(fd, std::chrono::milliseconds(-1)) && (got = ::recv(fd, &byte, 1, 0)) > 0) {
            }
            // A client that closes before reading all that was sent resets the connection.
            if (got == 0 || (got < 0 && errno == ECONNRESET))
                ++m_closedByClient;
            break;
        } else {
            break;
        }
    }
    ::close(fd);
}

FullBacklog::FullBacklog(std::string socket) : m_socket(std::move(socket))
{
    m_listener = listenAt(m_socket, 0);
    const sockaddr_un address = addressOf(m_socket);
    // Connect without waiting until the kernel refuses more: the queue is then full.
    for (int attempt = 0; attempt < 64 && !m_full; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EAGAIN) {
            m_full = true;
            ::close(fd);
        } else {
            // These sockets stay open to keep their places in the queue; closing happens in the
            // destructor.
            m_waiting.push_back(fd);
        }
    }
}

FullBacklog::~FullBacklog()
{
    for (const int fd : m_waiting)
        ::close(fd);
    ::close(m_listener);
    ::unlink(m_socket.c_str());
}

} // namespace vf::test
