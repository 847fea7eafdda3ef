/*
 * Saves, reads and removes one secret per server in a KeyStore, under a fixed service name and the
 * server's id. Store errors are logged with their code and message and then turned into false or
 * nothing, so a reader cannot tell a failing store from a missing item.
 */
#include "Connections/RemoteKeychain.h"

#include "Platform/Keychain.h"

#include <QLoggingCategory>
#include <QUtf8StringView>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcRemote, "vellfiles.remote")

// The store's own words, never the secret.
void logStoreError(const char* what, const KeyStore::StoreError& error)
{
    qCWarning(lcRemote, "Keyring %s failed (%d): %s", what, error.code, error.message.c_str());
}

} // namespace

RemoteKeychain& RemoteKeychain::shared()
{
    // Built on the first call and shared by later ones; the language makes this initialisation
    // thread-safe.
    static RemoteKeychain keychain(std::make_shared<Keychain>());
    return keychain;
}

std::string RemoteKeychain::label(const RemoteServer& server)
{
    return "VellFiles S3: " + (server.bucket ? *server.bucket : server.host).toStdString();
}

bool RemoteKeychain::setSecret(const QString& secret, const RemoteServer& server) const
{
    const KeyStore::Item item{service, server.id.toStdString(), label(server)};
    const QByteArray data = secret.toUtf8();
    const KeyStore::Changed updated = m_store->update(item, data);
    if (!updated) {
        logStoreError("update", updated.error());
        return false;
    }
    // False without an error means there was no item to replace, so one is added next.
    if (*updated)
        return true;
    const KeyStore::Added added = m_store->add(item, data);
    if (added)
        return true;
    // Another caller may have added the item meanwhile: replacing it is what this call was for.
    const KeyStore::Changed again = m_store->update(item, data);
    if (!again)
        logStoreError("store", added.error());
    return again && *again;
}

std::optional<QString> RemoteKeychain::secret(const RemoteServer& server) const
{
    const KeyStore::Lookup found = m_store->find(service, server.id.toStdString());
    if (!found)
        logStoreError("lookup", found.error());
    if (!found || !*found)
        return std::nullopt;
    const QByteArray& bytes = **found;
    // fromUtf8 would put replacement characters in for bad bytes and yield a different secret, so
    // they are refused first.
    if (!QUtf8StringView(bytes).isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

bool RemoteKeychain::remove(const RemoteServer& server) const
{
    const KeyStore::Changed removed = m_store->remove(service, server.id.toStdString());
    if (!removed)
        logStoreError("removal", removed.error());
    // Only an error counts as failure: an answer of false, nothing removed, still gives true.
    return removed.has_value();
}

} // namespace vf
