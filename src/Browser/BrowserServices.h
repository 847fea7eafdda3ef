#pragma once

#include "Browser/BrowserContextMenuFacts.h"
#include "Browser/BrowserWindows.h"
#include "Browser/DirectoryReader.h"
#include "Browser/MediaInfoLoader.h"
#include "Browser/VolumeSpace.h"
#include "Cloud/CloudFolders.h"
#include "Copies/CopyProviders.h"
#include "Media/MediaDetails.h"
#include "Model/FileEntry.h"
#include "Platform/Cancel.h"
#include "Platform/QuickLookPanel.h"
#include "Platform/UndoManager.h"
#include "Prefs/SettingID.h"
#include "Records/ServerConnection.h"
#include "Support/WatchBudget.h"
#include "Places/PlaceChecks.h"
#include "Previewing/PreviewCoordinator.h"
#include "Tags/FinderTag.h"

#include <QMimeType>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QObject;
class QWidget;

namespace vf {

class ArchiveCache;
class Clipboard;
class CloudStore;
class ContainerFiles;
class ContainerStore;
class FileCommands;
class FileIndex;
class FileThumbnails;
class FolderNames;
class FolderViewSettings;
class Frecency;
class GitStatusStore;
class IconCache;
class InotifyHub;
class ItemInfoLoader;
class MediaAnalysisReader;
class NotificationCenter;
class PlaceChecks;
class Prefs;
class RemoteServices;
class SavedSearches;
class SemanticIndex;
class ServerConnectionSettings;
class TagStore;
class TransferQueue;
class WorkAllowance;
class Workspaces;

// The one service container of the application, handed to every window and pane. Main thread only.
class BrowserServices final {
public:
    using ShowSetting = std::function<void(SettingID)>;
    using CloudFolderDiscovery = std::function<QCoro::Task<std::vector<CloudFolder>>()>;
    using OpenContainer = std::function<QCoro::Task<URL>(QString containerID)>;
    using MediaReader = MediaInfoLoader::Reader;
    // A cancelled token while the read waits for its turn gives the empty details at once.
    using MediaDetailsReader =
        std::function<QCoro::Task<MediaDetails>(URL url, std::optional<QMimeType> contentType, CancelToken token)>;
    using PlainMediaDetailsReader =
        std::function<QCoro::Task<MediaDetails>(URL url, std::optional<QMimeType> contentType, CancelToken token)>;
    using VolumeSpaceReader = std::function<QCoro::Task<std::optional<VolumeSpace>>(URL folder)>;
    using ToggleTag = std::function<void(const FinderTag&)>;
    // A pane's context menu over its facts; commands without a target go to `window`.
    using ContextMenus =
        std::function<QMenu*(BrowserContextMenuFacts facts, QObject* pane, QWidget* window, ToggleTag toggleTag)>;
    // The icon cache, made on first use.
    using Icons = std::function<IconCache&()>;
    // The application's "Empty Trash…" for the window asking.
    using EmptyTrash = std::function<void(QWidget* window)>;
    // The preview windows: the one-item panel of the preview coordinator and the several-item
    // panel, each made on first use.
    using PreviewPanels = std::function<std::unique_ptr<PreviewCoordinator::Panel>(BrowserServices& services)>;
    using QuickLookPanels = std::function<std::unique_ptr<QuickLookPanel>(BrowserServices& services)>;
    // The named workspaces together with their windows' side.
    using WorkspacesMaker = std::function<std::unique_ptr<Workspaces>(BrowserServices& services)>;
    // The View Options window controller of a container; its type lives with the settings
    // windows, above this folder.
    using ViewOptionsWindows = std::function<std::unique_ptr<QObject>(BrowserServices& services)>;
    // The inspector's rich preview of one item, or none (`fallback` is called when the file later
    // proves unsupported); the views of some kinds live above this folder.
    using InspectorPreviews = std::function<QWidget*(const FileEntry& item, std::function<void()> fallback)>;
    using InspectorPreviewMaker = std::function<InspectorPreviews(BrowserServices& services)>;
    // The App Updates sheet for the applications, made for `window` and not shown yet; its view
    // lives above this folder. `reveal` shows a file in the pane that asked.
    using AppUpdatesSheets
        = std::function<QWidget*(std::vector<URL> apps, QWidget* window, std::function<void(const URL&)> reveal)>;
    // The developer cards of one inspector; their type lives with the inspector, above this folder.
    using InspectorDeveloperCardsMaker = std::function<std::unique_ptr<QObject>(BrowserServices& services)>;
    // The application's delegate now, which answers the application's commands; none before
    // there is one and once it is gone.
    using Delegate = std::function<QObject*()>;
    // Puts items on the application's shelf.
    using AddToShelf = std::function<void(const std::vector<URL>& items)>;

    static constexpr std::int64_t mediaDetailsLimit = 2;
    static constexpr std::int64_t thumbnailCost = 134'217'728;
    static constexpr std::int64_t thumbnailCount = 1500;
    static constexpr std::int64_t thumbnailReads = 4;
    // The folder watches all sidebars of the process hold together.
    static constexpr int sidebarWatchLimit = 96;

