#pragma once

#include "Storage/SecureStorage.h"

#include <atomic>

class QWidget;

namespace vf {

// Tells the user what happens with the keyring: before the keyring asks for a new keyring to keep
// the history's key in (its own prompt gives no reason) a notice over the front window's panes,
// and once when no key could be kept, so the history is not saved, an alert. Called on any
// thread; shown on the main thread.
class KeyringNotices final : public SecureStorage::KeyNotices {
public:
    void keyringWillAsk() override;
    void keyNotStored() override;

private:
    std::atomic<bool> m_asked {false};
    std::atomic<bool> m_notStored {false};
};

} // namespace vf
