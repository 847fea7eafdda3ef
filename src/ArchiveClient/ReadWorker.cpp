/*
 * Chooses where a read request is carried out and takes it there. The route comes from probing for
 * executables next to the running program and is then kept for the life of the process. sendVia
 * either runs the harness directly with the request on a pipe, or hands the request to the service
 * through a socket in the private folder. Both ways fill a Reply, whose outcome() folds exit
 * status, time-out and truncation into one status, so callers handle them alike.
 */
#include "ArchiveClient/ReadWorker.h"

#include "ArchiveClient/ProcessRunner.h"

#include <QLoggingCategory>

#include <climits>
#include <cmath>
#include <unistd.h>

namespace vf::ReadWorker {

namespace {
Q_LOGGING_CATEGORY(readWorkerLog, "vellfiles.read-worker")
}

Route route(const std::string& programPath)
{
    const std::string service = ArchiveService::Address::serviceBeside(programPath);
    if (::access(service.c_str(), X_OK) == 0)
        return Route{Route::Kind::service, service};
    // The directory part keeps its slash: for /usr/bin/app, slash is 8 and the first 9 characters,
    // /usr/bin/, go before the harness name.
    const std::size_t slash = programPath.rfind('/');
    const std::string harness = programPath.substr(0, slash == std::string::npos ? 0 : slash + 1) + harnessName;
    if (::access(harness.c_str(), X_OK) == 0)
        return Route{Route::Kind::harness, harness};
    // The path is kept although nothing executable is there, because sendVia names it in its log
    // message.
    return Route{Route::Kind::missingService, service};
}

std::vector<std::string> harnessArguments(std::chrono::duration<double> timeout, std::int64_t outputLimit,
                                          ArchiveService::Worker worker, const ArchiveService::Limits& limits)
{
    // Fractions of a second survive as whole milliseconds: 1.5 s becomes 1500.
    std::vector<std::string> arguments = {"--timeout-ms", std::to_string(std::llround(timeout.count() * 1000)),
                                          "--output-limit", std::to_string(outputLimit)};
    if (worker == ArchiveService::Worker::table)
        arguments.emplace_back("--table");
    if (worker == ArchiveService::Worker::media)
        arguments.emplace_back("--media");
    if (worker == ArchiveService::Worker::text)
        arguments.emplace_back("--text");
    // An absent limit leaves its flag out, while a present one of 0 or less is passed as 1.
    if (limits.heap)
        arguments.insert(arguments.end(), {"--heap-limit", std::to_string(std::max<std::int64_t>(*limits.heap, 1))});
    if (limits.memory)
        arguments.insert(arguments.end(), {"--memory-limit", std::to_string(std::max<std::int64_t>(*limits.memory, 1))});
    // The unsigned count is capped so that its text still fits a signed 64-bit integer; unlike the
    // two limits above, 0 passes unchanged.
    if (const auto cpu = limits.cpuMicroseconds())
        arguments.insert(arguments.end(), {"--cpu-limit", std::to_string(std::min<std::uint64_t>(*cpu, INT64_MAX))});
    return arguments;
}

const Route& selectedRoute()
{
    static const Route chosen = [] {
        char self[PATH_MAX];
        // readlink adds no terminating NUL, so the string is built from the returned length.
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
    return sendVia(selectedRoute(), encoded, file, timeout, outputLimit, worker, limits, token);
}

std::pair<std::string, ArchiveService::Status> sendVia(const Route& chosen, const ArchiveService::Secret& encoded, int file,
                                                       std::chrono::duration<double> timeout, std::int64_t outputLimit,
                                                       ArchiveService::Worker worker, const ArchiveService::Limits& limits,
                                                       const CancelToken& token)
{
    if (chosen.kind == Route::Kind::harness) {
        const FileDescriptor request = ArchiveService::requestPipe(encoded);
        if (!request)
            return {std::string(), ArchiveService::Status::limit};
        // The harness is told the plain timeout, but the outer run allows the backstop and 5 s
        // more, so the harness can end its worker and report the time-out before it is killed
        // itself. The request descriptor is only lent and must stay open until run returns.
        ProcessRunner::Result run = ProcessRunner::run(
            chosen.executable, harnessArguments(timeout, outputLimit, worker, limits),
            timeout + ArchiveService::answerBackstop + std::chrono::seconds(5), request.get(), file, token);
        if (run.failed)
            return {std::move(run.output), ArchiveService::Status::unreadable};
        ArchiveService::Reply reply;
        reply.status = run.status;
        reply.timedOut = run.timedOut;
        // run isn't given this request's limit, so the size is compared here: with a limit of
        // 1000, 1000 bytes pass and 1001 count as truncated.
        reply.truncated = run.truncated || std::int64_t(run.output.size()) > outputLimit;
        const ArchiveService::Status outcome = reply.outcome();
        return {std::move(run.output), outcome};
    }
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
    // This is only logged; the caller still gets the outcome and the bytes.
    if (!reply.ended)
        qCCritical(readWorkerLog) << "The read service didn't confirm that its worker ended.";
    // Taken before the output is moved out, so outcome() sees the whole reply.
    const ArchiveService::Status outcome = reply.outcome();
    return {std::move(reply.output), outcome};
}

FileDescriptor startAheadVia(const Route& chosen)
{
    // Nothing is logged here or below, as a later read through sendVia reports the same condition.
    if (chosen.kind != Route::Kind::service)
        return {};
    const std::optional<std::string> folder = MessageService::privateFolder();
    if (!folder)
        return {};
    // Must be the same address sendVia builds, or the worker would wait in a service that the
    // reads don't reach.
    return ArchiveService::startAhead(ArchiveService::Address{*folder + "/archive-service", chosen.executable});
}

} // namespace vf::ReadWorker
