/*
 * Shows progress while a server connection is awaited and lets the user stop it. A running connect
 * keeps its stop function in onCancel; cancel raises a lasting flag and calls that function, and
 * the waiting coroutine then throws.
 */
#include "WindowSheets/WorkspaceConnectController.h"

#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/ElidedLabel.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace vf {

WorkspaceConnectController::WorkspaceConnectController(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("workspaceConnect"));
    setFixedWidth(sheetWidth);
    m_spinner = new BusyIndicator;
    m_spinner->setFixedSize(m_spinner->sizeHint());
    m_spinner->start();
    m_label = new ElidedLabel(Qt::ElideMiddle);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    QObject::connect(m_cancel, &QPushButton::clicked, this, &WorkspaceConnectController::cancel);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->setContentsMargins(20, 16, 20, 16);
    row->addWidget(m_spinner);
    row->addWidget(m_label, 1);
    row->addWidget(m_cancel);
}

QCoro::Task<void> WorkspaceConnectController::connect(RemoteServer server, RemoteBrowsing browsing)
{
    if (m_isCancelled)
        throw Cancelled();
    // The dialog may be deleted during the wait, so members are touched afterwards only if self
    // still points to it.
    const QPointer self(this);
    CancelSource source;
    onCancel = [source]() mutable { source.cancel(); };
    std::exception_ptr failure;
    try {
        co_await browsing.connect(std::move(server), source.token());
    } catch (...) {
        // Kept until onCancel has been emptied; a failure takes precedence over Cancelled.
        failure = std::current_exception();
    }
    if (self)
        onCancel = nullptr;
    if (failure)
        std::rethrow_exception(failure);
    if (!self || m_isCancelled)
        throw Cancelled();
}

void WorkspaceConnectController::cancel()
{
    m_isCancelled = true;
    // Emptied before the call, so a second Cancel finds nothing left to stop.
    if (std::function<void()> stop = std::exchange(onCancel, nullptr))
        stop();
}

// A dialog's Escape comes here: the button needs no shortcut of its own.
void WorkspaceConnectController::reject()
{
    // QDialog::reject is not called, so the dialog stays open.
    cancel();
}

} // namespace vf
