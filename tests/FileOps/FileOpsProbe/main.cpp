// The second process of the history tests: opens the history of a storage folder (the tests'
// fixed key) as a restarted program would, and undoes its latest entry from the history.
//   undo FOLDER [revert]   undoes the latest entry; with "revert", then reverts that undo
//                          through the undo manager. Prints "undone" or the error's text.
#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Storage/SecureStorageContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

namespace {

bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

QCoro::Task<void> undoLatest(vf::OperationLog* log, vf::UndoManager* undo, QString* outcome)
{
    try {
        co_await vf::FileOps::undo(*log, *log->entries().back(), undo);
        *outcome = QStringLiteral("undone");
    } catch (const vf::Error& error) {
        *outcome = error.message();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || std::strcmp(argv[1], "undo") != 0)
        return 2;
    vf::SecureStorage::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(7 + i);
    const vf::URL directory = vf::URL::fileURL(argv[2], true);
    auto storage = std::make_shared<vf::SecureStorage::Context>(directory, directory.appendingPathComponent("Caches", true), key);
    vf::OperationLog log(storage, vf::CopyProviders(), vf::NotificationCenter::shared());
    if (!runUntil([&] { return log.isLoaded(); }) || log.entries().empty())
        return 3;
    vf::UndoManager undo;
    QString outcome;
    vf::spawn(undoLatest(&log, &undo, &outcome), "probe undo");
    if (!runUntil([&] { return !outcome.isEmpty(); }))
        return 4;
    std::printf("%s\n", outcome.toUtf8().constData());
    if (argc >= 4 && std::strcmp(argv[3], "revert") == 0 && undo.canUndo()) {
        std::printf("%s\n", undo.undoMenuItemTitle().toUtf8().constData());
        undo.undo();
        runUntil([] { return !vf::FileOps::undoWorkPending(); });
    }
    vf::OperationLog::waitForWrites();
    return 0;
}
