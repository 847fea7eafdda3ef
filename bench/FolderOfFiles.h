#pragma once

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::bench {

// Makes `path` holding `files` empty files whose names mix common, compound and no extensions.
inline void fillFolder(const std::string& path, std::size_t files)
{
    ::mkdir(path.c_str(), 0755);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* extensions[] = {".txt", ".jpg", ".pdf", ".cpp", ".ts", "", ".tar.gz", ".md"};
    for (std::size_t i = 0; i < files; ++i) {
        const std::string name = "file" + std::to_string(i) + extensions[i % std::size(extensions)];
        const int fd = ::openat(descriptor, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            std::abort();
        ::close(fd);
    }
    ::close(descriptor);
}

// Fills `path` unless a run before left it holding exactly `files` entries.
inline void keepOrFillFolder(const std::string& path, std::size_t files)
{
    std::error_code error;
    std::filesystem::directory_iterator it(path, error);
    if (!error && std::size_t(std::distance(it, std::filesystem::directory_iterator())) == files)
        return;
    std::filesystem::remove_all(path, error);
    fillFolder(path, files);
}

// A folder kept from an earlier run is made again only when it holds another number of files.
inline void makeFolderOfFiles(const std::string& path, std::size_t files, bool reuse)
{
    if (reuse)
        keepOrFillFolder(path, files);
    else
        fillFolder(path, files);
}

} // namespace vf::bench
