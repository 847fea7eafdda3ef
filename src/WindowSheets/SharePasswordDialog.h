#pragma once

#include "Records/ServerConnection.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vf {

// Asks for the name and password a network share wants, as a sheet on the Connect to Server
// sheet. Replies exactly once: the login on Connect, none on Cancel, Escape or when it goes away
// unanswered. The password is handed on and never kept. Main thread only.
class SharePasswordDialog final : public QDialog {
    Q_OBJECT
public:
    using Reply = std::function<void(std::optional<ServerConnection::Login>)>;

    SharePasswordDialog(const ServerConnection::LoginQuestion& question, Reply reply, QWidget* parent = nullptr);
    ~SharePasswordDialog() override;

    QLabel* message() const noexcept { return m_message; }
    QLineEdit* user() const noexcept { return m_user; }
    QLineEdit* domain() const noexcept { return m_domain; }
    QLineEdit* password() const noexcept { return m_password; }
    QCheckBox* guest() const noexcept { return m_guest; }
    QPushButton* connectButton() const noexcept { return m_connect; }

    void accept() override;
    void reject() override;

private:
    void answer(std::optional<ServerConnection::Login> login);

    Reply m_reply;
    QLabel* m_message = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_domain = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_guest = nullptr;
    QPushButton* m_connect = nullptr;
};

} // namespace vf
