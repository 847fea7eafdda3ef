/*
 * Keeps the sets of connected and lost server ids disjoint and posts the same notification for
 * either report, after the sets are updated, so an observer reading them sees the new state.
 */
#include "Remote/RemoteStatus.h"

#include <QCoreApplication>
#include <QThread>

namespace vf {

void RemoteStatus::changed(const QString& serverID, bool connected)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (connected)
        m_connected.insert(serverID);
    else
        m_connected.remove(serverID);
    m_lost.remove(serverID);
    m_notifications.post(QString::fromLatin1(remoteSessionsChanged), this, {{QStringLiteral("serverID"), serverID}});
}

} // namespace vf

namespace vf {

void RemoteStatus::lost(const QString& serverID)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_connected.remove(serverID);
    m_lost.insert(serverID);
    // The extra key tells observers this report from an end on purpose.
    m_notifications.post(QString::fromLatin1(remoteSessionsChanged), this,
                         {{QStringLiteral("serverID"), serverID}, {QStringLiteral("lost"), true}});
}

} // namespace vf
