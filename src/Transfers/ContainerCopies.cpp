#include "Transfers/ContainerCopies.h"

#include "Files/FileStatus.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf::ContainerCopies {

namespace {

// 0, or the first failure other than an absent attribute or a file system without attributes.
int removePrivateAttributes(const std::string& path)
{
    for (const char* name : kPrivateAttributes) {
        if (::removexattr(path.c_str(), name) != 0 && errno != ENODATA && errno != ENOTSUP)
            return errno;
    }
    return 0;
}

// The process's umask as the kernel reports it (umask(2) would change it under other threads);
// the usual 022 when it can't be read.
mode_t creationMask()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return 022;
    char line[256];
    unsigned value = 022;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "Umask: %o", &value) == 1)
            break;
    }
    std::fclose(status);
    return static_cast<mode_t>(value & 0777);
}

} // namespace

void finishCopyingOut(const URL& root, const std::map<std::string, FileIdentity>& owned)
{
    const mode_t mask = creationMask();
    const std::string top = root.path();
    const std::string prefix = top == "/" ? top : top + "/";
    for (const auto& [path, identity] : owned) {
        if (path != top && !path.starts_with(prefix))
            continue;
        // An O_PATH descriptor pins the entry without reading it (a copy may be unreadable).
        FileDescriptor pinned(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!pinned)
            continue;
        const auto status = FileStatus::of(pinned.get());
        if (!status || FileIdentity::from(*status) != identity)
            continue;
        // Linux keeps no user attributes on links.
        if (FileStatus::isSymbolicLink(*status))
            continue;
        const std::string pinnedPath = "/proc/self/fd/" + std::to_string(pinned.get());
        const bool runnable = FileStatus::isFolder(*status) || (status->stx_mode & S_IXUSR) != 0;
        const mode_t ordinary = (runnable ? 0777 : 0666) & ~mask;
        const bool own = status->stx_uid == ::geteuid();
        if (own)
            ::chmod(pinnedPath.c_str(), ordinary);
        int code = removePrivateAttributes(pinnedPath);
        // User attributes change only with write permission, which a umask may withhold: the
        // owner lends itself that permission for the removal.
        if (code == EACCES && own && ::chmod(pinnedPath.c_str(), ordinary | S_IWUSR) == 0) {
            code = removePrivateAttributes(pinnedPath);
            ::chmod(pinnedPath.c_str(), ordinary);
        }
        if (code != 0)
            throw PosixError(code);
    }
}

} // namespace vf::ContainerCopies
