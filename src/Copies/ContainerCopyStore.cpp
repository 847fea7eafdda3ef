/*
 * Gives each container a folder of its own below one root and keeps its identity on that folder as
 * a JSON extended attribute, so the folder tree itself is the database. Preparing goes from the
 * engine's folder to an optional project folder to the container's folder and writes a record on
 * the first and the last. Lookups go the other way: a path is cut into parts below the root, and
 * the depth together with the recorded attributes decides what it stands for. Two maps, each under
 * its own mutex, hold records already read or written, so removing or renaming a folder has to
 * drop its entries as well. Clearing everything takes two steps, a quick rename followed by a
 * deletion that can run later.
 */
#include "Copies/ContainerCopyStore.h"

#include "ContainerEngine/ContainerAPI.h"
#include "ContainerEngine/EngineDiscovery.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"
#include "Support/PathText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {

namespace {

// O_NOFOLLOW covers the last path component: a link there fails to open, while links higher up are
// still followed. O_DIRECTORY makes everything that is not a folder fail too.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A longer record is no record of ours.
constexpr std::size_t kRecordLimit = 16384;

// The lexically standardized path without a trailing slash.
std::string standardPath(const URL& url)
{
    // Purely textual, so links are not resolved. The result serves as a map key and in prefix
    // comparisons, which need one spelling per folder. The loop leaves at least one character, so
    // "/" stays "/".
    std::string path = url.lexicallyStandardized().path();
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

// The character after the base must be a slash, so "/c/web2" is not under "/c/web", while
// "/c/web/etc" and "/c/web" itself are. The base must come without a trailing slash.
bool isUnder(const std::string& path, const std::string& base)
{
    return path == base || (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/');
}

// The copy writer's rule for container folder names; repeated here, below the writer's folder.
bool isContainerName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.starts_with('.'))
        return false;
    // A slash would put the folder on another level, and a NUL byte would cut the name short once
    // it is passed on as a C string.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    // Counted in UTF-8 bytes, not characters.
    return name.size() <= 128;
}

// A one-element array lets the JSON writer do all quoting and escaping, then the brackets are cut
// off: ["a\"b"] becomes "a\"b" with its quotes kept.
QString jsonString(const std::string& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray {QString::fromStdString(text)}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

QString jsonString(const QString& text)
{
    return jsonString(text.toStdString());
}

// The members in the record's own order (a JSON object would sort them).
QByteArray encoded(const ContainerSource& source)
{
    // The values go into a single arg call, which replaces all markers in one pass. With chained
    // calls, a name containing "%2" would itself be filled in by the next value.
    return QStringLiteral("{\"socket\":%1,\"apiVersion\":%2,\"engineName\":%3,\"id\":%4,\"name\":%5}")
        .arg(jsonString(source.socket), jsonString(source.apiVersion), jsonString(source.engineName),
             jsonString(source.id), jsonString(source.name))
        .toUtf8();
}

QByteArray encoded(const EngineRecord& record)
{
    return QStringLiteral("{\"socket\":%1,\"apiVersion\":%2,\"name\":%3}")
        .arg(jsonString(record.socket), jsonString(record.apiVersion), jsonString(record.name))
        .toUtf8();
}

// Every member must be there and be a string.
std::optional<std::vector<QString>> members(const QByteArray& bytes, std::initializer_list<const char*> names)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // Values come back in the order of `names`, which the callers rely on when they index the
    // result. Extra members are ignored, and an empty string counts as present.
    const QJsonObject object = document.object();
    std::vector<QString> values;
    for (const char* name : names) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (!value.isString())
            return std::nullopt;
        values.push_back(value.toString());
    }
    return values;
}

std::optional<QByteArray> readAttribute(const char* name, int fd)
{
    // The buffer size is what enforces the limit: for a longer value fgetxattr fails with ERANGE
    // and returns -1, so it reads as no record, just like a missing or empty attribute.
    std::array<char, kRecordLimit> buffer {};
    const ssize_t count = ::fgetxattr(fd, name, buffer.data(), buffer.size());
    if (count < 1)
        return std::nullopt;
    return QByteArray(buffer.data(), count);
}

std::optional<ContainerSource> decodedSource(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return std::nullopt;
    // The order of this list fixes the indexes used below; change both together.
    const auto values = members(*bytes, {"socket", "apiVersion", "engineName", "id", "name"});
    if (!values)
        return std::nullopt;
    return ContainerSource {(*values)[0].toStdString(), (*values)[1], (*values)[2], (*values)[3], (*values)[4]};
}

