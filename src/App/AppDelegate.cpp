#include "App/AppDelegate.h"

#include "App/AcknowledgementsWindowController.h"
#include "App/AppTheme.h"
#include "App/EmptyTrash.h"
#include "App/FirstListingReport.h"
#include "App/KeyringNotices.h"
#include "App/MainMenu.h"
#include "App/OpenFilesLimit.h"
#include "App/ServiceAssembly.h"
#include "App/SleepWatcher.h"
#include "BrowserView/PaneReads.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/Updates.h"
#include "App/WindowShortcuts.h"
#include "Archives/ArchiveStaging.h"
#include "Browser/BrowserServices.h"
#include "Browser/PaneTask.h"
#include "BrowserView/BrowserViewController.h"
#include "Commands/VellFilesCommand.h"
#include "Containers/ContainerFiles.h"
#include "Containers/ContainerStore.h"
#include "Dev/ProjectEditors.h"
#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Plans/PlanInFlight.h"
#include "App/AppQuickSearch.h"
#include "App/AppShelf.h"
#include "Palette/DockSearchItems.h"
#include "Index/FileIndex.h"
#include "Index/SemanticIndex.h"
#include "Index/SemanticIndexing.h"
#include "Model/DirectoryLoader.h"
#include "Places/PlaceChecks.h"
#include "Platform/Account.h"
#include "Platform/DesktopAppearance.h"
#include "Platform/Keychain.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PostTo.h"
#include "Platform/ProgramFolder.h"
#include "Platform/Spawn.h"
#include "Platform/UserDefaults.h"
#include "Records/SessionStorage.h"
#include "Records/Workspaces.h"
#include "Prefs/Prefs.h"
#include "Prefs/Privacy.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteServices.h"
#include "Support/DiskOfPath.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "Transfers/TransferRecovery.h"
#include "WindowSheets/FileAlerts.h"
#include "WindowSheets/HistoryWindowController.h"
#include "ShortcutsView/ShortcutsWindowController.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

