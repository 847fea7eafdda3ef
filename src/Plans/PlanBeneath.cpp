/*
 * Opens the parent folder of each plan item relative to a descriptor of the base folder and
 * respells the item as a path through that descriptor. Opening happens in folder(), which fills
 * m_folders and m_spelled together; through() builds on the first, and back() reads the second to
 * undo the spelling. moveAll() puts both around the general move, while renameDirect() works on
 * descriptors and bare names. Spelled paths mean something only while this object lives, because
 * m_folders owns the descriptors they mention.
 */
#include "Plans/PlanBeneath.h"

#include "Files/FileStatus.h"
#include "Platform/MoveItem.h"
#include "Trash/Trash.h"

#include <QCoreApplication>

#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vf {

namespace {

constexpr std::string_view kDescriptors = "/proc/self/fd/";

// Kernels before openat2: one level at a time, refusing every link on the way.
int openLevels(int base, const std::string& relative)
{
    // The walk starts on a duplicate, so replacing or releasing `current` leaves the caller's base
    // descriptor alone.
    FileDescriptor current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    std::size_t at = 0;
    while (current && at < relative.size()) {
        // With no further slash, find() gives npos, which is capped to the length: "a/b" yields
        // "a", then "b", and `at` becomes 4 and ends the loop.
        const std::size_t slash = std::min(relative.find('/', at), relative.size());
        const std::string name = relative.substr(at, slash - at);
        // Stricter than RESOLVE_BENEATH: ".." is refused even where it would stay below the base.
        if (name == "..")
            return -EXDEV;
        if (!name.empty() && name != ".") {
            const int next = ::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // O_DIRECTORY with O_NOFOLLOW makes a link fail as ENOTDIR, hence the translation to
            // EXDEV. A plain file in that place gets the same answer.
            if (next < 0)
                return errno == ENOTDIR ? -EXDEV : -errno;
            current.reset(next);
        }
        at = slash + 1;
    }
    // An empty `current` can only mean that the duplication failed, since the loop returns its own
    // errors.
    return current ? current.release() : -errno;
}

// A descriptor of the folder below the base, or minus the error (EXDEV: it leads out).
int openBelow(int base, const std::string& relative)
{
    // Zeroed as a whole because the kernel rejects a nonzero mode when no file is being created.
    open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // Links that stay below the base are followed here, unlike in openLevels().
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        // EAGAIN means a concurrent rename or mount kept the kernel from proving that the path
        // stayed beneath, so the lookup is tried again.
        if (errno == EINTR || errno == EAGAIN)
            continue;
        if (errno == ENOSYS)
            return openLevels(base, relative);
        return -errno;
    }
}

} // namespace

QString LeadsOutside::message() const
{
    return QCoreApplication::translate("PlanTransaction", "A folder on its way now leads outside “%1”.")
        .arg(displayString(base.lastPathComponent()));
}

