/*
 * Reads the active pane and pushes what it finds to the page, the host's notice and headers, the
 * status line and the inspector; it keeps no copy of what it showed. Navigation goes through the
 * chrome update, while the full refresh covers toolbar, status and inspector and leaves title and
 * headers alone. The inspector is wired to the services on the first refresh that finds it, and
 * later ones renew its navigation callbacks and, while it is open, its content. Callbacks held by
 * the inspector reach back through weak pointers, as they can run after this object is gone.
 */
#include "WindowView/WindowChrome.h"

#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneItemFacts.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneStatus.h"
#include "Containers/ContainerCopies.h"
#include "Copies/CopyProviders.h"
#include "Dev/GitStatusStore.h"
#include "Inspecting/InspectorInformation.h"
#include "Inspector/InspectorDeveloperCards.h"
#include "Inspector/InspectorMediaCard.h"
#include "Inspector/InspectorPreviewBox.h"
#include "Inspector/InspectorViewController.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Prefs.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteCopyStore.h"
#include "Remote/RemotePath.h"
#include "Remote/RemoteServices.h"
#include "Thumbnails/FileThumbnails.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/StatusBarController.h"

#include <QPointer>
#include <QWidget>

namespace vf {

WindowChrome::WindowChrome(WindowChromeHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
}

// Does nothing without a page. A folder gives the window a title, a file path and its notice; any
// other destination gives a title alone and clears what the last folder left behind.
void WindowChrome::updateChrome()
{
    QWidget* page = m_host.page();
    if (!page)
        return;
    Pane& pane = *m_host.activePane();
    const Destination& destination = pane.destination();
    if (const URL* folder = destination.folderURL()) {
        // The shown location follows the focused column once column mode exists.
        page->setWindowTitle(pane.title().text);
        // No proxy file for a folder inside a read-only copy.
        page->setWindowFilePath(m_services.copies().contains(*folder) ? QString() : folder->displayPath());
        m_host.updateNotice(*folder);
    } else {
        page->setWindowTitle(pane.title().text);
        page->setWindowFilePath(QString());
        m_host.hideNotice();
    }
    // Comes after the folder's notice is set or hidden, because a pending opening's notice takes
    // precedence over it.
    m_host.showPendingOpening();
    m_host.updateHeaders();
    m_host.highlightSidebar(destination);
    m_host.syncSearch(destination);
    m_host.refreshToolbar();
}

// The title is set again just for a folder, since results do not take theirs from a folder's
// display name; the header titles follow either way, because the other pane may show a folder.
void WindowChrome::folderNamesRead()
{
    Pane& pane = *m_host.activePane();
    if (pane.destination().isFolder() && m_host.page())
        m_host.page()->setWindowTitle(pane.title().text);
    m_host.showHeaderTitles();
}

void WindowChrome::refreshStatus()
{
    MainSplitViewController* split = m_host.split();
    if (m_host.isClosed() || !split)
        return;
    const auto& panes = m_host.panes();
    const bool two = panes.size() >= 2;
    BrowserViewController& active = m_host.activePane()->browser();
    StatusBarController* status = split->status();
    // With two panes the shared bar is hidden, but its text and tooltip are still brought up to
    // date below.
    status->setVisible(!two);
    // Indexing progress joins the text here once the file index exists.
    status->status()->label()->setText(active.status().text());
    // An empty string clears the tooltip of a volume whose space is unknown, so the last volume's
    // figures do not linger.
    status->status()->label()->setToolTip(active.status().volumeSpaceDescription().value_or(QString()));
    // A single pane's strip is given no status, as the shared bar already shows it; this also
    // clears a strip left from two panes.
    for (const auto& pane : panes) {
        if (two)
            pane->host().setStatus(pane->browser().status().text(), pane->browser().status().volumeSpaceDescription());
        else
            pane->host().setStatus(std::nullopt, std::nullopt);
    }
}

namespace {

// The lookups of the stores below the inspector, with the server copies and the paths inside
// copies that only this level reaches.
InspectorInformation::Lookups inspectorLookups(BrowserServices& services)
{
    // Starts from the local lookups and adds the server and container ones on top.
    InspectorInformation::Lookups made =
        InspectorInformation::localLookups(services.copies(), services.archiveCache(), services.folderNames());
    // The lambda below keeps a reference to this store, so the store must outlive the lookups.
    const RemoteCopyStore& servers = services.remote().copies();
    made.server = [&servers](const URL& url) -> std::optional<InspectorInformation::Placement::Server> {
        const auto copy = servers.server(url);
        return copy ? std::optional(InspectorInformation::Placement::Server {copy->server, copy->top}) : std::nullopt;
    };
    made.serverPath = &RemoteCopies::remotePath;
    made.serverParent = &RemotePath::parent;
    made.serverName = &RemotePath::name;
    made.containerPath = &ContainerCopies::containerPath;
    return made;
}

// The preview box's rich previews and placeholders, and the Media card's reader.
void givePreviewsAndMedia(InspectorViewController& inspector, BrowserServices& services)
{
    const CopyProviders& copies = services.copies();
    inspector.isPlaceholder = [&copies](const FileEntry& entry) { return copies.isPlaceholder(entry.url()); };
    // A preview maker supplied by the services wins; the standard rich previews are built when
    // there is none.
    inspector.makePreview = services.inspectorPreviews();
    if (!inspector.makePreview)
        inspector.makePreview = InspectorPreviewBox::richPreviews(services.preferences(), &services.clipboard(),
                                                                      services.mediaAnalysis());
    inspector.setMediaReader(copies, InspectorMediaDetails::reader(services.mediaDetailsReader()), services.clipboard(),
                             &InspectorMediaCard::openInDesktop);
}

// The application's developer cards, the container engine's changes and the git status
// changes, which the window hands its inspector.
void giveDeveloperCards(InspectorViewController& inspector, BrowserServices& services)
{
    // The services hand the cards over as a plain object, so their type has to be tested.
    // Ownership moves to the inspector when the cast succeeds; an object of another type is
    // deleted with this pointer, and null simply leaves the inspector without cards.
    std::unique_ptr<QObject> made = services.inspectorDeveloperCards();
    if (auto* cards = qobject_cast<InspectorDeveloperCards*>(made.get())) {
        made.release();
        inspector.setDeveloperCards(std::unique_ptr<InspectorDeveloperCards>(cards));
    }
    inspector.observeDeveloperChanges(services.notifications());
    // The handler holds the inspector weakly, so a notification that finds it gone is ignored.
    QPointer<InspectorViewController> shown(&inspector);
    services.notifications().observe(
        QLatin1String(GitStatusStore::gitStatusDidChange), &inspector,
        [shown](const Notification& notification) {
            if (shown)
                shown->gitStatusChanged(notification);
        },
        &services.git());
}

} // namespace

// Works in three steps: one-time setup, navigation callbacks, then the content. The first two also
// run for a collapsed inspector, so it is wired by the time it opens.
void WindowChrome::refreshInspector()
{
    MainSplitViewController* split = m_host.split();
    if (m_host.isClosed() || !split)
        return;
    InspectorViewController* inspector = split->inspector();
    // This lookup doubles as the mark that setup is done, which relies on the local lookups
    // filling it. Without the mark each refresh would register the notification observers again.
    if (!inspector->lookups.isCopy) {
        inspector->lookups = inspectorLookups(m_services);
        inspector->setDefaults(m_services.preferences().defaults());
        givePreviewsAndMedia(*inspector, m_services);
        inspector->setCopies(m_services.copies(), &m_services.archiveCache());
        // The alert window is looked up when the inspector asks for it, so it belongs to the pane
        // active at that moment rather than to the one active during setup. A closed window or a
        // chrome that is gone gives null.
        QPointer<WindowChrome> chrome(this);
        inspector->setTags(
            m_services.tags(), m_services.preferences().defaults(),
            [&services = m_services] { return services.undoManager(); },
            [chrome]() -> std::shared_ptr<AlertWindow> {
                return chrome && !chrome->m_host.isClosed() ? chrome->m_host.activePane()->browser().alertWindow()
                                                            : nullptr;
            });
        inspector->setEditor(m_services.preferences().defaults(), [chrome]() -> std::shared_ptr<AlertWindow> {
            return chrome && !chrome->m_host.isClosed() ? chrome->m_host.activePane()->browser().alertWindow() : nullptr;
        });
        inspector->observeIcons(m_services.notifications());
        giveDeveloperCards(*inspector, m_services);
        // The panes' icons, container marks included; their own icons arrive later.
        inspector->iconFor = [&services = m_services](const FileEntry& entry) {
            return services.thumbnails().itemIcon(services.icons(), entry);
        };
    }
    QPointer<WindowChrome> self(this);
    // Assigning replaces the earlier callback, so repeating this on each refresh adds nothing up.
    // The null pane stands for the active one, and the item is selected once the folder is listed.
    inspector->onShowFolder = [self](const URL& folder, const URL& item) {
        if (self)
            self->m_host.showFolder(folder.lexicallyStandardized(), nullptr, item);
    };
    inspector->onOpenFolder = [self](const URL& url) {
        if (self)
            self->m_host.openFolder(url);
    };
    inspector->onOpenContainer = [self](const QString& id) {
        if (self)
            self->m_host.openContainer(id);
    };
    // Collecting the selection and the folder's entry is skipped for a collapsed inspector, whose
    // content this call leaves as it was.
    if (split->isInspectorCollapsed())
        return;
    Pane& pane = *m_host.activePane();
    BrowserViewController& browser = pane.browser();
    // Results have no folder of their own, so the inspector gets none to fall back on.
    const std::optional<FileEntry> folder =
        pane.destination().isFolder() ? pane.folderEntry() : std::optional<FileEntry>();
    // Stays unset when the title is empty, which tells the inspector that there is no name, rather
    // than giving it a blank one.
    std::optional<QString> folderName;
    if (folder)
        if (QString text = pane.title().text; !text.isEmpty())
            folderName = std::move(text);
    // The functions passed here refer to this pane's browser, so they must not be called once the
    // pane is gone. Sizes are asked for lazily, when the inspector calls them.
    inspector->show(browser.selectionFacts().entries(), folder,
                    [&browser](const URL& url) { return browser.itemFacts().folderSize(url, true); },
                    // Results panes measure no folder: their folders show a dash, not "Calculating…".
                    [&browser](const FileEntry& entry) { return !browser.ordering().isShowingResults() && browser.itemFacts().canMeasure(entry); },
                    folderName);
}

// Status and inspector check for the split view themselves, so without one just the toolbar is
// refreshed.
void WindowChrome::refreshAll()
{
    if (m_host.isClosed())
        return;
    m_host.refreshToolbar();
    refreshStatus();
    refreshInspector();
}

} // namespace vf