    // What the container is made of. The services are required (the program's assembly gives
    // them); absent functions fall back to the defaults; the preferences and copy providers
    // always come from the transfer queue.
    struct Parts {
        TransferQueue* transfers = nullptr;
        Frecency* visits = nullptr;
        std::optional<DirectoryReader> directories;
        std::optional<BrowserWindows> windows;
        VolumeSpaceReader volumeSpace;
        RemoteServices* remote = nullptr;
        // How network shares are mounted.
        ServerMounter mounter;
        ContainerFiles* containers = nullptr;
        ContainerStore* containerStore = nullptr;
        ArchiveCache* archiveCache = nullptr;
        Clipboard* clipboard = nullptr;
        MediaReader mediaReader;
        PlainMediaDetailsReader mediaDetailsReader;
        std::shared_ptr<MediaAnalysisReader> mediaAnalysis;
        std::shared_ptr<FileThumbnails> thumbnails;
        std::shared_ptr<ItemInfoLoader> itemInfo;
        CloudFolderDiscovery cloudFolders;
        OpenContainer openContainer;
        // How the places are checked; by default the volumes and folders of this machine.
        PlaceChecks::Read placesRead;
        TagStore* tags = nullptr;
        CloudStore* cloud = nullptr;
        GitStatusStore* git = nullptr;
        FileIndex* index = nullptr;
        SemanticIndex* contentIndex = nullptr;
        ShowSetting showSetting;
        NotificationCenter* notifications = nullptr;
        // The process's inotify descriptor, through which every folder is watched.
        InotifyHub* watchHub = nullptr;
        Icons icons;
        // None: panes show no context menu, and the sidebar's "Empty Trash…" does nothing.
        ContextMenus contextMenus;
        EmptyTrash emptyTrash;
        // None: nothing is previewed.
        PreviewPanels previewPanels;
        QuickLookPanels quickLookPanels;
        // None: the workspaces are stored and listed, but no window opens or saves one.
        WorkspacesMaker workspaces;
        // None: there is no View Options window.
        ViewOptionsWindows viewOptions;
        // None: the inspector makes only the previews of the kinds its own folders know.
        InspectorPreviewMaker inspectorPreviews;
        // None: the applications' update check is not offered.
        AppUpdatesSheets appUpdates;
        // None: the inspector shows no container, Compose or project card.
        InspectorDeveloperCardsMaker inspectorDeveloperCards;
        // None: no window has application commands.
        Delegate delegate;
    };

    explicit BrowserServices(Parts parts);
    ~BrowserServices();
    BrowserServices(const BrowserServices&) = delete;
    BrowserServices& operator=(const BrowserServices&) = delete;

    Prefs& preferences() const noexcept { return *m_preferences; }
    const ShowSetting& showSetting() const noexcept { return m_showSetting; }
    Workspaces& workspaces();
    ServerConnectionSettings& connectionSettings();
    SavedSearches& savedSearches();
    FolderViewSettings& folderViews();
    PreviewCoordinator& previews();
    // The program's one several-item preview panel, made on first use (none without a maker);
    // whether it exists, asked without making it.
    QuickLookPanel* quickLookPanel();
    bool quickLookPanelExists() const noexcept { return m_quickLookPanel != nullptr; }
    // The View Options window controller, made on first use; none without a maker.
    QObject* viewOptions();
    bool hasViewOptions() const noexcept { return bool(m_viewOptionsWindows); }
    const AppUpdatesSheets& appUpdates() const noexcept { return m_appUpdates; }
    // None without a maker.
    InspectorPreviews inspectorPreviews() { return m_inspectorPreviews ? m_inspectorPreviews(*this) : nullptr; }
    // A new inspector's developer cards; none without a maker.
    std::unique_ptr<QObject> inspectorDeveloperCards()
    {
        return m_inspectorDeveloperCards ? m_inspectorDeveloperCards(*this) : nullptr;
    }
    TransferQueue& transfers() const noexcept { return *m_transfers; }
    FileCommands& files() const noexcept { return *m_files; }
    Frecency& visits() const noexcept { return *m_visits; }
    PlaceChecks& places() const noexcept { return *m_places; }
    FolderNames& folderNames() const noexcept { return *m_folderNames; }
    RemoteServices& remote() const noexcept { return *m_remote; }
    const ServerMounter& mounter() const noexcept { return m_mounter; }
    ContainerFiles& containers() const noexcept { return *m_containers; }
    ContainerStore& containerStore() const noexcept { return *m_containerStore; }
    const CopyProviders& copies() const noexcept { return m_copies; }
    // The unpacked copies of archives opened as folders.
    ArchiveCache& archiveCache() const noexcept { return *m_archiveCache; }
    // The application's one undo manager, which every window and the history share; none until
    // the application delegate hands it over.
    UndoManager* undoManager() const noexcept { return m_undoManager; }
    void setUndoManager(UndoManager* undo) { m_undoManager = undo; }
    QObject* applicationDelegate() const { return m_delegate ? m_delegate() : nullptr; }
    // The application's shelf; none until the application delegate hands it over.
    const AddToShelf& addToShelf() const noexcept { return m_addToShelf; }
    void setAddToShelf(AddToShelf add) { m_addToShelf = std::move(add); }
    Clipboard& clipboard() const noexcept { return *m_clipboard; }
    const CloudFolderDiscovery& cloudFolders() const noexcept { return m_cloudFolders; }
    const OpenContainer& openContainer() const noexcept { return m_openContainer; }
    const DirectoryReader& directories() const noexcept { return m_directories; }
    const MediaReader& mediaReader() const noexcept { return m_mediaReader; }
    const MediaDetailsReader& mediaDetailsReader() const noexcept { return m_mediaDetailsReader; }
    MediaAnalysisReader& mediaAnalysis() const noexcept { return *m_mediaAnalysis; }
    FileThumbnails& thumbnails() const noexcept { return *m_thumbnails; }
    ItemInfoLoader& itemInfo() const noexcept { return *m_itemInfo; }
    const VolumeSpaceReader& volumeSpace() const noexcept { return m_volumeSpace; }
    const BrowserWindows& windows() const noexcept { return m_windows; }
    TagStore& tags() const noexcept { return *m_tags; }
    CloudStore& cloud() const noexcept { return *m_cloud; }
    GitStatusStore& git() const noexcept { return *m_git; }
    FileIndex& index() const noexcept { return *m_index; }
    SemanticIndex& contentIndex() const noexcept { return *m_contentIndex; }
    // The process's notification bus.
    NotificationCenter& notifications() const noexcept { return *m_notifications; }
    InotifyHub& watchHub() const noexcept { return *m_watchHub; }
    IconCache& icons() const { return m_icons(); }
    const ContextMenus& contextMenus() const noexcept { return m_contextMenus; }
    const EmptyTrash& emptyTrash() const noexcept { return m_emptyTrash; }
    WatchBudget& sidebarWatches() const noexcept { return *m_sidebarWatches; }

