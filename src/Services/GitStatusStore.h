#pragma once

namespace vf {

// Git status of items in repositories. Stand-in: no repository is observed.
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
