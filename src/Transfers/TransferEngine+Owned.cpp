/*
 * Removes items a transfer made or moved, going only by recorded identities, and plans merges.
 * removeIfPresent() gets a checked parent folder from openOwnedParent() and passes it to
 * removeOwned() and removeOwnedTree(), which reach the disk through open descriptors and use full
 * paths only as keys into the Identities map. For a move, changedSinceCopy() compares original and
 * copy, flushCopy() gets the copy onto its disk and removeSource() takes the original away; in all
 * three an empty optional means success and a text says why the original stays. mergePlan() only
 * reads the disk.
 */
#include "Transfers/TransferEngine+Owned.h"

#include "FileOps/FileOps.h"
#include "Files/FileStatus.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MoveItem.h"
#include "Support/PathText.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <fts.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vf::TransferEngine {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

std::string prefixBelow(const std::string& path)
{
    return path == "/" ? path : path + "/";
}

// No status or no record counts as a mismatch, so what can't be shown to be the transfer's own is
// left alone.
bool hasIdentity(const std::optional<struct statx>& status, const Identities& created, const std::string& path)
{
    const auto recorded = created.find(path);
    return status && recorded != created.end() && FileIdentity::from(*status) == recorded->second;
}

QString reasonText(const char* text)
{
    return QCoreApplication::translate("TransferEngine", text, "Why a moved item’s original was kept, in parentheses");
}

QString uncheckedReason()
{
    return reasonText("it couldn’t be checked");
}

QString removeFailure()
{
    return QCoreApplication::translate("TransferEngine",
                                       "Copied, but the original couldn’t be removed: You don’t have permission");
}

// File systems that keep modification times in steps of two seconds, or may (FUSE hides which).
bool keepsCoarseTimes(const std::string& path)
{
    struct statfs status {};
    if (::statfs(path.c_str(), &status) != 0)
        return false;
    constexpr long kExfat = 0x2011BAB0;
    constexpr long kFuse = 0x65735546;
    const auto type = static_cast<long>(status.f_type);
    return type == MSDOS_SUPER_MAGIC || type == kExfat || type == kFuse;
}

// The original was written after its copy's time was taken. The copy takes the time the original
// had when it was opened, so a change during the copy makes the original newer, however little.
bool modifiedAfter(const struct statx& original, const std::string& originalPath, const struct statx& copy,
                   const std::string& copyPath)
{
    const auto& a = original.stx_mtime;
    const auto& b = copy.stx_mtime;
    // One coarse side is enough for the slack of two seconds: an original at 105 with a copy at
    // 103 passes, one at 106 counts as modified.
    if (keepsCoarseTimes(originalPath) || keepsCoarseTimes(copyPath))
        return a.tv_sec > b.tv_sec + 2;
    // A copy's disk that keeps whole seconds drops the fraction; others keep at least
    // microseconds (NTFS and SMB keep steps of 100 ns).
    if (b.tv_nsec == 0)
        return a.tv_sec > b.tv_sec;
    constexpr std::int64_t kStep = 1'000;
    const std::int64_t seconds = std::int64_t(a.tv_sec) - std::int64_t(b.tv_sec);
    if (seconds != 0)
        return seconds > 0;
    // The nanosecond fields are unsigned and are widened to signed first: 100 - 5,000 has to give
    // -4,900, not wrap to a huge difference. An original 900 ns ahead passes, one 1,100 ns ahead
    // doesn't.
    return std::int64_t(a.tv_nsec) - std::int64_t(b.tv_nsec) > kStep;
}

} // namespace

std::string fitting(const std::string& text, std::size_t maxBytes)
{
    return FileOps::fitting(text, maxBytes);
}

// Staying in the item's folder keeps a later rename within one folder. The shortened name gains 20
// bytes: a dot that hides it, an 11-byte tag and 8 random hex digits.
URL temporaryURL(const URL& url)
{
    const std::string digits = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper().toStdString();
    const std::string name = "." + fitting(url.lastPathComponent(), kTemporaryNameBytes) + ".vellfiles-" + digits;
    return url.deletingLastPathComponent().appendingPathComponent(name);
}

int rename(const URL& source, const URL& destination, bool supportsExclusiveRename)
{
    return Platform::renameExclusive(source.path(), destination.path(), supportsExclusiveRename);
}

