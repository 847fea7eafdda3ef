#pragma once

#include "Platform/Cancel.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <qcoro/qcorotask.h>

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
};

} // namespace vf
