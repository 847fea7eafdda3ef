#include "Storage/SecureStorage.h"

#include "Platform/KeyStore.h"
#include "Storage/SealedBox.h"

#include <QScopeGuard>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

Q_LOGGING_CATEGORY(lcStorage, "vellfiles.storage")

namespace SecureStorage {

namespace {

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool earlier(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

enum class Found { key, absent, unusable };

struct Answer {
    Found found = Found::unusable;
    Key key{};
};

// A store error is never taken for "no item": creating a key then would replace one that exists.
// The store's copy of the secret is cleared once it was examined.
Answer examine(KeyStore::Lookup lookup)
{
    const auto clear = qScopeGuard([&lookup] {
        if (lookup && lookup->has_value() && !(*lookup)->isEmpty())
            OPENSSL_cleanse((*lookup)->data(), static_cast<std::size_t>((*lookup)->size()));
    });
    Answer answer;
    if (!lookup) {
        qCCritical(lcStorage, "Keychain key unavailable (%d); saved state disabled", lookup.error().code);
        return answer;
    }
    if (!lookup->has_value()) {
        answer.found = Found::absent;
        return answer;
    }
    const QByteArray& secret = **lookup;
    if (static_cast<std::size_t>(secret.size()) != answer.key.size()) {
        qCCritical(lcStorage, "Keychain key unavailable (%d); saved state disabled", 0);
        return answer;
    }
    std::memcpy(answer.key.data(), secret.constData(), answer.key.size());
    answer.found = Found::key;
    return answer;
}

// Holds an exclusive flock for as long as it lives; closing the descriptor releases it.
class LockFile {
public:
    explicit LockFile(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
    ~LockFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool isHeld() const noexcept { return m_fd >= 0; }
    int error() const noexcept { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace

Key::~Key()
{
    OPENSSL_cleanse(data(), size());
}

std::string spelledStoreName(const URL& url, const URL& directory)
{
    const std::string path = url.path();
    const std::string prefix = directory.path() + "/";
    if (path.starts_with(prefix))
        return path.substr(prefix.size());
    return path;
}

std::string storeName(const URL& url, const URL& directory)
{
    return spelledStoreName(url.lexicallyStandardized(), directory.lexicallyStandardized());
}

void removeLegacy(const URL& url)
{
    const std::string path = url.path();
    ::unlink(path.c_str());
    ::unlink((path + ".tmp").c_str());
}

void sweepStaleTemporaries(const URL& target)
{
    const std::string folder = target.deletingLastPathComponent().path();
    const std::string prefix = target.lastPathComponent() + ".";
    timespec cutoff{};
    ::clock_gettime(CLOCK_REALTIME, &cutoff);
    cutoff.tv_sec -= kStaleTemporarySeconds;

    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR* listing = ::fdopendir(folderFd);
    if (!listing) {
        ::close(folderFd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix) || !endsWith(name, ".tmp"))
            continue;
        struct stat status {};
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && earlier(status.st_mtim, cutoff))
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(listing);
}

std::optional<Key> loadOrCreateKey(KeyStore& store, const URL& directory)
{
    const Answer first = examine(store.find(kKeychainService, kApplicationName));
    if (first.found == Found::key)
        return first.key;
    if (first.found == Found::unusable)
        return std::nullopt;

    // Secret stores replace an item with the same attributes, so two processes creating at once
    // would each seal under a key the other lost. Only the holder of this lock creates.
    LockFile lock(directory.appendingPathComponent(".key.lock").path());
    if (!lock.isHeld()) {
        qCCritical(lcStorage, "Couldn't store keychain key (%d); saved state disabled", lock.error());
        return std::nullopt;
    }
    const Answer again = examine(store.find(kKeychainService, kApplicationName));
    if (again.found == Found::key)
        return again.key;
    if (again.found == Found::unusable)
        return std::nullopt;

    Key fresh{};
    if (!SealedBox::randomBytes(std::as_writable_bytes(std::span(fresh)))) {
        qCCritical(lcStorage, "Couldn't store keychain key (%d); saved state disabled", 0);
        return std::nullopt;
    }
    const KeyStore::Item item{kKeychainService, kApplicationName, kKeychainService};
    const auto added = store.add(item, QByteArrayView(fresh.data(), static_cast<qsizetype>(fresh.size())));
    if (!added) {
        qCCritical(lcStorage, "Couldn't store keychain key (%d); saved state disabled", added.error().code);
        return std::nullopt;
    }
    // Use what the store now holds, not what we meant to store.
    const Answer stored = examine(store.find(kKeychainService, kApplicationName));
    if (stored.found == Found::key)
        return stored.key;
    if (stored.found == Found::absent)
        qCCritical(lcStorage, "Keychain key unavailable (%d); saved state disabled", 0);
    return std::nullopt;
}

} // namespace SecureStorage
} // namespace vf
