#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace vf {

struct Notification {
    QString name;
    QPointer<QObject> object;
    QVariantMap userInfo;
};

// The program's default notification center; posting and delivery happen on the main thread.
class NotificationCenter final : public QObject {
    Q_OBJECT
public:
    // A private center, for objects whose observers must not hear the program's posts.
    explicit NotificationCenter(QObject* parent = nullptr) : QObject(parent) {}

    static NotificationCenter& shared();

    // Delivers at once to every observer of the name (and of this sender, when it asked for one).
    void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});

    // The observer is removed when `receiver` is destroyed, or by disconnecting the result.
    // A non-null `object` limits it to notifications posted by that sender.
    QMetaObject::Connection observe(const QString& name, QObject* receiver,
                                    std::function<void(const Notification&)> handler,
                                    QObject* object = nullptr);

Q_SIGNALS:
    void posted(const vf::Notification& notification);
};

} // namespace vf
