#include "BrowserView/FileManagerPeer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QPointer>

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

// Follows who owns the name on one connection. A blocking question would stall the window for
// up to the call's timeout each time a menu validates; the owner is asked once per change.
class Owner final : public QObject {
public:
    explicit Owner(const QDBusConnection& bus)
        : QObject(QCoreApplication::instance())
        , m_bus(bus)
        , m_watcher(QString::fromLatin1(kService), bus, QDBusServiceWatcher::WatchForOwnerChange)
    {
        connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) { ask(owner); });
        ask(QString::fromLatin1(kService));
    }

    bool servedByAnother() const { return m_another; }
    bool settled() const { return m_answered == m_asked; }

private:
    // `whom` is the new owner's unique name, the well-known name at start, or empty when nobody
    // owns it any more.
    void ask(const QString& whom)
    {
        const quint64 question = ++m_asked;
        if (whom.isEmpty()) {
            answer(question, false);
            return;
        }
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        message << whom;
        auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 2000), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [this, question](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            const QDBusMessage reply = done->reply();
            answer(question, reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                 && reply.arguments().constFirst().toUInt() != uint(::getpid()));
        });
    }

    // An answer to a question overtaken by a later change is dropped.
    void answer(quint64 question, bool another)
    {
        if (question != m_asked)
            return;
        m_another = another;
        m_answered = question;
    }

    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    quint64 m_asked = 0;
    quint64 m_answered = 0;
    bool m_another = false;
};

Owner* owner(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !QCoreApplication::instance())
        return nullptr;
    static QHash<QString, QPointer<Owner>> owners;
    QPointer<Owner>& kept = owners[bus.name()];
    if (!kept)
        kept = new Owner(bus);
    return kept;
}

} // namespace

bool isServedByAnotherProcess(const QDBusConnection& bus)
{
    const Owner* followed = owner(bus);
    return followed && followed->servedByAnother();
}

bool isSettled(const QDBusConnection& bus)
{
    const Owner* followed = owner(bus);
    return !followed || followed->settled();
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
