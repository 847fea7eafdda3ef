#include "Browser/BrowserServices.h"

#include "Browser/BrowserLoading.h"
#include "Cloud/CloudStore.h"
#include "Containers/ContainerFiles.h"
#include "Containers/ContainerStore.h"
#include "Desktop/Clipboard.h"
#include "Dev/GitStatusStore.h"
#include "Index/FileIndex.h"
#include "Index/SemanticIndex.h"
#include "Places/FolderNames.h"
#include "Places/PlaceChecks.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Prefs/SavedSearches.h"
#include "Prefs/ServerConnectionSettings.h"
#include "Previews/ItemInfoLoader.h"
#include "Previews/MediaAnalysisReader.h"
#include "Previews/PreviewCoordinator.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferQueue.h"
#include "Records/Workspaces.h"
#include "Remote/RemoteServices.h"
#include "Support/WorkAllowance.h"
#include "Tags/TagStore.h"
#include "Thumbnails/FileThumbnails.h"

namespace vf {

namespace {

template<class T>
T* orShared(T* given)
{
    return given ? given : &T::shared();
}

void showNoSetting(SettingID) {}

// Window functions that find and open nothing, for a container made without the application's.
BrowserWindows noWindows()
{
    BrowserWindows windows;
    windows.controllers = [] { return std::vector<BrowserWindowController*> {}; };
    windows.open = [](URL, std::optional<URL>, QWidget*, BrowserServices&) -> BrowserWindowController* { return nullptr; };
    windows.preview = [](QWidget*, QWidget*) { return false; };
    windows.openFile = [](URL) {};
    windows.show = [](QWidget*) {};
    return windows;
}

std::optional<BrowserWindows>& applicationWindows()
{
    static std::optional<BrowserWindows> windows;
    return windows;
}

bool sharedMade = false;

} // namespace

BrowserServices& BrowserServices::shared()
{
    static BrowserServices services(application());
    return services;
}

void BrowserServices::useApplicationWindows(BrowserWindows windows)
{
    if (sharedMade)
        qFatal("BrowserServices::useApplicationWindows() called after the shared container was made");
    applicationWindows() = std::move(windows);
}

BrowserServices::Parts BrowserServices::application()
{
    sharedMade = true;
    Parts parts;
    parts.transfers = &TransferQueue::shared();
    parts.visits = &Frecency::shared();
    parts.remote = &RemoteServices::shared();
    parts.containers = &ContainerFiles::shared();
    parts.containerStore = &ContainerStore::shared();
    parts.clipboard = &Clipboard::shared();
    parts.tags = &TagStore::shared();
    parts.cloud = &CloudStore::shared();
    parts.git = &GitStatusStore::shared();
    parts.index = &FileIndex::shared();
    parts.contentIndex = &SemanticIndex::shared();
    parts.mediaAnalysis = std::make_shared<MediaAnalysisReader>();
    parts.windows = applicationWindows();
    parts.mediaReader = MediaInfoLoader::read();
    parts.cloudFolders = [] { return CloudFolders::discover(); };
    parts.showSetting = &showNoSetting;
    return parts;
}

BrowserServices::BrowserServices(Parts parts)
    : m_preferences(&orShared(parts.transfers)->preferences())
    , m_showSetting(parts.showSetting ? std::move(parts.showSetting) : ShowSetting(&showNoSetting))
    , m_transfers(orShared(parts.transfers))
    , m_visits(orShared(parts.visits))
    , m_remote(orShared(parts.remote))
    , m_remoteBrowsing(parts.remoteBrowsing ? parts.remoteBrowsing : &m_remote->browsing())
    , m_containers(orShared(parts.containers))
    , m_containerStore(orShared(parts.containerStore))
    , m_copies(m_transfers->copies())
    , m_clipboard(orShared(parts.clipboard))
    , m_cloudFolders(parts.cloudFolders ? std::move(parts.cloudFolders) : CloudFolderDiscovery([] { return CloudFolders::discover(); }))
    , m_directories(parts.directories ? std::move(*parts.directories) : DirectoryReader(m_copies))
    , m_mediaReader(parts.mediaReader ? std::move(parts.mediaReader) : MediaInfoLoader::read())
    , m_detailsAllowance(std::make_shared<WorkAllowance>(mediaDetailsLimit))
    , m_mediaAnalysis(parts.mediaAnalysis ? std::move(parts.mediaAnalysis) : std::make_shared<MediaAnalysisReader>())
    , m_volumeSpace(parts.volumeSpace ? std::move(parts.volumeSpace) : VolumeSpaceReader(&BrowserLoading::readVolumeSpace))
    , m_windows(parts.windows ? std::move(*parts.windows) : noWindows())
    , m_tags(orShared(parts.tags))
    , m_cloud(orShared(parts.cloud))
    , m_git(orShared(parts.git))
    , m_index(orShared(parts.index))
    , m_contentIndex(orShared(parts.contentIndex))
{
    m_files = std::make_unique<FileCommands>(*m_transfers);
    m_places = std::make_unique<PlaceChecks>(*m_preferences, *m_visits);
    m_folderNames = std::make_unique<FolderNames>(&FolderNames::read);
    if (parts.openContainer) {
        m_openContainer = std::move(parts.openContainer);
    } else {
        ContainerStore* store = m_containerStore;
        ContainerFiles* files = m_containers;
        m_openContainer = [store, files](QString id) { return openContainer(store, files, std::move(id)); };
    }
    PlainMediaDetailsReader details =
        parts.mediaDetailsReader ? std::move(parts.mediaDetailsReader) : PlainMediaDetailsReader(&MediaDetails::read);
    m_mediaDetailsReader = [allowance = m_detailsAllowance, details](URL url, std::optional<QMimeType> type,
                                                                      CancelToken token) {
        return readDetails(allowance, details, std::move(url), std::move(type), std::move(token));
    };
    m_thumbnails = parts.thumbnails
                       ? std::move(parts.thumbnails)
                       : std::make_shared<FileThumbnails>(FileThumbnails::CacheLimits{thumbnailCost, thumbnailCount, true},
                                                          thumbnailReads, m_copies, *m_containerStore);
    m_itemInfo = parts.itemInfo ? std::move(parts.itemInfo)
                                : std::make_shared<ItemInfoLoader>(m_copies, *m_containerStore, m_mediaReader);
}

BrowserServices::~BrowserServices() = default;

Workspaces& BrowserServices::workspaces()
{
    if (!m_workspaces)
        m_workspaces = std::make_unique<Workspaces>();
    return *m_workspaces;
}

ServerConnectionSettings& BrowserServices::connectionSettings()
{
    if (!m_connectionSettings)
        m_connectionSettings = std::make_unique<ServerConnectionSettings>(*m_preferences);
    return *m_connectionSettings;
}

SavedSearches& BrowserServices::savedSearches()
{
    if (!m_savedSearches)
        m_savedSearches = std::make_unique<SavedSearches>(*m_preferences);
    return *m_savedSearches;
}

FolderViewSettings& BrowserServices::folderViews()
{
    if (!m_folderViews)
        m_folderViews = std::make_unique<FolderViewSettings>(*m_preferences);
    return *m_folderViews;
}

PreviewCoordinator& BrowserServices::previews()
{
    if (!m_previews)
        m_previews = std::make_unique<PreviewCoordinator>();
    return *m_previews;
}

QCoro::Task<URL> BrowserServices::openContainer(ContainerStore* store, ContainerFiles* files, QString containerID)
{
    const std::optional<QString> engine = store->engine();
    if (!engine)
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    const std::optional<QString> container = store->container(containerID);
    if (!container)
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    co_return co_await files->open(*container, *engine);
}

QCoro::Task<MediaDetails> BrowserServices::readDetails(std::shared_ptr<WorkAllowance> allowance,
                                                       PlainMediaDetailsReader read, URL url,
                                                       std::optional<QMimeType> contentType, CancelToken token)
{
    auto work = [read, url, contentType, token]() { return read(url, contentType, token); };
    try {
        auto run = allowance->run(token, std::move(work));
        std::optional<MediaDetails> details = co_await std::move(run);
        co_return details.value_or(MediaDetails{});
    } catch (...) {
        // The reader never fails its callers: a failed read gives the empty details.
        co_return MediaDetails{};
    }
}

} // namespace vf
