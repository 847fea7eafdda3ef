/*
 * Registers undo steps, runs their asynchronous work one piece at a time, removes folders that are
 * empty again and passes failures to the installed presenter. Work enters through afterUndoWork,
 * which fills a process-wide queue that runUndoWork drains from a later turn of the event loop.
 * The queue and both presenters are function-local statics without a lock, so they rely on being
 * used from one thread. Folder removal touches none of that state and compares identities again
 * before each deletion.
 */
#include "FileOps/FileOps.h"

#include "Files/FileStatus.h"
#include "History/OperationLog.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <deque>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vf::FileOps {

namespace {

Q_LOGGING_CATEGORY(lcUndo, "vellfiles.undo")

// The one chain of undo work of the process: pieces run one at a time, in the order queued.
struct UndoWork {
    std::deque<std::function<QCoro::Task<void>()>> queued;
    bool running = false;
};

UndoWork& undoWork()
{
    static UndoWork work;
    return work;
}

QCoro::Task<void> runUndoWork()
{
    UndoWork& work = undoWork();
    while (!work.queued.empty()) {
        // The local keeps the callable alive across the await: a coroutine lambda's captures live
        // in its closure, not in the suspended body. Popping first lets work queued meanwhile line
        // up behind the rest.
        auto next = std::move(work.queued.front());
        work.queued.pop_front();
        try {
            co_await next();
        } catch (const std::exception& error) {
            qCWarning(lcUndo, "Undo work failed: %s", error.what());
        }
    }
    // Nothing suspends between finding the queue empty and this line, so on one thread no piece
    // can slip in and be left waiting.
    work.running = false;
}

AlertPresenter& presenter()
{
    static AlertPresenter shown = [](const QString& message, const QString& informativeText) {
        qCWarning(lcUndo, "%s: %s", qUtf8Printable(message), qUtf8Printable(informativeText));
    };
    return shown;
}

std::optional<FileIdentity> identityAt(int folder, const std::string& name)
{
    const auto status = FileStatus::at(folder, name);
    if (!status)
        return std::nullopt;
    return FileIdentity::from(*status);
}

// Empty but for ".DS_Store"? Listing errors count as not empty.
std::optional<bool> onlyDesktopStore(int folder)
{
    // closedir also closes the descriptor given to fdopendir, so a duplicate keeps the caller's
    // open. Both share one read position, hence the rewind before reading.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return std::nullopt;
    }
    ::rewinddir(dir);
    bool store = false;
    bool empty = true;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name == ".DS_Store") {
            store = true;
            continue;
        }
        empty = false;
        break;
    }
    const bool failed = empty && errno != 0;
    ::closedir(dir);
    if (failed || !empty)
        return std::nullopt;
    return store;
}

} // namespace

void registerStep(const QString& actionName, UndoManager* undo, std::function<void(UndoManager&)> body)
{
    if (!undo)
        return;
    undo->registerUndo(undo, std::move(body));
    undo->setActionName(OperationLog::displayName(actionName));
}

void registerLogMark(const QUuid& entry, bool undone, UndoManager& undo, OperationLog* log)
{
    const QPointer<OperationLog> history(log);
    // Registered with `undone` true, the undo writes true and registers false; the redo then
    // writes false and registers true. The QPointer turns null when the log is destroyed, and the
    // steps go on alternating without writing.
    undo.registerUndo(&undo, [entry, undone, history](UndoManager& manager) {
        if (history)
            history->setUndone(entry, undone);
        registerLogMark(entry, !undone, manager, history);
    });
}

void afterUndoWork(std::function<QCoro::Task<void>()> work)
{
    UndoWork& chain = undoWork();
    chain.queued.push_back(std::move(work));
    if (chain.running)
        return;
    // Set here and not in the loop, so a second call in the same turn only queues its piece
    // instead of starting another loop.
    chain.running = true;
    // Never inside the undo manager's call: the work starts on the next turn of the event loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { spawn(runUndoWork(), "undo work"); }, Qt::QueuedConnection);
}

bool undoWorkPending()
{
    return undoWork().running;
}

void removeEmptyFolders(const std::vector<URL>& folders, const Identities& identities)
{
    std::vector<URL> ordered = folders;
    // A folder's path is longer than its parent's: "/a/b" (4) goes before "/a" (2), so the parent
    // can become empty before its own turn.
    std::stable_sort(ordered.begin(), ordered.end(), [](const URL& a, const URL& b) {
        return QString::fromUtf8(a.path()).size() > QString::fromUtf8(b.path()).size();
    });
    for (const URL& folder : ordered) {
        const auto recorded = identities.find(folder.path());
        if (recorded == identities.end())
            continue;
        const FileDescriptor parent(
            ::open(folder.deletingLastPathComponent().path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent)
            continue;
        const std::string name = folder.lastPathComponent();
        const FileDescriptor opened(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!opened)
            continue;
        const auto status = FileStatus::of(opened.get());
        if (!status || FileIdentity::from(*status) != recorded->second)
            continue;
        const auto store = onlyDesktopStore(opened.get());
        if (!store)
            continue;
        // The name may have come to mean another folder during the listing. A name that is gone
        // yields no identity, which also counts as different.
        if (identityAt(parent.get(), name) != recorded->second)
            continue;
        if (*store)
            ::unlinkat(opened.get(), ".DS_Store", 0);
        // AT_REMOVEDIR removes empty folders only, so an item added since the listing makes this
        // call fail and the folder stays.
        if (identityAt(parent.get(), name) == recorded->second)
            ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
    }
}

QString undoFailureMessage(const QString& actionName)
{
    return QCoreApplication::translate("FileOps", "Couldn’t undo “%1”").arg(OperationLog::displayName(actionName));
}

void reportUndoFailure(const QString& actionName, const Error& error)
{
    if (presenter())
        presenter()(undoFailureMessage(actionName), error.message());
}

void reportUndoFailure(const QString& actionName, std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const Error& failure) {
        reportUndoFailure(actionName, failure);
    } catch (const std::exception& failure) {
        // An exception that is no Error has no text for the user: the alert shows the general EIO
        // message and the log gets the details.
        reportUndoFailure(actionName, PosixError(EIO));
        qCWarning(lcUndo, "Undo failed: %s", failure.what());
    }
}

namespace {

InsteadPresenter& insteadPresenter()
{
    // Starts empty, unlike presenter(), so until one is installed the overload with `instead`
    // falls back to the plain alert.
    static InsteadPresenter shown;
    return shown;
}

} // namespace

void reportUndoFailure(const QString& actionName, const Error& error, UndoInstead instead)
{
    if (!insteadPresenter()) {
        reportUndoFailure(actionName, error);
        return;
    }
    insteadPresenter()(undoFailureMessage(actionName), error.message(), std::move(instead));
}

InsteadPresenter setUndoInsteadPresenter(InsteadPresenter shown)
{
    return std::exchange(insteadPresenter(), std::move(shown));
}

AlertPresenter setUndoFailurePresenter(AlertPresenter shown)
{
    return std::exchange(presenter(), std::move(shown));
}

} // namespace vf::FileOps
