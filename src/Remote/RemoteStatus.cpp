#include "Remote/RemoteStatus.h"

#include <QCoreApplication>
#include <QThread>

namespace vf {

RemoteStatus& RemoteStatus::shared()
{
    static RemoteStatus* status = new RemoteStatus(NotificationCenter::shared(), QCoreApplication::instance());
    return *status;
}

void RemoteStatus::changed(const QString& serverID, bool connected)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (connected)
        m_connected.insert(serverID);
    else
        m_connected.remove(serverID);
    m_notifications.post(QString::fromLatin1(remoteSessionsChanged), this, {{QStringLiteral("serverID"), serverID}});
}

} // namespace vf
