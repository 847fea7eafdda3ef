/*
 * Turns finished copies and moves into undo and redo steps, and carries out the moves that undo,
 * redo and the operation history ask for. Undoing a transfer first sends the created copies to the
 * Trash, then moves items back, by plain renames when source and target disks match and otherwise
 * through a queue job. A `Step` is shared between the work that fills in its outcome and the
 * inverse registered beforehand, which waits for that outcome before reversing it. File identities
 * travel with the moves, so that a path now holding another item is left alone. The queue is held
 * through a `QPointer` and checked again after waits, since a step can outlive it.
 */
#include "Queue/TransferUndo.h"

#include "FileOps/FileOps+Trash.h"
#include "FileOps/FileOps.h"
#include "Footprints/FolderSizer.h"
#include "History/OperationLog.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Queue/TransferJob.h"
#include "Queue/TransferQueue.h"
#include "Support/OwnThread.h"
#include "Transfers/TransferConflict.h"
#include "Transfers/TransferEngine+Owned.h"
#include "Transfers/TransferEngine.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>
#include <set>

#include <cerrno>

namespace vf::TransferUndo {

namespace {

Q_LOGGING_CATEGORY(lcTransferUndo, "vellfiles.queue.undo")

using Change = CreatedFolders::Change;
using Planned = std::pair<std::vector<TransferMove>, Expected>;
using PlanMoves = std::function<QCoro::Task<Planned>()>;

// Bounds the retries in `renameOnOneDisk`: a name found free can be taken before the rename
// happens, and without a limit the loop could go on for as long as that repeats.
constexpr int kRenameAttempts = 64;

// One rename that keeps the Trash records with their items: out of the Trash the record goes,
// into it one is written. 0, or the errno.
int renameKeepingRecords(const URL& from, const URL& to)
{
    // Exceptions become error numbers because `renameOnOneDisk` acts on the answer: 0 is done,
    // EEXIST means try another name, anything else ends the attempts for that item. The source is
    // tested first, so a rename within the Trash goes through `moveOut`.
    try {
        if (Trash::contains(from)) {
            Trash::moveOut(from, to);
            return 0;
        }
        if (Trash::contains(to)) {
            Trash::moveIn(from, to);
            return 0;
        }
    } catch (const PosixError& error) {
        return error.code;
    } catch (...) {
        // An exception without an error number of its own must not look like success or like a
        // taken name, so it becomes a plain I/O error.
        return EIO;
    }
    return TransferEngine::rename(from, to);
}

// Carries out one step's moves and tells how: `Nothing` when no move is left or the queue is gone,
// `Renamed` when they were done here, `Moving` when a queue job has them and may still be running.
// The parameters are taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<Step::Outcome> start(std::vector<TransferMove> moves, Expected expected, Change change,
                                 QPointer<TransferQueue> queue, std::optional<QUuid> entry)
{
    // Without a recorded identity there is no telling whether the path still holds the same item,
    // so such a move is dropped.
    std::erase_if(moves, [&](const TransferMove& move) { return !expected.contains(move.from.path()); });
    if (moves.empty() || !queue)
        co_return Step::Nothing{};
    try {
        co_await change.prepare(true);
    } catch (...) {
        // Moves into a folder still missing fail one by one.
    }
    // The queue may have gone during the wait above, hence the second check. The entry is brought
    // up to date before the moves, with the identities the change holds after preparing its
    // folders.
    if (entry && queue)
        queue->history().updateContainerIdentities(*entry, change.historyIdentities());
    // The closure gets copies: if the renames turn out not to be possible, the original lists are
    // still needed for the job below.
    auto work = [moves, expected] { return renameOnOneDisk(moves, expected); };
    auto renamed = co_await OwnThread::run(std::move(work));
    if (renamed) {
        Step::Renamed outcome;
        // The two lists run in parallel: identity i belongs to the item that landed at move i's
        // target, which can differ from the target asked for.
        for (std::size_t i = 0; i < renamed->first.size(); ++i)
            outcome.landed.set(renamed->second[i], renamed->first[i].to);
        outcome.moves = std::move(renamed->first);
        co_await change.finish();
        // A rename changes the size of the folder it leaves and of the one it enters. The set
        // keeps a folder shared by many moves from being invalidated more than once.
        std::set<URL> parents;
        for (const TransferMove& move : outcome.moves) {
            for (const URL& parent : {move.from.deletingLastPathComponent(), move.to.deletingLastPathComponent()}) {
                if (parents.insert(parent).second)
                    FolderSizer::invalidate(parent);
            }
        }
        co_return outcome;
    }
    if (!queue)
        co_return Step::Nothing{};
    // Reached when some move crosses disks, with nothing renamed yet, so the job gets the whole
    // list. It gets no undo manager and logs no history: the inverse of this step is registered
    // separately, and the entry that exists already stands for the operation.
    auto job = queue->enqueue(std::move(moves), std::nullopt, TransferMode::move, std::nullopt, nullptr,
                              ConflictResolver::keepBoth, false, std::nullopt, {}, nullptr, expected);
    if (!job)
        co_return Step::Nothing{};
    // The folder change is completed only when the job ends, as the items are still on their way
    // until then. The callback can't suspend, so it uses `finishNow` in place of the awaited
    // `finish`.
    job->onFinish = [change](TransferJob&) { change.finishNow(); };
    co_return Step::Moving{std::move(job)};
}

void registerInverse(std::shared_ptr<Step> step, const QString& actionName, UndoManager& undo, Change change,
                     QPointer<TransferQueue> queue, std::optional<QUuid> entry);

// What `examine` learns on its thread, handed back in one piece so that the choice between a
// direct move and a job is made afterwards by the awaiting coroutine.
struct Crossing {
    bool acrossDisks = false;
    Expected expected;   // the items to move, as they are now
};

// Blocks.
Crossing examine(const std::vector<OperationLog::Move>& moves)
{
    Crossing crossing;
    for (const auto& [from, to] : moves) {
        // The target itself need not exist yet, so its folder stands for the disk it will be on.
        const auto here = TransferEngine::device(from);
        const auto there = TransferEngine::device(to.deletingLastPathComponent());
        // One crossing move is enough to send the whole list through a job. A device that can't be
        // read doesn't count as a crossing.
        if (here && there && *here != *there)
            crossing.acrossDisks = true;
        // An item that can't be read gets no entry, so the job receives no identity for it.
        if (const auto identity = FileIdentity::read(from.path()))
            crossing.expected.emplace(from.path(), *identity);
    }
    return crossing;
}

// Moves items for the history and returns normally only when the work is complete; on the job path
// anything less ends in an exception. A caller can therefore take a normal return to mean that
// every move was done.
QCoro::Task<void> moveForHistory(std::vector<OperationLog::Move> moves, QPointer<TransferQueue> queue)
{
    const CopyProviders copies = queue ? queue->copies() : CopyProviders();
    FileOps::refuseReadOnly(moves, copies);
    auto work = [moves] { return examine(moves); };
    Crossing crossing = co_await OwnThread::run(std::move(work));
    // Without a crossing, or without a queue to run a job, the move is made directly. Otherwise it
    // becomes a job that is listed and waits its turn for the disk like the others.
    if (!crossing.acrossDisks || !queue) {
        co_await FileOps::moveAsPart(std::move(moves), copies);
        co_return;
    }
    std::vector<TransferMove> items;
    for (const auto& [from, to] : moves)
        items.push_back(TransferMove{from, to});
    // Counted before the list is moved into the job; afterwards its size can't be relied on.
    const std::size_t wanted = items.size();
    auto job = queue->enqueue(std::move(items), std::nullopt, TransferMode::move, std::nullopt, nullptr,
                              ConflictResolver::keepBoth, false, std::nullopt, {}, nullptr, crossing.expected);
    if (!job)
        throw FileOpsError(FileOpsError::Code::fileWriteUnknown);
    co_await job->finished();
    // Both tests are needed: with 3 moves wanted and 2 completed, a job in the finished state
    // still falls through to the failure below.
    if (job->completedMoves().size() == wanted && job->state() == TransferState::finished)
        co_return;
    // Cancelling is thrown as its own type, so that a caller can tell it from a failure.
    if (job->state() == TransferState::cancelled)
        throw Cancelled();
    throw FileOpsError(FileOpsError::Code::fileWriteUnknown, job->failureSummary().value_or(job->statusText()));
}

// Runs one undo or redo: waits for `reversed` to settle, moves back what still holds the item that
// landed there, and settles `step` so that the next inverse can do the same.
QCoro::Task<void> reverseWork(std::shared_ptr<Step> reversed, std::shared_ptr<Step> step, Change change,
                              QPointer<TransferQueue> queue, std::optional<QUuid> entry)
{
    auto [moves, expected] = co_await reversed->landed();
    // Later moves may depend on earlier ones. After A to B and then C to A, the way back must be A
    // to C first and B to A second; in the original order B would find A taken and land under
    // another name.
    std::ranges::reverse(moves);
    for (TransferMove& move : moves)
        move = move.reversed();
    step->outcome = co_await start(std::move(moves), std::move(expected), change, queue, entry);
    // The outcome must be set before the waiters are released: `landed()` looks at it on resuming
    // and takes a missing one as nothing moved.
    step->waiters.release();
}

// Keeps undo and redo alternating. When the manager runs the registered step, a fresh `Step` is
// made and its own inverse registered before any file work starts, so the opposite action is
// available at once. It carries the inverse folder change, so folders made in one direction are
// removed in the other.
void registerInverse(std::shared_ptr<Step> step, const QString& actionName, UndoManager& undo, Change change,
                     QPointer<TransferQueue> queue, std::optional<QUuid> entry)
{
    FileOps::registerStep(actionName, &undo, [step, actionName, change, queue, entry](UndoManager& manager) {
        auto next = std::make_shared<Step>();
        registerInverse(next, actionName, manager, change.inverse(), queue, entry);
        FileOps::afterUndoWork([step, next, change, queue, entry] { return reverseWork(step, next, change, queue, entry); });
    });
}

// The counterpart of `reverseWork` for a first undo: the moves come from a plan, not from an
// earlier step, but the step is settled in the same order.
QCoro::Task<void> performWork(std::shared_ptr<Step> step, PlanMoves plan, Change change, QPointer<TransferQueue> queue,
                              std::optional<QUuid> entry)
{
    auto [moves, expected] = co_await plan();
    step->outcome = co_await start(std::move(moves), std::move(expected), change, queue, entry);
    step->waiters.release();
}

// Returns the step before its work is done; its outcome is empty until `performWork` sets it. With
// no undo manager the work still runs, but no inverse is registered.
std::shared_ptr<Step> perform(const QString& actionName, UndoManager* undo, Change change, QPointer<TransferQueue> queue,
                              std::optional<QUuid> entry, PlanMoves plan)
{
    auto step = std::make_shared<Step>();
    if (undo)
        registerInverse(step, actionName, *undo, change.inverse(), queue, entry);
    FileOps::afterUndoWork([step, plan, change, queue, entry] { return performWork(step, plan, change, queue, entry); });
    return step;
}

// Free functions have no class to supply a translation context, so the strings here share the one
// named below.
QString tr(const char* text)
{
    return QCoreApplication::translate("TransferUndo", text);
}

// Deletes for good what the copies made, entry by entry: only what is still as it was made,
// and the folders holding nothing else; whatever was added or changed since stays.
QCoro::Task<void> deleteCopies(std::vector<URL> copies, LandedFiles::Identities made, QPointer<TransferQueue> queue,
                               std::optional<QUuid> entry)
{
    // Deleting and checking touch the disk, so both run on a thread of their own. The result comes
    // from looking afterwards: a copy that had already vanished counts as gone, and a folder kept
    // for something added to it doesn't.
    auto work = [copies, made] {
        for (const URL& copy : copies)
            TransferEngine::removeIfPresent(copy, std::nullopt, made);
        std::vector<URL> gone;
        for (const URL& copy : copies) {
            if (!TransferEngine::exists(copy))
                gone.push_back(copy);
        }
        return gone;
    };
    const std::vector<URL> gone = co_await OwnThread::run(std::move(work));
    // Folders of copies that stay are invalidated too, because part of what such a copy held may
    // have been deleted.
    std::set<URL> parents;
    for (const URL& copy : copies) {
        if (parents.insert(copy.deletingLastPathComponent()).second)
            FolderSizer::invalidate(copy.deletingLastPathComponent());
    }
    // The entry is done with once its copies are gone: nothing is left to undo.
    if (queue && entry && gone.size() == copies.size())
        queue->history().setUndone(*entry, true);
    if (gone.size() < copies.size())
        qCInfo(lcTransferUndo) << copies.size() - gone.size() << "copies were changed since and stay";
}

// The receipts of this session's transfers by their history entry, so an undo from the history
// knows what a copy made. Held weakly: a receipt lives as long as its job or its undo step.
std::map<QUuid, std::weak_ptr<Receipt>>& receiptsByEntry()
{
    static std::map<QUuid, std::weak_ptr<Receipt>> receipts;
    return receipts;
}

// Receipts that have died are swept out on each call, which keeps the map from growing with every
// transfer. A receipt without a history entry has no key and isn't remembered.
void rememberReceipt(const std::shared_ptr<Receipt>& receipt)
{
    auto& receipts = receiptsByEntry();
    std::erase_if(receipts, [](const auto& held) { return held.second.expired(); });
    if (receipt->historyEntry)
        receipts[*receipt->historyEntry] = receipt;
}

// The list must not be empty. The folder of the first copy is named for all of them.
QString trashlessWhy(const std::vector<URL>& copies)
{
    const QString folder = copies.front().deletingLastPathComponent().displayName();
    return tr("The copies in “%1” are on a disk without a Trash, so they can’t be moved to the Trash.").arg(folder);
}

// Needs a non-empty list for the same reason as `trashlessWhy`.
QString fullWhy(const std::vector<URL>& copies)
{
    const QString folder = copies.front().deletingLastPathComponent().displayName();
    return tr("The disk holding the copies in “%1” is full, so they can’t be moved to the Trash.").arg(folder);
}

// Deleting for good what the copies made, asked first.
FileOps::UndoInstead deletion(std::vector<URL> copies, LandedFiles::Identities made, QPointer<TransferQueue> queue,
                              std::optional<QUuid> entry)
{
    // The callers check that something is left before asking for this, since `front()` needs a
    // first copy.
    const QString folder = copies.front().deletingLastPathComponent().displayName();
    FileOps::UndoInstead instead;
    instead.button = tr("Delete the copies");
    instead.question = copies.size() == 1
        ? tr("Delete “%1” for good?").arg(copies.front().displayName())
        : tr("Delete the %1 copies in “%2” for good?").arg(QLocale().toString(qlonglong(copies.size())), folder);
    instead.questionDetail = tr("Only what the copy made is deleted; anything added or changed since stays. "
                                "You can’t undo this action.");
    instead.confirm = tr("Delete");
    // Nothing is deleted until this is called. It keeps its own lists, as the undo that made the
    // offer has usually ended by then.
    instead.perform = [copies, made, queue, entry] {
        spawn(deleteCopies(copies, made, queue, entry), "TransferUndo::deleteCopies");
    };
    return instead;
}

// A copy onto a disk without a Trash, or one too full for the Trash's records, can't be undone
// into the Trash: say why, and offer to delete what the copy made instead, asking first.
void offerDeletion(const QString& actionName, const Error& failure, QString why, std::vector<URL> copies,
                   LandedFiles::Identities made, QPointer<TransferQueue> queue, std::optional<QUuid> entry)
{
    // The user gets the explanation, while the log keeps the message of the failure behind it.
    const FileOpsError reason(FileOpsError::Code::fileWriteUnknown, std::move(why));
    qCInfo(lcTransferUndo) << "Undo of" << actionName << "stopped:" << failure.message();
    FileOps::reportUndoFailure(actionName, reason, deletion(std::move(copies), std::move(made), queue, entry));
}

// Sends the copies to the Trash (settling the trash step), then works out the moves back. When
// the Trash refuses, the user is told why.
QCoro::Task<Planned> trashThenPlan(std::shared_ptr<Step> trashStep, std::vector<URL> created,
                                   std::vector<TransferMove> moved, std::vector<TransferMove> replaced,
                                   std::function<bool(const URL&)> owns, Expected recorded, CopyProviders copies,
                                   QString actionName, LandedFiles::Identities made, QPointer<TransferQueue> queue,
                                   std::optional<QUuid> entry)
{
    // The copies go first because the paths they leave are what `movesBack` needs to know: a
    // replaced item can return only to a place that is free.
    const FileOps::OwnedTrash trashed = co_await FileOps::trashForUndo(created, owns, copies);
    Step::Renamed outcome;
    std::vector<URL> vacated;
    for (std::size_t i = 0; i < trashed.moved.size(); ++i) {
        const auto& [from, to] = trashed.moved[i];
        outcome.moves.push_back(TransferMove{from, to});
        // The identity list may be shorter than the list of moves; an item beyond its end is
        // recorded without one.
        outcome.landed.set(i < trashed.identities.size() ? trashed.identities[i] : std::nullopt, to);
        vacated.push_back(from);
    }
    // Settled before the failure is looked at: even when only some copies reached the Trash, a
    // redo waiting on this step must be able to bring those back.
    trashStep->outcome = std::move(outcome);
    trashStep->waiters.release();
    if (trashed.failure) {
        // A failure can come partway. With 3 copies created and 1 trashed, the offer to delete
        // covers the other 2 only.
        std::set<URL> went(vacated.begin(), vacated.end());
        std::vector<URL> left;
        for (const URL& url : created) {
            if (!went.contains(url))
                left.push_back(url);
        }
        try {
            std::rethrow_exception(trashed.failure);
        } catch (const FileOps::NoTrash& failure) {
            if (!left.empty()) {
                // Worked out in a statement of its own: within a single call, `left` could be
                // moved from before its first name was read.
                QString why = trashlessWhy(left);
                offerDeletion(actionName, failure, std::move(why), std::move(left), std::move(made), queue, entry);
            } else {
                FileOps::reportUndoFailure(actionName, failure);
            }
        } catch (const PosixError& failure) {
            // Deleting needs no room, and frees what the copies took.
            if (failure.code == ENOSPC && !left.empty()) {
                QString why = fullWhy(left);
                offerDeletion(actionName, failure, std::move(why), std::move(left), std::move(made), queue, entry);
            } else {
                FileOps::reportUndoFailure(actionName, failure);
            }
        } catch (...) {
            FileOps::reportUndoFailure(actionName, std::current_exception());
        }
    }
    // The moves back are planned even after a Trash failure, as items that were moved don't depend
    // on the copies. The checks look at the disk, so they run off this thread.
    auto work = [moved, replaced, vacated, owns] { return movesBack(moved, replaced, vacated, owns); };
    std::vector<TransferMove> back = co_await OwnThread::run(std::move(work));
    co_return Planned{std::move(back), std::move(recorded)};
}

// An undo that moved nothing leaves the history entry as it was, so it can still be undone
// from the history once the cause (a missing Trash, say) is gone.
QCoro::Task<void> markUndone(std::shared_ptr<Step> trashStep, std::shared_ptr<Step> moveStep,
                             QPointer<TransferQueue> queue, QUuid entry, QString actionName)
{
    if (!queue)
        co_return;
    if (!trashStep->movedSomething() && !moveStep->movedSomething()) {
        qCInfo(lcTransferUndo) << "Undo of" << actionName << "moved nothing; its history entry stays not undone";
        co_return;
    }
    // Without a job the work was over by the time the step settled, so the entry can be marked at
    // once.
    const auto* moving = moveStep->outcome ? std::get_if<Step::Moving>(&*moveStep->outcome) : nullptr;
    if (!moving || !moving->job) {
        queue->history().setUndone(entry, true);
        co_return;
    }
    // The items go back in a job that may be cut short: until it has brought everything back the
    // entry is partly undone, and stays so when it ends early.
    const std::shared_ptr<TransferJob> job = moving->job;
    const bool trashed = trashStep->movedSomething();
    queue->history().setPartlyUndone(entry, true);
    // Settles the entry when the job ends. With 5 sources, 5 completed moves make it undone; 3
    // leave it partly undone; none takes the mark away, unless copies went to the Trash, in which
    // case part of the undo did happen.
    auto settle = [queue, entry, trashed](TransferJob& ended) {
        if (!queue)
            return;
        OperationLog& history = queue->history();
        // Looked up again by its id, because the entry may have left the log while the job ran.
        const auto found = std::ranges::find_if(history.entries(), [&](const auto& e) { return e->id == entry; });
        // A redo meanwhile has taken the mark away.
        if (found == history.entries().end() || !(*found)->partlyUndone)
            return;
        if (ended.state() == TransferState::finished && ended.completedMoves().size() == ended.sources().size())
            history.setUndone(entry, true);
        else if (!trashed && ended.completedMoves().empty())
            history.setPartlyUndone(entry, false);
    };
    // A job that has already ended won't report its end again, so it is settled here.
    if (!isActive(job->state())) {
        settle(*job);
        co_return;
    }
    // The callback already there, which completes the folder change set up in `start`, is kept and
    // runs first.
    job->onFinish = [earlier = std::move(job->onFinish), settle](TransferJob& ended) {
        if (earlier)
            earlier(ended);
        settle(ended);
    };
}

// Undoes a transfer as two steps, copies to the Trash and items back to their places, each with
// its own inverse so that a redo can reverse both.
void undoReceipt(const std::shared_ptr<Receipt>& receipt, const std::shared_ptr<CreatedFolders>& containers,
                 const QString& actionName, QPointer<TransferQueue> queue, UndoManager& undo)
{
    receipt->wasUndone = true;
    const Change change = containers && !containers->urls().empty() ? Change::remove(containers) : Change::none();
    auto trashStep = std::make_shared<Step>();
    // This step carries no folder change and no entry: the move step has both, and the containers
    // must be dealt with once, not twice.
    registerInverse(trashStep, actionName, undo, Change::none(), queue, std::nullopt);
    const CopyProviders copies = queue ? queue->copies() : CopyProviders();
    const std::optional<QUuid> entry = receipt->historyEntry;
    // The plan runs later, so it takes copies of the receipt's lists as they are now.
    PlanMoves plan = [trashStep, created = receipt->created(), moved = receipt->moved(), replaced = receipt->replaced(),
                      owns = receipt->landed().owns(), recorded = receipt->landed().recorded(), copies, actionName,
                      made = receipt->made(), queue, entry] {
        return trashThenPlan(trashStep, created, moved, replaced, owns, recorded, copies, actionName, made, queue, entry);
    };
    auto moveStep = perform(actionName, &undo, change, queue, entry, std::move(plan));
    if (entry && queue) {
        // Has to come after the work queued by `perform`: a step without an outcome counts as
        // having moved nothing, and the entry would then stay not undone.
        FileOps::afterUndoWork([trashStep, moveStep, queue, id = *entry, actionName] {
            return markUndone(trashStep, moveStep, queue, id, actionName);
        });
        FileOps::registerLogMark(*entry, false, undo, &queue->history());
    }
    undo.setActionName(OperationLog::displayName(actionName));
}

} // namespace

