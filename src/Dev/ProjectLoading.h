#pragma once

#include "Dev/GitStatus.h"
#include "Dev/ProjectInfo.h"
#include "Footprints/FolderSizer.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vf {

class GitStatusStore;

// The loading behind ProjectInfo::load, with its cancellation and the seams tests replace: the
// clock the size cache ages by, git's tracked-path query and the folder walk. Main thread only.
namespace ProjectLoading {

using Clock = std::chrono::system_clock;
using TrackedPaths = std::function<QCoro::Task<std::optional<std::set<std::string>>>(
    std::vector<std::string> paths, GitRepository repository, double timeout)>;

struct Seams {
    std::function<Clock::time_point()> now;   // Clock::now
    TrackedPaths trackedPaths;                // GitStatusLoader::trackedPaths
    FolderSizer::Reader walk;                 // FolderSizer::measure
};

// A measured build folder, used while younger than kFreshFor.
struct SizeRecord {
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    Clock::time_point date;
};
inline constexpr std::chrono::seconds kFreshFor {60};

// The process's records by folder path: filled by loads that measured, emptied by
// ProjectInfo::invalidateSizes. Open so tests can age and read them.
std::unordered_map<std::string, SizeRecord>& sizeCache();

// None when the folder is no project (a repository root always is) or the token was cancelled
// by the end; a cancelled load caches nothing and calls onUpdate no more.
QCoro::Task<std::optional<ProjectInfo>> load(URL folder, GitStatusStore& store,
                                             std::function<void(const ProjectInfo&)> onUpdate, CancelToken cancel,
                                             Seams seams = {});

// The artifacts without the folders git tracks files in, asking git once about the folders the
// snapshot does not already know to be ignored or untracked. When git gives no answer every
// folder asked about counts as tracked: a build folder is never offered for the Trash on a guess.
QCoro::Task<std::vector<ProjectArtifact>> untrackedArtifacts(std::vector<ProjectArtifact> artifacts,
                                                             GitStatusSnapshot snapshot, double timeout,
                                                             TrackedPaths trackedPaths = {});

} // namespace ProjectLoading
} // namespace vf
