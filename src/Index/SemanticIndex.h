#pragma once

namespace vf {

// Stand-in for the index of file contents: nothing is indexed.
class SemanticIndex {
public:
    virtual ~SemanticIndex() = default;
};

} // namespace vf
