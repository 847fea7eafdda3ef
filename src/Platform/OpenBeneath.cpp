/*
 * Opens a path below a folder without following links, by openat2 or, when that answers ENOSYS, by
 * a walk that opens one component at a time.
 */
#include "Platform/OpenBeneath.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vf {

FileDescriptor openBeneath(int folder, const std::string& relative, int flags)
{
    open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return FileDescriptor(static_cast<int>(fd));
        // EAGAIN means the kernel could not rule out a race with a rename during the lookup, so
        // the call is repeated.
        if (errno == EINTR || errno == EAGAIN)
            continue;
        if (errno == ENOSYS)
            return openBeneathByComponents(folder, relative, flags);
        return {};
    }
}

FileDescriptor openBeneathByComponents(int folder, const std::string& relative, int flags)
{
    // A duplicate, so that replacing `current` closes only descriptors made here and the caller's
    // folder stays open.
    FileDescriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    std::size_t at = 0;
    while (current) {
        const std::size_t slash = relative.find('/', at);
        const std::string name = relative.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        // "/a", "a//b" and "a/" each produce an empty name and are refused.
        if (name.empty() || name == "." || name == "..")
            return {};
        if (slash == std::string::npos)
            return FileDescriptor(::openat(current.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        current = FileDescriptor(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        at = slash + 1;
    }
    return {};
}

} // namespace vf
