/*
 * Assembles the services that browser windows share, from parts given by the program. The
 * constructor insists on the essential parts, fills in defaults for the optional ones and wraps
 * some readers with rules on copies and work limits. Settings stores and panels are made by their
 * accessors on first use and then kept. Many services hold pointers or references to others, so
 * the order of construction and destruction matters. Container and media reads are coroutines that
 * own their arguments.
 */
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
#include "Previewing/PreviewCoordinator.h"
#include "Previews/VideoFrame.h"
#include "PreviewWeb/BookCover.h"
#include "Platform/Spawn.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferQueue.h"
#include "Records/Workspaces.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "Support/WorkAllowance.h"
#include "Tags/TagStore.h"
#include "Thumbnails/FileThumbnails.h"

#include <QCoreApplication>

namespace vf {

namespace {

// A service the container cannot do without: a pointer or a function.
template<class T>
T required(T given, const char* part)
{
    // Works for pointers and std::function alike, since both test false when empty. qFatal ends
    // the program, so a value that is returned can be used without another test.
    if (!given)
        qFatal("BrowserServices made without its %s: the program's assembly gives every service", part);
    return given;
}

// Takes the place of a missing showSetting, so that m_showSetting always has a target to call.
void showNoSetting(SettingID) {}

// Arguments are taken by value because the coroutine can outlive the caller's references. The
// reader is weak until the read starts and is then held until the read is done.
QCoro::Task<void> readVideoFrame(std::weak_ptr<MediaAnalysisReader> weak, FileThumbnails::Request request,
                                 std::shared_ptr<std::atomic_bool> stopped, FileThumbnails::Handler handler)
{
    std::optional<QImage> picture;
    if (const std::shared_ptr<MediaAnalysisReader> reader = weak.lock(); reader && !stopped->load())
        picture = co_await VideoFrame::read(*reader, request.entry.url(), ContentType::of(request.entry.contentType()),
                                            request.pixels);
    // The handler is also told when no picture was read, because the reader was gone or the
    // request stopped. The flag is loaded again, since the request may have been stopped during
    // the read.
    handler(std::move(picture), stopped->load());
}

// Window functions that find and open nothing, for a container made without the application's.
QImage bookCover(const std::string& path, int pixels, const CancelToken& token)
{
    return BookFormat::cover(URL::fileURL(path), pixels, token);
}

BrowserWindows noWindows()
{
    // The functions set here do nothing but give harmless answers: an empty list, a null window or
    // false.
    BrowserWindows windows;
    windows.controllers = [] { return std::vector<BrowserWindowHandle*> {}; };
    windows.open = [](URL, std::optional<URL>, QWidget*, BrowserServices&) -> BrowserWindowHandle* { return nullptr; };
    windows.preview = [](QWidget*, QWidget*) { return false; };
    windows.openFile = [](URL) {};
    windows.show = [](QWidget*) {};
    return windows;
}

// A task that finishes with no value, so that the reader in outsideCopies() can return the same
// type on each path.
QCoro::Task<std::optional<VolumeSpace>> noSpace()
{
    co_return std::nullopt;
}

// Asks the server for its space and converts the answer; no answer gives no space. The task uses
// files through a plain pointer, so the remote service must outlive it.
QCoro::Task<std::optional<VolumeSpace>> serverSpace(RemoteFiles* files, URL folder)
{
    const std::optional<RemoteSpace> space = co_await files->space(std::move(folder));
    if (!space)
        co_return std::nullopt;
    co_return VolumeSpace::from(space->available, space->total, std::nullopt);
}

// The disk under a copy of a server or a container is this computer's, not the one the copy is
// of: a server's folder shows the space the server reports, other copies none.
BrowserServices::VolumeSpaceReader outsideCopies(BrowserServices::VolumeSpaceReader read, CopyProviders copies,
                                                 RemoteServices* remote)
{
    return [read = std::move(read), copies = std::move(copies), remote](URL folder) {
        // Servers are tested first: a folder that both tests match shows the server's space
        // instead of none. Only a folder outside both kinds of copy reaches the wrapped reader.
        if (remote->copies().contains(folder))
            return serverSpace(&remote->files(), std::move(folder));
        return copies.contains(folder) ? noSpace() : read(std::move(folder));
    };
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order here.
// m_transfers must therefore come before m_copies, and m_copies and m_remote before m_volumeSpace,
// which captures both. The transfers part is checked before it is asked for its preferences. Parts
// without required() may be left out, and most of those get a default here or in the body.
BrowserServices::BrowserServices(Parts parts)
    : m_preferences(&required(parts.transfers, "transfers")->preferences())
    , m_showSetting(parts.showSetting ? std::move(parts.showSetting) : ShowSetting(&showNoSetting))
    , m_transfers(required(parts.transfers, "transfers"))
    , m_visits(required(parts.visits, "visits"))
    , m_remote(required(parts.remote, "remote"))
    , m_mounter {required(std::move(parts.mounter.mount), "mounter")}
    , m_containers(required(parts.containers, "containers"))
    , m_containerStore(required(parts.containerStore, "containerStore"))
    , m_copies(m_transfers->copies())
    , m_archiveCache(required(parts.archiveCache, "archiveCache"))
    , m_delegate(std::move(parts.delegate))
    , m_clipboard(required(parts.clipboard, "clipboard"))
    , m_cloudFolders(parts.cloudFolders ? std::move(parts.cloudFolders) : CloudFolderDiscovery([] { return CloudFolders::discover(); }))
    , m_directories(parts.directories ? std::move(*parts.directories) : DirectoryReader(m_copies))
    , m_mediaReader(parts.mediaReader ? std::move(parts.mediaReader) : MediaInfoLoader::read())
    , m_detailsAllowance(std::make_shared<WorkAllowance>(mediaDetailsLimit))
    , m_mediaAnalysis(parts.mediaAnalysis ? std::move(parts.mediaAnalysis) : std::make_shared<MediaAnalysisReader>())
    , m_volumeSpace(outsideCopies(parts.volumeSpace ? std::move(parts.volumeSpace)
                                                    : VolumeSpaceReader(&BrowserLoading::readVolumeSpace),
                                  m_copies, m_remote))
    , m_windows(parts.windows ? std::move(*parts.windows) : noWindows())
    , m_tags(required(parts.tags, "tags"))
    , m_cloud(required(parts.cloud, "cloud"))
    , m_git(required(parts.git, "git"))
    , m_index(required(parts.index, "index"))
    , m_contentIndex(required(parts.contentIndex, "contentIndex"))
    , m_notifications(required(parts.notifications, "notifications"))
    , m_watchHub(required(parts.watchHub, "watchHub"))
    , m_icons(required(std::move(parts.icons), "icons"))
    , m_contextMenus(std::move(parts.contextMenus))
    , m_emptyTrash(std::move(parts.emptyTrash))
{
    // The makers are only stored at this point. Those that take the container, such as the ones
    // for panels and workspaces, run from their accessors, when the container is fully built.
    m_previewPanels = std::move(parts.previewPanels);
    m_quickLookPanels = std::move(parts.quickLookPanels);
    m_workspacesMaker = std::move(parts.workspaces);
    m_viewOptionsWindows = std::move(parts.viewOptions);
    m_appUpdates = std::move(parts.appUpdates);
    m_inspectorPreviews = std::move(parts.inspectorPreviews);
    m_inspectorDeveloperCards = std::move(parts.inspectorDeveloperCards);
    m_files = std::make_unique<FileCommands>(*m_transfers);
    // Without a placesRead function, PlaceChecks is made with its own default reader.
    m_places = parts.placesRead
        ? std::make_unique<PlaceChecks>(*m_preferences, *m_visits, *m_notifications, std::move(parts.placesRead))
        : std::make_unique<PlaceChecks>(*m_preferences, *m_visits, *m_notifications);
    m_folderNames = std::make_unique<FolderNames>(*m_notifications, &FolderNames::read);
    if (parts.openContainer) {
        m_openContainer = std::move(parts.openContainer);
    } else {
        // The two pointers are copied into locals so that the closure captures them and not this.
        // The function can then be copied elsewhere without depending on the container object, as
        // long as the store and the files live.
        ContainerStore* store = m_containerStore;
        ContainerFiles* files = m_containers;
        m_openContainer = [store, files](QString id) { return openContainer(store, files, std::move(id)); };
    }
    // A given reader and the standard one are wrapped alike, so both are held to the shared
    // allowance.
    PlainMediaDetailsReader details =
        parts.mediaDetailsReader ? std::move(parts.mediaDetailsReader) : PlainMediaDetailsReader(&MediaDetails::read);
    // The closure shares ownership of the allowance, so a read still waiting keeps it alive. The
    // reader captured here is copied into each task by readDetails().
    m_mediaDetailsReader = [allowance = m_detailsAllowance, details](URL url, std::optional<QMimeType> type,
                                                                      CancelToken token) {
        return readDetails(allowance, details, std::move(url), std::move(type), std::move(token));
    };
    // The standard thumbnails are built from members set earlier: the copies, the container store
    // and the media analysis reader. The frame generator holds that reader weakly, so the
    // thumbnail cache doesn't prolong its life; once it is gone, video requests end without a
    // picture.
    m_thumbnails = parts.thumbnails
                       ? std::move(parts.thumbnails)
                       : std::make_shared<FileThumbnails>(FileThumbnails::CacheLimits{thumbnailCost, thumbnailCount, true},
                                                          thumbnailReads, m_copies, *m_containerStore,
                                                          FileThumbnails::standardGenerator(
                                                              [reader = std::weak_ptr(m_mediaAnalysis)](
                                                                  const FileThumbnails::Request& request,
                                                                  std::shared_ptr<std::atomic_bool> stopped,
                                                                  FileThumbnails::Handler handler) {
                                                                  // The generator is a plain callback and can't await,
                                                                  // so the coroutine is handed to spawn and its result
                                                                  // arrives through the handler.
                                                                  spawn(readVideoFrame(reader, request, std::move(stopped),
                                                                                       std::move(handler)),
                                                                        "FileThumbnails.videoFrame");
                                                              }),
                                                          FileThumbnails::coverReader(&bookCover));
    // The standard loader uses m_mediaReader, so a media reader given in the parts also serves the
    // item information.
    m_itemInfo = parts.itemInfo ? std::move(parts.itemInfo)
                                : std::make_shared<ItemInfoLoader>(m_copies, *m_containerStore, m_mediaReader);
}

BrowserServices::~BrowserServices()
{
    // The panels are windows: they go before the services they show with, and are left alone
    // once the application (which owns every window's resources) is gone.
    if (!QCoreApplication::instance()) {
        // release() gives up the pointer without running the destructor. The resets below then
        // find no panel to destroy, and only the coordinator itself is deleted.
        if (m_previews)
            (void)m_previews->releasePanel().release();
        (void)m_quickLookPanel.release();
        (void)m_viewOptions.release();
    }
    // Members are destroyed only after this body, so resetting here ends the panels while the
    // services they use still exist.
    m_viewOptions.reset();
    m_previews.reset();
    m_quickLookPanel.reset();
}

Workspaces& BrowserServices::workspaces()
{
    // The maker receives this container while m_workspaces is still empty, so it must not call
    // workspaces() itself: that would start the making again.
    if (!m_workspaces)
        m_workspaces = m_workspacesMaker ? m_workspacesMaker(*this) : std::make_unique<Workspaces>(*m_preferences);
    return *m_workspaces;
}

ServerConnectionSettings& BrowserServices::connectionSettings()
{
    // Made on the first call and kept, so later calls return the same object. The saved searches
    // and folder views below follow the same pattern over the same preferences.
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
    // The closures below capture this. That holds because the container owns the coordinator and
    // resets it in its destructor, before the members they use go.
    if (!m_previews) {
        // Stays empty when the program gave no panel maker, and is passed on that way.
        PreviewCoordinator::MakePanel make;
        if (m_previewPanels)
            make = [this] { return m_previewPanels(*this); };
        // The panel's actions reach the desktop and the clipboard as the panes' do.
        PreviewCoordinator::Services services {
            m_copies,
            [this] { return m_preferences->showHidden(); },
            [this](const URL& file, QWidget*) {
                // Windows supplied by the program may leave openFile unset, and calling an empty
                // std::function would throw.
                if (m_windows.openFile)
                    m_windows.openFile(file);
            },
            [this](const std::vector<URL>& files) {
                if (m_clipboard)
                    m_clipboard->write(files, false);
            },
            [this](const QString& text) {
                if (m_clipboard)
                    m_clipboard->copyText(text);
            },
        };
        m_previews = std::make_unique<PreviewCoordinator>(std::move(make), std::move(services));
    }
    return *m_previews;
}

QuickLookPanel* BrowserServices::quickLookPanel()
{
    // Gives null when no maker was supplied, so callers must test the result. A maker that
    // returned null is asked again on the next call.
    if (!m_quickLookPanel && m_quickLookPanels)
        m_quickLookPanel = m_quickLookPanels(*this);
    return m_quickLookPanel.get();
}

QObject* BrowserServices::viewOptions()
{
    // Null is a possible result here too, for a container made without view options.
    if (!m_viewOptions && m_viewOptionsWindows)
        m_viewOptions = m_viewOptionsWindows(*this);
    return m_viewOptions.get();
}

QCoro::Task<URL> BrowserServices::openContainer(ContainerStore* store, ContainerFiles* files, QString containerID)
{
    // The engine and the container are copied into the coroutine, so the open works on fixed
    // values even if the store changes while the task is suspended.
    const std::optional<ContainerEngine> engine = store->engine();
    if (!engine)
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    // An unknown container fails with the same notFound as a missing engine, so a caller can't
    // tell the two apart by the code.
    const std::optional<ContainerInfo> container = store->container(containerID);
    if (!container)
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    co_return co_await files->open(*container, *engine);
}

std::optional<URL> BrowserServices::openContainers() const
{
    // Unlike openContainer(), a missing engine is an ordinary empty result here and not an
    // exception.
    const std::optional<ContainerEngine> engine = m_containerStore->engine();
    if (!engine)
        return std::nullopt;
    try {
        // Preparing the engine's folder may throw, and the catch turns that into the same empty
        // result.
        return m_containers->copies()->prepare(*engine).lexicallyStandardized();
    } catch (...) {
        // The caller beeps: there is no engine folder to show.
        return std::nullopt;
    }
}

QCoro::Task<MediaDetails> BrowserServices::readDetails(std::shared_ptr<WorkAllowance> allowance,
                                                       PlainMediaDetailsReader read, URL url,
                                                       std::optional<QMimeType> contentType, CancelToken token)
{
    // The work owns copies of its arguments, so it doesn't depend on when the allowance runs it.
    // The token goes both to the allowance and to the read, which lets either of them see a
    // cancellation.
    auto work = [read, url, contentType, token]() { return read(url, contentType, token); };
    try {
        auto run = allowance->run(token, std::move(work));
        std::optional<MediaDetails> details = co_await std::move(run);
        // A run that yields no value gives empty details, the same result as a failed read.
        co_return details.value_or(MediaDetails{});
    } catch (...) {
        // The reader never fails its callers: a failed read gives the empty details.
        co_return MediaDetails{};
    }
}

} // namespace vf
