#pragma once

#include "Connections/RemoteServer.h"
#include "Remote/RemoteBrowsing.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <functional>

class QPushButton;

namespace vf {

class BusyIndicator;
class ElidedLabel;

// The small sheet that stands on a workspace's window while its shares are mounted and its
// servers connected: a spinner, one line saying what is being connected, and Cancel. The
// reopening sets the line, runs each step through it and dismisses it; Cancel (or Escape) only
// stops what is running and marks the sheet cancelled for good. Main thread only.
class WorkspaceConnectController final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    explicit WorkspaceConnectController(QWidget* parent = nullptr);

    // Set for good by Cancel.
    bool isCancelled() const noexcept { return m_isCancelled; }
    // What Cancel must stop right now; set by the step that is running.
    std::function<void()> onCancel;

    ElidedLabel* label() const noexcept { return m_label; }
    BusyIndicator* spinner() const noexcept { return m_spinner; }
    QPushButton* cancelButton() const noexcept { return m_cancel; }

    // Connects the saved server; returns once its connection is live. Throws the connection's
    // failure, or vf::Cancelled when the sheet was cancelled before or meanwhile.
    QCoro::Task<void> connect(RemoteServer server, RemoteBrowsing browsing);
    // The Cancel button's action.
    void cancel();
    // Escape cancels and leaves the sheet to the reopening.
    void reject() override;

private:
    bool m_isCancelled = false;
    ElidedLabel* m_label = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace vf
