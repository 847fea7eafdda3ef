#pragma once

#include "Browser/BrowserContextMenuFacts.h"
#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPendingActions.h"
#include "Browser/BrowserPresentations.h"
#include "Browser/BrowserRename.h"
#include "Browser/BrowserRenaming.h"
#include "Browser/BrowserResorting.h"
#include "Browser/PaneCommandAvailability.h"
#include "Browser/PaneFetches.h"
#include "Browser/PaneHost.h"
#include "Browser/PaneTask.h"
#include "BrowserView/ListColumnLayout.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneArchives.h"
#include "BrowserView/PaneCloud.h"
#include "BrowserView/PaneContainers.h"
#include "BrowserView/PaneCommands.h"
#include "BrowserView/PaneClipboard.h"
#include "BrowserView/PaneContextMenu.h"
#include "BrowserView/PaneDrops.h"
#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneFileCommands.h"
#include "BrowserView/PaneFilterDisplay.h"
#include "BrowserView/PaneInfo.h"
#include "BrowserView/PaneItemFacts.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneKeys.h"
#include "BrowserView/PaneListingApply.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PanePresentation.h"
#include "BrowserView/PaneQuickLook.h"
#include "BrowserView/PaneReactions.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneRename.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneResultsView.h"
#include "BrowserView/PaneServers.h"
#include "BrowserView/PaneSorting.h"
#include "BrowserView/PaneStatus.h"
#include "Cloud/CloudActions.h"
#include "Cloud/CloudStatus.h"
#include "Copies/CopyProviders.h"
#include "Model/ApplicationsFolders.h"
#include "Platform/CommandDispatcher.h"
#include "Prefs/BrowserViewMode.h"
#include "Prefs/SortKey.h"
#include "Tags/FinderTag.h"
#include "Transfers/TransferConflict.h"
#include "Trash/Trash.h"
#include "Views/FileDrop.h"
#include "Views/FileViewKey.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractItemModel;
class QItemSelectionModel;
class QLabel;
class QModelIndex;
class QMenu;
class QStackedLayout;
class QWidget;

