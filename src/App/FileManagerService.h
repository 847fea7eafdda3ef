#pragma once

#include "Platform/URL.h"
#include "Settings/FileViewer.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <vector>

namespace vf {

class AppDelegate;

// The desktop's "show in folder" service, org.freedesktop.FileManager1 on the session bus, so
// other programs' "Show in Folder" reaches the running program. Unless the user has chosen
// VellFiles as the default file browser, the name is only taken when no one holds it: another file
// manager that serves it keeps it, and this program goes on without. Once chosen, the program
// waits in the bus's queue for it and lets others replace it (the switch also installs the
// activation file). Main thread only.
class FileManagerService final : public QObject, public FileViewer::BusName {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    static constexpr char serviceName[] = "org.freedesktop.FileManager1";
    static constexpr char objectPath[] = "/org/freedesktop/FileManager1";

    enum class Registration {
        owned,     // the program serves the name
        queued,    // chosen, and waiting behind the owner
        taken,     // someone else holds it: left to them
        noBus,     // no session bus
        failed,    // the bus refused or did not answer
    };

    explicit FileManagerService(AppDelegate& delegate, QDBusConnection connection = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);
    ~FileManagerService() override;

    // Asks the bus for the name, never queueing for it and never taking it from its owner; when
    // `chosen`, queueing behind the owner and replaceable.
    Registration registerService(bool chosen = false);
    bool isRegistered() const noexcept { return m_registered; }
    bool isQueued() const noexcept { return m_queued; }
    // Gives the name back (or leaves the queue): the program is ending, or is no longer chosen.
    void close();

    void claim() override { registerService(true); }
    void release() override { close(); }

    // The file: URIs as locations, their escapes decoded to bytes; other URIs are left out.
    static std::vector<URL> locations(const QStringList& uris);

public Q_SLOTS:
    // The interface's methods: each folder shown; the items shown selected in their folders;
    // properties, until there is an inspector to show them in, as the items.
    Q_SCRIPTABLE void ShowFolders(const QStringList& uris, const QString& startupId);
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId);
    Q_SCRIPTABLE void ShowItemProperties(const QStringList& uris, const QString& startupId);

private:
    void nameAcquired(const QString& name);
    void nameLost(const QString& name);

    QPointer<AppDelegate> m_delegate;
    QDBusConnection m_connection;
    bool m_objectRegistered = false;
    bool m_registered = false;
    bool m_queued = false;
};

} // namespace vf
