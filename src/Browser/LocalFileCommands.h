#pragma once

#include "Browser/CommandAlerts.h"
#include "Browser/PaneTask.h"
#include "Platform/URL.h"
#include "Transfers/TransferConflict.h"
#include "Trash/Trash.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf {

class FileCommands;
class TransferJob;
class UndoManager;

// What the local file commands use of their pane. Main thread only.
class LocalFileCommandContext {
public:
    virtual ~LocalFileCommandContext() = default;
    // Changes whenever the pane navigates.
    virtual std::int64_t navigationRevision() const = 0;
    // The rows the list shows now (after type-to-filter), in order: how many, the URL of one, and
    // the rows of those of `items` that are shown (any order). A command weighs its own items,
    // never every row.
    virtual std::size_t listedRowCount() const = 0;
    virtual URL listedURL(std::size_t row) const = 0;
    virtual std::vector<std::size_t> listedRowsOf(const std::vector<URL>& items) const = 0;
    virtual std::vector<URL> selectedURLs() const = 0;
    // The folder the pane makes new items in; none while results are shown.
    virtual std::optional<URL> targetDirectory() const = 0;
    // The selection to apply when the next listing lands.
    virtual void setPendingSelection(std::vector<URL> urls) = 0;
    virtual UndoManager* undoManager() const = 0;
    // The pane's window as alerts know it; none while the pane's view is not loaded.
    virtual std::shared_ptr<AlertWindow> window() = 0;
    // Reads the shown folder again (without refreshing a copy).
    virtual void refresh() = 0;
    // Reads these items of the shown folder again and shows what became of them: a command that
    // knows what it changed costs its items, not the folder. The selection waiting to be applied
    // is applied once they are shown.
    virtual void readItemsAgain(std::vector<URL> items) = 0;
    virtual void renameWhenShown(const URL& url, const URL& folder) = 0;
};

// A pane's file commands on local items, through the program's file commands: Move to Trash
// (choosing what to select next, offering immediate deletion where a disk has no Trash),
// duplicate, copy or move into a folder (selecting the results), new folder and file, and the
// Trash's own Put Back and Delete Immediately. Results that arrive later touch the pane only
// while it shows the navigation they were started for. Holds the pane weakly. Main thread only.
class LocalFileCommands {
public:
    // The conflict question for copies and moves started on a window.
    using ConflictsFor = std::function<ConflictResolver(std::shared_ptr<AlertWindow> window)>;

    LocalFileCommands(std::weak_ptr<LocalFileCommandContext> context, FileCommands& files, CommandAlerts alerts,
                      ConflictsFor conflicts);

    const CommandAlerts& alerts() const noexcept { return m_alerts; }
    FileCommands& files() const noexcept { return m_files; }

    // None when nothing was started (no pane, no items, or an item that may not be trashed,
    // which beeps).
    std::shared_ptr<PaneTask> trash(const std::vector<URL>& items);
    std::shared_ptr<TransferJob> duplicate(const std::vector<URL>& items);
    std::shared_ptr<TransferJob> transfer(const std::vector<URL>& items, const URL& into, bool move);
    // The item is made away from the main thread; once made, the pane renames it when it shows
    // it, and a failure is shown in an alert.
    std::shared_ptr<PaneTask> newFolder(const URL& in);
    std::shared_ptr<PaneTask> newFile(const URL& in);
    // The items directly in a trash folder back to where they came from.
    std::shared_ptr<PaneTask> putBack(const std::vector<URL>& items, Trash::RecordReader records = {});
    // Removal for good after the confirmation; the pane reads the items again after a removal.
    void deleteImmediately(const std::vector<URL>& items);

private:
    std::shared_ptr<PaneTask> create(const URL& in, bool folder);
    static QCoro::Task<void> makeItem(std::weak_ptr<LocalFileCommandContext> context, FileCommands* files,
                                      CommandAlerts alerts, URL in, bool folder, std::int64_t revision);
    void selectWhenFinished(TransferJob& job, std::optional<URL> folder, std::int64_t revision);
    static QCoro::Task<void> trashIn(std::weak_ptr<LocalFileCommandContext> context, FileCommands* files,
                                     CommandAlerts alerts, std::vector<URL> items, std::set<std::string> trashed,
                                     std::optional<URL> next, UndoManager* undo, std::int64_t revision,
                                     std::weak_ptr<AlertWindow> window, bool hadWindow);

    std::weak_ptr<LocalFileCommandContext> m_context;
    FileCommands& m_files;
    CommandAlerts m_alerts;
    ConflictsFor m_conflicts;
};

} // namespace vf
