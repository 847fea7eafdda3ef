#include "FileOps/FileOps+Trash.h"
#include "FileOps/FileOps.h"

#include "History/OperationLog.h"
#include "Platform/UndoManager.h"

#include <QCoreApplication>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::FileOps {

namespace {

constexpr int kNewFileAttempts = 21;

URL recordCreation(const URL& target, const QString& actionName, UndoManager* undo, const CopyProviders& copies,
                   OperationLog* history)
{
    auto landed = LandedFiles::make({target});
    const HistoryKeys keys = landed->historyKeysNow({target});
    std::optional<QUuid> entry;
    if (history)
        entry = history->recordCreate(actionName, {target}, keys);
    if (undo)
        registerTrashUndo({target}, actionName, undo, entry, std::move(landed), copies, history);
    return target;
}

} // namespace

URL newFolder(const URL& in, UndoManager* undo, const CopyProviders& copies, OperationLog* history)
{
    if (copies.contains(in))
        throw insideArchiveError();
    const std::string name =
        nameText(QCoreApplication::translate("FileOps", "untitled folder", "Name of a new folder"), QStringLiteral("untitled folder"))
            .toStdString();
    const URL target = available(in.appendingPathComponent(name, true), false);
    if (::mkdir(target.path().c_str(), 0777) != 0)
        throw PosixError(errno);
    return recordCreation(target, QStringLiteral("New Folder"), undo, copies, history);
}

URL newFile(const URL& in, const std::string& extension, UndoManager* undo, const CopyProviders& copies,
            OperationLog* history)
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
            return recordCreation(target, QStringLiteral("New File"), undo, copies, history);
        }
        const int error = errno;
        if (error != EEXIST || attempt == kNewFileAttempts)
            throw PosixError(error);
    }
}

} // namespace vf::FileOps
