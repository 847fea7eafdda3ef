/*
 * Reads and changes an item's permissions, immutable flag, comment, owner names and preferred
 * application. Reads go straight to the path and turn failures into empty, false or numeric
 * results. Edits go through ChosenFile, which proves the item first and then hands over either an
 * O_PATH descriptor, used through its /proc link, or the open parent folder with a name. Failed
 * system calls in the edits become FileInfoError with the item's path, while errors from
 * ChosenFile itself pass through unchanged. No state is kept between calls.
 */
#include "Files/FileInfoEditing.h"

#include "Files/ChosenFile.h"
#include "Files/FileStatus.h"
#include "Support/BinaryPropertyListBudget.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {

QString FileInfoError::message() const
{
    if (domain == Domain::file)
        return QCoreApplication::translate("FileInfoEditing", "The permissions of a symbolic link can’t be changed.");
    if (domain == Domain::commentTooLong)
        return QCoreApplication::translate("FileInfoEditing", "The comment is too long to store on this disk.");
    if (domain == Domain::notKept)
        return QCoreApplication::translate("FileInfoEditing", "the disk didn’t keep the new permissions.");
    return PosixError(code).message();
}

namespace FileInfoEditing {

namespace {

constexpr std::size_t kMaxCommentBytes = 65'536;
// Directory entries of large directory services need more than the usual buffer.
constexpr std::size_t kMaxLookupBuffer = 1 << 20;

// A code of 0 becomes EIO, so the thrown error never carries "no error" as its reason.
[[noreturn]] void fail(int code, const ChosenFile& chosen)
{
    throw FileInfoError(FileInfoError::Domain::posix, code ? code : EIO, chosen.url().path());
}

// Descriptor 7 gives "/proc/self/fd/7". The path is good only while the descriptor is open, and
// callers must use calls that follow links, or they would act on the /proc link instead of the
// item.
std::string procPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The attribute's bytes, when it is between 1 and 65,536 bytes and reads in full.
std::optional<QByteArray> attribute(const std::string& path, const char* name)
{
    // The first call only asks for the size. If the value grows before the second call, that call
    // fails with ERANGE; if it shrinks, the count differs. Both end as no value rather than as
    // partial bytes.
    const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 1 || std::size_t(size) > kMaxCommentBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    const ssize_t read = ::lgetxattr(path.c_str(), name, bytes.data(), std::size_t(size));
    if (read != size)
        return std::nullopt;
    return bytes;
}

// The bytes 01 02 with width 2 give 258. Nothing is checked here: the caller must ensure that at +
// width lies within the bytes and that width is at most 8.
std::uint64_t bigEndian(const QByteArray& bytes, qsizetype at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | std::uint8_t(bytes[at + i]);
    return value;
}

// The top object of a binary property list when it is a string; every offset checked.
std::optional<QString> propertyListString(const QByteArray& bytes)
{
    if (!bytes.startsWith("bplist00") || !BinaryPropertyListBudget::permits(bytes))
        return std::nullopt;
    const qsizetype n = bytes.size();
    // 8 bytes of header and 32 of trailer are the least a list can have; this also keeps the
    // subtractions from n below from wrapping.
    if (n < 40)
        return std::nullopt;
    // The trailer fills the last 32 bytes: the size of one table offset, then three 8-byte numbers
    // for the object count, the top object's index and the start of the offset table.
    const int offsetSize = std::uint8_t(bytes[n - 26]);
    const std::uint64_t count = bigEndian(bytes, n - 24, 8);
    const std::uint64_t top = bigEndian(bytes, n - 16, 8);
    const std::uint64_t table = bigEndian(bytes, n - 8, 8);
    // The table must have room for entry number top. Dividing the room avoids multiplying an
    // unchecked 64-bit index, which could wrap: with n = 60, table = 27 and one-byte offsets there
    // is room for 33 entries, so top may be at most 32.
    if (offsetSize < 1 || offsetSize > 8 || top >= count || table > std::uint64_t(n)
        || (std::uint64_t(n) - table) / std::uint64_t(offsetSize) <= top)
        return std::nullopt;
    const std::uint64_t at = bigEndian(bytes, qsizetype(table + top * std::uint64_t(offsetSize)), offsetSize);
    // An object has to start before the trailer.
    if (at >= std::uint64_t(n) - 32)
        return std::nullopt;
    const std::uint8_t marker = std::uint8_t(bytes[qsizetype(at)]);
    // The low four bits hold the length, up to 14; 15 means that an integer object with the real
    // length follows. The bytes 5F 10 14 thus announce 20 characters, and the text starts three
    // bytes after the marker.
    std::uint64_t length = marker & 0x0f;
    std::uint64_t start = at + 1;
    if (length == 0x0f) {
        if (start >= std::uint64_t(n))
            return std::nullopt;
        const std::uint8_t intMarker = std::uint8_t(bytes[qsizetype(start)]);
        // The low four bits are an exponent: 0 to 3 give 1, 2, 4 or 8 bytes. Larger ones are
        // refused, since bigEndian returns 64 bits.
        const int width = 1 << (intMarker & 0x0f);
        if ((intMarker & 0xf0) != 0x10 || width > 8 || start + 1 + std::uint64_t(width) > std::uint64_t(n))
            return std::nullopt;
        length = bigEndian(bytes, qsizetype(start + 1), width);
        start += 1 + std::uint64_t(width);
    }
    // The checks above keep start at or below n, so this cannot wrap.
    const std::uint64_t room = std::uint64_t(n) - start;
    if ((marker & 0xf0) == 0x50 && length <= room)
        return QString::fromLatin1(bytes.constData() + start, qsizetype(length));
    // Here the length counts 16-bit units, not bytes. Halving the room instead of doubling the
    // length avoids overflow.
    if ((marker & 0xf0) == 0x60 && length <= room / 2) {
        QString text;
        text.reserve(qsizetype(length));
        for (std::uint64_t i = 0; i < length; ++i)
            text.append(QChar(char16_t(bigEndian(bytes, qsizetype(start + 2 * i), 2))));
        return text;
    }
    return std::nullopt;
}

// At most `limit` user-perceived characters.
QString firstCharacters(const QString& text, int limit)
{
    // The finder starts at position 0, so the first boundary it reports is the end of the first
    // character: "abc" with limit 2 stops at position 2 and gives "ab". Cutting at a boundary
    // never splits a surrogate pair or a base letter from its combining mark.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int counted = 0;
    while (finder.toNextBoundary() != -1) {
        if (++counted == limit)
            return text.left(finder.position());
    }
    return text;
}

// Runs a getpwuid_r-style lookup with a growing buffer. The lookup returns the error code and
// points name into the buffer, so the text must be copied into a QString before the buffer goes
// away at the end of the pass.
template<class Lookup>
std::optional<QString> lookUp(Lookup lookup)
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? std::size_t(suggested) : 4096;
    for (;;) {
        std::vector<char> buffer(size, 0);
        const char* name = nullptr;
        const int result = lookup(buffer, name);
        // From 4096 bytes the size doubles up to 1 MiB; ERANGE at that size or above gives up.
        if (result == ERANGE && size < kMaxLookupBuffer) {
            size *= 2;
            continue;
        }
        // An unknown ID is reported as success without an entry, hence the separate test of name.
        if (result != 0 || !name || !isValidUTF8(name))
            return std::nullopt;
        return QString::fromUtf8(name);
    }
}

} // namespace

