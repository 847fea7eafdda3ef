/*
 * Lets one running program per user take the requests of later starts, over a Unix socket in a
 * folder of the program's own. claim() takes a lock, tries to connect, and either hands its
 * encoded request to the program that answers or starts listening itself. On the serving side
 * acceptPending() checks who is calling, readFrom() gathers the message, and decode() must accept
 * it before the answer byte is sent and requested is emitted. encode() and decode() have to change
 * together, since they are the two ends of one format.
 */
#include "App/InstanceChannel.h"
#include "Platform/FileDescriptor.h"
#include "Platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "vellfiles.instance")

// The one answer: the request was taken.
constexpr char taken = 1;


QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The kernel supplies the peer's user for a connected Unix socket, so it does not depend on
// anything the peer sends. None is returned for a descriptor of -1 or a failed query, and both
// callers treat that as another user.
std::optional<uid_t> peerUser(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a peer that
        // has closed into an error return; otherwise SIGPIPE would by default end this program.
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// The answer byte, or none when the peer closed or did not answer within the limit.
std::optional<char> receiveAnswer(int fd, std::chrono::milliseconds limit)
{
    // The deadline is fixed once, so a wait interrupted by signals resumes with the time left and
    // not with the full limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd wanted {fd, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 means the peer closed without answering.
        if (n != 1)
            return std::nullopt;
        return byte;
    }
}

