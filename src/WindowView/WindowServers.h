#pragma once

#include "Connections/RemoteServer.h"
#include "Places/Place.h"
#include "Platform/URL.h"
#include "Records/ServerMountSession.h"
#include "Window/FolderOpenSession.h"
#include "WindowSheets/ConnectToServerController.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class Pane;
struct Notification;


// What a window's servers, shares and volumes need of its window.
class WindowServersHost {
public:
    using Failed = std::function<void(std::exception_ptr)>;

    virtual bool isClosed() const = 0;
    // The window's page; none once it is gone.
    virtual QWidget* page() const = 0;
    // The active pane; none while the window is being built or taken down.
    virtual Pane* activePane() const = 0;
    virtual const std::vector<std::unique_ptr<Pane>>& panes() const = 0;
    // Whether a pane is still one of the window's.
    virtual bool holds(const Pane* pane) const = 0;
    // Shows a folder in a pane (none: the active one), recording history, selecting `select` once listed.
    virtual void showFolder(const URL& folder, Pane* pane, std::optional<URL> select) = 0;
    // The window's slow opening of a folder in a pane (none: the active one).
    virtual std::shared_ptr<PaneTask> openFolder(Pane* pane, std::optional<FolderOpenSession::Notice> notice,
                                                 FolderOpenSession::Operation operation, Failed failed) = 0;
    // The notice over the active pane's folder may have changed.
    virtual void folderNoticeChanged(const URL& folder) = 0;

protected:
    ~WindowServersHost() = default;
};

// A window's side of servers, shares and volumes: the Connect to Server sheet (also for editing a
// saved server), opening a saved server in a pane behind the window's pending-opening notice,
// the panes on a server whose connection ends, and ejecting volumes. Main thread only.
class WindowServers final : public QObject {
    Q_OBJECT
public:
    using Failed = WindowServersHost::Failed;

    WindowServers(WindowServersHost& host, BrowserServices& services, QObject* parent = nullptr);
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
    // Reconnects with the saved record of a server whose connection was lost: the notice's
    // copy may be older. Nothing for a server no longer saved.
    void reconnectSaved(const RemoteServer& server, const URL& folder);
    ConnectToServerController* sheet() const { return m_sheet; }

    // A server's connection ended: each pane on its copy goes home and remembers where it was.
    void serverDisconnected(const Notification& notification);
    // A server connected or its connection ended: the notice over a folder of it follows, and a
    // lost server's listings count as stale.
    void serverSessionsChanged(const Notification& notification);

    // What Eject acts on now: the selected ejectable volumes of the active pane, else the volume
    // it shows; empty when there is none.
    std::vector<URL> ejectTargets() const;
    // Ejects those volumes; the active pane goes home first when it shows one of them.
    void ejectVolume();
    // Of `selected`, the ejectable volumes among `volumes`; with none of them selected, the volume
    // `shown` when the pane shows a folder that is one.
    static std::vector<URL> ejectTargets(std::span<const Place> volumes, const std::vector<URL>& selected,
                                         const URL& shown, bool showsFolder);

private:
    void failed(const RemoteServer& server, std::exception_ptr error);

    WindowServersHost& m_host;
    BrowserServices& m_services;
    ServerMountSession m_mounts;
    QPointer<ConnectToServerController> m_sheet;
};

} // namespace vf
