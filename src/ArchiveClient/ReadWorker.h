#pragma once

#include "ArchiveClient/ArchiveService.h"

#include <string>
#include <utility>
#include <variant>

namespace vf {

// Where worker reads go: the archive service beside the program, or nowhere when the program
// was installed without it (then every read is unreadable, and says so in the log).
namespace ReadWorker {

struct Route {
    enum class Kind { service, missingService };
    Kind kind = Kind::missingService;
    std::string executable;   // the service program, where it is or would be
    friend bool operator==(const Route&, const Route&) = default;
};

// The route for a program at this path: the service when its executable is there. The socket's
// folder is looked up per request (it follows XDG_RUNTIME_DIR).
Route route(const std::string& programPath);
// The route of the running program, chosen once.
const Route& selectedRoute();

// The answer bytes and the outcome. Throws Cancelled or PosixError.
std::pair<std::string, ArchiveService::Status> send(const ArchiveService::Secret& encoded, int file,
                                                    std::chrono::duration<double> timeout, std::int64_t outputLimit,
                                                    ArchiveService::Worker worker, const ArchiveService::Limits& limits,
                                                    const CancelToken& token);

} // namespace ReadWorker

} // namespace vf
