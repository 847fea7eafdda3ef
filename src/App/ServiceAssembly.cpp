/*
 * Builds the process's services lazily: each accessor passes a maker to kept(), which runs it
 * once, and a maker gets what it needs by calling other accessors. Asking for transfers()
 * therefore also makes history(), copies(), remote() and containers(). These calls must never form
 * a cycle, because a maker that came back to its own accessor would re-enter the initialization of
 * a static that is still running, which C++ leaves undefined. On top of the accessors, completed()
 * fills the empty fields of a BrowserServices::Parts, while settingsWindow() and previewMakers()
 * collect the callbacks that the settings window and the rich previews work through.
 */
#include "App/ServiceAssembly.h"

#include "AI/OnDeviceEmbeddings.h"

#include "App/AppDelegate.h"
#include "App/AppQuickSearch.h"
#include "AppUpdatesView/AppUpdatesController.h"
#include "BrowserView/WidgetAlertWindow.h"

#include "Cloud/CloudStore.h"
#include "Commands/ShortcutStore.h"
#include "Containers/ContainerFiles.h"
#include "Containers/ContainerFolderSync.h"
#include "Containers/ContainerStore.h"
#include "Connections/RemoteKeychain.h"
#include "Copies/CopyProviders.h"
#include "Desktop/Clipboard.h"
#include "Dev/GitStatusStore.h"
#include "DevInspector/DeveloperInspectorCards.h"
#include "History/OperationLog.h"
#include "Icons/IconCache.h"
#include "MarkdownView/MarkdownPreviewView.h"
#include "Index/FileIndex.h"
#include "Index/SemanticIndex.h"
#include "OneNoteView/OneNoteContentsView.h"
#include "OneNoteView/OneNotePreviewView.h"
#include "Places/ArchiveCache.h"
#include "Platform/ApplicationDelegate.h"
#include "Platform/InotifyHub.h"
#include "Platform/PowerProfile.h"
#include "Platform/ProgramFolder.h"
#include "Platform/ResumeContext.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Previewing/PreviewCoordinator.h"
#include "PreviewingView/PreviewPanelHost.h"
#include "PreviewsView/QuickLookPanelWindow.h"
#include "PreviewWebView/EPUBPreviewView.h"
#include "PreviewWebView/HTMLPreviewView.h"
#include "PreviewWebView/ModelPreviewView.h"
#include "PreviewWebView/PDFPreviewView.h"
#include "Queue/ModelDownloadJob.h"
#include "Queue/TransferQueue.h"
#include "Records/ServerConnection.h"
#include "Remote/RemoteConnector.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServerRegistry.h"
#include "Remote/RemoteServices.h"
#include "Remote/ServerCopyProvider.h"
#include "Inspector/InspectorPreviewBox.h"
#include "Inspector/InspectorViewController.h"
#include "Settings/LanguageSection.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/Updates.h"
#include "Settings/ViewOptionsWindowController.h"
#include "Storage/SecureStorageContext.h"
#include "TablesView/DelimitedPreviewView.h"
#include "TablesView/SQLitePreviewView.h"
#include "TablesView/WorkbookPreviewView.h"
#include "Tags/TagStore.h"
#include "Theme/ThemeAppearance.h"
#include "Thumbnails/FileThumbnails.h"
#include "WindowView/WindowWorkspaces.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vf::ServiceAssembly {

