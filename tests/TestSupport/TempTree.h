#pragma once

#include "Platform/URL.h"

#include <string>
#include <string_view>

namespace vf::test {

// A temporary folder for one test, removed with everything in it (unreadable folders included)
// when the object goes away.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The folder's absolute path, without a trailing "/".
    const std::string& root() const noexcept { return m_root; }
    // root() + "/" + relative.
    std::string path(std::string_view relative) const;

    // Each makes missing parent folders and returns the item's absolute path.
    std::string file(std::string_view relative, std::string_view contents = {});
    std::string folder(std::string_view relative);
    std::string symlink(std::string_view relative, std::string_view target);
    std::string fifo(std::string_view relative);

private:
    std::string m_root;
};

// The folder at `path` with every link on the way resolved, as a folder URL.
URL realFolder(const std::string& path);

} // namespace vf::test