namespace vf {

namespace {

// Shows what the clean-up after interrupted work did, as a sheet on the first window.
void presentRecoveryReport(AppDelegate& delegate, const QString& message, const QString& informativeText)
{
    const Alert alert{message, informativeText, {}};
    // A window already shown takes it, also while the launch goes on (a start asked to open a
    // folder shows its window first); otherwise the first window to open does.
    BrowserWindowController* shown = BrowserWindowController::of(QApplication::activeWindow());
    for (BrowserWindowController* controller : delegate.windowControllers()) {
        if (shown)
            break;
        if (QWidget* window = SheetPresenter::windowOf(controller->window()); window && window->isVisible())
            shown = controller;
    }
    if (shown) {
        SheetPresenter::present(alert, shown->window(), nullptr);
        return;
    }
    QObject::connect(
        &delegate, &AppDelegate::windowOpened, &delegate,
        [alert](BrowserWindowController* controller) { SheetPresenter::present(alert, controller->window(), nullptr); },
        Qt::SingleShotConnection);
}

// Transfers a kill or a crash cut off last time: their leftovers are put where they belong, away
// from the main thread, and the window says what was done. Extractions and compressions cut off
// leave only their staging folders, which go. A history the last quit could not save is told too.
QCoro::Task<void> recoverInterruptedTransfers(QPointer<AppDelegate> delegate)
{
    auto work = [] {
        return std::make_tuple(TransferRecovery::recover(), ArchiveStaging::recover(), PlanRecovery::recover(),
                               KeyringNotices::takeUnsavedHistoryNote());
    };
    const auto [recovered, staged, plans, unsaved] = co_await OwnThread::run(std::move(work));
    const std::optional<TransferRecovery::Report> report = TransferRecovery::report(recovered);
    if (delegate && report)
        presentRecoveryReport(*delegate, report->message, report->informativeText);
    // What a plan cut off had done goes into the history, where it can be undone.
    if (delegate)
        PlanRecovery::record(plans, delegate->browserServices().transfers().history());
    if (const std::optional<PlanRecovery::Report> told = PlanRecovery::report(plans); delegate && told)
        presentRecoveryReport(*delegate, told->message, told->informativeText);
    const std::optional<ArchiveStaging::Report> archives = ArchiveStaging::report(staged);
    if (delegate && archives)
        presentRecoveryReport(*delegate, archives->message, archives->informativeText);
    if (delegate && unsaved)
        presentRecoveryReport(*delegate, unsaved->message, unsaved->informativeText);
}

// Keeps the first window's folder read at its first batch until the window has painted once:
// the rest of a big folder's read would share the machine with that paint. A window that does not
// paint (minimised, on another desktop) holds it no longer than a short while.
class HoldUntilPainted final : public QObject {
public:
    HoldUntilPainted(QWidget& window, std::unique_ptr<DirectoryLoader::FirstBatchHold> hold)
        : QObject(&window)
        , m_hold(std::move(hold))
    {
        window.installEventFilter(this);
        QTimer::singleShot(std::chrono::milliseconds(500), this, [this] { end(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Ended on the next turn, once the paint this starts has been put on the screen.
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, [this] { end(); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    void end()
    {
        m_hold.reset();
        deleteLater();
    }

    std::unique_ptr<DirectoryLoader::FirstBatchHold> m_hold;
};

} // namespace

AppDelegate::AppDelegate(BrowserServices& browserServices, QObject* parent)
    : QObject(parent)
    , m_browserServices(browserServices)
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::willTerminate);
    // A logout first asks to keep what quitting keeps; the session manager may end us afterwards.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { commitData(); });
    connect(qApp, &QGuiApplication::saveStateRequest, this, [this](QSessionManager&) { commitData(); });
    watchQuitForSession();
    // Qt keeps no front-to-back order of windows: activation tells it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        QWidget* active = QApplication::activeWindow();
        if (!active)
            return;
        std::erase_if(m_activationOrder, [active](const QPointer<QWidget>& window) { return !window || window == active; });
        m_activationOrder.insert(m_activationOrder.begin(), QPointer<QWidget>(active));
    });
    m_browserServices.setUndoManager(&m_undoManager);
    m_shelf = std::make_unique<AppShelf>(m_browserServices, [this] { return orderedControllers(); });
    m_browserServices.setAddToShelf([this](const std::vector<URL>& items) { m_shelf->add(items); });
    MainMenu::setUndoManager(&m_undoManager);
    // Failed undo work shows on the key window, or on its own when there is none.
    FileOps::setUndoFailurePresenter([](const QString& message, const QString& informativeText) {
        SheetPresenter::present(Alert {message, informativeText, {}}, QApplication::activeWindow(), nullptr);
    });
    // An undo that stopped offers what can be done instead, and asks before doing it.
    FileOps::setUndoInsteadPresenter([](const QString& message, const QString& informativeText, FileOps::UndoInstead instead) {
        FileAlerts::offerInstead(message, informativeText, std::move(instead), QApplication::activeWindow());
    });
}

AppDelegate::~AppDelegate()
{
    ProgramFolder::setRefusalHandler({});
    m_browserServices.setAddToShelf({});
    // Windows go before the services they were built with.
    const std::vector<BrowserWindowController*> controllers = std::move(m_windowControllers);
    for (BrowserWindowController* controller : controllers) {
        controller->onClose = nullptr;
        delete controller;
    }
    delete m_historyWindowController;
    m_welcome.reset();
    // The menus and the services outlive this delegate: they must not keep its undo manager.
    MainMenu::setUndoManager(nullptr);
    if (m_browserServices.undoManager() == &m_undoManager)
        m_browserServices.setUndoManager(nullptr);
}

void AppDelegate::willFinishLaunching()
{
    // Every run starts from an empty copy tree of the servers: what the last run fetched is set
    // aside in one rename here, and removed off the main thread once launching is done.
    m_browserServices.remote().copies().setAsideForRemoval();
    OpenFilesLimit::raise();
    // The reveal request is served with the requests from outside.
    // The stored colour theme before any window exists; it follows the desktop's appearance.
    m_theme = std::make_unique<AppTheme>(m_browserServices.preferences(), m_browserServices.notifications(),
                                         std::make_unique<DesktopAppearance>(), [this] { return themedWindows(); });
    // The main menu and the shortcut overrides come with the command registry.
}

void AppDelegate::launchWithoutWindows()
{
    m_withoutFirstWindows = true;
    // Nothing opened now replaces first windows: requests are served as in a running program.
    m_launching = false;
    if (const std::optional<QByteArray> data = m_browserServices.preferences().defaults().data(sessionKey)) {
        if (std::optional<std::vector<Workspace>> stored = SessionStorage::decode(*data))
            m_sessionNotOpened = std::move(*stored);
    }
    m_keepsStoredSession = true;
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, &AppDelegate::idleEnded);
}

void AppDelegate::noteActivity()
{
    if (m_idle && m_idle->isActive())
        m_idle->start(idleLimit);
}

void AppDelegate::idleEnded()
{
    if (!m_withoutFirstWindows)
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool shown = std::ranges::any_of(windows, [](const QWidget* window) { return window->isVisible(); });
    TransferQueue& queue = m_transferQueue ? *m_transferQueue : m_browserServices.transfers();
    if (shown || queue.hasActiveJobs()) {
        m_idle->start(idleLimit);
        return;
    }
    QCoreApplication::quit();
}

QList<QWidget*> AppDelegate::themedWindows() const
{
    QList<QWidget*> windows;
    for (BrowserWindowController* controller : m_windowControllers)
        if (QWidget* page = controller->window())
            windows.append(page);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!qobject_cast<BrowserTabGroup*>(window))
            windows.append(window);
    return windows;
}

