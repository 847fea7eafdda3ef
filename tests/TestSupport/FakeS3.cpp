/*
 * Answers HTTP requests from a script and recomputes the AWS Signature Version 4 of each from the
 * bytes received. serve() gathers each socket's bytes, cuts them into heads and bodies, has
 * verify() judge a request when its head is complete, stores it and sends what the script returns.
 * The work happens in Qt signal handlers, so the object's thread must run an event loop, and the
 * public fields need no lock when used from that thread. The flags are read as requests are
 * handled, so a test can change them between requests.
 */
#include "TestSupport/FakeS3.h"

#include "Support/Sha256.h"

#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <memory>

namespace vf::test {

namespace {

// A view, not a copy: `data` must outlive the span.
std::span<const std::byte> bytes(const QByteArray& data)
{
    return std::as_bytes(std::span(data.constData(), std::size_t(data.size())));
}

QByteArray hexOf(const Sha256::Digest& digest)
{
    return QByteArray::fromStdString(Sha256::hex(digest));
}

// The signing form of a query part: decoded, then every byte outside the unreserved set as %XX.
QByteArray canonicalPart(const QByteArray& wire)
{
    return QByteArray::fromPercentEncoding(wire).toPercentEncoding("", "~");
}

} // namespace

QByteArray FakeS3::Request::header(const QByteArray& name) const
{
    // The first match wins. An absent header reads as empty, which makes a missing Content-Length
    // count as 0 in serve().
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

FakeS3::FakeS3(QByteArray secret, const QHostAddress& address)
    : m_secret(std::move(secret))
{
    // Port 0 lets the system pick a free port, which port() then reports.
    m_server.listen(address, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Drains the queue, since several connections may be pending when the signal is handled.
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QByteArray FakeS3::answer(int status, const QByteArray& body, const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0;
    }
    // A length or transfer encoding given by the caller stands, so an answer can announce 10 bytes
    // and carry 5.
    if (!hasLength)
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

void FakeS3::serve(QTcpSocket* socket)
{
    ++connections;
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Shared pointers because this state must outlast serve() and carry over from one readyRead to
    // the next.
    auto buffer = std::make_shared<QByteArray>();
    auto opened = std::make_shared<bool>(false);
    auto pending = std::make_shared<std::optional<Request>>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, opened, pending] {
        *buffer += socket->readAll();
        if (!*opened && !buffer->isEmpty()) {
            *opened = true;
            openings.push_back(buffer->left(8));
            // Not clear-text HTTP (a TLS handshake): hang up rather than let the client wait.
            if (!std::isupper(static_cast<unsigned char>(buffer->at(0)))) {
                socket->abort();
                return;
            }
        }
        // One read may bring part of a request or several. Each pass finishes one request, and the
        // loop returns when more bytes are needed; `pending` then remembers a head whose body is
        // still coming.
        for (;;) {
            if (!*pending) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // Requests with other methods stay in the buffer unanswered.
                const bool http = buffer->startsWith("GET ") || buffer->startsWith("HEAD ")
                    || buffer->startsWith("PUT ") || buffer->startsWith("DELETE ");
                if (end < 0 || !http)
                    return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                buffer->remove(0, end + 4);
                Request request;
                const QList<QByteArray> first = lines.front().trimmed().split(' ');
                request.method = first.value(0);
                request.target = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    // Cuts at the first colon only, so "Host: localhost:9000" keeps its port.
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        request.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
                }
                // This can run before the body arrives because verify() uses the hash the client
                // states in x-amz-content-sha256; the body itself is not hashed.
                request.signatureValid = verify(request);
                // The go-ahead a client waits for before the body, as HTTP servers give it.
                if (!stopAfterHead && !answerOnHead && !ignoresExpect
                    && request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
                    socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                pending->emplace(std::move(request));
            }
            Request& request = **pending;
            if (stopAfterHead || answerOnHead) {
                // Counts just the body bytes that came along with the head, not the announced
                // length.
                request.bodyLength = buffer->size();
                requests.push_back(request);
                pending->reset();
                if (stopAfterHead) {
                    socket->abort();
                } else {
                    socket->write(script(requests.back()));
                    // Unlike abort(), this sends the pending answer before closing.
                    socket->disconnectFromHost();
                }
                return;
            }
            // The body is counted and dropped. With a Content-Length of 100000 and 65536 bytes at
            // hand, bodyLength becomes 65536 and the next read wants 34464. Bytes beyond the body
            // stay in the buffer as the start of the next request.
            const qint64 wanted = request.header("Content-Length").toLongLong() - request.bodyLength;
            const qint64 taken = std::min<qint64>(wanted, buffer->size());
            request.bodyLength += taken;
            buffer->remove(0, taken);
            if (taken < wanted)
                return;
            requests.push_back(request);
            pending->reset();
            const QByteArray reply = script(requests.back());
            if (!reply.isEmpty())
                socket->write(reply);
            if (hangUpAfterAnswer) {
                socket->flush();
                socket->disconnectFromHost();
                return;
            }
        }
    });
}

// Rebuilds the canonical request, derives the signing key from the secret and compares the result
// with the signature sent. A header lacking one of the three parts counts as invalid. The key id
// is not checked, nor is the date compared with a clock.
bool FakeS3::verify(const Request& request) const
{
    const QByteArray authorization = request.header("Authorization");
    const qsizetype credential = authorization.indexOf("Credential=");
    const qsizetype signedAt = authorization.indexOf(", SignedHeaders=");
    const qsizetype signatureAt = authorization.indexOf(", Signature=");
    if (credential < 0 || signedAt < 0 || signatureAt < 0)
        return false;
    const QList<QByteArray> scope = authorization.mid(credential + 11, signedAt - credential - 11).split('/');
    const QByteArray signedHeaders = authorization.mid(signedAt + 16, signatureAt - signedAt - 16);
    const QByteArray signature = authorization.mid(signatureAt + 12);
    // The five parts are key id, day, region, service and the closing terminator.
    if (scope.size() != 5)
        return false;

    const qsizetype question = request.target.indexOf('?');
    // The path is used exactly as sent, so a change made to it after signing makes the check fail.
    const QByteArray path = question < 0 ? request.target : request.target.left(question);
    std::vector<QByteArray> pairs;
    if (question >= 0) {
        for (const QByteArray& pair : request.target.mid(question + 1).split('&')) {
            const qsizetype equals = pair.indexOf('=');
            const QByteArray name = equals < 0 ? pair : pair.left(equals);
            // A bare name still gets an equals sign: "?uploads" is signed as "uploads=".
            const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
            pairs.push_back(canonicalPart(name) + '=' + canonicalPart(value));
        }
    }
    // Sorting makes the order on the wire irrelevant: "b=2&a=1" gives "a=1&b=2".
    std::sort(pairs.begin(), pairs.end());
    QByteArray headers;
    // Follows the order of the client's own list; a header that is listed but absent enters with
    // an empty value and so shows up as a mismatch if it was signed with another.
    for (const QByteArray& name : signedHeaders.split(';'))
        headers += name + ':' + request.header(name) + '\n';
    QByteArray query;
    for (const QByteArray& pair : pairs)
        query += (query.isEmpty() ? "" : "&") + pair;
    const QByteArray canonical = request.method + '\n' + path + '\n' + query + '\n' + headers + '\n' + signedHeaders
        + '\n' + request.header("x-amz-content-sha256");
    const QByteArray date = request.header("x-amz-date");
    const QByteArray stringToSign = "AWS4-HMAC-SHA256\n" + date + '\n' + scope[1] + '/' + scope[2] + '/' + scope[3]
        + '/' + scope[4] + '\n' + hexOf(Sha256::of(bytes(canonical)));
    // The key is a chain: the secret keys the day, and each digest then keys the next scope part.
    // The temporary with the prefix lives until the end of this statement, long enough for the
    // span over it.
    auto key = Sha256::hmac(bytes("AWS4" + m_secret), bytes(scope[1]));
    for (const QByteArray& part : {scope[2], scope[3], scope[4]})
        key = Sha256::hmac(std::as_bytes(std::span(key)), bytes(part));
    return hexOf(Sha256::hmac(std::as_bytes(std::span(key)), bytes(stringToSign))) == signature;
}

} // namespace vf::test
