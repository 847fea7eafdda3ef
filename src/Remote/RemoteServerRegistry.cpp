/*
 * Hands out copies of the saved records under a mutex, so a result stays valid after a later
 * update.
 */
#include "Remote/RemoteServerRegistry.h"

namespace vf {

std::optional<RemoteServer> RemoteServerRegistry::server(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_servers.constFind(id);
    if (found == m_servers.constEnd())
        return std::nullopt;
    return *found;
}

void RemoteServerRegistry::update(const std::vector<RemoteServer>& servers)
{
    QHash<QString, RemoteServer> map;
    for (const RemoteServer& server : servers) {
        if (!map.contains(server.id))
            map.insert(server.id, server);
    }
    // The new map is built before locking, and the old one is freed after the lock is released.
    std::lock_guard lock(m_mutex);
    m_servers.swap(map);
}

RemoteServerRegistry& RemoteRegistry::shared()
{
    // Never destroyed, so lookups during process exit still work.
    static auto* const registry = new RemoteServerRegistry;
    return *registry;
}

} // namespace vf
