// One S3 transfer by S3Backend, the way the program makes one. bench/s3.sh runs it beside
// curl --aws-sigv4 against the same store with the same credentials.
//
//     S3Bench download|upload HOST PORT BUCKET KEY LOCAL
//
// The access key and secret come from S3_ACCESS_KEY and S3_SECRET_KEY. Prints the seconds taken,
// then "failed" and the reason when the transfer did not complete.
#include "TimedTransfer.h"

#include "Remote/S3Backend.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QCoro::Task<void> transferring(bool download, vf::RemoteServer server, QString secret, QString path, vf::URL local)
{
    const auto backend = vf::S3Backend::make(server, secret);
    auto stop = std::make_shared<vf::StopFlag>();
    const vf::RemoteBackend::Progress quiet;
    const std::optional<QDateTime> undated;
    if (download)
        co_await backend->download(path, local, INT64_MAX, quiet, stop);
    else
        co_await backend->upload(local, path, undated, quiet, stop);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 7 || (std::strcmp(argv[1], "download") != 0 && std::strcmp(argv[1], "upload") != 0)) {
        std::fputs("usage: S3Bench download|upload HOST PORT BUCKET KEY LOCAL\n", stderr);
        return 2;
    }
    vf::RemoteServer server;
    server.id = QStringLiteral("00000000-0000-4000-8000-000000000000");
    server.kind = vf::RemoteServer::Kind::s3;
    server.host = QString::fromLocal8Bit(argv[2]);
    server.port = std::atoi(argv[3]);
    server.bucket = QString::fromLocal8Bit(argv[4]);
    server.region = QStringLiteral("us-east-1");
    server.accessKeyID = QString::fromLocal8Bit(std::getenv("S3_ACCESS_KEY") ? std::getenv("S3_ACCESS_KEY") : "");
    const QString secret = QString::fromLocal8Bit(std::getenv("S3_SECRET_KEY") ? std::getenv("S3_SECRET_KEY") : "");

    const bool download = std::strcmp(argv[1], "download") == 0;
    const QString path = QStringLiteral("/") + QString::fromLocal8Bit(argv[5]);
    const vf::URL local = vf::URL::fileURL(argv[6]);
    return vf::bench::runTimedTransfer([=] { return transferring(download, server, secret, path, local); });
}
