#pragma once

#include "History/OperationLog.h"
#include "Platform/Cancel.h"
#include "Platform/UndoManager.h"
#include "Queue/TransferQueue.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace vf {

class FrameAutosave;
class HistoryCell;
class UserDefaults;

// The window that lists the operation history newest first and undoes any past entry whose
// items are still where it left them, or clears the history. It follows the history's change
// notification while it lives, shown or not. Main thread only.
class HistoryWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr char frameAutosaveName[] = "VellFilesHistory";
    static constexpr QSize contentSize {620, 460};
    static constexpr int rowHeight = 46;
    // Whether the items of each entry still allow an undo; runs away from the main thread and
    // stops when the token is cancelled.
    using ItemsCheck = std::function<std::map<QUuid, bool>(const std::vector<HistoryEntry>&, const CancelToken&)>;

    // A frame autosave name keeps the window's frame under it in `defaults`.
    HistoryWindowController(OperationLog& history, UndoManager* undoManager,
                            std::optional<QString> frameAutosaveName = std::nullopt, UserDefaults* defaults = nullptr,
                            ItemsCheck itemsCheck = &OperationLog::itemsAllowUndo, QObject* parent = nullptr);
    ~HistoryWindowController() override;

    QWidget* window() const noexcept { return m_window; }
    // The undo manager every undo of an entry is handed (it keeps the step that reverts it).
    UndoManager* historyUndoManager() const noexcept { return m_historyUndoManager; }
    void showWindow();

    // Re-reads the entries and restarts the check of their items.
    void reload();
    // The Clear History button: asks first; nothing without entries.
    void confirmClearHistory();
    // Starts undoing the entry; a failure shows on the window while it is visible.
    void undo(const HistoryEntry& entry);
    // The queue whose copies an undo may offer to delete when their disk has no Trash.
    void setTransfers(TransferQueue* transfers) { m_transfers = transfers; }

    const std::vector<HistoryEntry>& entries() const noexcept { return m_entries; }
    const std::map<QUuid, bool>& undoable() const noexcept { return m_undoable; }
    bool isChecking() const noexcept { return m_checking != nullptr; }
    QListWidget* table() const noexcept { return m_table; }
    QLabel* emptyLabel() const noexcept { return m_empty; }
    // Says that the stored history could not be read, and where it was kept.
    QLabel* damagedLabel() const noexcept { return m_damaged; }
    QPushButton* clearButton() const noexcept { return m_clearButton; }
    // The cell of a row; none outside the entries.
    HistoryCell* cell(int row) const;

    // "“a.txt” → “b.txt”", "“x” and 2 more → ~/Archive": what an entry did, in one line.
    static QString summary(const HistoryEntry& entry);
    // "5 minutes ago", "in 2 hours": the date against `now`, in the largest whole unit.
    static QString relativeTime(HistoryDate date, HistoryDate now);

private:
    void build();
    void reloadRows();
    void configure(int row);
    void placeEmptyLabel();
    bool eventFilter(QObject* watched, QEvent* event) override;
    static QCoro::Task<void> check(QPointer<HistoryWindowController> self, std::vector<HistoryEntry> entries,
                                   std::shared_ptr<CancelSource> source, ItemsCheck itemsCheck);
    static QCoro::Task<void> undoing(QPointer<HistoryWindowController> self, QPointer<OperationLog> history,
                                     HistoryEntry entry, QPointer<UndoManager> undoManager);

    OperationLog& m_history;
    QPointer<UndoManager> m_historyUndoManager;
    QPointer<TransferQueue> m_transfers;
    QPointer<QWidget> m_window;
    QListWidget* m_table = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_damaged = nullptr;
    QPushButton* m_clearButton = nullptr;
    FrameAutosave* m_frameAutosave = nullptr;
    std::vector<HistoryEntry> m_entries;
    std::map<QUuid, bool> m_undoable;
    std::shared_ptr<CancelSource> m_checking;
    ItemsCheck m_itemsCheck;
    // Undos this window started that have not ended: their buttons stay off meanwhile.
    std::set<QUuid> m_started;
};

} // namespace vf