// Only a receipt still alive from this session, with a record of what was made, leads to an offer
// to delete; otherwise the answer is a reason alone.
TrashlessOffer trashlessOffer(QPointer<TransferQueue> queue, const QUuid& entry, const std::vector<URL>& left)
{
    if (left.empty())
        return {tr("The disk has no Trash."), std::nullopt};
    const auto found = receiptsByEntry().find(entry);
    const std::shared_ptr<Receipt> receipt = found == receiptsByEntry().end() ? nullptr : found->second.lock();
    if (receipt && !receipt->made().empty())
        return {trashlessWhy(left), deletion(left, receipt->made(), queue, entry)};
    // What the copy made inside its folders is no longer known: nothing is offered that could
    // delete more than that.
    if (left.size() == 1)
        return {tr("“%1” is on a disk without a Trash, so it can’t be moved to the Trash.").arg(left.front().displayName()),
                std::nullopt};
    return {tr("The items in “%1” are on a disk without a Trash, so they can’t be moved to the Trash.")
                .arg(left.front().deletingLastPathComponent().displayName()),
            std::nullopt};
}

// Follows `trashlessOffer`, but falls back on the system's own message for a full disk.
TrashlessOffer fullDiskOffer(QPointer<TransferQueue> queue, const QUuid& entry, const std::vector<URL>& left)
{
    const QString full = PosixError(ENOSPC).message();
    if (left.empty())
        return {full, std::nullopt};
    const auto found = receiptsByEntry().find(entry);
    const std::shared_ptr<Receipt> receipt = found == receiptsByEntry().end() ? nullptr : found->second.lock();
    if (receipt && !receipt->made().empty())
        return {fullWhy(left), deletion(left, receipt->made(), queue, entry)};
    // Nothing is offered that could delete more than the copy made: the reason alone.
    return {full, std::nullopt};
}

