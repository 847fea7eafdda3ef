#pragma once

// The accessibility events the program sends while one of these lives, as a screen reader's
// bridge receives them (the platform's accessibility is on meanwhile, as with a reader attached;
// Qt sends nothing otherwise): the event, the object it is about and that object's name and
// description at that moment (what the reader would say). Main thread only; one at a time.
#include <QAccessible>
#include <QGuiApplication>
#include <QPointer>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>
#include <QString>

#include <vector>

namespace vf::test {

class AccessibilityEvents {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        QString name;
        QString description;
    };

    AccessibilityEvents()
        : m_platform(QGuiApplicationPrivate::platformIntegration()->accessibility())
        , m_wasActive(m_platform && m_platform->isActive())
    {
        received().clear();
        m_previous = QAccessible::installUpdateHandler(&record);
        if (m_platform)
            m_platform->setActive(true);
    }
    ~AccessibilityEvents()
    {
        QAccessible::installUpdateHandler(m_previous);
        if (m_platform)
            m_platform->setActive(m_wasActive);
    }
    // Without the platform's accessibility nothing can be recorded.
    bool available() const noexcept { return m_platform != nullptr; }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    // The events of the type sent about the object, in order.
    std::vector<Event> of(QAccessible::Event type, const QObject* object) const
    {
        std::vector<Event> found;
        for (const Event& event : received()) {
            if (event.type == type && event.object == object)
                found.push_back(event);
        }
        return found;
    }
    void clear() { received().clear(); }

private:
    QPlatformAccessibility* m_platform;
    bool m_wasActive;
    QAccessible::UpdateHandler m_previous = nullptr;

    static std::vector<Event>& received()
    {
        static std::vector<Event> events;
        return events;
    }
    static void record(QAccessibleEvent* event)
    {
        Event made {event->type(), event->object(), {}, {}};
        if (QAccessibleInterface* face = event->accessibleInterface()) {
            made.name = face->text(QAccessible::Name);
            made.description = face->text(QAccessible::Description);
        }
        received().push_back(std::move(made));
    }
};

} // namespace vf::test
