#pragma once

namespace vf {

// The index of file contents. Stand-in: nothing is indexed.
class SemanticIndex {
public:
    virtual ~SemanticIndex() = default;
    static SemanticIndex& shared()
    {
        static SemanticIndex instance;
        return instance;
    }
};

} // namespace vf
