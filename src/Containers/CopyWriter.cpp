/*
 * Writes the listing of a container folder into its local copy, and holds the helpers for names,
 * times, modes and attributes that the archive writers share. apply() walks the listing: a file
 * becomes a fetched file if its contents were given and otherwise a placeholder, with the listed
 * size and date but no read or write bits; folders and links are brought up to date, and names no
 * longer listed are removed. Such changes alter the folder's own modification time, so remember()
 * keeps the wanted time in an attribute and restoreTimes() puts it back once the work is done.
 */
#include "Containers/CopyWriter.h"

#include "Containers/ContainerCopies.h"
#include "Files/CaseRule.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"
#include "Platform/LosslessText.h"
#include "Platform/WriteAll.h"

#include <QString>
#include <QUuid>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <set>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf::CopyWriter {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// In seconds from 1970, about 3,100 years either way. A time at or beyond this counts as no time,
// which also keeps the casts to time_t in range.
constexpr double kTimeRange = 1e11;

std::optional<struct stat> statAt(int dir, const std::string& name)
{
    struct stat status {};
    if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

// Names listed by a server that deals in bytes come as lossless text; others are plain text.
std::string bytesOf(const QString& text)
{
    return bytesOfLossless(text);
}

std::optional<FileIdentity> identityOf(int fd)
{
    struct statx status {};
    // With an empty path and AT_EMPTY_PATH the open file itself is described, whatever its name
    // now leads to.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return std::nullopt;
    return FileIdentity::from(status);
}

// Sets the length of a new placeholder. A listed size the file system cannot hold (ext4 stops
// short of 2^44) gets the largest length it takes, and the listed size is kept beside it.
void sizePlaceholder(int fd, std::int64_t size)
{
    // Only a length the file system refuses starts the search below; any other error leaves the
    // file as it is.
    if (::ftruncate(fd, size) == 0 || (errno != EFBIG && errno != EINVAL))
        return;
    // Halves the range between a length that was accepted and one that was refused until they are
    // neighbours. For a size of 100 and a limit of 60 it tries 50, 75, 62, 56, 59, 60 and 61, and
    // ends at 60.
    std::int64_t fits = 0;
    std::int64_t refused = size;
    while (refused - fits > 1) {
        const std::int64_t middle = fits + (refused - fits) / 2;
        if (::ftruncate(fd, middle) == 0)
            fits = middle;
        else
            refused = middle;
    }
    ::ftruncate(fd, fits);
    // Kept as decimal text, which listedSize() reads back.
    const std::string text = std::to_string(size);
    ::fsetxattr(fd, sizeAttribute, text.data(), text.size(), 0);
}

void createPlaceholder(const ListedEntry& entry, int fd, const std::string& name)
{
    const FileDescriptor file(::openat(fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file)
        throw FileError(FileError::Code::writeNoPermission, errno);
    // A negative listed size gives an empty file. The mode set at the end keeps just the execute
    // bits, so 0755 becomes 0111, and the lack of read and write bits is what marks a placeholder.
    sizePlaceholder(file.get(), std::max<std::int64_t>(entry.size, 0));
    setTimes(file.get(), timeOf(entry.modified));
    ::fchmod(file.get(), entry.mode & 0111);
}

// Puts a complete temporary file in place of `name`. A regular file there is swapped out and
// then removed; nothing else is ever replaced.
bool putInPlace(int fd, const std::string& temporary, const std::string& name)
{
    if (::renameat2(fd, temporary.c_str(), fd, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only a name already in use leads to the exchange; any other failure is final.
    if (errno != EEXIST || ::renameat2(fd, temporary.c_str(), fd, name.c_str(), RENAME_EXCHANGE) != 0)
        return false;
    // After the exchange the old entry lies under the temporary name, where it can be looked at
    // while the new file is already in place. If it is no regular file, the two are swapped back.
    const std::optional<struct stat> out = statAt(fd, temporary);
    if (!out || !S_ISREG(out->st_mode)) {
        ::renameat2(fd, temporary.c_str(), fd, name.c_str(), RENAME_EXCHANGE);
        return false;
    }
    ::unlinkat(fd, temporary.c_str(), 0);
    return true;
}

void writeFetched(const ListedEntry& entry, int fd, const std::string& name, const QByteArray& data)
{
    // The contents are written under a temporary name first, so that a partly written file never
    // shows under the real one.
    const std::string temporary = temporaryName();
    const FileDescriptor file(
        ::openat(fd, temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file)
        throw FileError(FileError::Code::writeNoPermission, errno);
    try {
        markDownloaded(file.get());
        writeAll(data, file.get());
    } catch (...) {
        ::unlinkat(fd, temporary.c_str(), 0);
        throw;
    }
    ::fchmod(file.get(), readable(entry.mode));
    // Set after the last write, which would otherwise leave the current time. writeFile() compares
    // this date on the next run to see whether the file changed.
    setTimes(file.get(), timeOf(entry.modified));
    if (!putInPlace(fd, temporary, name)) {
        ::unlinkat(fd, temporary.c_str(), 0);
        throw FileError(FileError::Code::writeUnknown);
    }
}

void writeLink(const ListedEntry& entry, int fd, const std::optional<struct stat>& found, std::string_view containerPath,
               int topFd)
{
    const std::string name = bytesOf(entry.name);
    // apply() passes an empty path for "/", so the result starts with a single slash.
    const std::string remote = std::string(containerPath) + "/" + name;
    const std::optional<std::string> target = ContainerCopies::copyLinkTarget(bytesOf(entry.linkTarget), remote);
    if (!target)
        return;
    // A link to a folder would lead nowhere if that folder had not been copied yet, so its path is
    // made below the top folder. Without an open top folder this is left out.
    if (entry.targetIsDirectory && topFd >= 0)
        makeFolders(topFd, ContainerCopies::normalized(bytesOf(entry.linkTarget), ContainerCopies::normalized(containerPath)));
    if (found) {
        // A link that already has the right target stays untouched, date included.
        if (S_ISLNK(found->st_mode) && linkTarget(name, fd) == *target)
            return;
        removeAt(fd, name);
    }
    ::symlinkat(target->c_str(), fd, name.c_str());
    setLinkTimes(fd, name, entry.modified);
}

} // namespace

// Names with the temporary prefix are refused as well, because both clean-ups pass over them and
// such an entry would never be removed.
bool isAcceptable(std::string_view name)
{
    return ContainerCopies::isSafeName(name) && !name.starts_with(fetchPrefix);
}

std::string temporaryName()
{
    return fetchPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<double> timeOf(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return std::nullopt;
    // Milliseconds become fractions of a second: 1500 gives 1.5.
    const double t = static_cast<double>(date->toMSecsSinceEpoch()) / 1000.0;
    if (!std::isfinite(t) || std::fabs(t) >= kTimeRange)
        return std::nullopt;
    return t;
}

std::int64_t seconds(const std::optional<QDateTime>& date)
{
    const std::optional<double> t = timeOf(date);
    // Rounded down, not towards zero, as setTimes() does: -1.5 gives -2, which is the tv_sec such
    // a file has on disk. No usable date gives 0.
    return t ? static_cast<std::int64_t>(std::floor(*t)) : 0;
}

// Whether a placeholder is small enough to be fetched right away: others may read it, it has at
// most 1 MiB, fewer than 2000 were chosen before it, and the total stays within 64 MiB. With
// 67,000,000 bytes chosen, 108,864 more still fit and 108,865 do not. A sum that overflows counts
// as too large.
bool fetchesEagerly(std::int64_t size, std::uint32_t mode, std::int64_t bytes, std::int64_t count)
{
    if (count >= 2000 || !(mode & 0004) || size < 0 || size > 1'048'576)
        return false;
    std::int64_t total = 0;
    return !__builtin_add_overflow(bytes, size, &total) && total <= 67'108'864;
}

Folding folding(int fd)
{
    // Where names don't fold, each name is its own key, and names differing in case stay apart.
    if (!CaseRule::foldsNames(fd))
        return [](const std::string& name) { return name; };
    return [](const std::string& name) {
        const QString text = QString::fromUtf8(name);
        // A name that is not UTF-8 is compared as its bytes.
        if (text.toUtf8().toStdString() != name)
            return name;
        // Decomposed and in lower case, so an accented letter stored as one character or as letter
        // plus accent gives the same key. The result is for comparing, not for naming files.
        return text.normalized(QString::NormalizationForm_D).toLower().toUtf8().toStdString();
    };
}

std::vector<URL> apply(const std::vector<ListedEntry>& entries, const Contents& contents, const URL& folder,
                       std::string_view containerPath, const std::optional<URL>& top,
                       const std::optional<FileIdentity>& expected)
{
    const FileDescriptor fd(::open(folder.path().c_str(), kFolderFlags));
    if (!fd)
        throw FileError(FileError::Code::noPermission, errno);
    // The folder may have been replaced since the caller looked at it. The open descriptor is
    // checked, so the answer holds for the calls that follow; an identity that can't be read
    // counts as a different one.
    if (expected && identityOf(fd.get()) != expected)
        throw PosixError(ESTALE);
    const Folding fold = folding(fd.get());
    FileDescriptor topFd;
    if (top)
        topFd.reset(::open(top->path().c_str(), kFolderFlags));
    // Read before anything is written, so the removal at the end considers just the names that
    // were there at the start.
    const std::vector<std::string> present = DirectoryEntryName::names(fd.get()).value_or(std::vector<std::string>());
    const std::string_view base = containerPath == "/" ? std::string_view() : containerPath;

    std::set<std::string> listed;
    std::vector<URL> eager;
    std::int64_t bytes = 0;
    for (const ListedEntry& entry : entries) {
        const std::string name = bytesOf(entry.name);
        if (!isAcceptable(name) || entry.kind == ListedEntry::Kind::other)
            continue;
        // Of two listed names that fold to the same key, the first is written and the second
        // skipped.
        if (!listed.insert(fold(name)).second)
            continue;
        const std::optional<struct stat> found = statAt(fd.get(), name);
        switch (entry.kind) {
        case ListedEntry::Kind::file: {
            const auto data = contents.find(name);
            bool placeholder = false;
            try {
                placeholder = writeFile(entry, fd.get(), found, data == contents.end() ? nullptr : &data->second);
            } catch (...) {
                // Entries written before the failure have already changed the folder's date.
                restoreTimes(fd.get());
                throw;
            }
            // Only chosen files add to the total, so a file that is too large doesn't stop smaller
            // ones after it.
            if (placeholder && fetchesEagerly(entry.size, entry.mode, bytes, static_cast<std::int64_t>(eager.size()))) {
                eager.push_back(folder.appendingPathComponent(name));
                bytes += entry.size;
            }
            break;
        }
        case ListedEntry::Kind::directory:
            writeFolder(entry, fd.get(), found);
            break;
        case ListedEntry::Kind::symlink:
            writeLink(entry, fd.get(), found, base, topFd.get());
            break;
        case ListedEntry::Kind::other:
            break;
        }
    }
    for (const std::string& name : present) {
        // Compared by folded key, so where names fold an existing "README" stays when "Readme" is
        // listed.
        if (!listed.contains(fold(name)) && !name.starts_with(fetchPrefix))
            removeAt(fd.get(), name);
    }
    topFd.reset();
    restoreTimes(fd.get());
    return eager;
}

// An existing folder keeps its contents and just has its mark and date renewed; anything else
// under the name makes way. A folder that can't be opened is passed over without an error.
void writeFolder(const ListedEntry& entry, int fd, const std::optional<struct stat>& found)
{
    const std::string name = bytesOf(entry.name);
    if (!found || !S_ISDIR(found->st_mode)) {
        if (found)
            removeAt(fd, name);
        ::mkdirat(fd, name.c_str(), 0755);
    }
    const FileDescriptor folder(::openat(fd, name.c_str(), kFolderFlags));
    if (!folder)
        return;
    try {
        markDownloaded(folder.get());
    } catch (const Error&) {
        // A folder without the mark is still a usable copy folder.
    }
    remember(timeOf(entry.modified), folder.get());
}

// Brings one file up to date and tells whether a placeholder stands under the name afterwards.
// Null data means that no contents were given.
bool writeFile(const ListedEntry& entry, int fd, const std::optional<struct stat>& found, const QByteArray* data)
{
    const std::string name = bytesOf(entry.name);
    // Unchanged means a regular file with the same whole second and the same size. The size kept
    // in the attribute is looked up only if the length on disk differs, as it does for a
    // placeholder that was cut short.
    const bool matches = found && S_ISREG(found->st_mode)
        && (found->st_size == entry.size || listedSize(fd, name, *found) == entry.size)
        && static_cast<std::int64_t>(found->st_mtim.tv_sec) == seconds(entry.modified);
    const bool isPlaceholder = matches && (found->st_mode & 0666) == 0;
    // Changed execute bits are set in place, as they are no reason to make the placeholder anew.
    if (isPlaceholder && (found->st_mode & 0111) != (entry.mode & 0111))
        ::fchmodat(fd, name.c_str(), entry.mode & 0111, 0);
    if (!data) {
        // Without new contents a matching file stays, fetched or not. One that changed gives way
        // to a placeholder, since its old contents no longer fit the listing.
        if (matches)
            return isPlaceholder;
        if (found)
            removeAt(fd, name);
        createPlaceholder(entry, fd, name);
        return true;
    }
    if (matches && !isPlaceholder)
        return false;
    // putInPlace() refuses to replace anything but a regular file. A regular one is left in place
    // here, so the name stays filled until the new file is swapped in.
    if (found && !S_ISREG(found->st_mode))
        removeAt(fd, name);
    writeFetched(entry, fd, name, *data);
    return false;
}

// Removes whatever has this name, a folder with all it holds. Links are removed and not followed.
// Failures are not reported, so a caller learns of a leftover from its next step.
void removeAt(int dir, const std::string& name)
{
    const std::optional<struct stat> found = statAt(dir, name);
    if (!found)
        return;
    if (!S_ISDIR(found->st_mode)) {
        ::unlinkat(dir, name.c_str(), 0);
        return;
    }
    ::fchmodat(dir, name.c_str(), 0755, 0);
    {
        // The mode set just before lets the owner list and empty the folder, which must be empty
        // before AT_REMOVEDIR can take it. The inner braces close it before that.
        const FileDescriptor folder(::openat(dir, name.c_str(), kFolderFlags));
        if (folder) {
            for (const std::string& inner : DirectoryEntryName::names(folder.get()).value_or(std::vector<std::string>()))
                removeAt(folder.get(), inner);
        }
    }
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

std::optional<std::string> linkTarget(const std::string& name, int fd)
{
    char buffer[4097] {};
    const ssize_t count = ::readlinkat(fd, name.c_str(), buffer, 4096);
    if (count < 0)
        return std::nullopt;
    // readlinkat adds no terminating zero, so the count gives the length.
    return std::string(buffer, static_cast<std::size_t>(count));
}

void setLinkTimes(int fd, const std::string& name, const std::optional<QDateTime>& date)
{
    const std::optional<double> t = timeOf(date);
    if (!t)
        return;
    // Whole seconds, rounded down, set on the link itself and not on what it leads to.
    const struct timespec times[2] = {{static_cast<time_t>(std::floor(*t)), 0}, {static_cast<time_t>(std::floor(*t)), 0}};
    ::utimensat(fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void makeFolders(int base, const std::vector<std::string>& parts)
{
    // All parts are checked before the first folder is made, so a refused name leaves no half-made
    // path behind.
    if (parts.empty() || parts.size() > 64)
        return;
    for (const std::string& part : parts) {
        if (!isAcceptable(part))
            return;
    }
    FileDescriptor current;
    for (const std::string& part : parts) {
        // The first step starts at the caller's folder, which stays the caller's; the following
        // ones start at the folder just opened.
        const int at = current ? current.get() : base;
        const std::optional<struct stat> found = statAt(at, part);
        if (!found) {
            if (::mkdirat(at, part.c_str(), 0755) != 0)
                return;
        } else if (!S_ISDIR(found->st_mode)) {
            // Something else under the name, a symbolic link included, ends the walk and is not
            // replaced.
            return;
        }
        FileDescriptor next(::openat(at, part.c_str(), kFolderFlags));
        if (!next)
            return;
        current = std::move(next);
        try {
            markDownloaded(current.get());
        } catch (const Error&) {
            // Unmarked folders still lead the link somewhere.
        }
    }
}

// Has no value to offer here, so quarantine() falls back to one it builds itself.
std::optional<std::string> systemQuarantine()
{
    return std::nullopt;
}

std::string fallbackQuarantine(std::int64_t secondsSince1970, const std::string& uuid)
{
    char hex[32];
    // Lower-case hex without leading zeros: 255 becomes "ff". A 64-bit value has at most 16
    // digits, so the buffer is large enough.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(secondsSince1970));
    return std::string("0281;") + hex + ";VellFiles;" + uuid;
}

const std::string& quarantine()
{
    // Built at the first use and kept for the life of the process, so all marks share one time and
    // one identifier. The static makes this work from several threads.
    static const std::string value = [] {
        if (std::optional<std::string> own = systemQuarantine())
            return *own;
        return fallbackQuarantine(static_cast<std::int64_t>(std::time(nullptr)),
                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    }();
    return value;
}

void markDownloaded(int fd)
{
    const std::string& value = quarantine();
    // A file system without such attributes is accepted. Other errors throw; writeFolder() and
    // makeFolders() let them pass, while the file writers give up.
    if (::fsetxattr(fd, quarantineAttribute, value.data(), value.size(), 0) != 0 && errno != ENOTSUP)
        throw FileError(FileError::Code::writeNoPermission, errno);
}

std::uint32_t readable(std::uint32_t mode)
{
    // Drops the write bits and the owner's read bit, then sets the latter: 0755 becomes 0555, 0640
    // becomes 0440 and 0 becomes 0400. The result has a read bit in every case, so a fetched file
    // can't be taken for a placeholder.
    return (mode & 0155) | 0400;
}

void setTimes(int fd, std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) >= kTimeRange)
        return;
    // Rounding down keeps the fraction from being negative, as timespec demands: -1.5 becomes -2
    // seconds and 500,000,000 nanoseconds.
    const double whole = std::floor(*seconds);
    const auto nanoseconds = std::clamp<long>(static_cast<long>((*seconds - whole) * 1e9), 0, 999'999'999);
    const struct timespec times[2] = {{static_cast<time_t>(whole), nanoseconds}, {static_cast<time_t>(whole), nanoseconds}};
    ::futimens(fd, times);
}

void remember(std::optional<double> seconds, int fd)
{
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) >= kTimeRange)
        return;
    // The shortest text that reads back to the same double; a whole number keeps its ".0".
    char buffer[64] {};
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, *seconds, std::chars_format::fixed);
    std::string text(buffer, written.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    ::fsetxattr(fd, modifiedAttribute, text.data(), text.size(), 0);
    // Applied at once as well, for a folder in which nothing changes afterwards.
    setTimes(fd, seconds);
}

void restoreTimes(int fd)
{
    char buffer[64] {};
    // Reads at most 63 bytes. Without a remembered time the folder keeps the one it has, and text
    // that is no number is ignored.
    const ssize_t count = ::fgetxattr(fd, modifiedAttribute, buffer, 63);
    if (count <= 0)
        return;
    bool ok = false;
    const double t = QString::fromUtf8(buffer, count).toDouble(&ok);
    if (ok)
        setTimes(fd, t);
}

void writeAll(const QByteArray& data, int fd)
{
    // The qualifier picks the outer function; without it this one would be found first.
    if (const auto written = vf::writeAll(fd, std::string_view(data.constData(), std::size_t(data.size()))); !written)
        throw FileError(FileError::Code::writeOutOfSpace, written.error());
}

namespace {

// Whether a file in the folder can't be one byte longer than `length`: only such a placeholder
// was cut and carries its listed size. Tried on an unnamed file, so nothing shows in the folder;
// where none can be made, the answer is yes and the attribute is read as before.
bool atLengthLimit(int dir, std::int64_t length)
{
    // One more byte would overflow here.
    if (length >= std::numeric_limits<std::int64_t>::max())
        return true;
    const FileDescriptor probe(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!probe)
        return true;
    return ::ftruncate(probe.get(), length + 1) != 0;
}

} // namespace

// The size the listing gave for a file, which is larger than its length if sizePlaceholder() had
// to cut it.
std::int64_t listedSize(int dir, const std::string& name, const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return status.st_size;
    // The attribute calls take a path or an open file, but no folder descriptor with a name, so
    // the name is reached through the folder's entry under /proc. lgetxattr does not follow a link
    // at the end.
    const std::string path = "/proc/self/fd/" + std::to_string(dir) + "/" + name;
    char buffer[32] {};
    ssize_t count = ::lgetxattr(path.c_str(), sizeAttribute, buffer, sizeof buffer - 1);
    // Reading a user attribute takes the read bit, which a placeholder lacks: our own one is
    // given it for the moment of the read. Others see that moment (a fetch's placeholder check, a
    // listing), so it is taken only where the attribute can be: a length the file system can't pass.
    if (count < 0 && errno == EACCES && (status.st_mode & 0666) == 0 && status.st_uid == ::geteuid()
        && atLengthLimit(dir, status.st_size) && ::fchmodat(dir, name.c_str(), (status.st_mode & 07777) | 0400, 0) == 0) {
        // The old mode is put back right after this, whether or not the read succeeded.
        count = ::lgetxattr(path.c_str(), sizeAttribute, buffer, sizeof buffer - 1);
        ::fchmodat(dir, name.c_str(), status.st_mode & 07777, 0);
    }
    if (count > 0) {
        bool ok = false;
        const qlonglong size = QByteArray(buffer, count).toLongLong(&ok);
        // The attribute counts only if it exceeds the length, since it is written just for files
        // that were cut. For a length of 60, "100" gives 100, while "40" or text that is no number
        // gives 60.
        if (ok && size > status.st_size)
            return size;
    }
    return status.st_size;
}

} // namespace vf::CopyWriter
