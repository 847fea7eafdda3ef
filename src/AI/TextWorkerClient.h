#pragma once

#include "ArchiveClient/ArchiveService.h"
#include "ArchiveClient/ReadWorker.h"
#include "Platform/Cancel.h"
#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"
#include "WorkerFormats/TextFormats.h"

#include <chrono>
#include <optional>

namespace vf {

// The program's side of the text worker: the file is opened here (never through a final
// symbolic link, never waiting on a device) and handed over as a descriptor; the worker's answer
// is checked before it is believed. Blocks the calling thread.
namespace TextWorkerClient {

// Each reading may use this much processor time and resident memory, and takes at most the
// time-out from start to answer.
inline constexpr std::chrono::seconds cpuLimit{30};
inline constexpr std::int64_t memoryLimit = 1'073'741'824;
inline constexpr std::chrono::seconds timeout{40};

ArchiveService::Limits standardLimits();
// The worker beside the running program.
const ReadWorker::Route& standardRoute();

// None for a file that is not a regular file or is larger than the request's byte limit, and
// for every failure of the worker: a crash, a limit, the time-out or a malformed answer.
std::optional<TextFormats::Answer> read(const URL& url, const TextFormats::Request& request,
                                        const ReadWorker::Route& route, const CancelToken& token,
                                        const ArchiveService::Limits& limits = standardLimits(),
                                        std::chrono::duration<double> timeLimit = timeout);

// The same for bytes made here (a package's parts): handed over in an anonymous file of their
// own, read with the bytes' size as the byte limit.
std::optional<TextFormats::Answer> readBytes(const std::string& bytes, TextFormats::Request request,
                                             const ReadWorker::Route& route, const CancelToken& token,
                                             const ArchiveService::Limits& limits = standardLimits(),
                                             std::chrono::duration<double> timeLimit = timeout);

// A worker started ahead of a later reading, so that it loads while the current document is read
// (ArchiveService::startAhead): the next reading of this user takes it. Dropping it stops a
// worker no reading took. Only the service's route can start one ahead.
class Ahead {
public:
    Ahead() = default;
    // Blocks briefly (and starts the service when it does not run yet).
    static Ahead start(const ReadWorker::Route& route);
    // Still loading or waiting: no reading took it and it did not end.
    bool waiting() const;

private:
    explicit Ahead(FileDescriptor connection)
        : m_connection(std::move(connection))
    {
    }
    FileDescriptor m_connection;
};

} // namespace TextWorkerClient

} // namespace vf
