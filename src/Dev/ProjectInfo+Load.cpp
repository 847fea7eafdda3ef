/*
 * Assembles what is known about a project folder in stages: detection, git status, then artifact
 * sizes. load() drops artifact folders that hold tracked files, fills in sizes from a cache shared
 * by all loads, passes an interim result to onUpdate if sizes are still absent, and then measures
 * and records them. Cancellation is checked between stages and ends in no result. withCurrentGit()
 * renews only the git part of a finished result, and invalidateSizes() forgets the records below a
 * folder so that the next load cannot reuse them.
 */
#include "Dev/ProjectLoading.h"

#include "Dev/GitStatusLoader.h"
#include "Dev/GitStatusStore.h"
#include "Dev/ProjectDetector.h"
#include "Dev/ProjectMeasure.h"
#include "Platform/ResumeContext.h"
#include "Support/Saturating.h"

#include <QPointer>

#include <utility>

namespace vf {

namespace {

using ProjectLoading::Clock;
using ProjectLoading::SizeRecord;

Clock::time_point nowOf(const ProjectLoading::Seams& seams)
{
    return seams.now ? seams.now() : Clock::now();
}

// Sizes from the records younger than a minute, else from the folder sizer's cache.
void fillKnownSizes(std::vector<ProjectArtifact>& artifacts, Clock::time_point now)
{
    const auto& records = ProjectLoading::sizeCache();
    for (ProjectArtifact& artifact : artifacts) {
        std::int64_t bytes = 0;
        std::int64_t files = 0;
        // All or nothing, because a partial sum would pass for the whole group. Records of 100
        // bytes in 3 files and 50 bytes in 2 files give 150 and 5; if either is missing or has
        // reached kFreshFor, neither is used.
        bool fresh = true;
        for (const URL& url : artifact.urls) {
            const auto found = records.find(url.path());
            if (found == records.end() || now - found->second.date >= ProjectLoading::kFreshFor) {
                fresh = false;
                break;
            }
            bytes = saturatingAdd(bytes, found->second.bytes);
            files = saturatingAdd(files, found->second.files);
        }
        if (fresh) {
            artifact.bytes = bytes;
            artifact.files = files;
        } else if (artifact.urls.size() == 1) {
            // The sizer is asked only for a single folder; a group without fresh records keeps the
            // sizes it came with.
            if (const auto size = FolderSizer::cached(artifact.urls.front())) {
                artifact.bytes = size->bytes;
                artifact.files = size->files;
            }
        }
    }
}

// Only single folders are recorded: a group is served only from its members' own records.
void storeSizes(const std::vector<ProjectArtifact>& artifacts, Clock::time_point now)
{
    auto& records = ProjectLoading::sizeCache();
    for (const ProjectArtifact& artifact : artifacts) {
        // Both numbers are required, so a folder whose measuring gave no full answer is not
        // recorded.
        if (artifact.urls.size() == 1 && artifact.bytes && artifact.files)
            records[artifact.urls.front().path()] = SizeRecord {*artifact.bytes, *artifact.files, now};
    }
}

// The path below the repository root; empty for the root itself, none outside the repository.
std::optional<std::string> relativeTo(const std::string& path, const std::string& rootPath)
{
    if (path == rootPath)
        return std::string();
    // The closing slash keeps siblings apart: below "/repo", "/repo/web/dist" gives "web/dist",
    // while "/repository" gives none. A root of "/" already ends in one, and a second would match
    // nothing.
    const std::string prefix = rootPath == "/" ? rootPath : rootPath + '/';
    if (!path.starts_with(prefix))
        return std::nullopt;
    return path.substr(prefix.size());
}

// Ancestors of a/b/c are a/b, then a.
bool hasAncestorIn(const std::string& relative, const GitPathSet& set)
{
    // The test for slash > 0 keeps slash - 1 from wrapping around, which would restart the search
    // from the end of the string.
    for (auto slash = relative.rfind('/'); slash != std::string::npos && slash > 0;
         slash = relative.rfind('/', slash - 1)) {
        if (set.contains(std::string_view(relative).substr(0, slash)))
            return true;
    }
    return false;
}

// Whether git must be asked: the snapshot does not already know the folder holds no tracked file.
bool mayHoldTrackedFiles(const std::string& relative, const GitStatusSnapshot& snapshot)
{
    // The repository root gives false as well, so git is not asked about it and untrackedArtifacts
    // keeps it.
    if (relative.empty() || snapshot.ignoredFiles.contains(relative))
        return false;
    // An ignored directory covers what lies below it: with "web/node_modules" ignored,
    // "web/node_modules/.cache" needs no question. The test for an empty set spares the walk up
    // the ancestors.
    if (!snapshot.ignoredDirectories.empty()
        && (snapshot.ignoredDirectories.contains(relative) || hasAncestorIn(relative, snapshot.ignoredDirectories)))
        return false;
    if (snapshot.untrackedDirectories.contains(relative))
        return false;
    if (const auto entry = snapshot.entries.find(relative);
        entry != snapshot.entries.end() && entry->second.kind == GitPathStatus::Kind::untracked)
        return false;
    return snapshot.untrackedDirectories.empty() || !hasAncestorIn(relative, snapshot.untrackedDirectories);
}

} // namespace

std::unordered_map<std::string, SizeRecord>& ProjectLoading::sizeCache()
{
    // Built on first use and kept until the program ends, keyed by folder path. There is no lock,
    // so all use belongs on the main thread, where load() asserts that it runs.
    static std::unordered_map<std::string, SizeRecord> records;
    return records;
}

QCoro::Task<std::vector<ProjectArtifact>> ProjectLoading::untrackedArtifacts(std::vector<ProjectArtifact> artifacts,
                                                                             GitStatusSnapshot snapshot, double timeout,
                                                                             TrackedPaths trackedPaths)
{
    // Refers into the by-value snapshot parameter, which lives in the coroutine and so stays valid
    // across the wait.
    const std::string& rootPath = snapshot.repository.rootPath;
    std::vector<std::string> candidates;
    std::set<std::string> asked;
    for (const ProjectArtifact& artifact : artifacts) {
        for (const URL& url : artifact.urls) {
            const auto relative = relativeTo(url.lexicallyStandardized().path(), rootPath);
            // Folders outside the repository are not asked about, and asked keeps a folder shared
            // by two artifacts from being sent twice.
            if (relative && mayHoldTrackedFiles(*relative, snapshot) && asked.insert(*relative).second)
                candidates.push_back(*relative);
        }
    }
    std::set<std::string> tracked;
    if (!candidates.empty()) {
        if (!trackedPaths)
            trackedPaths = &GitStatusLoader::trackedPaths;
        const auto answer = co_await trackedPaths(candidates, snapshot.repository, timeout);
        // Without an answer from git, every folder asked about counts as tracked and is dropped:
        // better to show fewer artifacts than one that may hold tracked files.
        tracked = answer ? *answer : asked;
    }

    std::vector<ProjectArtifact> kept;
    for (ProjectArtifact& artifact : artifacts) {
        std::vector<URL> urls;
        for (const URL& url : artifact.urls) {
            // The path must be standardized exactly as in the first pass, or it would not match
            // the names sent to git.
            const auto relative = relativeTo(url.lexicallyStandardized().path(), rootPath);
            if (!relative || !tracked.contains(*relative))
                urls.push_back(url);
        }
        if (urls.empty())
            continue;
        // A byte total describes the whole group, so it no longer applies once one of three
        // folders has been dropped.
        const bool whole = urls.size() == artifact.urls.size();
        artifact.urls = std::move(urls);
        if (!whole)
            artifact.bytes.reset();
        artifact.files.reset();
        kept.push_back(std::move(artifact));
    }
    co_return kept;
}

QCoro::Task<std::optional<ProjectInfo>> ProjectLoading::load(URL folder, GitStatusStore& store,
                                                             std::function<void(const ProjectInfo&)> onUpdate,
                                                             CancelToken cancel, Seams seams)
{
    assertMainThread();
    // Standardized first because the path is later compared as text with the repository's root
    // path.
    folder = folder.lexicallyStandardized();
    // The store can be destroyed during a wait, so guard is tested before the reference is used
    // again.
    const QPointer<GitStatusStore> guard(&store);
    ProjectInfo info = co_await ProjectDetector::detect(folder);
    if (!guard)
        co_return std::nullopt;
    const auto repository = co_await store.repositoryFound(folder);
    const bool isRepositoryRoot = repository && repository->rootPath == folder.path();
    // A plain folder inside a repository gives nothing, but the repository root gives a result
    // even when no project kind was detected.
    if ((!info.isProject() && !isRepositoryRoot) || cancel.isCancelled() || !guard)
        co_return std::nullopt;

    if (repository) {
        // Read before the wait, after which the store may be gone.
        const double timeout = store.timeout;
        const auto snapshot = co_await store.status(*repository);
        if (snapshot) {
            info.git = ProjectGitSummary(*snapshot, folder);
            info.artifacts = co_await untrackedArtifacts(std::move(info.artifacts), *snapshot, timeout,
                                                         seams.trackedPaths);
        }
        if (cancel.isCancelled())
            co_return std::nullopt;
    }

    // Has to follow untrackedArtifacts, which changes the groups and clears their file counts. If
    // this fills every gap, the result is returned without a call to onUpdate.
    fillKnownSizes(info.artifacts, nowOf(seams));
    if (!info.isMeasuring())
        co_return info;
    if (onUpdate)
        onUpdate(info);
    info.artifacts = co_await ProjectDetector::measure(std::move(info.artifacts), cancel, seams.walk);
    // Tested before storing, so sizes from a cancelled walk never enter the cache.
    if (cancel.isCancelled())
        co_return std::nullopt;
    storeSizes(info.artifacts, nowOf(seams));
    co_return info;
}

QCoro::Task<std::optional<ProjectInfo>> ProjectInfo::load(URL folder, GitStatusStore& store,
                                                          std::function<void(const ProjectInfo&)> onUpdate)
{
    // Passes a token that no caller holds, so a load started here cannot be cancelled.
    return ProjectLoading::load(std::move(folder), store, std::move(onUpdate), CancelToken());
}

ProjectInfo ProjectInfo::withCurrentGit(GitStatusStore& store) const
{
    // Uses only what the store can answer without waiting; if it has no repository or snapshot,
    // the copy keeps its earlier git summary.
    const auto repository = store.repositoryContaining(folder);
    if (!repository)
        return *this;
    const GitStatusSnapshot* snapshot = store.snapshot(repository->root);
    if (!snapshot)
        return *this;
    ProjectInfo current = *this;
    current.git = ProjectGitSummary(*snapshot, folder);
    return current;
}

void ProjectInfo::invalidateSizes(const URL& under)
{
    const std::string path = under.lexicallyStandardized().path();
    // The closing slash limits the match to folders below: for "/a/web" the record of
    // "/a/web/dist" goes, and that of "/a/website/dist" stays.
    const std::string prefix = path.ends_with('/') ? path : path + '/';
    std::erase_if(ProjectLoading::sizeCache(), [&prefix](const auto& record) { return record.first.starts_with(prefix); });
}

} // namespace vf
