#pragma once

#include "Platform/Alert.h"
#include "Storage/SecureStorage.h"

#include <atomic>
#include <optional>

class QWidget;

namespace vf {

// Tells the user what happens with the keyring: before the keyring asks for a new keyring to keep
// the history's key in (its own prompt gives no reason) a notice over the front window's panes,
// gone once the key is kept; when no key could be kept, so the history is not saved, that one
// notice says so (an alert only while no window is open). Nothing here is modal: the copy that
// made the history save goes on. Called on any thread; shown on the main thread.
class KeyringNotices final : public SecureStorage::KeyNotices {
public:
    void keyringWillAsk() override;
    void keyNotStored() override;
    void keyStored() override;

    // The quit gave up on the keyring (a prompt left open, a daemon gone): the history of this
    // session is not saved, and the next start says so. A note in the program's data folder.
    static void rememberUnsavedHistory();
    // What the window says about the last session's note, which goes; none without one.
    static std::optional<Alert> takeUnsavedHistoryNote();

private:
    std::atomic<bool> m_asked {false};
    std::atomic<bool> m_notStored {false};
};

} // namespace vf
