/*
 * Subscribes to logind's sleep signal in the constructor and calls the given function when the
 * signal carries true; without a bus, or when connecting fails, isListening() stays false and the
 * function is never called.
 */
#include "App/SleepWatcher.h"

namespace vf {

SleepWatcher::SleepWatcher(std::function<void()> willSleep, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_willSleep(std::move(willSleep))
{
    if (!bus.isConnected())
        return;
    m_listening = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));
}

void SleepWatcher::prepareForSleep(bool starting)
{
    // The same signal says false on waking.
    if (starting && m_willSleep)
        m_willSleep();
}

} // namespace vf
