#pragma once

namespace vf {

// Finder tags of items. Stand-in until the tag store is built: no item has tags.
class TagStore {
public:
    virtual ~TagStore() = default;
    static TagStore& shared()
    {
        static TagStore instance;
        return instance;
    }
};

} // namespace vf
