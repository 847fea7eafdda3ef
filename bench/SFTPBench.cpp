// One SFTP transfer by SFTPBackend through ssh, the way the program makes one: connect, then
// download or upload. bench/sftp.sh runs it beside OpenSSH's `sftp -b` with the same key and cipher.
//
//     SFTPBench download|upload SSH HOST REMOTE LOCAL
//
// SSH is the ssh program to start (a wrapper that adds the benchmark's configuration). Prints the
// seconds taken, then "failed" and the reason when the transfer did not complete.
#include "TimedTransfer.h"

#include "Remote/SFTPBackend.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

QCoro::Task<void> transferring(bool download, std::string ssh, QString host, QString remote, vf::URL local)
{
    const auto server = vf::RemoteServer::sftp(host);
    auto backend = co_await vf::SFTPBackend::connect(*server, {}, {}, ssh);
    auto stop = std::make_shared<vf::StopFlag>();
    const vf::RemoteBackend::Progress quiet;
    const std::optional<QDateTime> undated;
    if (download)
        co_await backend->download(remote, local, INT64_MAX, quiet, stop);
    else
        co_await backend->upload(local, remote, undated, quiet, stop);
    backend->close();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 6 || (std::strcmp(argv[1], "download") != 0 && std::strcmp(argv[1], "upload") != 0)) {
        std::fputs("usage: SFTPBench download|upload SSH HOST REMOTE LOCAL\n", stderr);
        return 2;
    }
    const bool download = std::strcmp(argv[1], "download") == 0;
    std::string ssh = argv[2];
    const QString host = QString::fromLocal8Bit(argv[3]);
    const QString remote = QString::fromLocal8Bit(argv[4]);
    const vf::URL local = vf::URL::fileURL(argv[5]);
    return vf::bench::runTimedTransfer([=] { return transferring(download, ssh, host, remote, local); });
}
