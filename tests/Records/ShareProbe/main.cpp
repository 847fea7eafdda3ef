// One run of the share mount against a real gvfs on the session bus it is started in: mounts the
// share given as the first argument (answering its login with the second and third), lists the
// mount point as a pane would, finds the share again among the mounts and mounts it a second time.
// Prints one line per step.
#include "Model/DirectoryLoader.h"
#include "Records/ServerConnection.h"
#include "TestSupport/RunTask.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString outcomeText(const std::optional<vf::ServerConnection::Outcome>& outcome)
{
    if (!outcome)
        return QStringLiteral("none");
    if (!outcome->has_value())
        return QStringLiteral("problem ") + outcome->error().message;
    return QString::fromStdString((*outcome)->path());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 4)
        return 2;
    const QUrl share(QString::fromLocal8Bit(argv[1]));
    const QString user = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromLocal8Bit(argv[3]);

    int asked = 0;
    vf::ServerConnection::AskLogin answer = [&](vf::ServerConnection::LoginQuestion question,
                                               std::function<void(std::optional<vf::ServerConnection::Login>)> reply) {
        ++asked;
        say(QStringLiteral("asked needsUser=%1 again=%2").arg(int(question.needsUser)).arg(int(question.again)));
        // A wrong password first, then the right one.
        vf::ServerConnection::Login login;
        login.user = user;
        login.password = question.again ? password : password + QStringLiteral("-wrong");
        reply(asked > 3 ? std::nullopt : std::optional(login));
        // The main thread stays busy a moment after the wrong answer, as a window being drawn
        // would keep it: the share's second question comes meanwhile, and nothing on this
        // thread may answer it in the user's place.
        if (!question.again)
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };

    const auto first = vf::test::runTask(
        vf::ServerConnection::mount(share, std::make_shared<vf::ServerConnection::Request>(answer)),
        std::chrono::seconds(60));
    say(QStringLiteral("mounted ") + outcomeText(first));
    if (!first || !first->has_value())
        return 1;

    const vf::URL mountPoint = **first;
    // The first read goes through gvfs's FUSE daemon to the server: slow on a loaded machine.
    QStringList names;
    try {
        const vf::Listing listing =
            vf::test::runTask(vf::DirectoryLoader::load(mountPoint, false), std::chrono::seconds(60));
        for (const vf::FileEntry& entry : listing.entries)
            names.push_back(QString::fromStdString(entry.url().lastPathComponent()));
        names.sort();
    } catch (const std::exception& error) {
        names = {QStringLiteral("(failed: %1)").arg(QString::fromUtf8(error.what()))};
    }
    say(QStringLiteral("listed ") + names.join(QLatin1Char(',')));
    QFile hello(QString::fromStdString(mountPoint.appendingPathComponent("hello.txt").path()));
    say(QStringLiteral("read ") + (hello.open(QIODevice::ReadOnly) ? QString::fromUtf8(hello.readAll()).trimmed() : QStringLiteral("(unreadable)")));

    const auto found = vf::test::runTask(vf::ServerConnection::mounted(share), std::chrono::seconds(30));
    say(QStringLiteral("found ") + (found ? QString::fromStdString(found->path()) : QStringLiteral("none")));

    const auto again = vf::test::runTask(
        vf::ServerConnection::mount(share, std::make_shared<vf::ServerConnection::Request>()),
        std::chrono::seconds(60));
    say(QStringLiteral("again ") + outcomeText(again));
    return 0;
}
