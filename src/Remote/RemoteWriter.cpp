/*
 * Downloads a file under a fresh name in a work folder, then exchanges it with the placeholder it
 * stands for. The fetch notes the identity of the placeholder and its folder before the download,
 * and the placing step compares both again afterwards. A mismatch ends without an error and leaves
 * the destination as it was, while failed system calls and download errors are thrown. Once the
 * temporary file exists, its name is unlinked on success and on failure alike.
 */
#include "Remote/RemoteWriter.h"

#include "Containers/CopyWriter.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"

#include <QUuid>

#include <cerrno>
#include <exception>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// With O_NOFOLLOW a symbolic link put in the folder's place makes the open fail instead of leading
// elsewhere.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// An empty name asks about the open descriptor `dir` itself. A link is examined as a link, and any
// failure gives nullopt.
std::optional<struct statx> statxAt(int dir, const std::string& name)
{
    struct statx status {};
    if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0),
                STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return std::nullopt;
    return status;
}

// A placeholder is a regular file that nobody may read or write: mode 0000 passes, 0400 does not.
bool isPlaceholder(const struct statx& status)
{
    return S_ISREG(status.stx_mode) && (status.stx_mode & 0666) == 0;
}

// Makes the folder and the missing ones above it with the mode; an existing one is accepted.
void makeFolder(const std::string& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
        return;
    // Only a missing parent is worth another try. With just /a present, /a/b/c fails first, /a/b
    // is made by the recursion, and the second mkdir makes c. The check for slash > 0 ends the
    // recursion below the root.
    if (errno == ENOENT) {
        const std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            makeFolder(path.substr(0, slash), mode);
            if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
                return;
        }
    }
    FileError::throwForErrno(errno);
}

} // namespace

QCoro::Task<void> RemoteWriter::fetch(URL into, std::uint32_t mode, URL temporary,
                                      std::function<bool()> shouldPlace, Download download)
{
    makeFolder(temporary.path(), 0700);
    const URL file = temporary.appendingPathComponent(
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    const URL parent = into.deletingLastPathComponent();
    const std::optional<struct statx> folder = statxAt(AT_FDCWD, parent.path());
    const std::optional<struct statx> placeholder = statxAt(AT_FDCWD, into.path());
    if (!folder || !S_ISDIR(folder->stx_mode) || !placeholder || !isPlaceholder(*placeholder))
        co_return;
    // The limit for the download: the size CopyWriter::listedSize gives when the folder can be
    // opened and the item examined, else the placeholder's own size.
    std::int64_t size = static_cast<std::int64_t>(placeholder->stx_size);
    {
        const FileDescriptor parentFd(::open(parent.path().c_str(), kFolderFlags));
        struct stat status {};
        if (parentFd && ::fstatat(parentFd.get(), into.lastPathComponent().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            size = CopyWriter::listedSize(parentFd.get(), into.lastPathComponent(), status);
    }
    const struct timespec modified {placeholder->stx_mtime.tv_sec, static_cast<long>(placeholder->stx_mtime.tv_nsec)};
    // Made here, private, so that the download only ever writes into our own file.
    {
        const FileDescriptor made(::open(file.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!made)
            throw FileError(FileError::Code::writeNoPermission, errno);
    }
    // Held back so that the temporary file is unlinked before the failure goes on to the caller.
    // After a successful swap the name is already gone and that unlink does nothing.
    std::exception_ptr failure;
    try {
        co_await download(file, size);
        // Asked only once the download is complete; an empty function counts as yes.
        if (!shouldPlace || shouldPlace())
            place(file, into, mode, modified, FileIdentity::from(*placeholder), FileIdentity::from(*folder));
    } catch (...) {
        failure = std::current_exception();
    }
    ::unlink(file.path().c_str());
    if (failure)
        std::rethrow_exception(failure);
}

void RemoteWriter::place(const URL& temporary, const URL& at, std::uint32_t mode, const struct timespec& modified,
                         const FileIdentity& placeholder, const FileIdentity& parent)
{
    const FileDescriptor file(::open(temporary.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        throw FileError(FileError::Code::readUnknown, errno);
    // Marked while still 0600: a user attribute needs write permission on the file.
    CopyWriter::markDownloaded(file.get());
    ::fchmod(file.get(), CopyWriter::readable(mode));
    // Access and modification time both become the placeholder's modification time, noted before
    // the download.
    const struct timespec times[2] = {modified, modified};
    ::futimens(file.get(), times);

    // The checks and the swap go through this one descriptor, so renaming the folder's path
    // meanwhile can't send them to a different folder.
    const FileDescriptor parentFd(::open(at.deletingLastPathComponent().path().c_str(), kFolderFlags));
    if (!parentFd)
        throw FileError(FileError::Code::writeNoPermission, errno);
    const std::optional<struct statx> folder = statxAt(parentFd.get(), "");
    if (!folder || FileIdentity::from(*folder) != parent)
        return;
    const FileDescriptor work(::open(temporary.deletingLastPathComponent().path().c_str(), kFolderFlags));
    if (!work)
        throw FileError(FileError::Code::writeNoPermission, errno);
    const std::string name = at.lastPathComponent();
    const std::string temporaryName = temporary.lastPathComponent();
    const std::optional<struct statx> there = statxAt(parentFd.get(), name);
    if (!there || !isPlaceholder(*there) || FileIdentity::from(*there) != placeholder)
        return;
    // The exchange is atomic: the name in the folder is never missing, and what stood there lands
    // under the temporary name, where it can still be examined or put back.
    if (::renameat2(work.get(), temporaryName.c_str(), parentFd.get(), name.c_str(), RENAME_EXCHANGE) != 0)
        throw FileError(FileError::Code::writeUnknown, errno);
    // Something may have taken the placeholder's place between the look and the swap: what came
    // out must be the placeholder, else the swap is undone and nothing is placed.
    const std::optional<struct statx> out = statxAt(work.get(), temporaryName);
    if (!out || !isPlaceholder(*out) || FileIdentity::from(*out) != placeholder) {
        ::renameat2(work.get(), temporaryName.c_str(), parentFd.get(), name.c_str(), RENAME_EXCHANGE);
        return;
    }
    ::unlinkat(work.get(), temporaryName.c_str(), 0);
    // Comes after the swap, because a rename changes the folder's own modification time.
    CopyWriter::restoreTimes(parentFd.get());
}

} // namespace vf