URL trash(const URL& url)
{
    return Trash::moveIn(url).item;
}

URL trash(const URL& url, const URL& original)
{
    return Trash::moveInFrom(url, original).item;
}

QString trashMessage(const URL& url)
{
    return QCoreApplication::translate("TransferEngine", "“%1” couldn’t be moved to the Trash, so it wasn’t replaced")
        .arg(displayString(url.lastPathComponent()));
}

QString changedSince()
{
    return QCoreApplication::translate("TransferEngine", "The items have moved or been changed since.");
}

bool isPlainFolder(const URL& url)
{
    const auto status = FileStatus::ofPath(url.path());
    return status && FileStatus::isFolder(*status);
}

// No step is made for an entry to leave alone, nor for a folder on both sides, whose content takes
// its place in the list. A source folder that can't be opened gives an empty plan.
std::vector<MergeStep> mergePlan(const URL& source, const URL& destination)
{
    std::vector<MergeStep> steps;
    FileDescriptor folder(::open(source.path().c_str(), kFolderFlags));
    if (!folder)
        return steps;
    auto names = DirectoryEntryName::names(folder.get()).value_or(std::vector<std::string>{});
    // Bytes sort as Unicode scalars do; names that differ only in normal form are two names here.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name == ".DS_Store")
            continue;
        const URL from = source.appendingPathComponent(name);
        const URL to = destination.appendingPathComponent(name);
        const auto incoming = FileStatus::ofPath(from.path());
        if (!incoming)
            continue;
        const auto existing = FileStatus::ofPath(to.path());
        if (!existing) {
            steps.push_back({from, to, std::nullopt});
        } else if (isPlainFolder(from) && isPlainFolder(to)) {
            auto inner = mergePlan(from, to);
            steps.insert(steps.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
        } else if (FileStatus::isFolder(*incoming) != FileStatus::isFolder(*existing)) {
            steps.push_back({from, to, ConflictDecision::keepBoth});
        } else if (existing->stx_mtime.tv_sec < incoming->stx_mtime.tv_sec) {
            // Only a newer incoming item replaces, by whole seconds: 201.0 over 200.9 does, while
            // 200.9 over 200.1 gets no step and the existing item stays.
            steps.push_back({from, to, ConflictDecision::replace});
        }
    }
    return steps;
}

void removeIfPresent(const URL& url, const std::optional<URL>& root, const Identities& created, bool keepRootDirectory)
{
    if (created.empty())
        return;
    FileDescriptor parent(openOwnedParent(url, root.value_or(url), created));
    if (parent)
        removeOwned(url, parent.get(), created, keepRootDirectory);
}

// Answers an open descriptor that the caller must close, or -1. With root /d/A and item /d/A/x/f
// it opens /d, then A, then x; A and x must have their recorded identities, /d is taken as it is.
int openOwnedParent(const URL& item, const URL& root, const Identities& created)
{
    const std::string rootPath = root.path();
    const std::string rootParent = parentOf(rootPath);
    FileDescriptor current(::open(rootParent.c_str(), kFolderFlags));
    if (!current)
        return -1;
    const std::string itemPath = item.path();
    if (itemPath == rootPath)
        return current.release();
    if (!itemPath.starts_with(prefixBelow(rootPath)))
        return -1;
    // Starts with a slash unless the root's parent is the top folder, hence the skipping of empty
    // pieces below.
    std::string relative = parentOf(itemPath).substr(rootParent.size());
    std::string fullPath = rootParent;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string piece = relative.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        fullPath = joined(fullPath, piece);
        if (!created.contains(fullPath))
            return -1;
        // Opened relative to the folder before it and compared through its own descriptor, so a
        // later change of the path can't lead the walk elsewhere.
        FileDescriptor next(::openat(current.get(), piece.c_str(), kFolderFlags));
        if (!next || !hasIdentity(FileStatus::of(next.get()), created, fullPath))
            return -1;
        current = std::move(next);
    }
    return current.release();
}

