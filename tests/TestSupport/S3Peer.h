#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

namespace vf::test {

// The S3-compatible server of tests/peers/s3 (it checks request signatures), started on
// 127.0.0.1 with a free port and a fresh data folder, holding the bucket "bucket1". Its
// credentials are S3RVER / S3RVER, or VFTESTKEY1 / S3RVER. `skipReason` is set when node or the
// installed peer is missing.
class S3Peer {
public:
    static constexpr char accessKey[] = "S3RVER";
    static constexpr char secret[] = "S3RVER";
    // A second key with the same secret, long enough for a saved server's checks.
    static constexpr char checkedAccessKey[] = "VFTESTKEY1";
    static constexpr char bucket[] = "bucket1";

    // With a key and certificate (PEM files) it answers over HTTPS only, on `address`.
    explicit S3Peer(const QString& peerDir, const QString& address = QStringLiteral("127.0.0.1"),
        const QStringList& keyAndCertificate = {})
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty()) {
            skipReason = "node is not installed";
            return;
        }
        if (!QFileInfo::exists(peerDir + "/node_modules/@20minutes/s3rver/package.json")) {
            skipReason = "the S3 peer is not installed (scripts/setup runs npm ci in tests/peers/s3)";
            return;
        }
        // Its continuation tokens use a cipher that OpenSSL 3 keeps in the legacy provider.
        m_process.setWorkingDirectory(peerDir);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(node, QStringList {"--openssl-legacy-provider", "launch.js", m_data.path(), address}
                                  + keyAndCertificate);
        if (!m_process.waitForStarted(10'000)) {
            failure = "the S3 peer did not start";
            return;
        }
        QByteArray line;
        while (!line.endsWith('\n') && m_process.waitForReadyRead(20'000))
            line += m_process.readAll();
        if (!line.startsWith("PORT ")) {
            failure = "the S3 peer did not report its port: " + line;
            return;
        }
        port = line.mid(5).trimmed().toInt();
    }

    ~S3Peer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5'000))
                m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }

    int port = 0;
    QByteArray skipReason;
    QByteArray failure;

private:
    QTemporaryDir m_data;
    QProcess m_process;
};

} // namespace vf::test
