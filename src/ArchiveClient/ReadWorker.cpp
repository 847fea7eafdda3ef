#include "ArchiveClient/ReadWorker.h"

#include <QLoggingCategory>

#include <climits>
#include <unistd.h>

namespace vf::ReadWorker {

namespace {
Q_LOGGING_CATEGORY(readWorkerLog, "vellfiles.read-worker")
}

Route route(const std::string& programPath)
{
    const std::string executable = ArchiveService::Address::serviceBeside(programPath);
    return Route{::access(executable.c_str(), X_OK) == 0 ? Route::Kind::service : Route::Kind::missingService, executable};
}

const Route& selectedRoute()
{
    static const Route chosen = [] {
        char self[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        return route(length > 0 ? std::string(self, std::size_t(length)) : std::string());
    }();
    return chosen;
}

std::pair<std::string, ArchiveService::Status> send(const ArchiveService::Secret& encoded, int file,
                                                    std::chrono::duration<double> timeout, std::int64_t outputLimit,
                                                    ArchiveService::Worker worker, const ArchiveService::Limits& limits,
                                                    const CancelToken& token)
{
    const Route& chosen = selectedRoute();
    if (chosen.kind == Route::Kind::missingService) {
        qCCritical(readWorkerLog).noquote()
            << "The program has no read service (" + QString::fromStdString(chosen.executable) + ").";
        return {std::string(), ArchiveService::Status::unreadable};
    }
    const std::optional<std::string> folder = MessageService::privateFolder();
    if (!folder) {
        qCCritical(readWorkerLog) << "The folder for the read service's socket is missing or not private.";
        return {std::string(), ArchiveService::Status::unreadable};
    }
    const ArchiveService::Address address{*folder + "/archive-service", chosen.executable};
    ArchiveService::Reply reply = ArchiveService::send(encoded, limits, address, file, timeout, outputLimit, worker, token);
    if (!reply.ended)
        qCCritical(readWorkerLog) << "The read service didn't confirm that its worker ended.";
    const ArchiveService::Status outcome = reply.outcome();
    return {std::move(reply.output), outcome};
}

} // namespace vf::ReadWorker
