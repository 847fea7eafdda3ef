#pragma once

#include "Platform/URL.h"

#include <QLoggingCategory>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vf {

class KeyStore;

Q_DECLARE_LOGGING_CATEGORY(lcStorage)

// Private state files (history, indexes) sealed with AES-256-GCM under a per-user key.
namespace SecureStorage {

// The 256-bit storage key. Every copy clears its bytes when it goes away, so no key is left
// behind in freed memory.
struct Key : std::array<std::uint8_t, 32> {
    ~Key();
};

// Names the keychain account and the caches folder; both must stay the same across versions.
inline constexpr char kApplicationName[] = "VellFiles";
inline constexpr char kKeychainService[] = "VellFiles Safe Storage";
// Temporaries of a target older than this are left over from a crash.
inline constexpr int kStaleTemporarySeconds = 600;

// Why the key is wanted. Opening never makes a key: a new key opens nothing already sealed, and on a
// desktop without a keyring yet, making one raises the keyring's own prompt, which must not come at
// start. Sealing makes the key when none is stored.
enum class KeyUse { open, seal };

// The key provider's answer.
struct KeyAnswer {
    std::optional<Key> key;
    // False when no key is stored and none was made: a later seal may still make one.
    bool settled = true;
};

// What one context's requests for the key remember between them.
struct KeyWait {
    // A new keyring was asked for and none was made (the question cancelled, or it could not be
    // shown): until a default keyring exists no key is made and nothing is asked again; once one
    // does, the next seal keeps the key there.
    bool forKeyring = false;
};

// What the user is told about the keyring; the application shows it in its windows. Called on the
// thread that wants the key, at most once each per context.
class KeyNotices {
public:
    virtual ~KeyNotices() = default;
    // The keyring is about to ask for a new keyring to keep the key in.
    virtual void keyringWillAsk() = 0;
    // No key could be kept (the question was cancelled, or the keyring refused or did not answer):
    // nothing is saved in this run.
    virtual void keyNotStored() = 0;
    // The key was kept after the keyring asked, or once a keyring came to exist after it could
    // not be kept: what was said about the keyring is over.
    virtual void keyStored() {}
};

// Selects the application context ($XDG_DATA_HOME/VellFiles, $XDG_CACHE_HOME/VellFiles, key from
// the keychain). Called once, first thing at start; a second selection stops the process.
void useApplicationStorage(std::shared_ptr<KeyNotices> notices = {});

// Deletes a file of an older unsealed format and its ".tmp" companion, where present.
void removeLegacy(const URL& url);

// Removes "<target>.*.tmp" files in the target's open folder that are older than
// kStaleTemporarySeconds and held by no writer.
void sweepStaleTemporaries(int folder, const std::string& targetName);
// Removes the "*.sealed.*.tmp" files of saves that never finished (the process was killed) in the
// open folder and its subfolders `depth` levels down, whatever their age; a temporary that a
// writer still holds stays. Links are not followed.
void removeAbandonedTemporaries(int folder, int depth);

// The name bound into every chunk: the path below the storage directory, else the whole path,
// both lexically standardised, so every spelling of one path ("a/./b", "a//b") binds the same name.
std::string storeName(const URL& url, const URL& directory);
// The name as it was bound before, from the paths as spelled; it differs only for a path spelled
// in a non-standard form. Readers try it when the standard name does not open a file.
std::string spelledStoreName(const URL& url, const URL& directory);

// The application key: found in the store, or (to seal only) made once under
// "<directory>/.key.lock". Any store error means no key for this run; an existing item is never
// replaced or deleted. A second asker (another thread or process) waits for the first's outcome
// under the lock and takes the key it kept. `notices`, when given, hears before a new keyring is
// asked for, when no key could be kept for sealing, and when it was kept after all. With `wait`,
// an unanswered question for a new keyring is not final: the answer is not settled, and a later
// seal keeps the key once a default keyring exists, without asking again before.
std::optional<Key> loadOrCreateKey(KeyStore& store, const URL& directory);
KeyAnswer loadOrCreateKey(KeyStore& store, const URL& directory, KeyUse use, KeyNotices* notices = nullptr,
                          KeyWait* wait = nullptr);

} // namespace SecureStorage
} // namespace vf
