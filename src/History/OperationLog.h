#pragma once

#include "Copies/CopyProviders.h"
#include "History/HistoryEntry.h"
#include "Platform/URL.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vf {

class CancelToken;
class NotificationCenter;
class SerialQueue;
class UndoManager;
namespace SecureStorage {
class Context;
}

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

inline constexpr char kOperationLogChanged[] = "VellFilesOperationLogChanged";

// The persistent history of the changes the program made on disk, sealed in "history.sealed" of
// the storage folder. Entries live on the main thread; every change hands a snapshot to the
// writes queue "VellFiles.History.writes", which writes only the newest one of a burst.
//
// The file is read on the writes queue, so a slow or locked keyring never holds up a window;
// until it arrives `entries` holds only what was recorded since, and the loaded entries are put
// in front of those. A file that exists but cannot be read is never overwritten: the first write
// moves it aside. Main thread only, apart from the static members marked otherwise.
class OperationLog final : public QObject {
    Q_OBJECT
public:
    using Entry = HistoryEntry;
    // Entries are immutable once stored, so a snapshot for the writer shares them instead of
    // copying them; a change replaces the entry.
    using Entries = std::vector<std::shared_ptr<const Entry>>;
    using Move = std::pair<URL, URL>;
    // Moves items back for an undo; the text names the action ("Undo Copy").
    using MoveItems = std::function<QCoro::Task<void>(std::vector<Move> moves, QString action)>;

    static constexpr std::size_t kLimit = 500;
    static constexpr char kFileName[] = "history.sealed";

    // Reads the history file of the storage on the writes queue, behind the writes queued so far.
    // Changes are posted on `notifications`.
    OperationLog(std::shared_ptr<const SecureStorage::Context> storage, CopyProviders copies,
                 NotificationCenter& notifications, MoveItems moveItems = {}, QObject* parent = nullptr);
    ~OperationLog() override;


    // Oldest first.
    const Entries& entries() const noexcept { return m_entries; }
    const URL& file() const noexcept { return m_file; }
    const SecureStorage::Context& storage() const noexcept { return *m_storage; }
    std::size_t limit() const noexcept { return kLimit; }
    const std::set<QUuid>& undoing() const noexcept { return m_undoing; }
    std::set<QUuid>& undoing() noexcept { return m_undoing; }
    const std::set<QUuid>& retiredTransfers() const noexcept { return m_retiredTransfers; }
    const MoveItems& moveItems() const noexcept { return m_moveItems; }
    // The mover of a log made without one, given by whoever can move across disks (the queue).
    void setMoveItems(MoveItems moveItems) { m_moveItems = std::move(moveItems); }
    const CopyProviders& copies() const noexcept { return m_copies; }
    NotificationCenter& notifications() const noexcept { return m_notifications; }
    // The stored history has been read (or found missing or unreadable) and merged in.
    bool isLoaded() const noexcept { return m_loaded; }
    // Where the history file that could not be read is kept: at its own name until the first
    // save moves it aside (a change notification follows), then the aside name. None when the
    // history was read.
    std::optional<URL> unreadableHistory() const;

    std::optional<QUuid> recordMove(const QString& name, const std::vector<Move>& moves,
                                    const HistoryKeys& fileIdentities);
    std::optional<QUuid> recordCreate(const QString& name, const std::vector<URL>& created,
                                      const HistoryKeys& fileIdentities);
    // A finished transfer as a new entry or, with `updating`, in place of the same job's entry
    // while that can still be extended.
    std::optional<QUuid> recordTransfer(const QString& name, const std::vector<URL>& created,
                                        const std::vector<Move>& moved, const std::vector<Move>& replaced,
                                        const std::vector<URL>& containers, const HistoryKeys& containerIdentities,
                                        const HistoryKeys& fileIdentities, std::optional<QUuid> updating);
    bool canUpdateTransfer(const QUuid& id) const;
    std::optional<QUuid> recordPlan(const QString& name, const std::vector<Move>& moved,
                                    const std::vector<URL>& containers, const HistoryKeys& containerIdentities,
                                    const HistoryKeys& fileIdentities);
    // Either way the partly-undone mark goes.
    void setUndone(const QUuid& id, bool undone);
    // Marks an entry whose undo has begun and may end half-way (a job that can be cut short), so
    // that an undo interrupted by a crash is not taken for a whole one; no effect on an undone
    // entry.
    void setPartlyUndone(const QUuid& id, bool partly);
    void updateContainerIdentities(const QUuid& id, const HistoryKeys& identities);
    void clear();

    // Undoing past entries. The log touches an item only while it is still the item the entry
    // recorded; changed or replaced items are left alone.
    //
    // Not undone and not being undone; no disk access.
    bool mayUndo(const Entry& entry) const;
    // Any thread, off the main one: for each entry, in order, whether its items still allow an
    // undo; stops when the token is cancelled, leaving the rest out.
    static std::map<QUuid, bool> itemsAllowUndo(const std::vector<Entry>& entries, const CancelToken& token);
    QCoro::Task<bool> canUndo(Entry entry);
    // An entry whose undo has begun is never extended as a transfer again (FileOps::undo undoes).
    void retireTransfer(const QUuid& id) { m_retiredTransfers.insert(id); }
    // The moves that put an entry's items back; any thread.
    static std::vector<Move> movesBack(const Entry& entry);
    // Of the moves back, those that evidently happened (source gone, target present); any thread.
    static std::vector<Move> wentBack(const std::vector<Move>& moves);
    // Where the items now at the places came from, and when, as far as the entries tell; any thread.
    static std::map<std::string, std::pair<URL, HistoryDate>> movedFrom(const std::vector<URL>& urls,
                                                                        const std::vector<Entry>& entries);

    // Any thread: the history key of the item at the path.
    static std::optional<std::string> identity(const std::string& path);
    // Any thread: the readable entries of a history file; empty when there is no file or it
    // cannot be read.
    static std::vector<Entry> readEntries(const URL& file, const SecureStorage::Context& storage);
    // Blocks until every write queued so far has finished.
    static void waitForWrites();
    // The same, but no longer than until the deadline; false when the writes had not finished by
    // then (a keyring that does not answer holds the history's key).
    static bool waitForWrites(std::chrono::steady_clock::time_point deadline);
    // A save is queued or being written. The first read of a log is none: it may wait long for a
    // keyring, and there is nothing to keep by waiting for it.
    static bool hasQueuedWrites() noexcept;
    static QString displayName(const QString& name) { return historyDisplayName(name); }
    // The queue every history read and write runs on, shared by all logs.
    static const SerialQueue& writesQueue();

Q_SIGNALS:
    // The places an entry's change touched (sources, destinations and created items), sent when it
    // is recorded, extended, undone or redone: what lay there may have gone or arrived.
    void itemsChanged(const std::vector<URL>& places);

private:
    struct Writes;
    struct Loaded;

    std::optional<QUuid> append(Entry entry);
    void announce(const Entry& entry);
    Entries::iterator find(const QUuid& id);
    void trim();
    void save();
    void adopt(Entries loaded);

    Entries m_entries;
    URL m_file;
    std::shared_ptr<const SecureStorage::Context> m_storage;
    std::set<QUuid> m_undoing;
    std::set<QUuid> m_retiredTransfers;
    MoveItems m_moveItems;
    std::shared_ptr<Writes> m_writes;   // shared with the tasks on the writes queue
    CopyProviders m_copies;
    NotificationCenter& m_notifications;
    bool m_loaded = false;
    bool m_clearedBeforeLoad = false;
};

} // namespace vf
