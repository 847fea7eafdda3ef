// transfer-scenario: one engine copy in a process of its own, so that a test can run it as another
// user or kill it at a named moment.
//
//     transfer-scenario copy SOURCE DESTINATION [--clone]
//
// VF_SCENARIO_STOP names the moment at which it prints "stopped" and waits to be killed:
//   inside-file      after the first piece of a file's data was written
//   after-file       when the first file has landed
//   before-cleanup   when a folder's contents are in but its metadata is not
// Otherwise it prints the outcome as one JSON object.

#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Copy.h"
#include "Transfers/TransferProgress.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

using What = vf::Platform::Copier::What;
using Stage = vf::Platform::Copier::Stage;

bool isStopPoint(const char* point, What what, Stage stage)
{
    if (std::strcmp(point, "inside-file") == 0)
        return what == What::copyData && stage == Stage::progress;
    if (std::strcmp(point, "after-file") == 0)
        return what == What::recurseFile && stage == Stage::finish;
    if (std::strcmp(point, "before-cleanup") == 0)
        return what == What::recurseDirCleanup && stage == Stage::start;
    return false;
}

[[noreturn]] void stopHere()
{
    std::fputs("stopped\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 4 || std::strcmp(argv[1], "copy") != 0) {
        std::fputs("usage: transfer-scenario copy SOURCE DESTINATION [--clone]\n", stderr);
        return 2;
    }
    const bool clone = argc > 4 && std::strcmp(argv[4], "--clone") == 0;
    vf::TransferEngine::CopyHooks hooks;
    if (const char* point = std::getenv("VF_SCENARIO_STOP"))
        hooks.observe = [point](What what, Stage stage, const char*, const char*) {
            if (isStopPoint(point, what, stage))
                stopHere();
        };
    vf::TransferControl control;
    vf::TransferProgress progress;
    const auto outcome = vf::TransferEngine::copy(vf::URL::fileURL(argv[2]), vf::URL::fileURL(argv[3]), clone,
                                                  control, progress, hooks);
    QJsonArray errors;
    for (const auto& error : outcome.errors)
        errors.append(QJsonObject {{"source", text(error.source)}, {"message", error.message}});
    QJsonArray created;
    for (const auto& [path, identity] : outcome.created)
        created.append(text(path));
    const QJsonObject result {{"fatal", outcome.fatal ? QJsonValue(*outcome.fatal) : QJsonValue()},
                              {"destinationExisted", outcome.destinationExisted},
                              {"cancelled", outcome.cancelled},
                              {"cloned", outcome.cloned},
                              {"errors", errors},
                              {"created", created}};
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}
