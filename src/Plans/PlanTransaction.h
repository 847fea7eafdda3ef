#pragma once

#include "Copies/CopyProviders.h"
#include "FileOps/CreatedFolders.h"
#include "FileOps/FileOps.h"
#include "Files/FileIdentity.h"
#include "Files/LandedFiles.h"
#include "Plans/PlanExecutor.h"
#include "Plans/PlanModel.h"
#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class InFlightFile;
class NotificationCenter;
class OperationLog;
class PlanBeneath;
class UndoManager;

// One applied plan: what it was asked to do, what it did, and the identities of the items it left
// behind, so that an undo touches only what is still as the plan left it and a redo only what the
// undo put back. Main thread only, its release included; held by shared pointers (the undo
// manager's actions keep it alive). A QObject only so that it can be the object of its
// notification. File-system work runs on threads of its own, each phase one item after another.
class PlanTransaction final : public QObject, public std::enable_shared_from_this<PlanTransaction> {
    Q_OBJECT
public:
    using Move = FileOps::Move;

    // The answer of one move to the Trash.
    struct Trashed {
        enum class Kind { trashed, alreadyInTrash, gone };
        Kind kind = Kind::gone;
        URL place;                              // where it lies in the Trash (trashed only)
        std::optional<FileIdentity> identity;   // its identity there, when it could be read
    };

    // A rename that failed and left the item under a name it did not have before.
    class Displaced final : public Error {
    public:
        Displaced(URL now, std::exception_ptr reason, std::optional<FileIdentity> identity = std::nullopt)
            : now(std::move(now)), reason(std::move(reason)), identity(identity)
        {
        }
        URL now;
        std::exception_ptr reason;
        std::optional<FileIdentity> identity;   // the item's identity from before the rename
        QString message() const override;
    };

    // Splits the plan's enabled steps. Notifications go to `notifications` (none: not posted).
    static std::shared_ptr<PlanTransaction> create(const Plan& plan, CopyProviders copies,
                                                   NotificationCenter* notifications = nullptr);
    ~PlanTransaction() override;

    const URL& baseFolder() const noexcept { return m_base; }
    const std::vector<URL>& folders() const noexcept { return m_folders; }
    const std::vector<Move>& moves() const noexcept { return m_moves; }
    const CopyProviders& copies() const noexcept { return m_copies; }
    const std::vector<URL>& trashItems() const noexcept { return m_trashItems; }

    const std::vector<URL>& created() const noexcept { return m_created; }
    const std::vector<Move>& done() const noexcept { return m_done; }
    const std::vector<Move>& trashed() const noexcept { return m_trashed; }
    const LandedFiles& applied() const noexcept { return *m_applied; }
    const CreatedFolders& createdFolders() const noexcept { return *m_createdFolders; }
    const LandedFiles* restored() const noexcept { return m_restored.get(); }
    bool hasChanges() const noexcept { return !m_created.empty() || !m_done.empty() || !m_trashed.empty(); }

    // Runs the transaction: the first application, and again as a redo.
    QCoro::Task<PlanExecutor::Outcome> perform();
    // Keeps a record of the moves of the next perform() on disk until letGoOfRecord(), so that a
    // kill midway is finished at the next start and what was done gets its history entry there.
    void keepRecord(QString actionName) { m_recordName = std::move(actionName); }
    // Once the history entry is written (or the wait for it gives up), the record goes.
    void letGoOfRecord();
    // Writes the history entry; its identifier, or none when nothing was moved.
    QCoro::Task<std::optional<QUuid>> record(QString name, OperationLog* history);
    // Puts this transaction's undo on the manager (itself the target) under the name.
    void registerUndo(UndoManager& undo, const QString& actionName);
    // The undo's file work.
    QCoro::Task<void> revert();
    // Until the latest queued undo or redo work of this transaction has finished.
    QCoro::Task<void> waitForIdle();

    // The folders of the list that a move goes into, directly or through a folder below it.
    // Blocking (reads case rules).
    static std::vector<URL> needed(const std::vector<URL>& folders, const std::vector<Move>& moves);
    // The moves whose source still holds what the undo put back; all of them without a record.
    static QCoro::Task<std::vector<Move>> stillPutBack(std::vector<Move> moves, std::shared_ptr<const LandedFiles> restored);
    // The first item that is a whole disk. Blocking.
    static std::optional<URL> firstDisk(const std::vector<URL>& items);
    // Moves one item to the Trash unless it is no longer the expected one. Blocking; throws the
    // Trash's error, or FileOps::HoldsADisk.
    static Trashed trash(const URL& item, const std::optional<FileIdentity>& expecting);
    // One rename or move (a case-only rename through a parking name beside the item), done in the
    // folders opened below the base; the identity to record at the destination. Blocking; throws
    // the move's error, LeadsOutside or Displaced.
    static std::optional<FileIdentity> move(const Move& pair, const CopyProviders& copies, PlanBeneath& beneath);

Q_SIGNALS:
    // A queued undo or redo work of this transaction finished.
    void workFinished();

private:
    PlanTransaction(const Plan& plan, CopyProviders copies, NotificationCenter* notifications);

    static QCoro::Task<PlanExecutor::Outcome> performIn(std::shared_ptr<PlanTransaction> self);
    static QCoro::Task<void> makeFolders(std::shared_ptr<PlanTransaction> self, std::vector<URL> folders,
                                         PlanExecutor::Outcome& outcome);
    static QCoro::Task<void> trashAll(std::shared_ptr<PlanTransaction> self, std::vector<URL> items,
                                      PlanExecutor::Outcome& outcome);
    static QCoro::Task<void> moveTogether(std::shared_ptr<PlanTransaction> self, std::vector<Move> moves,
                                          PlanExecutor::Outcome& outcome);
    static QCoro::Task<int> moveEach(std::shared_ptr<PlanTransaction> self, std::vector<Move> moves,
                                     PlanExecutor::Outcome& outcome);
    static QCoro::Task<void> revertIn(std::shared_ptr<PlanTransaction> self);
    static QCoro::Task<void> moveBack(std::shared_ptr<PlanTransaction> self, std::vector<Move> pairs);
    static QCoro::Task<void> queued(std::shared_ptr<PlanTransaction> self, bool redo);

    void registerRedo(UndoManager& undo, const QString& actionName);
    void enqueue(bool redo);

    const URL m_base;
    const std::vector<URL> m_folders;
    const std::vector<Move> m_moves;
    const CopyProviders m_copies;
    const std::vector<URL> m_trashItems;
    QPointer<NotificationCenter> m_notifications;

    std::vector<URL> m_created;
    std::vector<Move> m_done;
    std::vector<Move> m_trashed;
    std::shared_ptr<LandedFiles> m_applied;
    std::shared_ptr<CreatedFolders> m_createdFolders;
    std::shared_ptr<LandedFiles> m_restored;
    std::optional<QString> m_recordName;
    std::shared_ptr<InFlightFile> m_record;
    int m_queued = 0;     // undo and redo work started
    int m_finished = 0;   // of those, finished
};

} // namespace vf