AppQuickSearch& AppDelegate::quickSearch()
{
    if (!m_quickSearch)
        m_quickSearch = std::make_unique<AppQuickSearch>(*this);
    return *m_quickSearch;
}

void AppDelegate::didFinishLaunching()
{
    // A folder of the program's own that is refused (a link, another user's) is told once, on
    // the first window; the store behind it is done without until the program quits.
    ProgramFolder::setRefusalHandler([delegate = QPointer<AppDelegate>(this)](const ProgramFolder::Refusal& refusal) {
        postTo(QCoreApplication::instance(), [delegate, alert = ProgramFolder::alert(refusal)] {
            if (delegate)
                presentRecoveryReport(*delegate, alert.message, alert.informativeText);
        });
    });
    // No self-update controller: updates come from the package manager.
    // The container store looks for an engine from now on; the sidebar shows its section once
    // one answers.
    m_browserServices.containerStore().start();
    // The code editors of stack and project folders are looked for once, in the background.
    ProjectEditors::warm();
    // Container copies live for one run too: set aside now, removed with the server copies.
    m_browserServices.containers().copies()->setAsideForRemoval();
    // The tray icon of the quick search, while its setting is on.
    if (m_browserServices.preferences().dockSearch())
        quickSearch().enable();
    // What the first window does not need waits until it shows its first listing: the
    // operation history (and the key of its store), the check of the places (the sidebar adds
    // their disks when it lands) and the clean-up after interrupted transfers.
    whenFirstListingShown([delegate = QPointer<AppDelegate>(this)] {
        if (!delegate)
            return;
        delegate->m_browserServices.transfers().history();
        // After the history, which asks for the storage key first; the index seals its snapshot
        // with the same key.
        delegate->m_browserServices.index().start();
        // The quick search opens on request from anywhere: its applications are at hand by then.
        DockSearchItems::readApps();
        // The content index reads the user's documents in the background, at a gentle pace, and
        // follows the program's own changes to them as the history records each one.
        VellFilesAI::startIndexing(delegate->m_browserServices.contentIndex());
        SemanticIndex* content = &delegate->m_browserServices.contentIndex();
        QObject::connect(&delegate->m_browserServices.transfers().history(), &OperationLog::itemsChanged, delegate.data(),
                         [content](const std::vector<URL>& places) {
                             spawn(content->refreshPlaces(places), "SemanticIndex.refreshPlaces");
                         });
        delegate->m_sleepWatcher = std::make_unique<SleepWatcher>(
            [index = &delegate->m_browserServices.index()] { index->saveWhenIdle(); });
        if (!delegate->m_browserServices.places().isChecking() && !delegate->m_browserServices.places().hasChecked())
            delegate->m_browserServices.places().refresh();
        spawn(recoverInterruptedTransfers(delegate), "recoverInterruptedTransfers");
        OwnThread::start([copies = delegate->m_browserServices.remote().copies(),
                          containers = delegate->m_browserServices.containers().copies()] {
            copies.removeSetAside();
            containers->removeSetAside();
        });
    });
    if (m_idle)
        m_idle->start(idleLimit);
    // The rest of the launch clean-up starts here with its subsystems.
    // The Dock search has no counterpart yet.
    QMetaObject::invokeMethod(
        this, [delegate = QPointer<AppDelegate>(this)] { spawn(openFirstWindowsOf(delegate), "openFirstWindows"); },
        Qt::QueuedConnection);
}

