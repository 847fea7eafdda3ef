#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {

// What can be put in the place of a file the program reads whole, to stall or swamp the reader.
enum class HostileFile {
    sparse,    // 2 GB, all holes after a short start
    zeroLink,  // a symbolic link to /dev/zero, endless
    fifo,      // a FIFO nobody writes to
};

inline const std::vector<HostileFile>& hostileFiles()
{
    static const std::vector<HostileFile> all {HostileFile::sparse, HostileFile::zeroLink, HostileFile::fifo};
    return all;
}

inline const char* nameOf(HostileFile kind)
{
    switch (kind) {
    case HostileFile::sparse: return "2 GB of holes";
    case HostileFile::zeroLink: return "link to /dev/zero";
    case HostileFile::fifo: return "FIFO";
    }
    return "?";
}

// Puts one at `path` (whose folder exists); false when it could not be made.
inline bool plant(HostileFile kind, const std::string& path)
{
    switch (kind) {
    case HostileFile::sparse: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool made = ::write(fd, "{\n", 2) == 2 && ::ftruncate(fd, off_t(2) << 30) == 0;
        ::close(fd);
        return made;
    }
    case HostileFile::zeroLink:
        return ::symlink("/dev/zero", path.c_str()) == 0;
    case HostileFile::fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    }
    return false;
}

// The kind of what is at `path` (not following a link), or 0 when nothing is.
inline mode_t typeAt(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

inline mode_t typeOf(HostileFile kind)
{
    switch (kind) {
    case HostileFile::sparse: return S_IFREG;
    case HostileFile::zeroLink: return S_IFLNK;
    case HostileFile::fifo: return S_IFIFO;
    }
    return 0;
}

// Runs `work` on a thread of its own and waits for it with a generous deadline: a read that would
// block on a FIFO or a device, or go through gigabytes, fails the test instead of hanging it.
template<class F>
auto promptly(F work) -> decltype(work())
{
    auto done = std::async(std::launch::async, std::move(work));
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the work did not end";
        // The thread cannot be stopped, nor its future destroyed without waiting for it.
        std::fflush(nullptr);
        std::quick_exit(1);
    }
    return done.get();
}

} // namespace vf::test