std::optional<EngineRecord> decodedEngine(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return std::nullopt;
    const auto values = members(*bytes, {"socket", "apiVersion", "name"});
    if (!values)
        return std::nullopt;
    return EngineRecord((*values)[0].toStdString(), (*values)[1], (*values)[2]);
}

// A file system without user attributes can hold no copy: say so rather than list nothing.
void writeAttribute(const char* name, const QByteArray& value, int fd)
{
    // Flags of 0 create the attribute or replace an existing one, so preparing the same folder
    // again simply refreshes its record.
    if (::fsetxattr(fd, name, value.constData(), static_cast<std::size_t>(value.size()), 0) == 0)
        return;
    if (errno == ENOTSUP || errno == EOPNOTSUPP)
        throw MarksUnsupported();
    throw FileError(FileError::Code::writeUnknown, errno);
}

FileDescriptor openSafely(const std::string& path)
{
    return FileDescriptor(::open(path.c_str(), kFolderFlags));
}

// Removes the entry and all below it, never through a link; folders without permissions are
// opened up first, so a tree the container made unreadable goes too. Errors are ignored.
void removeEntry(int dir, const std::string& name)
{
    // The entry's own status is read, not that of a link's target, so a link to a folder takes the
    // plain unlink branch and its target stays untouched.
    struct stat status {};
    if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlinkat(dir, name.c_str(), 0);
        return;
    }
    // The owner needs read permission to list the folder, and write and search permission to
    // remove what is in it. A folder with mode 0500, for example, could be listed but not emptied.
    if ((status.st_mode & 0700) != 0700)
        ::fchmodat(dir, name.c_str(), 0700, 0);
    {
        // The inner block closes this descriptor before the emptied folder is removed. During the
        // descent one descriptor stays open per level.
        const FileDescriptor folder(::openat(dir, name.c_str(), kFolderFlags));
        if (folder) {
            for (const std::string& inner : DirectoryEntryName::names(folder.get()).value_or(std::vector<std::string>()))
                removeEntry(folder.get(), inner);
        }
    }
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// Makes the folder and the missing ones above it, each with `mode`.
void makeFolders(const std::string& path, mode_t mode)
{
    // Recursion ends at the first ancestor that exists: with only "/a" present, "/a/b/c" makes
    // "/a/b" and then "/a/b/c". A link to a folder counts as existing because stat follows it.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0)
        return;
    const std::string parent = parentOf(path);
    if (parent != path)
        makeFolders(parent, mode);
    // EEXIST is accepted because another thread or process may have made the folder since the
    // check above.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        throw PosixError(errno);
}

// Follows links, so a link whose target is gone counts as missing.
bool exists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

} // namespace

QString MarksUnsupported::message() const
{
    return QCoreApplication::translate(
        "ContainerCopyStore", "The caches folder can’t store the marks VellFiles needs for container copies.");
}

// The root is standardized once here because later checks compare standardized paths against it as
// plain text prefixes.
ContainerCopyStore::ContainerCopyStore(const URL& root, FolderMarks marks)
    : m_root(URL::fileURL(standardPath(root), true)), m_rootPath(standardPath(root)), m_marks(std::move(marks))
{
}

URL ContainerCopyStore::rootIn(const URL& caches)
{
    const std::string path = standardPath(caches);
    try {
        makeFolders(path, 0700);
    } catch (const Error&) {
        // The first preparation tells the failure.
    }
    // The folder is made first because realpath fails on a missing path; in that case the
    // unresolved path is used. The root's own name is appended afterwards and therefore not
    // resolved.
    std::array<char, PATH_MAX> real {};
    const std::string resolved = ::realpath(path.c_str(), real.data()) ? std::string(real.data()) : path;
    return URL::fileURL(resolved + "/" + rootName, true);
}

URL ContainerCopyStore::prepare(const ContainerEngine& engine) const
{
    if (!m_root)
        throw FileError(FileError::Code::writeNoPermission);
    if (!exists(m_rootPath))
        makeFolders(m_rootPath, 0700);
    const std::string path = m_rootPath + "/" + ContainerCopies::engineKey(engine.socket);
    // An existing folder is the normal case on repeated calls. Whether it really is a folder and
    // not a link shows when it is opened next.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw PosixError(errno);
    const FileDescriptor folder = openSafely(path);
    if (!folder)
        throw FileError(FileError::Code::writeNoPermission, errno);
    // Written on every call, so a changed API version or engine name replaces the old one. The map
    // is updated after the attribute, so a record that could not be stored is not remembered
    // either.
    const EngineRecord record(engine);
    writeAttribute(engineAttribute, encoded(record), folder.get());
    {
        const std::lock_guard lock(m_enginesLock);
        m_engines[path] = record;
    }
    return URL::fileURL(path, true);
}

