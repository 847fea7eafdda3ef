#pragma once

#include "Connections/S3Credentials.h"
#include "Connections/S3Item.h"
#include "Connections/S3Signer.h"
#include "Connections/S3Transport.h"
#include "Platform/Cancel.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// The REST client of one bucket on one S3-compatible store. Immutable after construction, so any
// number of operations may run at once. Failures are S3Error, or vf::Cancelled when the token
// fires. Credentials only ever travel over https, or over http to this machine itself.
class S3Client {
public:
    static constexpr int maxPages = 20000;
    static constexpr qint64 maxBody = 33554432;
    static constexpr std::size_t maxItems = 1'000'000;

    // A bucket with a "." in its name, and every local or IP-literal host, is addressed path-style.
    S3Client(QString host, std::optional<int> port, QString bucket, QString region, bool pathStyle,
        S3Credentials credentials, std::unique_ptr<S3Transport> transport);

    const QString host;
    const std::optional<int> port;
    const QString bucket;
    const QString region;
    const bool pathStyle;
    const S3Credentials credentials;

    // The objects and prefixes directly under `prefix`, without the prefix's own folder marker.
    QCoro::Task<std::vector<S3Item>> list(QString prefix, CancelToken token = {}) const;
    // Every object whose key starts with `prefix`, at any depth.
    QCoro::Task<std::vector<S3Item>> listAll(QString prefix, CancelToken token = {}) const;
    // Whether anything at all lies under `prefix` (its own marker included): one page of one item,
    // so a folder of any size answers at once.
    QCoro::Task<bool> holdsAnything(QString prefix, CancelToken token = {}) const;
    // Absent when the store answers 404.
    QCoro::Task<std::optional<S3Item>> head(QString key, CancelToken token = {}) const;
    // A copy inside the bucket, made by the store.
    QCoro::Task<void> copy(QString key, QString to, CancelToken token = {}) const;
    // The store's DELETE of one object; the empty key (the bucket root) is refused.
    QCoro::Task<void> remove(QString key, CancelToken token = {}) const;

    static constexpr qint64 maxUpload = 5368709120;
    using Progress = S3Transport::Progress;
    using Stop = S3Transport::Stop;

    // Streams the object into a new file at `to` (a local path, bytes). At most `limit` bytes
    // are taken: a longer object fails with changed. Progress gets the total written per piece.
    QCoro::Task<void> download(QString key, std::string to, qint64 limit, Progress progress = {}, Stop stop = {},
        CancelToken token = {}) const;
    // Sends the file as one object of at most 5 GiB. The file is opened once, never through a
    // link, must be a regular file, and exactly its length at opening is sent.
    QCoro::Task<void> upload(std::string from, QString key, Progress progress = {}, CancelToken token = {}) const;
    // An empty object, such as a folder marker ("name/").
    QCoro::Task<void> makeFolder(QString key, CancelToken token = {}) const;

    // The signed request; throws insecure when it cannot be formed or would go out in clear text
    // to another machine, badResponse for a key with a "." or ".." segment (the URL layer would
    // rewrite such a path after it was signed).
    S3Request request(const QByteArray& method, const QString& key, const S3Signer::Query& query = {},
        const QMap<QString, QString>& headers = {}, const QString& payloadHash = S3Signer::emptyHash) const;
    QCoro::Task<S3Answer> send(S3Request request, CancelToken token) const;
    // Passes a 2xx answer; any other status throws service() with the body's code and message.
    static void check(const S3Answer& answer);
    QCoro::Task<std::vector<S3Item>> pages(QString prefix, bool delimiter, CancelToken token) const;
    // "Sun, 06 Nov 1994 08:49:37 GMT" in UTC; absent when the text is not in that form.
    static std::optional<QDateTime> httpDate(const QString& text);

    static bool isLocalHost(const QString& host);

private:
    std::shared_ptr<S3Transport> m_transport;
};

} // namespace vf