// A failed open is remembered rather than thrown; folder() throws it on first use. An empty
// m_basePath marks the unanchored case.
PlanBeneath::PlanBeneath(const URL& base) : m_base(base)
{
    if (base.isEmpty() || !base.isFileURL())
        return;
    m_basePath = base.lexicallyStandardized().path();
    m_baseFolder.reset(::open(m_basePath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_baseFolder)
        m_openError = errno;
}

int PlanBeneath::folder(const std::string& path)
{
    if (const auto found = m_folders.find(path); found != m_folders.end())
        return found->second.get();
    if (!m_baseFolder)
        throw PosixError(m_openError);
    std::string relative = ".";
    if (path != m_basePath) {
        // The trailing slash keeps "/a/bc" from passing as a folder below "/a/b". For base "/a/b",
        // "/a/b/x/y" becomes "x/y"; the root already ends in its slash.
        const std::string prefix = m_basePath == "/" ? m_basePath : m_basePath + "/";
        if (!path.starts_with(prefix))
            throw LeadsOutside(m_base);
        relative = path.substr(prefix.size());
    }
    const int fd = openBelow(m_baseFolder.get(), relative);
    if (fd == -EXDEV || fd == -ELOOP)
        throw LeadsOutside(m_base);
    if (fd < 0)
        throw PosixError(-fd);
    // Stored without a trailing slash, as in "/proc/self/fd/7", which is the form back() cuts out
    // for its lookup.
    m_spelled[std::string(kDescriptors) + std::to_string(fd)] = path;
    return m_folders.emplace(path, FileDescriptor(fd)).first->second.get();
}

URL PlanBeneath::through(const URL& url)
{
    if (m_basePath.empty())
        return url;
    // Comes before folder(), which would throw LeadsOutside for a trash folder that lies outside
    // the base.
    if (Trash::contains(url))
        return url;
    const URL standard = url.lexicallyStandardized();
    // Only the parent is opened and the name is appended as it is, so a destination need not exist
    // yet: "/base/sub/a.txt" becomes "/proc/self/fd/7/a.txt" when "sub" has descriptor 7.
    const int fd = folder(standard.deletingLastPathComponent().path());
    return URL::fileURL(std::string(kDescriptors) + std::to_string(fd) + "/" + standard.lastPathComponent(),
                        url.hasDirectoryPath());
}

FileOps::Move PlanBeneath::through(const FileOps::Move& move)
{
    return {through(move.first), through(move.second)};
}

URL PlanBeneath::back(const URL& spelled) const
{
    const std::string path = spelled.path();
    if (!path.starts_with(kDescriptors))
        return spelled;
    const std::size_t slash = path.find('/', kDescriptors.size());
    const auto found = m_spelled.find(path.substr(0, slash));
    if (found == m_spelled.end() || slash == std::string::npos)
        return spelled;
    // The remainder starts with a slash, so the root contributes nothing; otherwise "//name" would
    // result.
    const std::string folder = found->second == "/" ? std::string() : found->second;
    return URL::fileURL(folder + path.substr(slash), spelled.hasDirectoryPath());
}

FileOps::Move PlanBeneath::back(const FileOps::Move& move) const
{
    return {back(move.first), back(move.second)};
}

PlanBeneath::Direct PlanBeneath::renameDirect(const FileOps::Move& move)
{
    if (m_basePath.empty() || Trash::contains(move.first) || Trash::contains(move.second))
        return {};
    const URL from = move.first.lexicallyStandardized();
    const URL to = move.second.lexicallyStandardized();
    const int fromFolder = folder(from.deletingLastPathComponent().path());
    const int toFolder = folder(to.deletingLastPathComponent().path());
    const std::string fromName = from.lastPathComponent();
    const std::string toName = to.lastPathComponent();
    // Read before the rename, after which the old name no longer leads to the item. If it cannot
    // be read, the move still counts as handled, without an identity.
    const auto status = FileStatus::at(fromFolder, fromName);
    const int error = Platform::renameExclusive(fromFolder, fromName, toFolder, toName);
    if (error == EEXIST)
        return {};
    if (error != 0)
        throw PosixError(error);
    return {true, status ? std::optional<FileIdentity>(FileIdentity::from(*status)) : std::nullopt};
}

FileOps::MoveResult PlanBeneath::moveAll(const std::vector<FileOps::Move>& moves, std::optional<URL>& refused)
{
    std::vector<FileOps::Move> spelled;
    // All items are spelled before the first one moves, so a refusal leaves the disk as it was.
    for (const auto& move : moves) {
        try {
            spelled.push_back(through(move));
        } catch (...) {
            // The source is named even when it was the destination that could not be reached.
            refused = move.first;
            FileOps::MoveResult none;
            none.error = std::current_exception();
            return none;
        }
    }
    const FileOps::MoveResult result = FileOps::moveAllNow(spelled);
    FileOps::MoveResult own;
    own.error = result.error;
    for (const auto& move : result.done)
        own.done.push_back(back(move));
    // The keys are paths too and need translating, or they would mention descriptors that are gone
    // once this object is.
    for (const auto& [path, identity] : result.landed)
        own.landed[back(URL::fileURL(path)).path()] = identity;
    return own;
}

} // namespace vf
