// Uploads one file over SFTP and goes on until it is killed (the test kills it while the upload
// is under way). Arguments: ssh-program server-id local-file remote-path data-home.
#include "Remote/SFTPBackend.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/RunTask.h"

#include <QCoreApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    ::setenv("XDG_DATA_HOME", argv[5], 1);
    QCoreApplication application(argc, argv);
    auto server = vf::RemoteServer::sftp(QString::fromLatin1(vf::test::LoopbackSshd::host));
    if (!server)
        return 3;
    server->id = QString::fromUtf8(argv[2]);
    try {
        const auto backend = vf::test::runTask(vf::SFTPBackend::connect(*server, {}, {}, argv[1]), std::chrono::seconds(30));
        vf::test::runTask(backend->upload(vf::URL::fileURL(argv[3]), QString::fromUtf8(argv[4]), std::nullopt,
                                          [](std::int64_t) {}, std::make_shared<vf::StopFlag>()),
                          std::chrono::seconds(120));
    } catch (const std::exception&) {
        return 4;
    }
    return 0;   // not killed in time: the upload finished
}
