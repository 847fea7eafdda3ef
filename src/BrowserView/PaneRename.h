#pragma once

#include "Browser/BrowserRename.h"
#include "Platform/URL.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vf {

class AlertWindow;
class BrowserPendingActions;
class BrowserServices;
class PaneRereads;
class PaneServers;
class UndoManager;

// Where the edit of a name happens: the name editor of the pane's current mode.
class PaneRenameEditor {
public:
    // Whether the Rename command is valid now.
    virtual bool validatesRename() = 0;
    // Opens the name editor on the item where the current mode shows it.
    virtual void beginRename(const URL& url) = 0;
    // The columns rename a new item once one of their columns lists it; false: not in the columns.
    virtual bool renameInColumnsWhenShown(const URL& url, const URL& folder) = 0;

protected:
    ~PaneRenameEditor() = default;
};

// What renaming needs from its pane.
class PaneRenameHost {
public:
    virtual std::vector<URL> selectedURLs() const = 0;
    // Moves on whenever the pane navigates: a rename of what the pane showed before is dropped.
    virtual std::int64_t navigationRevision() const = 0;
    // The folder the pane reads, also while results are shown.
    virtual std::optional<URL> shownFolder() const = 0;
    // Where new items of the pane go; none while results are shown.
    virtual std::optional<URL> targetDirectory() const = 0;
    // The window the pane's sheets go on; none before the pane has a view.
    virtual QWidget* viewWindow() const = 0;
    virtual bool showsResults() const = 0;
    virtual bool isLoadingFolder() const = 0;
    virtual std::shared_ptr<AlertWindow> alertWindow() = 0;
    // Reads the renamed items again.
    virtual PaneRereads& reads() = 0;
    // Hands a confirmed new name on to whatever carries renames out.
    virtual void renameConfirmed(const URL& url, const std::string& name) = 0;

protected:
    ~PaneRenameHost() = default;
};

// Renaming in a pane, apart from the editor: what starts an edit (the command, a click on the
// name, a new item once listed), the check of a new name on the pane's window, and the rename
// itself, on a server through its commands, else through the file operations, after which the
// item is selected under its new name. Main thread only.
class PaneRename final : public QObject {
public:
    // Checks a new name and calls the commit with the name to use (BrowserRename::confirm).
    using Confirm = std::function<void(const URL& url, const std::string& name,
                                       const std::shared_ptr<AlertWindow>& window, BrowserRename::Commit commit)>;

    PaneRename(PaneRenameHost& host, PaneRenameEditor& editor, BrowserServices& services, PaneServers& servers,
               BrowserPendingActions& pending);

    // One item is edited in place; several are renamed in the batch rename sheet, when the Rename
    // command is valid for them (not in archives, on servers or while the folder loads).
    void renameSelection();
    // The second click on a selected item's name: renames it when the Rename command is valid.
    void renameClicked(const URL& url);
    // A new name for an item: checked by `confirm` on the pane's window, then handed on unless
    // the pane moved on meanwhile or the name is the item's own, and committed here too when
    // the pane carries its renames out.
    void renameItem(const URL& url, const std::string& name, Confirm confirm = &BrowserRename::confirm);
    // A confirmed rename: renames the item while it is still the item that was edited, then
    // selects it under its new name and reads the two names again. A failure is shown as an alert
    // on the pane's window.
    void commitRename(const URL& url, const std::string& name, UndoManager* undo);
    // Renames the new item once the listing of `folder` shows it.
    void renameWhenShown(const URL& url, const URL& folder);
    // A window's pane commits its confirmed names itself, undoable through the services' undo
    // manager; a pane that does not only hands them on.
    void carryOutRenames() noexcept { m_carriesOut = true; }
    bool carriesOutRenames() const noexcept { return m_carriesOut; }

private:
    void renameSeveral(std::vector<URL> urls);
    static QCoro::Task<void> renameTask(QPointer<PaneRename> self, QCoro::Task<URL> renaming, URL url,
                                        std::int64_t revision);

    PaneRenameHost& m_host;
    PaneRenameEditor& m_editor;
    BrowserServices& m_services;
    PaneServers& m_servers;
    BrowserPendingActions& m_pending;
    bool m_carriesOut = false;
};

} // namespace vf
