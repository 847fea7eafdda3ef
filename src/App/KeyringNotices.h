#pragma once

#include "Storage/SecureStorage.h"

#include <atomic>

class QWidget;

namespace vf {

// Tells the user in a window what happens with the keyring: before the keyring asks for a new
// keyring to keep the history's key in (its own prompt gives no reason), and once when no key could
// be kept, so the history is not saved. Called on any thread; shown on the main thread, on the
// front window.
class KeyringNotices final : public SecureStorage::KeyNotices {
public:
    void keyringWillAsk() override;
    void keyNotStored() override;

private:
    std::atomic<bool> m_asked {false};
    std::atomic<bool> m_notStored {false};
};

} // namespace vf
