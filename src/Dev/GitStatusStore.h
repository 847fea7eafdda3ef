#pragma once

namespace vf {

// Stand-in for the git status of items in repositories: no repository is observed.
class GitStatusStore {
public:
    virtual ~GitStatusStore() = default;
};

} // namespace vf
