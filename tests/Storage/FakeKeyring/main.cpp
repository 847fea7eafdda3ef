// A Secret Service on the session bus that holds no keyring and never finishes a prompt: asked to
// make the default keyring (as storing the first item does), it hands out a prompt that waits for
// ever, as one left open on the screen or whose daemon went away. Dismissing it ends it. Prints
// "ready" once it owns the name, and "prompted" when a prompt was shown.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString promptPath = QStringLiteral("/org/freedesktop/secrets/prompt/p1");
const QString sessionPath = QStringLiteral("/org/freedesktop/secrets/session/s1");

class Keyring final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        const auto reply = [&](const QVariantList& arguments) {
            connection.send(message.createReply(arguments));
            return true;
        };
        const QVariant none = QVariant::fromValue(QList<QDBusObjectPath>{});
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            if (member == QLatin1String("GetAll"))
                return reply({QVariantMap{{QStringLiteral("Collections"), none}}});
            if (member == QLatin1String("Get"))
                return reply({QVariant::fromValue(QDBusVariant(none))});
            return reply({});
        }
        if (member == QLatin1String("OpenSession")) {
            if (message.arguments().value(0).toString() != QLatin1String("plain")) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                                         QStringLiteral("only plain")));
                return true;
            }
            return reply({QVariant::fromValue(QDBusVariant(QString())), QVariant::fromValue(QDBusObjectPath(sessionPath))});
        }
        if (member == QLatin1String("SearchItems"))
            return reply({none, none});
        if (member == QLatin1String("ReadAlias"))
            return reply({QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
        if (member == QLatin1String("CreateCollection"))
            return reply({QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))),
                          QVariant::fromValue(QDBusObjectPath(promptPath))});
        if (member == QLatin1String("Unlock"))
            return reply({none, QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
        if (member == QLatin1String("Prompt")) {
            std::printf("prompted\n");
            std::fflush(stdout);
            return reply({});   // and never completes
        }
        if (member == QLatin1String("Dismiss")) {
            reply({});
            QDBusMessage completed = QDBusMessage::createSignal(promptPath, QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                                QStringLiteral("Completed"));
            // Dismissed; the result is the path of the collection that was not made.
            completed << true << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))));
            connection.send(completed);
            return true;
        }
        if (member == QLatin1String("Close"))
            return reply({});
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Keyring keyring;
    if (!bus.registerVirtualObject(servicePath, &keyring, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "the fake keyring could not take its name\n");
        return 77;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
