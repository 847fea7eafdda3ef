/*
 * Builds one browser window out of its panes, page and collaborators, sends panes to folders and
 * searches, and closes the window again. Navigation here ends in go(): openFolder() calls it at
 * once, or when a pending opening yields a folder, and go() then drives the pane's history,
 * location and loading and refreshes what surrounds the panes. The collaborators reach the window
 * through m_hosts, so they hold a way in before construction is finished. m_isClosed is the shared
 * end mark: windowWillClose() sets it, and callbacks that can arrive late check it before they
 * act.
 */
#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserServices.h"
#include "Browser/PaneResults.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneReads.h"
#include "ColumnView/ColumnBrowserViewController.h"
#include "Commands/VellFilesCommand.h"
#include "Copies/CopyProviders.h"
#include "Desktop/Clipboard.h"
#include "Model/ApplicationsFolders.h"
#include "PathBarView/PathBar.h"
#include "Places/ArchiveCache.h"
#include "Places/FolderNames.h"
#include "Places/PlaceChecks.h"
#include "Platform/Account.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Prefs/Frecency.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/SidebarViewController.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"
#include "Trash/Trash.h"
#include "Window/ParentFolder.h"
#include "Window/ResultsTitle.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/WindowServers.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindow.h"
#include "WindowView/BrowserWindowHosts.h"
#include "WindowView/WindowChrome.h"
#include "WindowView/WindowCommands.h"
#include "WindowView/WindowAskVellFiles.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowFocus.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/WindowNotices.h"
#include "WindowView/WindowPage.h"
#include "WindowView/WindowPaneEvents.h"
#include "WindowView/WindowPaneSet.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/WindowSidebar.h"
#include "WindowView/WindowSnapshot.h"
#include "WindowView/WindowToolbarController.h"
#include "Inspector/InspectorViewController.h"
#include "WindowView/MainSplitViewController.h"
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
#include <QWidget>

#include <cerrno>

