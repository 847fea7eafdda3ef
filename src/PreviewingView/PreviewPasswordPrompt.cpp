/*
 * Asks for an archive's password in a window-modal dialog and hands the answer to a waiting
 * coroutine. request() opens the dialog and suspends until the finished signal; the dialog's
 * result and dismiss() both go through finish(), which emits it. One request can wait at a time,
 * and a second gets no value immediately.
 */
#include "PreviewingView/PreviewPasswordPrompt.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <tuple>

namespace vf {

namespace {

QString localized(const char* text) { return QCoreApplication::translate("PreviewPasswordPrompt", text); }

QLabel* plainLabel(const QString& text)
{
    auto* label = new QLabel(text);
    // Plain text keeps a file name that contains HTML tags from being rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

PreviewPasswordPrompt::PreviewPasswordPrompt(QObject* parent) : QObject(parent) {}

PreviewPasswordPrompt::~PreviewPasswordPrompt()
{
    dismiss();
}

// The arguments are taken by value because the coroutine outlives the call that started it.
QCoro::Task<std::optional<QString>> PreviewPasswordPrompt::request(QString name, QPointer<QWidget> window)
{
    if (!window || !window->isVisible() || m_waiting)
        co_return std::nullopt;
    QPointer<PreviewPasswordPrompt> self(this);
    auto* alert = new QDialog(window);
    alert->setObjectName(QStringLiteral("archivePassword"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowTitle(localized("Archive Password"));
    auto* column = new QVBoxLayout(alert);
    QLabel* message = plainLabel(localized("Archive Password"));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    column->addWidget(message);
    column->addWidget(plainLabel(localized("Enter the password for “%1”.").arg(name)));
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setFixedSize(fieldWidth, fieldHeight);
    field->setAccessibleName(localized("Archive Password"));
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    QPushButton* open = buttons->addButton(localized("Open"), QDialogButtonBox::AcceptRole);
    buttons->addButton(localized("Cancel"), QDialogButtonBox::RejectRole);
    open->setDefault(true);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, alert, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, alert, &QDialog::reject);
    m_alert = alert;
    m_field = field;
    m_waiting = true;
    connect(alert, &QDialog::finished, this, [this, alert](int result) {
        // Ignores a dialog that has already been dismissed or replaced.
        if (m_alert != alert)
            return;
        std::optional<QString> value;
        if (result == QDialog::Accepted && m_field)
            value = m_field->text();
        finish(std::move(value));
    });
    alert->open();
    field->setFocus();
    const auto [answered, value] = co_await qCoro(this, &PreviewPasswordPrompt::finished);
    // The prompt may have been destroyed during the wait, so no member is used from here on. An
    // accepted empty field returns an empty string, while Cancel returns no value.
    if (!self || !answered)
        co_return std::nullopt;
    co_return value;
}

void PreviewPasswordPrompt::dismiss()
{
    if (!m_alert)
        return;
    // finish() clears the member and may run the waiting code, so the dialog is held separately
    // and checked again afterwards.
    QPointer<QDialog> alert = m_alert;
    finish(std::nullopt);
    if (alert) {
        alert->hide();
        alert->deleteLater();
    }
}

void PreviewPasswordPrompt::finish(std::optional<QString> value)
{
    if (m_field)
        m_field->clear();
    m_alert = nullptr;
    m_field = nullptr;
    // All state is reset before the signal, so code that resumes on it can start a new request,
    // and one request emits at most once.
    if (!std::exchange(m_waiting, false))
        return;
    Q_EMIT finished(value.has_value(), value.value_or(QString()));
}

} // namespace vf