// The mover may outlive the queue. It holds a guarded pointer, and `moveForHistory` then moves
// directly with no copy providers.
OperationLog::MoveItems historyMover(TransferQueue& queue)
{
    return [queue = QPointer<TransferQueue>(&queue)](std::vector<OperationLog::Move> moves, QString) {
        return moveForHistory(std::move(moves), queue);
    };
}

// The moves that can still be reversed, with the recorded identities. It waits for the step to
// settle, and for its job if there is one, then drops each move whose target no longer holds what
// landed there.
QCoro::Task<std::pair<std::vector<TransferMove>, Expected>> Step::landed()
{
    if (!outcome)
        co_await waiters.waitForRelease();
    if (!outcome)
        co_return {};
    if (const auto* renamed = std::get_if<Renamed>(&*outcome)) {
        std::vector<URL> targets;
        for (const TransferMove& move : renamed->moves)
            targets.push_back(move.to);
        // A copy is used across the wait below, so the list stays the same whatever happens to the
        // step meanwhile.
        const Renamed kept = *renamed;
        const std::vector<URL> holding = co_await kept.landed.holding(targets);
        const std::set<URL> held(holding.begin(), holding.end());
        std::vector<TransferMove> moves;
        for (const TransferMove& move : kept.moves) {
            if (held.contains(move.to))
                moves.push_back(move);
        }
        co_return {std::move(moves), kept.landed.recorded()};
    }
    if (const auto* moving = std::get_if<Moving>(&*outcome)) {
        const std::shared_ptr<TransferJob> job = moving->job;
        // An undo asked for during the job takes effect after it. Only completed moves count: if 2
        // of 5 were made before it was cancelled, at most those 2 are reversed.
        co_await job->finished();
        std::vector<URL> targets;
        for (const TransferMove& move : job->completedMoves())
            targets.push_back(move.to);
        const std::vector<URL> holding = co_await job->landed().holding(targets);
        const std::set<URL> held(holding.begin(), holding.end());
        std::vector<TransferMove> moves;
        for (const TransferMove& move : job->completedMoves()) {
            if (held.contains(move.to))
                moves.push_back(move);
        }
        co_return {std::move(moves), job->landed().recorded()};
    }
    co_return {};
}

