#pragma once

namespace vf {

// Stand-in for the git status of items in repositories: no repository is observed.
class GitStatusStore {
public:
    virtual ~GitStatusStore() = default;
    static GitStatusStore& shared()
    {
        static GitStatusStore instance;
        return instance;
    }
};

} // namespace vf