void removeOwned(const URL& url, int parentFD, const Identities& created, bool keepRootDirectory)
{
    const std::string path = url.path();
    const std::string name = url.lastPathComponent();
    const auto status = FileStatus::at(parentFD, name);
    if (!hasIdentity(status, created, path))
        return;
    if (FileStatus::isFolder(*status)) {
        // The name may have changed hands since its status was read, so the opened folder is
        // compared once more.
        FileDescriptor folder(::openat(parentFD, name.c_str(), kFolderFlags));
        if (!folder || !hasIdentity(FileStatus::of(folder.get()), created, path))
            return;
        removeOwnedTree(folder.release(), name, path, parentFD, created, keepRootDirectory);
        return;
    }
    if (!keepRootDirectory)
        ::unlinkat(parentFD, name.c_str(), 0);
}

// Takes ownership of `fd`, whose identity the caller has checked. Each folder is visited twice:
// first its files go and its subfolders are stacked, then the folder itself goes. For A holding
// file f and folder S the order is f, S, A. `keep` spares the top folder, not its content.
void removeOwnedTree(int fd, const std::string& name, const std::string& path, int parentFD, const Identities& created,
                     bool keep)
{
    // Without recursion: one open descriptor per folder level of the current path. A folder's
    // entry stays below its children in the list, so it goes after its content.
    struct Entry {
        // Borrowed from the parent's entry, which stays in the list, and so open, until this one
        // is done.
        int parentFD;
        FileDescriptor fd;
        std::string name;
        std::string path;
        bool expanded;
        bool keep;
    };
    std::vector<Entry> work;
    work.push_back({parentFD, FileDescriptor(fd), name, path, false, keep});
    while (!work.empty()) {
        Entry entry = std::move(work.back());
        work.pop_back();
        if (entry.expanded) {
            entry.fd.reset();
            // Only an empty folder can be removed this way: an entry not on record, or one that
            // couldn't be removed, keeps its folder and those above it.
            if (!entry.keep)
                ::unlinkat(entry.parentFD, entry.name.c_str(), AT_REMOVEDIR);
            continue;
        }
        if (!entry.fd) {
            // A subfolder is opened only at its turn, so waiting siblings hold no descriptors; its
            // identity is checked again, as time has passed since the listing.
            entry.fd.reset(::openat(entry.parentFD, entry.name.c_str(), kFolderFlags));
            if (!entry.fd || !hasIdentity(FileStatus::of(entry.fd.get()), created, entry.path))
                continue;
        }
        if (!entry.keep) {
            // Entries can't be removed from a folder without write and search permission, so a
            // read-only one is opened up first: 0555 becomes 0755.
            if (const auto status = FileStatus::of(entry.fd.get()); status && (status->stx_mode & S_IRWXU) != S_IRWXU)
                ::fchmod(entry.fd.get(), (status->stx_mode & 07777) | S_IRWXU);
        }
        const int folder = entry.fd.get();
        const std::string folderPath = entry.path;
        entry.expanded = true;
        work.push_back(std::move(entry));
        for (const std::string& child : DirectoryEntryName::names(folder).value_or(std::vector<std::string>{})) {
            const std::string childPath = joined(folderPath, child);
            const auto status = FileStatus::at(folder, child);
            if (!hasIdentity(status, created, childPath))
                continue;
            if (FileStatus::isFolder(*status))
                work.push_back({folder, FileDescriptor(), child, childPath, false, false});
            else
                ::unlinkat(folder, child.c_str(), 0);
        }
    }
}

