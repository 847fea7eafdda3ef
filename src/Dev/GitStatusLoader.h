#pragma once

#include "Dev/GitStatus.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

namespace vf {

// One git status run of a repository turned into a snapshot, and which paths git tracks.
namespace GitStatusLoader {

std::vector<std::string> statusArguments(GitIgnoredMode mode);

// Run, parse and the reads of HEAD and the operation markers, blocking the calling thread.
GitStatusSnapshot loadBlocking(const GitRepository& repository, GitIgnoredMode mode, double timeout);
// The same as one job on a thread of its own (never the GUI thread); resumes on the caller's
// thread. Never fails: failures and time-outs are the snapshot's outcome.
QCoro::Task<GitStatusSnapshot> load(GitRepository repository, GitIgnoredMode mode, double timeout);

// Which of the paths (relative to the root) git tracks, themselves or below them; none when git
// failed or timed out. An empty list answers the empty set without running git.
std::optional<std::set<std::string>> trackedPathsBlocking(const std::vector<std::string>& paths,
                                                          const GitRepository& repository, double timeout);
QCoro::Task<std::optional<std::set<std::string>>> trackedPaths(std::vector<std::string> paths,
                                                               GitRepository repository, double timeout);

} // namespace GitStatusLoader

} // namespace vf