namespace {

// Never destroyed; see the header.
template<class T, class Make>
T& kept(Make make)
{
    // Checked on every call and not just the first, so an accessor used from another thread is
    // noticed even when its service already exists.
    assertMainThread();
    // The static belongs to one instantiation of the template, and every lambda has a type of its
    // own, so each accessor gets its own slot even if two of them kept the same T. Calling kept()
    // from two places for one service would make two instances.
    static T* const made = make();
    return *made;
}

// The caches folder by its real path, resolved once: extraction walks its roots from "/" without
// following links, so a caches folder reached through one (a moved ~/.cache) must be resolved
// here, while a link planted below it later is still refused. The part not made yet is appended.
std::string resolvedCaches()
{
    // Shortens the path from its end until realpath() accepts it, collecting what was cut off in
    // rest. With "/home/u/.cache/app" where "app" does not exist yet and ".cache" links to
    // "/data/cache", the first pass fails and moves "/app" to rest, the second resolves to
    // "/data/cache", and the result is "/data/cache/app".
    std::string path = ProgramFolder::root(ProgramFolder::Store::caches);
    std::string rest;
    while (path.size() > 1) {
        char resolved[PATH_MAX];
        // realpath() fails for a path whose last part is missing, which is what sends the loop one
        // folder up.
        if (::realpath(path.c_str(), resolved))
            return std::string(resolved) + rest;
        const std::size_t slash = path.rfind('/');
        // The cut part goes in front of what was cut before, so several missing levels keep their
        // order.
        rest = path.substr(slash) + rest;
        // Keeps at least the leading "/", so a path cut back to the root has size 1 and ends the
        // loop.
        path.resize(std::max<std::size_t>(slash, 1));
    }
    return path + rest;
}

} // namespace

const CopyProviders& copies()
{
    // Needs remote() and containers(), so the makers of those two must not ask for copies() in
    // turn. The same holds for anything they come to depend on later.
    return kept<const CopyProviders>([] {
        // Only the clipboard's folder is placed here; the server and container copies bring their
        // own roots, set in remote() and containers().
        const URL clipboard = URL::fileURL(resolvedCaches(), true).appendingPathComponent(CopyProviders::clipboardName, true);
        return new CopyProviders(copyProviders(remote().files(), containers(), clipboard));
    });
}

InotifyHub& watchHub()
{
    return kept<InotifyHub>([] { return new InotifyHub; });
}

ArchiveCache& archiveCache()
{
    return kept<ArchiveCache>([] { return new ArchiveCache(SecureStorage::Context::shared()); });
}

OperationLog& history()
{
    // The log reads through the copy providers, so the first call also brings the server and
    // container services into being.
    return kept<OperationLog>([] {
        return new OperationLog(SecureStorage::Context::shared(), copies(), NotificationCenter::shared());
    });
}

TransferQueue& transfers()
{
    // The queue is given the process's one log, the same object that history() returns to other
    // callers. The chain runs one way, from queue to log to copies, and has to stay so.
    return kept<TransferQueue>([] { return new TransferQueue(Prefs::shared(), history(), copies()); });
}

IconCache& icons()
{
    return kept<IconCache>([] { return new IconCache(NotificationCenter::shared()); });
}

ShortcutStore& shortcuts()
{
    return kept<ShortcutStore>([] { return new ShortcutStore(Prefs::shared().defaults(), NotificationCenter::shared()); });
}

Clipboard& clipboard()
{
    return kept<Clipboard>([] {
        // QGuiApplication::clipboard() needs a GUI application, so a process running with a plain
        // QCoreApplication, or none, passes a null pasteboard instead. The choice is made once, on
        // the first call: an application object created after that does not change it.
        QClipboard* pasteboard =
            qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
        return new Clipboard(pasteboard, NotificationCenter::shared());
    });
}

Frecency& visits()
{
    return kept<Frecency>([] { return new Frecency(Prefs::shared().defaults()); });
}

TagStore& tags()
{
    // Takes the same copy providers as the log and the queue, so a tag change and a transfer see
    // one set of server and container copies.
    return kept<TagStore>([] { return new TagStore(Prefs::shared(), copies(), NotificationCenter::shared()); });
}

CloudStore& cloud()
{
    return kept<CloudStore>([] { return new CloudStore(NotificationCenter::shared()); });
}

RemoteServices& remote()
{
    return kept<RemoteServices>([] {
        // Server copies go in a folder of their own directly below the storage's caches folder,
        // beside the container copies that containers() places there.
        const URL copyRoot
            = SecureStorage::Context::shared()->caches().appendingPathComponent(RemoteCopyStore::rootName, true);
        return new RemoteServices(Prefs::shared().defaults(), RemoteKeychain::shared(), RemoteRegistry::shared(),
                                  copyRoot, RemoteConnector::native(), NotificationCenter::shared());
    });
}

ContainerFiles& containers()
{
    return kept<ContainerFiles>([] {
        // One store for the whole program, over the caches folder's real path.
        const URL root = ContainerCopyStore::rootIn(SecureStorage::Context::shared()->caches());
        return new ContainerFiles(std::make_shared<const ContainerCopyStore>(root, CopyWriter::folderMarks()), {},
                                  &NotificationCenter::shared());
    });
}

