#pragma once

#include "Dev/GitStatus.h"

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// Which file events may change a repository's status: not git's object store, logs, hooks,
// lock files, nor what git ignores.
struct GitEventFilter {
    std::vector<std::string> rootPaths;   // the realpath first when it differs, then the lexical path
    std::vector<std::string> gitPaths;    // never empty
    GitPathSet ignoredDirectories;        // relative to the root
    GitPathSet ignoredFiles;

    GitEventFilter() = default;
    explicit GitEventFilter(const GitRepository& repository);   // touches the disk (realpath)
    // The same away from the GUI thread.
    static QCoro::Task<GitEventFilter> read(GitRepository repository);

    bool isRelevant(std::string_view path) const;
    bool isIgnored(std::string_view relativePath) const;
};

// Watches one repository's work tree (and its git directory when that lies elsewhere) on the
// one event stream all repositories share, and calls onChange on the GUI thread once per batch
// that holds a relevant path. GUI thread only; destroying it stops the calls.
class GitRepoWatcher {
public:
    // None when the repository cannot be watched at all.
    static std::unique_ptr<GitRepoWatcher> make(const GitRepository& repository, GitEventFilter filter,
                                                const GitStatusSnapshot* snapshot, std::function<void()> onChange);
    virtual ~GitRepoWatcher() = default;

    // The snapshot's ignored sets replace the filter's (and what is watched follows them).
    virtual void update(const GitStatusSnapshot& snapshot) = 0;
    virtual GitEventFilter filter() const = 0;
    // Watches this repository holds now, for tests and the budget.
    virtual std::size_t watchCount() const = 0;
    // Whether a folder is watched on the shared stream now (for tests; a fake watches none).
    virtual bool isWatched(std::string_view /*folder*/) const { return false; }
};

} // namespace vf
