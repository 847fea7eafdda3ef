#pragma once

#include "Model/FileEntry.h"
#include "Platform/URL.h"
#include "Prefs/BrowserViewMode.h"

#include <QByteArray>
#include <QPointer>
#include <QVariant>

#include <optional>
#include <string_view>
#include <vector>

namespace vf {

class BrowserOrdering;
class CommandItem;
class PaneArchives;
class PaneClipboard;
class PaneCloud;
class PaneContainers;
class PaneContextMenu;
class PaneFileCommands;
class PaneInfo;
class PaneModes;
class PaneNameEditor;
class PaneOpening;
class PaneQuickLook;
class PaneReads;
class PaneRename;
class PaneSelectionFacts;
class PaneServers;
class PaneSorting;
class Prefs;
class TagEditorController;

// The facts of the pane the command rules read, and the commands only the pane itself performs.
class PaneCommandsHost {
public:
    virtual std::vector<URL> selectedURLs() const = 0;
    // The folder the pane reads, also while results are shown.
    virtual std::optional<URL> shownFolder() const = 0;
    // The folder new items go to; none while results are shown.
    virtual std::optional<URL> targetDirectory() const = 0;
    virtual bool showsResults() const = 0;
    virtual bool isLoadingFolder() const = 0;
    // The last read of the folder failed.
    virtual bool loadFailed() const = 0;
    // A name is edited inline, or a text editor has the focus in the pane's window.
    virtual bool isEditingText() const = 0;
    // Get Info for the represented object (none: the selection).
    virtual PaneInfo& info() = 0;
    virtual QPointer<TagEditorController> editTags() = 0;
    // Whether the program has a shelf, and putting items on it.
    virtual bool hasShelf() const = 0;
    virtual void addToShelf(const std::vector<URL>& items) = 0;
    // Whether the program has a View Options window, and opening it for this pane.
    virtual bool hasViewOptions() const = 0;
    virtual void showViewOptions() = 0;
    // Whether the program offers the applications' update check, and opening its sheet for the
    // selected applications.
    virtual bool hasAppUpdates() const = 0;
    virtual void checkAppsForUpdates() = 0;

protected:
    ~PaneCommandsHost() = default;
};

// The pane's menu commands in one table, a row each: the action, the rule that enables and
// titles its item, and what performs it (through the pane or one of its collaborators). Commands
// of subsystems not built yet have a row without a performer: answered, and always off. Main
// thread only.
class PaneCommands final {
public:
    // The collaborators the rows perform through.
    struct Parts {
        Prefs& prefs;
        const BrowserOrdering& ordering;
        PaneOpening& opening;
        PaneClipboard& clipboard;
        PaneContextMenu& menu;
        PaneQuickLook& quickLook;
        PaneFileCommands& files;
        PaneArchives& archives;
        PaneRename& rename;
        const PaneNameEditor& editor;
        PaneCloud& cloud;
        PaneServers& servers;
        PaneSelectionFacts& selection;
        PaneSorting& sorting;
        PaneReads& reads;
        // Bigger and Smaller.
        PaneModes& modes;
        PaneContainers& containers;
    };
    class Facts;
    struct Row;

    PaneCommands(PaneCommandsHost& host, Parts parts);

    // Whether the pane answers the command (a row of the table).
    static bool respondsTo(const QByteArray& action);
    // Whether the pane performs the command (rather than only answering it).
    static bool performs(const QByteArray& action);
    bool validate(CommandItem& item) const;
    void perform(const CommandItem& item);
    // The command's rule alone, past the shared availability rules (Get Info's, for one).
    bool isAvailable(const QByteArray& action) const;

    PaneCommandsHost& host() const noexcept { return m_host; }
    const Parts& parts() const noexcept { return m_parts; }

private:
    PaneCommandsHost& m_host;
    Parts m_parts;
};

} // namespace vf