ContainerStore& containerStore()
{
    return kept<ContainerStore>([] {
        // The store looks again each time the program becomes the active one.
        ContainerStore::Activation activation = [](QObject* context, std::function<void()> activated) {
            // Without a GUI application there is no activation to hear about, so nothing is
            // connected and the callback never runs.
            auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
            if (!app)
                return;
            // The context object bounds the connection: Qt drops it when that object is destroyed,
            // so activated is not called after its receiver has gone. The lambda owns activated by
            // move, as the surrounding function returns long before the signal comes.
            QObject::connect(app, &QGuiApplication::applicationStateChanged, context,
                             [activated = std::move(activated)](Qt::ApplicationState state) {
                                 // The signal also reports the inactive, hidden and suspended
                                 // states, which must not trigger a new look.
                                 if (state == Qt::ApplicationActive)
                                     activated();
                             });
        };
        return new ContainerStore(ContainerStore::Backend::real(), std::move(activation), NotificationCenter::shared());
    });
}

GitStatusStore& git()
{
    return kept<GitStatusStore>(
        [] { return new GitStatusStore(GitStatusStore::Backend::real(), NotificationCenter::shared()); });
}

FileIndex& index()
{
    return kept<FileIndex>([] {
        FileIndex::Setup setup;
        setup.notifications = &NotificationCenter::shared();
        // Given as functions, so the storage context is fetched when the index calls them and not
        // while it is being made.
        setup.storage = [] { return std::shared_ptr<const SecureStorage::Context>(SecureStorage::Context::shared()); };
        // The copy trees (servers, containers, clipboard) live in the caches folder.
        setup.programFolders = [] {
            // Holds the shared pointer for the length of the call, since both paths are read from
            // the object behind it.
            const auto storage = SecureStorage::Context::shared();
            return std::vector<std::string> {storage->directory().path(), storage->caches().path()};
        };
        return new FileIndex(std::move(setup));
    });
}

namespace {
// Whether the content index was made with the sentence model (it reads its configuration once).
bool g_indexUsesModel = false;
// Weak, so this note does not keep a job alive: once its last owner lets go, lock() gives null and
// the model counts as not downloading.
std::weak_ptr<ModelDownloadJob> g_modelDownload;

// Bundles the model's state, download and folder choice as callbacks. They capture nothing and
// look everything up when called, so the facade can be copied and kept without going stale.
OnDeviceModelFacade onDeviceModel()
{
    OnDeviceModelFacade facade;
    facade.state = [] {
        const HubModel& model = HubModel::sentenceEmbedding();
        // Called for its side effect: making the index is what sets g_indexUsesModel. Without
        // this, a state asked for before anything else touched the index would report usedByIndex
        // as false even when the index is then made with the model.
        contentIndex();
        OnDeviceModelFacade::State state;
        state.status = OnDeviceEmbeddings::status();
        // Keeps the part after the last slash, so a repository "owner/some-model" is shown as
        // "some-model".
        state.name = model.repository.section(QLatin1Char('/'), -1);
        const std::optional<ModelFiles> files = HubModels::locate(model);
        // The real size once the files are found on disk, otherwise the model's approximate
        // figure, so there is a size to show before the download too.
        state.bytes = files ? HubModels::bytesOf(*files) : model.approximateBytes;
        const std::shared_ptr<ModelDownloadJob> job = g_modelDownload.lock();
        // Both tests are needed: a finished or failed job may still be held by someone, and then
        // lock() succeeds although nothing is being downloaded.
        state.downloading = job && isActive(job->state());
        state.usedByIndex = g_indexUsesModel;
        return state;
    };
    facade.download = [] {
        // A second request during a running download is dropped, so two jobs do not fetch the same
        // files. After a job has ended, whatever its outcome, a new request makes a fresh one.
        if (const auto running = g_modelDownload.lock(); running && isActive(running->state()))
            return;
        auto job = std::make_shared<ModelDownloadJob>(HubModel::sentenceEmbedding());
        // Joins the queue before it starts, so the job is already listed there when its first
        // progress arrives.
        transfers().add(job);
        job->start();
        g_modelDownload = job;
    };
    facade.chooseFolder = [](const QString& folder) {
        return HubModels::choose(HubModel::sentenceEmbedding(), folder.toStdString());
    };
    return facade;
}
} // namespace

