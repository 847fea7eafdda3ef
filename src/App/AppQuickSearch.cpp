/*
 * Ties the quick search window and the tray icon to the application delegate. The search window is
 * made on first use and gets a set of callbacks that turn its rows into delegate calls, commands
 * or opened documents. The tray icon and its menu are made by the first enable(); after that
 * enable() and disable() only show and hide the icon. The icon's menu wraps the one DockMenu
 * builds, and it is refilled in place each time it opens. Callbacks kept by other objects hold the
 * delegate through a QPointer where they act on it, so they do nothing once it is gone.
 */
#include "App/AppQuickSearch.h"

#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserServices.h"
#include "Desktop/GuardedOpener.h"
#include "Icons/SymbolPixmap.h"
#include "Palette/DockMenu.h"
#include "Palette/DockSearch.h"
#include "Palette/DockSearchItems.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Window/Destination.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

namespace vf {

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("AppQuickSearch", text);
}

void alert(const QString& message)
{
    SheetPresenter::present(Alert {message, {}, {}}, QApplication::activeWindow(), nullptr);
}

// A document goes through the guarded opener; a refusal is said, never only logged.
QCoro::Task<void> openDocument(URL url)
{
    // The URL is a by-value parameter, so it lives in the coroutine's own frame and stays valid
    // across the suspension, after the reference the caller was given has ended.
    const GuardedOpener::Answer answer = co_await GuardedOpener::open(std::move(url));
    if (answer.outcome != GuardedOpener::Outcome::Opened)
        alert(answer.reason);
}

void recents(QPointer<AppDelegate> delegate)
{
    if (delegate)
        delegate->frontController().go(Destination::recents(), nullptr, std::nullopt, true, true);
}

} // namespace

// The key window for what the search shows: its window has gone, so the one it opened over
// (the active one, should the search have been hidden some other way).
DockSearchItems::Actions AppQuickSearch::actions(AppDelegate& owner, std::function<QWidget*()> keyWindow)
{
    // The callbacks are stored and run long after this call, so they capture a QPointer, which
    // turns null when the delegate is destroyed, and not the reference.
    const QPointer<AppDelegate> delegate(&owner);
    DockSearchItems::Actions actions;
    actions.showFolder = [delegate, keyWindow](const URL& url) {
        if (delegate)
            delegate->showFolder(url, keyWindow());
    };
    actions.reveal = [delegate, keyWindow](const std::vector<URL>& urls) {
        if (delegate)
            delegate->reveal(urls, keyWindow());
    };
    // The callback does not wait for the document to open: a refusal reaches the user later,
    // through the alert in openDocument, not as a result to the search.
    actions.openFile = [](const URL& url) { spawn(openDocument(url), "AppQuickSearch.openFile"); };
    // A command is tried in a fixed order: "goRecents:" is handled here, then whatever the
    // delegate responds to, then the front window's dispatcher. The first match ends the search.
    actions.perform = [delegate](const QString& id) {
        if (!delegate)
            return;
        // Command names are compared as bytes, so an id has to stay within Latin-1 to match.
        const QByteArray action = id.toLatin1();
        if (action == "goRecents:") {
            recents(delegate);
            return;
        }
        // A command the delegate responds to ends here even when validation refuses it. Falling
        // through would open or bring in a browser window for a command that is not the window's.
        if (delegate->respondsTo(action)) {
            CommandItem item(action);
            if (delegate->validateCommand(item))
                delegate->performCommand(item);
            return;
        }
        // A window's command acts in the front window, opened when there is none.
        BrowserWindowController& front = delegate->frontController();
        MainMenu::dispatcher(front.window()).perform(CommandItem(action));
    };
    actions.searchEverywhere = [delegate](const QString& query) {
        if (delegate)
            delegate->frontController().go(Destination::search(query), nullptr, std::nullopt, true, true);
    };
    actions.alert = &alert;
    return actions;
}

AppQuickSearch::AppQuickSearch(AppDelegate& delegate)
    : m_delegate(delegate)
    , m_dockMenu(std::make_unique<DockMenu>())
{
    // The favourites callback keeps this plain pointer, so the services have to outlive
    // m_dockMenu. The list is read when the callback runs, not now.
    BrowserServices* services = &delegate.browserServices();
    const QPointer<AppDelegate> owner(&delegate);
    m_dockMenu->favorites = [services] { return Places::favorites(services->preferences(), services->places()); };
    m_dockMenu->newWindow = [owner] {
        if (owner)
            owner->newWindow();
    };
    m_dockMenu->recents = [owner] { recents(owner); };
    m_dockMenu->openFolder = [owner](const URL& url) {
        if (owner)
            owner->showFolder(url);
    };
    // Hides the icon while the event loop is ending, ahead of the destructors.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppQuickSearch::disable);
}

