#pragma once

#include "Browser/BrowserRenaming.h"
#include "BrowserView/PaneRename.h"
#include "Platform/URL.h"
#include "Prefs/BrowserViewMode.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QWidget;

namespace vf {

class BrowserListing;
class BrowserPendingActions;
class BrowserPresentations;
class CommandItem;
class CopyProviders;
class FileCellDelegate;
class FileOutlineView;
class ListingModel;
class NameCellField;
class PaneListingApply;
class PaneModes;
class PaneServers;
class PaneSorting;

// What the name editor needs from its pane.
class PaneNameEditorHost {
public:
    // Something receives confirmed renames: otherwise no editor opens.
    virtual bool canCommitRename() const = 0;
    // The pane's view, built on first use.
    virtual QWidget* view() = 0;
    virtual std::vector<URL> selectedURLs() const = 0;
    virtual void select(const std::vector<URL>& urls, bool scroll) = 0;
    virtual bool showsResults() const = 0;
    virtual bool isLoadingFolder() const = 0;
    virtual bool validateCommand(CommandItem& item) = 0;
    // Applies a listing that arrived during the edit.
    virtual PaneListingApply& listingApply() = 0;
    // Carries out a new name.
    virtual PaneRename& rename() = 0;

protected:
    ~PaneNameEditorHost() = default;
};

// The name editor of a pane: the field over a row's name in the list, or the current mode's own
// editor, and what ends an edit (the typed name handed to the pane's rename, a listing that
// arrived meanwhile applied). No editor opens while nothing takes confirmed renames. Main thread
// only.
class PaneNameEditor final : public QObject, public PaneRenameEditor {
public:
    struct Parts {
        // The view modes' face of the pane: the modes' controllers are made for it.
        PaneModes& pane;
        BrowserPendingActions& pending;
        BrowserListing& listing;
        BrowserPresentations& presentations;
        PaneServers& servers;
        // A resort that came due during an edit runs once it ended.
        PaneSorting& sorting;
        const CopyProviders& copies;
        ListingModel& model;
        // The pane's own, read when asked: the list is built after this is made.
        const QPointer<FileOutlineView>& outline;
        const QPointer<FileCellDelegate>& cells;
    };

    PaneNameEditor(PaneNameEditorHost& host, Parts parts);
    ~PaneNameEditor() override;

    // The edit in the list: its row, its field and a listing held back for it.
    BrowserRenaming& renaming() noexcept { return m_renaming; }
    const BrowserRenaming& renaming() const noexcept { return m_renaming; }
    bool isEditing() const { return m_renaming.isEditing(); }

    // Edits that end in the list's cells end the rename.
    void follow(FileCellDelegate& cells);
    // The pane is going: an editor closing with its view ends nothing.
    void release();

    // Whether Rename applies now: something is selected (several items make a batch rename), no
    // name is being edited, the folder is not loading and the mode is not the disk-usage map.
    bool canRenameSelection() const;
    bool canCommitRename() const { return m_host.canCommitRename(); }
    bool validatesRename() override;
    void beginRename(const URL& url) override;
    bool renameInColumnsWhenShown(const URL& url, const URL& folder) override;
    // The rename that waited for its item to be listed, once it is.
    void beginPendingRename();
    // Ends the edit in the list without renaming; the row shows its name again.
    void cancel();

private:
    void editingEnded(QWidget* editor, bool cancelled);

    PaneNameEditorHost& m_host;
    Parts m_parts;
    BrowserRenaming m_renaming;
    std::shared_ptr<NameCellField> m_field;
};

} // namespace vf
