// A server folder shown as a local copy, the way the program shows one: connect through ssh,
// then list the folder into placeholders, list it again once it is no longer fresh, or list it
// and wait until the small files fetched ahead are readable. bench/server-copies.sh runs it
// beside OpenSSH's `sftp -b`.
//
//     ServerCopyBench list|relist|ahead SSH HOST REMOTE-FOLDER COPY-ROOT
//
// Prints the seconds of the timed part: connecting and listing (list), the second listing 10
// seconds after the first (relist, on an injected clock), listing until 100 files fetched ahead
// are announced (ahead). Then "failed" and the reason when it did not complete.
#include "TimedTransfer.h"

#include "Platform/NotificationCenter.h"
#include "Platform/OneShot.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteFiles.h"
#include "Remote/SFTPBackend.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<int> shifted {0};
std::chrono::steady_clock::time_point timedFrom;

QCoro::Task<std::shared_ptr<vf::RemoteBackend>> handOut(std::shared_ptr<vf::RemoteBackend> backend)
{
    co_return backend;
}

QCoro::Task<void> showing(std::string mode, std::string ssh, QString host, QString folder, std::string root)
{
    timedFrom = std::chrono::steady_clock::now();
    vf::RemoteServer server = *vf::RemoteServer::sftp(host);
    server.id = vf::RemoteServer::newUUIDText();
    std::shared_ptr<vf::RemoteBackend> backend = co_await vf::SFTPBackend::connect(server, {}, {}, ssh);
    const vf::RemoteCopyStore copies(vf::URL::fileURL(root, true), [server](const QString& id) {
        return id == server.id ? std::optional<vf::RemoteServer>(server) : std::nullopt;
    });
    vf::RemoteFiles files(
        copies, vf::NotificationCenter::shared(), [] { return std::chrono::system_clock::now() + std::chrono::seconds(shifted.load()); },
        [backend](QString) { return handOut(backend); }, std::nullopt, {}, std::nullopt);
    const vf::URL copy = vf::RemoteCopies::url(folder.toStdString(), copies.prepare(server));
    if (mode == "relist") {
        co_await files.refresh(copy);
        shifted = 10;
        timedFrom = std::chrono::steady_clock::now();
        co_await files.refresh(copy);
    } else if (mode == "ahead") {
        auto all = std::make_shared<vf::OneShot<bool>>();
        auto count = std::make_shared<std::size_t>(0);
        QObject receiver;
        vf::NotificationCenter::shared().observe(QLatin1String(vf::RemoteFiles::filesFetched), &receiver,
                                                 [all, count](const vf::Notification& n) {
                                                     *count += n.userInfo.value(QStringLiteral("urls"))
                                                                   .value<std::vector<vf::URL>>()
                                                                   .size();
                                                     if (*count >= 100)
                                                         all->answer(true);
                                                 });
        timedFrom = std::chrono::steady_clock::now();
        co_await files.refresh(copy);
        co_await vf::OneShot<bool>::wait(all);
    } else {
        co_await files.refresh(copy);
    }
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - timedFrom;
    std::printf("%.6f\n", taken.count());
    backend->close();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 6 || (std::strcmp(argv[1], "list") != 0 && std::strcmp(argv[1], "relist") != 0
                      && std::strcmp(argv[1], "ahead") != 0)) {
        std::fputs("usage: ServerCopyBench list|relist|ahead SSH HOST REMOTE-FOLDER COPY-ROOT\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string ssh = argv[2];
    const QString host = QString::fromLocal8Bit(argv[3]);
    const QString folder = QString::fromLocal8Bit(argv[4]);
    const std::string root = argv[5];
    const QString failure = vf::bench::runToEnd([=] { return showing(mode, ssh, host, folder, root); });
    return failure.isEmpty() ? 0 : vf::bench::reportFailure(failure);
}
