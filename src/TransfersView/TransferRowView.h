#pragma once

#include "Queue/QueueJob.h"
#include "Transfers/TransferOrder.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QProgressBar;
class QToolButton;

namespace vf {

class TransferIconView;
class TransferTextLine;

// One job of the transfers list: badge, title, buttons to run it next, pause or resume, retry its
// failed items, stop it and show its results, a progress bar while it works and a status line
// that turns red where it reports failures. A secondary click offers the reorderings the queue
// allows. Reads everything from the job and performs the job's own operations; ordering and
// revealing go through the closures. Main thread only.
class TransferRowView final : public QWidget {
    Q_OBJECT
public:
    explicit TransferRowView(std::shared_ptr<QueueJob> job, QWidget* parent = nullptr);
    ~TransferRowView() override;

    const std::shared_ptr<QueueJob>& job() const noexcept { return m_job; }
    std::function<void(QueueJob&)> onReveal;
    std::function<bool(QueueJob&, TransferOrder)> canOrder;
    std::function<void(QueueJob&, TransferOrder)> onOrder;

    bool showsSeparator() const noexcept { return m_showsSeparator; }
    void setShowsSeparator(bool shows);

    // Texts, progress, badge and buttons from the job as it is now.
    void update();

    // The reordering menu, when the queue allows at least one move of the job; its items are
    // validated. The caller owns it.
    QMenu* makeMenu(QWidget* parent = nullptr);

    // The button actions, as a press would do them.
    void togglePause();
    void cancel();
    void retry();
    void reveal();
    void runNext();
    // Opens the list of the job's failed items, with their folders and reasons.
    void showFailures();
    // A menu item's tag as an order; other tags are ignored.
    void orderSelected(int tag);

    TransferIconView* icon() const noexcept { return m_icon; }
    TransferTextLine* titleLabel() const noexcept { return m_titleLabel; }
    TransferTextLine* statusLabel() const noexcept { return m_statusLabel; }
    // The first failed items and their reasons, red, on up to two lines.
    TransferTextLine* failureLabel() const noexcept { return m_failureLabel; }
    QToolButton* failuresButton() const noexcept { return m_failuresButton; }
    QWidget* failuresWindow() const;
    QProgressBar* progress() const noexcept { return m_progress; }
    QToolButton* nextButton() const noexcept { return m_nextButton; }
    QToolButton* pauseButton() const noexcept { return m_pauseButton; }
    QToolButton* retryButton() const noexcept { return m_retryButton; }
    QToolButton* cancelButton() const noexcept { return m_cancelButton; }
    QToolButton* revealButton() const noexcept { return m_revealButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QToolButton* makeButton(const QString& symbol, const QString& label, void (TransferRowView::*action)());
    void setSymbol(const QString& symbol, QToolButton* button);
    void updateStatus();
    bool allows(TransferOrder order);

    std::shared_ptr<QueueJob> m_job;
    bool m_showsSeparator = true;
    TransferIconView* m_icon;
    TransferTextLine* m_titleLabel;
    TransferTextLine* m_statusLabel;
    TransferTextLine* m_failureLabel;
    QProgressBar* m_progress;
    QToolButton* m_nextButton;
    QToolButton* m_pauseButton;
    QToolButton* m_retryButton;
    QToolButton* m_cancelButton;
    QToolButton* m_revealButton;
    QToolButton* m_failuresButton;
    QPointer<QWidget> m_failuresWindow;
};

} // namespace vf
