#pragma once

#include "Platform/URL.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vf {

// Paths in git status values are the bytes git reports, relative to the work tree's root, "/"
// between components, no leading or trailing "/", empty for the root. They are keys as bytes:
// on Linux two spellings of "é" are two files, and a name that is not UTF-8 must still find its
// own item. They are decoded (with U+FFFD) only to be shown.
struct GitPathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
};
using GitPathSet = std::unordered_set<std::string, GitPathHash, std::equal_to<>>;
template<typename T>
using GitPathMap = std::unordered_map<std::string, T, GitPathHash, std::equal_to<>>;

class GitOperation;

// A work tree found by discovery. Value record, freely copied between threads.
struct GitRepository {
    URL root;                 // folder URL, lexically standardised
    URL gitDirectory;         // folder URL
    bool isLinked = false;    // ".git" is a file naming a git directory elsewhere
    bool isWorktree = false;  // linked, and that git directory holds "commondir"
    std::string rootPath;     // root.path(), fixed at creation: the key the store files it under

    GitRepository() = default;
    GitRepository(URL root, URL gitDirectory, bool isLinked, bool isWorktree);

    bool isSubmodule() const noexcept { return isLinked && !isWorktree; }
    friend bool operator==(const GitRepository&, const GitRepository&) = default;

    // The innermost work tree holding the item (a folder, or a file's folder); never starts git.
    // Blocking: reads the file system.
    static std::optional<GitRepository> locate(const URL& url);
    // "/" and the home folder: a ".git" there is never a repository.
    static const std::set<std::string>& excludedRoots();

    // Read from the git directory's files, never by running git; blocking.
    std::optional<QString> currentBranchName() const;
    std::optional<GitOperation> operationInProgress() const;
    std::optional<QString> rebasingBranchName() const;

private:
    // The git directory a ".git" file in `folder` names, when it holds HEAD.
    static std::optional<std::string> resolveGitFile(const std::string& gitFile, const std::string& folder);
    // The whole number in a file of the git directory (a rebase step or total).
    std::optional<std::int64_t> number(const std::string& name) const;
};

struct GitBranchInfo {
    std::optional<QString> head;      // none when detached
    std::optional<QString> oid;       // none before the first commit
    std::optional<QString> upstream;
    std::int64_t ahead = 0;
    std::int64_t behind = 0;

    bool isDetached() const noexcept { return !head.has_value(); }
    std::optional<QString> shortOID() const;
    QString displayName() const;
    friend bool operator==(const GitBranchInfo&, const GitBranchInfo&) = default;
};

class GitOperation {
public:
    enum class Kind { rebasing, merging, cherryPicking, reverting, bisecting, applyingMailbox };

    Kind kind = Kind::merging;
    std::optional<std::int64_t> step;    // rebasing only
    std::optional<std::int64_t> total;   // rebasing only

    static GitOperation rebasing(std::optional<std::int64_t> step, std::optional<std::int64_t> total)
    {
        return GitOperation{Kind::rebasing, step, total};
    }
    static GitOperation of(Kind kind) { return GitOperation{kind, std::nullopt, std::nullopt}; }

    // "Rebasing 3/7", "Rebasing", "Merging", "Cherry-picking", "Reverting", "Bisecting",
    // "Applying patches".
    QString title() const;
    friend bool operator==(const GitOperation&, const GitOperation&) = default;
};

enum class GitFileState : int {
    clean = 0,
    ignored = 1,
    untracked = 2,
    copied = 3,
    added = 4,
    renamed = 5,
    deleted = 6,
    modified = 7,
    conflicted = 8,
};
std::optional<GitFileState> gitFileState(int value);

enum class GitChange { unmodified, modified, typeChanged, added, deleted, renamed, copied, unmerged };
// One letter of git's two-letter code; any byte but M T A D R C U is unmodified.
GitChange gitChange(char letter) noexcept;

enum class GitStaging { staged, unstaged, partiallyStaged };