QString title(Access access)
{
    const char* text = "";
    switch (access) {
    case Access::readWrite:
        text = QT_TRANSLATE_NOOP("FileInfoEditing", "Read & Write");
        break;
    case Access::readOnly:
        text = QT_TRANSLATE_NOOP("FileInfoEditing", "Read Only");
        break;
    case Access::writeOnly:
        text = QT_TRANSLATE_NOOP("FileInfoEditing", "Write Only (Drop Box)");
        break;
    case Access::none:
        text = QT_TRANSLATE_NOOP("FileInfoEditing", "No Access");
        break;
    }
    return QCoreApplication::translate("FileInfoEditing", text, "Get Info permission level, as in Finder");
}

// The range check comes before the cast because the switches over Access have no default case.
std::optional<Access> accessFromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return Access(raw);
}

// Execute is ignored: 5 (read and execute) is readOnly, and 1 (execute alone) is none.
Access accessFromBits(unsigned bits)
{
    const bool read = bits & 4;
    const bool write = bits & 2;
    if (read && write)
        return Access::readWrite;
    if (read)
        return Access::readOnly;
    if (write)
        return Access::writeOnly;
    return Access::none;
}

std::optional<Who> whoFromRaw(int raw)
{
    // The accepted numbers are the shift counts themselves, so a value that passes can be used
    // directly to move the bits.
    if (raw == 0 || raw == 3 || raw == 6)
        return Who(raw);
    return std::nullopt;
}