SemanticIndex& contentIndex()
{
    // Its roots are set by the background indexing, which reads the user's folders off the main
    // thread.
    return kept<SemanticIndex>([] {
        SemanticIndex::Configuration configuration({}, SecureStorage::Context::shared());
        // Meaning comes from the downloaded sentence model: no word vectors come with the system.
        configuration.sentenceEmbeddings = OnDeviceEmbeddings::status() == AIModel::Status::available;
        // Recorded before the configuration is moved into the index, and read by onDeviceModel()
        // to tell a model that is installed from one that is in use.
        g_indexUsesModel = configuration.sentenceEmbeddings;
        return new SemanticIndex(std::move(configuration), {}, [] { return PowerProfile::isPowerSaving(); });
    });
}

RichPreview::Makers previewMakers()
{
    // A table from preview kind to a function making its view. A kind left out here has no entry,
    // so a new kind needs its line in this function. Each view is created with the request's
    // parent, which owns it in the usual Qt way, and the raw pointer is returned for use only.
    RichPreview::Makers makers;
    makers[PreviewFormat::Kind::html] = [](const RichPreview::Request& request) -> PreviewView* {
        return new HTMLPreviewView(request.url, nullptr, &PreviewWebPage::usualOpenLink, &PreviewWebPage::usualTimeLimit,
                                   request.preferences, request.parent);
    };
    makers[PreviewFormat::Kind::pdf] = [](const RichPreview::Request& request) -> PreviewView* {
        return new PDFPreviewView(request.url, &PreviewWebPage::usualTimeLimit, request.parent);
    };
    // Two kinds share one view class and differ in the format alone. The format is captured by
    // value because the pair it comes from ends with the loop.
    for (const auto& [kind, format] : {std::pair{PreviewFormat::Kind::stl, ModelDocument::Format::stl},
                                      std::pair{PreviewFormat::Kind::threeMF, ModelDocument::Format::threeMF}}) {
        makers[kind] = [format](const RichPreview::Request& request) -> PreviewView* {
            return new ModelPreviewView(request.url, format, &PreviewWebPage::usualTimeLimit, request.parent);
        };
    }
    for (const auto& [kind, format] : {std::pair {PreviewFormat::Kind::xlsx, SpreadsheetFormat::xlsx},
                                      std::pair {PreviewFormat::Kind::ods, SpreadsheetFormat::ods}}) {
        makers[kind] = [format](const RichPreview::Request& request) -> PreviewView* {
            // The request's own clipboard wins; the process-wide one is made and used only when
            // the request names none.
            return new WorkbookPreviewView(request.url, format, request.clipboard ? *request.clipboard : clipboard(),
                                           &WorkbookPreviewView::openWorkbook, request.parent);
        };
    }
    makers[PreviewFormat::Kind::epub] = [](const RichPreview::Request& request) -> PreviewView* {
        return new EPUBPreviewView(request.url, &EPUBPreviewView::openBook, &PreviewWebPage::usualTimeLimit,
                                   &EPUBChapterDocument::workerRead, request.parent);
    };
    makers[PreviewFormat::Kind::sqlite] = [](const RichPreview::Request& request) -> PreviewView* {
        return new SQLitePreviewView(request.url, request.clipboard ? *request.clipboard : clipboard(), request.parent);
    };
    makers[PreviewFormat::Kind::markdown] = [](const RichPreview::Request& request) -> PreviewView* {
        // A file link reveals through the program's delegate, whichever is current then.
        auto reveal = [](const URL& url) {
            if (auto* delegate = qobject_cast<AppDelegate*>(ApplicationDelegate::current()))
                delegate->reveal({url});
        };
        return new MarkdownPreviewView(request.url, &MarkdownPreviewView::usualMathTimeLimit, reveal, request.parent);
    };
    makers[PreviewFormat::Kind::onenote] = [](const RichPreview::Request& request) -> PreviewView* {
        return new OneNotePreviewView(request.url, &OneNotePreviewView::openSection, &PreviewWebPage::usualTimeLimit,
                                      request.parent);
    };
    makers[PreviewFormat::Kind::onenoteContents] = [](const RichPreview::Request& request) -> PreviewView* {
        return new OneNoteContentsView(request.url, request.parent);
    };
    makers[PreviewFormat::Kind::delimited] = [](const RichPreview::Request& request) -> PreviewView* {
        // Stays empty when the format names no separator, which the view receives as "not given"
        // and not as some default character.
        std::optional<char> separator;
        if (request.format.separator)
            separator = char(*request.format.separator);
        return new DelimitedPreviewView(request.url, separator, request.clipboard ? *request.clipboard : clipboard(),
                                        request.parent);
    };
    return makers;
}

