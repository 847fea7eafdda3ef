#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserServices.h"
#include "Browser/PaneResults.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "ColumnView/ColumnBrowserViewController.h"
#include "Desktop/Clipboard.h"
#include "Model/ApplicationsFolders.h"
#include "PathBarView/PathBar.h"
#include "Places/ArchiveCache.h"
#include "Places/FolderNames.h"
#include "Places/PlaceChecks.h"
#include "Platform/Account.h"
#include "Platform/ApplicationDelegate.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Prefs/Frecency.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/SidebarViewController.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"
#include "Toolbar/BrowserToolbar.h"
#include "Trash/Trash.h"
#include "Window/ParentFolder.h"
#include "Window/ResultsTitle.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/WindowServers.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindow.h"
#include "Inspector/InspectorViewController.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/NoticeBar.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneContainerViewController.h"
#include "WindowView/PaneHeaderView.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/BrowserWindowPalette.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/PaneSearch.h"
#include "WindowView/PathSuggestionSources.h"
#include "WindowView/StatusBarController.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace vf {

namespace {

const char* const controllerProperty = "vfBrowserWindowController";

bool isTextView(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

BrowserWindowController::BrowserWindowController(URL location, std::optional<URL> select,
                                                 std::optional<URL> secondPane, BrowserServices& services,
                                                 const ShortcutStore* shortcuts, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_shortcuts(shortcuts)
{
    m_panes.push_back(std::make_unique<Pane>(location, services));
    m_pane = m_panes.front().get();
    m_search = std::make_unique<BrowserWindowSearch>(*this);
    m_palette = std::make_unique<BrowserWindowPalette>(*this);

    m_split = new MainSplitViewController(&m_pane->host(), services.preferences().defaults());
    m_sidebar = new SidebarViewController(services);
    m_split->setSidebar(m_sidebar);
    m_split->onInspectorCollapsed = [self = QPointer(this)](bool collapsed) {
        if (!self || !self->m_split)
            return;
        if (collapsed)
            self->m_split->inspector()->stopPreviewing();
        else
            self->refreshInspector();
    };
    m_sidebar->onSelect = [self = QPointer(this)](const SidebarTarget& target) {
        if (self)
            self->open(target);
    };
    m_sidebar->onOpenInNewTab = [self = QPointer(this)](const URL& folder) {
        if (self)
            self->openTab(folder);
    };
    setUpServers();

    auto* page = new QWidget;
    page->setProperty(controllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_split);
    m_page = page;

    auto* group = new BrowserTabGroup;
    connect(group, &QObject::destroyed, this, &BrowserWindowController::groupDestroyed);
    group->addTabbedWindow(page);
    new BrowserWindow(*this);
    // Adding the content sized the window to it.
    group->resize(contentSize);
    if (!group->setFrameAutosaveName(QString::fromLatin1(frameAutosaveName), services.preferences().defaults()))
        group->centre();

    configure(*m_pane);
    m_search->adoptScopeBar(m_split->scopeBar());
    observeChanges();
    observeFocus();
    setUpToolbar();
    auto* bar = new PathBar(services.preferences(), services.places(), services.copies(), services.folderNames(),
                            services.icons(), false, pathSuggestionSources(services), pathLookups(services));
    configurePathBar(*bar, nullptr);
    setPathBar(bar);

    go(Destination::folder(m_pane->location()), m_pane, std::move(select), false, true);
    if (secondPane)
        toggleDualPane(std::move(secondPane));
    // The colour theme is applied here once it exists.
}

BrowserWindowController::~BrowserWindowController()
{
    stopClipboardMonitoring();
    // The toolbar goes with the page: nothing it does from now on is saved or asked of us.
    m_toolbarCustomization.reset();
    if (Toolbar* bar = toolbar())
        bar->setDelegate(nullptr);
    if (BrowserTabGroup* tabs = group()) {
        tabs->removePage(m_page);
        if (tabs->pages().isEmpty()) {
            disconnect(tabs, &QObject::destroyed, this, nullptr);
            tabs->close();
        }
    }
    // The panes take their views out of the page before it goes.
    m_panes.clear();
    m_pane = nullptr;
    delete m_page.data();
}

BrowserWindowController* BrowserWindowController::of(QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (auto* tabs = qobject_cast<BrowserTabGroup*>(widget))
        widget = tabs->currentPage();
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* object = w->property(controllerProperty).value<QObject*>())
            return qobject_cast<BrowserWindowController*>(object);
    }
    return nullptr;
}

QWidget* BrowserWindowController::window() const
{
    return m_page;
}

BrowserTabGroup* BrowserWindowController::group() const
{
    return BrowserTabGroup::of(m_page);
}

void BrowserWindowController::showWindow()
{
    BrowserTabGroup* tabs = group();
    if (!tabs)
        return;
    tabs->setCurrentPage(m_page);
    tabs->show();
    tabs->raise();
    tabs->activateWindow();
}

void BrowserWindowController::joinTabGroup(BrowserTabGroup& target)
{
    BrowserTabGroup* old = group();
    if (old == &target)
        return;
    if (old) {
        disconnect(old, &QObject::destroyed, this, nullptr);
        old->removePage(m_page);
    }
    target.addTabbedWindow(m_page);
    connect(&target, &QObject::destroyed, this, &BrowserWindowController::groupDestroyed, Qt::UniqueConnection);
    if (old && old->pages().isEmpty())
        old->deleteLater();
}

void BrowserWindowController::close()
{
    if (m_isClosed)
        return;
    QPointer<BrowserTabGroup> tabs = group();
    windowWillClose();
    if (tabs && tabs->pages().isEmpty())
        tabs->close();
}

void BrowserWindowController::privacyChanged()
{
    for (const auto& pane : m_panes)
        pane->browser().refresh(false);
}

void BrowserWindowController::go(const Destination& destination, Pane* pane, std::optional<URL> select,
                                 bool recordHistory, bool countVisit)
{
    Pane& target = pane ? *pane : *m_pane;
    target.columnLocation.reset();
    if (target.search)
        target.search->leave(destination);
    if (recordHistory)
        target.history.record(target.destination(), destination);
    target.navigate(destination);
    if (const URL* folder = destination.folderURL()) {
        target.setLocation(*folder);
        target.countsVisitOnLanding = countVisit;
        target.readFolderEntry(*folder, [window = QPointer(this)] {
            if (window && !window->m_isClosed)
                window->refreshStatus();
        });
        target.browser().load(*folder, std::move(select));
    } else {
        m_search->searchOf(target).run();
    }

    if (&target == m_pane) {
        updateChrome();
        if (!isTextView(QApplication::focusWidget()))
            target.browser().outline()->setFocus(Qt::OtherFocusReason);
    } else {
        updateHeaders();
    }
}

bool BrowserWindowController::navigateHistory(BrowserNavigation::Direction direction, Pane& pane)
{
    if (m_isClosed || hasSheet() || !owns(&pane))
        return false;
    const auto& list = direction == BrowserNavigation::Direction::back ? pane.history.back : pane.history.forward;
    if (list.empty())
        return false;
    activate(pane);
    if (&pane != m_pane || m_isClosed)
        return false;
    const Destination current = pane.destination();
    const std::optional<Destination> target = pane.history.step(direction, current);
    if (!target)
        return false;
    std::optional<URL> select;
    if (target->folderURL() && current.folderURL())
        select = ParentFolder::child(*target->folderURL(), *current.folderURL());
    go(*target, &pane, std::move(select), false, true);
    return true;
}

bool BrowserWindowController::hasSheet() const
{
    // A window-modal dialog blocks the whole group, as a sheet blocks its window.
    const BrowserTabGroup* tabs = group();
    const QWidget* modal = QApplication::activeModalWidget();
    return tabs && modal && modal->parentWidget() && modal->parentWidget()->window() == tabs;
}

void BrowserWindowController::goToEnclosingFolder()
{
    Pane& pane = *m_pane;
    if (pane.destination().isResults()) {
        go(Destination::folder(pane.location()), &pane);
        return;
    }
    // In the columns the step goes to the column before the active one; from the first column on
    // it leaves the pane's folder as anywhere else.
    BrowserViewController& browser = pane.browser();
    if (auto* columns = dynamic_cast<ColumnBrowserViewController*>(browser.presentations().columnController());
        columns && browser.currentMode() == BrowserViewMode::columns && columns->focusParentColumn())
        return;
    // A server's top folder stands for the server's "/": above it lies only the program's cache.
    const ParentFolder::ServerCopyTop serverTop = [copies = &m_services.remote().copies()](const URL& url) {
        const std::optional<QString> id = copies->serverID(url);
        return id ? std::optional<URL>(copies->top(*id)) : std::nullopt;
    };
    const ParentFolder::Step step = ParentFolder::up(pane.location(), m_services.copies().containerCopies(), serverTop);
    if (const auto* to = step.target())
        go(Destination::folder(to->folder.lexicallyStandardized()), &pane, to->selecting);
    else if (step.isRefused())
        Sounds::beep();
}

void BrowserWindowController::goHome()
{
    ++m_placeRequest;
    go(Destination::folder(URL::fileURL(Account::homeFolder(), true).lexicallyStandardized()));
}

void BrowserWindowController::goUserFolder(UserFolders::Kind kind)
{
    const std::uint64_t request = ++m_placeRequest;
    spawn(goToUserFolder(QPointer(this), m_pane, m_pane->navigationRevision(), request, kind),
          "BrowserWindowController.goUserFolder");
}

QCoro::Task<void> BrowserWindowController::goToUserFolder(QPointer<BrowserWindowController> self, Pane* pane,
                                                          int revision, std::uint64_t request, UserFolders::Kind kind)
{
    auto reading = [kind] { return UserFolders::read().path(kind); };
    const std::string path = co_await OwnThread::run(std::move(reading));
    if (!self || self->m_isClosed || self->m_placeRequest != request || !self->owns(pane)
        || pane->navigationRevision() != revision)
        co_return;
    self->go(Destination::folder(URL::fileURL(path, true).lexicallyStandardized()), pane);
}

void BrowserWindowController::goTrash()
{
    const std::uint64_t request = ++m_placeRequest;
    spawn(goToTrash(QPointer(this), m_pane, m_pane->navigationRevision(), request), "BrowserWindowController.goTrash");
}

QCoro::Task<void> BrowserWindowController::goToTrash(QPointer<BrowserWindowController> self, Pane* pane, int revision,
                                                     std::uint64_t request)
{
    // A new account has no Trash folder until something is trashed: it is made as trashing would.
    auto making = [] { return Trash::makeHome(); };
    co_await OwnThread::run(std::move(making));
    if (!self || self->m_isClosed || self->m_placeRequest != request || !self->owns(pane)
        || pane->navigationRevision() != revision)
        co_return;
    self->go(Destination::folder(Trash::home().lexicallyStandardized()), pane);
}

void BrowserWindowController::goApplications()
{
    ++m_placeRequest;
    go(Destination::folder(ApplicationsFolders::standard().installed.lexicallyStandardized()));
}

std::shared_ptr<PaneTask> BrowserWindowController::openFolder(Pane* pane, std::optional<FolderOpenSession::Notice> notice,
                                                             FolderOpenSession::Operation operation,
                                                             std::function<void(std::exception_ptr)> failed)
{
    Pane* target = pane ? pane : m_pane;
    if (m_isClosed || !owns(target))
        return PaneTask::make();
    // A swipe under way gives way to the opening.
    navigationGestures().newAttempt();
    auto receive = [window = QPointer(this), target, failed = std::move(failed)](FolderOpenSession::Outcome outcome) {
        if (!window || window->m_isClosed || !window->owns(target))
            return;
        if (!outcome) {
            if (target == window->m_pane)
                window->refreshOpeningNotice();
            if (failed)
                failed(outcome.error());
            return;
        }
        window->go(Destination::folder(outcome->lexicallyStandardized()), target);
    };
    std::shared_ptr<PaneTask> task = target->opening().open(std::move(notice), std::move(operation), std::move(receive));
    if (target == m_pane)
        refreshOpeningNotice();
    return task;
}

bool BrowserWindowController::showPendingOpening()
{
    if (!m_split)
        return false;
    FolderOpenSession& opening = m_pane->opening();
    if (!opening.request() || !opening.notice())
        return false;
    const FolderOpenSession::Notice notice = *opening.notice();
    NoticeBar* bar = m_split->noticeBar();
    bar->setSymbol(notice.symbol);
    bar->label()->setText(notice.text);
    bar->label()->setToolTip(notice.text);
    bar->button()->setText(tr("Cancel"));
    bar->button()->setVisible(true);
    bar->action = [window = QPointer(this), pane = m_pane, request = std::weak_ptr(opening.request())] {
        if (!window || !window->owns(pane))
            return;
        const auto pending = request.lock();
        if (pending && pane->opening().request() == pending)
            pane->opening().cancel();
        if (pane == window->m_pane)
            window->refreshOpeningNotice();
    };
    bar->setVisible(true);
    return true;
}

void BrowserWindowController::refreshOpeningNotice()
{
    if (showPendingOpening())
        return;
    if (const URL* folder = m_pane->destination().folderURL())
        updateNotice(*folder);
    else
        hideNotice();
}

void BrowserWindowController::configure(Pane& pane)
{
    pane.browser().setDelegate(this);
    auto tab = [window = QPointer(this)] {
        if (!window || window->m_panes.size() < 2)
            return false;
        for (const auto& other : window->m_panes) {
            if (other.get() != window->m_pane) {
                Pane& target = *other;
                window->activate(target);
                target.browser().outline()->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
        return false;
    };
    pane.browser().onTab = tab;
    pane.host().onActivate = [window = QPointer(this), target = &pane] {
        if (!window || !window->owns(target))
            return;
        window->activate(*target);
        target->browser().outline()->setFocus(Qt::MouseFocusReason);
    };
    configurePathBar(*pane.host().pathBar(), &pane);
}

void BrowserWindowController::activate(Pane& pane)
{
    if (&pane == m_pane || !owns(&pane))
        return;
    m_pane->host().pathBar()->cancelEditing();
    m_pane = &pane;
    updateChrome();
    if (!m_isClosed)
        refreshStatus();
}

void BrowserWindowController::showHeaderTitles()
{
    const bool two = m_panes.size() >= 2;
    for (const auto& pane : m_panes) {
        PaneHeaderView* header = pane->host().header();
        header->setVisible(two);
        const Pane::Title title = pane->title();
        header->configure(title.text, title.symbol, pane.get() == m_pane);
    }
}

void BrowserWindowController::refreshStatus()
{
    if (m_isClosed || !m_split)
        return;
    const bool two = m_panes.size() >= 2;
    StatusBarController* status = m_split->status();
    status->setVisible(!two);
    // Indexing progress joins the text here once the file index exists.
    status->status()->label()->setText(m_pane->browser().statusText());
    status->status()->label()->setToolTip(m_pane->browser().volumeSpaceDescription().value_or(QString()));
    for (const auto& pane : m_panes) {
        if (two)
            pane->host().setStatus(pane->browser().statusText(), pane->browser().volumeSpaceDescription());
        else
            pane->host().setStatus(std::nullopt, std::nullopt);
    }
}

void BrowserWindowController::updateChrome()
{
    if (!m_page)
        return;
    const Destination& destination = m_pane->destination();
    if (const URL* folder = destination.folderURL()) {
        // The shown location follows the focused column once column mode exists.
        m_page->setWindowTitle(m_pane->title().text);
        // No proxy file for a folder inside a read-only copy.
        m_page->setWindowFilePath(m_services.copies().contains(*folder) ? QString() : folder->displayPath());
        updateNotice(*folder);
    } else {
        m_page->setWindowTitle(m_pane->title().text);
        m_page->setWindowFilePath(QString());
        hideNotice();
    }
    showPendingOpening();
    updateHeaders();
    if (m_sidebar)
        m_sidebar->highlight(sidebarTarget(destination));
    m_search->syncField(destination);
    m_search->syncScopeBar();
    refreshToolbar();
}

void BrowserWindowController::folderNamesRead()
{
    if (m_pane->destination().isFolder() && m_page)
        m_page->setWindowTitle(m_pane->title().text);
    showHeaderTitles();
}

void BrowserWindowController::windowDidBecomeKey()
{
    if (m_isClosed)
        return;
    m_services.places().refresh();
    if (m_sidebar)
        m_sidebar->reload();
    Clipboard& clipboard = m_services.clipboard();
    if (!m_clipboardMonitoring)
        m_clipboardMonitoring = clipboard.monitor();
    clipboard.refresh();
    for (const auto& pane : m_panes) {
        QWidget* view = pane->browser().view();
        if (!view || !view->isVisible())
            continue;
        pane->browser().loading().refreshVolumeSpace(false, [window = QPointer(this)] {
            if (window)
                window->refreshStatus();
        });
    }
}

void BrowserWindowController::windowDidResignKey()
{
    stopClipboardMonitoring();
}

void BrowserWindowController::stopClipboardMonitoring()
{
    if (m_clipboardMonitoring)
        m_services.clipboard().stopMonitoring(*std::exchange(m_clipboardMonitoring, std::nullopt));
}

Pane* BrowserWindowController::activateAsking(const BrowserViewController& browser)
{
    if (m_isClosed)
        return nullptr;
    Pane* pane = paneOf(browser);
    if (pane)
        activate(*pane);
    return pane;
}

void BrowserWindowController::browserNavigateTo(BrowserViewController& browser, const URL& folder)
{
    if (activateAsking(browser))
        go(Destination::folder(folder.lexicallyStandardized()));
}

void BrowserWindowController::browserSpringLoadTo(BrowserViewController& browser, const URL& folder, int drag)
{
    if (m_isClosed)
        return;
    Pane* pane = paneOf(browser);
    if (!pane)
        return;
    activate(*pane);
    // One drag that springs through several folders leaves one history entry: where it began.
    const std::optional<int> previous = std::exchange(pane->springDrag, drag);
    go(Destination::folder(folder.lexicallyStandardized()), nullptr, std::nullopt, previous != drag, false);
}

void BrowserWindowController::browserLandedAt(BrowserViewController& browser, const URL& landed, const URL& asked)
{
    if (m_isClosed)
        return;
    Pane* pane = paneOf(browser);
    if (!pane || pane->destination() != Destination::folder(asked))
        return;
    if (landed != asked) {
        pane->landedAt(landed);
        pane->history.arrived(Destination::folder(landed));
        pane->readFolderEntry(landed, [window = QPointer(this)] {
            if (window)
                window->refreshAll();
        });
        if (pane == m_pane)
            updateChrome();
        else
            updateHeaders();
    }
    // Visits and the last location stay those of the user's own disk: never a server's or a
    // container's copy, nor the unpacked copy of an archive opened as a folder.
    if (m_services.copies().contains(landed) || ArchiveCache::contains(landed))
        return;
    if (pane->countsVisitOnLanding)
        m_services.visits().record(landed);
    pane->countsVisitOnLanding = false;
    m_services.preferences().setLastLocation(landed);
}

void BrowserWindowController::browserColumnLocationChanged(BrowserViewController& browser, const URL& folder)
{
    Pane* pane = paneOf(browser);
    if (m_isClosed || !pane || !pane->destination().folderURL())
        return;
    // Paths compare without a trailing slash.
    const auto plain = [](const URL& url) {
        std::string path = url.path();
        if (path.size() > 1 && path.ends_with('/'))
            path.pop_back();
        return path;
    };
    // The strip of a folder the pane has left may still tell where it was: a place outside the
    // folder the pane shows now is not the strip's any more.
    const std::optional<URL>& shown = browser.loading().directory;
    if (!shown)
        return;
    const std::string root = URL::lexicalPath(plain(*shown));
    const std::string place = URL::lexicalPath(plain(folder));
    if (place != root && !place.starts_with(root == "/" ? root : root + "/"))
        return;
    if (plain(pane->columnLocation.value_or(pane->location())) != plain(folder)) {
        browser.noteNavigationContextChanged();
        pane->opening().cancel();
        if (pane == m_pane)
            refreshOpeningNotice();
    }
    pane->columnLocation = folder;
    // The path bars show the place at once; the status waits for its folder's record.
    updateHeaders();
    pane->readFolderEntry(folder, [window = QPointer(this)] {
        if (window)
            window->refreshAll();
    });
}

void BrowserWindowController::browserSelectionDidChange(BrowserViewController& browser)
{
    if (&browser == &m_pane->browser() && !m_isClosed)
        refreshAll();
}

void BrowserWindowController::browserContentDidChange(BrowserViewController& browser)
{
    if (m_isClosed)
        return;
    if (&browser == &m_pane->browser()) {
        refreshAll();
    } else if (Pane* pane = paneOf(browser)) {
        if (m_panes.size() >= 2)
            pane->host().setStatus(browser.statusText(), browser.volumeSpaceDescription());
        else
            pane->host().setStatus(std::nullopt, std::nullopt);
    }
    updateHeaders();
}

void BrowserWindowController::hideNotice()
{
    if (!m_split || showKeptNotice())
        return;
    NoticeBar* bar = m_split->noticeBar();
    bar->setVisible(false);
    bar->action = nullptr;
}

void BrowserWindowController::refreshAll()
{
    if (m_isClosed)
        return;
    refreshToolbar();
    refreshStatus();
    refreshInspector();
}

void BrowserWindowController::windowWillClose()
{
    if (m_isClosed)
        return;
    if (m_navigation)
        m_navigation->newAttempt();
    m_isClosed = true;
    stopClipboardMonitoring();
    for (const auto& pane : m_panes) {
        pane->opening().cancel();
        pane->browser().stopBackgroundWork();
        pane->cancelFolderEntryRead();
        pane->host().pathBar()->cancelEditing();
    }
    if (PathBar* bar = windowPathBar())
        bar->cancelEditing();
    // The page leaves its group, which may be closing with all its tabs; it goes with us.
    if (m_page) {
        if (BrowserTabGroup* tabs = group())
            tabs->removePage(m_page);
        m_page->setParent(nullptr);
        m_page->hide();
    }
    if (onClose) {
        auto handler = std::move(onClose);
        onClose = nullptr;
        handler();
    }
}

void BrowserWindowController::groupDestroyed()
{
    // A group deleted without closing still closes its windows.
    windowWillClose();
}

void BrowserWindowController::observeChanges()
{
    // The index, git, preferences, servers, cloud and copy-problem notifications are observed
    // here once their sources exist.
    m_services.folderNames().notifications().observe(
        QLatin1String(FolderNames::namesRead), this, [this](const Notification&) {
            if (!m_isClosed)
                folderNamesRead();
        },
        &m_services.folderNames());
    NotificationCenter& preferences = m_services.preferences().notifications();
    preferences.observe(QLatin1String(NotificationName::prefsChanged), this, [this](const Notification&) {
        if (m_isClosed)
            return;
        sidebarModePrefChanged();
        updateLocation();
    });
    m_services.remote().notifications().observe(QLatin1String(RemoteServices::serverDisconnected), this,
                                                [this](const Notification& notification) {
                                                    if (!m_isClosed)
                                                        serverDisconnected(notification);
                                                });
    m_services.remote().notifications().observe(QLatin1String(RemoteServices::sessionsChanged), this,
                                                [this](const Notification& notification) {
                                                    if (!m_isClosed)
                                                        serverSessionsChanged(notification);
                                                });
    m_services.notifications().observe(QLatin1String(ContainerCopyStore::copyProblem), this,
                                       [this](const Notification& notification) {
                                           containerCopyProblem(notification);
                                       });
}

void BrowserWindowController::observeFocus()
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    connect(application, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (m_isClosed)
            return;
        // Command buttons are off while text is edited or a sheet holds the focus.
        if (Toolbar* bar = toolbar())
            bar->validateVisibleItems();
        // Focus coming into the page from elsewhere: the window (or its tab) came to the front;
        // focus leaving it (for another window, tab or application): it went back.
        const auto inPage = [this](QWidget* widget) { return widget && m_page && m_page->isAncestorOf(widget); };
        if (inPage(old) && !inPage(now))
            windowDidResignKey();
        if (!now)
            return;
        if (inPage(now) && !inPage(old))
            windowDidBecomeKey();
        for (const auto& pane : m_panes) {
            PaneHostViewController& host = pane->host();
            if (pane.get() != m_pane && (now == &host || host.isAncestorOf(now))) {
                activate(*pane);
                return;
            }
        }
    });
}

Pane* BrowserWindowController::paneOf(const BrowserViewController& browser) const
{
    for (const auto& pane : m_panes) {
        if (&pane->browser() == &browser)
            return pane.get();
    }
    return nullptr;
}

bool BrowserWindowController::owns(const Pane* pane) const
{
    return std::any_of(m_panes.begin(), m_panes.end(), [pane](const auto& candidate) { return candidate.get() == pane; });
}

// Commands of the window and the tabs it opens.

std::span<const BrowserWindowController::WindowAction> BrowserWindowController::windowActions()
{
    using W = BrowserWindowController;
    using I = const CommandItem&;
    static constexpr WindowAction actions[] = {
        {"goBack:", [](W& w, I) { w.goBack(); }},
        {"goForward:", [](W& w, I) { w.goForward(); }},
        {"goToEnclosingFolder:", [](W& w, I) { w.goToEnclosingFolder(); }},
        {"goHome:", [](W& w, I) { w.goHome(); }},
        {"goDesktop:", [](W& w, I) { w.goUserFolder(UserFolders::Kind::desktop); }},
        {"goDocuments:", [](W& w, I) { w.goUserFolder(UserFolders::Kind::documents); }},
        {"goDownloads:", [](W& w, I) { w.goUserFolder(UserFolders::Kind::downloads); }},
        {"goApplications:", [](W& w, I) { w.goApplications(); }},
        {"goTrash:", [](W& w, I) { w.goTrash(); }},
        {"newWindowForTab:", [](W& w, I) { w.newWindowForTab(); }},
        {"performClose:", [](W& w, I) { w.close(); }},
        {"goToFolder:", [](W& w, I) { w.goToFolder(); }},
        {"customizeToolbar:", [](W& w, I) { w.customizeToolbar(); }},
        {"toggleDualPane:", [](W& w, I) { w.toggleDualPane(); }},
        {"focusOtherPane:", [](W& w, I) { w.focusOtherPane(); }},
        {"compareWithOtherPane:", [](W& w, I) { w.compareWithOtherPane(); }},
        {"copyToOtherPane:", [](W& w, I) { w.transferToOtherPane(false); }},
        {"moveToOtherPane:", [](W& w, I) { w.transferToOtherPane(true); }},
        {"toggleFolderTree:", [](W& w, I) { w.toggleFolderTree(); }},
        {"syncViewMode:", [](W& w, I item) { w.syncViewMode(item); }},
        {"performMiniaturize:", [](W& w, I) { w.arrangeWindow(Qt::WindowMinimized); }},
        {"performZoom:", [](W& w, I) { w.arrangeWindow(Qt::WindowMaximized); }},
        {"toggleFullScreen:", [](W& w, I) { w.arrangeWindow(Qt::WindowFullScreen); }},
        // Answered and off until its subsystem exists: the request in words.
        {"askVellFiles:", nullptr},
        {"focusSearch:", [](W& w, I) { w.search().focusSearch(); }},
        {"showCommandPalette:", [](W& w, I) { w.palette().showCommandPalette(); }},
        {"connectToServer:", [](W& w, I) { w.connectToServer(); }},
        {"goRecents:", [](W& w, I) { w.go(Destination::recents()); }},
        {"ejectVolume:", [](W& w, I) { w.ejectVolume(); }},
    };
    return actions;
}

const BrowserWindowController::WindowAction* BrowserWindowController::windowAction(const QByteArray& action)
{
    const std::string_view name(action.constData(), size_t(action.size()));
    const auto actions = windowActions();
    const auto found = std::find_if(actions.begin(), actions.end(), [&](const WindowAction& a) { return a.action == name; });
    return found == actions.end() ? nullptr : &*found;
}

void BrowserWindowController::openTab(const URL& folder)
{
    if (m_isClosed || !m_page)
        return;
    // The new tab belongs to the window's workspace.
    if (BrowserWindowController* tab = m_services.windows().open(folder, std::nullopt, m_page, m_services))
        tab->workspaceName = workspaceName;
}

void BrowserWindowController::newWindowForTab()
{
    openTab(m_pane->location());
}

CommandResponder* BrowserWindowController::commandTarget(CommandOwner owner)
{
    switch (owner) {
    case CommandOwner::browser:
        return dynamic_cast<CommandResponder*>(&m_pane->browser());
    case CommandOwner::window:
        return this;
    case CommandOwner::application:
        return dynamic_cast<CommandResponder*>(ApplicationDelegate::current());
    case CommandOwner::split:
        return dynamic_cast<CommandResponder*>(m_split.data());
    }
    return nullptr;
}

bool BrowserWindowController::validateCommand(CommandOwner owner, CommandItem& item)
{
    CommandResponder* target = commandTarget(owner);
    item.enabled = target && target->respondsTo(item.action) && target->validateCommand(item);
    return item.enabled;
}

bool BrowserWindowController::respondsTo(const QByteArray& action) const
{
    return windowAction(action) != nullptr;
}

bool BrowserWindowController::validateCommand(CommandItem& item)
{
    const Pane& pane = *m_pane;
    if (item.action == "goBack:")
        item.enabled = !pane.history.back.empty();
    else if (item.action == "goForward:")
        item.enabled = !pane.history.forward.empty();
    else if (item.action == "goToEnclosingFolder:")
        item.enabled = pane.destination().isResults() || pane.columnLocation.value_or(pane.location()).path() != "/";
    else if (item.action == "toggleDualPane:") {
        item.enabled = true;
        item.checked = m_panes.size() >= 2;
    } else if (item.action == "focusOtherPane:")
        item.enabled = m_panes.size() >= 2;
    else if (item.action == "compareWithOtherPane:")
        item.enabled = canCompareWithOtherPane();
    else if (item.action == "ejectVolume:")
        item.enabled = !ejectTargets().empty();
    else if (item.action == "copyToOtherPane:" || item.action == "moveToOtherPane:")
        item.enabled = otherPaneTarget().has_value();
    else if (item.action == "toggleFolderTree:") {
        item.enabled = true;
        item.checked = m_services.preferences().sidebarShowsTree();
    } else if (item.action == "syncViewMode:")
        item.enabled = validateViewMode(item);
    else if (item.action == "toggleFullScreen:") {
        const BrowserTabGroup* tabs = group();
        item.enabled = tabs != nullptr;
        item.title = tabs && tabs->isFullScreen() ? tr("Exit Full Screen") : tr("Enter Full Screen");
    } else if (const WindowAction* action = windowAction(item.action))
        item.enabled = action->perform != nullptr;
    else
        item.enabled = false;
    return item.enabled;
}

void BrowserWindowController::performCommand(const CommandItem& item)
{
    if (const WindowAction* action = windowAction(item.action); action && action->perform)
        action->perform(*this, item);
}

bool BrowserWindowController::validateViewMode(CommandItem& item) const
{
    BrowserViewController& browser = m_pane->browser();
    const BrowserViewMode shown = browser.currentMode();
    item.checked = item.tag == int(shown);
    if (item.tag < 0 || item.tag > int(BrowserViewMode::gallery))
        return false;
    const auto mode = BrowserViewMode(item.tag);
    if (browser.ordering().isShowingResults() && !PaneResults::supports(mode))
        return false;
    return BrowserViewController::offers(mode);
}

void BrowserWindowController::syncViewMode(const CommandItem& item)
{
    if (m_isClosed)
        return;
    m_pane->browser().setViewModeTag(item.tag);
    if (m_toolbarItems.viewMode)
        configureViewModeItem(*m_toolbarItems.viewMode);
}

void BrowserWindowController::toggleFolderTree()
{
    if (m_isClosed)
        return;
    Prefs& preferences = m_services.preferences();
    preferences.setSidebarShowsTree(!preferences.sidebarShowsTree());
    if (m_split && m_split->isSidebarCollapsed())
        m_split->toggleSidebar();
}

void BrowserWindowController::arrangeWindow(Qt::WindowState state)
{
    BrowserTabGroup* tabs = group();
    if (m_isClosed || !tabs)
        return;
    // Zoom and full screen toggle; minimizing keeps the other states for when it comes back.
    const Qt::WindowStates now = tabs->windowState();
    if (state == Qt::WindowMinimized)
        tabs->setWindowState(now | Qt::WindowMinimized);
    else
        tabs->setWindowState(now.testFlag(state) ? now & ~state : (now & ~Qt::WindowMinimized) | state);
}

} // namespace vf