Access access(std::uint16_t mode, Who who)
{
    // For mode 0754 and the group, shifting by 3 and masking leaves 5, which is readOnly.
    return accessFromBits((mode >> int(who)) & 7u);
}

// Returns the whole mode word with one class's three bits replaced; the file type, the special
// bits and the other classes stay as they were.
std::uint16_t mode(std::uint16_t mode, Access access, Who who, bool isFolder)
{
    const int shift = int(who);
    const unsigned old = (mode >> shift) & 7u;
    unsigned bits = 0;
    switch (access) {
    case Access::readWrite:
        bits = 6;
        break;
    case Access::readOnly:
        bits = 4;
        break;
    case Access::writeOnly:
        bits = 2;
        break;
    case Access::none:
        bits = 0;
        break;
    }
    // A folder needs execute to be entered, so any access grants it; a file keeps what it had.
    // Folder 0755 with readWrite for the group becomes 0775, file 0644 becomes 0664. With none,
    // execute goes too, and a file does not get it back when access is granted again.
    if (access != Access::none)
        bits |= isFolder ? 1u : (old & 1u);
    return std::uint16_t((mode & ~(7u << shift)) | (bits << shift));
}

std::optional<struct stat> status(const std::string& path)
{
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0)
        return std::nullopt;
    return found;
}

bool isLocked(const std::string& path)
{
    // The flags are asked of files and folders only: on a device the request would reach its driver.
    const auto found = status(path);
    if (!found || !(S_ISREG(found->st_mode) || S_ISDIR(found->st_mode)))
        return false;
    // O_NONBLOCK keeps the open from waiting should a FIFO have taken the name since the check,
    // and O_NOFOLLOW refuses a link put there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Unreadable: the status's attributes carry the same flag where the file system reports it.
        struct statx attributes {};
        // The mask tells whether the file system reports the flag at all; without that bit, a
        // clear attribute says nothing and the answer is false. Attributes are filled in even with
        // a request mask of 0.
        return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, 0, &attributes) == 0
            && (attributes.stx_attributes_mask & STATX_ATTR_IMMUTABLE)
            && (attributes.stx_attributes & STATX_ATTR_IMMUTABLE);
    }
    int flags = 0;
    // A file system without these flags fails the request, which counts as not locked.
    const bool locked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL);
    ::close(fd);
    return locked;
}

bool isLocked(const struct statx& status)
{
    return (status.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (status.stx_attributes & STATX_ATTR_IMMUTABLE);
}

bool hasExtendedAccess(const std::string& path)
{
    // The three base entries take 4 + 3 × 8 bytes; anything more names users, groups or a mask.
    constexpr ssize_t baseEntries = 4 + 3 * 8;
    // Only the size is asked for. A missing attribute gives -1 and so false; one named user brings
    // a mask entry along, making five entries and 44 bytes.
    return ::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > baseEntries;
}

// Only the two IDs of the made-up status are filled in, so the overload below must not come to
// rely on other fields.
Names names(std::uint32_t uid, std::uint32_t gid)
{
    struct stat status {};
    status.st_uid = uid;
    status.st_gid = gid;
    return names(status);
}

Names names(const struct stat& status)
{
    Names result;
    // Owner and group fall back to their numbers separately, so one failed lookup does not cost
    // the other name.
    result.owner = lookUp([&status](std::vector<char>& buffer, const char*& name) {
                       struct passwd entry {};
                       struct passwd* found = nullptr;
                       const int code = ::getpwuid_r(status.st_uid, &entry, buffer.data(), buffer.size(), &found);
                       name = found ? found->pw_name : nullptr;
                       return code;
                   }).value_or(QString::number(status.st_uid));
    result.group = lookUp([&status](std::vector<char>& buffer, const char*& name) {
                       struct group entry {};
                       struct group* found = nullptr;
                       const int code = ::getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found);
                       name = found ? found->gr_name : nullptr;
                       return code;
                   }).value_or(QString::number(status.st_gid));
    // This compares with the real user ID, not the effective one.
    result.ownedByYou = status.st_uid == ::getuid();
    return result;
}

