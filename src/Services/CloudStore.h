#pragma once

namespace vf {

// Cloud status of items. Stand-in: no item has a cloud status.
class CloudStore {
public:
    virtual ~CloudStore() = default;
    static CloudStore& shared()
    {
        static CloudStore instance;
        return instance;
    }
};

} // namespace vf
