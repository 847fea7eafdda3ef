#pragma once

namespace vf {

// Stand-in for the index of file names and folder sizes: nothing is indexed.
class FileIndex {
public:
    virtual ~FileIndex() = default;
    // Writes what the index holds to disk now; waits for the write.
    virtual void saveNow() {}
};

} // namespace vf