// A step handed to a job counts as having moved something even if the job has brought nothing back
// yet; `markUndone` corrects the entry when the job ends.
bool Step::movedSomething() const
{
    if (!outcome)
        return false;
    if (const auto* renamed = std::get_if<Renamed>(&*outcome))
        return !renamed->moves.empty();
    return std::holds_alternative<Moving>(*outcome);
}

// May be called again for the same receipt: the entry of the earlier call is passed on to
// `recordTransfer`, and `undoRegistered` prevents a second undo step. Logging comes before the
// undo checks, so a transfer without an undo manager still reaches the history.
void registerReceipt(const std::shared_ptr<Receipt>& receipt, const QString& actionName, UndoManager* undo,
                     bool logHistory, std::shared_ptr<CreatedFolders> containers,
                     const LandedFiles::HistoryKeys& historyKeys, TransferQueue& queue)
{
    if (!containers)
        containers = CreatedFolders::create();
    if (logHistory) {
        std::vector<OperationLog::Move> moved;
        for (const TransferMove& move : receipt->moved())
            moved.emplace_back(move.from, move.to);
        std::vector<OperationLog::Move> replaced;
        for (const TransferMove& move : receipt->replaced())
            replaced.emplace_back(move.from, move.to);
        receipt->historyEntry =
            queue.history().recordTransfer(actionName, receipt->created(), moved, replaced, containers->urls(),
                                           containers->historyIdentities(), historyKeys, receipt->historyEntry);
        rememberReceipt(receipt);
    }
    if (!undo || receipt->isEmpty() || receipt->undoRegistered)
        return;
    receipt->undoRegistered = true;
    const QPointer<TransferQueue> queuePointer(&queue);
    // The closure holds the receipt strongly, which keeps the weak reference in `receiptsByEntry`
    // usable for as long as the undo step exists.
    undo->registerUndo(undo, [receipt, containers, actionName, queuePointer](UndoManager& manager) {
        undoReceipt(receipt, containers, actionName, queuePointer, manager);
    });
    undo->setActionName(OperationLog::displayName(actionName));
}

