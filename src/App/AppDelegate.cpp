#include "App/AppDelegate.h"

#include "App/OpenFilesLimit.h"
#include "App/MainMenu.h"
#include "App/WindowShortcuts.h"
#include "Browser/BrowserServices.h"
#include "History/OperationLog.h"
#include "Platform/Account.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Prefs/Privacy.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QGuiApplication>

#include <algorithm>

namespace vf {

AppDelegate::AppDelegate(BrowserServices& browserServices, QObject* parent)
    : QObject(parent)
    , m_browserServices(browserServices)
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::willTerminate);
}

AppDelegate::~AppDelegate()
{
    // Windows go before the services they were built with.
    const std::vector<BrowserWindowController*> controllers = std::move(m_windowControllers);
    for (BrowserWindowController* controller : controllers) {
        controller->onClose = nullptr;
        delete controller;
    }
}

void AppDelegate::willFinishLaunching()
{
    // Reading the saved servers and setting their old copies aside come with the remote servers.
    OpenFilesLimit::raise();
    // The reveal request is served with the requests from outside.
    // Appearance, its observers and the sleep observer come with the themes.
    // The main menu and the shortcut overrides come with the command registry.
}

void AppDelegate::didFinishLaunching()
{
    // No self-update controller: updates come from the package manager.
    // The file index, the container store, the editors read and the content indexing start here
    // with their subsystems.
    // The operation history is opened now; its file is read away from the main thread.
    OperationLog::shared();
    // The container copies and the launch clean-up start here with their subsystems.
    // The Dock search has no counterpart yet.
    QMetaObject::invokeMethod(
        this, [delegate = QPointer<AppDelegate>(this)] { spawn(openFirstWindowsOf(delegate), "openFirstWindows"); },
        Qt::QueuedConnection);
}

void AppDelegate::willTerminate()
{
    // Saving the session of windows and the file index come first once they exist.
    OperationLog::waitForWrites();
    // Setting aside the container and server copies follows with their subsystems.
}

QCoro::Task<void> AppDelegate::openFirstWindowsOf(QPointer<AppDelegate> delegate)
{
    if (delegate)
        co_await delegate->openFirstWindows();
}

QCoro::Task<void> AppDelegate::openFirstWindows()
{
    if (!m_openedAtLaunch && m_windowControllers.empty()) {
        // No session of windows is saved yet: the first window opens at the new-window location.
        m_launching = false;
        openWindow(newWindowLocation(std::nullopt));
    } else {
        m_launching = false;
    }
    // The welcome sheet is presented here once onboarding exists.
    co_return;
}

BrowserWindowController& AppDelegate::openWindow(URL at, std::optional<URL> select, std::optional<URL> secondPane,
                                                 QWidget* tabbedWith, BrowserServices* services)
{
    auto* controller = new BrowserWindowController(std::move(at), std::move(select), std::move(secondPane),
                                                   services ? *services : m_browserServices, this);
    m_windowControllers.push_back(controller);
    controller->onClose = [delegate = QPointer<AppDelegate>(this), closing = QPointer<BrowserWindowController>(controller)] {
        if (delegate)
            delegate->windowClosed(closing);
    };

    BrowserTabGroup* joined = BrowserTabGroup::of(tabbedWith);
    if (joined && controller->window()) {
        controller->joinTabGroup(*joined);
        controller->showWindow();
    } else {
        QWidget* keyWindow = QApplication::activeWindow();
        if (keyWindow && controller->window()) {
            if (BrowserTabGroup* group = controller->group()) {
                const QRect key = keyWindow->frameGeometry();
                group->setFrameTopLeftPoint(group->cascadeTopLeft(key.topLeft()));
            }
        }
        controller->showWindow();
    }
    if (BrowserTabGroup* group = controller->group()) {
        WindowShortcuts::install(*group);
        MainMenu::install(*group);
    }
    Q_EMIT windowOpened(controller);
    return *controller;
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
    // Moving an unfinished welcome sheet to another window comes with onboarding.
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
    found->showWindow();
    return *found;
}

bool AppDelegate::respondsTo(const QByteArray& action) const
{
    return action == "newWindow:";
}

void AppDelegate::performCommand(const CommandItem& item)
{
    if (item.action == "newWindow:")
        newWindow();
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
