/*
 * Takes the file manager name on the session bus and turns the calls that arrive there into work
 * for the delegate. registerService() exports the object first and then asks for the name; from
 * then on m_registered and m_queued hold the state, never both true, and the bus's signals swap
 * them. close() undoes both steps and may run in any state. An incoming call has its URIs turned
 * into locations at once, while the delegate gets them in a later turn of the event loop.
 */
#include "App/FileManagerService.h"

#include "App/AppDelegate.h"
#include "App/LaunchArguments.h"
#include "Platform/URL.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QTimer>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcFileManager, "vellfiles.filemanager")

} // namespace

FileManagerService::FileManagerService(AppDelegate& delegate, QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_delegate(&delegate)
    , m_connection(std::move(connection))
{
}

FileManagerService::~FileManagerService()
{
    close();
}

FileManagerService::Registration FileManagerService::registerService(bool chosen)
{
    // Once owned or queued, a further call reports that state and sends the bus nothing.
    if (m_registered)
        return Registration::owned;
    if (m_queued)
        return Registration::queued;
    if (!m_connection.isConnected()) {
        qCInfo(lcFileManager).noquote() << "no session bus, so no" << serviceName << "service:"
                                        << m_connection.lastError().message();
        return Registration::noBus;
    }
    QDBusConnectionInterface* bus = m_connection.interface();
    // The object goes up before the name is asked for, so a call sent the moment the name is held
    // finds something to answer it. Only the slots marked scriptable are exported.
    if (!bus || !m_connection.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots)) {
        qCWarning(lcFileManager) << "cannot serve" << serviceName << "at" << objectPath;
        return Registration::failed;
    }
    m_objectRegistered = true;
    // The owner's letting go hands the name to the queue's head; a replacing owner takes it.
    connect(bus, &QDBusConnectionInterface::serviceRegistered, this, &FileManagerService::nameAcquired, Qt::UniqueConnection);
    // close() leaves these connections in place, so a later registration would double them without
    // the unique flag.
    connect(bus, &QDBusConnectionInterface::serviceUnregistered, this, &FileManagerService::nameLost, Qt::UniqueConnection);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus->registerService(
        QLatin1String(serviceName), chosen ? QDBusConnectionInterface::QueueService : QDBusConnectionInterface::DontQueueService,
        chosen ? QDBusConnectionInterface::AllowReplacement : QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        qCWarning(lcFileManager).noquote() << "cannot take" << serviceName << ":" << reply.error().message();
        // Neither flag is set yet, so this only withdraws the exported object.
        close();
        return Registration::failed;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceQueued) {
        qCInfo(lcFileManager) << "waiting for" << serviceName << "behind its owner";
        m_queued = true;
        return Registration::queued;
    }
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        qCInfo(lcFileManager) << "another file manager serves" << serviceName << "; leaving it to it";
        close();
        return Registration::taken;
    }
    m_registered = true;
    return Registration::owned;
}

void FileManagerService::nameAcquired(const QString& name)
{
    // A name granted at once is signalled too; m_queued is false then and nothing changes.
    if (name != QLatin1String(serviceName) || !m_queued)
        return;
    m_queued = false;
    m_registered = true;
}

void FileManagerService::nameLost(const QString& name)
{
    // Replaced by another owner: the bus keeps us queued behind it.
    if (name != QLatin1String(serviceName) || !m_registered)
        return;
    m_registered = false;
    m_queued = true;
}

void FileManagerService::close()
{
    // Unregistering also leaves the queue, so a waiting program has to do it as well. The flags
    // are cleared whatever the bus answers, so the destructor's close() after a release() does
    // nothing more.
    if ((m_registered || m_queued) && m_connection.isConnected()) {
        if (QDBusConnectionInterface* bus = m_connection.interface())
            bus->unregisterService(QLatin1String(serviceName));
    }
    m_registered = false;
    m_queued = false;
    if (m_objectRegistered)
        m_connection.unregisterObject(QLatin1String(objectPath));
    m_objectRegistered = false;
}

std::vector<URL> FileManagerService::locations(const QStringList& uris)
{
    std::vector<URL> found;
    for (const QString& uri : uris) {
        const QByteArray bytes = uri.toUtf8();
        const std::optional<std::string> path = LaunchArguments::pathOfFileURL(std::string_view(bytes.constData(), bytes.size()));
        if (!path) {
            qCInfo(lcFileManager).noquote() << "not a local file, left out:" << uri;
            continue;
        }
        // The trailing slash is looked for in the path as sent, not in what lexicalPath() returns.
        found.push_back(URL::fileURL(URL::lexicalPath(*path), path->ends_with('/')));
    }
    return found;
}

// The caller has its answer at once and the windows open after: fifty folders take a while to
// show on a busy machine, and a caller waiting on them would give up (the bus waits 25 s).
void FileManagerService::ShowFolders(const QStringList& uris, const QString& startupId)
{
    static_cast<void>(startupId);
    // The URIs are converted now and the lambda keeps the result. With this as its context the
    // timer is dropped if the service is destroyed first, and the QPointer covers a delegate that
    // is gone.
    QTimer::singleShot(0, this, [this, found = locations(uris)] {
        if (m_delegate)
            m_delegate->showFolders(found);
    });
}

void FileManagerService::ShowItems(const QStringList& uris, const QString& startupId)
{
    static_cast<void>(startupId);
    QTimer::singleShot(0, this, [this, found = locations(uris)] {
        if (m_delegate)
            m_delegate->reveal(found);
    });
}

void FileManagerService::ShowItemProperties(const QStringList& uris, const QString& startupId)
{
    ShowItems(uris, startupId);
}

} // namespace vf
