#pragma once

#include "Queue/QueueJob.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QLabel;
class QRect;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace vf {

class TransferQueue;
class TransferRowView;

// The content of the transfers popover: a "Transfers" header with "Clear", and one row per job of
// the queue in its display order, or an empty state. Rows are kept per job from one reload to
// the next; the list is reloaded when the popover opens and, while it is shown, on each change
// of the queue. Main thread only.
class TransfersViewController final : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 360;
    static constexpr int emptyHeight = 96;
    static constexpr int maximumListHeight = 440;

    explicit TransfersViewController(TransferQueue& queue, QObject* parent = nullptr);
    ~TransfersViewController() override;

    // What "Show in Folder" does; without it the desktop's file manager shows the job's items.
    std::function<void(QueueJob&)> onReveal;

    TransferQueue& queue() const noexcept { return m_queue; }

    // The view, built on first use; its owner is whoever shows it.
    QWidget* view();
    bool isViewLoaded() const noexcept { return m_view != nullptr; }

    // Brings the list up to date with the queue; nothing before the view is built.
    void reload();
    void clearFinished();

    // The rows of the last reload, by job.
    const std::unordered_map<const QueueJob*, TransferRowView*>& rows() const noexcept { return m_rows; }
    // The rows in the order shown.
    std::vector<TransferRowView*> shownRows() const;
    QPushButton* clearButton() const noexcept { return m_clearButton; }
    QWidget* emptyView() const noexcept { return m_emptyView; }
    QScrollArea* scrollView() const noexcept { return m_scrollView; }
    // The list area's height.
    int listHeight() const noexcept;
    // How many rows were made so far.
    int rowsMade() const noexcept { return m_rowsMade; }

private:
    void loadView();
    void queueChanged();
    void limitRepaints();
    // The part of the list on screen, in the list's coordinates.
    QRect sight() const;
    TransferRowView* makeRow(const std::shared_ptr<QueueJob>& job);
    void reveal(QueueJob& job);

    TransferQueue& m_queue;
    QPointer<QWidget> m_view;
    QVBoxLayout* m_listStack = nullptr;
    QScrollArea* m_scrollView = nullptr;
    QWidget* m_emptyView = nullptr;
    QPushButton* m_clearButton = nullptr;
    std::unordered_map<const QueueJob*, TransferRowView*> m_rows;
    // The rows in the order they stand in the list, and those not updated since they left sight.
    std::vector<TransferRowView*> m_arranged;
    std::unordered_set<TransferRowView*> m_stale;
    int m_rowsMade = 0;
};

} // namespace vf
