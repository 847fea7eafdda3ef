/*
 * Pins an item down by an open descriptor of its parent folder and the identities of both, and
 * later opens, examines or removes it only while these still match. The constructor opens the
 * parent and records the identities; choose and choosing run it on another thread. openItem,
 * verifiedItem and the argument-less remove begin with verifyParent, then look the name up
 * relative to the held descriptor instead of walking the path again. A mismatch is thrown as
 * ESTALE.
 */
#include "Files/ChosenFile.h"

#include "Platform/DirectoryEntryName.h"
#include "Support/PathSpelling.h"

#include "Files/FileStatus.h"
#include "Platform/Error.h"
#include "Support/OwnThread.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vf {

namespace {

using FileStatus::throwError;
using FileStatus::throwLastError;

// Folders nested deeper than this below a removed item are refused.
constexpr int kMaxRemovalDepth = 511;

std::string parentPathOf(const URL& url)
{
    return url.deletingLastPathComponent().path();
}

// Empty pieces are dropped: "/a//b/" gives "a" and "b", while "/" gives none, for which
// openDirectory returns the root itself.
std::vector<std::string> componentsOf(const std::string& path)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            pieces.emplace_back(path, start, end - start);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return pieces;
}

struct Chosen {
    std::shared_ptr<ChosenFile> file;
    std::exception_ptr error;
};

} // namespace

ChosenFile::ChosenFile(URL url, bool resolveParent)
    : m_url(std::move(url))
{
    const std::string name = m_url.lastPathComponent();
    if (!m_url.isFileURL() || name.empty() || name == "." || name == ".." || name == "/")
        throwError(EINVAL);
    const std::string parentPath = PathSpelling::system(parentPathOf(m_url));
    // With resolveParent, links in the parent's path are followed once, here. Without it the path
    // is kept unresolved, and openDirectory refuses a link anywhere in it.
    m_parentPath = resolveParent ? resolvedDirectory(parentPath) : parentPath;
    m_parent = openDirectory(m_parentPath);
    const auto parentStatus = FileStatus::of(m_parent.get());
    if (!parentStatus)
        throwError(ESTALE);
    m_parentIdentity = FileIdentity::from(*parentStatus);
    const auto itemStatus = FileStatus::at(m_parent.get(), name);
    if (!itemStatus)
        throwLastError();
    m_identity = FileIdentity::from(*itemStatus);
}

QCoro::Task<std::shared_ptr<ChosenFile>> ChosenFile::choose(URL url)
{
    auto work = [url = std::move(url)] {
        try {
            return Chosen{std::make_shared<ChosenFile>(url), nullptr};
        } catch (...) {
            // The failure crosses back from the thread as a value and is rethrown in the coroutine
            // once it resumes.
            return Chosen{nullptr, std::current_exception()};
        }
    };
    Chosen chosen = co_await OwnThread::run(std::move(work));
    if (chosen.error)
        std::rethrow_exception(chosen.error);
    co_return chosen.file;
}

QCoro::Task<std::shared_ptr<ChosenFile>> ChosenFile::choosing(URL url)
{
    try {
        co_return co_await choose(std::move(url));
    } catch (const Error&) {
        // Any Error becomes a null pointer, which the caller has to check for; other exceptions
        // still pass through.
        co_return std::shared_ptr<ChosenFile>();
    }
}

