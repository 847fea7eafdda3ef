#pragma once

#include "Compare/FolderCompare+Sync.h"
#include "Platform/Alert.h"
#include "Platform/URL.h"
#include "Support/LatestUpdate.h"

#include <QDialog>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QWidget;

namespace vf {

class Prefs;
class TransferQueue;
class UndoManager;

// The sheet that compares two folders, lists every difference, lets the user choose what a sync
// does with each and runs the sync: the Trash step first, then one verified copy job per
// direction through the transfer queue. Main thread only.
class CompareController final : public QObject {
    Q_OBJECT
public:
    using Difference = FolderCompare::Difference;
    using Action = FolderCompare::Action;
    using Progress = FolderCompare::Progress;
    using Actions = std::unordered_map<std::string, Action>;
    // The comparison: left, right, contents, includeHidden, its control, the progress function.
    using Read = std::function<QCoro::Task<FolderCompare::Result>(URL, URL, bool, bool,
                                                                   std::shared_ptr<FolderCompare::Control>, Progress)>;

    // The Show menu, by index.
    enum class Filter { all, onlyLeft, onlyRight, newerOnOneSide, differentSameDate };
    // The table's columns, in order.
    enum Column { statusColumn, pathColumn, leftColumn, actionColumn, rightColumn, columnCount };

    // Without `read`, the folder comparison itself; without `scheduleProgress`, a delivery on the
    // main thread 200 ms later.
    CompareController(URL left, URL right, UndoManager* undo, TransferQueue& transfers, Prefs& preferences,
                      Read read = {}, LatestUpdate<int>::Schedule scheduleProgress = {}, QObject* parent = nullptr);
    ~CompareController() override;

    // The sheet's content, built on first use; building it starts the comparison.
    QWidget* view();
    // Shows the content in a sheet on the window (standing alone when the window cannot take one)
    // and hands the controller to it: it goes when the sheet closes.
    QDialog* present(QWidget* window);
    QDialog* sheet() const { return m_sheet; }

    // Actions of the controls.
    void rescan();
    void filterChanged();
    void directionChanged();
    // A row's pop-up chose an action: every selected row when the row is among them, else the row.
    void actionChanged(int row, int tag);
    // A context-menu item: the rows the menu was opened for.
    void menuAction(int tag);
    void close();
    void sync();

    // The context menu, rebuilt for the clicked row (-1: none) before it shows.
    QMenu* contextMenu() const { return m_contextMenu; }
    void menuNeedsUpdate(int clickedRow);
    // Opens the action pop-up of a row under the cell's rectangle (viewport coordinates); the menu
    // shown, none for a row without one.
    QMenu* openActionMenu(int row, const QRect& cell);
    QMenu* actionMenu() const { return m_actionMenu; }

    // What the table shows and the state behind it.
    const std::vector<Difference>& differences() const noexcept { return m_differences; }
    // Indexes into `differences` of the rows shown, in order.
    const std::vector<std::size_t>& shown() const noexcept { return m_shown; }
    const Difference& shownDifference(int row) const { return m_differences[m_shown[std::size_t(row)]]; }
    // The chosen action of a difference; skip when none was chosen.
    Action action(const Difference& difference) const;
    const Actions& actions() const noexcept { return m_actions; }
    const std::optional<FolderCompare::Result>& lastResult() const noexcept { return m_lastResult; }
    const std::shared_ptr<FolderCompare::Control>& control() const noexcept { return m_control; }
    bool isComparing() const noexcept { return m_comparing; }

    QCheckBox* contentsBox() const { return m_contents; }
    QComboBox* filterMenu() const { return m_filter; }
    QComboBox* directionMenu() const { return m_direction; }
    QCheckBox* mirrorBox() const { return m_mirror; }
    QTableView* table() const { return m_table; }
    QLabel* summary() const { return m_summary; }
    QLabel* sidesLabel() const { return m_sides; }
    QProgressBar* spinner() const { return m_spinner; }
    QPushButton* syncButton() const { return m_syncButton; }
    QPushButton* closeButton() const { return m_closeButton; }

    // The side text of an item: "Folder · date", "Link · date" or "size · date".
    static QString describe(const FolderCompare::Item& item);
    // The question asked before a sync.
    Alert confirmation(const FolderCompare::SyncPlan& plan) const;
    // Trashes, then queues one copy job a direction; a Trash step that fails shows its error on
    // `errorsIn` and queues nothing.
    static QCoro::Task<void> apply(FolderCompare::SyncPlan plan, QPointer<UndoManager> undo, URL left, URL right,
                                   QPointer<QWidget> errorsIn, QPointer<TransferQueue> transfers);

Q_SIGNALS:
    // A comparison's result was taken (also a failed one).
    void comparisonFinished();
    // The actions, rows or status line changed.
    void summaryChanged();

private:
    friend class CompareModel;
    class CompareModel* m_model = nullptr;

    void loadView();
    QWidget* makeSides();
    QWidget* makeOptions();
    QWidget* makeList();
    QWidget* makeFooter();
    void runComparison();
    void stopComparison();
    void resetActions();
    void applyFilter();
    void updateSummary();
    void set(Action action, const std::vector<int>& rows);
    // The rows a change from `row` applies to: the selection when it holds the row (or the row
    // is -1), else the row alone.
    std::vector<int> targetRows(int row) const;
    FolderCompare::Direction selectedDirection() const;
    static QCoro::Task<void> compare(QPointer<CompareController> self, std::shared_ptr<FolderCompare::Control> control,
                                     Read read, URL left, URL right, bool contents, bool includeHidden,
                                     std::shared_ptr<LatestUpdate<int>> progress);
    void confirmed(const FolderCompare::SyncPlan& plan);

    QPointer<TransferQueue> m_transfers;
    Prefs& m_preferences;
    URL m_left;
    URL m_right;
    QPointer<UndoManager> m_undo;
    std::vector<Difference> m_differences;
    std::vector<std::size_t> m_shown;
    Actions m_actions;
    std::shared_ptr<FolderCompare::Control> m_control;
    std::optional<FolderCompare::Result> m_lastResult;
    Read m_read;
    LatestUpdate<int>::Schedule m_scheduleProgress;
    bool m_comparing = false;
    std::shared_ptr<LatestUpdate<int>> m_progress;
    int m_clickedRow = -1;

    QPointer<QWidget> m_view;
    bool m_loaded = false;
    QPointer<QDialog> m_sheet;
    QCheckBox* m_contents = nullptr;
    QComboBox* m_filter = nullptr;
    QComboBox* m_direction = nullptr;
    QCheckBox* m_mirror = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_sides = nullptr;
    QProgressBar* m_spinner = nullptr;
    QPushButton* m_syncButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QMenu* m_contextMenu = nullptr;
    QPointer<QMenu> m_actionMenu;
};

} // namespace vf
