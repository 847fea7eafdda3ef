#pragma once

#include "Platform/Cancel.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <variant>

namespace vf {

// One whole resource served to a web preview.
struct HTMLPreviewResource {
    QByteArray data;
    // Sent as the Content-Type, unchanged (a charset parameter included).
    QString mime;

    // The picture re-encoded within the two allowances, which it reduces: its pixel count, then
    // its encoded size (longer side at most 2,048 pixels; JPEG for a JPEG source, else PNG).
    // Throws PreviewError::unsupported when the picture cannot be read or does not fit.
    static HTMLPreviewResource picture(const QByteArray& data, std::int64_t& pixels, std::int64_t& bytes);
};

// A body delivered in pieces, for files too large to hold at once.
struct WebPreviewStream {
    // Hands one chunk to the engine; completes once the engine has read the chunk before it, so at
    // most one chunk waits in memory. Answers false once the request has ended; the producer then
    // stops. Main thread.
    using Send = std::function<QCoro::Task<bool>(QByteArray)>;

    QString mime;
    // The exact length of the body, charged against the session's byte allowance up front.
    qint64 byteCount = 0;
    // Writes the body through `send`, in order; a throw fails the request, returning ends the body.
    // The token is cancelled when the request is stopped.
    std::function<QCoro::Task<void>(Send send, CancelToken token)> produce;
};

// How a session obtains what a request asks for: the reader gets the full request URL (the
// document's own included) and may do its work elsewhere; a throw fails that one request. The
// token is cancelled when the engine stops the request or the session closes.
struct WebPreviewContent {
    using Read = std::function<QCoro::Task<HTMLPreviewResource>(QUrl url, CancelToken token)>;
    using StreamRead = std::function<QCoro::Task<WebPreviewStream>(QUrl url, CancelToken token)>;
    // What one read produced.
    using Resource = std::variant<HTMLPreviewResource, WebPreviewStream>;

    static WebPreviewContent buffered(Read read) { return {std::move(read)}; }
    static WebPreviewContent streamed(StreamRead read) { return {std::move(read)}; }

    std::variant<Read, StreamRead> reader;
};

} // namespace vf
