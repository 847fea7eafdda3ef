#pragma once

#include "Connections/RemoteServer.h"
#include "Platform/URL.h"
#include "Records/ServerMountSession.h"
#include "Window/FolderOpenSession.h"
#include "WindowSheets/ConnectToServerController.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class QWidget;

namespace vf {

class BrowserServices;
class Pane;

// A window's side of servers and shares: the Connect to Server sheet (also for editing a saved
// server) and opening a saved server in a pane behind the window's pending-opening notice.
// Main thread only.
class WindowServers final : public QObject {
    Q_OBJECT
public:
    using Failed = std::function<void(std::exception_ptr)>;
    struct Host {
        std::function<QWidget*()> window;
        // Shows the folder in the pane that was active when the work started.
        std::function<std::function<void(const URL&)>()> activePane;
        // The pane active now, and whether a pane is still one of the open window's.
        std::function<Pane*()> currentPane;
        std::function<bool(Pane*)> holds;
        // The window's slow opening of a folder in a pane (none: the active one).
        std::function<std::shared_ptr<PaneTask>(Pane*, std::optional<FolderOpenSession::Notice>,
                                                FolderOpenSession::Operation, Failed)>
            openFolder;
    };

    WindowServers(BrowserServices& services, Host host, QObject* parent = nullptr);
    ~WindowServers() override;

    // Opens the sheet unless the window has one already; with a saved server's id, to edit it.
    void connectToServer(const std::optional<QString>& editedServerID = std::nullopt);
    // Connects the server and shows its folder (or its top folder) in `pane` (none: the active
    // one), with "Connecting to …" over the pane meanwhile; a failure is an alert on the window
    // unless it already shows a sheet. The opening's task.
    std::shared_ptr<PaneTask> openServer(const RemoteServer& server, Pane* pane = nullptr);
    // Connects the server again after its connection was lost and shows `folder` listed afresh
    // (the server's start folder when `folder` is gone), behind the same notice and alert.
    std::shared_ptr<PaneTask> reconnect(const RemoteServer& server, const URL& folder, Pane* pane = nullptr);
    ConnectToServerController* sheet() const { return m_sheet; }

private:
    void failed(const RemoteServer& server, std::exception_ptr error);

    BrowserServices& m_services;
    Host m_host;
    ServerMountSession m_mounts;
    QPointer<ConnectToServerController> m_sheet;
};

} // namespace vf