void AppDelegate::willTerminate()
{
    // Quit, a signal and the end of the event loop all lead here.
    if (std::exchange(m_terminated, true))
        return;
    // A keyring still asking (its prompt open, or its daemon gone with the session) holds no
    // quit: a key it has not stored within half a second is given up, and so is the history.
    Keychain::giveUpWaitsAt(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
    commitData();
    if (Keychain::gaveUpAWait() || m_historyUnsaved)
        KeyringNotices::rememberUnsavedHistory();
    // The server and container copies go with the run; the entry point waits for the removal a
    // short while, and what it leaves is removed at the next launch.
    const RemoteCopyStore copies = m_browserServices.remote().copies();
    const std::shared_ptr<const ContainerCopyStore> containers = m_browserServices.containers().copies();
    copies.setAsideForRemoval();
    containers->setAsideForRemoval();
    OwnThread::start([copies, containers] {
        copies.removeSetAside();
        containers->removeSetAside();
    });
}

QCoro::Task<void> AppDelegate::openFirstWindowsOf(QPointer<AppDelegate> delegate)
{
    if (delegate)
        co_await delegate->openFirstWindows();
}

QCoro::Task<void> AppDelegate::openFirstWindows()
{
    // Started for the desktop's search: the first windows wait until windows are asked for.
    if (m_withoutFirstWindows)
        co_return;
    if (!m_openedAtLaunch && m_windowControllers.empty()) {
        QPointer<AppDelegate> self(this);
        const std::vector<SessionPlan> plans = co_await sessionPlans();
        if (!self)
            co_return;
        // Files or windows opened while the plans were made replace the session.
        if (!m_openedAtLaunch && m_windowControllers.empty()) {
            m_launching = false;
            // From here the session is what the windows are.
            m_keepsStoredSession = false;
            m_sessionNotOpened.clear();
            if (!openSessionFrontFirst(plans)) {
                // The folder's first read waits for its watchers: the window shows once they are
                // open, so the read starts before the window's first paint rather than after it.
                // Only its first batch, though, until the window has painted.
                auto hold = std::make_unique<DirectoryLoader::FirstBatchHold>();
                BrowserWindowController& first = makeWindow(newWindowLocation(std::nullopt), std::nullopt, std::nullopt);
                QPointer<BrowserWindowController> made(&first);
                co_await watchersOpened(made);
                if (!self)
                    co_return;
                if (made) {
                    presentWindow(*made, nullptr);
                    if (BrowserTabGroup* group = made->page().group())
                        new HoldUntilPainted(*group, std::move(hold));
                }
            }
        }
    }
    m_launching = false;
    if (!reportSettingsReset() && !reportWorkspacesUnreadable())
        presentWelcome(false);
}

bool AppDelegate::openSessionFrontFirst(std::vector<SessionPlan> plans)
{
    if (plans.size() < 2)
        return openSession(plans);
    // The front group opens first; the other windows wait for its first listing and open
    // behind whatever window is then in front.
    const std::vector<SessionPlan> front {std::move(plans.back())};
    plans.pop_back();
    if (!openSession(front))
        return openSession(plans);
    for (auto plan = plans.rbegin(); plan != plans.rend(); ++plan)
        m_sessionToOpen.push_back(plan->stored);
    whenFirstListingShown([delegate = QPointer<AppDelegate>(this), others = std::move(plans)] {
        // A quit under way keeps them in the session instead.
        if (!delegate || delegate->m_terminated)
            return;
        delegate->m_sessionToOpen.clear();
        const QPointer<QWidget> active = QApplication::activeWindow();
        delegate->openSession(others);
        if (active) {
            active->raise();
            active->activateWindow();
        }
    });
    return true;
}

bool AppDelegate::reportSettingsReset()
{
    if (std::exchange(m_settingsResetReported, true))
        return false;
    const std::optional<QString> keptAt = m_browserServices.preferences().defaults().setUnreadableFileAside();
    if (!keptAt)
        return false;
    BrowserWindowController* front = BrowserWindowController::of(QApplication::activeWindow());
    if (!front && !m_windowControllers.empty())
        front = m_windowControllers.front();
    const Alert alert {tr("Your settings couldn’t be read, so they were reset."),
                       tr("The file that could not be read was kept as “%1”.")
                           .arg(Format::tildePath(URL::fileURL(QFile::encodeName(*keptAt).toStdString()))),
                       {}};
    SheetPresenter::present(alert, front ? front->window() : nullptr, [self = QPointer<AppDelegate>(this)](int) {
        if (self)
            self->presentWelcome(false);
    });
    return true;
}

bool AppDelegate::reportWorkspacesUnreadable()
{
    if (std::exchange(m_workspacesUnreadableReported, true))
        return false;
    const std::optional<QString> key = m_browserServices.workspaces().setUnreadableAside();
    if (!key)
        return false;
    BrowserWindowController* front = BrowserWindowController::of(QApplication::activeWindow());
    if (!front && !m_windowControllers.empty())
        front = m_windowControllers.front();
    const QString file = UserDefaults::fileForDomain(m_browserServices.preferences().defaults().domainName());
    const Alert alert {tr("Your saved workspaces couldn’t be read, so none are listed."),
                       tr("What could not be read was kept under “%1” in “%2”.")
                           .arg(*key, Format::tildePath(URL::fileURL(QFile::encodeName(file).toStdString()))),
                       {}};
    SheetPresenter::present(alert, front ? front->window() : nullptr, [self = QPointer<AppDelegate>(this)](int) {
        if (self)
            self->presentWelcome(false);
    });
    return true;
}

BrowserWindowController& AppDelegate::openWindow(URL at, std::optional<URL> select, std::optional<URL> secondPane,
                                                 QWidget* tabbedWith, BrowserServices* services)
{
    BrowserWindowController& controller
        = makeWindow(std::move(at), std::move(select), std::move(secondPane), services);
    presentWindow(controller, tabbedWith);
    return controller;
}

BrowserWindowController& AppDelegate::makeWindow(URL at, std::optional<URL> select, std::optional<URL> secondPane,
                                                 BrowserServices* services)
{
    auto* controller = new BrowserWindowController(std::move(at), std::move(select), std::move(secondPane),
                                                   services ? *services : m_browserServices,
                                                   &ServiceAssembly::shortcuts(), this);
    m_windowControllers.push_back(controller);
    if (m_theme && controller->window())
        AppTheme::applyTo(*controller->window());
    controller->onClose = [delegate = QPointer<AppDelegate>(this), closing = QPointer<BrowserWindowController>(controller)] {
        if (delegate)
            delegate->windowClosed(closing);
    };
    return *controller;
}

void AppDelegate::presentWindow(BrowserWindowController& controller, QWidget* tabbedWith)
{
    BrowserTabGroup* joined = BrowserTabGroup::of(tabbedWith);
    if (joined && controller.window()) {
        controller.page().joinTabGroup(*joined);
        controller.page().showWindow();
    } else {
        QWidget* keyWindow = QApplication::activeWindow();
        if (keyWindow && controller.window()) {
            if (BrowserTabGroup* group = controller.page().group()) {
                const QRect key = keyWindow->frameGeometry();
                group->setFrameTopLeftPoint(group->cascadeTopLeft(key.topLeft()));
            }
        }
        controller.page().showWindow();
    }
    if (BrowserTabGroup* group = controller.page().group()) {
        WindowShortcuts::install(*group);
        MainMenu::install(*group);
    }
    Q_EMIT windowOpened(&controller);
}

QCoro::Task<void> AppDelegate::watchersOpened(QPointer<BrowserWindowController> controller)
{
    // A watcher held up by a hung disk holds the window back no longer than this.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (controller && std::chrono::steady_clock::now() < deadline) {
        const std::shared_ptr<PaneTask> ready = controller->pane().browser().reads().watching().ready();
        if (!ready || ready->isFinished())
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
}

void AppDelegate::windowClosed(BrowserWindowController* controller)
{
    if (!controller)
        return;
    const auto removed = std::ranges::remove(m_windowControllers, controller);
    if (removed.empty())
        return;
    m_windowControllers.erase(removed.begin(), removed.end());
    // The controller is still inside its own close call.
    controller->deleteLater();
    // An unfinished welcome sheet on that window moves to another one.
    if (m_welcome && (!m_welcome->parent || m_welcome->parent == controller->window())) {
        m_welcome->end();
        m_welcome.reset();
        QMetaObject::invokeMethod(
            this,
            [delegate = QPointer<AppDelegate>(this)] {
                if (delegate)
                    delegate->presentWelcome(false);
            },
            Qt::QueuedConnection);
    }
}

std::vector<BrowserWindowController*> AppDelegate::orderedControllers() const
{
    std::vector<BrowserWindowController*> open;
    for (BrowserWindowController* controller : m_windowControllers) {
        if (!controller->isClosed())
            open.push_back(controller);
    }
    std::vector<BrowserWindowController*> ordered;
    for (const QPointer<QWidget>& window : m_activationOrder) {
        if (!window)
            continue;
        // The tab a window shows comes first.
        BrowserWindowController* shown = BrowserWindowController::of(window);
        if (shown && std::ranges::find(open, shown) != open.end())
            ordered.push_back(shown);
    }
    return ordered;
}

void AppDelegate::presentWelcome(bool always)
{
    if (m_welcome && m_welcome->isShown())
        return;
    if (!always && Prefs::shared().defaults().boolForKey(QLatin1String(OnboardingSheetController::shownKey)))
        return;
    // Settings that cannot be kept would bring it back at every start: the first window tells
    // why they are not kept instead, and Help still shows it.
    if (!always && Prefs::shared().defaults().keptInMemoryOnly())
        return;
    std::vector<BrowserWindowController*> candidates = orderedControllers();
    for (BrowserWindowController* controller : m_windowControllers) {
        if (!controller->isClosed())
            candidates.push_back(controller);
    }
    std::erase_if(candidates, [](BrowserWindowController* controller) {
        return SheetPresenter::hasAttachedSheet(SheetPresenter::windowOf(controller->window()));
    });
    if (candidates.empty())
        return;
    const auto visible = std::ranges::find_if(candidates, [](BrowserWindowController* controller) {
        QWidget* window = SheetPresenter::windowOf(controller->window());
        return window && window->isVisible();
    });
    BrowserWindowController* host = visible != candidates.end() ? *visible : candidates.front();
    if (!host->window())
        return;
    // A feature row shows when its command is performed in the window now.
    QPointer<QWidget> hostWindow = host->window();
    auto performs = [hostWindow](const VellFilesCommand& command) {
        if (!hostWindow)
            return false;
        CommandItem item = command.item();
        return MainMenu::dispatcher(SheetPresenter::windowOf(hostWindow)).validate(item);
    };
    m_welcome = std::make_unique<OnboardingSheetController>(welcomeAccess, performs);
    m_welcome->onGranted = [delegate = QPointer<AppDelegate>(this)] {
        if (!delegate)
            return;
        const std::vector<BrowserWindowController*> controllers = delegate->m_windowControllers;
        for (BrowserWindowController* controller : controllers)
            controller->privacyChanged();
        VellFilesAI::startIndexing(delegate->m_browserServices.contentIndex());
    };
    m_welcome->present(host->window());
}

void AppDelegate::newWindow()
{
    std::optional<URL> current;
    if (BrowserWindowController* key = BrowserWindowController::of(QApplication::activeWindow()))
        current = key->pane().location();
    openWindow(newWindowLocation(current));
}

URL AppDelegate::newWindowLocation(const std::optional<URL>& current) const
{
    const Prefs& preferences = m_browserServices.preferences();
    const URL home = URL::fileURL(Account::homeFolder(), true);
    return preferences.newWindowLocation().folder(preferences.customWindowFolder(), preferences.lastLocation(),
                                                  current, home);
}

BrowserWindowController& AppDelegate::frontController()
{
    BrowserWindowController* found = BrowserWindowController::of(QApplication::activeWindow());
    if (!found && !m_windowControllers.empty())
        found = m_windowControllers.front();
    if (!found)
        return openWindow(newWindowLocation(std::nullopt));
    found->page().showWindow();
    return *found;
}

void AppDelegate::showHistory()
{
    if (!m_historyWindowController) {
        m_historyWindowController =
            new HistoryWindowController(m_browserServices.transfers().history(), &m_undoManager,
                                        QString::fromLatin1(HistoryWindowController::frameAutosaveName),
                                        &m_browserServices.preferences().defaults());
        m_historyWindowController->setTransfers(&m_browserServices.transfers());
    }
    m_historyWindowController->showWindow();
}

void AppDelegate::showShortcuts()
{
    if (!m_shortcutsWindowController)
        m_shortcutsWindowController =
            new ShortcutsWindowController(ServiceAssembly::shortcuts(), NotificationCenter::shared(),
                                          &m_browserServices.preferences().defaults(), this);
    m_shortcutsWindowController->show();
}

bool AppDelegate::respondsTo(const QByteArray& action) const
{
    return action == "newWindow:" || action == "showHistory:" || action == "terminate:" || action == "emptyTrash:"
        || action == "showWelcome:" || action == "showPrivacyPolicy:" || action == "showTerms:"
        || action == "showSettings:" || action == "showShortcuts:" || action == "toggleShelf:"
        || action == "showAcknowledgements:" || action == "checkForUpdates:" || action == "orderFrontStandardAboutPanel:"
        || action == "arrangeInFront:";
}

void AppDelegate::performCommand(const CommandItem& item)
{
    if (item.action == "newWindow:")
        newWindow();
    else if (item.action == "showHistory:")
        showHistory();
    else if (item.action == "showShortcuts:")
        showShortcuts();
    else if (item.action == "showSettings:")
        ServiceAssembly::settingsWindow().show();
    else if (item.action == "terminate:")
        terminate();
    else if (item.action == "emptyTrash:")
        EmptyTrash::start(QApplication::activeWindow());
    else if (item.action == "showWelcome:")
        showWelcome();
    else if (item.action == "showPrivacyPolicy:")
        showPrivacyPolicy();
    else if (item.action == "showTerms:")
        showTerms();
    else if (item.action == "showAcknowledgements:")
        AcknowledgementsWindowController::shared().showWindow();
    else if (item.action == "checkForUpdates:")
        Updates::shared().checkForUpdates(nullptr);
    else if (item.action == "orderFrontStandardAboutPanel:")
        showAbout();
    else if (item.action == "arrangeInFront:")
        bringAllToFront();
    else if (item.action == "toggleShelf:")
        m_shelf->toggle();
}

void AppDelegate::terminate()
{
    if (m_stoppingJobs || m_askingToQuit)
        return;
    TransferQueue& queue = m_transferQueue ? *m_transferQueue : m_browserServices.transfers();
    // The queue's question is only taken here; it is put to the user below, without waiting.
    std::optional<TransferQueue::QuitQuestion> asked;
    const auto reply = queue.shouldTerminate(
        [&asked](const TransferQueue::QuitQuestion& question) {
            asked = question;
            return false;
        },
        nullptr);
    if (reply == TransferQueue::TerminateReply::now) {
        QCoreApplication::quit();
        return;
    }
    if (!asked) {
        m_relaunchAtQuit = false;
        return;
    }
    m_askingToQuit = true;
    QPointer<AppDelegate> self(this);
    SheetPresenter::runModal(quitAlert(*asked), QApplication::activeWindow(), [self](int button) {
        if (!self)
            return;
        self->m_askingToQuit = false;
        if (button == 0)
            self->stopJobsAndQuit();
        else
            self->m_relaunchAtQuit = false;
    });
}

void AppDelegate::relaunch()
{
    // A second ask while the quit's question is up joins that quit.
    m_relaunchAtQuit = true;
    terminate();
}

void AppDelegate::stopJobsAndQuit()
{
    TransferQueue& queue = m_transferQueue ? *m_transferQueue : m_browserServices.transfers();
    // Jobs that ended while the question was up need no stopping: the queue then answers now.
    QPointer<AppDelegate> self(this);
    const auto reply = queue.shouldTerminate([](const TransferQueue::QuitQuestion&) { return true; }, [self] {
        if (self)
            self->m_stoppingJobs = false;
        QCoreApplication::quit();
    });
    if (reply == TransferQueue::TerminateReply::now)
        QCoreApplication::quit();
    else if (reply == TransferQueue::TerminateReply::later)
        m_stoppingJobs = true;
}

Alert AppDelegate::quitAlert(const TransferQueue::QuitQuestion& question)
{
    return Alert{question.message, question.informativeText, question.buttons, 1, 0};
}

void AppDelegate::openFiles(std::vector<URL> files)
{
    if (files.empty())
        return;
    // They replace the first windows of the launch.
    if (m_launching)
        m_openedAtLaunch = true;
    spawn(openFilesOf(QPointer<AppDelegate>(this), std::move(files)), "openFiles");
}

void AppDelegate::whenFirstListingShown(std::function<void()> then)
{
    // The pane tells no one when a listing is complete: look every few milliseconds, and go on
    // after a while whatever it shows (no window, a slow disk).
    auto* poll = new QTimer(this);
    poll->setInterval(10);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    connect(poll, &QTimer::timeout, this, [this, poll, started, then = std::move(then)] {
        const bool shown = !m_windowControllers.empty() && FirstListingReport::isShown(*m_windowControllers.front());
        if (!shown && started->elapsed() < firstListingWait.count())
            return;
        poll->stop();
        poll->deleteLater();
        then();
    });
    poll->start();
}

QCoro::Task<void> AppDelegate::openFilesOf(QPointer<AppDelegate> delegate, std::vector<URL> files)
{
    const std::vector<FileEntry::Opening> found = co_await openings(files, std::chrono::seconds(2));
    if (!delegate)
        co_return;
    std::vector<Shown> places;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (found[i] == FileEntry::Opening::folder)
            places.push_back(Shown {files[i], std::nullopt});
        else
            places.push_back(Shown {files[i].deletingLastPathComponent(), files[i]});
    }
    delegate->openTabs(eachFolderOnce(std::move(places)));
    delegate->presentWelcome(false);
}

