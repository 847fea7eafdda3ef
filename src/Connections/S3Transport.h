#pragma once

#include "Platform/Cancel.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace vf {

struct S3Request {
    QByteArray method;
    QUrl url;
    // Written as the Host header: exactly the authority that was signed (QUrl lower-cases hosts).
    QByteArray host;
    QList<std::pair<QByteArray, QByteArray>> headers;
    int timeoutMilliseconds = 60'000;
};

struct S3Answer {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name, any letter case; empty when there is none.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// The HTTP seam of the S3 client. Every failure is an S3Error or vf::Cancelled.
class S3Transport {
public:
    virtual ~S3Transport() = default;

    // Sends a request without a body and reads the whole answer; fails with tooLarge as soon as
    // the announced or received body passes maxBody. Redirects are answers, never followed.
    virtual QCoro::Task<S3Answer> send(S3Request request, qint64 maxBody, CancelToken token) = 0;

    using Progress = std::function<void(qint64)>;
    using Stop = std::function<bool()>;

    // Sends `length` bytes of the open file `fd` from its start as the body (the descriptor is
    // not closed). Progress gets rising totals of bytes sent. An answer body over maxBody, or
    // an answer without a head, fails with badResponse; any complete answer is returned.
    virtual QCoro::Task<S3Answer> sendFile(S3Request request, int fd, qint64 length, qint64 maxBody,
        Progress progress, CancelToken token) = 0;

    // Streams a 2xx answer's body into a new file at `path` (0600, never through a link), in
    // 256 KiB pieces, reporting the total written after each piece and at the end. A body longer
    // than `limit` fails with changed (announced: before the file is made); a body shorter than
    // it announced fails as a transport error.
    // `stop` and the token are looked at before each piece is written. A 2xx answer comes back
    // without its body; another one with its first 64 KiB, for the caller to check.
    virtual QCoro::Task<S3Answer> download(S3Request request, std::string path, qint64 limit, Progress progress,
        Stop stop, CancelToken token) = 0;
};

} // namespace vf
