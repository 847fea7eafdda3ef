#pragma once

#include <functional>
#include <string>

namespace vf::test {

// Runs before every renameat2 of this test program (the project's moves are linked in
// statically, so they call the definition in RenameFaults.cpp). The hook may change the disk
// the way another program would; it returns -1 to let the real call run, 0 when it did the move
// itself, or an error number to fail the call. Set and cleared on the main thread while no move runs.
using RenameHook = std::function<int(const std::string& from, const std::string& to)>;

class RenameFaults {
public:
    explicit RenameFaults(RenameHook hook);
    ~RenameFaults();
    RenameFaults(const RenameFaults&) = delete;
    RenameFaults& operator=(const RenameFaults&) = delete;
};

} // namespace vf::test
