#pragma once

#include "Connections/RemoteServer.h"
#include "Platform/URL.h"
#include "Prefs/ServerConnectionSettings.h"
#include "Records/ServerMountSession.h"
#include "Remote/RemoteConnections.h"
#include "WindowSheets/SharePasswordDialog.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vf {

class BusyIndicator;

// The sheet that connects a window to a network share, an SFTP server or an S3 bucket, and edits
// a saved server. At most one attempt runs; Escape stops it first and closes the sheet only the
// second time. Main thread only.
class ConnectToServerController final : public QDialog {
    Q_OBJECT
public:
    using Kind = ServerConnectionSettings::Kind;
    using SshHosts = std::function<QCoro::Task<QStringList>()>;

    ConnectToServerController(std::optional<RemoteServer> editing, ServerConnectionSettings& settings,
                              ServerMountSession& mounts, RemoteConnections& connections, SshHosts sshHosts,
                              QWidget* parent = nullptr);
    ~ConnectToServerController() override;

    // Called after the sheet has closed itself.
    std::function<void(const URL& mountPoint)> onConnected;
    std::function<void(const RemoteServer& server)> onServer;

    // The usable host names of ~/.ssh/config, read off the main thread.
    static QCoro::Task<QStringList> sshConfigHosts();
    // The host names of the Host lines of an ssh configuration, in order of first appearance;
    // none for a text of 1 MiB or more.
    static QStringList hostsIn(const QByteArray& configuration);
    // The host and port typed in the S3 endpoint field; -1 for a port that is not a number.
    struct Endpoint {
        QString host;
        std::optional<std::int64_t> port;
    };
    static Endpoint endpoint(const QString& typed);
    // Amazon S3's host for a region.
    static QString defaultHost(const QString& region);

    Kind kind() const noexcept { return m_kind; }
    QComboBox* address() const noexcept { return m_address; }
    QLabel* message() const noexcept { return m_message; }
    QLabel* hint() const noexcept { return m_hint; }
    QPushButton* connectButton() const noexcept { return m_connectButton; }
    QPushButton* clearRecentsButton() const noexcept { return m_clearRecents; }
    QButtonGroup* kindPicker() const noexcept { return m_kindPicker; }
    QLineEdit* s3Field(const char* name) const;
    QCheckBox* s3PathStyle() const noexcept { return m_s3PathStyle; }
    bool isBusy() const noexcept { return m_busy; }
    BusyIndicator* busyIndicator() const noexcept { return m_spinner; }
    // The sheet asking for a share's name and password while one is asked for.
    SharePasswordDialog* passwordDialog() const noexcept { return m_passwordDialog; }

    void kindChanged(int kind);
    void connectClicked();
    void cancel();
    void clearRecents();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildS3Form();
    void showKind();
    // Sizes the sheet to what it shows now.
    void fitContents();
    void fill(const RemoteServer& server);
    void addHosts();
    void focusFirstField();
    void setBusy(bool busy);
    void showMessage(const QString& text);
    void hideMessage();
    void connectShare();
    // Shows the password sheet; giving up there stops the attempt.
    void askLogin(const ServerConnection::LoginQuestion& question,
                  std::function<void(std::optional<ServerConnection::Login>)> reply);
    void connectSFTP();
    void connectS3();
    void tryConnecting(const RemoteServer& server, const std::optional<QString>& secret);
    void finish();

    static QCoro::Task<void> readHosts(QPointer<ConnectToServerController> self, SshHosts sshHosts);
    static QCoro::Task<void> awaitConnection(QPointer<ConnectToServerController> self,
                                             RemoteConnectionRequest request);

    std::optional<RemoteServer> m_editing;
    ServerConnectionSettings& m_settings;
    ServerMountSession& m_mounts;
    RemoteConnections& m_connections;
    static constexpr int sheetWidth = 480;
    Kind m_kind;
    QStringList m_hosts;
    std::optional<RemoteConnectionRequest> m_connection;
    QPointer<SharePasswordDialog> m_passwordDialog;
    bool m_busy = false;
    bool m_shownOnce = false;

    QButtonGroup* m_kindPicker = nullptr;
    QWidget* m_kindRow = nullptr;
    QComboBox* m_address = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_s3Form = nullptr;
    QLineEdit* m_s3Name = nullptr;
    QLineEdit* m_s3Bucket = nullptr;
    QLineEdit* m_s3Region = nullptr;
    QLineEdit* m_s3Endpoint = nullptr;
    QLineEdit* m_s3KeyID = nullptr;
    QLineEdit* m_s3Secret = nullptr;
    QCheckBox* m_s3PathStyle = nullptr;
    QLabel* m_message = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QPushButton* m_clearRecents = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_connectButton = nullptr;
};

} // namespace vf
