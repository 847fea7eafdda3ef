#pragma once

#include "Platform/Error.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace vf {

class ChosenFile;

// A refused edit of an item's information: the errno of the failed call with the item's path, the
// item is a symbolic link whose permissions cannot be changed, the comment does not fit beside the
// item's other attributes, or the file system accepted new permissions and kept others.
class FileInfoError final : public Error {
public:
    enum class Domain { posix, file, commentTooLong, notKept };
    static constexpr int fileWriteUnsupportedScheme = 518;

    FileInfoError(Domain domain, int code, std::string path = {})
        : domain(domain)
        , code(code)
        , path(std::move(path))
    {
    }

    Domain domain;
    int code;
    std::string path;

    QString message() const override;
};

// The reads and edits behind an item's information panel: the owner's, group's and everyone's
// access, the locked (immutable) flag, the comment, and the owner's and group's names. Reads
// take a path and never fail; every edit takes a chosen file, so that it lands on the item the
// user inspected or fails with ESTALE. Edits block: never on the main thread.
namespace FileInfoEditing {

enum class Access { readWrite = 0, readOnly = 1, writeOnly = 2, none = 3 };
inline constexpr std::array<Access, 4> allAccess {Access::readWrite, Access::readOnly, Access::writeOnly, Access::none};
QString title(Access access);
std::optional<Access> accessFromRaw(int raw);
// From a three-bit group (read 4, write 2, execute 1); only read and write count.
Access accessFromBits(unsigned bits);

// The position of the class's three bits in a mode word.
enum class Who { owner = 6, group = 3, everyone = 0 };
inline constexpr std::array<Who, 3> allWho {Who::owner, Who::group, Who::everyone};
std::optional<Who> whoFromRaw(int raw);

inline constexpr int commentLimit = 4000;
// The freedesktop comment, plain UTF-8; the other platform's comment (a binary property list
// holding one string) is read when there is no freedesktop one.
inline constexpr char commentAttribute[] = "user.xdg.comment";
inline constexpr char finderCommentAttribute[] = "user.com.apple.metadata:kMDItemFinderComment";
// The desktop id of the application this one file opens with in VellFiles; no other program reads it.
inline constexpr char openWithAttribute[] = "user.dev.vellfiles.open-with";

Access access(std::uint16_t mode, Who who);
std::uint16_t mode(std::uint16_t mode, Access access, Who who, bool isFolder);

// lstat of the path; none on failure.
std::optional<struct stat> status(const std::string& path);
// Whether the item carries the immutable flag (FS_IOC_GETFLAGS); false when it cannot be read.
bool isLocked(const std::string& path);
// The same from a status: only where the file system reports the flag.
bool isLocked(const struct statx& status);
// Whether access rules beyond owner, group and everyone (a POSIX access ACL) apply to the item.
bool hasExtendedAccess(const std::string& path);

struct Names {
    QString owner;
    QString group;
    bool ownedByYou = false;
};
// The account and group names, or their numbers when the directory has no name for them.
Names names(const struct stat& status);
Names names(std::uint32_t uid, std::uint32_t gid);

// The comment, empty when there is none or it cannot be read.
QString comment(const std::string& path);
// Writes the trimmed comment, at most commentLimit characters, or removes it (and the other
// platform's comment, which would otherwise show again) when empty.
void setComment(const QString& comment, const ChosenFile& chosen);
void setComment(const QString& comment, const std::string& path);
// Sets or clears the immutable flag; without CAP_LINUX_IMMUTABLE the system refuses with EPERM.
void setLocked(bool locked, const ChosenFile& chosen);
// Changes one class's bits and reads them back: a file system that keeps other bits (or drops
// set-group-ID) fails with Domain::notKept.
void setAccess(Access access, Who who, const ChosenFile& chosen);

// The desktop id stored for the file, empty when none.
QString openWith(const std::string& path);
// Stores the desktop id for the file; an empty id removes it.
void setOpenWith(const QString& id, const ChosenFile& chosen);

} // namespace FileInfoEditing

} // namespace vf
