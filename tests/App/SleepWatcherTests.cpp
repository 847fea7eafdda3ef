#include "App/SleepWatcher.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// A private bus standing in for the system bus: one connection owns logind's name and sends what
// logind sends, another (not logind) sends the same signal.
TEST(SleepWatcher, OnlyLogindsPrepareForSleepTrueMeansSleep)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs dbus)";
    // Its socket in a folder of the test: a daemon that is killed leaves it behind.
    test::TempTree socketFolder;
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:dir=") + QString::fromStdString(socketFolder.root())});
    ASSERT_TRUE(bus.waitForStarted());
    QByteArray address;
    while (!address.endsWith('\n') && bus.waitForReadyRead(10'000))
        address += bus.readAllStandardOutput();
    address = address.trimmed();
    ASSERT_FALSE(address.isEmpty());

    const QString addressText = QString::fromUtf8(address);
    QDBusConnection watched = QDBusConnection::connectToBus(addressText, QStringLiteral("vf-sleep-watched"));
    QDBusConnection logind = QDBusConnection::connectToBus(addressText, QStringLiteral("vf-sleep-logind"));
    QDBusConnection other = QDBusConnection::connectToBus(addressText, QStringLiteral("vf-sleep-other"));
    ASSERT_TRUE(watched.isConnected() && logind.isConnected() && other.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    int sleeps = 0;
    {
        SleepWatcher watcher([&] { ++sleeps; }, watched);
        ASSERT_TRUE(watcher.isListening());
        const auto prepare = [](QDBusConnection& from, bool starting) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
            signal << starting;
            ASSERT_TRUE(from.send(signal));
        };
        prepare(other, true);    // anyone may send it; only logind's counts
        prepare(logind, false);  // waking
        prepare(logind, true);
        EXPECT_TRUE(test::waitUntil([&] { return sleeps == 1; }, 5s));
        // The bus keeps one sender's messages in order: once the watched connection has answered
        // a ping sent after the stranger's signal, that signal is queued for the watcher too.
        const QDBusMessage ping = other.call(QDBusMessage::createMethodCall(
            watched.baseService(), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
            QStringLiteral("Ping")));
        ASSERT_EQ(ping.type(), QDBusMessage::ReplyMessage) << ping.errorMessage().toStdString();
        ASSERT_TRUE(test::drainQueued());
        EXPECT_EQ(sleeps, 1);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("vf-sleep-watched"));
    QDBusConnection::disconnectFromBus(QStringLiteral("vf-sleep-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("vf-sleep-other"));
    bus.terminate();
    bus.waitForFinished(5'000);
}

} // namespace
} // namespace vf