// Waits for the folder's lock; false when another start held it past the limit.
bool lockWithin(int fd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A blocking flock() has no time limit, so the lock is tried without blocking, with 10 ms
    // between tries. Even a limit of zero gets one try.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Numbers travel as four bytes, highest first: 258 becomes 0, 0, 1, 2.
void appendNumber(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

std::expected<std::string, QString> InstanceChannel::folder(const std::optional<std::string>& runtimeFolder,
                                                            const std::string& temporaryFolder)
{
    // A relative runtime folder is invalid and ignored, as the base directory convention says.
    const bool runtime = runtimeFolder && runtimeFolder->starts_with('/');
    // With a runtime folder of /run/user/1000 this is /run/user/1000/vellfiles, and the socket is
    // then /run/user/1000/vellfiles/instance.
    const std::string path = runtime ? *runtimeFolder + "/vellfiles" : ProgramFolder::runtimeFallback(temporaryFolder);
    const QString shown = QFile::decodeName(QByteArray::fromStdString(path));
    // Made, checked and refused as every folder of the program's own.
    if (!ProgramFolder::open(path, path, true)) {
        switch (errno) {
        case ELOOP:
            return std::unexpected(QStringLiteral("%1 is a symbolic link").arg(shown));
        case ENOTDIR:
            return std::unexpected(QStringLiteral("%1 is not a folder").arg(shown));
        case EPERM:
            return std::unexpected(QStringLiteral("%1 belongs to another user or others can write into it").arg(shown));
        default:
            return std::unexpected(QStringLiteral("cannot use %1: %2").arg(shown, errorText(errno)));
        }
    }
    return path;
}

std::expected<std::string, QString> InstanceChannel::folder()
{
    std::optional<std::string> runtime;
    // A variable set to nothing counts as unset and leads to the temporary folder's fallback.
    if (const QByteArray value = qgetenv("XDG_RUNTIME_DIR"); !value.isEmpty())
        runtime = value.toStdString();
    return folder(runtime, QFile::encodeName(QDir::tempPath()).toStdString());
}

std::string InstanceChannel::socketPath(const std::string& folder)
{
    return folder + "/instance";
}

// The message is the payload's length, not counting those four bytes, then the kind, the working
// folder, the number of arguments, the arguments and perhaps a token; each string has its length
// before it. For folder "/a", one argument "/b" and no token the payload is 4 + 6 + 4 + 6 = 20
// bytes and the message 24.
QByteArray InstanceChannel::encode(const Request& request)
{
    QByteArray payload;
    auto appendBytes = [&payload](const std::string& bytes) {
        appendNumber(payload, static_cast<quint32>(bytes.size()));
        payload.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    };
    appendNumber(payload, static_cast<quint32>(request.kind));
    appendBytes(request.workingFolder);
    appendNumber(payload, static_cast<quint32>(request.arguments.size()));
    for (const std::string& argument : request.arguments)
        appendBytes(argument);
    // decode() refuses strings of length zero, so an empty token is left out altogether; the
    // payload ending after the last argument tells the reader there is none.
    if (!request.activationToken.empty())
        appendBytes(request.activationToken);
    QByteArray message;
    appendNumber(message, static_cast<quint32>(payload.size()));
    return message + payload;
}

// Reads the payload without its leading length and returns a request only if every byte is
// accounted for. The position never passes the end, because number() and bytes() compare with what
// is left before they advance; what is left is therefore never negative.
std::optional<InstanceChannel::Request> InstanceChannel::decode(QByteArrayView payload)
{
    qsizetype at = 0;
    auto number = [&]() -> std::optional<quint32> {
        if (payload.size() - at < 4)
            return std::nullopt;
        const quint32 value = qFromBigEndian<quint32>(payload.data() + at);
        at += 4;
        return value;
    };
    // Bytes with their length before them: never empty, never holding NUL.
    auto bytes = [&]() -> std::optional<std::string> {
        const std::optional<quint32> size = number();
        // The length comes from the sender, so it is held against the bytes really present before
        // a string of that size is made.
        if (!size || *size == 0 || *size > static_cast<quint64>(payload.size() - at))
            return std::nullopt;
        std::string value(payload.data() + at, *size);
        at += *size;
        if (value.find('\0') != std::string::npos)
            return std::nullopt;
        return value;
    };
    Request request;
    const std::optional<quint32> kind = number();
    // The range is checked on the raw number, before the cast. A kind numbered outside open to
    // recents would be refused here, whatever the switch below says.
    if (!kind || *kind < static_cast<quint32>(Kind::open) || *kind > static_cast<quint32>(Kind::recents))
        return std::nullopt;
    request.kind = static_cast<Kind>(*kind);
    std::optional<std::string> folder = bytes();
    if (!folder || !folder->starts_with('/'))
        return std::nullopt;
    request.workingFolder = std::move(*folder);
    const std::optional<quint32> count = number();
    // Each argument takes at least its length and one byte.
    if (!count || *count > static_cast<quint64>(payload.size() - at) / 5)
        return std::nullopt;
    // Opening and revealing name something, a search at most its text, the others nothing.
    switch (request.kind) {
    case Kind::open:
    case Kind::reveal:
        if (*count == 0)
            return std::nullopt;
        break;
    case Kind::search:
        if (*count > 1)
            return std::nullopt;
        break;
    case Kind::reopen:
    case Kind::newWindow:
    case Kind::recents:
        if (*count != 0)
            return std::nullopt;
        break;
    }
    // The count is already bounded by the bytes left: with 20 left, more than 4 arguments have
    // been refused. The memory reserved thus stays in proportion to the message.
    request.arguments.reserve(*count);
    for (quint32 i = 0; i < *count; ++i) {
        std::optional<std::string> argument = bytes();
        if (!argument)
            return std::nullopt;
        request.arguments.push_back(std::move(*argument));
    }
    // Anything after the arguments must be exactly one token; bytes beyond it make the whole
    // message invalid.
    if (at != payload.size()) {
        std::optional<std::string> token = bytes();
        if (!token)
            return std::nullopt;
        request.activationToken = std::move(*token);
    }
    if (at != payload.size())
        return std::nullopt;
    return request;
}

InstanceChannel::InstanceChannel(QObject* parent)
    : QObject(parent)
{
}

InstanceChannel::~InstanceChannel() = default;

InstanceChannel::Claim InstanceChannel::claim(const Request& request)
{
    const std::expected<std::string, QString> found = folder();
    if (!found) {
        qCWarning(lcInstance).noquote() << "no single-instance channel:" << found.error();
        return Claim::alone;
    }
    return claim(request, *found);
}

// The result tells the caller how to go on: serving means this program now listens, handedOver
// that the running one took the request. noAnswer means the lock stayed busy, the request was too
// long, or the other side did not confirm it. alone means that no channel could be used or set up.
InstanceChannel::Claim InstanceChannel::claim(const Request& request, const std::string& folder)
{
    const std::string path = socketPath(folder);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The closing NUL must fit as well: with Linux's 108 bytes for sun_path, a path of 107 bytes
    // is the longest accepted.
    if (path.size() >= sizeof address.sun_path) {
        qCWarning(lcInstance).noquote() << "no single-instance channel: the path is too long:"
                                        << QFile::decodeName(QByteArray::fromStdString(path));
        return Claim::alone;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // Starts at the same moment go one after the other from here to listening.
    const std::string lockPath = folder + "/instance.lock";
    // The lock lies on the open file, not on the file's existence, so the file can stay behind;
    // the kernel frees the lock when a process ends, even by a crash. O_NOFOLLOW makes the open
    // fail if the name is a symbolic link.
    const FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        qCWarning(lcInstance).noquote() << "no single-instance channel: cannot open its lock:" << errorText(errno);
        return Claim::alone;
    }
    if (!lockWithin(lock.get(), std::chrono::milliseconds(answerLimitMilliseconds)))
        return Claim::noAnswer;

    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        qCWarning(lcInstance).noquote() << "no single-instance channel:" << errorText(errno);
        return Claim::alone;
    }
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // The listener's user is checked before anything is sent, so the working folder and
        // arguments do not go to another user's process.
        const std::optional<uid_t> peer = peerUser(socket.get());
        if (!peer || *peer != ::geteuid()) {
            qCWarning(lcInstance) << "the single-instance channel is held by another user:"
                                  << (peer ? static_cast<qint64>(*peer) : -1);
            return Claim::alone;
        }
        const QByteArray message = encode(request);
        if (message.size() > maximumMessageSize) {
            qCWarning(lcInstance) << "the request is too long to hand to the running program";
            return Claim::noAnswer;
        }
        if (!sendAll(socket.get(), message))
            return Claim::noAnswer;
        const std::optional<char> answer = receiveAnswer(socket.get(), std::chrono::milliseconds(answerLimitMilliseconds));
        // No answer and an answer with any other byte both end as noAnswer.
        return answer == taken ? Claim::handedOver : Claim::noAnswer;
    }
    // Kept at once, because later calls may change errno.
    const int error = errno;
    if (error == ECONNREFUSED) {
        // A program that ended without removing its socket: no one listens there any more.
        struct stat status {};
        // The leftover file has to go, as a new server cannot bind to a name that exists. lstat()
        // does not follow links, and anything other than a socket is left alone. The lock held
        // here keeps another start from setting up its own socket at this path meanwhile.
        if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            ::unlink(path.c_str());
    } else if (error != ENOENT) {
        qCWarning(lcInstance).noquote() << "no single-instance channel:" << errorText(error);
        return Claim::alone;
    }
    // Reached with no socket file at the path, or after the leftover one was dealt with. The lock
    // is still held, so the next start finds a listening socket when it connects.
    return listen(path) ? Claim::serving : Claim::alone;
}

