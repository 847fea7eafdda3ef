/*
 * Keeps the saved servers as one JSON array in the preferences, with secrets held apart in the
 * keyring. Each read decodes the stored value afresh through all. save and forget, both on the
 * main thread, build a new list from it, write it whole through store, and announce it only once
 * the write has succeeded. The registry that other threads read is filled by load and by announce,
 * so it knows nothing from this store before one of them has run.
 */
#include "Remote/RemoteServerStore.h"

#include "Platform/ResumeContext.h"
#include "Platform/UserDefaults.h"
#include "Remote/RemoteError.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace vf {

namespace {
Q_LOGGING_CATEGORY(lcServers, "vellfiles.remote")
}

RemoteServerStore::RemoteServerStore(UserDefaults& preferences, const RemoteKeychain& credentials,
                                     RemoteServerRegistry& registry, NotificationCenter& notifications,
                                     QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_credentials(credentials)
    , m_registry(registry)
    , m_notifications(notifications)
{
}

std::vector<RemoteServer> RemoteServerStore::all() const
{
    const std::optional<QByteArray> stored = m_preferences.data(QString::fromLatin1(key));
    if (!stored)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    // One undecodable element spoils the whole value, as when it is decoded in one piece.
    std::vector<RemoteServer> decoded;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            return {};
        std::optional<RemoteServer> server = RemoteServer::fromJSON(element.toObject());
        if (!server)
            return {};
        decoded.push_back(std::move(*server));
    }
    std::vector<RemoteServer> servers;
    for (RemoteServer& server : decoded) {
        // validate gives a problem or nothing, so the negation keeps the records without one. A
        // record failing here is dropped alone, unlike an undecodable one above.
        if (!server.validate() && RemoteServer::isValidID(server.id))
            servers.push_back(std::move(server));
    }
    return servers;
}

std::optional<RemoteServer> RemoteServerStore::server(const QString& id) const
{
    for (RemoteServer& server : all()) {
        if (server.id == id)
            return std::move(server);
    }
    return std::nullopt;
}

void RemoteServerStore::save(const RemoteServer& server, const std::optional<QString>& secret)
{
    assertMainThread();
    if (!RemoteServer::isValidID(server.id))
        throw RemoteError::unknownServer();
    if (const auto problem = server.validate())
        throw RemoteError::refused(RemoteServer::message(*problem));
    // Without a secret the keyring is left as it is, so an edit need not supply it again. The
    // keyring comes before the list, so a refused secret leaves the list unchanged.
    if (server.kind == RemoteServer::Kind::s3 && secret && !m_credentials.setSecret(*secret, server))
        throw RemoteError::refused(
            QCoreApplication::translate("RemoteServerStore", "The secret key couldn’t be saved in your keyring."));
    const std::vector<RemoteServer> saved = all();
    std::vector<RemoteServer> servers;
    std::optional<std::size_t> place;
    for (const RemoteServer& other : saved) {
        if (other.id == server.id) {
            // Remembers where the record stood among the others: with A, B, C saved and B edited,
            // servers becomes A, C and place is 1, so the insertion gives A, B, C again. Further
            // records with the same id are dropped.
            if (!place)
                place = servers.size();
        } else {
            servers.push_back(other);
        }
    }
    if (place)
        servers.insert(servers.begin() + static_cast<std::ptrdiff_t>(*place), server);
    else
        servers.push_back(server);
    if (!store(servers))
        throw RemoteError::refused(
            QCoreApplication::translate("RemoteServerStore", "VellFiles couldn’t write its settings, so the server wasn’t saved."));
    announce(servers);
}

bool RemoteServerStore::forget(const RemoteServer& server)
{
    assertMainThread();
    const std::optional<RemoteServer> saved = this->server(server.id);
    // The whole record is compared, so a caller holding an outdated version of an edited server
    // removes nothing.
    if (!saved || *saved != server)
        return false;
    const std::vector<RemoteServer> before = all();
    std::vector<RemoteServer> servers;
    for (const RemoteServer& other : before) {
        if (other.id != server.id)
            servers.push_back(other);
    }
    // The list goes first: a list that could not be written must not lose the secret of a server
    // it still names.
    if (!store(servers))
        return false;
    if (!m_credentials.remove(server)) {
        qCWarning(lcServers) << "the keyring kept the secret of a forgotten server; it stays saved";
        // Puts the earlier list back. The registry needs no repair, because announce has not run
        // yet.
        store(before);
        return false;
    }
    announce(servers);
    return true;
}

void RemoteServerStore::load()
{
    // Fills the registry without posting serversChanged.
    m_registry.update(all());
}

bool RemoteServerStore::store(const std::vector<RemoteServer>& servers)
{
    QJsonArray array;
    for (const RemoteServer& server : servers)
        array.append(server.toJSON());
    const QString name = QString::fromLatin1(key);
    // Kept so that a failed write can be undone: otherwise later reads would return a list that
    // was reported as not saved.
    const QVariant previous = m_preferences.object(name);
    m_preferences.setData(name, QJsonDocument(array).toJson(QJsonDocument::Compact));
    if (m_preferences.synchronize())
        return true;
    qCWarning(lcServers) << "the saved servers could not be written";
    m_preferences.set(name, previous);
    return false;
}

void RemoteServerStore::announce(const std::vector<RemoteServer>& servers)
{
    // The registry comes first, so whoever reacts to the notification finds the new list there.
    m_registry.update(servers);
    m_notifications.post(QString::fromLatin1(serversChanged), this);
}

} // namespace vf
