#pragma once

#include "Browser/BrowserPresentations.h"
#include "Browser/PaneHost.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "GridView/FileCollectionViewDelegate.h"
#include "Model/ApplicationsFolders.h"
#include "Prefs/BrowserViewMode.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace vf {

class BrowserFiltering;
class BrowserListing;
class BrowserLoading;
class BrowserOrdering;
class BrowserPendingActions;
class BrowserViewControllerDelegate;
class CollectionChangeLog;
class FileOutlineView;
class IconCache;
class ListingModel;
class PaneDrops;
class PaneItemFacts;
class PaneKeys;
class PaneListingApply;
class PaneNameEditor;
class PaneOpening;
class PaneRename;
class PaneResultsView;
class PaneSelectionFacts;
class Prefs;

// What the pane's view modes need from their pane. The collaborators it hands out are made after
// the modes, so they are asked for when used.
class PaneModesHost {
public:
    // The pane's root widget: built on first use, or none before it is built.
    virtual QWidget* view() = 0;
    virtual QWidget* builtView() const = 0;
    // The overlays (the empty state, the filter) go back above a mode's view put in place.
    virtual void raiseOverlays() = 0;
    virtual BrowserViewControllerDelegate* delegate() const = 0;
    virtual std::int64_t navigationRevision() const noexcept = 0;
    virtual std::vector<URL> selectedURLs() const = 0;
    virtual void select(const std::vector<URL>& urls, bool scroll) = 0;
    virtual std::optional<URL> targetDirectory() const = 0;
    virtual BrowserFiltering& filtering() noexcept = 0;
    virtual QMenu* makeContextMenu() = 0;
    // Whether a listing is being applied, the selection it left, and a listing held during an edit.
    virtual PaneListingApply& listingApply() noexcept = 0;
    // The shown mode's selection changed: the pane follows it as it follows the list's, without
    // giving up what waits for the next listing.
    virtual void followModeSelection() = 0;
    virtual PaneSelectionFacts& selectionFacts() noexcept = 0;
    virtual PaneResultsView& results() noexcept = 0;
    virtual PaneItemFacts& itemFacts() noexcept = 0;
    virtual PaneKeys& keys() noexcept = 0;
    virtual PaneRename& rename() noexcept = 0;
    virtual PaneNameEditor& nameEditor() noexcept = 0;
    virtual PaneDrops& drops() noexcept = 0;
    // A change the user made goes to the folder's own presentation when it keeps one, else
    // `asDefault` makes it every other folder's; results remember nothing.
    virtual void rememberPresentationChange(const std::function<void(Prefs&)>& asDefault) = 0;
    virtual void rememberIconSize(double size) = 0;

protected:
    ~PaneModesHost() = default;
};

