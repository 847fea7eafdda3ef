/*
 * Holds the process-wide storage context, which ties the program's two folders to the key that
 * seals the files in them. The application selects it at start; where throw-away stores are
 * allowed, shared() makes a temporary one instead. Construction prepares the folders and clears
 * abandoned temporaries, while the key is requested only through key(). Reads and writes go
 * through Reader and Writer, which are handed the context.
 */
#include "Storage/SecureStorageContext.h"

#include "Platform/Keychain.h"
#include "Storage/SealedBox.h"
#include "Storage/SecureStorageReader.h"
#include "Storage/SecureStorageWriter.h"
#include "Platform/Error.h"
#include "Platform/ProgramFolder.h"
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

bool isAtOrBelow(std::string_view path, std::string_view folder)
{
    // The test below would look for a slash at index 1, which "/home" does not have.
    if (folder == "/")
        return true;
    // The slash after the prefix keeps siblings apart: "/a/bc" starts with "/a/b" but is not below
    // it.
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// Opens `folder` (an absolute, lexically standard path), making what is missing when `make`; every
// folder from `ownRoot` down is the program's own (see ProgramFolder). -1 with errno set when it
// cannot be used.
int openOwnFolder(const std::string& folder, const std::string& ownRoot, bool make)
{
    // release() hands the descriptor over, so the caller has to close it.
    return ProgramFolder::open(folder, ownRoot, make).release();
}

std::string environmentPath(const char* name)
{
    const char* value = std::getenv(name);
    // The XDG rules ignore a relative value.
    if (value && value[0] == '/')
        return value;
    return {};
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
    // Only a temporary context's folder is deleted; a selected application directory stays.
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
                  // Marked settled even when the provider has no key, so key() keeps that answer
                  // and does not ask again.
                  return KeyAnswer {provider(), true};
              }))
{
}

Context::Context(URL directory, URL caches, KeyRequest keyRequest)
    : m_directory(std::move(directory))
    , m_caches(std::move(caches))
    , m_keyRequest(std::move(keyRequest))
{
    // The order of members matters here: makeFolder() goes through ownRootOf(), which reads both
    // URLs, so both are set before either folder is made.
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
    // Set in the body because a delegating constructor cannot initialise members itself.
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
        // Registered after the static selection was constructed, so at exit it runs before that
        // selection is destroyed.
        std::atexit(removeTestFolder);
    }
    return selected.context;
}

URL Context::url(std::string_view relativePath, bool isDirectory) const
{
    const URL result = m_directory.appendingPathComponent(relativePath, isDirectory);
    const URL folder = isDirectory ? result : result.deletingLastPathComponent();
    // The storage directory itself was prepared by the constructor; only folders other than it are
    // made here. Both sides are standardised, so another spelling of the directory still matches.
    if (folder.lexicallyStandardized().path() != m_directory.lexicallyStandardized().path())
        makeFolder(folder);
    return result;
}

std::string Context::ownRootOf(const std::string& path) const
{
    // The outermost own folder the path is in; a folder outside both is the program's alone.
    std::string ownRoot = path;
    // The shortest matching root wins. With "/d" and "/d/Caches", as in a test context,
    // "/d/Caches/x" gives "/d", so the checks start at the outer folder. A path in neither keeps
    // itself as root.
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
    // EIO stands in when errno was left at 0, so the exception never carries a code that means
    // success.
    if (!fd)
        throw PosixError(errno != 0 ? errno : EIO);
    return fd;
}

std::optional<Key> Context::key(KeyUse use) const
{
    // Held while the provider runs, so a keyring prompt blocks other callers until it is answered.
    // The provider must not call key() on this context, since the mutex is not recursive.
    std::lock_guard guard(m_keyLock);
    if (!m_keyResolved) {
        KeyAnswer answer = m_keyRequest(use);
        // Returning before m_keyResolved is set leaves the question open: an open that found no
        // key does not stop a later seal from making one. A settled refusal is kept below as an
        // empty key, and from then on `use` no longer matters.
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
    // Reached only when write() did not throw.
    writer.commit();
}

Context::ReadResult Context::read(const URL& url) const
{
    ReadResult result;
    try {
        Reader reader(url, *this);
        result.bytes = reader.readToEnd();
        // Set last, so a throw while reading cannot leave the outcome at `value` with no bytes.
        result.outcome = ReadResult::Outcome::value;
    } catch (const PosixError& error) {
        // Only ENOENT counts as missing. Another code, such as EACCES, is a failure, because
        // callers may overwrite a file reported missing.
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
    // Also stops the process when shared() has already made a test context, so files cannot end up
    // split between two contexts.
    if (selected.context)
        qFatal("The storage context was already selected");
    const URL directory = URL::fileURL(ProgramFolder::root(ProgramFolder::Store::data), true);
    const URL caches = URL::fileURL(ProgramFolder::root(ProgramFolder::Store::caches), true);
    auto keychain = std::make_shared<Keychain>();
    // Only under the context's key lock.
    auto wait = std::make_shared<KeyWait>();
    // Nothing is asked of the keychain here; the lambda runs at the first key() call. It shares
    // ownership of the keychain, notices and wait state, so they live as long as the context, and
    // `wait` carries an unanswered keyring question from one request to the next.
    selected.context = std::make_shared<Context>(directory, caches, [keychain, directory, notices, wait](KeyUse use) {
        return loadOrCreateKey(*keychain, directory, use, notices.get(), wait.get());
    });
}

} // namespace vf::SecureStorage
