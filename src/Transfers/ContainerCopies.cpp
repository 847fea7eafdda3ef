#include "Transfers/ContainerCopies.h"

#include "Files/FileStatus.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/xattr.h>

namespace vf::ContainerCopies {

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
        for (const char* name : kPrivateAttributes) {
            if (::removexattr(pinnedPath.c_str(), name) != 0 && errno != ENODATA && errno != ENOTSUP)
                throw PosixError(errno);
        }
    }
}

} // namespace vf::ContainerCopies