URL ContainerCopyStore::stackFolder(const ContainerInfo& container, const URL& engineFolder) const
{
    // Containers without a usable project name sit directly in the engine's folder, two levels
    // below the root; the others get a third level.
    const std::optional<QString> stack = ContainerCopies::stackName(container);
    if (!stack)
        return engineFolder;
    const std::string path = standardPath(engineFolder);
    const FileDescriptor folder = openSafely(path);
    if (!folder)
        throw FileError(FileError::Code::writeNoPermission, errno);
    const std::string name = stack->toStdString();
    // A container copied flat under the project's name keeps its place; the project's
    // containers go beside it.
    if (ContainerCopies::recordedSource(name, folder.get()))
        return engineFolder;
    if (::mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
        throw PosixError(errno);
    return URL::fileURL(path + "/" + name, true);
}

URL ContainerCopyStore::prepare(const ContainerInfo& container, const ContainerEngine& engine) const
{
    const std::string name = container.name.toStdString();
    // Checked before the engine and project folders are made, so a refused name leaves nothing
    // behind.
    if (!isContainerName(name))
        throw PosixError(EINVAL);
    // The engine's folder has to exist before the project folder can be made in it, and the
    // container's folder goes into whichever of the two comes back.
    const URL holder = stackFolder(container, prepare(engine));
    const FileDescriptor folder = openSafely(standardPath(holder));
    if (!folder)
        throw FileError(FileError::Code::writeNoPermission, errno);
    record(container, engine, folder.get(), holder);
    return URL::fileURL(standardPath(holder) + "/" + name, true);
}

void ContainerCopyStore::record(const ContainerInfo& container, const ContainerEngine& engine, int parent,
                                const URL& folder) const
{
    const std::string name = container.name.toStdString();
    if (!isContainerName(name))
        throw PosixError(EINVAL);
    struct stat status {};
    // A file or link occupying the name is removed to make room for the folder. The result of
    // mkdirat is not looked at because the listing and the open that follow catch its failures.
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode))
        ::unlinkat(parent, name.c_str(), 0);
    ::mkdirat(parent, name.c_str(), 0755);
    // A folding file system may have given us another entry under this name: never use it.
    const auto names = DirectoryEntryName::names(parent);
    // If "Web" exists and "web" is asked for on a file system that ignores case, mkdirat reports
    // an existing entry and opening "web" would succeed. The listing shows just "Web", so the call
    // stops here.
    if (!names || std::ranges::find(*names, name) == names->end())
        throw PosixError(EEXIST);
    const FileDescriptor top(::openat(parent, name.c_str(), kFolderFlags));
    if (!top)
        throw FileError(FileError::Code::writeNoPermission, errno);
    if (m_marks.markDownloaded)
        m_marks.markDownloaded(top.get());
    const ContainerSource source {engine.socket, engine.apiVersion, engine.name, container.id, container.name};
    writeAttribute(containerAttribute, encoded(source), top.get());
    // Dividing by 1000.0 keeps the fraction: 1500 ms become 1.5 s.
    if (m_marks.remember && container.created)
        m_marks.remember(static_cast<double>(container.created->toMSecsSinceEpoch()) / 1000.0, top.get());
    // The key is built from `folder`, while the work above went through `parent`, so both must
    // name the same folder. The form matches the standardized paths that source() is asked for.
    const std::lock_guard lock(m_sourcesLock);
    m_sources[standardPath(folder) + "/" + name] = source;
}

// The root itself counts as contained here, whereas components() gives none for it.
bool ContainerCopyStore::contains(const URL& url) const
{
    return m_root && isUnder(standardPath(url), m_rootPath);
}

std::optional<std::vector<std::string>> ContainerCopyStore::components(const URL& url) const
{
    if (!m_root)
        return std::nullopt;
    const std::string path = standardPath(url);
    if (!path.starts_with(m_rootPath + "/"))
        return std::nullopt;
    std::vector<std::string> parts;
    // With the root "/c/r", the path "/c/r/k/web/etc" is read from offset 5 and gives "k", "web",
    // "etc". Empty parts between doubled slashes are skipped.
    std::size_t start = m_rootPath.size() + 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    // The dot test applies to the first level alone; deeper parts may be hidden items of a copy.
    if (parts.empty() || parts.front().starts_with('.'))
        return std::nullopt;
    return parts;
}

