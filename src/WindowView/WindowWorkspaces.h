#pragma once

#include "Platform/URL.h"
#include "Records/ServerConnection.h"
#include "Records/Workspaces.h"
#include "Remote/RemoteBrowsing.h"
#include "WindowView/WorkspaceWindows.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class BrowserWindowController;
class WorkspaceChecks;
class WorkspaceConnectController;
struct WaitingFolder;

// The program's named workspaces: the store with its windows. A window belongs to a workspace
// while its `workspaceName` says so; saving marks the windows saved from, a rename moves them
// along and a delete lets them go. Opening one plans it, opens its windows (or brings them
// forward, or reopens them in place), mounts its shares and connects its servers under a small
// sheet, and reports in one alert what it could not show. Main thread only.
class WindowWorkspaces final : public QObject, public Workspaces {
    Q_OBJECT
public:
    // How shares are mounted and servers reached; the tests give their own.
    struct Reconnection {
        ServerMounter::Mount mount;
        std::function<QCoro::Task<std::optional<URL>>(QUrl)> mounted;
        // None: the services' own.
        std::function<RemoteBrowsing()> browsing;
    };

    explicit WindowWorkspaces(BrowserServices& services);

    Reconnection reconnection;
    // How long a folder check waits for its reads.
    std::chrono::milliseconds patience = WorkspaceWindows::defaultPatience;

    using Workspaces::save;
    // Stores the workspace; the open windows among `from` that use these services become its own.
    void save(const Workspace& workspace, const std::vector<BrowserWindowController*>& from);
    // The open windows of the window's tab group that use these services.
    std::vector<BrowserWindowController*> ownedControllers(QWidget* window) const;
    // The open windows of these services that belong to the workspace of exactly that name.
    std::vector<BrowserWindowController*> openControllers(const QString& name) const;
    // The folder checks of every plan: a read in flight is shared between them.
    const std::shared_ptr<WorkspaceChecks>& checks() const noexcept { return m_checks; }
    // Whether the workspace of that name is being planned for opening.
    bool isPlanning(const QString& name) const { return m_planning.contains(name); }
    // Whether the window's panes are being reconnected or looked at again.
    bool isBusy(const BrowserWindowController* controller) const;

    void open(const Workspace& workspace, QWidget* from) override;
    void update(const QString& name, QWidget* from) override;
    void saveCurrent(QWidget* from) override;
    void askToRename(const QString& name, QWidget* in) override;
    void confirmDelete(const QString& name, QWidget* in) override;

protected:
    void membersRenamed(const QString& name, const std::optional<QString>& newName) override;

private:
    using Controllers = std::vector<QPointer<BrowserWindowController>>;
    // One waiting pane being worked on; `path` is where to look for its folder now.
    struct WaitingPane;
    struct Mounted {
        std::map<QString, QString> mounted;   // remembered mount point → where it is mounted now
        std::set<QString> mountedNow;
        QStringList problems;
    };
    struct Connected {
        std::set<QString> connected;
        QStringList problems;
    };
    struct Awaited {
        std::map<QString, QString> shares;
        std::vector<QString> servers;
    };

    static QCoro::Task<void> opening(QPointer<WindowWorkspaces> self, Workspace workspace, QPointer<QWidget> replacing,
                                     bool replace);
    void bringForward(QWidget* window, const Workspace& workspace);
    static QCoro::Task<void> lookingAgain(QPointer<WindowWorkspaces> self, Controllers held,
                                          std::vector<WaitingPane> panes, Workspace workspace);
    void openPlanned(const WorkspacePlan& plan, const Workspace& workspace, QWidget* replacing);
    void connect(const std::vector<BrowserWindowController*>& controllers, const Workspace& workspace,
                 const QStringList& missing, const QStringList& offline);
    static Awaited awaited(const std::vector<BrowserWindowController*>& controllers);
    static QCoro::Task<void> reconnecting(QPointer<WindowWorkspaces> self, Controllers controllers, Workspace workspace,
                                          QStringList missing, QStringList offline, Awaited awaited,
                                          QPointer<WorkspaceConnectController> sheet);
    static QCoro::Task<Mounted> mountShares(Reconnection reconnection, std::map<QString, QString> shares,
                                            QPointer<WorkspaceConnectController> sheet);
    static QCoro::Task<Connected> connectServers(QPointer<WindowWorkspaces> self, std::vector<QString> servers,
                                                 RemoteBrowsing browsing, QPointer<WorkspaceConnectController> sheet);
    static QCoro::Task<QStringList> showServerFolders(QPointer<WindowWorkspaces> self, Controllers controllers,
                                                      std::set<QString> connected, RemoteBrowsing browsing);
    static QCoro::Task<QStringList> showShareFolders(QPointer<WindowWorkspaces> self, Controllers controllers,
                                                     Mounted mounted);
    static std::vector<WaitingPane> settle(const std::vector<WaitingPane>& panes, const QString& path,
                                           std::optional<bool> there);
    void report(const QStringList& missing, const QStringList& offline, const QStringList& problems,
                const Workspace& workspace, const Controllers& controllers);
    void removeMissing(const QString& name, const QStringList& missing, const Controllers& controllers);
    RemoteBrowsing browsing() const;
    void setBusy(const Controllers& controllers, bool busy);
    void renameAnswered(const QString& name, const QString& typed, QWidget* in);

    BrowserServices& m_services;
    std::shared_ptr<WorkspaceChecks> m_checks;
    QSet<QString> m_planning;
    Controllers m_busy;
};

} // namespace vf
