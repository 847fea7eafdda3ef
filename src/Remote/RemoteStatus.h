#pragma once

#include "Platform/NotificationCenter.h"

#include <QObject>
#include <QSet>
#include <QString>

namespace vf {

// Which saved servers have a live backend; main thread only. Every report is announced, also one
// that changes nothing.
class RemoteStatus final : public QObject {
    Q_OBJECT
public:
    static constexpr char remoteSessionsChanged[] = "VellFilesRemoteSessionsChanged";

    explicit RemoteStatus(NotificationCenter& notifications, QObject* parent = nullptr)
        : QObject(parent), m_notifications(notifications)
    {
    }

    const QSet<QString>& connected() const noexcept { return m_connected; }
    // Servers whose connection ended by itself and was not made again or ended by the user since.
    const QSet<QString>& lost() const noexcept { return m_lost; }
    NotificationCenter& notifications() const noexcept { return m_notifications; }
    // Connected, or ended on purpose: either way no longer lost.
    void changed(const QString& serverID, bool connected);
    // The server's connection ended without anyone ending it.
    void lost(const QString& serverID);

private:
    NotificationCenter& m_notifications;
    QSet<QString> m_connected;
    QSet<QString> m_lost;
};

} // namespace vf
