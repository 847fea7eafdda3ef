/*
 * Creates an empty folder or file under a free name and makes the creation undoable. makeFolder()
 * and makeFile() do the blocking disk work and touch neither the log nor the undo manager.
 * newFolder() and newFile() record the result directly, while newItemInBackground() runs the disk
 * work through OwnThread and records once it has finished. Both routes write history before undo,
 * because the undo step carries the id of the history entry.
 */
#include "FileOps/FileOps+Trash.h"
#include "FileOps/FileOps.h"

#include "History/OperationLog.h"
#include "Platform/UndoManager.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QPointer>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::FileOps {

namespace {

// Counts calls to open, the first included: when the 21st also meets an existing item, makeFile()
// throws EEXIST.
constexpr int kNewFileAttempts = 21;

URL recordCreation(const URL& target, const QString& actionName, UndoManager* undo, const CopyProviders& copies,
                   OperationLog* history)
{
    // The state of the new item is captured right after creation; the undo step later compares
    // against it and leaves a changed item alone.
    auto landed = LandedFiles::make({target});
    const HistoryKeys keys = landed->historyKeysNow({target});
    std::optional<QUuid> entry;
    if (history)
        entry = history->recordCreate(actionName, {target}, keys);
    if (undo)
        registerTrashUndo({target}, actionName, undo, entry, std::move(landed), copies, history);
    return target;
}

// The new item on disk, not yet recorded. Blocking.
URL makeFolder(const URL& in, const CopyProviders& copies)
{
    if (copies.contains(in))
        throw insideArchiveError();
    const std::string name =
        nameText(QCoreApplication::translate("FileOps", "untitled folder", "Name of a new folder"), QStringLiteral("untitled folder"))
            .toStdString();
    const URL target = available(in.appendingPathComponent(name, true), false);
    // mkdir fails on an existing name, so a folder that appeared since available() looked is never
    // taken for the new one. That EEXIST is thrown rather than retried. The process umask narrows
    // the mode.
    if (::mkdir(target.path().c_str(), 0777) != 0)
        throw PosixError(errno);
    return target;
}

URL makeFile(const URL& in, const std::string& extension, const CopyProviders& copies)
{
    if (copies.contains(in))
        throw insideArchiveError();
    const URL base = in.appendingPathComponent(newFileName(extension));
    for (int attempt = 1;; ++attempt) {
        const URL target = available(base, false);
        // Never over an existing item, also one made since the free name was found.
        const int fd = ::open(target.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return target;
        }
        // EEXIST means another item took the name in between, so the search starts again from the
        // base name. Other errors would not change with a new name and are thrown at once.
        const int error = errno;
        if (error != EEXIST || attempt == kNewFileAttempts)
            throw PosixError(error);
    }
}

} // namespace

URL newFolder(const URL& in, UndoManager* undo, const CopyProviders& copies, OperationLog* history)
{
    return recordCreation(makeFolder(in, copies), QStringLiteral("New Folder"), undo, copies, history);
}

URL newFile(const URL& in, const std::string& extension, UndoManager* undo, const CopyProviders& copies,
            OperationLog* history)
{
    return recordCreation(makeFile(in, extension, copies), QStringLiteral("New File"), undo, copies, history);
}

namespace {

// Carries the outcome from the worker to the coroutine. makeItem() sets exactly one of the two
// members, so the item may be read once failure is known to be null.
struct Made {
    std::optional<URL> item;
    std::exception_ptr failure;
};

Made makeItem(const URL& in, bool folder, const std::string& extension, const CopyProviders& copies)
{
    Made made;
    try {
        made.item = folder ? makeFolder(in, copies) : makeFile(in, extension, copies);
    } catch (...) {
        made.failure = std::current_exception();
    }
    return made;
}

QString creationName(bool folder)
{
    return folder ? QStringLiteral("New Folder") : QStringLiteral("New File");
}

} // namespace

QCoro::Task<URL> newItemInBackground(URL in, bool folder, std::string extension, UndoManager* undoManager,
                                     CopyProviders copies, OperationLog* log)
{
    // Both objects can be destroyed while the coroutine is suspended. A QPointer then turns null
    // and that recording step is skipped, where a raw pointer would dangle.
    const QPointer<UndoManager> undo(undoManager);
    const QPointer<OperationLog> history(log);
    auto work = [in, folder, extension = std::move(extension), copies] { return makeItem(in, folder, extension, copies); };
    const Made made = co_await OwnThread::run(std::move(work));
    // Rethrown before any recording, so a failed creation leaves no history entry and no undo
    // step.
    if (made.failure)
        std::rethrow_exception(made.failure);
    // No braced lists in this coroutine: g++ 12 fails on their arrays here.
    const std::vector<URL> items(1, *made.item);
    const QString actionName = creationName(folder);
    auto landed = LandedFiles::make(items);
    const HistoryKeys keys = co_await landed->historyKeys(items);
    std::optional<QUuid> entry;
    if (history)
        entry = history->recordCreate(actionName, items, keys);
    if (undo)
        registerTrashUndo(items, actionName, undo, entry, std::move(landed), copies, history);
    co_return items.front();
}

} // namespace vf::FileOps
