#pragma once

namespace vf {

// Stand-in for the index of file names and folder sizes: nothing is indexed.
class FileIndex {
public:
    virtual ~FileIndex() = default;
    static FileIndex& shared()
    {
        static FileIndex instance;
        return instance;
    }
    // Writes what the index holds to disk now; waits for the write.
    virtual void saveNow() {}
};

} // namespace vf
