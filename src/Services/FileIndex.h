#pragma once

namespace vf {

// The index of file names and folder sizes. Stand-in: nothing is indexed.
class FileIndex {
public:
    virtual ~FileIndex() = default;
    static FileIndex& shared()
    {
        static FileIndex instance;
        return instance;
    }
};

} // namespace vf
