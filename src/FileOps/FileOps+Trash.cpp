/*
 * Moves items to the Trash, with history and undo for whatever was really moved. Requests are
 * first reduced to their outermost paths and filtered by canTrash(), then the volume check may
 * refuse the batch before anything moves, and only then are items moved one at a time. trash()
 * does this on the calling thread, while trashInBackground() and trashForUndo() hand the work to
 * OwnThread. A failure midway does not roll back: earlier moves are kept and reported, so the
 * callers must deal with them before the error.
 */
#include "FileOps/FileOps+Trash.h"

#include "Files/FileStatus.h"
#include "History/OperationLog.h"
#include "Platform/Error.h"
#include "Platform/UndoManager.h"
#include "Support/OwnThread.h"
#include "Support/RealPath.h"
#include "Support/Sounds.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QPointer>

#include <set>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf::FileOps {

namespace {

const QString kActionName = QStringLiteral("Move to Trash");

// identities[i] belongs to moved[i]. A failure can stand beside a non-empty moved list, so neither
// excludes the other.
struct Background {
    std::vector<Move> moved;
    std::vector<std::optional<FileIdentity>> identities;
    std::vector<URL> noTrash;
    std::exception_ptr failure;
};

Background trashItems(const std::vector<URL>& given, const CopyProviders& copies, const VolumeTest& volume)
{
    Background result;
    const auto items = trashable(given, copies);
    // trashable() says only that some item is a whole disk. The loop repeats its test to find
    // which one, for the error to name.
    if (!items) {
        URL disk;
        for (const URL& url : outermost(given)) {
            if (isWholeDisk(URL::fileURL(url.lexicallyStandardized().path()))) {
                disk = url;
                break;
            }
        }
        result.failure = std::make_exception_ptr(HoldsADisk(disk));
        return result;
    }
    if (auto refusal = RemovalVolume::refusal(*items, volume)) {
        result.failure = std::make_exception_ptr(*refusal);
        return result;
    }
    for (const URL& item : *items) {
        try {
            const Trash::Trashed trashed = Trash::moveIn(item);
            result.moved.emplace_back(item, trashed.item);
            // Read on the worker directly after the move, so that it describes the item as it
            // arrived and not as it may be by the time the coroutine resumes.
            result.identities.push_back(FileIdentity::read(trashed.item.path()));
        } catch (const Trash::Unavailable&) {
            // A missing Trash affects this item only, and the rest are still tried. Any other
            // error ends the loop.
            result.noTrash.push_back(item);
        } catch (...) {
            result.failure = std::make_exception_ptr(TrashFailed(item, std::current_exception()));
            break;
        }
    }
    return result;
}

OwnedTrash trashOwned(const std::vector<URL>& given, const std::function<bool(const URL&)>& owns,
                      const CopyProviders& copies, const VolumeTest& volume)
{
    OwnedTrash result;
    std::vector<URL> kept;
    // Ownership is filtered before outermost(). Given an unowned /a and an owned /a/b, the reverse
    // order would drop /a/b as lying inside /a, and then /a as unowned.
    for (const URL& item : given) {
        if (owns(item))
            kept.push_back(item);
    }
    std::vector<URL> items;
    for (const URL& item : outermost(kept)) {
        if (canTrash(item, copies) && owns(item))
            items.push_back(item);
    }
    if (auto refusal = RemovalVolume::refusal(items, volume)) {
        result.failure = std::make_exception_ptr(*refusal);
        return result;
    }
    for (const URL& item : items) {
        // Asked again just before each move, since ownership may have changed while earlier items
        // were moved.
        if (!owns(item))
            continue;
        try {
            const Trash::Trashed trashed = Trash::moveIn(item);
            result.moved.emplace_back(item, trashed.item);
            result.identities.push_back(FileIdentity::read(trashed.item.path()));
        } catch (const Trash::Unavailable&) {
            result.failure = std::make_exception_ptr(NoTrash({item}));
            break;
        } catch (...) {
            result.failure = std::current_exception();
            break;
        }
    }
    return result;
}

std::vector<URL> destinations(const std::vector<Move>& moves)
{
    std::vector<URL> urls;
    for (const auto& move : moves)
        urls.push_back(move.second);
    return urls;
}

} // namespace

QString TrashFull::message() const
{
    return PosixError(ENOSPC).message();
}

QString NoTrash::message() const
{
    //: Error when a disk cannot move files to the Trash
    return QCoreApplication::translate("FileOps", "The disk has no Trash.");
}

QString HoldsADisk::message() const
{
    return PosixError(EPERM).message();
}

