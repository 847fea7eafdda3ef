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
    static RemoteStatus& shared();

    const QSet<QString>& connected() const noexcept { return m_connected; }
    NotificationCenter& notifications() const noexcept { return m_notifications; }
    void changed(const QString& serverID, bool connected);

private:
    NotificationCenter& m_notifications;
    QSet<QString> m_connected;
};

} // namespace vf
