#pragma once

#include "FileOps/CreatedFolders.h"
#include "FileOps/FileOps.h"
#include "Files/LandedFiles.h"
#include "History/OperationLog.h"
#include "Queue/TransferJournal.h"
#include "Support/Waiters.h"
#include "Transfers/TransferMove.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vf {

class TransferJob;
class TransferQueue;
class UndoManager;

// Undo and redo of finished transfers. The undo manager's call only creates steps and registers
// their inverses; the file work is queued behind all earlier undo work of the program. Main
// thread only; renames and identity checks run on threads of their own.
namespace TransferUndo {

using Expected = std::map<std::string, FileIdentity>;
using Receipt = TransferJournal::Receipt;

// One undo or redo carried out: the moves it did, so the next one can reverse exactly those.
class Step {
public:
    struct Renamed {
        std::vector<TransferMove> moves;
        LandedFiles landed;
    };
    struct Moving {
        std::shared_ptr<TransferJob> job;
    };
    struct Nothing {};
    using Outcome = std::variant<Renamed, Moving, Nothing>;

    std::optional<Outcome> outcome;
    Waiters waiters;

    // The moves whose items are still where this step put them, and their identities there;
    // waits until the step (and a job it started) has finished.
    QCoro::Task<std::pair<std::vector<TransferMove>, Expected>> landed();
    // Something was moved (or handed to a job).
    bool movedSomething() const;
};

// Records the receipt in the history (with `logHistory`) and registers its one undo action.
void registerReceipt(const std::shared_ptr<Receipt>& receipt, const QString& actionName, UndoManager* undo,
                     bool logHistory, std::shared_ptr<CreatedFolders> containers,
                     const LandedFiles::HistoryKeys& historyKeys, TransferQueue& queue);
// The same for a result made elsewhere (an archive).
void registerResult(const std::vector<URL>& created, const std::vector<TransferMove>& moved,
                    const std::vector<TransferMove>& replaced, const QString& actionName, UndoManager* undo,
                    std::shared_ptr<LandedFiles> landed, const LandedFiles::HistoryKeys& historyKeys,
                    TransferQueue& queue, bool logHistory = true,
                    std::shared_ptr<CreatedFolders> containers = CreatedFolders::create());

// What an undo can do instead when the items it had to move to the Trash are on a disk without
// one: why, in a sentence, and while this session still knows what the entry's copy made, the
// offer to delete exactly that (asking first). `left` are the items still in place.
struct TrashlessOffer {
    QString why;
    std::optional<FileOps::UndoInstead> instead;
};
TrashlessOffer trashlessOffer(QPointer<TransferQueue> queue, const QUuid& entry, const std::vector<URL>& left);
// The same when the disk had no room left for the Trash's records of the items.
TrashlessOffer fullDiskOffer(QPointer<TransferQueue> queue, const QUuid& entry, const std::vector<URL>& left);

// How the history moves items back for an undo: renames on one disk through the file operations;
// a batch with a move across disks goes to one queued job, as Edit ▸ Undo sends it, and the undo
// waits for that job's end. A job that did not bring everything back fails the undo (quietly when
// it was cancelled).
OperationLog::MoveItems historyMover(TransferQueue& queue);

// The moves that undo a transfer: the moved items still owned go back (last first), then the
// replaced items return where their old place is free or freed by this undo. Any thread.
std::vector<TransferMove> movesBack(const std::vector<TransferMove>& moved, const std::vector<TransferMove>& replaced,
                                    const std::vector<URL>& vacated, const std::function<bool(const URL&)>& owns);

// Renames each move's item whose identity is still the expected one, under the first free
// numbered name when the target is taken; none when a move would cross disks. A move whose
// target is taken on each of 64 attempts is given up and logged. Any thread.
std::optional<std::pair<std::vector<TransferMove>, std::vector<FileIdentity>>>
renameOnOneDisk(const std::vector<TransferMove>& moves, const Expected& expected);
// The same with a rename of its own (0, or the errno), for tests.
using Rename = std::function<int(const URL& from, const URL& to)>;
std::optional<std::pair<std::vector<TransferMove>, std::vector<FileIdentity>>>
renameOnOneDisk(const std::vector<TransferMove>& moves, const Expected& expected, const Rename& rename);

} // namespace TransferUndo
} // namespace vf