bool InstanceChannel::listen(const std::string& path)
{
    auto* server = new QLocalServer(this);
    // Only this user may open the socket file; acceptPending() checks the peer's user all the
    // same.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QFile::decodeName(QByteArray::fromStdString(path)))) {
        qCWarning(lcInstance).noquote() << "no single-instance channel:" << server->errorString();
        delete server;
        return false;
    }
    // m_server is set only for a server that listens, so after a failure it does not point to the
    // deleted one.
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptPending);
    return true;
}

void InstanceChannel::close()
{
    // Connections handed out by the server are its children and go with it, unfinished requests
    // included. Calling this again is harmless, since deleting a null pointer does nothing.
    delete m_server;
    m_server = nullptr;
}

void InstanceChannel::refuse(QLocalSocket* socket, const char* reason)
{
    qCWarning(lcInstance) << "refused a request:" << reason;
    // abort() drops the connection without an answer byte, which the asking start sees as
    // noAnswer. The deletion is put off because this may run inside one of the socket's own
    // signals.
    socket->abort();
    socket->deleteLater();
}

void InstanceChannel::acceptPending()
{
    // Several connections may be waiting by the time the signal is handled, so the queue is
    // emptied each time.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const std::optional<uid_t> peer = peerUser(static_cast<int>(socket->socketDescriptor()));
        if (!peer || *peer != ::geteuid()) {
            qCWarning(lcInstance) << "refused a request from user" << (peer ? static_cast<qint64>(*peer) : -1);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Qt stops reading from the socket while this much is waiting: the checks below see a
        // long message before all of it is in memory.
        socket->setReadBufferSize(64 * 1024);
        // Shared by the read handler and the time limit below; whichever ends the request first
        // sets finished, and the other then does nothing.
        auto pending = std::make_shared<Pending>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, pending] { readFrom(socket, *pending); });
        // With the socket as context the timer is dropped when the socket is deleted, so the
        // lambda cannot reach a dead one.
        QTimer::singleShot(readLimitMilliseconds, socket, [socket, pending] {
            if (!pending->finished) {
                pending->finished = true;
                refuse(socket, "the message did not come in time");
            }
        });
        // Bytes that came before readyRead was connected may bring no further signal, so they are
        // read now.
        if (socket->bytesAvailable() > 0)
            readFrom(socket, *pending);
    }
}

// Runs once for each batch of bytes, since a message may arrive in pieces; until it is whole the
// method returns and waits for the next readyRead.
void InstanceChannel::readFrom(QLocalSocket* socket, Pending& pending)
{
    if (pending.finished)
        return;
    QByteArray& buffer = pending.buffer;
    while (socket->bytesAvailable() > 0) {
        // At most one byte more than the maximum is ever gathered, which is enough to tell that a
        // message is too long.
        buffer.append(socket->read(maximumMessageSize + 1 - buffer.size()));
        if (buffer.size() > maximumMessageSize)
            break;
    }
    if (buffer.size() < 4)
        return;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // The announced length is judged as soon as its four bytes are in, so an oversized message is
    // refused before its body arrives. Taking 4 off the maximum leaves room for the length itself.
    if (buffer.size() > maximumMessageSize || length > static_cast<quint32>(maximumMessageSize - 4)) {
        pending.finished = true;
        refuse(socket, "the message is too long");
        return;
    }
    const qsizetype whole = 4 + static_cast<qsizetype>(length);
    if (buffer.size() < whole)
        return;
    pending.finished = true;
    // Exactly one message is allowed per connection: with an announced length of 20 the buffer
    // must hold 24 bytes, and a 25th makes it malformed.
    const std::optional<Request> request = buffer.size() == whole ? decode(QByteArrayView(buffer).sliced(4)) : std::nullopt;
    buffer.clear();
    if (!request) {
        refuse(socket, "the message is malformed");
        return;
    }
    // The start that asked may end now; then the request is carried out.
    socket->write(&taken, 1);
    // Pushes the answer out before requested is emitted, as the asking start waits only a limited
    // time and the receivers may be slow.
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT requested(*request);
}

} // namespace vf
