#include "App/Launch.h"

#include "App/AppDelegate.h"
#include "App/BrowserContextMenu.h"
#include "App/MainMenu.h"
#include "App/NativeBrowserWindows.h"
#include "Browser/BrowserServices.h"
#include "Platform/ApplicationDelegate.h"
#include "Prefs/Prefs.h"
#include "Sidebar/SidebarViewController.h"
#include "Storage/SecureStorage.h"
#include "Support/OwnThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace vf::Launch {

void useApplicationStores()
{
    SecureStorage::useApplicationStorage();
    Prefs::useApplicationPreferences();
    // The sounds take their application flavour here once they exist.
}

void configure(QApplication& app)
{
    QApplication::setOrganizationName(QStringLiteral("VellFiles"));
    QApplication::setApplicationName(QStringLiteral("VellFiles"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("vellfiles"));
    // Menus stay in the windows, where their shortcuts behave the same on every desktop.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    app.setQuitOnLastWindowClosed(false);
}

std::unique_ptr<AppDelegate> start(std::vector<URL> files)
{
    // The cloud store learns which folders are shown once it tracks anything.
    BrowserServices::useApplicationWindows(nativeBrowserWindows());
    BrowserContextMenu::useForPanes();
    // The sidebar's Empty Trash… goes to the application's command, as the menu's does.
    SidebarViewController::useEmptyTrash([](QWidget* window) {
        MainMenu::dispatcher(window).perform(CommandItem("emptyTrash:"));
    });
    auto delegate = std::make_unique<AppDelegate>(BrowserServices::shared());
    ApplicationDelegate::set(delegate.get());
    delegate->willFinishLaunching();
    delegate->openFiles(std::move(files));
    QTimer::singleShot(0, delegate.get(), &AppDelegate::didFinishLaunching);
    return delegate;
}

bool settleThreads(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // Quiet means no own thread for several turns in a row: a resumed task may start another.
    int quietTurns = 0;
    while (quietTurns < 10 && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        quietTurns = OwnThread::liveThreads() == 0 ? quietTurns + 1 : 0;
    }
    return OwnThread::liveThreads() == 0;
}

} // namespace vf::Launch
