#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace vf::test {

// A data folder whose "mime" is the system's type database, kept until the process ends. A test
// that points XDG_DATA_DIRS at a tree of its own adds this folder after it: Qt's type database
// looks for its folders again every few seconds, and one found inside a test's tree would be gone
// once that tree is removed, leaving later tests with types that have no description.
inline const std::string& lastingSystemMimeData()
{
    static const std::string folder = [] {
        std::string path = (std::filesystem::temp_directory_path() / "VellFilesTestMime.XXXXXX").string();
        if (!::mkdtemp(path.data()) || ::symlink("/usr/share/mime", (path + "/mime").c_str()) != 0)
            std::abort();
        static std::string removed;
        removed = path;
        std::atexit([] {
            ::unlink((removed + "/mime").c_str());
            ::rmdir(removed.c_str());
        });
        return path;
    }();
    return folder;
}

} // namespace vf::test
