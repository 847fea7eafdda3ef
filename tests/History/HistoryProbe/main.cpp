// One side of the two-process history test, over the history of a storage folder whose key is
// in a file-backed test key store:
//   record FOLDER HEX    records a "Copy" creating the path whose bytes HEX gives and a "Rename"
//                        of it to the path + "2"
//   read FOLDER          prints each stored entry: id, name, kind, then its paths in hex
#include "FileKeyStore.h"

#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Storage/SecureStorageContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

namespace {

std::shared_ptr<vf::SecureStorage::Context> contextIn(const std::string& folder)
{
    const vf::URL directory = vf::URL::fileURL(folder, true);
    return std::make_shared<vf::SecureStorage::Context>(
        directory, directory.appendingPathComponent("Caches", true), [folder, directory] {
            vf::test::FileKeyStore store(folder + "/keys");
            return vf::SecureStorage::loadOrCreateKey(store, directory);
        });
}

std::string hex(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toHex().toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "record") == 0) {
        vf::OperationLog log(contextIn(argv[2]), vf::CopyProviders(), vf::NotificationCenter::shared());
        QElapsedTimer clock;
        clock.start();
        while (!log.isLoaded() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const std::string path = QByteArray::fromHex(argv[3]).toStdString();
        const vf::URL item = vf::URL::fileURL(path);
        const vf::URL renamed = vf::URL::fileURL(path + "2");
        log.recordCreate(QStringLiteral("Copy"), {item}, {{path, "probe/1"}});
        log.recordMove(QStringLiteral("Rename"), {{item, renamed}}, {{path + "2", "probe/2"}});
        vf::OperationLog::waitForWrites();
        std::printf("recorded %zu\n", log.entries().size());
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "read") == 0) {
        const auto context = contextIn(argv[2]);
        for (const auto& entry : vf::OperationLog::readEntries(context->url(vf::OperationLog::kFileName), *context)) {
            std::printf("%s %s %s", entry.id.toString(QUuid::WithoutBraces).toUpper().toUtf8().constData(),
                        entry.name.toUtf8().constData(), entry.kind == vf::HistoryEntry::Kind::create ? "create" : "move");
            for (const auto& created : entry.created)
                std::printf(" %s", hex(created).c_str());
            for (const auto& move : entry.moves)
                std::printf(" %s>%s", hex(move.from).c_str(), hex(move.to).c_str());
            for (const auto& [path, identity] : entry.ownership)
                std::printf(" %s=%s", hex(path).c_str(), identity.key().value_or("-").c_str());
            std::printf("\n");
        }
        return 0;
    }
    std::fprintf(stderr, "usage: HistoryProbe record FOLDER HEX | read FOLDER\n");
    return 2;
}
