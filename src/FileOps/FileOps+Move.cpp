/*
 * Moves and renames items without replacing what is at the destination, records the moves in the
 * history and registers the steps that undo them. move refuses read-only copies, lets moveAll run
 * moveAllNow on a thread of its own, then logs and registers what was done; rename goes through it
 * as well. moveAllNow gives a chain to moveChain and takes other moves one by one through
 * movePlain. An undo step runs performMoveUndo, which hands over moveUndoWork and registers the
 * inverse step at once; the two share a LandedFiles that the work fills in.
 */
#include "FileOps/FileOps.h"

#include "History/OperationLog.h"
#include "Platform/MoveItem.h"
#include "Platform/UndoManager.h"
#include "Support/OwnThread.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <set>

#include <sys/stat.h>

namespace vf {

// A description given by the thrower wins over the text for the code. For an invalid name, `path`
// holds the name itself, as rename passes it.
QString FileOpsError::message() const
{
    if (!description.isEmpty())
        return description;
    switch (code) {
    case Code::fileWriteNoPermission:
        return QCoreApplication::translate("FileOps", "You don’t have permission to save the file.");
    case Code::fileWriteInvalidFileName:
        return QCoreApplication::translate("FileOps", "The file name “%1” is invalid.").arg(displayString(path));
    case Code::fileWriteFileExists:
        return QCoreApplication::translate("FileOps", "The file couldn’t be saved because a file with the same name already exists.");
    case Code::posix:
        return PosixError(posixCode).message();
    case Code::fileWriteUnknown:
        break;
    }
    return QCoreApplication::translate("FileOps", "The file couldn’t be saved.");
}

namespace FileOps {

namespace {

// What one undo or redo step needs. It is const once registered, and performMoveUndo derives the
// opposite step from a copy.
struct MoveUndoState {
    // In the direction already carried out; the step runs them reversed.
    std::vector<Move> moves;
    QString actionName;
    CopyProviders copies;
    std::optional<QUuid> entry;
    // Becomes null if the log is destroyed before the step runs.
    QPointer<OperationLog> history;
    // The undone mark the history entry gets when this step succeeds: true for an undo, false for
    // a redo.
    bool marksUndone = true;
    // Which item arrived at each destination, so that the step moves back only what is still
    // there.
    std::shared_ptr<LandedFiles> landed;
    CreatedFolders::Change containers = CreatedFolders::Change::none();
};

// A name the user may give an item: what Linux takes, every byte but "/" and NUL, at most 255
// of them, and not "." or "..". The bytes need not be UTF-8; ":" and controls are allowed, since
// other programs make such names and the list shows controls escaped.
bool isValidName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    // The length is given because a plain literal would end at the NUL, and only "/" would be
    // looked for.
    return name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

enum class Taken { free, sameItem, other };

// Tells a destination held by another item from one that is the item itself under a second
// spelling, by device and inode. In a case-insensitive folder, photo.jpg → Photo.jpg gives
// sameItem. If the item itself cannot be read, the answer is `other`.
Taken takenBy(const std::string& item, const std::string& destination)
{
    const auto there = FileIdentity::read(destination);
    if (!there) {
        struct stat status {};
        // Unreadable but present counts as taken.
        return ::lstat(destination.c_str(), &status) == 0 ? Taken::other : Taken::free;
    }
    const auto self = FileIdentity::read(item);
    return self && self->device == there->device && self->inode == there->inode ? Taken::sameItem : Taken::other;
}

// One move that never replaces. A destination that only differs in letter case and holds the same
// item (a case-insensitive folder, where the exclusive rename finds the item itself) goes through
// a parking name instead.
void movePlain(const Move& move)
{
    // An item goes into or out of a trash folder together with its put-back record, so that an
    // undo or redo leaves neither an item without a record nor a record without an item.
    const bool fromTrash = Trash::contains(move.first);
    const bool toTrash = Trash::contains(move.second);
    // Tested first, because a move within the trash would also match either of the single checks
    // below.
    if (fromTrash && toTrash) {
        Trash::moveWithin(move.first, move.second);
        return;
    }
    if (toTrash) {
        Trash::moveIn(move.first, move.second);
        return;
    }
    if (fromTrash) {
        Trash::moveOut(move.first, move.second);
        return;
    }
    const std::string from = move.first.path();
    const std::string to = move.second.path();
    const int error = Platform::renameExclusive(from, to);
    if (error == 0)
        return;
    // Only a taken destination that turns out to be the item itself goes on to parking; identical
    // paths and other errors fail here.
    if (error != EEXIST || from == to || takenBy(from, to) != Taken::sameItem)
        throw PosixError(error);
    const URL parked = parkingName(move.first);
    if (const int parking = Platform::renameExclusive(from, parked.path()))
        throw PosixError(parking);
    // Exclusive again: with the item parked, a `to` that still exists is something else, for
    // example a second hard link to the same file. It stays, and the item goes back.
    const int landing = Platform::renameExclusive(parked.path(), to);
    if (landing == 0)
        return;
    try {
        unpark(parked, move.first);
    } catch (...) {
        // The item keeps its parking name; the move's error says what went wrong.
    }
    throw PosixError(landing);
}

void setLanded(Identities& landed, const std::string& path, const std::optional<FileIdentity>& identity)
{
    if (identity)
        landed[path] = *identity;
    else
        landed.erase(path);
}

QCoro::Task<void> moveUndoWork(std::shared_ptr<const MoveUndoState> state, std::shared_ptr<LandedFiles> redoLanded);

// Registers the opposite step right away, before the work has reported anything. For {a → b, c →
// d} that step holds {d → c, b → a}.
void performMoveUndo(const std::shared_ptr<const MoveUndoState>& state, UndoManager& manager)
{
    // Still empty when the inverse step takes it. moveUndoWork enters just the moves that were
    // done, so the next step knows what arrived.
    auto redoLanded = LandedFiles::make();
    afterUndoWork([state, redoLanded] { return moveUndoWork(state, redoLanded); });

    auto inverse = std::make_shared<MoveUndoState>(*state);
    inverse->moves.clear();
    for (auto it = state->moves.rbegin(); it != state->moves.rend(); ++it)
        inverse->moves.emplace_back(it->second, it->first);
    inverse->landed = redoLanded;
    // Undo and redo alternate, so the mark flips with each step, and making folders turns into
    // removing them.
    inverse->marksUndone = !state->marksUndone;
    inverse->containers = state->containers.inverse();
    std::shared_ptr<const MoveUndoState> next = std::move(inverse);
    registerStep(state->actionName, &manager, [next](UndoManager& undo) { performMoveUndo(next, undo); });
}

QCoro::Task<void> moveUndoWork(std::shared_ptr<const MoveUndoState> state, std::shared_ptr<LandedFiles> redoLanded)
{
    std::vector<URL> destinations;
    for (const auto& move : state->moves)
        destinations.push_back(move.second);
    // Destinations that no longer hold the landed item are left out; the remaining moves still go
    // ahead.
    const std::vector<URL> holding = co_await state->landed->holding(destinations);
    std::set<std::string> held;
    for (const URL& url : holding)
        held.insert(url.path());
    std::vector<Move> back;
    // Last move first, so that places are freed in the opposite order to the one they were filled
    // in.
    for (auto it = state->moves.rbegin(); it != state->moves.rend(); ++it) {
        if (held.contains(it->second.path()))
            back.emplace_back(it->second, it->first);
    }
    if (back.empty())
        co_return;
    try {
        // Checked before any folder is made, so a refused step leaves the disk as it was.
        refuseReadOnly(back, state->copies);
    } catch (const Error& error) {
        reportUndoFailure(state->actionName, error);
        co_return;
    }
    // The moves need their destination folders, so these are made first; if one fails, no item is
    // moved.
    if (state->containers.kind() == CreatedFolders::Change::Kind::make) {
        std::exception_ptr failure;
        try {
            co_await state->containers.prepare(false);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            reportUndoFailure(state->actionName, failure);
            co_return;
        }
        // Remade folders have new identities. The history entry must learn them, or a later undo
        // from the history would not recognise the folders as its own.
        if (state->entry && state->history)
            state->history->updateContainerIdentities(*state->entry, state->containers.historyIdentities());
    }
    const MoveResult result = co_await moveAll(back);
    // Also after a failure, since the moves before it did happen and the inverse step has to know
    // them.
    for (const auto& move : result.done) {
        const auto found = result.landed.find(move.second.path());
        redoLanded->set(found == result.landed.end() ? std::nullopt : std::optional(found->second), move.second);
    }
    // Whether or not a move failed, the folders emptied by those that went are removed.
    if (state->containers.kind() == CreatedFolders::Change::Kind::remove)
        co_await state->containers.finish();
    // The mark changes only when all moves of the step went through.
    if (result.error)
        reportUndoFailure(state->actionName, result.error);
    else if (state->entry && state->history)
        state->history->setUndone(*state->entry, state->marksUndone);
}

} // namespace

const FileOpsError& insideArchiveError()
{
    // Built on the first call, so the text keeps the translation in force at that moment.
    static const FileOpsError error(
        FileOpsError::Code::fileWriteNoPermission,
        QCoreApplication::translate("FileOps", "Items in a read-only copy (an archive opened as a folder, or a "
                                               "container’s files) can’t be changed. Copy them out first."));
    return error;
}

// Looks at both ends of each move and throws before anything is moved, so one refused pair stops
// the whole batch.
void refuseReadOnly(const std::vector<Move>& moves, const CopyProviders& copies)
{
    for (const auto& [from, to] : moves) {
        if (copies.contains(from) || copies.contains(to))
            throw insideArchiveError();
    }
}

std::optional<FileIdentity> identity(const URL& beforeMoving)
{
    return FileIdentity::read(beforeMoving.path());
}

// Chooses the identity to remember for a moved item. A rename on one device keeps the inode, so
// the earlier reading is preferred: a file put in its place right after the move is then not
// mistaken for it. On another device the item is a new one, and the later reading counts. If one
// reading is missing, the other is used.
std::optional<FileIdentity> identity(const std::optional<FileIdentity>& before, const URL& movedTo)
{
    const auto after = FileIdentity::read(movedTo.path());
    if (!before)
        return after;
    if (!after || after->device == before->device)
        return before;
    return after;
}

// Blocks until done and does not throw for a failed move: the error comes back in the result
// beside the moves that were done before it.
MoveResult moveAllNow(const std::vector<Move>& moves)
{
    MoveResult result;
    if (moves.empty())
        return result;
    if (isChain(moves)) {
        // Read before anything moves, because in a chain a destination still holds another item.
        // Swapping a and b stores a's identity under b and b's under a.
        std::map<std::string, std::optional<FileIdentity>> before;
        for (const auto& [from, to] : moves)
            before.try_emplace(to.path(), FileIdentity::read(from.path()));
        MoveResult chain = moveChain(moves);
        // After a rollback, an item may be left under a numbered or parking name that is not in
        // `before`; its identity is then read where it is.
        for (const auto& move : chain.done) {
            const auto found = before.find(move.second.path());
            setLanded(chain.landed, move.second.path(),
                      identity(found == before.end() ? std::nullopt : found->second, move.second));
        }
        return chain;
    }
    for (const auto& move : moves) {
        const auto before = identity(move.first);
        try {
            movePlain(move);
        } catch (...) {
            result.error = std::current_exception();
            return result;
        }
        result.done.push_back(move);
        setLanded(result.landed, move.second.path(), identity(before, move.second));
    }
    return result;
}

QCoro::Task<MoveResult> moveAll(std::vector<Move> moves)
{
    auto work = [moves = std::move(moves)] { return moveAllNow(moves); };
    co_return co_await OwnThread::run(std::move(work));
}

// For callers that do their own bookkeeping: no history entry and no undo step. When it throws,
// earlier moves may already be done, and the caller has to find out which, as FileOps::undo does
// with wentBack.
QCoro::Task<void> moveAsPart(std::vector<Move> moves, CopyProviders copies)
{
    refuseReadOnly(moves, copies);
    const MoveResult result = co_await moveAll(std::move(moves));
    if (result.error)
        std::rethrow_exception(result.error);
}

QCoro::Task<void> move(std::vector<Move> moves, QString actionName, UndoManager* undoManager, OperationLog* log,
                       CopyProviders copies)
{
    // Either object may be destroyed while the task is suspended, so both are checked again after
    // the waits.
    const QPointer<UndoManager> undo(undoManager);
    const QPointer<OperationLog> history(log);
    refuseReadOnly(moves, copies);
    auto landed = LandedFiles::make();
    const MoveResult result = co_await moveAll(moves);
    std::vector<URL> destinations;
    for (const auto& move : result.done) {
        const auto found = result.landed.find(move.second.path());
        landed->set(found == result.landed.end() ? std::nullopt : std::optional(found->second), move.second);
        destinations.push_back(move.second);
    }
    // Runs even if a later move failed: what was done gets its entry and undo step before the
    // error is thrown.
    if (!result.done.empty()) {
        // This waits once more, so `history` and `undo` are tested after it.
        const HistoryKeys keys = co_await landed->historyKeys(destinations);
        std::optional<QUuid> entry;
        if (history)
            entry = history->recordMove(actionName, result.done, keys);
        if (undo)
            registerMoveUndo(result.done, actionName, undo, entry, copies, true, landed, history);
    }
    if (result.error)
        std::rethrow_exception(result.error);
}

QCoro::Task<URL> rename(URL item, std::string newName, UndoManager* undoManager, CopyProviders copies,
                        OperationLog* log)
{
    const QPointer<UndoManager> undo(undoManager);
    const QPointer<OperationLog> history(log);
    if (copies.contains(item))
        throw insideArchiveError();
    if (!isValidName(newName))
        throw FileOpsError(FileOpsError::Code::fileWriteInvalidFileName, {}, newName);
    const URL destination = item.deletingLastPathComponent().appendingPathComponent(newName, item.hasDirectoryPath());
    // The name is unchanged, so there is no move, entry or undo step.
    if (destination.path() == item.path())
        co_return item;
    // Gives a clearer message than the failed move would. It reserves nothing: if the name is
    // taken after this check, the exclusive rename in movePlain still refuses. A change of case
    // gives sameItem and passes.
    auto check = [from = item.path(), to = destination.path()] { return takenBy(from, to); };
    const Taken taken = co_await OwnThread::run(std::move(check));
    if (taken == Taken::other) {
        throw FileOpsError(FileOpsError::Code::fileWriteFileExists,
                           QCoreApplication::translate("FileOps", "The name “%1” is already taken. Please choose a different name.")
                               .arg(displayString(newName)),
                           destination.path());
    }
    std::vector<Move> moves;
    moves.emplace_back(item, destination);
    co_await move(std::move(moves), QStringLiteral("Rename"), undo, history, std::move(copies));
    co_return destination;
}

void registerMoveUndo(std::vector<Move> moves, QString actionName, UndoManager* undo, std::optional<QUuid> entry,
                      CopyProviders copies, bool marksUndone, std::shared_ptr<LandedFiles> landed, OperationLog* history,
                      CreatedFolders::Change containers)
{
    if (moves.empty())
        return;
    // Without a record from the caller, the items now at the destinations are taken as the ones
    // that landed, so this must be called before they can change.
    if (!landed) {
        std::vector<URL> destinations;
        for (const auto& move : moves)
            destinations.push_back(move.second);
        landed = LandedFiles::make(destinations);
    }
    if (!undo)
        return;
    auto state = std::make_shared<MoveUndoState>();
    state->moves = std::move(moves);
    state->actionName = actionName;
    state->copies = std::move(copies);
    state->entry = entry;
    state->history = history;
    state->marksUndone = marksUndone;
    state->landed = std::move(landed);
    state->containers = std::move(containers);
    // Const from here on, since the registered step and the work it starts share this state.
    std::shared_ptr<const MoveUndoState> step = std::move(state);
    registerStep(actionName, undo, [step](UndoManager& manager) { performMoveUndo(step, manager); });
}

} // namespace FileOps
} // namespace vf
