#pragma once

#include "Platform/KeyStore.h"

#include <chrono>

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

    // From `deadline` on, a call waiting on the keyring (asking for a password, or its daemon gone
    // away or stopped) is given up, and so is every later one: they fail as cancelled.
    // The quit sets it so that no keyring holds the program's end. Any thread.
    static void giveUpWaitsAt(std::chrono::steady_clock::time_point deadline);
    // Whether a call was given up so since the process started.
    static bool gaveUpAWait();
};

} // namespace vf