// For a result complete in one go: the receipt is new, so it brings no earlier history entry.
void registerResult(const std::vector<URL>& created, const std::vector<TransferMove>& moved,
                    const std::vector<TransferMove>& replaced, const QString& actionName, UndoManager* undo,
                    std::shared_ptr<LandedFiles> landed, const LandedFiles::HistoryKeys& historyKeys,
                    TransferQueue& queue, bool logHistory, std::shared_ptr<CreatedFolders> containers)
{
    auto receipt = std::make_shared<Receipt>(created, moved, replaced, std::move(landed));
    registerReceipt(receipt, actionName, undo, logHistory, std::move(containers), historyKeys, queue);
}

// Plans the way back without moving anything. Moved items go back if `owns` still accepts their
// target; a replaced item goes back only if its old place has been vacated, will be freed by one
// of those moves, or is empty.
std::vector<TransferMove> movesBack(const std::vector<TransferMove>& moved, const std::vector<TransferMove>& replaced,
                                    const std::vector<URL>& vacated, const std::function<bool(const URL&)>& owns)
{
    std::vector<TransferMove> owned;
    std::set<std::string> freed;
    // Paths are standardized on both sides of the comparison, so that two spellings such as
    // `/d/./a` and `/d/a` match.
    for (const URL& url : vacated)
        freed.insert(url.lexicallyStandardized().path());
    for (const TransferMove& move : moved) {
        if (owns(move.to)) {
            owned.push_back(move);
            freed.insert(move.to.lexicallyStandardized().path());
        }
    }
    std::vector<TransferMove> restore;
    // Say a copy took the place of `/d/a` and the old item went to `/t/a`. If the copy was
    // trashed, `/d/a` is in `freed` and `/t/a` returns there. If the copy stayed behind, the place
    // is still taken and the old item remains at `/t/a`.
    for (const TransferMove& move : replaced) {
        if (owns(move.to)
            && (freed.contains(move.from.lexicallyStandardized().path()) || !TransferEngine::exists(move.from)))
            restore.push_back(move);
    }
    // Moved items come first, since their leaving is what frees the places the replaced ones
    // return to. Each group runs backwards, undoing the latest move first.
    std::vector<TransferMove> back;
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        back.push_back(it->reversed());
    for (auto it = restore.rbegin(); it != restore.rend(); ++it)
        back.push_back(it->reversed());
    return back;
}

