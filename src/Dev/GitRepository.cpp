#include "Dev/GitStatus.h"

#include <utility>

namespace vf {

GitRepository::GitRepository(URL root, URL gitDirectory, bool isLinked, bool isWorktree)
    : root(std::move(root))
    , gitDirectory(std::move(gitDirectory))
    , isLinked(isLinked)
    , isWorktree(isWorktree)
    , rootPath(this->root.path())
{
}

} // namespace vf
