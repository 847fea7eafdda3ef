/*
 * Wraps statx behind one helper, with the public lookups differing just in the starting folder and
 * flags, and turns errno values into PosixError.
 */
#include "Files/FileStatus.h"

#include "Platform/Error.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace vf::FileStatus {

namespace {
// A file system without birth times clears that bit in stx_mask; the call itself still succeeds.
constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;

std::optional<struct statx> statusOf(int folder, const char* name, int flags)
{
    struct statx status {};
    if (::statx(folder, name, flags, kMask, &status) != 0)
        return std::nullopt;
    return status;
}
} // namespace

std::optional<struct statx> at(int folder, const std::string& name)
{
    return statusOf(folder, name.c_str(), AT_SYMLINK_NOFOLLOW);
}

std::optional<struct statx> ofPath(const std::string& path)
{
    return statusOf(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

std::optional<struct statx> of(int fd)
{
    return statusOf(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
}

std::uint64_t device(const struct statx& status) noexcept
{
    // statx reports major and minor apart; joined, two devices compare as one number.
    return makedev(status.stx_dev_major, status.stx_dev_minor);
}

bool isFolder(const struct statx& status) noexcept
{
    return S_ISDIR(status.stx_mode);
}

bool isRegularFile(const struct statx& status) noexcept
{
    return S_ISREG(status.stx_mode);
}

bool isSymbolicLink(const struct statx& status) noexcept
{
    return S_ISLNK(status.stx_mode);
}

int lastError() noexcept
{
    // Reads errno as it stands, so call this before anything else can overwrite it.
    return errno > 0 ? errno : EIO;
}

void throwLastError()
{
    throw PosixError(lastError());
}

void throwError(int code)
{
    throw PosixError(code);
}

} // namespace vf::FileStatus
