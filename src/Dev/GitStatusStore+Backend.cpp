/*
 * Fills the store's table of functions with the real git operations. The store reaches git, the
 * watcher and the index refresh through this table alone, so another table can replace them all.
 */
#include "Dev/GitStatusStore.h"

#include "Dev/GitRunner.h"
#include "Dev/GitStatusLoader.h"

namespace vf {

GitStatusStore::Backend GitStatusStore::Backend::real()
{
    Backend backend;
    backend.isAvailable = &GitRunner::isAvailable;
    backend.locate = [](const URL& folder) { return GitRepository::locate(folder); };
    backend.branchName = [](const GitRepository& repository) { return repository.currentBranchName(); };
    backend.load = &GitStatusLoader::load;
    backend.readFilter = &GitEventFilter::read;
    backend.makeWatcher = &GitRepoWatcher::make;
    backend.refreshIndex = &GitIndexRefresh::refresh;
    return backend;
}

} // namespace vf
