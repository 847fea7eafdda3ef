#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"
#include "Storage/SecureStorage.h"

#include <QByteArray>
#include <QByteArrayView>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vf::SecureStorage {

// Where private files live and the key they are sealed with. Shared by all its users; the key is
// asked for once, on first use.
class Context {
public:
    // The same answer for every use.
    using KeyProvider = std::function<std::optional<Key>()>;
    // An answer for the use; one that is not settled leaves the key to be asked for again.
    using KeyRequest = std::function<KeyAnswer(KeyUse)>;

    // What read() found. Callers must not overwrite the file on `failed`: it may hold state that
    // exists but could not be read this time (no key in this run, I/O error, damage).
    struct ReadResult {
        enum class Outcome { missing, value, failed };
        Outcome outcome = Outcome::missing;
        QByteArray bytes;             // `value` only
        std::exception_ptr error;     // `failed` only

        bool isMissing() const noexcept { return outcome == Outcome::missing; }
        bool hasValue() const noexcept { return outcome == Outcome::value; }
        bool isFailed() const noexcept { return outcome == Outcome::failed; }
    };

    // Both prepare the two folders: the existing folders above them are taken as they resolve;
    // from each of the two down, folders are made with mode 0700 and must be this user's and
    // not links (the last one is forced to 0700).
    Context(URL directory, URL caches, KeyProvider keyProvider);
    Context(URL directory, URL caches, KeyRequest keyRequest);
    Context(URL directory, URL caches, std::optional<Key> key, bool temporary = false);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The selected context. Without a selection it stops the process, unless throw-away stores
    // are allowed (tests): then the first call makes a test context (random key, a new folder
    // under the temporary folder removed at process exit).
    static std::shared_ptr<Context> shared();

    const URL& directory() const noexcept { return m_directory; }
    const URL& caches() const noexcept { return m_caches; }
    bool temporary() const noexcept { return m_temporary; }

    // The URL of a relative path inside `directory`, after preparing its folder (the path itself
    // when it is a folder).
    URL url(std::string_view relativePath, bool isDirectory = false) const;
    // Prepares the folder and its missing ancestors, as above (a folder outside both is taken
    // as the program's own). Nothing is reported: a folder that cannot be made shows up as a
    // failure to create a file in it.
    void makeFolder(const URL& folder) const;
    // The folder, opened as above (made first when `make`): a link in the program's own part of
    // its path is never followed. Throws PosixError: ELOOP for such a link, ENOENT when missing.
    FileDescriptor openFolder(const URL& folder, bool make) const;

    // The key, asked of the provider on the first call (under the lock, so once per context, and
    // a concurrent caller waits for that answer): an answer that is not settled (opening without a
    // stored key, or a keyring still to be made) leaves it to a later call to ask again.
    std::optional<Key> key(KeyUse use = KeyUse::seal) const;

    // Seals the bytes into the file. Throws Failure, CipherError or PosixError.
    void write(QByteArrayView bytes, const URL& to) const;
    // Missing when the file does not exist, else its bytes, else failed.
    ReadResult read(const URL& url) const;

private:
    std::string ownRootOf(const std::string& path) const;

    URL m_directory;
    URL m_caches;
    bool m_temporary = false;
    KeyRequest m_keyRequest;
    mutable std::mutex m_keyLock;
    mutable bool m_keyResolved = false;
    mutable std::optional<Key> m_key;
};

} // namespace vf::SecureStorage