namespace {

// The settings window's switch for the tray icon of the quick search, which the application
// shell owns.
void switchQuickSearchTrayIcon(bool on)
{
    // The cast gives null when there is no current delegate or it is of another class, and the
    // switch then does nothing.
    if (auto* delegate = qobject_cast<AppDelegate*>(ApplicationDelegate::current()))
        delegate->quickSearch().setQuickSearchInTray(on);
}

} // namespace

SettingsWindowController& settingsWindow()
{
    // Runs in full on each call, not just the first, so opening a setting also makes shortcuts(),
    // index() and what they depend on if they do not exist yet.
    GeneralSettings::Parts parts;
    parts.preferences = &Prefs::shared();
    parts.theme = &ThemeAppearance::shared();
    parts.updates = &Updates::shared();
    parts.quickSearch = &switchQuickSearchTrayIcon;
    // Looks the combination up each time it is asked for, so a shortcut the user has changed is
    // shown as it is now.
    parts.shortcut = [](const QString& commandID) { return shortcuts().combo(commandID).display(); };
    parts.index = IndexFacade::of(index());
    // Must follow the line above, which assigns the whole index facade and would wipe a model set
    // earlier.
    parts.index.model = onDeviceModel();
    parts.shortcuts = &shortcuts();
    parts.translations = LanguageSection::translationsFolder();
    parts.relaunch = [] {
        if (auto* delegate = qobject_cast<AppDelegate*>(ApplicationDelegate::current()))
            delegate->relaunch();
    };
    // The parts have to be provided before shared() is asked for the window.
    SettingsWindowController::provide(std::move(parts));
    return SettingsWindowController::shared();
}