    // The current engine's folder of the container copy tree, prepared; none without an engine or
    // when it cannot be made.
    std::optional<URL> openContainers() const;
    // The live container opener: the container's copy tree on the store's current engine.
    static QCoro::Task<URL> openContainer(ContainerStore* store, ContainerFiles* files, QString containerID);

private:
    static QCoro::Task<MediaDetails> readDetails(std::shared_ptr<WorkAllowance> allowance, PlainMediaDetailsReader read,
                                                 URL url, std::optional<QMimeType> contentType, CancelToken token);

    Prefs* m_preferences;
    ShowSetting m_showSetting;
    std::unique_ptr<WatchBudget> m_sidebarWatches = std::make_unique<WatchBudget>(sidebarWatchLimit);
    WorkspacesMaker m_workspacesMaker;
    std::unique_ptr<Workspaces> m_workspaces;
    std::unique_ptr<ServerConnectionSettings> m_connectionSettings;
    std::unique_ptr<SavedSearches> m_savedSearches;
    std::unique_ptr<FolderViewSettings> m_folderViews;
    std::unique_ptr<PreviewCoordinator> m_previews;
    PreviewPanels m_previewPanels;
    QuickLookPanels m_quickLookPanels;
    std::unique_ptr<QuickLookPanel> m_quickLookPanel;
    ViewOptionsWindows m_viewOptionsWindows;
    AppUpdatesSheets m_appUpdates;
    InspectorPreviewMaker m_inspectorPreviews;
    InspectorDeveloperCardsMaker m_inspectorDeveloperCards;
    std::unique_ptr<QObject> m_viewOptions;
    TransferQueue* m_transfers;
    std::unique_ptr<FileCommands> m_files;
    Frecency* m_visits;
    std::unique_ptr<PlaceChecks> m_places;
    std::unique_ptr<FolderNames> m_folderNames;
    RemoteServices* m_remote;
    ServerMounter m_mounter;
    ContainerFiles* m_containers;
    ContainerStore* m_containerStore;
    CopyProviders m_copies;
    ArchiveCache* m_archiveCache;
    QPointer<UndoManager> m_undoManager;
    Delegate m_delegate;
    AddToShelf m_addToShelf;
    Clipboard* m_clipboard;
    CloudFolderDiscovery m_cloudFolders;
    OpenContainer m_openContainer;
    DirectoryReader m_directories;
    MediaReader m_mediaReader;
    std::shared_ptr<WorkAllowance> m_detailsAllowance;
    MediaDetailsReader m_mediaDetailsReader;
    std::shared_ptr<MediaAnalysisReader> m_mediaAnalysis;
    std::shared_ptr<FileThumbnails> m_thumbnails;
    std::shared_ptr<ItemInfoLoader> m_itemInfo;
    VolumeSpaceReader m_volumeSpace;
    BrowserWindows m_windows;
    TagStore* m_tags;
    CloudStore* m_cloud;
    GitStatusStore* m_git;
    FileIndex* m_index;
    SemanticIndex* m_contentIndex;
    NotificationCenter* m_notifications;
    InotifyHub* m_watchHub;
    Icons m_icons;
    ContextMenus m_contextMenus;
    EmptyTrash m_emptyTrash;
};

} // namespace vf