// Walks the original only, so extra entries in the copy don't matter; the first difference found
// ends the walk.
std::optional<QString> changedSinceCopy(const URL& source, const URL& copy, const ChangeTimes& recorded)
{
    std::string sourcePath = source.path();
    const std::string copyPath = copy.path();
    char* roots[] = {sourcePath.data(), nullptr};
    FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return uncheckedReason();
    // Once this is set the loop is left by break, not return, so that the walk still gets closed.
    std::optional<QString> reason;
    while (FTSENT* entry = ::fts_read(walk)) {
        if (entry->fts_info == FTS_DP)
            continue;
        if (entry->fts_info == FTS_DNR || entry->fts_info == FTS_NS || entry->fts_info == FTS_ERR) {
            reason = uncheckedReason();
            break;
        }
        const std::string path(entry->fts_path, entry->fts_pathlen);
        // For the original /d/A and the entry /d/A/x/f this is /x/f, ready to go behind the copy's
        // path; for the original itself it is empty.
        const std::string relative = path.substr(std::min(path.size(), sourcePath.size()));
        const std::string shownName = relative.empty() ? source.lastPathComponent() : relative.substr(1);
        const auto original = FileStatus::ofPath(path);
        if (!original)
            continue;
        const std::string counterpartPath = copyPath + relative;
        const auto counterpart = FileStatus::ofPath(counterpartPath);
        if (!counterpart || (original->stx_mode & S_IFMT) != (counterpart->stx_mode & S_IFMT)) {
            reason = reasonText("“%1” is new").arg(displayString(shownName));
            break;
        }
        bool modified = false;
        // The change time also catches a write whose modification time was set back. Only entries
        // with a recorded time are held to it, and folders aren't, as their content is walked
        // anyway. When it matches, the checks below still apply.
        const auto opened = recorded.find(path);
        if (opened != recorded.end() && !FileStatus::isFolder(*original)
            && opened->second != ChangeTimes::mapped_type(original->stx_ctime.tv_sec, original->stx_ctime.tv_nsec)) {
            modified = true;
        } else if (FileStatus::isRegularFile(*original)) {
            modified = original->stx_size != counterpart->stx_size
                || modifiedAfter(*original, path, *counterpart, counterpartPath);
        } else if (FileStatus::isSymbolicLink(*original)) {
            const auto a = readLink(path);
            const auto b = readLink(counterpartPath);
            modified = a.has_value() != b.has_value() || (a && *a != *b);
        }
        if (modified) {
            reason = reasonText("“%1” was modified").arg(displayString(shownName));
            break;
        }
    }
    ::fts_close(walk);
    return reason;
}

int flushDisk(const URL& destination)
{
    // syncfs() flushes the whole file system a descriptor is on, so the parent folder will do for
    // an item of any kind.
    FileDescriptor folder(::open(parentOf(destination.path()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        // A folder that cannot be opened for reading still lets the whole system be flushed.
        ::sync();
        // sync() reports no errors, so there is none to pass on.
        return 0;
    }
    return ::syncfs(folder.get()) == 0 ? 0 : errno;
}

std::optional<QString> flushCopy(const URL& destination)
{
    // The copy must be on its disk before the only other version goes: a power cut shortly
    // after a move would otherwise lose the item on both disks.
    if (const int error = flushDisk(destination))
        return QCoreApplication::translate("TransferEngine", "Copied, but the original couldn’t be removed: %1")
            .arg(describe(error));
    return std::nullopt;
}

std::optional<std::string> readLink(const std::string& path)
{
    // Linux link targets hold up to 4,095 bytes; they are compared whole, as bytes.
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    // readlink() cuts a long target silently and adds no closing null: a full buffer may hold a
    // cut target and counts as unread, and the string below is built by length.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target)
        return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

// The identity checks all come before the first removal, so a refusal by one of them leaves the
// original whole.
std::optional<QString> removeSource(const URL& source, const std::optional<URL>& destination,
                                    const std::optional<FileIdentity>& landed,
                                    const std::optional<TransferRetryTarget::PathIdentity>& sourceParent,
                                    const Identities& sourceIdentities)
{
    if (destination && landed && FileIdentity::read(destination->path()) != *landed)
        return removeFailure();
    if (sourceParent && FileIdentity::read(sourceParent->path) != sourceParent->identity)
        return removeFailure();
    // With no identities handed in, the present state is taken, and the checks below then catch
    // only what changes from here on.
    const Identities recorded = sourceIdentities.empty() ? snapshotIdentities(source) : sourceIdentities;
    const std::string sourcePath = source.path();
    // A source that is gone or replaced skips the removal; the exists() test below then tells the
    // two apart.
    if (const auto own = recorded.find(sourcePath);
        own != recorded.end() && FileIdentity::read(sourcePath) == own->second) {
        for (const auto& [path, identity] : recorded) {
            const auto current = FileIdentity::read(path);
            if (current && *current != identity)
                return removeFailure();
        }
        removeIfPresent(source, source, recorded, false);
    }
    // Entries added since aren't on record and keep their folders, so the source is still there
    // and that is reported.
    if (exists(source))
        return removeFailure();
    return std::nullopt;
}

} // namespace vf::TransferEngine
