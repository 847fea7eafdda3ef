#include "Storage/SecureStorageContext.h"

#include "Platform/Account.h"

#include "Platform/Keychain.h"
#include "Storage/SealedBox.h"
#include "Storage/SecureStorageReader.h"
#include "Storage/SecureStorageWriter.h"
#include "Platform/Error.h"

#include <QUuid>
#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf::SecureStorage {

namespace {

// Walks the path from "/" one component at a time, making what is missing with mode 0700 and
// never following a symbolic link; only the last folder is forced to 0700.
void prepareFolder(const std::string& path)
{
    int current = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        return;
    bool complete = true;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (::mkdirat(current, part.c_str(), 0700) != 0 && errno != EEXIST) {
            complete = false;
            break;
        }
        const int child = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            complete = false;
            break;
        }
        ::close(current);
        current = child;
    }
    if (complete)
        ::fchmod(current, 0700);
    ::close(current);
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

} // namespace

Context::Context(URL directory, URL caches, KeyProvider keyProvider)
    : m_directory(std::move(directory))
    , m_caches(std::move(caches))
    , m_keyProvider(std::move(keyProvider))
{
    makeFolder(m_directory);
    makeFolder(m_caches);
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

void Context::makeFolder(const URL& folder) const
{
    prepareFolder(folder.path());
}

std::optional<Key> Context::key() const
{
    std::lock_guard guard(m_keyLock);
    if (!m_keyResolved) {
        m_key = m_keyProvider();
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

void useApplicationStorage()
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
    selected.context = std::make_shared<Context>(directory, caches, [keychain, directory] {
        return loadOrCreateKey(*keychain, directory);
    });
}

} // namespace vf::SecureStorage