std::string ChosenFile::resolvedDirectory(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        throwLastError();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

FileDescriptor ChosenFile::openDirectory(const std::string& path)
{
    FileDescriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        throwError(EIO);
    // O_NOFOLLOW covers only the last component of a path, so one open of the whole path would
    // follow links in the middle. Opening piece by piece applies it to each: for "/a/b/c", "a" and
    // "b" are opened with O_PATH and "c" for reading.
    const std::vector<std::string> pieces = componentsOf(path);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (piece == "." || piece == "..")
            throwError(EINVAL);
        // Folders on the way are only passed through, so they need search permission only; the
        // last one is opened for reading so that it can be listed.
        const bool last = i + 1 == pieces.size();
        const int access = last ? O_RDONLY : O_PATH;
        FileDescriptor next(::openat(current.get(), piece.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // Saved first, because the status lookup below may change errno.
            int code = FileStatus::lastError();
            // With O_PATH a link on the way is refused as "not a folder"; call it what it is.
            if (code == ENOTDIR) {
                const auto status = FileStatus::at(current.get(), piece);
                if (status && FileStatus::isSymbolicLink(*status))
                    code = ELOOP;
            }
            throwError(code);
        }
        current = std::move(next);
    }
    return current;
}

void ChosenFile::verifyParent() const
{
    std::string resolved;
    try {
        resolved = resolvedDirectory(parentPathOf(m_url));
    } catch (const PosixError&) {
        throwError(ESTALE);
    }
    // Catches a path that now leads elsewhere: if a link on the way pointed to "/data/a" when the
    // item was chosen and points to "/data/b" now, the strings differ.
    if (resolved != m_parentPath)
        throwError(ESTALE);
    FileDescriptor fresh;
    try {
        fresh = openDirectory(m_parentPath);
    } catch (const PosixError&) {
        throwError(ESTALE);
    }
    // The same path can hold a new folder after a rename or a delete, so the identity is compared
    // as well.
    const auto status = FileStatus::of(fresh.get());
    if (!status || FileIdentity::from(*status) != m_parentIdentity)
        throwError(ESTALE);
}

FileDescriptor ChosenFile::openItem(struct statx& status) const
{
    verifyParent();
    const std::string name = m_url.lastPathComponent();
    // O_PATH never blocks on a device or pipe and, with O_NOFOLLOW, opens a link as itself.
    FileDescriptor item(::openat(m_parent.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!item)
        throwLastError();
    // The identity is read from the open descriptor, so the caller gets the very item that was
    // checked, even if the name is replaced afterwards. `status` is written only on success.
    const auto found = FileStatus::of(item.get());
    if (!found || FileIdentity::from(*found) != m_identity)
        throwError(ESTALE);
    status = *found;
    return item;
}

struct statx ChosenFile::verifiedItem() const
{
    verifyParent();
    // Only the status is returned and nothing is held open, so it describes this moment. A missing
    // item is reported as ESTALE here, while openItem passes on the error of the open.
    const auto status = FileStatus::at(m_parent.get(), m_url.lastPathComponent());
    if (!status || FileIdentity::from(*status) != m_identity)
        throwError(ESTALE);
    return *status;
}

namespace {

// Every name of the folder but "." and "..", as bytes, so none is left out; a listing that
// cannot be completed throws instead of returning fewer names.
std::vector<std::string> listedNames(int folder)
{
    auto names = DirectoryEntryName::names(folder);
    if (!names)
        throwError(names.error());
    return std::move(*names);
}

} // namespace

std::vector<ChosenFile::Entry> ChosenFile::entries(int folder)
{
    std::vector<Entry> result;
    for (auto& name : listedNames(folder)) {
        const auto status = FileStatus::at(folder, name);
        // The entry vanished after it was listed.
        if (!status)
            throwError(ESTALE);
        result.push_back({std::move(name), FileIdentity::from(*status)});
    }
    return result;
}

std::vector<std::string> ChosenFile::names(int folder)
{
    return listedNames(folder);
}

void ChosenFile::remove() const
{
    verifyParent();
    remove(m_parent.get(), m_url.lastPathComponent(), m_identity, 0);
}

// Works depth first: a folder's contents go before the folder, each item checked against the
// identity recorded when its parent was listed. There is no roll-back, so an exception midway
// leaves the items already removed gone.
void ChosenFile::remove(int folder, const std::string& name, const FileIdentity& identity, int depth)
{
    const auto status = FileStatus::at(folder, name);
    if (!status || FileIdentity::from(*status) != identity)
        throwError(ESTALE);
    const bool isFolder = FileStatus::isFolder(*status);
    if (isFolder) {
        // The chosen item has depth 0, so a folder at depth 511 is still entered and one at 512 is
        // refused. Each level keeps its folder open during the recursion, so this also bounds the
        // descriptors in use.
        if (depth > kMaxRemovalDepth)
            throwError(ELOOP);
        FileDescriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner)
            throwLastError();
        // The name could have been replaced between the lookup and the open; this confirms that
        // the folder about to be emptied is the expected one.
        const auto innerStatus = FileStatus::of(inner.get());
        if (!innerStatus || FileIdentity::from(*innerStatus) != identity)
            throwError(ESTALE);
        // The list is complete before the first removal. An item added later is not in it, so it
        // is left alone and the removal of the folder below fails.
        for (const Entry& entry : entries(inner.get()))
            remove(inner.get(), entry.name, entry.identity, depth + 1);
    }
    // Emptying a folder can take long, so the name is checked once more right before it is
    // unlinked.
    const auto again = FileStatus::at(folder, name);
    if (!again || FileIdentity::from(*again) != identity)
        throwError(ESTALE);
    if (::unlinkat(folder, name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0)
        throwLastError();
}

} // namespace vf
