#pragma once

#include "Connections/RemoteServer.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace vf {

// The saved servers by id for any thread (the sessions and the copy tree look servers up off the
// main thread); the store refills it whenever it reads or writes the list.
class RemoteServerRegistry {
public:
    std::optional<RemoteServer> server(const QString& id) const;
    // Replaces the whole map; of records with the same id the first is kept.
    void update(const std::vector<RemoteServer>& servers);

private:
    mutable std::mutex m_mutex;
    QHash<QString, RemoteServer> m_servers;
};

// The process's one registry, written by the shared store and read by the shared sessions and
// copy tree.
namespace RemoteRegistry {
RemoteServerRegistry& shared();
}

} // namespace vf
