#pragma once

#include "Connections/RemoteServer.h"
#include "Platform/URL.h"
#include "Records/ServerMountSession.h"
#include "WindowSheets/ConnectToServerController.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QWidget;

namespace vf {

class BrowserServices;

// A window's side of servers and shares: the Connect to Server sheet (also for editing a saved
// server) and opening a saved server in the active pane. Main thread only.
class WindowServers final : public QObject {
    Q_OBJECT
public:
    struct Host {
        std::function<QWidget*()> window;
        // Shows the folder in the pane that was active when the work started.
        std::function<std::function<void(const URL&)>()> activePane;
    };

    WindowServers(BrowserServices& services, Host host, QObject* parent = nullptr);
    ~WindowServers() override;

    // Opens the sheet unless the window has one already; with a saved server's id, to edit it.
    void connectToServer(const std::optional<QString>& editedServerID = std::nullopt);
    // Connects the server and shows its folder (or its top folder) in the active pane; a failure
    // is shown on the window.
    void openServer(const RemoteServer& server);
    ConnectToServerController* sheet() const { return m_sheet; }

private:
    static QCoro::Task<void> opening(QPointer<WindowServers> self, RemoteServer server,
                                     std::function<void(const URL&)> show);

    BrowserServices& m_services;
    Host m_host;
    ServerMountSession m_mounts;
    QPointer<ConnectToServerController> m_sheet;
};

} // namespace vf
