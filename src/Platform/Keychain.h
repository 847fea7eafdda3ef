#pragma once

#include "Platform/KeyStore.h"

namespace vf {

// Generic-password items in the Secret Service (GNOME Keyring, KWallet, KeePassXC ...) through
// libsecret. Calls block and may show the store's unlock prompt: run them on an own thread.
class Keychain final : public KeyStore {
public:
    Lookup find(const std::string& service, const std::string& account) override;
    Added add(const Item& item, QByteArrayView secret) override;
    Changed update(const Item& item, QByteArrayView secret) override;
    Changed remove(const std::string& service, const std::string& account) override;
    // No collection answers to the "default" alias: storing would create one, and the daemon
    // asks for its password ("Choose password for new keyring").
    bool asksForNewKeyring() override;
};

} // namespace vf
