/*
 * Keeps secrets in a map so that code using a KeyStore can be tested without a real one. Lookups
 * ignore `refuse`, while the three changing methods check it first and then leave the map
 * untouched.
 */
#pragma once

#include "Platform/KeyStore.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <string>

namespace vf::test {

// Secrets in memory; `refuse` makes every change fail (no Secret Service); `duringAdd` sees the
// moment the secret is written.
class MemorySecrets final : public KeyStore {
public:
    // Keyed by account alone: find() and remove() ignore their first argument.
    std::map<std::string, QByteArray> items;
    bool refuse = false;
    std::function<void()> duringAdd;

    Lookup find(const std::string&, const std::string& account) override
    {
        const auto found = items.find(account);
        return found == items.end() ? std::optional<QByteArray>() : std::optional<QByteArray>(found->second);
    }
    Added add(const Item& item, QByteArrayView secret) override
    {
        if (refuse)
            return std::unexpected(StoreError {2, "no Secret Service"});
        // Runs before the map changes, so the hook still sees the old contents; a refused add does
        // not reach it.
        if (duringAdd)
            duringAdd();
        items[item.account] = secret.toByteArray();
        return {};
    }
    Changed update(const Item& item, QByteArrayView secret) override
    {
        if (refuse)
            return std::unexpected(StoreError {2, "no Secret Service"});
        // A missing account is answered with false, not an error, and is not created.
        if (!items.contains(item.account))
            return false;
        items[item.account] = secret.toByteArray();
        return true;
    }
    Changed remove(const std::string&, const std::string& account) override
    {
        if (refuse)
            return std::unexpected(StoreError {2, "no Secret Service"});
        return items.erase(account) > 0;
    }
};

} // namespace vf::test
