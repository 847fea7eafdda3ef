#include "Transfers/ContainerCopies.h"

#include "Files/FileStatus.h"
#include "Files/LinkTarget.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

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

// Whether the link at `path` (pinned by `link`) leads to a place inside the copied tree at `top`.
bool staysInside(int link, const std::string& path, const std::string& top)
{
    const std::optional<std::string> target = LinkTarget::read(link, "");
    if (!target)
        throw PosixError(errno ? errno : EIO);
    std::vector<std::string> folder;
    const std::string relative = path.substr(top == "/" ? 1 : top.size() + 1);
    for (std::size_t at = 0, slash; (slash = relative.find('/', at)) != std::string::npos; at = slash + 1)
        folder.push_back(relative.substr(at, slash - at));
    int budget = 4096;
    return LinkTarget::resolveInside(*target, std::move(folder), top, 0, budget).has_value();
}

// Removes the link at `path` if it is still the one the copy made.
void removeLink(const std::string& path, const FileIdentity& identity)
{
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    FileDescriptor folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        throw PosixError(errno);
    const auto status = FileStatus::at(folder.get(), name);
    if (!status || FileIdentity::from(*status) != identity)
        return;
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        throw PosixError(errno);
}

} // namespace

void finishCopyingOut(const URL& root, const std::map<std::string, FileIdentity>& owned)
{
    const mode_t mask = creationMask();
    const std::string top = root.path();
    const std::string prefix = top == "/" ? top : top + "/";
    std::vector<std::pair<std::string, FileIdentity>> leaving;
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
        // A link keeps no user attributes on Linux; it stays only while it leads somewhere inside
        // what was copied (the copy's links were rewritten to reach the copy's own top folder).
        // All links are judged before any goes, so one that leads through another is judged the same
        // whatever the order.
        if (FileStatus::isSymbolicLink(*status)) {
            if (path == top || !staysInside(pinned.get(), path, top))
                leaving.emplace_back(path, identity);
            continue;
        }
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
    for (const auto& [path, identity] : leaving)
        removeLink(path, identity);
}

} // namespace vf::ContainerCopies
