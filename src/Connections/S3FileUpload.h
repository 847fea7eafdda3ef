#pragma once

#include "Connections/S3Transport.h"

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

class QSslSocket;
class QTcpSocket;
class QTimer;

namespace vf {

// One PUT of a file's body over a connection of its own, driven on the thread the object lives
// on. The body goes to the socket in 256 KiB pieces read straight from the file, a few pieces
// ahead of the kernel: Qt's HTTP layer hands an upload body across to its own thread 16 KiB at a
// time, and those hand-overs cost more than the bytes. The answer is read by HTTP/1.1 rules (a
// length, chunks, or the end of the connection), its body up to maxBody.
class S3FileUpload final : public QObject {
    Q_OBJECT

public:
    using Outcome = std::variant<S3Answer, std::exception_ptr>;
    // Called once, with the complete answer of any status or the failure.
    using Done = std::function<void(Outcome)>;

    struct Body {
        int fd = -1; // read from offset 0 by position, never moved
        qint64 length = 0;
        qint64 maxAnswer = 0;
    };

    S3FileUpload(S3Request request, Body body, const std::optional<QSslConfiguration>& ssl,
        S3Transport::Progress progress, Done done, QObject* parent);

    void start();
    // Ends the upload with this failure, unless it ended already.
    void abort(std::exception_ptr failure);

    // The request head as written: the signed headers exactly, and a connection that closes.
    static QByteArray head(const S3Request& request);

private:
    // Starts the body: on the store's "100 Continue", or when it kept silent a while.
    void go();
    void pump();
    void wrote(qint64 bytes);
    void received();
    void closed(const QString& reason);
    // True once the answer is complete; throws when it cannot be understood.
    bool parse();
    bool parseHead();
    bool parseChunks();
    // Runs one step; a failure it throws ends the upload.
    void guarded(const std::function<void()>& step);
    void finish(Outcome outcome);

    S3Request m_request;
    Body m_body;
    std::optional<QSslConfiguration> m_ssl;
    S3Transport::Progress m_progress;
    Done m_done;
    QTcpSocket* m_socket = nullptr;
    QSslSocket* m_tls = nullptr; // the same socket, over https
    QTimer* m_idle;
    QTimer* m_continue;
    QByteArray m_piece;
    qint64 m_headSize = 0;
    qint64 m_queued = 0;  // head and body bytes given to the socket
    qint64 m_written = 0; // of those, the ones the socket has written
    qint64 m_reported = -1;
    bool m_going = false;
    bool m_ended = false;

    // The answer.
    enum class Framing { head, length, chunks, untilClose, complete };
    QByteArray m_in;
    S3Answer m_answer;
    Framing m_framing = Framing::head;
    qint64 m_remaining = 0; // of a length-framed body or of the current chunk; -1 after the last chunk
    bool m_chunkData = false;
};

} // namespace vf