AppQuickSearch::~AppQuickSearch() = default;

DockSearch& AppQuickSearch::search()
{
    // Made on first use, then kept. The window callback captures this and looks at m_search when
    // it is called, so it also copes with m_search still being null while the DockSearch is being
    // constructed.
    if (!m_search)
        m_search = std::make_unique<DockSearch>(m_delegate.browserServices(), actions(m_delegate, [this]() -> QWidget* {
            // The search's own window never counts as the key window: with the search active, this
            // test fails and the window it was opened over is taken instead. If there is none, the
            // first open and visible browser window serves, and null is the last resort.
            if (QWidget* active = QApplication::activeWindow(); active && (!m_search || active != m_search->window()))
                return active;
            if (QWidget* before = m_search ? m_search->windowBefore() : nullptr)
                return before;
            // Opened while another program was in front: the front browser window, when one shows.
            for (BrowserWindowController* controller : m_delegate.windowControllers()) {
                if (!controller->isClosed() && controller->window() && controller->window()->isVisible())
                    return controller->window();
            }
            return nullptr;
        }), &ServiceAssembly::shortcuts());
    return *m_search;
}

void AppQuickSearch::open(const std::optional<QString>& text, const QByteArray& activationToken)
{
    search().open(text, activationToken);
}

QMenu* AppQuickSearch::buildTrayMenu()
{
    // The caller owns the returned menu; the actions added below are its children and go with it.
    QMenu* menu = m_dockMenu->build();
    // Null for an empty menu, in which case Qt's insertAction and insertSeparator append, so Quick
    // Search still comes before Quit.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
    auto* quickSearch = new QAction(QIcon::fromTheme(QStringLiteral("edit-find")), localized("Quick Search…"), menu);
    quickSearch->setObjectName(QStringLiteral("quickSearch"));
    connect(quickSearch, &QAction::triggered, this, [this] { open(); });
    menu->insertAction(first, quickSearch);
    menu->insertSeparator(first);
    menu->addSeparator();
    QAction* quit = menu->addAction(localized("Quit VellFiles"));
    quit->setObjectName(QStringLiteral("terminate:"));
    connect(quit, &QAction::triggered, this, [owner = QPointer<AppDelegate>(&m_delegate)] {
        if (owner)
            owner->terminate();
    });
    return menu;
}

void AppQuickSearch::enable()
{
    // Runs on every enable(), not only on the one that makes the icon.
    DockSearchItems::readApps();
    // The icon and its menu survive disable(), so turning the setting on again only has to show
    // them.
    if (!m_tray) {
        QIcon icon = QIcon::fromTheme(QStringLiteral("system-file-manager"), QApplication::windowIcon());
        // A desktop without that theme icon still gets an icon: the bundled folder.
        if (icon.isNull())
            icon = symbolIcon(QStringLiteral("folder"), 22, QApplication::palette().color(QPalette::WindowText));
        m_tray = std::make_unique<QSystemTrayIcon>(icon);
        m_tray->setToolTip(QStringLiteral("VellFiles"));
        // Only a plain click opens the search; the other activation reasons, such as the request
        // for the context menu, are ignored.
        connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                open();
        });
        // Made once: the icon keeps a native copy of its menu. The favourites are read again
        // each time it opens, so it shows the current ones.
        m_trayMenu.reset(buildTrayMenu());
        connect(m_trayMenu.get(), &QMenu::aboutToShow, this, [this] {
            // The icon stays bound to the same QMenu object, so a newly built menu only supplies
            // the contents, which are moved over before it is deleted.
            QMenu* fresh = buildTrayMenu();
            QMenu* shown = m_trayMenu.get();
            // Deletes the actions of the last opening, which belong to this menu since they were
            // moved into it.
            shown->clear();
            for (QAction* action : fresh->actions()) {
                // An action left as a child of the fresh menu would be deleted along with it
                // below.
                action->setParent(shown);
                shown->addAction(action);
            }
            for (QObject* child : fresh->children()) {
                if (auto* submenu = qobject_cast<QMenu*>(child))
                    submenu->setParent(shown, submenu->windowFlags());
            }
            delete fresh;
        });
        m_tray->setContextMenu(m_trayMenu.get());
    }
    m_tray->show();
}

void AppQuickSearch::disable()
{
    // No icon exists if enable() never ran, which is also possible when the program quits.
    if (m_tray)
        m_tray->hide();
}

void AppQuickSearch::setQuickSearchInTray(bool on)
{
    m_delegate.browserServices().preferences().setDockSearch(on);
    if (on)
        enable();
    else
        disable();
}

} // namespace vf