// Rethrows the stored exception to regain its type and so its best text. A null cause or an
// exception of a foreign type ends at the general I/O error.
QString TrashFailed::reason() const
{
    try {
        if (cause)
            std::rethrow_exception(cause);
    } catch (const Error& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
    }
    return PosixError(EIO).message();
}

QString TrashFailed::message() const
{
    // The two-argument arg() fills both places in one pass, so a file name that itself contains
    // "%2" is left as it is.
    return QCoreApplication::translate("FileOps", "“%1” couldn’t be moved to the Trash: %2")
        .arg(displayString(item.lastPathComponent()), reason());
}

// Drops duplicates and items that lie inside another given item, since moving a folder takes its
// contents along. The order and the first spelling of each path are kept. The comparison is
// lexical and does not resolve symbolic links.
std::vector<URL> outermost(const std::vector<URL>& urls)
{
    std::vector<std::string> paths;
    std::set<std::string> seen;
    std::vector<URL> unique;
    for (const URL& url : urls) {
        std::string path = url.lexicallyStandardized().path();
        if (!seen.insert(path).second)
            continue;
        paths.push_back(std::move(path));
        unique.push_back(url);
    }
    std::vector<URL> result;
    for (std::size_t i = 0; i < unique.size(); ++i) {
        bool inside = false;
        for (std::size_t j = 0; j < paths.size() && !inside; ++j) {
            if (i == j)
                continue;
            // The closing slash makes the match end at a path component: "/a/b" covers "/a/b/c"
            // but not "/a/bc". The root already ends in one, and "//" would match nothing.
            const std::string prefix = paths[j] == "/" ? "/" : paths[j] + "/";
            inside = paths[i] != paths[j] && paths[i].starts_with(prefix);
        }
        if (!inside)
            result.push_back(unique[i]);
    }
    return result;
}

bool canTrash(const URL& url, const CopyProviders& copies)
{
    if (Trash::isTrash(url) || Trash::isTrashAnySpelling(url) || Trash::isInTrash(url))
        return false;
    // Repeats the test on the real path, for an item whose spelling hides that it lies in the
    // Trash.
    if (url.isFileURL() && Trash::isInTrash(URL::fileURL(RealPath::of(url.path()))))
        return false;
    return !copies.contains(url);
}

// Judges the URL as written, without the real path or other spellings, so true here does not
// promise that canTrash() agrees.
bool canTrashSpelled(const URL& url, const CopyProviders& copies)
{
    return !Trash::isTrash(url) && !Trash::isInTrash(url) && !copies.contains(url);
}

