#pragma once

#include "Platform/Alert.h"
#include "Sidebar/SidebarItem.h"
#include "Window/Destination.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace vf {

class BrowserServices;
class Pane;
class SidebarViewController;
struct RemoteServer;

// What a window's sidebar needs of its window.
class WindowSidebarHost {
public:
    virtual bool isClosed() const = 0;
    // The window's page; none once it is gone.
    virtual QWidget* page() const = 0;
    // The active pane; none while the window is being built or taken down.
    virtual Pane* activePane() const = 0;
    // Sends the active pane to a destination, recording history.
    virtual void showDestination(const Destination& destination) = 0;
    // Connects a saved server and shows it in the active pane.
    virtual void openServer(const RemoteServer& server) = 0;
    // Opens a folder as a new tab of the window.
    virtual void openTab(const URL& folder) = 0;
    // The Connect to Server sheet editing a saved server.
    virtual void editServer(const QString& serverID) = 0;

protected:
    ~WindowSidebarHost() = default;
};

// A window's side of its sidebar: what a row opens in the active pane, and which row stands for
// what the pane shows. Main thread only.
class WindowSidebar final : public QObject {
    Q_OBJECT
public:
    WindowSidebar(WindowSidebarHost& host, BrowserServices& services);

    // Takes the sidebar's requests: a row chosen, a folder for a new tab, a server to edit.
    void attach(SidebarViewController& sidebar);
    // The window's sidebar; none once it is gone.
    SidebarViewController* sidebar() const noexcept;
    // Opens what a sidebar row stands for in the active pane: a folder (standardized), recording
    // history; a saved server behind the "Connecting to …" notice; Containers as the current
    // engine's folder (a beep without one). Rows the pane cannot show yet say so in an alert.
    void open(const SidebarTarget& target);
    // The sidebar marks the row of what the destination shows, or none.
    void highlight(const Destination& destination);

    // Where a row takes the pane; none for rows that are not a place (servers, containers).
    static std::optional<Destination> destination(const SidebarTarget& target);
    // The sidebar row of what a pane shows; none for what no row stands for.
    static std::optional<SidebarTarget> sidebarTarget(const Destination& destination);

private:
    void openContainers();
    // The alert of a sidebar row whose place the pane cannot show yet, naming the row.
    Alert notBuiltYet(const SidebarTarget& target) const;

    WindowSidebarHost& m_host;
    BrowserServices& m_services;
    QPointer<SidebarViewController> m_sidebar;
};

} // namespace vf
