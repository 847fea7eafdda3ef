/*
 * Serves a settings portal of the test's own over D-Bus, answering reads of the colour scheme and
 * emitting change signals. ServedPortal registers the object on a named connection and runs it on
 * a separate thread, so it can answer while the test's thread is blocked. Its destructor brings
 * the object back before stopping that thread.
 */
#include "TestSupport/TestPortal.h"

#include "Platform/DesktopAppearance.h"

#include <condition_variable>
#include <mutex>

namespace vf::test {

namespace {

constexpr char kConnection[] = "vf-test-portal";

bool isColorScheme(const QString& group, const QString& key)
{
    return group == QLatin1String(DesktopAppearance::appearanceGroup)
           && key == QLatin1String(DesktopAppearance::colorSchemeKey);
}

} // namespace

void TestPortal::change(unsigned scheme)
{
    // Stored before the signal, so a read made in response to it gets the new value.
    m_scheme = scheme;
    Q_EMIT SettingChanged(QString::fromLatin1(DesktopAppearance::appearanceGroup),
                          QString::fromLatin1(DesktopAppearance::colorSchemeKey), QDBusVariant(scheme));
}

// Same group but another key, so a listener has to compare both to tell it from a colour scheme
// change.
void TestPortal::changeOther()
{
    Q_EMIT SettingChanged(QString::fromLatin1(DesktopAppearance::appearanceGroup), QStringLiteral("accent-color"),
                          QDBusVariant(QVariant::fromValue(2u)));
}

QDBusVariant TestPortal::Read(const QString& group, const QString& key)
{
    if (!isColorScheme(group, key))
        return QDBusVariant(QString());
    Q_EMIT colorSchemeRead();
    // The number is wrapped twice, so a caller unwraps two variants here but only one from
    // SettingChanged.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
}

ServedPortal::ServedPortal(unsigned scheme, QDBusConnection::BusType bus)
    : m_bus(QDBusConnection::connectToBus(bus, QString::fromLatin1(kConnection))), m_portal(scheme)
{
    // Registered before the move: the registration gives the object a child of its own.
    m_served = m_bus.registerObject(QString::fromLatin1(DesktopAppearance::portalPath), &m_portal,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportScriptableSignals)
               && m_bus.registerService(QString::fromLatin1(DesktopAppearance::portalService));
    m_portal.moveToThread(&m_thread);
    m_thread.start();
}

ServedPortal::~ServedPortal()
{
    m_bus.unregisterObject(QString::fromLatin1(DesktopAppearance::portalPath));
    // Only the object's own thread can hand it back. Through postTo and waited for with a lock the
    // thread sanitizer sees, unlike a blocking queued call.
    QThread* here = QThread::currentThread();
    std::mutex mutex;
    std::condition_variable answered;
    bool handed = false;
    postTo(&m_portal, [&] {
        m_portal.moveToThread(here);
        std::lock_guard lock(mutex);
        handed = true;
        // Notified under the lock, so the waiting destructor cannot return and destroy these
        // locals in the middle of the call.
        answered.notify_one();
    });
    {
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return handed; });
    }
    // Only after the handover: the posted call needs this thread's event loop to run.
    m_thread.quit();
    m_thread.wait();
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnection));
}

} // namespace vf::test
