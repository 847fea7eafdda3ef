#pragma once

#include <chrono>
#include <expected>
#include <string>

#include <sys/types.h>

namespace vf::Relaunch {

// How long a new start waits for the program it replaces to end.
inline constexpr std::chrono::seconds waitLimit {30};

// The program's last step when a restart was asked: starts `program --wait-for-pid <pid>` in a
// session of its own, with the termination signals at their defaults and nothing to read. The
// new process's id, or the errno of the failed start.
std::expected<pid_t, int> start(const std::string& program, pid_t pid);

// This program's file as bytes, for starting it again; after an upgrade replaced it, the file now
// at its place.
std::string programPath();

enum class Waited {
    ended,     // the process has ended, or there was none
    timedOut,  // it was still running at the limit
};
// Waits for the process to end, at most `limit`; a start's first step when it replaces that
// process, before it takes the single-instance channel.
Waited waitFor(pid_t pid, std::chrono::milliseconds limit);

} // namespace vf::Relaunch