QString comment(const std::string& path)
{
    // A freedesktop comment that is present but not valid UTF-8 gives an empty result; it does not
    // bring up the other platform's comment.
    if (const auto bytes = attribute(path, commentAttribute)) {
        if (isValidUTF8(std::string_view(bytes->constData(), std::size_t(bytes->size()))))
            return QString::fromUtf8(*bytes);
        return {};
    }
    const auto other = attribute(path, finderCommentAttribute);
    if (!other || !BinaryPropertyListBudget::permitsDecoding(*other))
        return {};
    if (const auto text = propertyListString(*other))
        return *text;
    // Some values may be bare text instead of a property list; they are taken as they are when
    // valid UTF-8.
    if (isValidUTF8(std::string_view(other->constData(), std::size_t(other->size()))))
        return QString::fromUtf8(*other);
    return {};
}

void setComment(const QString& comment, const ChosenFile& chosen)
{
    // Trimming comes first, so a comment of spaces alone becomes empty and takes the removal path
    // below. The limit counts characters, so the UTF-8 form can be several times longer in bytes.
    const QByteArray text = firstCharacters(comment.trimmed(), commentLimit).toUtf8();
    chosen.withDescriptor([&](int fd, const struct statx& found) {
        // The system keeps no user attributes on links; say so before trying.
        if (S_ISLNK(found.stx_mode))
            fail(EPERM, chosen);
        // The descriptor is O_PATH: its /proc link reaches the pinned inode itself.
        const std::string target = procPath(fd);
        if (!text.isEmpty()) {
            if (::setxattr(target.c_str(), commentAttribute, text.constData(), std::size_t(text.size()), 0) != 0) {
                // ext4 keeps all of an item's attributes in one small block: "no space" means that.
                if (errno == ENOSPC || errno == E2BIG)
                    throw FileInfoError(FileInfoError::Domain::commentTooLong, errno, chosen.url().path());
                fail(errno, chosen);
            }
            // The other platform's comment may stay in place here, because comment() looks at the
            // freedesktop one first.
            return;
        }
        // The other platform's comment is read when ours is missing: it goes first, so that a
        // cleared comment stays cleared even for a reader in between.
        if (::removexattr(target.c_str(), finderCommentAttribute) != 0 && errno != ENODATA)
            fail(errno, chosen);
        // ENODATA means there was nothing to remove, which is the wanted end state. If the removal
        // before this one failed, this one is not reached and the comment remains visible.
        if (::removexattr(target.c_str(), commentAttribute) != 0 && errno != ENODATA)
            fail(errno, chosen);
    });
}

void setComment(const QString& comment, const std::string& path)
{
    // The item is pinned only now, so this overload edits whatever the path names at the time of
    // the call. Links in the parent path are resolved, but a final link is not followed and fails
    // with EPERM.
    const ChosenFile chosen(URL::fileURL(path), true);
    setComment(comment, chosen);
}

void setLocked(bool locked, const ChosenFile& chosen)
{
    chosen.withParent([&](int parent, const std::string& name, const struct statx& found) {
        if (!(S_ISREG(found.stx_mode) || S_ISDIR(found.stx_mode)))
            fail(EPERM, chosen);
        // The flags need a descriptor opened for reading; it must still be the chosen item.
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            fail(errno, chosen);
        // The name was opened after the parent's check, so the identity is compared once more on
        // the open descriptor, which can no longer be swapped.
        const auto opened = FileStatus::of(fd);
        if (!opened || FileIdentity::from(*opened) != chosen.identity()) {
            ::close(fd);
            fail(ESTALE, chosen);
        }
        int flags = 0;
        int code = 0;
        // The flags are written back as one word, so they are read first and only the immutable
        // bit is changed; other flags on the item survive.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            // The error is kept in a variable because close may overwrite errno, and the
            // descriptor has to be closed before fail throws.
            code = errno;
        } else {
            flags &= ~FS_IMMUTABLE_FL;
            if (locked)
                flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
                code = errno;
        }
        ::close(fd);
        if (code)
            fail(code, chosen);
    });
}

