#pragma once

#include "TestSupport/OwnMounts.h"

#include <cstdint>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vf::test {

// Inside withOwnMounts: mounts a small tmpfs on `disk` holding "huge1" and "huge2", sparse files
// one byte short of the largest size, so their sum passes the 64-bit limit. Answers 0,
// kNoOwnMounts when the mount is refused, or 99 when tmpfs refuses a file that large.
inline int mountHugeFilesDisk(const std::string& disk)
{
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        return kNoOwnMounts;
    for (const char* name : {"/huge1", "/huge2"}) {
        const int fd = ::open((disk + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, std::numeric_limits<std::int64_t>::max() - 1) != 0)
            return 99;
        ::close(fd);
    }
    return 0;
}

} // namespace vf::test