bool isWholeDisk(const URL& url)
{
    if (!url.isFileURL())
        return false;
    const std::string path = url.lexicallyStandardized().path();
    if (path == "/")
        return true;
    struct statx status {};
    // Links are not followed, so a symbolic link to a mount point counts as a link and not as a
    // disk. A path that cannot be examined is reported as no disk.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &status) != 0)
        return false;
    // The mask tells whether the kernel reports this attribute at all. Without that test, an
    // unsupported attribute would look like a plain "no".
    if (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Kernels before 5.8: the top of a disk is on another device than its parent.
    const auto parent = FileStatus::ofPath(RealPath::of(url.lexicallyStandardized().deletingLastPathComponent().path()));
    return parent && S_ISDIR(status.stx_mode)
        && FileStatus::device(*parent) != FileStatus::device(status);
}

// One whole disk rejects the entire batch with nullopt. An empty vector is different: no disk was
// found, but nothing given can be trashed.
std::optional<std::vector<URL>> trashable(const std::vector<URL>& urls, const CopyProviders& copies)
{
    const std::vector<URL> outer = outermost(urls);
    for (const URL& url : outer) {
        if (isWholeDisk(URL::fileURL(url.lexicallyStandardized().path())))
            return std::nullopt;
    }
    std::vector<URL> result;
    for (const URL& url : outer) {
        if (canTrash(url, copies))
            result.push_back(url);
    }
    return result;
}

QCoro::Task<void> trashInBackground(std::vector<URL> items, UndoManager* undoManager, CopyProviders copies,
                                    OperationLog* log, VolumeTest volume)
{
    const QPointer<UndoManager> undo(undoManager);
    const QPointer<OperationLog> history(log);
    auto work = [items = std::move(items), copies, volume = std::move(volume)] {
        return trashItems(items, copies, volume);
    };
    const Background result = co_await OwnThread::run(std::move(work));
    auto landed = LandedFiles::make();
    // Bounded by both lists, because reading an identity can fail after its move was already
    // noted, leaving one list longer.
    for (std::size_t i = 0; i < result.moved.size() && i < result.identities.size(); ++i)
        landed->set(result.identities[i], result.moved[i].second);
    // Completed moves are recorded before any error is thrown, so a batch that stopped halfway can
    // still be undone. A failure takes precedence over the list of items without a Trash.
    if (!result.moved.empty()) {
        const HistoryKeys keys = co_await landed->historyKeys(destinations(result.moved));
        std::optional<QUuid> entry;
        if (history)
            entry = history->recordMove(kActionName, result.moved, keys);
        if (undo)
            registerMoveUndo(result.moved, kActionName, undo, entry, copies, true, landed, history);
        Sounds::movedToTrash();
    }
    if (result.failure)
        std::rethrow_exception(result.failure);
    if (!result.noTrash.empty())
        throw NoTrash(result.noTrash);
}

// Registers no undo and writes no history. The failure comes back inside the result instead of
// being thrown, so the caller also learns which items did move.
QCoro::Task<OwnedTrash> trashForUndo(std::vector<URL> items, std::function<bool(const URL&)> owns,
                                     CopyProviders copies, VolumeTest volume)
{
    auto work = [items = std::move(items), owns = std::move(owns), copies, volume = std::move(volume)] {
        return trashOwned(items, owns, copies, volume);
    };
    OwnedTrash result = co_await OwnThread::run(std::move(work));
    if (!result.moved.empty())
        Sounds::movedToTrash();
    co_return result;
}

std::vector<Move> trash(const std::vector<URL>& given, UndoManager* undo, bool record, std::optional<QUuid> entry,
                        bool marksUndone, const CopyProviders& copies, OperationLog* history, const VolumeTest& volume)
{
    std::vector<URL> items;
    for (const URL& item : outermost(given)) {
        if (canTrash(item, copies))
            items.push_back(item);
    }
    if (auto refusal = RemovalVolume::refusal(items, volume))
        throw *refusal;
    auto landed = LandedFiles::make();
    std::vector<Move> moved;
    std::exception_ptr failure;
    for (const URL& item : items) {
        try {
            const Trash::Trashed trashed = Trash::moveIn(item);
            moved.emplace_back(item, trashed.item);
            // Noted item by item, so that the landed state covers each completed move even if a
            // later one fails.
            landed->record({trashed.item});
        } catch (const Trash::Unavailable&) {
            failure = std::make_exception_ptr(NoTrash({item}));
            break;
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }
    // With record set, the entry and marksUndone passed in are replaced by a new history entry and
    // true. Without it they go to the undo step as given, which lets an undo continue with its
    // existing entry.
    if (record) {
        entry.reset();
        if (!moved.empty() && history)
            entry = history->recordMove(kActionName, moved, landed->historyKeysNow(destinations(moved)));
        marksUndone = true;
    }
    if (!moved.empty()) {
        if (undo)
            registerMoveUndo(moved, kActionName, undo, entry, copies, marksUndone, landed, history);
        Sounds::movedToTrash();
    }
    // Thrown last, after the moves that succeeded have received their undo step.
    if (failure)
        std::rethrow_exception(failure);
    return moved;
}

void registerTrashUndo(std::vector<URL> created, QString actionName, UndoManager* undo, std::optional<QUuid> entry,
                       std::shared_ptr<LandedFiles> landed, CopyProviders copies, OperationLog* log)
{
    if (!undo)
        return;
    // Without a snapshot from the caller, the items are captured now, so changes made before this
    // call go unnoticed.
    if (!landed)
        landed = LandedFiles::make(created);
    const QPointer<OperationLog> history(log);
    // The step captures copies of its data and a QPointer to the log, as it may run long after
    // this call. The manager arrives as an argument and is not captured.
    registerStep(actionName, undo, [=](UndoManager& manager) {
        std::vector<URL> unchanged;
        for (const URL& item : created) {
            // Items that no longer match their captured state are left in place, so undoing a
            // creation does not trash later work. If none match, the step ends without touching
            // history.
            if (landed->holdsNow(item))
                unchanged.push_back(item);
        }
        if (unchanged.empty())
            return;
        try {
            // record is false, so no second history entry appears. Passing the manager lets
            // trash() register the step that moves the items back.
            trash(unchanged, &manager, false, entry, false, copies, history);
        } catch (...) {
            reportUndoFailure(actionName, std::current_exception());
            return;
        }
        // Reached only when trash() did not throw. After a failure the entry is not marked as
        // undone here, even if some items moved.
        if (entry && history)
            history->setUndone(*entry, true);
    });
}

} // namespace vf::FileOps
