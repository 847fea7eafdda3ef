// Undoing a past entry of the history, through the file operations that move and trash its items.
#include "FileOps/FileOps.h"

#include "FileOps/FileOps+Trash.h"
#include "History/OperationLog.h"
#include "Platform/Error.h"
#include "Platform/UndoManager.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QPointer>

#include <set>

#include <cerrno>

namespace vf {

namespace {

FileOpsError cannotUndo(const OperationLog::Entry& entry)
{
    return FileOpsError(FileOpsError::Code::fileWriteUnknown,
                        QCoreApplication::translate("OperationLog", "“%1” can’t be undone: its items have moved or changed since.")
                            .arg(entry.displayName()));
}

// The mover of a log made without one: refuses read-only copies, then moves in order and fails
// with the first error after the moves before it were done.
QCoro::Task<void> moveWithFileOps(std::vector<OperationLog::Move> moves, CopyProviders copies)
{
    co_await FileOps::moveAsPart(std::move(moves), std::move(copies));
}

// The step that reverts an undo: it moves the items this undo placed, while they are still
// those, along the performed moves reversed, and clears the entry's undone mark.
void registerRedo(OperationLog& log, const OperationLog::Entry& target, const std::vector<OperationLog::Move>& performed,
                  UndoManager* undo, const std::shared_ptr<CreatedFolders>& containers)
{
    if (performed.empty())
        return;
    std::vector<URL> destinations;
    for (const auto& move : performed)
        destinations.push_back(move.second);
    auto landed = LandedFiles::make(destinations);
    if (!undo)
        return;
    FileOps::registerMoveUndo(performed, target.name, undo, target.id, log.copies(), false, std::move(landed), &log,
                              CreatedFolders::Change::make(containers));
}

// A missing Trash, or a disk too full for its records, names every created item still in place,
// not only the one the Trash refused: the window offers what can be done with all of them.
// Other failures pass unchanged.
std::exception_ptr namingAllLeft(std::exception_ptr failure, const OperationLog::Entry& target,
                                 const std::vector<OperationLog::Move>& performed)
{
    const auto left = [&] {
        std::set<URL> went;
        for (const auto& move : performed)
            went.insert(move.first);
        std::vector<URL> still;
        for (const std::string& path : target.created) {
            if (!went.contains(URL::fileURL(path)))
                still.push_back(URL::fileURL(path));
        }
        return still;
    };
    try {
        std::rethrow_exception(failure);
    } catch (const FileOps::NoTrash&) {
        return std::make_exception_ptr(FileOps::NoTrash(left()));
    } catch (const PosixError& error) {
        if (error.code == ENOSPC)
            return std::make_exception_ptr(FileOps::TrashFull(left()));
        return failure;
    } catch (...) {
        return failure;
    }
}

} // namespace

QCoro::Task<void> FileOps::undo(OperationLog& history, HistoryEntry entry, UndoManager* undoManager)
{
    using Entry = OperationLog::Entry;
    using Move = OperationLog::Move;
    using MoveItems = OperationLog::MoveItems;
    const QPointer<OperationLog> self(&history);
    // The entry as the log holds it now; none once it has gone.
    auto current = [&history](const QUuid& id) -> std::shared_ptr<const Entry> {
        for (const auto& held : history.entries()) {
            if (held->id == id)
                return held;
        }
        return nullptr;
    };
    const QPointer<UndoManager> undo(undoManager);
    const QUuid id = entry.id;
    const std::shared_ptr<const Entry> found = current(id);
    if (!found)
        throw cannotUndo(entry);
    const Entry first = *found;
    const bool allowed = co_await history.canUndo(first);
    if (!self || !allowed)
        throw cannotUndo(entry);
    const std::shared_ptr<const Entry> now = current(id);
    if (!now || !now->sameItems(first) || now->undone || history.undoing().contains(id))
        throw cannotUndo(entry);
    const Entry target = *now;
    history.undoing().insert(id);
    history.retireTransfer(id);
    const std::shared_ptr<CreatedFolders> containers = co_await CreatedFolders::recorded(target.containers, target.identityKeys());
    if (!self)
        co_return;

    // Until the undo has finished, a crash leaves the entry partly undone rather than looking
    // untouched or whole.
    history.setPartlyUndone(id, true);
    std::vector<Move> performed;
    std::exception_ptr failure;
    if (!target.created.empty()) {
        std::vector<URL> created;
        for (const std::string& path : target.created)
            created.push_back(URL::fileURL(path));
        // Only what is still the item the change made; an item edited in place still is.
        auto owns = [target](const URL& url) { return target.expectation(url.path()).matches(url.path()); };
        const FileOps::OwnedTrash trashed = co_await FileOps::trashForUndo(std::move(created), std::move(owns), history.copies());
        if (!self)
            co_return;
        performed = trashed.moved;
        if (trashed.failure) {
            registerRedo(history, target, performed, undo, containers);
            if (performed.empty())
                history.setPartlyUndone(id, false);
            history.undoing().erase(id);
            std::rethrow_exception(namingAllLeft(trashed.failure, target, performed));
        }
    }
    auto compute = [target] { return OperationLog::movesBack(target); };
    const std::vector<Move> back = co_await OwnThread::run(std::move(compute));
    if (!self)
        co_return;
    if (!back.empty()) {
        const MoveItems mover = history.moveItems() ? history.moveItems() : MoveItems([copies = history.copies()](std::vector<Move> moves, QString) {
            return moveWithFileOps(std::move(moves), copies);
        });
        try {
            co_await mover(back, QStringLiteral("Undo ") + target.name);
            performed.insert(performed.end(), back.begin(), back.end());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
    }
    if (failure) {
        auto check = [back] { return OperationLog::wentBack(back); };
        const std::vector<Move> went = co_await OwnThread::run(std::move(check));
        if (!self)
            co_return;
        performed.insert(performed.end(), went.begin(), went.end());
        registerRedo(history, target, performed, undo, containers);
        if (performed.empty())
            history.setPartlyUndone(id, false);
        history.undoing().erase(id);
        std::rethrow_exception(failure);
    }
    // The folders the change made, once they are empty again and still the recorded ones.
    co_await containers->removeEmpty();
    if (!self)
        co_return;
    history.setUndone(id, true);
    registerRedo(history, target, performed, undo, containers);
    history.undoing().erase(id);
}

} // namespace vf
