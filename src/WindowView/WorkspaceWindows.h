#pragma once

#include "Places/Place.h"
#include "Records/Workspace.h"
#include "Records/WorkspacePlan.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class BrowserWindowController;
class WorkspaceChecks;

// The windows' side of saved window arrangements: a window's tabs are taken as a workspace, its
// reopening is planned and its windows opened (the session of windows uses them).
class WorkspaceWindows {
public:
    static constexpr std::chrono::milliseconds defaultPatience = std::chrono::seconds(2);

    // `patience`: how long planning waits for the folder tests.
    // `checks`: the folder checks to plan with; none takes those of the services' workspaces.
    explicit WorkspaceWindows(BrowserServices& services, std::chrono::milliseconds patience = defaultPatience,
                              std::shared_ptr<WorkspaceChecks> checks = nullptr)
        : m_services(&services)
        , m_patience(patience)
        , m_checks(std::move(checks))
    {
    }
    BrowserServices* services() const noexcept { return m_services; }
    std::chrono::milliseconds patience() const noexcept { return m_patience; }

    // The record of the controllers as the tabs of one window, in their order: the panes'
    // folders and view modes, the shares that hold them (mounted ones, those waiting panes wait
    // for, and those the stored workspace of that name remembers and still needs), the time of
    // taking; with navigation also the histories, each tab's active pane and the selected tab,
    // and a folder that could not be reopened is taken as the home folder.
    static Workspace workspace(const QString& name, const std::vector<BrowserWindowController*>& controllers,
                               bool includingNavigation);
    // Mount point to server address (without its password) of the network volumes holding the
    // paths, the innermost volume for each; none when no path is on one.
    static std::optional<std::map<QString, QString>> shares(const QStringList& paths, const std::vector<Place>& volumes);
    // The remembered shares that are not mounted now and still hold one of the paths.
    static std::map<QString, QString> unread(const std::map<QString, QString>& remembered, const QStringList& paths,
                                             const std::vector<Place>& volumes);
    // The controllers of the window's tab group, in tab order.
    static std::vector<BrowserWindowController*> controllers(QWidget* window);
    // Those of them that are open and use this object's services.
    std::vector<BrowserWindowController*> ownedControllers(QWidget* window) const;
    // How the workspace reopens. Folders in a saved server's copy wait for that server and are
    // never read; the others are read off the main thread, and what is not answered within
    // `patience` counts as there. Never fails.
    QCoro::Task<WorkspacePlan> plan(const Workspace& workspace) const;
    // Opens the plan's window with its tabs through the window functions of the services, with
    // their view modes, histories and the workspace name (none when empty), the planned tab in
    // front (else the first); the controllers in tab order. When a tab cannot open, those opened
    // close again and none is returned. Panes that wait open at home, without their saved mode,
    // holding their waiting folder.
    std::vector<BrowserWindowController*> openWindows(const WorkspacePlan& plan, const QString& name);

private:
    std::shared_ptr<WorkspaceChecks> checks() const;

    BrowserServices* m_services;   // the container outlives its users
    std::chrono::milliseconds m_patience;
    std::shared_ptr<WorkspaceChecks> m_checks;
};

} // namespace vf
