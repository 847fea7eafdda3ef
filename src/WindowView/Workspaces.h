#pragma once

#include "Records/Workspace.h"
#include "Records/WorkspacePlan.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class BrowserWindowController;

// Saved window arrangements. The windows' side works: a window's tabs are taken as a workspace,
// its reopening is planned and its windows opened (the session of windows uses them). The store
// of named workspaces comes with the workspaces panel: until then it lists none.
//
// The members that deal with windows are defined in WindowView/Workspaces.cpp: only the window
// layer and the application call them.
class Workspaces {
public:
    static inline const QString defaultsKey = QStringLiteral("workspaces");
    static constexpr char workspacesChanged[] = "VellFilesWorkspacesChanged";

    // `patience`: how long planning waits for the folder tests.
    Workspaces(BrowserServices& services, std::chrono::milliseconds patience)
        : m_services(&services)
        , m_patience(patience)
    {
    }
    virtual ~Workspaces() = default;
    BrowserServices* services() const noexcept { return m_services; }
    std::chrono::milliseconds patience() const noexcept { return m_patience; }

    // The saved workspaces, sorted by name.
    virtual std::vector<Workspace> all() const { return {}; }
    // The saved workspace of that name, compared ignoring case.
    std::optional<Workspace> named(const QString& name) const
    {
        for (const Workspace& workspace : all()) {
            if (workspace.name.compare(name, Qt::CaseInsensitive) == 0)
                return workspace;
        }
        return std::nullopt;
    }
    // Opens the workspace's windows (brings them forward when they are open); `from` may be none.
    virtual void open(const Workspace& workspace, QWidget* from) { static_cast<void>(workspace), static_cast<void>(from); }
    // Captures the named workspace again from the window.
    virtual void update(const QString& name, QWidget* from) { static_cast<void>(name), static_cast<void>(from); }
    virtual void askToRename(const QString& name, QWidget* in) { static_cast<void>(name), static_cast<void>(in); }
    virtual void confirmDelete(const QString& name, QWidget* in) { static_cast<void>(name), static_cast<void>(in); }
    // The tooltip: the folders of each tab, one line per tab.
    virtual QString help(const Workspace& workspace) const
    {
        QStringList lines;
        for (const QStringList& panes : workspace.tabs)
            lines.push_back(panes.join(QStringLiteral(" | ")));
        return lines.join(QLatin1Char('\n'));
    }

    // The record of the controllers as the tabs of one window, in their order: the panes'
    // folders and view modes, the shares waiting panes need, the histories when asked, each
    // tab's active pane, the selected tab, the name and the time of taking.
    static Workspace workspace(const QString& name, const std::vector<BrowserWindowController*>& controllers,
                               bool includingNavigation);
    // The controllers of the window's tab group, in tab order.
    static std::vector<BrowserWindowController*> controllers(QWidget* window);
    // Those of them that are open and use this object's services.
    std::vector<BrowserWindowController*> ownedControllers(QWidget* window) const;
    // How the workspace reopens. Folders in a saved server's copy wait for that server; the
    // others are tested off the main thread, and what is not answered within `patience` counts
    // as present. Never fails.
    QCoro::Task<WorkspacePlan> plan(const Workspace& workspace) const;
    // Opens the plan's window with its tabs through the window functions of the services, with
    // their view modes, histories and the workspace name (none when empty); the controllers
    // opened, none when nothing opened. Panes that wait are opened at home with their waiting folder.
    std::vector<BrowserWindowController*> openWindows(const WorkspacePlan& plan, const QString& name);

private:
    BrowserServices* m_services;   // the container outlives its members
    std::chrono::milliseconds m_patience;
};

} // namespace vf
