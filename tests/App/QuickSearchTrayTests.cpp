// The tray icon against a desktop's tray: a StatusNotifierWatcher of the test's own on a private
// session bus (dbus-run-session) records the items that register, on a private X display.
#include "App/AppDelegate.h"
#include "App/AppQuickSearch.h"
#include "App/Launch.h"
#include "App/OnboardingSheetController.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "TestSupport/ChildRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf {

// The desktop's side of the tray protocol, as far as an item's registration goes.
class StatusNotifierWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    // Follows the bus names of registered items. When one leaves the bus, its entry is dropped,
    // the watch on it ends and the signal goes out. The set of watched names starts empty and
    // grows with each registration.
    StatusNotifierWatcher()
    {
        m_watcher.setConnection(QDBusConnection::sessionBus());
        m_watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
            // Registering does not look for duplicates, so every entry of that name is removed
            // here.
            m_items.removeAll(service);
            m_watcher.removeWatchedService(service);
            Q_EMIT StatusNotifierItemUnregistered(service);
        });
    }
    QStringList registered() const { return m_items; }
    // Fixed at true although no host registers, because a client may read this to decide whether
    // there is a tray to use.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // Counts calls and is not lowered when an item leaves, so it still tells one registration from
    // several once the list is empty again.
    int registrations = 0;

public Q_SLOTS:
    // Called over the bus. The string serves both as the list entry and as the name to watch, so
    // the loss of that name later finds the same entry.
    void RegisterStatusNotifierItem(const QString& service)
    {
        ++registrations;
        m_items << service;
        m_watcher.addWatchedService(service);
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
    QDBusServiceWatcher m_watcher;
};

namespace {

using namespace std::chrono_literals;
using test::waitUntil;

TEST(QuickSearchTray, TheSettingRegistersTheTrayItemWithTheDesktopsWatcherAndRemovesIt)
{
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (session.isEmpty() || xvfb.isEmpty())
        GTEST_SKIP() << "needs dbus-run-session and Xvfb (dbus-bin, xvfb: scripts/setup)";
    // Starts between 200 and 699 by process id, so that tests running side by side seldom begin at
    // the same number: process 1234 starts at 200 + 234 = 434. Numbers with a socket or a lock
    // file are then passed over.
    int display = 200 + int(::getpid() % 500);
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
        ++display;
    QProcess server;
    server.start(xvfb, {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // The socket appears once the server is up; a child started earlier could fail to connect.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); }, 20s));

    test::TempTree tree;
    QProcessEnvironment env = test::privateFolders(tree, true);
    // These settings go to the child alone; the parent keeps its own platform.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    env.insert(QStringLiteral("VF_TEST_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    // The name must match the disabled test below, which an ordinary run leaves out. The prefix
    // starts the child under dbus-run-session, which gives it a fresh bus for as long as it runs.
    const test::ChildResult child = test::runChild(QStringLiteral("QuickSearchTrayInChild.DISABLED_Watcher"),
                                                   QStringLiteral("tray"), env, {session, QStringLiteral("--")});
    server.terminate();
    server.waitForFinished(5000);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(QuickSearchTrayInChild, DISABLED_Watcher)
{
    // Without the scenario the test stops here, before it claims a name on the user's bus or
    // touches preferences.
    if (test::childScenario() != QLatin1String("tray"))
        GTEST_SKIP() << "runs in the child process of QuickSearchTray.TheSettingRegistersTheTrayItem…";
    StatusNotifierWatcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    // The object is exported before the name is claimed, so whoever sees the name can already call
    // it. Both come before the program starts and looks for a tray.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                       | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    Launch::useApplicationStores();
    // Set before start(), so that the program finds the onboarding sheet already marked as shown.
    Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    Launch::configure(*qApp);
    std::unique_ptr<AppDelegate> delegate = Launch::start();
    AppQuickSearch& quick = delegate->quickSearch();

    quick.setQuickSearchInTray(true);
    // The watcher lives in this same process, so the registration can arrive only while the event
    // loop turns.
    EXPECT_TRUE(waitUntil([&] { return watcher.registered().size() == 1; }, 10s));
    quick.setQuickSearchInTray(false);
    // The list empties only when the item's bus name is gone, so this asks for more than a hidden
    // icon.
    EXPECT_TRUE(waitUntil([&] { return watcher.registered().isEmpty(); }, 10s));
    EXPECT_EQ(watcher.registrations, 1);
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(50ms);
}

} // namespace
} // namespace vf

#include "QuickSearchTrayTests.moc"
