/*
 * Sends named notifications through one Qt signal: post emits it, and observe connects a lambda
 * that passes on only those with the right name and sender.
 */
#include "Platform/NotificationCenter.h"

#include "Platform/ResumeContext.h"

#include <QCoreApplication>

namespace vf {

NotificationCenter& NotificationCenter::shared()
{
    // The QPointer turns null when the application object deletes the center, so a later call
    // makes a new one.
    static QPointer<NotificationCenter> center;
    assertMainThread();
    if (!center) {
        center = new NotificationCenter;
        center->setParent(QCoreApplication::instance());
    }
    return *center;
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo)
{
    assertMainThread();
    Q_EMIT posted(Notification{name, object, userInfo});
}

QMetaObject::Connection NotificationCenter::observe(const QString& name, QObject* receiver,
                                                    std::function<void(const Notification&)> handler,
                                                    QObject* object)
{
    assertMainThread();
    QPointer<QObject> sender(object);
    // Remembered apart from `sender`, which turns null when the object dies; otherwise that
    // observer would begin to hear every sender.
    const bool filtered = object != nullptr;
    return connect(this, &NotificationCenter::posted, receiver,
                   [name, sender, filtered, handler = std::move(handler)](const Notification& n) {
                       if (n.name != name)
                           return;
                       if (filtered && (sender.isNull() || n.object != sender))
                           return;
                       handler(n);
                   });
}

} // namespace vf
