/*
 * Collects a login and passes it to a one-time callback. Connect, Cancel, Escape and destruction
 * all end in answer(), which empties the stored callback before running it, so whichever comes
 * first wins and later ones do nothing. accept() and reject() both clear the password field and
 * reply before the base class closes the dialog.
 */
#include "WindowSheets/SharePasswordDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vf {

SharePasswordDialog::SharePasswordDialog(const ServerConnection::LoginQuestion& question, Reply reply, QWidget* parent)
    : QDialog(parent), m_reply(std::move(reply))
{
    setWindowTitle(tr("Connect to Server"));
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(question.again ? tr("The server didn’t accept the name or password. Try again.")
                                              : tr("The server asks for a name and password."),
                               this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setWordWrap(true);
    column->addWidget(heading);
    // The server's own words, shown as they are.
    m_message = new QLabel(question.message, this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setHidden(question.message.isEmpty());
    column->addWidget(m_message);

    auto* form = new QFormLayout;
    m_user = new QLineEdit(question.user, this);
    // Created even when its row is left out, because accept() reads it regardless; a domain in the
    // question is then returned unchanged.
    m_domain = new QLineEdit(question.domain, this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Name:"), m_user);
    if (question.needsDomain)
        form->addRow(tr("Domain:"), m_domain);
    else
        m_domain->hide();
    form->addRow(tr("Password:"), m_password);
    column->addLayout(form);
    m_guest = new QCheckBox(tr("Connect as a guest"), this);
    m_guest->setVisible(question.guestAllowed);
    column->addWidget(m_guest);
    connect(m_guest, &QCheckBox::toggled, this, [this](bool guest) {
        m_user->setEnabled(!guest);
        m_domain->setEnabled(!guest);
        m_password->setEnabled(!guest);
    });

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_connect = buttons->addButton(tr("Connect"), QDialogButtonBox::AcceptRole);
    m_connect->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &SharePasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SharePasswordDialog::reject);
    column->addWidget(buttons);
    (question.user.isEmpty() ? m_user : m_password)->setFocus();
}

// Does nothing after Connect or Cancel, as the callback is already spent by then.
SharePasswordDialog::~SharePasswordDialog() { answer(std::nullopt); }

void SharePasswordDialog::accept()
{
    ServerConnection::Login login;
    // isHidden() tells whether the box itself was hidden, whether or not the dialog is on screen.
    // A guest login leaves the name, domain and password unset, even if they were typed.
    login.guest = !m_guest->isHidden() && m_guest->isChecked();
    if (!login.guest) {
        login.user = m_user->text();
        login.domain = m_domain->text();
        login.password = m_password->text();
    }
    m_password->clear();
    answer(std::move(login));
    QDialog::accept();
}

void SharePasswordDialog::reject()
{
    m_password->clear();
    answer(std::nullopt);
    QDialog::reject();
}

void SharePasswordDialog::answer(std::optional<ServerConnection::Login> login)
{
    // Exchanging first means that a callback which closes or deletes the dialog finds no reply
    // left to run twice.
    if (const Reply reply = std::exchange(m_reply, nullptr))
        reply(std::move(login));
}

} // namespace vf
