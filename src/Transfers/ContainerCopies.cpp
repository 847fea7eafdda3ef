#include "Transfers/ContainerCopies.h"

#include "Files/FileStatus.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include <cerrno>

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

} // namespace

void finishCopyingOut(const URL& root, const std::map<std::string, FileIdentity>& owned)
{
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
        int code = removePrivateAttributes(pinnedPath);
        // User attributes change only with write permission, and copies keep the read-only
        // modes of the copy tree: the owner lends itself that permission for the removal.
        if (code == EACCES && status->stx_uid == ::geteuid()) {
            const mode_t mode = status->stx_mode & 07777;
            if (::chmod(pinnedPath.c_str(), mode | S_IWUSR) == 0) {
                code = removePrivateAttributes(pinnedPath);
                ::chmod(pinnedPath.c_str(), mode);
            }
        }
        if (code != 0)
            throw PosixError(code);
    }
}

} // namespace vf::ContainerCopies
