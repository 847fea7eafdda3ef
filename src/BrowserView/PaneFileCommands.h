#pragma once

#include "Model/FileEntry.h"
#include "Platform/URL.h"
#include "Trash/Trash.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class AlertWindow;
class BrowserListing;
class BrowserServices;
class LocalFileCommands;
class PaneListingApply;
class PaneRename;
class PaneRereads;
class PaneSelectionFacts;
class PaneServers;
class PaneTask;

// What the file commands need from their pane.
class PaneFileCommandsHost {
public:
    // Moves on whenever the pane navigates.
    virtual std::int64_t navigationRevision() const = 0;
    virtual std::vector<URL> selectedURLs() const = 0;
    // The selection as the current mode shows it.
    virtual PaneSelectionFacts& selectionFacts() = 0;
    // The folder new items go to; none while results are shown.
    virtual std::optional<URL> targetDirectory() const = 0;
    // The folder the pane reads, also while results are shown.
    virtual std::optional<URL> shownFolder() const = 0;
    virtual bool showsResults() const = 0;
    virtual bool isLoadingFolder() const = 0;
    // Which of the items are listed.
    virtual PaneListingApply& listingApply() = 0;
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
    ~PaneFileCommandsHost() = default;
};

// A pane's commands on its files: Move to Trash and Put Back, Delete Immediately, Duplicate, New
// Folder and New File, Add to Sidebar, Show in File Manager and Open in Terminal. A server's
// folder takes them through the server commands. Main thread only.
class PaneFileCommands final : public QObject {
public:
    PaneFileCommands(PaneFileCommandsHost& host, BrowserServices& services, const BrowserListing& listing,
                     PaneServers& servers);
    ~PaneFileCommands() override;

    // The local file commands, made on first use; they hold the pane weakly.
    LocalFileCommands& local();
    // The selected items that lie directly in a trash folder, in selection order.
    std::vector<URL> selectedTrashItems() const;
    // Puts the items back from the Trash with undo; the task, or none when nothing started.
    std::shared_ptr<PaneTask> putBack(const std::vector<URL>& items, Trash::RecordReader records = {});
    // Put Back on the selection's trashed items, not while the folder loads.
    void putBackSelection();
    // Items all directly in a trash folder mean Put Back; a server's items are deleted after asking.
    void trashSelection();
    void deleteSelectionImmediately();
    void duplicateSelection();
    // A new untitled folder or file in the folder shown, renamed inline once the list shows it.
    void newItem(bool folder);
    // The selected folders, else the shown folder, become favourites of the sidebar.
    void addToSidebar();
    void showInFileManager();
    void openInTerminal();
    // The user's terminal started in the folder; a missing terminal is shown on the pane's window.
    void openTerminalIn(const URL& folder);

private:
    class Context;
    // The single selected folder, else the shown folder; none for results without one.
    std::optional<URL> terminalFolder() const;

    PaneFileCommandsHost& m_host;
    BrowserServices& m_services;
    const BrowserListing& m_listing;
    PaneServers& m_servers;
    std::shared_ptr<Context> m_context;
    std::unique_ptr<LocalFileCommands> m_local;
};

} // namespace vf
