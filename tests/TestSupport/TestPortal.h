#pragma once

#include "Platform/PostTo.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QThread>

namespace vf::test {

// The desktop portal's Settings interface as xdg-desktop-portal 1.16 serves it: Read answers
// with the value in a variant inside a variant, changes come as SettingChanged. Only the
// appearance's color-scheme is known.
class TestPortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit TestPortal(unsigned scheme) : m_scheme(scheme) {}

    // A new color-scheme (0 no preference, 1 dark, 2 light), announced.
    void change(unsigned scheme);
    // Another key of the same group changes.
    void changeOther();

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key);

Q_SIGNALS:
    Q_SCRIPTABLE void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
    // Someone read the color-scheme; not sent on the bus.
    void colorSchemeRead();

private:
    unsigned m_scheme;
};

// The portal under its name on a connection and a thread of its own, as another process would
// serve it: the program's first read blocks its main thread.
class ServedPortal {
public:
    explicit ServedPortal(unsigned scheme, QDBusConnection::BusType bus = QDBusConnection::SessionBus);
    ~ServedPortal();
    ServedPortal(const ServedPortal&) = delete;
    ServedPortal& operator=(const ServedPortal&) = delete;

    // The name is ours and the object is served.
    bool served() const noexcept { return m_served; }
    TestPortal& portal() noexcept { return m_portal; }
    // Runs `f` on the portal's thread, after what was asked before.
    template <typename F>
    void onPortal(F f)
    {
        // Through postTo, so that the thread sanitizer sees the hand-off as well.
        postTo(&m_portal, [this, f] { f(m_portal); });
    }
    void change(unsigned scheme)
    {
        onPortal([scheme](TestPortal& p) { p.change(scheme); });
    }

private:
    QDBusConnection m_bus;
    QThread m_thread;
    TestPortal m_portal;
    bool m_served = false;
};

} // namespace vf::test