namespace vf {

namespace {

// Takes copies and url by value because the coroutine suspends: its frame keeps them, whereas
// references could point into the operation's lambda after that is gone.
QCoro::Task<URL> revealed(CopyProviders copies, URL url, CancelToken)
{
    // Named, not a temporary of the awaited condition: g++ 12 then never frees this frame.
    QCoro::Task<bool> revealing = CopyProviders::reveal(copies, url);
    const bool shown = co_await std::move(revealing);
    // The operation yields a URL, so a reveal that answers false has to become an exception to
    // count as a failure; openFolder(url) answers that failure with a beep.
    if (!shown)
        throw PosixError(ENOENT);
    co_return url;
}

// A null widget gives false, since qobject_cast passes null through. go() relies on that when no
// widget of the application has the focus.
bool isTextView(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

// The members in the list get host objects that refer to a window still under construction:
// m_page, m_panes, m_search, m_palette and m_servers are null until the body makes them. A
// collaborator's constructor must therefore not ask the window for its panes or page. The body
// builds the pane set, the split and the page in that order, each needing the one before, and
// navigates last, when there is something to refresh.
BrowserWindowController::BrowserWindowController(URL location, std::optional<URL> select,
                                                 std::optional<URL> secondPane, BrowserServices& services,
                                                 const ShortcutStore* shortcuts, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_hosts(std::make_unique<BrowserWindowHosts>(*this))
    , m_toolbar(std::make_unique<WindowToolbarController>(m_hosts->bars, services, shortcuts))
    , m_notices(std::make_unique<WindowNotices>(m_hosts->bars, services))
    , m_pathBars(std::make_unique<WindowPathBars>(m_hosts->bars, services))
    , m_state(std::make_unique<WindowSnapshot>(m_hosts->travel, services))
    , m_dualPane(std::make_unique<WindowDualPane>(m_hosts->panes, services))
    , m_ask(std::make_unique<WindowAskVellFiles>(m_hosts->panes, services))
    , m_navigator(std::make_unique<WindowNavigator>(m_hosts->travel, services))
    , m_commands(std::make_unique<WindowCommands>(m_hosts->commands, services))
    , m_sidebarRows(std::make_unique<WindowSidebar>(m_hosts->bars, services))
    , m_paneEvents(std::make_unique<WindowPaneEvents>(m_hosts->panes, services))
    , m_chrome(std::make_unique<WindowChrome>(m_hosts->panes, services))
    , m_focus(std::make_unique<WindowFocus>(m_hosts->panes, services))
{
    // m_panes is declared ahead of m_paneEvents, and members are initialised in declaration order,
    // so in the initialiser list the reference to the events object would be taken from a null
    // pointer. Here it exists.
    m_panes = std::make_unique<WindowPaneSet>(m_hosts->panes, *m_paneEvents, location, services);
    m_search = std::make_unique<BrowserWindowSearch>(m_hosts->travel, services);
    m_palette = std::make_unique<BrowserWindowPalette>(m_hosts->travel, services, shortcuts);

    auto* split = new MainSplitViewController(&pane().host(), services.preferences().defaults());
    auto* sidebar = new SidebarViewController(services);
    // The footer's button goes to whoever answers it then, as a menu item would.
    split->setSidebar(sidebar, CommandDispatcher([self = QPointer(this)] {
        // Looked up at each call, so the owner's current responder is found. The QPointer gives
        // null once the window has been destroyed.
        CommandResponder* target =
            self ? self->m_commands->commandTarget(VellFilesCommand::showShortcuts().owner()) : nullptr;
        // No target gives an empty list, not a list holding null.
        return target ? std::vector<CommandResponder*> {target} : std::vector<CommandResponder*> {};
    }));
    split->onInspectorCollapsed = [self = QPointer(this)](bool collapsed) {
        // m_page is made further down, so a collapse reported before that finds no split and is
        // ignored. The split is also fetched afresh from the page instead of being captured raw.
        MainSplitViewController* shown = self && self->m_page ? self->m_page->split() : nullptr;
        if (!shown)
            return;
        // A collapsed inspector has nobody looking at it, so its preview stops; opening it again
        // needs a refresh to show the present selection.
        if (collapsed)
            shown->inspector()->stopPreviewing();
        else
            self->m_chrome->refreshInspector();
    };
    m_servers = std::make_unique<WindowServers>(m_hosts->bars, m_services);
    m_sidebarRows->attach(*sidebar);

    m_page = std::make_unique<WindowPage>(*this, split, services.preferences().defaults());
    // When the group is destroyed under its tabs, each connected window is closed through the same
    // path as close(). The guard in windowWillClose() makes the signal harmless for a window
    // already closed.
    connect(m_page.get(), &WindowPage::groupDestroyed, this, &BrowserWindowController::windowWillClose);
    new BrowserWindow(*this);

    m_panes->configure(pane());
    m_search->adoptScopeBar(split->scopeBar());
    observeChanges();
    m_focus->observe();
    m_toolbar->setUp();
    auto* bar = new PathBar(services.preferences(), services.places(), services.copies(), services.archiveCache(),
                            services.folderNames(), services.icons(), false, pathSuggestionSources(services),
                            pathLookups(services));
    // The null pane marks this as the window's own bar; BrowserWindowHost::configurePathBar()
    // passes the pane a header's bar belongs to.
    m_pathBars->configurePathBar(*bar, nullptr);
    m_toolbar->setPathBar(bar);

    // The first folder counts as a visit but records no history step, as there is nowhere to go
    // back to.
    go(Destination::folder(pane().location()), &pane(), std::move(select), false, true);
    if (secondPane)
        m_dualPane->toggle(std::move(secondPane));
    // The colour theme is applied here once it exists.
}

// Takes the window down by hand, because the member destructors would do it too late for the
// panes: m_paneEvents and the other collaborators declared after m_panes are destroyed before it.
// Clearing the set here lets the panes go while those still exist. The body does not call onClose
// itself; that belongs to windowWillClose().
BrowserWindowController::~BrowserWindowController()
{
    // Repeated from windowWillClose(), since a window can be destroyed without having been closed
    // first.
    m_focus->stopClipboardMonitoring();
    // The toolbar goes with the page: nothing it does from now on is saved or asked of us.
    m_toolbar->letGo();
    m_page->leaveGroup();
    // The panes take their views out of the page before it goes.
    m_panes->clear();
    m_page->discard();
}

Toolbar* BrowserWindowController::toolbar() const noexcept
{
    return m_toolbar->toolbar();
}

SidebarViewController* BrowserWindowController::sidebar() const noexcept
{
    return m_sidebarRows->sidebar();
}

// The cast gives null when windowOf() finds nothing or something that is not a
// BrowserWindowController, so callers must check the result.
BrowserWindowController* BrowserWindowController::of(QWidget* widget)
{
    return qobject_cast<BrowserWindowController*>(WindowPage::windowOf(widget));
}

// Null until the constructor has made the page; openTab() and BrowserWindowHost::hasPage() test
// for that.
QWidget* BrowserWindowController::window() const
{
    return m_page ? m_page->widget() : nullptr;
}

void BrowserWindowController::close()
{
    if (m_isClosed)
        return;
    // Taken before windowWillClose(), which detaches the page from the group. With one tab the
    // group is empty afterwards and is closed; with three, two remain and it stays. The QPointer
    // covers a group destroyed in the meantime, and after the call only this local is used, so an
    // onClose handler may end the window.
    QPointer<BrowserTabGroup> tabs = m_page->group();
    windowWillClose();
    if (tabs && tabs->pages().isEmpty())
        tabs->close();
}

void BrowserWindowController::privacyChanged()
{
    for (const auto& pane : *m_panes)
        pane->browser().reads().refresh(false);
}

// The order matters: the old search is left and the history written while the pane still has its
// old destination, then the pane moves, and the surroundings are refreshed last so that they show
// the new place. For a destination that is not a folder, select and countVisit have no effect.
void BrowserWindowController::go(const Destination& destination, Pane* pane, std::optional<URL> select,
                                 bool recordHistory, bool countVisit)
{
    Pane& target = pane ? *pane : this->pane();
    target.columnLocation.reset();
    if (target.search)
        target.search->leave(destination);
    // Must come before navigate(): going from A to B records the step A to B, whereas afterwards
    // destination() would already be B and the way back to A would be lost.
    if (recordHistory)
        target.history.record(target.destination(), destination);
    target.navigate(destination);
    if (const URL* folder = destination.folderURL()) {
        target.setLocation(*folder);
        // Only noted here; the visit is left for the landing, so asking for a folder is not yet a
        // visit.
        target.countsVisitOnLanding = countVisit;
        // The inspector shows the folder itself when nothing is selected: it was asked while the
        // folder's record was being read, and learns of it now.
        target.readFolderEntry(*folder, [window = QPointer(this)] {
            // The record can arrive after the window was destroyed, which the QPointer shows, or
            // merely closed, which only the flag shows.
            if (window && !window->m_isClosed) {
                window->m_chrome->refreshStatus();
                window->m_chrome->refreshInspector();
            }
        });
        target.browser().reads().load(*folder, std::move(select));
    } else {
        // A destination without a folder URL is a search, run by the pane's own search object.
        m_search->searchOf(target).run();
    }

    if (&target == m_panes->active()) {
        m_chrome->updateChrome();
        // A text field keeps the focus, so someone typing in the search field is not interrupted
        // when the results replace the folder. From anywhere else the keyboard goes to the file
        // list.
        if (!isTextView(QApplication::focusWidget()))
            target.browser().outline()->setFocus(Qt::OtherFocusReason);
    } else {
        // The title, status and inspector follow the active pane, so a move in the other pane
        // touches only the headers.
        m_pathBars->updateHeaders();
    }
}

std::shared_ptr<PaneTask> BrowserWindowController::openFolder(Pane* pane, std::optional<FolderOpenSession::Notice> notice,
                                                             FolderOpenSession::Operation operation,
                                                             std::function<void(std::exception_ptr)> failed)
{
    // A null pane is settled now, not when the result arrives: making the other pane active in
    // between does not divert the folder to it.
    Pane* target = pane ? pane : m_panes->active();
    if (m_isClosed || !m_panes->owns(target))
        return PaneTask::make();
    // A swipe under way gives way to the opening.
    m_navigator->gestures().newAttempt();
    // The pane is captured as a raw pointer and may be removed while the operation runs. It is
    // therefore checked against the pane set before it is used, and a result for a pane that has
    // gone is dropped without calling failed.
    auto receive = [window = QPointer(this), target, failed = std::move(failed)](FolderOpenSession::Outcome outcome) {
        if (!window || window->m_isClosed || !window->m_panes->owns(target))
            return;
        if (!outcome) {
            if (target == window->m_panes->active())
                window->m_notices->refreshOpeningNotice();
            // Calling an empty std::function would throw, and callers may pass none.
            if (failed)
                failed(outcome.error());
            return;
        }
        window->go(Destination::folder(outcome->lexicallyStandardized()), target);
    };
    std::shared_ptr<PaneTask> task = target->opening().open(std::move(notice), std::move(operation), std::move(receive));
    // Comes after open(), so that the notice is worked out with the new opening in place. An
    // opening in the other pane leaves the notice bar alone.
    if (target == m_panes->active())
        m_notices->refreshOpeningNotice();
    return task;
}

std::shared_ptr<PaneTask> BrowserWindowController::openFolder(const URL& url)
{
    if (m_isClosed)
        return nullptr;
    if (m_services.copies().contains(url)) {
        // Owns its copy of the provider and the URL, because the opening may run it after this
        // method has returned.
        FolderOpenSession::Operation operation = [copies = m_services.copies(), url](CancelToken token) {
            return revealed(copies, url, std::move(token));
        };
        return openFolder(nullptr, std::nullopt, std::move(operation), [](std::exception_ptr) { Sounds::beep(); });
    }
    go(Destination::folder(url.lexicallyStandardized()));
    // Null also when the window is closed, so a caller cannot tell from it that the folder was
    // shown.
    return nullptr;
}

void BrowserWindowController::windowWillClose()
{
    if (m_isClosed)
        return;
    m_navigator->gestures().newAttempt();
    // Set before the steps below, which can lead back here, for example when detaching ends the
    // group: the second call then stops at the guard.
    m_isClosed = true;
    m_focus->stopClipboardMonitoring();
    m_panes->stopAll();
    if (PathBar* bar = m_pathBars->windowPathBar())
        bar->cancelEditing();
    // The page leaves its group, which may be closing with all its tabs; it goes with us.
    m_page->detach();
    if (onClose) {
        // Moved to a local so that the function being run outlives the member, even if the handler
        // destroys this controller. Nothing of the object is touched after the call.
        auto handler = std::move(onClose);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly.
        onClose = nullptr;
        handler();
    }
}

// Registered once, from the constructor. A closed window can still exist as an object and be
// notified, hence the m_isClosed tests in the handlers.
void BrowserWindowController::observeChanges()
{
    // The index, git, preferences, servers, cloud and copy-problem notifications are observed
    // here once their sources exist.
    m_services.folderNames().notifications().observe(
        QLatin1String(FolderNames::namesRead), this, [this](const Notification&) {
            if (!m_isClosed)
                m_chrome->folderNamesRead();
        },
        &m_services.folderNames());
    NotificationCenter& preferences = m_services.preferences().notifications();
    preferences.observe(QLatin1String(NotificationName::prefsChanged), this, [this](const Notification&) {
        if (m_isClosed)
            return;
        // Every window's sidebar switch follows the preference.
        m_toolbar->sidebarModePrefChanged();
        m_pathBars->updateHeaders();
        m_toolbar->updateLocation();
    });
    m_services.remote().notifications().observe(QLatin1String(RemoteServices::serverDisconnected), this,
                                                [this](const Notification& notification) {
                                                    if (!m_isClosed)
                                                        m_servers->serverDisconnected(notification);
                                                });
    m_services.remote().notifications().observe(QLatin1String(RemoteServices::sessionsChanged), this,
                                                [this](const Notification& notification) {
                                                    if (!m_isClosed)
                                                        m_servers->serverSessionsChanged(notification);
                                                });
    m_services.notifications().observe(QLatin1String(ContainerCopyStore::copyProblem), this,
                                       [this](const Notification& notification) {
                                           m_notices->containerCopyProblem(notification);
                                       });
}

// The tabs the window opens.

void BrowserWindowController::openTab(const URL& folder)
{
    QWidget* page = window();
    if (m_isClosed || !page)
        return;
    // The new tab belongs to the window's workspace.
    BrowserWindowHandle* opened = m_services.windows().open(folder, std::nullopt, page, m_services);
    // The cast gives null when nothing was opened or the handle is of another class; the name is
    // then not passed on. It is set only after the tab is built, so the tab's constructor does not
    // see it.
    if (auto* tab = dynamic_cast<BrowserWindowController*>(opened))
        tab->state().workspaceName = m_state->workspaceName;
}

void BrowserWindowController::newWindowForTab()
{
    openTab(pane().location());
}

} // namespace vf
