#pragma once

#include "Platform/URL.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vf {

class AlertWindow;
class BrowserServices;
class PaneRename;
class PaneRereads;
class PaneTask;
class ServerCommands;

// What the server commands need from their pane.
class PaneServersHost {
public:
    // The folder new items go to; none while results are shown.
    virtual std::optional<URL> targetDirectory() const = 0;
    // The folder the pane reads, also while results are shown.
    virtual std::optional<URL> shownFolder() const = 0;
    virtual bool showsResults() const = 0;
    // The selection to apply when the next listing lands.
    virtual void setPendingSelection(std::vector<URL> urls) = 0;
    // The folder, or the items a command changed, read again.
    virtual PaneRereads& reads() = 0;
    // Renames a new item once it is listed.
    virtual PaneRename& rename() = 0;
    // The pane's newest command task; the one before is released, not cancelled.
    virtual void setCommandWork(std::shared_ptr<PaneTask> work) = 0;
    // The pane's window as alerts know it; none while the pane's view is not built.
    virtual std::shared_ptr<AlertWindow> viewAlertWindow() = 0;

protected:
    ~PaneServersHost() = default;
};

// A pane's side of the saved servers: which of its folders lie in a server's copy, and the
// commands on them (made on first use, bound to the shared remote files service). Main thread only.
class PaneServers final {
public:
    PaneServers(PaneServersHost& host, BrowserServices& services);
    ~PaneServers();

    ServerCommands& commands();
    // Whether the folder lies under the saved servers' copies.
    bool isServerFolder(const std::optional<URL>& folder) const;
    // The id of the saved server whose copy holds the URL.
    std::optional<QString> serverOf(const URL& url) const;
    // The pane shows a folder of a server's copy (not results).
    bool showsServerFolder() const;

private:
    class Context;

    PaneServersHost& m_host;
    BrowserServices& m_services;
    std::shared_ptr<Context> m_context;
    std::unique_ptr<ServerCommands> m_commands;
};

} // namespace vf
