/*
 * Plays a model hub over plain HTTP from an in-memory map of files, so a downloader can be driven
 * through a whole fetch without the network. A client first asks for the main revision and gets
 * kCommit, then lists the tree at that commit, then fetches each file under it. The listing is
 * hashed from the map on each request, while file bodies may be swapped or cut short to provoke
 * checks and stalls. Everything runs on signals in the thread that made the hub, so that thread's
 * event loop has to run for requests to be answered.
 */
#pragma once

#include "TestSupport/ScopedVariable.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace vf::test {

// The revision answer hands this out, and the tree and file routes match only paths that carry it,
// so a client that goes on asking for "main" there gets 404.
inline const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";

// A hub on loopback that serves one model's listing and files, with byte ranges, and records the
// ranges it was asked for.
class LocalHub {
public:
    LocalHub()
    {
        m_files["config.json"] = QByteArray("{\"hidden_size\": 4}\n");
        m_files["vocab.txt"] = QByteArray("[PAD]\n[UNK]\n[CLS]\n[SEP]\n");
        QByteArray weights;
        // The factor 7 is odd, so the bytes run through all 256 values before repeating. At
        // 300,000 bytes the file is long enough to be interrupted and resumed.
        for (int i = 0; i < 300'000; ++i)
            weights.append(char(i * 7));
        m_files["model.safetensors"] = weights;
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // No port is given, so the system picks a free one; endpoint() reads it back afterwards.
        m_server.listen(QHostAddress::LocalHost);
    }

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()); }
    // A change made through the reference shows in both the listing and the body, so the two still
    // agree; use `served` to make them differ. An unknown name adds an empty file.
    QByteArray& file(const QString& name) { return m_files[name]; }
    // Bytes served for a file differ from those listed.
    std::map<QString, QByteArray> served;
    QStringList ranges;
    // The weights stop arriving halfway.
    bool stallWeights = false;

private:
    QByteArray listing() const
    {
        QJsonArray entries;
        for (const auto& [name, bytes] : m_files) {
            QJsonObject entry {{"type", "file"}, {"path", name}, {"size", qint64(bytes.size())}};
            if (name.endsWith(QLatin1String(".safetensors"))) {
                entry["lfs"] = QJsonObject {{"oid", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
                                            {"size", qint64(bytes.size())}};
                entry["oid"] = QStringLiteral("0000000000000000000000000000000000000000");
            } else {
                // Files outside LFS are identified as git does it: SHA-1 over a header, a zero
                // byte and the content. The 19 bytes of config.json are hashed as "blob 19", the
                // zero byte, then the text.
                const QByteArray blob = "blob " + QByteArray::number(bytes.size()) + '\0' + bytes;
                entry["oid"] = QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex());
            }
            entries.append(entry);
        }
        return QJsonDocument(entries).toJson(QJsonDocument::Compact);
    }

    void serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Peeking leaves the bytes queued, so a head that arrives in pieces is seen whole on a
            // later signal. A head has to end within the first 65,536 bytes to be answered.
            const QByteArray request = socket->peek(65536);
            if (!request.contains("\r\n\r\n"))
                return;
            socket->readAll();
            const QList<QByteArray> lines = request.split('\n');
            const QByteArray path = lines.front().split(' ').value(1);
            QByteArray range;
            for (const QByteArray& line : lines) {
                if (line.toLower().startsWith("range:"))
                    range = line.mid(6).trimmed();
            }
            const QByteArray repository = "sentence-transformers/all-MiniLM-L6-v2";
            QByteArray body;
            int status = 200;
            if (path == "/api/models/" + repository + "/revision/main") {
                body = QJsonDocument(QJsonObject {{"sha", QString::fromStdString(kCommit)}}).toJson();
            } else if (path == "/api/models/" + repository + "/tree/" + QByteArray::fromStdString(kCommit)) {
                body = listing();
            } else if (path.startsWith("/" + repository + "/resolve/" + QByteArray::fromStdString(kCommit) + "/")) {
                const QString name = QString::fromLatin1(path.mid(path.lastIndexOf('/') + 1));
                body = served.count(name) ? served[name] : m_files[name];
                if (!range.isEmpty()) {
                    ranges << QString::fromLatin1(name.toLatin1() + " " + range);
                    // Skips "bytes=" and reads up to the dash: for "bytes=1000-" the dash is at
                    // 10, so 4 characters give 1000 and the body starts at that offset.
                    const qint64 from = range.mid(6, range.indexOf('-') - 6).toLongLong();
                    body = body.mid(from);
                    status = 206;
                }
            } else {
                status = 404;
            }
            if (stallWeights && path.endsWith("/model.safetensors")) {
                // Half the file, then nothing more: the download waits until it is stopped.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                              + body.left(body.size() / 2));
                // Returning here leaves the connection open, so the client sees neither the
                // promised length nor an end.
                return;
            }
            QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 404 ? " Not Found" : " OK")
                + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
            socket->write(head + body);
            // Closes only once the queued response has been written.
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::map<QString, QByteArray> m_files;
    QTcpServer m_server;
};

} // namespace vf::test