enum class GitIgnoredMode { matching, traditional };
QString gitIgnoredModeText(GitIgnoredMode mode);
std::optional<GitIgnoredMode> gitIgnoredMode(const QString& text);

struct GitPathStatus {
    enum class Kind { tracked, conflicted, untracked, ignored };

    std::string path;
    Kind kind = Kind::tracked;
    GitChange index = GitChange::unmodified;
    GitChange worktree = GitChange::unmodified;
    std::optional<std::string> originalPath;
    bool isSubmodule = false;
    bool isDirectory = false;

    GitFileState state() const noexcept;
    std::optional<GitStaging> staging() const noexcept;
    friend bool operator==(const GitPathStatus&, const GitPathStatus&) = default;
};

struct GitStatusCounts {
    std::int64_t modified = 0;
    std::int64_t added = 0;
    std::int64_t deleted = 0;
    std::int64_t renamed = 0;
    std::int64_t untracked = 0;
    std::int64_t conflicted = 0;
    std::int64_t staged = 0;
    std::int64_t unstaged = 0;

    void add(const GitPathStatus& status) noexcept;
    std::int64_t changed() const noexcept { return modified + added + deleted + renamed + untracked + conflicted; }
    bool isClean() const noexcept { return changed() == 0; }
    // "2 modified · 1 untracked", or "No changes".
    QString summary() const;
    friend bool operator==(const GitStatusCounts&, const GitStatusCounts&) = default;
};

struct GitStatusSnapshot {
    struct Outcome {
        enum class Case { failed, ok, timedOut };
        Case kind = Case::ok;
        QString message;   // failed only

        static Outcome ok() { return {}; }
        static Outcome timedOut() { return {Case::timedOut, {}}; }
        static Outcome failed(QString message) { return {Case::failed, std::move(message)}; }
        friend bool operator==(const Outcome& a, const Outcome& b)
        {
            return a.kind == b.kind && (a.kind != Case::failed || a.message == b.message);
        }
    };
    using Clock = std::chrono::system_clock;

    GitRepository repository;
    GitBranchInfo branch;
    std::optional<GitOperation> operation;
    std::int64_t stashCount = 0;
    GitPathMap<GitPathStatus> entries;
    GitPathSet ignoredFiles;
    GitPathSet ignoredDirectories;
    GitPathSet untrackedDirectories;
    GitPathMap<GitFileState> directoryStates;
    GitStatusCounts counts;
    Outcome outcome;
    double duration = 0;
    Clock::time_point date;
    std::int64_t fingerprint = 0;

    const URL& root() const noexcept { return repository.root; }
    bool isComplete() const noexcept { return outcome.kind == Outcome::Case::ok; }

    // The path of a URL inside the work tree (empty for the root), none outside it.
    std::optional<std::string> relativePath(const URL& url) const;
    static std::optional<std::string> relativePath(std::string_view path, std::string_view root);

    GitFileState state(std::string_view forRelativePath, bool isDirectory) const;
    bool isIgnored(std::string_view relativePath) const;
    bool isUntrackedOrIgnored(std::string_view relativePath) const;
    const GitPathStatus* status(std::string_view forRelativePath) const;
    // Counts of the entries strictly inside a folder (the snapshot's own for the root). Named
    // apart from the `counts` field, which C++ cannot overload.
    GitStatusCounts countsInside(std::string_view folder) const;
};

// git status --porcelain=v2 -z output into snapshot parts. Pure; never fails.
namespace GitStatusParser {

struct Result {
    GitBranchInfo branch;
    std::int64_t stashCount = 0;
    GitPathMap<GitPathStatus> entries;
    GitPathSet ignoredFiles;
    GitPathSet ignoredDirectories;
    GitPathSet untrackedDirectories;
    GitPathMap<GitFileState> directoryStates;
    GitStatusCounts counts;
};

Result parse(std::string_view output);

} // namespace GitStatusParser

// Bytes as text for display: invalid UTF-8 becomes U+FFFD.
QString gitDisplayText(std::string_view bytes);

} // namespace vf