// The pane's view modes other than the list: which one shows (the folder's mode, or the
// results' while results show), switching with the selection carried over, the icon size, and
// the hand-over of the rows and their metadata to the shown mode, as a whole or as what changed.
// It is the pane the modes' controllers are made for and report to, and the pane the selection's
// facts read the current mode and folder sizes of. Main thread only.
class PaneModes final : public QObject,
                        public PaneHost,
                        public PaneSelectionFactsHost,
                        public FileCollectionViewDelegate {
public:
    struct Parts {
        BrowserServices& services;
        Prefs& prefs;
        // None in tests: the modes show no icons then.
        IconCache* icons;
        const ApplicationsFolders& applications;
        const BrowserLoading& loading;
        const BrowserListing& listing;
        const BrowserOrdering& ordering;
        ListingModel& model;
        BrowserPendingActions& pending;
        PaneOpening& opening;
        // The pane's own, read when asked: the list is built after this is made.
        const QPointer<FileOutlineView>& outline;
    };

    // `windowSide` is what the modes tell the window, handed out while the pane has a window.
    PaneModes(PaneModesHost& host, Parts parts, std::unique_ptr<PaneDelegate> windowSide);
    ~PaneModes() override;

    BrowserPresentations& presentations() noexcept { return m_presentations; }
    // The folder's view mode; the current mode is the results' mode while results show.
    BrowserViewMode mode() const noexcept { return m_mode; }
    BrowserViewMode currentMode() const override;
    // The current mode's controller, made on first use; none for the list.
    FileCollectionController* shown();
    // Switches the current mode (the results' mode while results show, which some modes cannot
    // show: then nothing happens); `remember` stores it as the preferred mode. The selection
    // carries over.
    void setMode(BrowserViewMode mode, bool remember);
    // The view modes a pane can show so far.
    static bool offers(BrowserViewMode mode);
    // The mode from the toolbar control's selected segment, or from a menu item's tag; an index or
    // tag naming no mode does nothing.
    void setViewModeSegment(int selectedIndex);
    void setViewModeTag(int tag);
    // Bigger and Smaller: the icon size in the grid, the name text size in the other modes.
    void stepIconSize(bool bigger);
    // The grid's icon size, without remembering it as the user's.
    void setIconSize(double size) { m_iconSize = size; }
    // The folder's mode before its listing arrives: the view switches when it is installed.
    void setFolderMode(BrowserViewMode mode) noexcept { m_mode = mode; }
    // The mode chosen before the pane had a folder, until a listing shows.
    const std::optional<BrowserViewMode>& initialMode() const noexcept { return m_initialMode; }
    void forgetInitialMode() noexcept { m_initialMode.reset(); }
    // Hands the current mode other than the list its content and metadata.
    void pushContent(bool animated);
    // The view that takes the keyboard focus in the current mode.
    QWidget* focusView();
    // Puts the current mode's view in place (the list, or another mode's controller).
    void installActiveView();

    // As the pane of the modes' controllers.
    QObject* object() override { return this; }
    BrowserServices& services() override { return m_parts.services; }
    double iconSize() const override { return m_iconSize; }
    ApplicationsFolders applicationFolders() const override { return m_parts.applications; }
    PaneDelegate* paneDelegate() override;
    void cancelInlineRename() override;
    std::optional<QString> iconFolderSizeText(const FileEntry& entry) override;
    void addChild(FileCollectionController& controller) override;
    void attachView(FileCollectionController& controller, bool toSafeArea) override;
    void refreshTheme(FileCollectionController& controller) override;
    void detachView(FileCollectionController& controller) override;
    void setListHidden(bool hidden) override;
    // As the pane of the selection's facts: the sizes the modes show.
    std::optional<FolderSize> knownFolderSize(const URL& url) const override;

    // What the modes report.
    void fileViewSelectionDidChange(FileCollectionController& controller) override;
    void openEntries(std::vector<FileEntry> entries) override;
    bool handleFileViewKey(const FileViewKey& key) override;
    QMenu* fileViewContextMenu() override;
    void fileViewRenameClicked(const URL& url) override;
    void fileViewRename(const URL& url, const std::string& name) override;
    std::optional<URL> fileViewTargetDirectory() const override;
    bool fileViewKeepsBackspace() const override;
    bool fileViewDrop(const std::vector<URL>& urls, const std::optional<URL>& onto,
                      const FileDrop::DragInfo& info) override;
    void fileViewSpringLoadTo(const URL& folder, int drag) override;

private:
    FileCollectionMetadata collectionMetadata();
    BrowserPresentations::Makers presentationMakers();
    // Several changes of the rows in one turn of the event loop make one hand-over.
    void schedulePush();

    PaneModesHost& m_host;
    Parts m_parts;
    std::unique_ptr<PaneDelegate> m_windowSide;
    BrowserPresentations m_presentations;
    BrowserViewMode m_mode;
    std::optional<BrowserViewMode> m_initialMode;
    double m_iconSize;
    bool m_pushPending = false;
    // What changed in the rows since the shown mode got them, made on the first hand-over.
    CollectionChangeLog* m_changeLog = nullptr;
};

} // namespace vf
