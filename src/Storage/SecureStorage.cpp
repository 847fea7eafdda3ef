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

namespace {

// Removes the temporary when no writer holds it; a writer keeps its temporary locked.
void removeIfAbandoned(int folder, const char* name)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (::unlinkat(folder, name, 0) == 0)
            qCInfo(lcStorage, "Removed %s, left by a save that did not finish", name);
    }
    ::close(fd);
}

template<class Visit>
void eachName(int folder, Visit visit)
{
    const int copy = ::dup(folder);
    if (copy < 0)
        return;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            visit(entry->d_name, entry->d_type);
    }
    ::closedir(listing);
}

} // namespace

void sweepStaleTemporaries(int folder, const std::string& targetName)
{
    const std::string prefix = targetName + ".";
    timespec cutoff{};
    ::clock_gettime(CLOCK_REALTIME, &cutoff);
    cutoff.tv_sec -= kStaleTemporarySeconds;
    eachName(folder, [&](const char* entry, unsigned char) {
        const std::string_view name(entry);
        if (!name.starts_with(prefix) || !endsWith(name, ".tmp"))
            return;
        struct stat status {};
        if (::fstatat(folder, entry, &status, AT_SYMLINK_NOFOLLOW) == 0 && earlier(status.st_mtim, cutoff))
            removeIfAbandoned(folder, entry);
    });
}

void removeAbandonedTemporaries(int folder, int depth)
{
    eachName(folder, [&](const char* entry, unsigned char type) {
        const std::string_view name(entry);
        if (name.find(".sealed.") != std::string_view::npos && endsWith(name, ".tmp")) {
            removeIfAbandoned(folder, entry);
            return;
        }
        if (depth <= 0 || (type != DT_DIR && type != DT_UNKNOWN))
            return;
        const int inner = ::openat(folder, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0)
            return;
        removeAbandonedTemporaries(inner, depth - 1);
        ::close(inner);
    });
}

std::optional<Key> loadOrCreateKey(KeyStore& store, const URL& directory)
{
    return loadOrCreateKey(store, directory, KeyUse::seal).key;
}

KeyAnswer loadOrCreateKey(KeyStore& store, const URL& directory, KeyUse use, KeyNotices* notices, KeyWait* wait)
{
    const bool waiting = wait && wait->forKeyring;
    const auto notStored = [notices] {
        if (notices)
            notices->keyNotStored();
        return KeyAnswer {};
    };
    // A key found or kept after the user was told none could be: that notice is over.
    const auto kept = [&](const Key& key, bool asked) {
        if (wait)
            wait->forKeyring = false;
        if ((asked || waiting) && notices)
            notices->keyStored();
        return KeyAnswer {key};
    };
    const Answer first = examine(store.find(kKeychainService, kApplicationName));
    if (first.found == Found::key)
        return kept(first.key, false);
    // To open, no key is final: the first seal asks again, and says so when it gets none.
    if (use == KeyUse::open)
        return {std::nullopt, false};
    if (first.found == Found::unusable)
        return notStored();

    // Secret stores replace an item with the same attributes, so two processes creating at once
    // would each seal under a key the other lost. Only the holder of this lock creates; another
    // asker waits here for its outcome.
    LockFile lock(directory.appendingPathComponent(".key.lock").path());
    if (!lock.isHeld()) {
        qCCritical(lcStorage, "Couldn't store keychain key (%d); saved state disabled", lock.error());
        return notStored();
    }
    const Answer again = examine(store.find(kKeychainService, kApplicationName));
    if (again.found == Found::key)
        return kept(again.key, false);
    if (again.found == Found::unusable)
        return notStored();

    const bool noKeyring = (notices || wait) && store.asksForNewKeyring();
    // The question went unanswered and there is still no keyring: the user was told, and is not
    // asked again on every save.
    if (noKeyring && waiting)
        return {std::nullopt, false};
    Key fresh{};
    if (!SealedBox::randomBytes(std::as_writable_bytes(std::span(fresh)))) {
        qCCritical(lcStorage, "Couldn't store keychain key (%d); saved state disabled", 0);
        return notStored();
    }
    // Told first, in the program's words: the keyring's prompt names no reason.
    if (noKeyring && notices)
        notices->keyringWillAsk();
    const KeyStore::Item item{kKeychainService, kApplicationName, kKeychainService};
    const auto added = store.add(item, QByteArrayView(fresh.data(), static_cast<qsizetype>(fresh.size())));
    if (!added) {
        qCCritical(lcStorage, "Couldn't store keychain key (%d); saved state disabled", added.error().code);
        if (noKeyring && wait) {
            wait->forKeyring = true;
            notStored();
            return {std::nullopt, false};
        }
        return notStored();
    }
    // Use what the store now holds, not what we meant to store.
    const Answer stored = examine(store.find(kKeychainService, kApplicationName));
    if (stored.found == Found::key)
        return kept(stored.key, noKeyring);
    if (stored.found == Found::absent)
        qCCritical(lcStorage, "Keychain key unavailable (%d); saved state disabled", 0);
    return notStored();
}

} // namespace SecureStorage
} // namespace vf