namespace vf {

class ArchiveOperationJob;

class AlertWindow;
class CollectionChangeLog;
class TagEditorController;
class BrowserServices;
class CloudStore;
class BrowserViewControllerDelegate;
class FileCellDelegate;
class FilterPill;
class FileOutlineView;
class PaneTask;
class IconCache;
class SpringLoader;
class TransferJob;
class LocalFileCommands;
class ServerCommands;
class Prefs;
class UndoManager;

// The view of one pane: its reads load the folder and its listing's apply puts each listing in
// the list (keeping selection, expansion and scroll position when asked); it shows what a read
// that failed or is slow means, renames in place, sorts and opens what the list shows, and reports
// to its window through its delegate. The root widget is built on first use; its other view modes
// are the pane's modes'. It answers the pane's menu commands, enabled as the pane's command availability
// says. Main thread only.
class BrowserViewController final : public QObject,
                                    public CommandResponder,
                                    private PaneOpeningHost,
                                    private PaneClipboardHost,
                                    private PaneContextMenuHost,
                                    private PaneDropHost,
                                    private PaneQuickLookHost,
                                    private PaneServersHost,
                                    private PaneCloudHost,
                                    private PaneArchivesHost,
                                    private PaneFileCommandsHost,
                                    private PaneCommandsHost,
                                    private PaneRenameHost,
                                    private PaneNameEditorHost,
                                    private PaneSortingHost,
                                    private PaneItemFactsHost,
                                    private PaneReactionsHost,
                                    private PaneResultsViewHost,
                                    private PaneFilterDisplayHost,
                                    private PaneReadsHost,
                                    private PaneListingApplyHost,
                                    private PaneModesHost,
                                    private PaneInfoHost,
                                    private PaneContainersHost {
    Q_OBJECT
public:
    // `icons` may be null (no icons, as in tests).
    explicit BrowserViewController(BrowserServices& services, IconCache* icons = nullptr,
                                   ApplicationsFolders applications = ApplicationsFolders::standard(),
                                   QObject* parent = nullptr);
    ~BrowserViewController() override;

    BrowserServices& services() override { return m_services; }

    QWidget* view() override;
    FileOutlineView* outline();
    ListingModel& model() noexcept { return *m_model; }
    BrowserListing& listing() noexcept { return m_listing; }
    BrowserLoading& loading() noexcept { return m_loading; }
    BrowserOrdering& ordering() noexcept { return m_ordering; }
    BrowserFiltering& filtering() noexcept override { return *m_filtering; }
    // What shows instead of the list (no rows, still loading, a failed read).
    const PaneEmptyState& emptyState() const noexcept { return *m_emptyState; }
    // The filter's overlay above the list; none before the view is built.
    FilterPill* filterPill() const override;
    // The name editor in the list, or in the current mode.
    PaneNameEditor& nameEditor() noexcept override { return *m_nameEditor; }
    // The late facts of the listed items: media facts, folder sizes, tags and icons.
    PaneItemFacts& itemFacts() noexcept override { return *m_facts; }
    // Search results, shown in place of the folder's listing.
    PaneResultsView& results() noexcept override { return *m_results; }
    PaneFetches& fetches() override;
    // The view modes: which shows, switching, the icon size, and the pane as their host.
    PaneModes& modes() const noexcept { return *m_modes; }
    // Moves on whenever the pane's navigation context changes; late work compares it.
    std::int64_t navigationRevision() const noexcept override { return m_navigationRevision; }

    BrowserPendingActions pending;

    // The window, held weakly when it is a QObject (otherwise it clears itself before it goes).
    void setDelegate(BrowserViewControllerDelegate* delegate);
    BrowserViewControllerDelegate* delegate() const override;

    void noteNavigationContextChanged() override;
    // Forgets what waits for the next listing (selection, rename, a held listing, an open that
    // waits for a read) and aborts an inline rename.
    void cancelPendingActions() override;
    // The window closed: reads, watchers, filtering and a waiting open end, and nothing more
    // reaches the window.
    void stopBackgroundWork();

    // What is read and when: the folder, and the items its watchers report changed.
    PaneReads& reads() noexcept override { return *m_reads; }
    // How a listing goes into the rows.
    PaneListingApply& listingApply() noexcept override { return *m_listingApply; }
    void select(const std::vector<URL>& urls, bool scroll) override;
    std::vector<URL> selectedURLs() const override;
    // The folder new items go to; none while results are shown.
    std::optional<URL> targetDirectory() const override;
    // The selection's facts (its sum, where it lies) and Select All.
    PaneSelectionFacts& selectionFacts() noexcept override { return *m_selectionFacts; }
    // The status line (counts, selection size, free space, loading state) and the free-space
    // tooltip, computed when asked.
    const PaneStatus& status() const noexcept { return m_status; }

    // The window the pane is in, as far as alerts go; made on first use.
    std::shared_ptr<AlertWindow> alertWindow() override;

    // Opening (see there). The list's double click and Return open the selection.
    PaneOpening& opening() noexcept { return *m_opening; }

    // The context menu: the pane's facts handed to the container's menu maker, which every
    // view mode asks for through makeContextMenu (none while the container has no maker).
    PaneContextMenu& contextMenu() noexcept { return *m_contextMenu; }
    QMenu* makeContextMenu() override;

    // The preview key: Space and Quick Look.
    PaneQuickLook& quickLook() noexcept override { return *m_quickLook; }

    // Get Info: the window's inspector for the selection, also from a context menu's item.
    PaneInfo& info() noexcept override { return *m_info; }

    // The keys the list and the other modes report (type-to-filter, Backspace, Escape, Return,
    // Space, Tab).
    PaneKeys& keys() noexcept override { return *m_keys; }

    // Renaming: the command, the check of a new name and the rename itself are the pane's
    // rename's; the edit is the name editor's. No editor opens while the pane's rename does not
    // carry renames out and nothing receives `renameCommitted`: an edit that cannot be carried
    // out is not offered.
    PaneRename& rename() noexcept override { return *m_rename; }

    // The pane's menu commands (open, rename, new folder and file, move to trash, reload,
    // the clipboard's commands), answered and performed by the command table.
    bool respondsTo(const QByteArray& action) const override;
    // The pane's collaborators by topic.
    PaneArchives& archives() noexcept override { return *m_archives; }
    PaneCloud& cloud() noexcept { return *m_cloud; }
    PaneServers& servers() noexcept { return *m_servers; }
    PaneFileCommands& fileCommands() noexcept { return *m_fileCommands; }
    // The commands on the containers behind the pane's container copy.
    PaneContainers& containers() noexcept { return *m_containers; }
    // The tag editor popup for the selection, below its first item; none when it cannot be tagged.
    QPointer<TagEditorController> editTags() override;
    bool hasShelf() const override;
    void addToShelf(const std::vector<URL>& items) override;
    bool hasViewOptions() const override;
    // Show View Options…: the container's View Options window follows this pane and comes up.
    void showViewOptions() override;
    bool hasAppUpdates() const override;
    void checkAppsForUpdates() override;
    bool validateCommand(CommandItem& item) override;
    void performCommand(const CommandItem& item) override;
    // The newest task of a pane command (Move to Trash); a new one replaces it unfinished.
    std::shared_ptr<PaneTask> commandWork;

    // Sorting: the single way a new order reaches the pane, and the header following the order.
    PaneSorting& sorting() noexcept { return *m_sorting; }
    // The folder's own presentation: whether it may keep one, and the icon size.
    PanePresentation& presentation() noexcept { return *m_presentation; }

    // Runs a command's work; a failure is shown on the pane's window, which then reads the
    // folder again.
    void performAsync(QCoro::Task<void> work) override;

    // Drag and drop in the list and the other view modes; its spring loader is made once the
    // list is built.
    PaneDrops& drops() noexcept override { return *m_drops; }

Q_SIGNALS:
    // A rename was confirmed with a new name, as bytes: where the pane's rename does not carry it
    // out, whoever receives this does.
    void renameCommitted(const vf::URL& url, const std::string& name);

private:
    void buildView();
    static QCoro::Task<void> performTask(QPointer<BrowserViewController> self, QCoro::Task<void> work);
    void wireOutlineKeys();
    // What the list's model asks per row: icons, tags, dimming, git badges, children.
    void wireModelHooks(BrowserServices& services);
    // As the host of the reads and of renaming.
    void landedAt(const URL& at, const URL& asked) override;
    void showFolderPresentation(const URL& folder, bool unlessChosen) override;
    void resultsLeft() override { m_presentation->resultsLeft(); }
    void folderListingApplied() override;
    // The user's mode, sort and icon size go to the folder's own presentation or the defaults.
    void rememberPresentationChange(const std::function<void(Prefs&)>& asDefault) override
    {
        m_presentation->rememberChange(asDefault);
    }
    void rememberIconSize(double size) override;
    bool canCommitRename() const override;
    void renameConfirmed(const URL& url, const std::string& name) override { Q_EMIT renameCommitted(url, name); }
    // As the host of the collaborators.
    QObject* object() override { return this; }
    void raiseOverlays() override;
    void followModeSelection() override;
    bool showsResults() const override { return m_ordering.isShowingResults(); }
    void setPendingSelection(std::vector<URL> urls) override { pending.selection = std::move(urls); }
    void setCommandWork(std::shared_ptr<PaneTask> work) override { commandWork = std::move(work); }
    std::shared_ptr<AlertWindow> viewAlertWindow() override { return m_view ? alertWindow() : nullptr; }
    QWidget* viewWindow() const override;
    bool loadFailed() const override { return m_loading.error != nullptr; }
    bool isEditingText() const override;
    void showArchiveCopy(const URL& archive, const std::optional<ArchiveCache::Lookup>& copy) override;
    void reveal(const URL& item) override;
    std::optional<URL> shownFolder() const override { return m_loading.directory; }
    void openFolder(const URL& folder) override;
    ApplicationsFolders applicationFolders() const override { return m_applications; }
    void showInspector() override;
    std::optional<QString> chosenTerminal() const override;
    bool isLoadingFolder() const override { return m_loading.isLoadingFolder; }
    void springLoadTo(const URL& folder, int drag) override;
    void contentDidChange() override;
    void selectionDidChange() override;
    void outlineSelectionDidChange();
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* builtView() const override;
    std::vector<FileEntry> selectedFileEntries() const override;
    void navigateContainerFolder(const URL& folder) override;
    void reloadFolder() override;

    BrowserServices& m_services;
    Prefs& m_prefs;
    IconCache* m_icons;
    ApplicationsFolders m_applications;
    BrowserLoading m_loading;
    BrowserListing m_listing;
    BrowserOrdering m_ordering;
    ListingModel* m_model;
    std::unique_ptr<BrowserFiltering> m_filtering;
    QPointer<QWidget> m_view;
    // The window may destroy the root widget (and with it these) before the pane goes.
    QPointer<FileOutlineView> m_outline;
    QPointer<ListColumnLayout> m_columnLayout;
    QPointer<FileCellDelegate> m_cells;
    QPointer<FilterPill> m_filterPill;
    std::int64_t m_navigationRevision = 0;
    std::shared_ptr<AlertWindow> m_alertWindow;
    std::unique_ptr<PaneFetches> m_fetches;
    BrowserViewControllerDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    std::unique_ptr<PaneServers> m_servers;
    std::unique_ptr<PaneFileCommands> m_fileCommands;
    std::unique_ptr<PaneCloud> m_cloud;
    std::unique_ptr<PaneOpening> m_opening;
    std::unique_ptr<PaneClipboard> m_clipboard;
    std::unique_ptr<PaneContextMenu> m_contextMenu;
    std::unique_ptr<PaneModes> m_modes;
    std::unique_ptr<PaneSelectionFacts> m_selectionFacts;
    std::unique_ptr<PaneSorting> m_sorting;
    std::unique_ptr<PanePresentation> m_presentation;
    std::unique_ptr<PaneNameEditor> m_nameEditor;
    std::unique_ptr<PaneItemFacts> m_facts;
    std::unique_ptr<PaneReactions> m_reactions;
    std::unique_ptr<PaneEmptyState> m_emptyState;
    std::unique_ptr<PaneResultsView> m_results;
    std::unique_ptr<PaneListingApply> m_listingApply;
    std::unique_ptr<PaneReads> m_reads;
    PaneStatus m_status;
    std::unique_ptr<PaneDrops> m_drops;
    std::unique_ptr<PaneQuickLook> m_quickLook;
    std::unique_ptr<PaneArchives> m_archives;
    std::unique_ptr<PaneRename> m_rename;
    std::unique_ptr<PaneContainers> m_containers;
    std::unique_ptr<PaneCommands> m_commands;
    std::unique_ptr<PaneInfo> m_info;
    std::unique_ptr<PaneKeys> m_keys;
    std::unique_ptr<PaneFilterDisplay> m_filterDisplay;
};

} // namespace vf