std::optional<EngineRecord> ContainerCopyStore::engineRecord(const std::string& path) const
{
    {
        // The lock is released before the disk is read, so slow storage does not hold up other
        // lookups. Two threads may then read the same record, and the later one stores it again. A
        // failed lookup is not remembered, so a record written afterwards is found.
        const std::lock_guard lock(m_enginesLock);
        if (const auto found = m_engines.find(path); found != m_engines.end())
            return found->second;
    }
    const FileDescriptor folder = openSafely(path);
    if (!folder)
        return std::nullopt;
    const std::optional<EngineRecord> record = decodedEngine(readAttribute(engineAttribute, folder.get()));
    // What comes from disk has to look usable before it is cached: an absolute socket path and a
    // well-formed API version.
    if (!record || !record->socket.starts_with('/') || !EngineDiscovery::isAPIVersion(record->apiVersion))
        return std::nullopt;
    const std::lock_guard lock(m_enginesLock);
    m_engines[path] = *record;
    return record;
}

std::optional<ContainerSource> ContainerCopyStore::source(const std::string& path) const
{
    {
        const std::lock_guard lock(m_sourcesLock);
        if (const auto found = m_sources.find(path); found != m_sources.end())
            return found->second;
    }
    const FileDescriptor folder = openSafely(path);
    if (!folder)
        return std::nullopt;
    const std::optional<ContainerSource> record = ContainerCopies::recordedSource(folder.get());
    // The recorded name must equal the folder's own name. A folder "web" renamed to "web2" still
    // carries "web" in its attribute and is no longer taken for a copy when read from disk.
    if (!record || !ContainerAPI::isContainerID(record->id) || !record->socket.starts_with('/')
        || record->name.toStdString() != lastComponent(path))
        return std::nullopt;
    const std::lock_guard lock(m_sourcesLock);
    m_sources[path] = *record;
    return record;
}

std::optional<ContainerEngine> ContainerCopyStore::engineFolder(const URL& url) const
{
    const auto parts = components(url);
    if (!parts || parts->size() != 1)
        return std::nullopt;
    const std::optional<EngineRecord> record = engineRecord(m_rootPath + "/" + parts->front());
    return record ? std::optional(record->engine()) : std::nullopt;
}

std::optional<URL> ContainerCopyStore::containersFolder(const URL& url) const
{
    // Works for any depth and does not ask whether the engine's folder carries a record.
    const auto parts = components(url);
    if (!parts)
        return std::nullopt;
    return URL::fileURL(m_rootPath + "/" + parts->front(), true);
}

std::optional<ContainerCopyStore::Copy> ContainerCopyStore::copyAt(const std::string& path) const
{
    if (const std::optional<ContainerSource> found = source(path))
        return Copy {*found, URL::fileURL(path, true)};
    return std::nullopt;
}

std::optional<ContainerCopyStore::Copy> ContainerCopyStore::copy(const URL& containing) const
{
    const auto parts = components(containing);
    if (!parts || parts->size() < 2)
        return std::nullopt;
    // The shallower level is tried first. For "k/web/etc/hosts" the record on "k/web" answers at
    // once; for "k/shop/web/etc" there is none on "k/shop", so "k/shop/web" is tried as a
    // container inside a project.
    const std::string flat = m_rootPath + "/" + (*parts)[0] + "/" + (*parts)[1];
    if (auto found = copyAt(flat))
        return found;
    if (parts->size() < 3)
        return std::nullopt;
    return copyAt(flat + "/" + (*parts)[2]);
}

bool ContainerCopyStore::isContainerTop(const URL& url) const
{
    const auto parts = components(url);
    return parts && (parts->size() == 2 || parts->size() == 3) && source(standardPath(url));
}

bool ContainerCopyStore::isStack(const URL& url) const
{
    // A project folder carries no mark of its own: it is recognized by its place directly below a
    // recorded engine folder and by having no container record.
    const auto parts = components(url);
    return parts && parts->size() == 2 && engineFolder(url.deletingLastPathComponent())
           && !source(standardPath(url));
}

bool ContainerCopyStore::isPlaceholder(const URL& url) const
{
    if (!contains(url))
        return false;
    // lstat keeps a link from being judged by its target, and the permission bits are tested for
    // regular files alone.
    struct stat status {};
    return ::lstat(standardPath(url).c_str(), &status) == 0 && S_ISREG(status.st_mode)
           && ContainerCopies::isPlaceholderMode(status.st_mode);
}

