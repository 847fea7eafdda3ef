/*
 * Works out where the program's settings, data, caches and runtime files live, and opens those
 * folders one path component at a time, checking each from the store's root down. A path is first
 * matched to a store by comparing text, which gives the root where the program's own part begins;
 * openBelow() then walks from there on descriptors. A folder that fails a check goes through
 * refuse(), which records it in one process-wide state, logs it and passes it to the handler or
 * keeps it until one is set. alert() turns such a refusal into text for the user.
 */
#include "Platform/ProgramFolder.h"

#include "Platform/Account.h"
#include "Platform/URL.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::ProgramFolder {

namespace {

Q_LOGGING_CATEGORY(lcFolders, "vellfiles.folders")

QString tr(const char* text)
{
    return QCoreApplication::translate("ProgramFolder", text);
}

// Empty pieces are dropped, so doubled and trailing slashes don't count: "/a//b/" gives "a" and
// "b", and "/" gives no parts.
std::vector<std::string> componentsOf(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Puts the first `count` parts back into an absolute path; `count` must not exceed the number of
// parts. With "a", "b", "c" and a count of 2 it gives "/a/b", and with 0 it gives "/".
std::string joined(const std::vector<std::string>& parts, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += "/" + parts[i];
    return path.empty() ? std::string("/") : path;
}

bool isAtOrBelow(std::string_view path, std::string_view folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    if (folder == "/")
        return true;
    // The character after the prefix must be a slash, or a sibling would pass: "/h/VellFilesOld"
    // starts with "/h/VellFiles" but isn't below it.
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

std::string environmentFolder(const char* variable, const char* belowHome)
{
    // The base directory rules ignore a relative value.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    std::string home = Account::homeFolder();
    if (home.empty() || home.back() != '/')
        home += '/';
    return home + belowHome;
}

struct Refusals {
    std::mutex lock;
    // Paths already refused in this run. Nothing is removed from it, so a folder repaired later
    // still counts as refused in wasRefused().
    std::set<std::string> told;
    // Refusals met while no handler was set, in the order they came.
    std::vector<Refusal> waiting;
    std::function<void(const Refusal&)> handler;
};

Refusals& refusals()
{
    // Never destroyed: a store may still refuse a folder while the statics go.
    static auto* instance = new Refusals;
    return *instance;
}

const char* reasonText(Refusal::Reason reason)
{
    switch (reason) {
    case Refusal::Reason::link:
        return "a symbolic link";
    case Refusal::Reason::notAFolder:
        return "not a folder";
    case Refusal::Reason::otherUser:
        return "a folder of another user";
    case Refusal::Reason::openToOthers:
        return "a folder other users can write into";
    case Refusal::Reason::insideOtherUsers:
        return "to be made in a folder of another user";
    }
    return "";
}

// `store` is known when the folder was opened as a place: then no variable is read here.
void refuse(std::string folder, Refusal::Reason reason, std::optional<Store> store)
{
    // Settled before `folder` is moved from below, and before the lock is taken.
    const Store of = store ? *store : storeOf(folder);
    Refusal refusal {std::move(folder), reason, of};
    std::function<void(const Refusal&)> handler;
    {
        auto& all = refusals();
        std::lock_guard guard(all.lock);
        // A second refusal of the same path ends here, with no log line and no handler call. The
        // caller still fails its open and sets errno itself.
        if (!all.told.insert(refusal.folder).second)
            return;
        qCWarning(lcFolders, "The program's folder %s is %s; it is not used", refusal.folder.c_str(),
                  reasonText(reason));
        if (!all.handler) {
            all.waiting.push_back(refusal);
            return;
        }
        // Copied so that it can run after the lock is released: a handler that calls wasRefused()
        // or setRefusalHandler() would otherwise block on this mutex, which isn't recursive.
        handler = all.handler;
    }
    handler(refusal);
}

// Checks an open folder of the program's own: this user's, and no one else's to write into. One
// that others may only read is made private.
std::optional<Refusal::Reason> checkOwn(int fd)
{
    struct stat status {};
    // Asks the descriptor, not the path, so the folder checked is the very one the caller goes on
    // to use, even if its name is given to something else meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode))
        return Refusal::Reason::notAFolder;
    if (status.st_uid != ::geteuid())
        return Refusal::Reason::otherUser;
    // Tested before the tightening below, since taking write access away now wouldn't undo what
    // others have already changed inside. Mode 0775 has the group's write bit and is refused; 0755
    // has neither write bit, goes on and becomes 0700.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Refusal::Reason::openToOthers;
    if ((status.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        return Refusal::Reason::openToOthers;
    return std::nullopt;
}

} // namespace

std::string root(Store store)
{
    switch (store) {
    case Store::settings:
        return environmentFolder("XDG_CONFIG_HOME", ".config") + "/VellFiles";
    case Store::data:
        return environmentFolder("XDG_DATA_HOME", ".local/share") + "/VellFiles";
    case Store::caches:
        return environmentFolder("XDG_CACHE_HOME", ".cache") + "/VellFiles";
    case Store::runtime:
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
            return std::string(runtime) + "/vellfiles";
        // This looks at what is in /tmp at the moment, so two calls can differ. A Place keeps the
        // one answer it was made with.
        return runtimeFallback("/tmp");
    case Store::other:
        break;
    }
    return {};
}

std::string runtimeFallback(const std::string& temporaryFolder)
{
    const std::string shared = temporaryFolder + "/vellfiles-" + std::to_string(::geteuid());
    struct stat status {};
    // A missing path is accepted as well, as open() can make it. lstat() doesn't follow links, so
    // a link is turned down here even when it leads to a folder of this user.
    if (::lstat(shared.c_str(), &status) != 0 || (S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()))
        return shared;
    // One byte is held back from gethostname(), so a name cut to fit still ends in a zero.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0' || std::strchr(host, '/'))
        std::strcpy(host, "localhost");
    // A home shared between machines holds one such folder per machine: a socket serves only its own.
    const std::string own = environmentFolder("XDG_CACHE_HOME", ".cache") + "/vellfiles-runtime-" + host;
    static std::once_flag told;
    std::call_once(told, [&] {
        qCWarning(lcFolders, "%s is not a folder of this user; the folder %s is used instead", shared.c_str(), own.c_str());
    });
    return own;
}

Store storeOf(const std::string& path)
{
    // The first match wins. The runtime fallback in the cache folder isn't mistaken for the
    // caches: "vellfiles-runtime-box" is a sibling of "VellFiles", not below it.
    for (const Store store : {Store::settings, Store::data, Store::caches, Store::runtime}) {
        if (isAtOrBelow(path, root(store)))
            return store;
    }
    return Store::other;
}

Place placeOf(const std::string& folder)
{
    const Store store = storeOf(folder);
    // Outside the stores the folder is its own root, so for "/mnt/a/b" the existing "/mnt/a" is
    // opened as it resolves and just "b" is checked.
    return {folder, store == Store::other ? folder : root(store), store};
}

FileDescriptor open(const std::string& folder, bool make)
{
    const Store store = storeOf(folder);
    return open(folder, store == Store::other ? folder : root(store), make);
}

namespace {

FileDescriptor openBelow(const std::string& folder, const std::string& ownRoot, bool make, std::optional<Store> store)
{
    const std::vector<std::string> parts = componentsOf(folder);
    const std::size_t ownStart = componentsOf(ownRoot).size();
    if (ownStart == 0 || ownStart > parts.size() || !isAtOrBelow(joined(parts, parts.size()), ownRoot)) {
        errno = EINVAL;
        return {};
    }

    // The longest existing folder above the program's own.
    std::size_t opened = ownStart - 1;
    FileDescriptor current;
    // Climbs until a folder opens. For "/home/u/.config/VellFiles/x" with the root
    // "/home/u/.config/VellFiles", it tries "/home/u/.config" first and, if that is missing and
    // `make` is set, "/home/u". Errors other than ENOENT end the climb.
    for (;;) {
        current.reset(::open(joined(parts, opened).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (current)
            break;
        const int error = errno;
        if (!make || error != ENOENT || opened == 0) {
            if (make)
                qCWarning(lcFolders, "Couldn't open the folder %s (%s)", joined(parts, opened).c_str(),
                          std::strerror(error));
            errno = error;
            return {};
        }
        --opened;
    }

    // Starts at the first part below the opened folder. Parts above the root that were missing are
    // therefore made and checked like the program's own: in the example above, ".config" too.
    for (std::size_t i = opened; i < parts.size(); ++i) {
        const char* part = parts[i].c_str();
        struct stat found {};
        // Ownership of the parent matters only when something is about to be made in it; a part
        // that exists goes straight on to the open.
        if (make && ::fstatat(current.get(), part, &found, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            struct stat parent {};
            if (::fstat(current.get(), &parent) != 0 || (parent.st_uid != ::geteuid() && parent.st_uid != 0)) {
                // A folder above the store's root is told as the store's: that is what is not kept.
                refuse(joined(parts, i + 1), Refusal::Reason::insideOtherUsers, store ? *store : storeOf(ownRoot));
                errno = EPERM;
                return {};
            }
        }
        // EEXIST is the usual answer for a folder already there, and also covers another process
        // making it first. Whatever is there still has to pass the open and checkOwn().
        if (make && ::mkdirat(current.get(), part, 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            qCWarning(lcFolders, "Couldn't make the folder %s (%s)", joined(parts, i + 1).c_str(), std::strerror(error));
            errno = error;
            return {};
        }
        // O_NOFOLLOW covers just the last component of a path. Opening a single part relative to
        // the parent's descriptor applies it to each part in turn.
        FileDescriptor child(::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) {
            const int error = errno;
            struct stat status {};
            // The error of the open may not tell a link from a plain file, so the entry itself is
            // looked at.
            const bool exists = ::fstatat(current.get(), part, &status, AT_SYMLINK_NOFOLLOW) == 0;
            if (exists && S_ISLNK(status.st_mode)) {
                refuse(joined(parts, i + 1), Refusal::Reason::link, store);
                // Set after refuse(), whose logging and handler may change errno.
                errno = ELOOP;
            } else if (exists && !S_ISDIR(status.st_mode)) {
                refuse(joined(parts, i + 1), Refusal::Reason::notAFolder, store);
                errno = ENOTDIR;
            } else {
                // Without `make`, a folder that doesn't exist yet is an ordinary answer and isn't
                // logged.
                if (make || error != ENOENT)
                    qCWarning(lcFolders, "Couldn't open the folder %s (%s)", joined(parts, i + 1).c_str(),
                              std::strerror(error));
                errno = error;
            }
            return {};
        }
        if (const std::optional<Refusal::Reason> refused = checkOwn(child.get())) {
            refuse(joined(parts, i + 1), *refused, store);
            errno = *refused == Refusal::Reason::notAFolder ? ENOTDIR : EPERM;
            return {};
        }
        current = std::move(child);
    }
    return current;
}

} // namespace

FileDescriptor open(const std::string& folder, const std::string& ownRoot, bool make)
{
    return openBelow(folder, ownRoot, make, std::nullopt);
}

FileDescriptor open(const Place& place, bool make)
{
    return openBelow(place.folder, place.ownRoot, make, place.store);
}

Alert alert(const Refusal& refusal)
{
    // The reason and the store are chosen independently, so each text must be a full sentence that
    // reads well beside any of the other set.
    QString why;
    switch (refusal.reason) {
    case Refusal::Reason::link:
        why = tr("It is a symbolic link: VellFiles keeps its own files only in a folder of its own, so that no link "
                 "can lead them elsewhere.");
        break;
    case Refusal::Reason::notAFolder:
        why = tr("It isn’t a folder.");
        break;
    case Refusal::Reason::otherUser:
        why = tr("It belongs to another user.");
        break;
    case Refusal::Reason::openToOthers:
        why = tr("Other users can change what is in it.");
        break;
    case Refusal::Reason::insideOtherUsers:
        why = tr("It would be made in a folder of another user, who could then not use it.");
        break;
    }
    QString lost;
    switch (refusal.store) {
    case Store::settings:
        lost = tr("Settings changed until VellFiles quits aren’t kept.");
        break;
    case Store::data:
        lost = tr("The history of file changes and the records that let VellFiles finish interrupted work aren’t "
                  "kept until it quits.");
        break;
    case Store::caches:
        lost = tr("VellFiles works without its caches until it quits.");
        break;
    case Store::runtime:
        lost = tr("VellFiles works without its private channel to its helpers and other windows until it quits.");
        break;
    case Store::other:
        lost = tr("What VellFiles keeps there isn’t saved until it quits.");
        break;
    }
    return Alert {tr("VellFiles doesn’t use the folder “%1”.").arg(displayString(refusal.folder)), why + u' ' + lost,
                  {}};
}

bool wasRefused(const std::string& folder)
{
    auto& all = refusals();
    std::lock_guard guard(all.lock);
    // A refused folder covers what is below it: once "/h/.config/VellFiles" is refused,
    // "/h/.config/VellFiles/tabs" gives true as well.
    return std::ranges::any_of(all.told, [&folder](const std::string& refused) { return isAtOrBelow(folder, refused); });
}

void setRefusalHandler(std::function<void(const Refusal&)> handler)
{
    std::vector<Refusal> waiting;
    {
        auto& all = refusals();
        std::lock_guard guard(all.lock);
        // Set under the same lock that takes the waiting list: a refusal on another thread either
        // is in that list already or finds the new handler, so none is lost or told twice.
        all.handler = handler;
        if (handler)
            waiting = std::exchange(all.waiting, {});
    }
    // These are told on the thread that sets the handler, with the lock released so the handler
    // may call back into this code.
    for (const Refusal& refusal : waiting)
        handler(refusal);
}

} // namespace vf::ProgramFolder
