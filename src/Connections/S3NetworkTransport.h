#pragma once

#include "Connections/S3Transport.h"

#include <QSslConfiguration>

#include <memory>
#include <optional>

class QThread;

namespace vf {

// S3Transport over one QNetworkAccessManager living on its own thread ("vf-s3net"): HTTP/1.1,
// no redirects followed, no cookies, no cache, no proxy, bodies never decoded, certificates
// always checked. Destroying it aborts every running request. Not to be destroyed on its thread.
class S3NetworkTransport final : public S3Transport {
public:
    // `ssl` replaces the default TLS settings (tests add their own certificate authority).
    explicit S3NetworkTransport(std::optional<QSslConfiguration> ssl = std::nullopt);
    ~S3NetworkTransport() override;

    QCoro::Task<S3Answer> send(S3Request request, qint64 maxBody, CancelToken token) override;
    QCoro::Task<S3Answer> sendFile(S3Request request, int fd, qint64 length, qint64 maxBody, Progress progress,
        CancelToken token) override;
    QCoro::Task<S3Answer> download(S3Request request, std::string path, qint64 limit, Progress progress, Stop stop,
        CancelToken token) override;

    struct Loop;

private:
    std::shared_ptr<Loop> m_loop;
};

} // namespace vf
