#include "Platform/MoveItem.h"

#include "Platform/Error.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::Platform {

namespace {

struct Reservation {
    unsigned int major = 0;
    unsigned int minor = 0;
    unsigned long long inode = 0;
    long long birthSeconds = 0;
    unsigned int birthNanoseconds = 0;

    friend bool operator==(const Reservation&, const Reservation&) = default;
};

std::optional<Reservation> identityOf(int folder, const char* name, int flags)
{
    struct statx status {};
    if (statx(folder, name, flags | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0)
        return std::nullopt;
    Reservation identity{status.stx_dev_major, status.stx_dev_minor, status.stx_ino, 0, 0};
    if (status.stx_mask & STATX_BTIME) {
        identity.birthSeconds = status.stx_btime.tv_sec;
        identity.birthNanoseconds = status.stx_btime.tv_nsec;
    }
    return identity;
}

// The road for file systems without RENAME_NOREPLACE: the destination is made ours first, so an
// item that is there already, or arrives before us, refuses the move with EEXIST.
int renameOverReservation(int fromFolder, const char* from, int toFolder, const char* to)
{
    struct stat source {};
    if (fstatat(fromFolder, from, &source, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const bool folder = S_ISDIR(source.st_mode);
    std::optional<Reservation> reservation;
    if (folder) {
        if (mkdirat(toFolder, to, 0700) != 0)
            return errno;
        reservation = identityOf(toFolder, to, 0);
    } else {
        const int fd = openat(toFolder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        reservation = identityOf(fd, "", AT_EMPTY_PATH);
        close(fd);
    }
    // Someone removed the reservation and put an item of their own there: that item stays. The
    // time between this check and the rename is the one window these file systems leave open.
    if (reservation && identityOf(toFolder, to, 0) != reservation)
        return EEXIST;
    if (renameat(fromFolder, from, toFolder, to) == 0)
        return 0;
    const int error = errno;
    if (reservation && identityOf(toFolder, to, 0) == reservation)
        unlinkat(toFolder, to, folder ? AT_REMOVEDIR : 0);
    return error;
}

} // namespace

int renameExclusive(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                    bool supportsExclusiveRename)
{
    if (supportsExclusiveRename) {
        if (renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        const int error = errno;
        // EINVAL: the file system does not know the flag; ENOSYS: a kernel without renameat2.
        if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
            return error;
    }
    return renameOverReservation(fromFolder, from.c_str(), toFolder, to.c_str());
}

int renameExclusive(const std::string& from, const std::string& to, bool supportsExclusiveRename)
{
    return renameExclusive(AT_FDCWD, from, AT_FDCWD, to, supportsExclusiveRename);
}

int exchange(const std::string& first, const std::string& second)
{
    return renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

void moveItem(const std::string& from, const std::string& to)
{
    if (const int error = renameExclusive(from, to))
        throw PosixError(error);
}

} // namespace vf::Platform