// Uses the rename that keeps the Trash records in step; the overload below takes any other.
std::optional<std::pair<std::vector<TransferMove>, std::vector<FileIdentity>>>
renameOnOneDisk(const std::vector<TransferMove>& moves, const Expected& expected)
{
    return renameOnOneDisk(moves, expected, &renameKeepingRecords);
}

// An empty optional means that nothing was touched, so the caller can hand the complete list to a
// job. Otherwise the result holds only the moves made, possibly none, with their identities in the
// same order.
std::optional<std::pair<std::vector<TransferMove>, std::vector<FileIdentity>>>
renameOnOneDisk(const std::vector<TransferMove>& moves, const Expected& expected, const Rename& rename)
{
    // Every move is checked before the first rename; stopping halfway would leave items moved that
    // the caller doesn't know of. A device that can't be read differs from one that can.
    for (const TransferMove& move : moves) {
        if (TransferEngine::device(move.from) != TransferEngine::device(move.to.deletingLastPathComponent()))
            return std::nullopt;
    }
    std::vector<TransferMove> done;
    std::vector<FileIdentity> identities;
    for (const TransferMove& move : moves) {
        const std::optional<FileIdentity> identity = FileIdentity::read(move.from.path());
        const auto wanted = expected.find(move.from.path());
        // Skips an item that is missing, has no recorded identity, or has been replaced by another
        // at the same path.
        if (!identity || wanted == expected.end() || !(*identity == wanted->second))
            continue;
        URL target = TransferEngine::exists(move.to) ? FileOps::available(move.to, false) : move.to;
        // Starts as "name taken" so that the loop runs at least once. Only that answer leads to
        // another try; after any other error the item stays put and is missing from the result.
        int answer = EEXIST;
        for (int attempt = 0; attempt < kRenameAttempts && answer == EEXIST; ++attempt) {
            answer = rename(move.from, target);
            if (answer == 0) {
                // Records where the item really landed, not where it was meant to go, so the
                // inverse starts from the right path.
                done.push_back(TransferMove{move.from, target});
                identities.push_back(*identity);
            } else if (answer == EEXIST) {
                target = FileOps::available(move.to, false);
            }
        }
        // The item stays where it is; the next redo leaves it alone too.
        if (answer == EEXIST)
            qCWarning(lcTransferUndo) << "Gave up moving" << move.from.path().c_str() << "back: every free name next to"
                                      << move.to.path().c_str() << "was taken on each of" << kRenameAttempts << "attempts";
    }
    return std::pair{std::move(done), std::move(identities)};
}

} // namespace vf::TransferUndo
