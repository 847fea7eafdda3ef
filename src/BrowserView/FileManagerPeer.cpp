#include "BrowserView/FileManagerPeer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <unistd.h>

namespace vf::FileManagerPeer {

namespace {

void call(const QDBusConnection& bus, const QString& method, const URL& url)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                          QStringLiteral("/org/freedesktop/FileManager1"),
                                                          QString::fromLatin1(kService), method);
    // The URI keeps a name's bytes percent-encoded.
    message << QStringList {QString::fromLatin1(url.toQUrl().toEncoded())} << QString();
    QDBusConnection(bus).asyncCall(message);
}

} // namespace

bool isServedByAnotherProcess(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("GetConnectionUnixProcessID"));
    ask << QString::fromLatin1(kService);
    const QDBusMessage reply = QDBusConnection(bus).call(ask, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().toUInt() != uint(::getpid());
}

void showItem(const QDBusConnection& bus, const URL& item)
{
    call(bus, QStringLiteral("ShowItems"), item);
}

void showFolder(const QDBusConnection& bus, const URL& folder)
{
    call(bus, QStringLiteral("ShowFolders"), folder);
}

} // namespace vf::FileManagerPeer
