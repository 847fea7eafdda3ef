#include "Connections/S3FileUpload.h"

#include "Connections/S3Error.h"
#include "Platform/Error.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace vf {

namespace {

constexpr qint64 piece = 262144;
// Pieces waiting in the socket's buffers, ahead of what the kernel took: enough to refill the
// kernel's buffer at once, little enough that a slow store never makes the file pile up here.
constexpr qint64 ahead = 2 * piece;
constexpr qsizetype headLimit = 65536;
// How long the body waits for the store's "100 Continue" before it goes anyway, as curl waits.
constexpr int continueWait = 1000;

bool isClean(const QByteArray& text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

} // namespace

S3FileUpload::S3FileUpload(S3Request request, Body body, const std::optional<QSslConfiguration>& ssl,
    S3Transport::Progress progress, Done done, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_body(body)
    , m_ssl(ssl)
    , m_progress(std::move(progress))
    , m_done(std::move(done))
    , m_idle(new QTimer(this))
    , m_continue(new QTimer(this))
{
    // Silence for this long, in either direction, ends the upload as Qt's transfer time-out does.
    m_idle->setSingleShot(true);
    m_idle->setInterval(m_request.timeoutMilliseconds);
    connect(m_idle, &QTimer::timeout, this, [this] { finish(std::make_exception_ptr(S3Error::timedOut())); });
    m_continue->setSingleShot(true);
    m_continue->setInterval(continueWait);
    connect(m_continue, &QTimer::timeout, this, [this] { guarded([&] { go(); }); });
}

QByteArray S3FileUpload::head(const S3Request& request)
{
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray text = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + request.host + "\r\n";
    bool clean = isClean(request.method) && isClean(target) && isClean(request.host);
    for (const auto& [name, value] : request.headers) {
        clean = clean && isClean(name) && isClean(value) && !name.contains(':');
        text += name + ": " + value + "\r\n";
    }
    // A header broken by a line end would smuggle a request of its own onto the connection.
    if (!clean)
        throw S3Error::insecure();
    // Answers arrive as stored, and the connection is this upload's alone. The body waits for the
    // store's go-ahead: a refusal then costs no body, and a store on Linux grows its receive
    // buffer at once (a body sent straight after the head went far through its first 128 KiB).
    return text + "Accept-Encoding: identity\r\nConnection: close\r\nExpect: 100-continue\r\n\r\n";
}

void S3FileUpload::start()
{
    guarded([&] {
        const QByteArray first = head(m_request);
        const bool tls = m_request.url.scheme() == u"https";
        const auto port = quint16(m_request.url.port(tls ? 443 : 80));
        // A plain socket for clear text: the TLS one would load the TLS library for nothing.
        m_tls = tls ? new QSslSocket(this) : nullptr;
        m_socket = tls ? m_tls : new QTcpSocket(this);
        m_socket->setProxy(QNetworkProxy::NoProxy);
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) { guarded([&] { wrote(bytes); }); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { received(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // Worded as Qt's manager words it, in its translation when one is loaded.
            closed(error == QAbstractSocket::SslHandshakeFailedError
                    ? QCoreApplication::translate("QHttpNetworkConnectionChannel", "SSL handshake failed: %1")
                          .arg(m_socket->errorString())
                    : m_socket->errorString());
        });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { closed(m_socket->errorString()); });
        // Each piece ends in a segment shorter than the path's largest; the last one of the body
        // would otherwise wait for the acknowledgement of all before it (curl sends so too).
        connect(m_socket, &QTcpSocket::connected, this,
            [this] { m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        auto onOpen = [this, first] {
            guarded([&] {
                m_headSize = first.size();
                m_queued = m_headSize;
                if (m_socket->write(first) != first.size())
                    throw S3Error::transport(m_socket->errorString());
                m_continue->start();
            });
        };
        m_idle->start();
        if (tls) {
            if (m_ssl)
                m_tls->setSslConfiguration(*m_ssl);
            connect(m_tls, &QSslSocket::encryptedBytesWritten, this, [this](qint64) { guarded([&] { pump(); }); });
            connect(m_tls, &QSslSocket::encrypted, this, onOpen);
            m_tls->connectToHostEncrypted(m_request.url.host(), port);
        } else {
            connect(m_socket, &QTcpSocket::connected, this, onOpen);
            m_socket->connectToHost(m_request.url.host(), port);
        }
    });
}

void S3FileUpload::abort(std::exception_ptr failure)
{
    finish(std::move(failure));
}

void S3FileUpload::guarded(const std::function<void()>& step)
{
    std::exception_ptr failure;
    try {
        step();
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Handed on once the handler has let go of the exception (see S3NetworkTransport's finish).
    finish(std::move(failure));
}

void S3FileUpload::go()
{
    m_continue->stop();
    m_going = true;
    pump();
}

void S3FileUpload::pump()
{
    while (!m_ended && m_going && m_queued - m_headSize < m_body.length
           && m_queued - m_written + (m_tls ? m_tls->encryptedBytesToWrite() : 0) < ahead) {
        const qint64 offset = m_queued - m_headSize;
        const qint64 take = std::min(piece, m_body.length - offset);
        m_piece.resize(take); // grows once, never zero-filled
        ssize_t got = -1;
        do
            got = ::pread(m_body.fd, m_piece.data(), std::size_t(take), offset);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throw PosixError(errno);
        // The file shrank since it was measured: the length announced can no longer be sent.
        if (got == 0)
            throw PosixError(EIO);
        if (m_socket->write(m_piece.constData(), got) != got)
            throw S3Error::transport(m_socket->errorString());
        m_queued += got;
    }
}

void S3FileUpload::wrote(qint64 bytes)
{
    m_idle->start();
    m_written += bytes;
    const qint64 sent = std::clamp<qint64>(m_written - m_headSize, 0, m_body.length);
    if (sent > m_reported && m_headSize > 0) {
        m_reported = sent;
        if (m_progress)
            m_progress(sent);
    }
    pump();
}

void S3FileUpload::received()
{
    if (m_ended)
        return;
    m_idle->start();
    bool complete = false;
    guarded([&] {
        m_in += m_socket->readAll();
        complete = parse();
    });
    if (complete)
        finish(std::move(m_answer));
}

void S3FileUpload::closed(const QString& reason)
{
    if (m_ended)
        return;
    received(); // what came before the end
    if (m_ended)
        return;
    if (m_framing == Framing::untilClose)
        finish(std::move(m_answer));
    else
        finish(std::make_exception_ptr(S3Error::transport(reason)));
}

bool S3FileUpload::parse()
{
    while (m_framing == Framing::head) {
        if (!parseHead())
            return false;
    }
    switch (m_framing) {
    case Framing::length: {
        const qint64 take = std::min<qint64>(m_remaining, m_in.size());
        m_answer.body += QByteArrayView(m_in).first(take);
        m_in.remove(0, take);
        m_remaining -= take;
        return m_remaining == 0;
    }
    case Framing::chunks:
        return parseChunks();
    case Framing::untilClose:
        if (m_answer.body.size() + m_in.size() > m_body.maxAnswer)
            throw S3Error::badResponse();
        m_answer.body += m_in;
        m_in.clear();
        return false;
    case Framing::complete:
    case Framing::head:
        break;
    }
    return true;
}

bool S3FileUpload::parseHead()
{
    const qsizetype end = m_in.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_in.size() > headLimit)
            throw S3Error::badResponse();
        return false;
    }
    const QList<QByteArray> lines = m_in.first(end).split('\n');
    m_in.remove(0, end + 4);
    const QByteArray statusLine = lines.front().trimmed();
    bool ok = false;
    const int status = statusLine.mid(9, 3).toInt(&ok);
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || !ok || status < 100 || status > 599
        || (statusLine.size() > 12 && statusLine[12] != ' '))
        throw S3Error::badResponse();
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t') && !headers.isEmpty()) {
            headers.back().second += ' ' + line.trimmed(); // a folded line goes on the one before
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            throw S3Error::badResponse();
        headers.append({line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()});
    }
    if (status < 200) {
        // An interim answer: the go-ahead for the body, then the real answer follows.
        if (!m_going)
            go();
        return true;
    }
    m_answer.status = status;
    m_answer.headers = std::move(headers);
    const auto encoding = m_answer.header("Transfer-Encoding");
    const auto length = m_answer.header("Content-Length");
    if (status == 204 || status == 304) {
        m_framing = Framing::complete;
    } else if (encoding && encoding->toLower().contains("chunked")) {
        m_framing = Framing::chunks;
    } else if (length) {
        m_remaining = length->toLongLong(&ok);
        if (!ok || m_remaining < 0 || m_remaining > m_body.maxAnswer)
            throw S3Error::badResponse();
        m_framing = m_remaining == 0 ? Framing::complete : Framing::length;
    } else {
        m_framing = Framing::untilClose;
    }
    return true;
}

bool S3FileUpload::parseChunks()
{
    for (;;) {
        if (m_chunkData) {
            const qint64 take = std::min<qint64>(m_remaining, m_in.size());
            m_answer.body += QByteArrayView(m_in).first(take);
            m_in.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0 || m_in.size() < 2)
                return false;
            if (!m_in.startsWith("\r\n"))
                throw S3Error::badResponse();
            m_in.remove(0, 2);
            m_chunkData = false;
            continue;
        }
        const qsizetype end = m_in.indexOf("\r\n");
        if (end < 0) {
            if (m_in.size() > headLimit)
                throw S3Error::badResponse();
            return false;
        }
        if (m_remaining < 0) { // after the last chunk: trailers up to an empty line
            m_in.remove(0, end + 2);
            if (end == 0)
                return true;
            continue;
        }
        QByteArray size = m_in.first(end);
        m_in.remove(0, end + 2);
        if (const qsizetype extension = size.indexOf(';'); extension >= 0)
            size.truncate(extension);
        bool ok = false;
        const qint64 chunk = size.trimmed().toLongLong(&ok, 16);
        if (!ok || chunk < 0 || chunk > m_body.maxAnswer - m_answer.body.size())
            throw S3Error::badResponse();
        m_remaining = chunk == 0 ? -1 : chunk;
        m_chunkData = chunk > 0;
    }
}

void S3FileUpload::finish(Outcome outcome)
{
    if (m_ended)
        return;
    m_ended = true;
    m_idle->stop();
    m_continue->stop();
    m_piece = QByteArray();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    Done done = std::move(m_done);
    deleteLater();
    if (done)
        done(std::move(outcome));
}

} // namespace vf
