#pragma once

#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

struct GitRunResult {
    std::int32_t exitCode = -1;   // -1: git could not be run or its output not collected
    std::string output;           // standard output bytes
    QString errorOutput;          // standard error (U+FFFD for bad UTF-8) or the runner's own failure text
    bool timedOut = false;
    double duration = 0;          // seconds, from before the configuration query

    bool succeeded() const noexcept { return !timedOut && exitCode == 0; }
};

// The only way the program starts git: a hardened command line and environment, the
// repository's filter drivers blanked, a time limit and an output limit. Never throws.
namespace GitRunner {

inline constexpr std::int64_t outputLimit = 67'108'864;   // per stream
inline constexpr double killDelay = 0.5;                  // SIGKILL this long after SIGTERM

// The first of /usr/bin/git and /usr/local/bin/git that is an executable file, found once;
// never looked up through PATH.
std::optional<std::string> executable();
bool isAvailable();
// Tests only: replaces the executable (none: no git), or goes back to the real lookup.
void setExecutableForTesting(std::optional<std::string> path);
void resetExecutableForTesting();

// Blocks the calling thread: the configuration query, then the command, which alone gets
// `environment` ("NAME=value") beside the hardened one.
GitRunResult runBlocking(const std::vector<std::string>& arguments, const URL& directory, double timeout,
                         const std::vector<std::string>& environment = {});
// The same on a thread of its own; resumes on the caller's thread.
QCoro::Task<GitRunResult> run(std::vector<std::string> arguments, URL directory, double timeout);

// The configuration query's output as "-c" overrides that blank each filter driver; none when
// the output is malformed.
std::optional<std::vector<std::string>> filterOverrides(std::string_view output);

} // namespace GitRunner

} // namespace vf
