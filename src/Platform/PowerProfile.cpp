/*
 * Asks the power profile daemon for its active profile and caches the yes or no for all threads.
 */
#include "Platform/PowerProfile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <chrono>
#include <mutex>
#include <optional>

namespace vf::PowerProfile {

namespace {

bool askBus()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    // The daemon's newer name first, then the name it had before.
    const std::pair<const char*, const char*> names[] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
    };
    for (const auto& [service, path] : names) {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
        // The service name serves as the interface name too.
        message << QString::fromLatin1(service) << QStringLiteral("ActiveProfile");
        // Each name may block for up to 500 ms, so two silent ones cost about a second.
        const QDBusMessage reply = bus.call(message, QDBus::Block, 500);
        // An error moves on to the next name, while the first proper reply decides, whatever
        // profile it names.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
        return value.toString() == QLatin1String("power-saver");
    }
    return false;
}

} // namespace

bool isPowerSaving()
{
    using Clock = std::chrono::steady_clock;
    static std::mutex lock;
    static std::optional<Clock::time_point> askedAt;
    static bool saving = false;
    // Held during the bus call, so threads arriving together wait for one answer instead of each
    // asking. A false from a failed question is kept for 10 seconds as well.
    std::lock_guard guard(lock);
    const Clock::time_point now = Clock::now();
    if (!askedAt || now - *askedAt >= std::chrono::seconds(10)) {
        saving = askBus();
        askedAt = now;
    }
    return saving;
}

} // namespace vf::PowerProfile
