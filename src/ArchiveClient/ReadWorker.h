#pragma once

#include "ArchiveClient/ArchiveService.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vf {

// Where worker reads go: the archive service beside the program; else a developer's harness
// program beside the program, run directly; else nowhere (every read is unreadable, and says so
// in the log).
namespace ReadWorker {

struct Route {
    enum class Kind { service, harness, missingService };
    Kind kind = Kind::missingService;
    std::string executable;   // the service or the harness program
    friend bool operator==(const Route&, const Route&) = default;
};

inline constexpr char harnessName[] = "vellfiles-archive-harness";

// The route for a program at this path. The socket's folder is looked up per request (it follows
// XDG_RUNTIME_DIR).
Route route(const std::string& programPath);
// The route of the running program, chosen once.
const Route& selectedRoute();

// The answer bytes and the outcome. Throws Cancelled or PosixError.
std::pair<std::string, ArchiveService::Status> send(const ArchiveService::Secret& encoded, int file,
                                                    std::chrono::duration<double> timeout, std::int64_t outputLimit,
                                                    ArchiveService::Worker worker, const ArchiveService::Limits& limits,
                                                    const CancelToken& token);
// The same through a given route.
std::pair<std::string, ArchiveService::Status> sendVia(const Route& route, const ArchiveService::Secret& encoded, int file,
                                                       std::chrono::duration<double> timeout, std::int64_t outputLimit,
                                                       ArchiveService::Worker worker, const ArchiveService::Limits& limits,
                                                       const CancelToken& token);
// A text worker started ahead through the route's service (ArchiveService::startAhead); invalid
// for the other routes, whose reads start their own.
FileDescriptor startAheadVia(const Route& route);
// The harness's arguments for these limits.
std::vector<std::string> harnessArguments(std::chrono::duration<double> timeout, std::int64_t outputLimit,
                                          ArchiveService::Worker worker, const ArchiveService::Limits& limits);

} // namespace ReadWorker

} // namespace vf