QCoro::Task<std::vector<FileEntry::Opening>> AppDelegate::openings(
    std::vector<URL> urls, std::chrono::milliseconds within, std::function<FileEntry::Opening(const URL&)> reader,
    std::function<std::string(std::string_view)> disk)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    struct Shared {
        std::mutex lock;
        std::map<std::size_t, FileEntry::Opening> results;
    };
    auto shared = std::make_shared<Shared>();

    // One group of indices per disk, each in request order.
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string path = urls[i].path();
        groups[disk ? disk(path) : DiskOfPath::of(path)].push_back(i);
    }
    // Tasks start at once: every disk is read in parallel, each by one thread.
    std::vector<QCoro::Task<bool>> reads;
    for (auto& [key, indices] : groups) {
        const auto remaining = std::max(std::chrono::nanoseconds::zero(),
                                        std::chrono::nanoseconds(deadline - std::chrono::steady_clock::now()));
        auto work = [shared, reader, urls, indices = std::move(indices)] {
            for (const std::size_t index : indices) {
                const FileEntry::Opening opening = reader(urls[index]);
                const std::lock_guard guard(shared->lock);
                shared->results.emplace(index, opening);
            }
            return true;
        };
        reads.push_back(OwnThread::run(remaining, false, std::move(work)));
    }
    for (QCoro::Task<bool>& read : reads)
        co_await read;

    std::vector<FileEntry::Opening> answers;
    answers.reserve(urls.size());
    const std::lock_guard guard(shared->lock);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const auto found = shared->results.find(i);
        if (found != shared->results.end())
            answers.push_back(found->second);
        else   // no packages on Linux: a folder URL is a folder
            answers.push_back(urls[i].hasDirectoryPath() ? FileEntry::Opening::folder : FileEntry::Opening::item);
    }
    co_return answers;
}

void AppDelegate::applicationDidBecomeActive()
{
    const bool before = Privacy::hasFullDiskAccess();
    Privacy::refresh();
    if (Privacy::hasFullDiskAccess() == before)
        return;
    const std::vector<BrowserWindowController*> controllers = m_windowControllers;
    for (BrowserWindowController* controller : controllers)
        controller->privacyChanged();
}

} // namespace vf
