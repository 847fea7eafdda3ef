#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <utility>
#include <vector>

namespace vf::test {

// A scripted S3 endpoint on a loopback address, for answers no real store gives on purpose. It
// keeps every request as received and checks its signature from those bytes with its own
// canonicalisation, so whatever the URL or HTTP layer changed after signing shows up.
class FakeS3 : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // the request line's target, as sent
        QList<std::pair<QByteArray, QByteArray>> headers;
        qint64 bodyLength = 0;
        bool signatureValid = false;

        QByteArray header(const QByteArray& name) const;
    };
    // The raw answer to one request (status line, headers, body); an empty answer leaves the
    // request hanging.
    using Script = std::function<QByteArray(const Request&)>;

    explicit FakeS3(QByteArray secret, const QHostAddress& address = QHostAddress::LocalHost);

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }

    static QByteArray answer(int status, const QByteArray& body = {},
        const QList<std::pair<QByteArray, QByteArray>>& headers = {});

    Script script = [](const Request&) { return answer(200); };
    std::vector<Request> requests;
    int connections = 0;
    // Closes the connection after each answer (an answer shorter than it announced is then cut).
    bool hangUpAfterAnswer = false;
    // Keeps a request once its head has come, then drops the connection without reading its body
    // (a store going away mid-upload).
    bool stopAfterHead = false;
    // Answers a request as soon as its head has come and hangs up, without waiting for its body.
    bool answerOnHead = false;
    // Never answers "Expect: 100-continue" with the go-ahead (a server that ignores the header).
    bool ignoresExpect = false;
    // The first bytes of every connection, whatever they were (a TLS handshake shows as 0x16).
    std::vector<QByteArray> openings;

private:
    void serve(class QTcpSocket* socket);
    bool verify(const Request& request) const;

    QByteArray m_secret;
    QTcpServer m_server;
};

} // namespace vf::test
