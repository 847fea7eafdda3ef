/*
 * Makes a throwaway certificate with the openssl tool and serves HTTPS with it on loopback,
 * leaving the content of each response to a callback. A test makes the identity first, checks
 * `failure`, then hands it to the server, which copies the key and certificate into its TLS
 * configuration. Connections are served on signals in the server's own thread, so its event loop
 * has to run while a client talks to it.
 */
#pragma once

#include "TestSupport/ProgramRun.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vf::test {

// A self-signed certificate for `names` (the first is its subject too) and its key, as openssl
// makes them. When they could not be made both are null and `failure` says why.
struct SelfSignedIdentity {
    QSslKey key;
    QSslCertificate certificate;
    std::string failure;

    // `names` must hold at least one entry, as the first is read for the subject. The results are
    // loaded into memory before returning, so the PEM files are not needed afterwards.
    static SelfSignedIdentity forNames(const std::vector<std::string>& names)
    {
        SelfSignedIdentity made;
        TempTree tree;
        const std::string keyPath = tree.path("key.pem");
        const std::string certificatePath = tree.path("certificate.pem");
        std::string alternatives = "subjectAltName=";
        // Comparing addresses rather than text finds the first entry even when a name is repeated.
        // For a.test and b.test the result is "subjectAltName=DNS:a.test,DNS:b.test".
        for (const std::string& name : names)
            alternatives += (&name == &names.front() ? "DNS:" : ",DNS:") + name;
        const ProgramRun run = runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                           "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", keyPath, "-out",
                                           certificatePath, "-days", "1", "-subj", "/CN=" + names.front(), "-addext",
                                           alternatives});
        if (run.status != 0) {
            made.failure = "openssl did not make the certificate: " + run.output;
            return made;
        }
        QFile keyFile(QString::fromStdString(keyPath));
        QFile certificateFile(QString::fromStdString(certificatePath));
        if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly)) {
            made.failure = "the certificate openssl made cannot be read";
            return made;
        }
        made.key = QSslKey(keyFile.readAll(), QSsl::Ec);
        made.certificate = QSslCertificate(certificateFile.readAll());
        // Both are cleared when either fails to load, so a caller never gets a key without its
        // certificate.
        if (made.key.isNull() || made.certificate.isNull()) {
            made.failure = "the key or certificate openssl made does not load";
            made.key = QSslKey();
            made.certificate = QSslCertificate();
        }
        return made;
    }
};

// An HTTPS server on 127.0.0.1 with `identity`. Each request's head (its lines up to the blank
// one) goes to `answer` with the socket to write the response on; it counts the handshakes
// started, one a connection.
class LocalTLSServer : public QObject {
public:
    using Answer = std::function<void(QSslSocket* socket, const QByteArray& head)>;

    // Raised when a handshake starts, so a client that then rejects the certificate is counted
    // too.
    int connections = 0;

    LocalTLSServer(const SelfSignedIdentity& identity, Answer answer)
        : m_answer(std::move(answer))
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(identity.certificate);
        tls.setPrivateKey(identity.key);
        // Clients are not asked for a certificate of their own.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++connections; });
        // QSslServer queues a socket here once its handshake is done, so what is served is already
        // encrypted. The loop takes every queued socket, as one signal may find several.
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (m_server.hasPendingConnections())
                serve(static_cast<QSslSocket*>(m_server.nextPendingConnection()));
        });
        // Port 0 lets the system choose; port() tells which. A failure to listen is recorded
        // against the running test but does not stop it.
        EXPECT_TRUE(m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    }

    quint16 port() const { return m_server.serverPort(); }
    // "https://name:port", the server reached under `name`.
    QByteArray origin(const char* name) const { return QByteArray("https://") + name + ':' + QByteArray::number(port()); }

private:
    void serve(QSslSocket* socket)
    {
        // Shared with the lambda below, so it keeps a partial head between reads and goes away
        // with the connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Leaves out the blank line and the line break before it. Emptying the buffer lets a
            // further request come on the same connection.
            const QByteArray head = buffer->left(end);
            buffer->clear();
            // The callback decides whether the connection stays open; nothing here closes it.
            m_answer(socket, head);
        });
    }

    Answer m_answer;
    QSslServer m_server;
};

} // namespace vf::test