// Takes the parts by value and fills only what is empty, so whatever the caller set is returned
// untouched and its accessor is not called here. With nothing set, the first step already makes
// the log, the copy providers, remote() and containers(), and the later steps for those two just
// take the existing instances. A caller that replaces one service can still cause the process-wide
// one to be made through another.
BrowserServices::Parts completed(BrowserServices::Parts parts)
{
    // In the order the container of the process always made them.
    if (!parts.transfers)
        parts.transfers = &transfers();
    if (!parts.visits)
        parts.visits = &visits();
    if (!parts.remote)
        parts.remote = &remote();
    // Tests the one function and not the mounter as a whole, so other fields the caller has set in
    // it survive.
    if (!parts.mounter.mount)
        parts.mounter.mount = &ServerConnection::mount;
    if (!parts.containers)
        parts.containers = &containers();
    if (!parts.containerStore)
        parts.containerStore = &containerStore();
    if (!parts.archiveCache)
        parts.archiveCache = &archiveCache();
    if (!parts.clipboard)
        parts.clipboard = &clipboard();
    if (!parts.tags)
        parts.tags = &tags();
    if (!parts.cloud)
        parts.cloud = &cloud();
    if (!parts.git)
        parts.git = &git();
    if (!parts.index)
        parts.index = &index();
    // Making the content index here settles, for the rest of the run, whether it works with the
    // sentence model.
    if (!parts.contentIndex)
        parts.contentIndex = &contentIndex();
    if (!parts.notifications)
        parts.notifications = &NotificationCenter::shared();
    if (!parts.watchHub)
        parts.watchHub = &watchHub();
    // A function in place of a pointer, so the icon cache is not made until an icon is first
    // wanted.
    if (!parts.icons)
        parts.icons = []() -> IconCache& { return icons(); };
    // The callbacks in the panel hold the services by reference, so a panel must not outlive the
    // BrowserServices it was made for. The same goes for the other factories below that capture
    // them.
    if (!parts.previewPanels)
        parts.previewPanels = [](BrowserServices& services) -> std::unique_ptr<PreviewCoordinator::Panel> {
            // Every folder of the panel is read as one limited preview listing.
            return std::make_unique<PreviewPanelHost>(PreviewBrowserController::Services {
                services.preferences(), &services.clipboard(), services.mediaAnalysis(), previewMakers(),
                services.directories().previewRead, services.copies(),
                [&services](PreviewAction action, const PreviewCommandTarget& target) {
                    services.previews().perform(action, target);
                },
                [&services](const FileEntry& entry) {
                    return services.thumbnails().itemIcon(services.icons(), entry);
                },
                [&services](const QMimeType& type) { return services.icons().icon(type); },
                &services.thumbnails(), &services.notifications(),
                [&services](PreviewAction action, const PreviewCommandTarget& target, const URL& file) {
                    services.previews().performExported(action, target, file);
                }});
        };
    if (!parts.quickLookPanels)
        parts.quickLookPanels = [](BrowserServices& services) -> std::unique_ptr<QuickLookPanel> {
            return std::make_unique<QuickLookPanelWindow>(services.preferences(), &services.clipboard(),
                                                          services.mediaAnalysis(), previewMakers());
        };
    if (!parts.workspaces)
        parts.workspaces = [](BrowserServices& services) -> std::unique_ptr<Workspaces> {
            return std::make_unique<WindowWorkspaces>(services);
        };
    // Stores the function and not its result, so each use gets the delegate that is current at
    // that moment.
    if (!parts.delegate)
        parts.delegate = &ApplicationDelegate::current;
    if (!parts.inspectorPreviews)
        parts.inspectorPreviews = [](BrowserServices& services) {
            // Every kind the panel previews, those whose views live with the application too.
            return InspectorPreviewBox::richPreviews(services.preferences(), &services.clipboard(),
                                                         services.mediaAnalysis(), previewMakers());
        };
    if (!parts.inspectorDeveloperCards)
        parts.inspectorDeveloperCards = [](BrowserServices& services) -> std::unique_ptr<QObject> {
            // The undo manager is passed as a question and not as a pointer, so the card asks for
            // it at the time of use; the other services are fixed when the cards are made.
            ProjectInspectorView::Services project {&services.preferences(), &services.files(), &services.git(),
                                                    &services.clipboard(),
                                                    [&services] { return services.undoManager(); },
                                                    [](QWidget* view) -> std::shared_ptr<AlertWindow> {
                                                        return std::make_shared<WidgetAlertWindow>(view);
                                                    }};
            DeveloperInspectorCards::Containers containers {&services.copies().containerCopies(), &services.containerStore()};
            return std::make_unique<DeveloperInspectorCards>(services.git(), std::move(project), DeveloperInspectorCards::Loader(),
                                                             nullptr, std::move(containers));
        };
    // The settings window is reached inside the lambda, so completing the parts does not build it;
    // the first setting shown does.
    if (!parts.showSetting)
        parts.showSetting = [](SettingID id) { settingsWindow().reveal(id, true); };
    if (!parts.viewOptions)
        parts.viewOptions = [](BrowserServices& services) -> std::unique_ptr<QObject> {
            return std::make_unique<ViewOptionsWindowController>(services.folderViews(), ThemeAppearance::shared());
        };
    // Has to come after the icons step, because iconsOf is copied here: placed earlier, it would
    // copy an empty function whenever the caller had set none.
    if (!parts.appUpdates)
        parts.appUpdates = [iconsOf = parts.icons](std::vector<URL> apps, QWidget* window,
                                                   std::function<void(const URL&)> reveal) -> QWidget* {
            auto icon = [iconsOf](std::string path) { return iconsOf().currentIcon(std::move(path)); };
            auto* sheet = new AppUpdatesController(std::move(apps),
                                                   AppUpdatesController::liveSteps(std::move(reveal), std::move(icon)), window);
            // The sheet deletes itself when closed, so the returned pointer is good only until
            // then.
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            return sheet;
        };
    return parts;
}

} // namespace vf::ServiceAssembly
