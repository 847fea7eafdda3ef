#pragma once

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vf::test {

// A scripted peer on a unix socket that speaks as a container engine would, byte for byte: each
// connection reads one request, then plays the script's steps (bytes, pauses, silence) and
// closes. It records every request and counts connections; the destructor ends every
// connection and joins its threads.
class FakeEngine {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray raw; // the request as it came, head and body
        QByteArray body;
    };

    struct Step {
        enum class Kind { send, pause, hold, closeUnread };
        Kind kind = Kind::send;
        QByteArray bytes;
        std::chrono::milliseconds duration {0};
    };
    using Script = std::vector<Step>;
    using Responder = std::function<Script(const Request&)>;

    static Step send(QByteArray bytes) { return {Step::Kind::send, std::move(bytes), {}}; }
    static Step pause(std::chrono::milliseconds duration) { return {Step::Kind::pause, {}, duration}; }
    // Stays silent until the client closes (or the engine ends).
    static Step hold() { return {Step::Kind::hold, {}, {}}; }
    // As the first step: closes the connection without reading the request.
    static Step closeUnread() { return {Step::Kind::closeUnread, {}, {}}; }

    // A whole response: the status line, the given header lines (each without CR LF) and the body.
    static QByteArray response(const QByteArray& statusLine, const std::vector<QByteArray>& headers, const QByteArray& body);
    // A 200 response with a Content-Length, for the ordinary answers of an engine.
    static QByteArray ok(const QByteArray& body);

    // Listens at `socket` (replacing a file there) and plays `responder`'s script for each request.
    FakeEngine(std::string socket, Responder responder);
    // Plays the same script on every connection.
    FakeEngine(std::string socket, Script script);
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    const std::string& socket() const noexcept { return m_socket; }
    int connections() const noexcept { return m_connections.load(); }
    // Connections the client closed while a hold step waited on them.
    int closedByClient() const noexcept { return m_closedByClient.load(); }
    std::vector<Request> requests() const;

private:
    void listen();
    void accepting();
    void serve(int fd);
    bool readRequest(int fd, Request& request);
    // Waits up to `duration` (forever when negative) for `fd` to be readable or the engine to end;
    // false when the engine ends.
    bool wait(int fd, std::chrono::milliseconds duration);

    std::string m_socket;
    Responder m_responder;
    Script m_script;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_connections {0};
    std::atomic<int> m_closedByClient {0};
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_handlers;
    std::thread m_acceptor;
};

// A listener whose backlog is full and that never accepts: a client's connect then waits.
class FullBacklog {
public:
    explicit FullBacklog(std::string socket);
    ~FullBacklog();
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    // False when the backlog could not be filled (the test then cannot show the wait).
    bool isFull() const noexcept { return m_full; }

private:
    std::string m_socket;
    int m_listener = -1;
    std::vector<int> m_waiting;
    bool m_full = false;
};

} // namespace vf::test
