#include "Storage/SecureStorageContext.h"

#include "Platform/Account.h"

#include "Platform/Keychain.h"
#include "Storage/SealedBox.h"
#include "Storage/SecureStorageReader.h"
#include "Storage/SecureStorageWriter.h"
#include "Platform/Error.h"
#include "Platform/ThrowAwayStores.h"

#include <QUuid>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf::SecureStorage {

namespace {

std::vector<std::string> componentsOf(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isAtOrBelow(std::string_view path, std::string_view folder)
{
    if (folder == "/")
        return true;
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

std::string joined(const std::vector<std::string>& parts, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += "/" + parts[i];
    return path.empty() ? std::string("/") : path;
}

// Opens `folder` (an absolute, lexically standard path), making what is missing when `make`. The
// folders above `ownRoot` belong to the system and the user, and /home or ~/.local may well be
// links: the part of them that exists is opened as it resolves. Every component from there down is
// the program's: made with mode 0700, never followed when it is a link (so a link planted there
// cannot lead a write or a read elsewhere) and used only when it belongs to this user. Only the
// last folder is forced to 0700 when made. -1 with errno set when it cannot be opened.
int openOwnFolder(const std::string& folder, const std::string& ownRoot, bool make)
{
    const std::vector<std::string> parts = componentsOf(folder);
    const std::size_t ownStart = componentsOf(ownRoot).size();
    if (ownStart == 0 || ownStart > parts.size()) {
        errno = EINVAL;
        return -1;
    }

    // The longest existing ancestor above the program's own folders.
    std::size_t opened = ownStart - 1;
    int current = -1;
    for (;;) {
        current = ::open(joined(parts, opened).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (current >= 0)
            break;
        const int error = errno;
        if (!make || error != ENOENT || opened == 0) {
            if (make)
                qCWarning(lcStorage, "Couldn't open the folder %s (%s)", joined(parts, opened).c_str(),
                          std::strerror(error));
            errno = error;
            return -1;
        }
        --opened;
    }

    const uid_t user = ::geteuid();
    for (std::size_t i = opened; i < parts.size(); ++i) {
        const char* part = parts[i].c_str();
        if (make && ::mkdirat(current, part, 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            qCWarning(lcStorage, "Couldn't make the folder %s (%s)", joined(parts, i + 1).c_str(),
                      std::strerror(error));
            ::close(current);
            errno = error;
            return -1;
        }
        const int child = ::openat(current, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        struct stat status {};
        const bool link = child < 0 && (error == ELOOP || error == ENOTDIR)
                          && ::fstatat(current, part, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
        ::close(current);
        current = child;
        if (child < 0 || ::fstat(child, &status) != 0 || status.st_uid != user) {
            if (child >= 0) {
                ::close(child);
                error = EPERM;
            }
            if (link)
                qCWarning(lcStorage, "The storage folder %s is a symbolic link; it is not followed",
                          joined(parts, i + 1).c_str());
            else if (make || error != ENOENT)
                qCWarning(lcStorage, "Couldn't use the folder %s (%s)", joined(parts, i + 1).c_str(),
                          child < 0 ? std::strerror(error) : "not a folder of this user");
            errno = link ? ELOOP : error;
            return -1;
        }
    }
    if (make)
        ::fchmod(current, 0700);
    return current;
}

std::string environmentPath(const char* name)
{
    const char* value = std::getenv(name);
    // The XDG rules ignore a relative value.
    if (value && value[0] == '/')
        return value;
    return {};
}

std::string xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    std::string folder = environmentPath(variable);
    if (folder.empty()) {
        folder = Account::homeFolder();
        if (folder.back() != '/')
            folder += '/';
        folder += fallbackBelowHome;
    }
    return folder;
}

std::string temporaryFolder()
{
    std::string folder = environmentPath("TMPDIR");
    return folder.empty() ? std::string("/tmp") : folder;
}

struct Selection {
    std::mutex lock;
    std::shared_ptr<Context> context;
};

Selection& selection()
{
    static Selection instance;
    return instance;
}

void removeTestFolder()
{
    auto& selected = selection();
    std::lock_guard guard(selected.lock);
    if (!selected.context || !selected.context->temporary())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(selected.context->directory().path(), ignored);
}

// The program's sealed files sit at most this many folders below the storage directory.
constexpr int kTemporarySearchDepth = 3;

} // namespace

Context::Context(URL directory, URL caches, KeyProvider keyProvider)
    : Context(std::move(directory), std::move(caches), KeyRequest([provider = std::move(keyProvider)](KeyUse) {
                  return KeyAnswer {provider(), true};
              }))
{
}

Context::Context(URL directory, URL caches, KeyRequest keyRequest)
    : m_directory(std::move(directory))
    , m_caches(std::move(caches))
    , m_keyRequest(std::move(keyRequest))
{
    makeFolder(m_directory);
    makeFolder(m_caches);
    // At start: a save the last run was killed in left its temporary behind.
    const std::string path = m_directory.lexicallyStandardized().path();
    if (const FileDescriptor folder(openOwnFolder(path, ownRootOf(path), false)); folder)
        removeAbandonedTemporaries(folder.get(), kTemporarySearchDepth);
}

Context::Context(URL directory, URL caches, std::optional<Key> key, bool temporary)
    : Context(std::move(directory), std::move(caches), [key] { return key; })
{
    m_temporary = temporary;
}

std::shared_ptr<Context> Context::shared()
{
    auto& selected = selection();
    std::lock_guard guard(selected.lock);
    if (!selected.context) {
        if (!ThrowAwayStores::allowed())
            qFatal("SecureStorage::Context::shared() used before the storage was selected: the program selects it "
                   "at start");
        Key key{};
        if (!SealedBox::randomBytes(std::as_writable_bytes(std::span(key))))
            qFatal("No random source for the test storage key");
        const std::string name = "vellfiles-tests-"
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        const URL directory = URL::fileURL(temporaryFolder(), true).appendingPathComponent(name, true);
        selected.context = std::make_shared<Context>(directory, directory.appendingPathComponent("Caches", true),
                                                     key, true);
        std::atexit(removeTestFolder);
    }
    return selected.context;
}

URL Context::url(std::string_view relativePath, bool isDirectory) const
{
    const URL result = m_directory.appendingPathComponent(relativePath, isDirectory);
    const URL folder = isDirectory ? result : result.deletingLastPathComponent();
    if (folder.lexicallyStandardized().path() != m_directory.lexicallyStandardized().path())
        makeFolder(folder);
    return result;
}

std::string Context::ownRootOf(const std::string& path) const
{
    // The outermost own folder the path is in; a folder outside both is the program's alone.
    std::string ownRoot = path;
    for (const URL* root : {&m_directory, &m_caches}) {
        const std::string rootPath = root->lexicallyStandardized().path();
        if (isAtOrBelow(path, rootPath) && rootPath.size() < ownRoot.size())
            ownRoot = rootPath;
    }
    return ownRoot;
}

void Context::makeFolder(const URL& folder) const
{
    const std::string path = folder.lexicallyStandardized().path();
    const int fd = openOwnFolder(path, ownRootOf(path), true);
    if (fd >= 0)
        ::close(fd);
}

FileDescriptor Context::openFolder(const URL& folder, bool make) const
{
    const std::string path = folder.lexicallyStandardized().path();
    FileDescriptor fd(openOwnFolder(path, ownRootOf(path), make));
    if (!fd)
        throw PosixError(errno != 0 ? errno : EIO);
    return fd;
}

std::optional<Key> Context::key(KeyUse use) const
{
    std::lock_guard guard(m_keyLock);
    if (!m_keyResolved) {
        KeyAnswer answer = m_keyRequest(use);
        if (!answer.settled && !answer.key)
            return std::nullopt;
        m_key = std::move(answer.key);
        m_keyResolved = true;
    }
    return m_key;
}

void Context::write(QByteArrayView bytes, const URL& to) const
{
    Writer writer(to, *this);
    writer.write(bytes);
    writer.commit();
}

Context::ReadResult Context::read(const URL& url) const
{
    ReadResult result;
    try {
        Reader reader(url, *this);
        result.bytes = reader.readToEnd();
        result.outcome = ReadResult::Outcome::value;
    } catch (const PosixError& error) {
        if (error.code == ENOENT) {
            result.outcome = ReadResult::Outcome::missing;
        } else {
            result.outcome = ReadResult::Outcome::failed;
            result.error = std::current_exception();
        }
    } catch (...) {
        result.outcome = ReadResult::Outcome::failed;
        result.error = std::current_exception();
    }
    return result;
}

void useApplicationStorage(std::shared_ptr<KeyNotices> notices)
{
    auto& selected = selection();
    std::lock_guard guard(selected.lock);
    if (selected.context)
        qFatal("The storage context was already selected");
    const URL directory = URL::fileURL(xdgFolder("XDG_DATA_HOME", ".local/share"), true)
                              .appendingPathComponent(kApplicationName, true);
    const URL caches = URL::fileURL(xdgFolder("XDG_CACHE_HOME", ".cache"), true)
                           .appendingPathComponent(kApplicationName, true);
    auto keychain = std::make_shared<Keychain>();
    selected.context = std::make_shared<Context>(directory, caches, [keychain, directory, notices](KeyUse use) {
        return loadOrCreateKey(*keychain, directory, use, notices.get());
    });
}

} // namespace vf::SecureStorage
