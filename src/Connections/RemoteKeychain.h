#pragma once

#include "Connections/RemoteServer.h"
#include "Platform/KeyStore.h"

#include <QString>

#include <memory>
#include <optional>

namespace vf {

// The secret access key of a saved S3 server: one generic-password item per server in the user's
// secret store, found by the server's id, never in the record or the preferences. Every answer is
// only yes/no or text/nothing: a locked or unreachable store looks like a missing secret. Calls
// block until the store answers (it may ask the user to unlock it), so callers pick the thread.
class RemoteKeychain {
public:
    static constexpr char service[] = "VellFiles S3";

    explicit RemoteKeychain(std::shared_ptr<KeyStore> store) : m_store(std::move(store)) {}

    // Over the session's Secret Service.
    static RemoteKeychain& shared();

    // Stores or replaces the server's secret (and its label). A failed update keeps the old one.
    bool setSecret(const QString& secret, const RemoteServer& server) const;
    // The stored secret; nothing when there is none, it isn't UTF-8, or the store can't answer.
    std::optional<QString> secret(const RemoteServer& server) const;
    // True when the server's item is gone, also when there was none.
    bool remove(const RemoteServer& server) const;

    // "VellFiles S3: " and the bucket, or the host for a record without one.
    static std::string label(const RemoteServer& server);

private:
    std::shared_ptr<KeyStore> m_store;
};

} // namespace vf
