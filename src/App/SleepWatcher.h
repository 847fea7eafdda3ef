#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace vf {

// Tells when the machine is about to sleep, from logind's PrepareForSleep(true) on the system bus.
// Nothing happens where there is no logind (or no system bus).
class SleepWatcher final : public QObject {
    Q_OBJECT
public:
    explicit SleepWatcher(std::function<void()> willSleep, QDBusConnection bus = QDBusConnection::systemBus(),
        QObject* parent = nullptr);

    bool isListening() const noexcept { return m_listening; }

private Q_SLOTS:
    void prepareForSleep(bool starting);

private:
    std::function<void()> m_willSleep;
    bool m_listening = false;
};

} // namespace vf