void setAccess(Access access, Who who, const ChosenFile& chosen)
{
    // Shared by both attempts below, so each works out the new mode from the status it has just
    // been given.
    const auto newMode = [&](std::uint32_t current) {
        if (S_ISLNK(current))
            throw FileInfoError(FileInfoError::Domain::file, FileInfoError::fileWriteUnsupportedScheme);
        return FileInfoEditing::mode(std::uint16_t(current), access, who, S_ISDIR(current));
    };
    // What was asked: the class's bits, and set-group-ID when the item had it.
    const auto kept = [&](std::uint16_t asked, std::uint32_t now) {
        // A 02755 folder with readWrite for the group asks for 02775, giving the mask 02070. If
        // 0775 is read back, the set-group-ID bit is missing and this throws. Differences in the
        // other classes are ignored.
        const unsigned mask = (7u << int(who)) | (asked & S_ISGID);
        if ((now & mask) != (asked & mask))
            throw FileInfoError(FileInfoError::Domain::notKept, 0, chosen.url().path());
    };
    try {
        chosen.withDescriptor([&](int fd, const struct statx& found) {
            // The status mode includes the file type, which chmod does not take; the mask 07777
            // below strips it.
            const std::uint16_t changed = newMode(found.stx_mode);
            // The descriptor is O_PATH (fchmod refuses it): its /proc link is the checked inode.
            if (::chmod(procPath(fd).c_str(), changed & 07777) != 0)
                fail(errno, chosen);
            const auto after = FileStatus::of(fd);
            if (!after)
                fail(errno, chosen);
            kept(changed, after->stx_mode);
        });
        // Success ends here; what follows the handler runs only after EACCES or ENOENT from the
        // first attempt.
        return;
    } catch (const FileInfoError& error) {
        // Without /proc, or where its link may not be followed, the change goes through the parent.
        if (error.domain != FileInfoError::Domain::posix || (error.code != EACCES && error.code != ENOENT))
            throw;
    }
    // withParent proves the item again, since time has passed since the first attempt.
    chosen.withParent([&](int parent, const std::string& name, const struct statx& found) {
        const std::uint16_t changed = newMode(found.stx_mode);
        // Just proven to be the chosen item and no link: following is safe, and the only form
        // that works without /proc.
        if (::fchmodat(parent, name.c_str(), changed & 07777, 0) != 0)
            fail(errno, chosen);
        const auto after = FileStatus::at(parent, name);
        if (!after)
            fail(errno, chosen);
        kept(changed, after->stx_mode);
    });
}

QString openWith(const std::string& path)
{
    char buffer[1024];
    // A value longer than the buffer fails with ERANGE and reads as no application, not as a
    // cut-off ID.
    const ssize_t size = ::lgetxattr(path.c_str(), openWithAttribute, buffer, sizeof buffer);
    if (size <= 0 || !isValidUTF8(std::string_view(buffer, std::size_t(size))))
        return {};
    return QString::fromUtf8(buffer, qsizetype(size)).trimmed();
}

void setOpenWith(const QString& id, const ChosenFile& chosen)
{
    const QByteArray bytes = id.toUtf8();
    chosen.withDescriptor([&](int fd, const struct statx& found) {
        if (S_ISLNK(found.stx_mode))
            fail(EPERM, chosen);
        const std::string target = procPath(fd);
        const int result = bytes.isEmpty()
            ? ::removexattr(target.c_str(), openWithAttribute)
            : ::setxattr(target.c_str(), openWithAttribute, bytes.constData(), std::size_t(bytes.size()), 0);
        // Removing an ID that was never stored counts as done; ENODATA is accepted for removal
        // only.
        if (result != 0 && !(bytes.isEmpty() && errno == ENODATA))
            fail(errno, chosen);
    });
}

} // namespace FileInfoEditing

} // namespace vf