std::optional<QString> ContainerCopyStore::apparentPath(const URL& url) const
{
    const std::optional<Copy> found = copy(url);
    if (!found)
        return std::nullopt;
    const std::string path = standardPath(url);
    const std::string top = standardPath(found->top);
    if (!isUnder(path, top))
        return std::nullopt;
    // The cut keeps the leading slash: below a top ending in "/web", the item "/web/etc/hosts"
    // gives "web:/etc/hosts", and the top itself gives "web:/".
    const std::string inside = path == top ? std::string("/") : path.substr(top.size());
    return found->source.name + QLatin1Char(':') + QString::fromStdString(inside);
}

void ContainerCopyStore::forget(const std::string& path) const
{
    // Generic because the two maps hold different record types. Entries below the path go too, so
    // forgetting an engine's folder also forgets its containers. The locks are taken one after the
    // other, not nested.
    const auto drop = [&path](auto& records) {
        std::erase_if(records, [&path](const auto& entry) { return isUnder(entry.first, path); });
    };
    {
        const std::lock_guard lock(m_sourcesLock);
        drop(m_sources);
    }
    const std::lock_guard lock(m_enginesLock);
    drop(m_engines);
}

void ContainerCopyStore::remove(const URL& url) const
{
    if (!m_root)
        return;
    const std::string path = standardPath(url);
    // The added slash excludes the root itself, which this method does not remove.
    if (!path.starts_with(m_rootPath + "/"))
        return;
    // Counts levels below the root: 1 is an engine, 2 a flat copy or a project, 3 a container in a
    // project. Deeper paths are contents of a copy and are left alone.
    const auto depth = std::ranges::count(path.substr(m_rootPath.size()), '/');
    if (depth < 1 || depth > 3)
        return;
    // Three levels down inside a flat copy is an item of the copy, not a copy.
    if (depth == 3 && source(parentOf(path)))
        return;
    // Comes after the parent lookup above, which may use the cached records. Without it, source()
    // would keep answering from memory for a folder that is gone.
    forget(path);
    const FileDescriptor parent(::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent)
        removeEntry(parent.get(), lastComponent(path));
}

void ContainerCopyStore::setAsideForRemoval() const
{
    if (!m_root || !exists(m_rootPath))
        return;
    // The new name lies in the same parent folder, so this is one rename however large the tree
    // is. The fresh UUID lets several set-aside trees wait side by side.
    const std::string aside = joined(parentOf(m_rootPath), setAsidePrefix
                                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()
                                         + ".noindex");
    // Never over anything: a failed rename leaves the tree for the next run.
    ::renameat2(AT_FDCWD, m_rootPath.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    {
        // Cleared even when the rename failed; later lookups then read the records from disk
        // again.
        const std::lock_guard lock(m_sourcesLock);
        m_sources.clear();
    }
    const std::lock_guard lock(m_enginesLock);
    m_engines.clear();
}

void ContainerCopyStore::removeSetAside() const
{
    if (!m_root)
        return;
    const FileDescriptor caches(::open(parentOf(m_rootPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!caches)
        return;
    // Matching by prefix also picks up trees left by earlier runs whose removal did not finish. An
    // unreadable folder gives an empty list and nothing happens.
    for (const std::string& name : DirectoryEntryName::names(caches.get()).value_or(std::vector<std::string>())) {
        if (name.starts_with(setAsidePrefix))
            removeEntry(caches.get(), name);
    }
}

namespace ContainerCopies {

std::string engineKey(std::string_view socket)
{
    const QByteArray digest
        = QCryptographicHash::hash(QByteArrayView(socket.data(), static_cast<qsizetype>(socket.size())),
                                   QCryptographicHash::Sha256);
    // Eight of the 32 digest bytes give 16 hex digits: a fixed-length name without slashes or a
    // leading dot. The hash covers the exact bytes, so two spellings of one socket path get two
    // folders.
    return digest.left(8).toHex().toStdString();
}

std::optional<QString> stackName(const ContainerInfo& container)
{
    // A project whose name cannot serve as a folder name is treated as no project, so its
    // containers are placed flat.
    if (!container.compose || !isContainerName(container.compose->project.toStdString()))
        return std::nullopt;
    return container.compose->project;
}

std::optional<ContainerSource> recordedSource(int folder)
{
    // Checks just that all members are present and are strings; source() adds the tests of ID,
    // socket and name.
    return decodedSource(readAttribute(ContainerCopyStore::containerAttribute, folder));
}

std::optional<ContainerSource> recordedSource(const std::string& name, int parent)
{
    // A missing entry, a file or a link fails to open with these flags and so counts as having no
    // record.
    const FileDescriptor folder(::openat(parent, name.c_str(), kFolderFlags));
    if (!folder)
        return std::nullopt;
    return recordedSource(folder.get());
}

} // namespace ContainerCopies

} // namespace vf
