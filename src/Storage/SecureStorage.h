#pragma once

#include "Platform/URL.h"

#include <QLoggingCategory>

#include <array>
#include <cstddef>
#include <cstdint>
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

// Selects the application context ($XDG_DATA_HOME/VellFiles, $XDG_CACHE_HOME/VellFiles, key from
// the keychain). Called once, first thing at start; a second selection stops the process.
void useApplicationStorage();

// Deletes a file of an older unsealed format and its ".tmp" companion, where present.
void removeLegacy(const URL& url);

// Removes "<target>.*.tmp" files next to the target that are older than kStaleTemporarySeconds.
void sweepStaleTemporaries(const URL& target);

// The name bound into every chunk: the path below the storage directory, else the whole path,
// both lexically standardised, so every spelling of one path ("a/./b", "a//b") binds the same name.
std::string storeName(const URL& url, const URL& directory);
// The name as it was bound before, from the paths as spelled; it differs only for a path spelled
// in a non-standard form. Readers try it when the standard name does not open a file.
std::string spelledStoreName(const URL& url, const URL& directory);

// The application key: found in the store, or made once under "<directory>/.key.lock". Any store
// error means no key for this run; an existing item is never replaced or deleted.
std::optional<Key> loadOrCreateKey(KeyStore& store, const URL& directory);

} // namespace SecureStorage
} // namespace vf
