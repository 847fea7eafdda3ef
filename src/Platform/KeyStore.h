#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <expected>
#include <optional>
#include <string>

namespace vf {

// A per-user secret store with find-by-(service, account) and add. The Secret Service is the real
// one (Keychain); tests hand in their own.
class KeyStore {
public:
    struct Item {
        std::string service;
        std::string account;
        std::string label;
    };

    // A store that could not answer (not running, locked, timed out). Never the same as "no item".
    struct StoreError {
        int code = 0;
        std::string message;
    };

    // The secret of the item, nothing when the store holds no such item, or the store's error.
    using Lookup = std::expected<std::optional<QByteArray>, StoreError>;
    using Added = std::expected<void, StoreError>;
    // Whether an item was there to change or remove.
    using Changed = std::expected<bool, StoreError>;

    virtual ~KeyStore() = default;

    virtual Lookup find(const std::string& service, const std::string& account) = 0;
    // Stores the secret under the item's service and account. A store may replace an item that is
    // already there: callers that must keep an existing item look it up first, under their own lock.
    virtual Added add(const Item& item, QByteArrayView secret) = 0;
    // Replaces the secret and label of the item with the same service and account; false when
    // there is none (nothing is added then).
    virtual Changed update(const Item& item, QByteArrayView secret)
    {
        (void)item, (void)secret;
        return std::unexpected(StoreError{0, "this store cannot change items"});
    }
    // Removes the item; false when there was none.
    virtual Changed remove(const std::string& service, const std::string& account)
    {
        (void)service, (void)account;
        return std::unexpected(StoreError{0, "this store cannot remove items"});
    }
    // Whether adding an item would first make the store ask the user for a new keyring (it has no
    // default one yet). A store that cannot tell says false.
    virtual bool asksForNewKeyring() { return false; }
};

} // namespace vf
