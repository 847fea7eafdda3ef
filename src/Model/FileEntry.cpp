#include "Model/FileEntry.h"

#include "Model/KnownDocument.h"
#include "Support/OwnThread.h"
#include "Support/PathSpelling.h"
#include "Support/RealPath.h"
#include "Support/TypedPath.h"

#include <QCoreApplication>

#include <cerrno>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf {

// Vectors of entries grow by moving them.
static_assert(std::is_nothrow_move_constructible_v<FileEntry> && std::is_nothrow_move_assignable_v<FileEntry>);

namespace {

constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_BTIME;
// A listing must not mount what it lists.
constexpr int kNoFollow = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
constexpr int kFollow = AT_NO_AUTOMOUNT;
constexpr std::int64_t kLargeTypeScript = 4'000'000;

constexpr std::array kResourceKeys {
    FileEntry::ResourceKey::name,
    FileEntry::ResourceKey::localizedName,
    FileEntry::ResourceKey::isDirectory,
    FileEntry::ResourceKey::isPackage,
    FileEntry::ResourceKey::isHidden,
    FileEntry::ResourceKey::isSymbolicLink,
    FileEntry::ResourceKey::fileSize,
    FileEntry::ResourceKey::totalFileAllocatedSize,
    FileEntry::ResourceKey::contentModificationDate,
    FileEntry::ResourceKey::creationDate,
    FileEntry::ResourceKey::addedToDirectoryDate,
    FileEntry::ResourceKey::localizedTypeDescription,
    FileEntry::ResourceKey::contentType,
    FileEntry::ResourceKey::isVolume,
    FileEntry::ResourceKey::isAliasFile,
    FileEntry::ResourceKey::isRegularFile,
};

std::optional<struct statx> statusAt(int folder, const char* name, int flags)
{
    struct statx status {};
    if (::statx(folder, name, flags, kMask, &status) != 0)
        return std::nullopt;
    return status;
}

FileEntry::Date dateOf(const statx_timestamp& stamp)
{
    return fileTime(stamp.tv_sec, stamp.tv_nsec);
}

// The type comes from the item's kind of node, and for files from the name alone: a listing
// never reads contents.
ContentType contentTypeOf(mode_t mode, const std::string& name)
{
    static const ContentType directory = ContentType::named(QStringLiteral("inode/directory"));
    static const ContentType symlink = ContentType::named(QStringLiteral("inode/symlink"));
    static const ContentType fifo = ContentType::named(QStringLiteral("inode/fifo"));
    static const ContentType socket = ContentType::named(QStringLiteral("inode/socket"));
    static const ContentType characterDevice = ContentType::named(QStringLiteral("inode/chardevice"));
    static const ContentType blockDevice = ContentType::named(QStringLiteral("inode/blockdevice"));
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return directory;
    case S_IFLNK:
        return symlink;
    case S_IFIFO:
        return fifo;
    case S_IFSOCK:
        return socket;
    case S_IFCHR:
        return characterDevice;
    case S_IFBLK:
        return blockDevice;
    default:
        return ContentType::forFileName(name);
    }
}

// URL::pathExtension of an item with this name.
std::string_view extensionOf(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

// A folder is described by the program's own word; an unknown type has no description.
std::optional<QString> descriptionOf(ContentType type, bool isDirectory)
{
    if (!type || isDirectory || type.isDefault())
        return std::nullopt;
    return type.comment();
}

std::optional<bool> targetIsDirectory(int folder, const char* name)
{
    const auto target = statusAt(folder, name, kFollow);
    if (!target)
        return std::nullopt;
    return S_ISDIR(target->stx_mode);
}

template<class T>
void combine(std::size_t& seed, const T& value)
{
    seed ^= std::hash<T>()(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template<class T>
void combine(std::size_t& seed, const std::optional<T>& value)
{
    combine(seed, value.has_value());
    if (value)
        combine(seed, *value);
}

} // namespace

FileEntry::FileEntry(URL url, const ResourceValues& values)
{
    std::optional<bool> target;
    if (values.isSymbolicLink.value_or(false) && url.isFileURL())
        target = targetIsDirectory(AT_FDCWD, url.path().c_str());
    *this = build(std::move(url), values, target);
}

FileEntry::FileEntry(URL url, std::string name, bool isDirectory, bool isPackage, bool isHidden, bool isSymlink,
                     bool isVolume, std::optional<std::int64_t> size, std::optional<Date> modified,
                     std::optional<Date> created, std::optional<Date> added, QString kind,
                     std::optional<QMimeType> contentType, std::optional<QString> displayName, bool isAlias,
                     std::optional<bool> isRegular, bool isListed, std::optional<std::int64_t> allocatedSize)
    : m_url(std::move(url))
    , m_name(std::move(name))
    , m_isDirectory(isDirectory)
    , m_isPackage(isPackage)
    , m_isHidden(isHidden)
    , m_isSymlink(isSymlink)
    , m_isAlias(isAlias)
    , m_isRegular(isRegular.value_or(!isDirectory && !isSymlink))
    , m_isListed(isListed)
    , m_isVolume(isVolume)
    , m_size(size)
    , m_allocatedSize(allocatedSize)
    , m_modified(modified)
    , m_created(created)
    , m_added(added)
    , m_kind(std::move(kind))
    , m_contentType(ContentType::of(contentType))
{
    m_locationKey = PathSpelling::shortSpelling(m_url);
    m_displayName = displayName ? std::move(*displayName) : displayString(m_name);
}

FileEntry FileEntry::build(URL url, const ResourceValues& values, std::optional<bool> target)
{
    FileEntry entry;
    entry.m_url = std::move(url);
    entry.m_locationKey = PathSpelling::shortSpelling(entry.m_url);
    entry.m_name = values.name ? *values.name : entry.m_url.lastPathComponent();
    entry.m_displayName = values.localizedName ? *values.localizedName : displayString(entry.m_name);
    entry.m_isSymlink = values.isSymbolicLink.value_or(false);
    entry.m_isAlias = values.isAliasFile.value_or(false) && !entry.m_isSymlink;
    entry.m_isRegular = values.isRegularFile.value_or(false);
    entry.m_isListed = true;
    entry.m_isVolume = values.isVolume.value_or(false);
    entry.m_isDirectory = values.isDirectory.value_or(false);
    entry.m_isPackage = values.isPackage.value_or(false);
    if (entry.m_isSymlink && target) {
        entry.m_isDirectory = *target;
        entry.m_isPackage = false;   // Linux has no packages
    }
    entry.m_isHidden = values.isHidden ? *values.isHidden : entry.m_name.starts_with('.');
    if (entry.m_isDirectory) {
        if (entry.m_isSymlink)
            entry.m_allocatedSize = values.totalFileAllocatedSize;
    } else {
        entry.m_size = values.fileSize;
        entry.m_allocatedSize = values.totalFileAllocatedSize;
    }
    entry.m_modified = values.contentModificationDate;
    entry.m_created = values.creationDate;
    entry.m_added = values.addedToDirectoryDate;
    entry.m_kind = kind(displayString(entry.m_url.pathExtension()), entry.m_isDirectory, entry.m_isPackage,
                        values.fileSize, values.localizedTypeDescription, values.contentType);
    entry.m_contentType = ContentType::of(values.contentType);
    return entry;
}

// What build() makes of the values a statx gives, without going through them.
FileEntry FileEntry::fromStatus(URL url, std::string locationKey, std::string name, const struct statx& status,
                                std::optional<bool> target)
{
    const mode_t mode = status.stx_mode;
    FileEntry entry;
    entry.m_url = std::move(url);
    entry.m_locationKey = std::move(locationKey);
    entry.m_displayName = displayString(name);
    entry.m_isSymlink = S_ISLNK(mode);
    entry.m_isRegular = S_ISREG(mode);
#ifdef STATX_ATTR_MOUNT_ROOT
    entry.m_isVolume = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    entry.m_isDirectory = S_ISDIR(mode);
    if (entry.m_isSymlink && target)
        entry.m_isDirectory = *target;
    entry.m_isHidden = name.starts_with('.');
    std::optional<std::int64_t> fileSize;
    if (status.stx_mask & STATX_SIZE)
        fileSize = std::int64_t(status.stx_size);
    std::optional<std::int64_t> allocated;
    if (status.stx_mask & STATX_BLOCKS)
        allocated = std::int64_t(status.stx_blocks) * 512;
    if (entry.m_isDirectory) {
        if (entry.m_isSymlink)
            entry.m_allocatedSize = allocated;
    } else {
        entry.m_size = fileSize;
        entry.m_allocatedSize = allocated;
    }
    if (status.stx_mask & STATX_MTIME)
        entry.m_modified = dateOf(status.stx_mtime);
    if (status.stx_mask & STATX_BTIME)
        entry.m_created = dateOf(status.stx_btime);
    entry.m_contentType = contentTypeOf(mode, name);
    entry.m_kind = kindOf(extensionOf(name), entry.m_isDirectory, fileSize, S_ISDIR(mode), entry.m_contentType);
    entry.m_name = std::move(name);
    return entry;
}

// The kind text is the same for every item with the same extension, type and kind of node, so
// it is worked out once for each.
QString FileEntry::kindOf(std::string_view extension, bool isDirectory, std::optional<std::int64_t> size,
                          bool isDirectoryNode, ContentType type)
{
    const bool large = size && *size >= kLargeTypeScript;
    std::string key;
    key.reserve(sizeof(void*) + 2 + extension.size());
    const void* record = type ? &type.name() : nullptr;
    key.append(reinterpret_cast<const char*>(&record), sizeof record);
    key += char((isDirectory ? 1 : 0) | (large ? 2 : 0) | (isDirectoryNode ? 4 : 0));
    key += extension;
    static std::mutex mutex;
    static std::unordered_map<std::string, QString>* kinds = new std::unordered_map<std::string, QString>();
    {
        std::lock_guard lock(mutex);
        if (auto found = kinds->find(key); found != kinds->end())
            return found->second;
    }
    QString made = kind(displayString(extension), isDirectory, false, size, descriptionOf(type, isDirectoryNode), type);
    std::lock_guard lock(mutex);
    return kinds->try_emplace(std::move(key), std::move(made)).first->second;
}

FileEntry FileEntry::nameOnly(const URL& folder, const std::string& name)
{
    FileEntry entry;
    entry.m_url = folder.appendingPathComponent(name, false);
    entry.m_locationKey = PathSpelling::shortSpelling(entry.m_url);
    entry.m_name = name;
    entry.m_displayName = displayString(name);
    entry.m_isHidden = name.starts_with('.');
    entry.m_contentType = ContentType::forFileName(name);
    entry.m_kind = kindOf(extensionOf(name), false, std::nullopt, false, entry.m_contentType);
    entry.m_hasDetails = false;
    return entry;
}

std::optional<FileEntry> FileEntry::fromURL(const URL& url)
{
    if (!url.isFileURL() || url.rawPath().empty())
        return std::nullopt;
    const std::string path = url.path();
    const auto status = statusAt(AT_FDCWD, path.c_str(), kNoFollow);
    if (!status)
        return std::nullopt;
    std::optional<bool> target;
    if (S_ISLNK(status->stx_mode))
        target = targetIsDirectory(AT_FDCWD, path.c_str());
    return fromStatus(url, PathSpelling::shortSpelling(url), url.lastPathComponent(), *status, target);
}

FileEntry::FolderItems::FolderItems(URL folder)
    : folder(std::move(folder))
{
    path = this->folder.path();
    lexical = URL::lexicalPath(path);
    if (!path.ends_with('/'))
        path += '/';
    if (!lexical.ends_with('/'))
        lexical += '/';
}

std::optional<FileEntry> FileEntry::fromFolderItem(int folderDescriptor, const URL& folder, const std::string& name)
{
    return fromFolderItem(folderDescriptor, FolderItems(folder), name);
}

std::optional<FileEntry> FileEntry::fromFolderItem(int folderDescriptor, const FolderItems& folder,
                                                   const std::string& name)
{
    const auto status = statusAt(folderDescriptor, name.c_str(), kNoFollow);
    if (!status) {
        // Gone since the folder was read: left out. Anything else keeps the name listed.
        if (errno == ENOENT)
            return std::nullopt;
        return nameOnly(folder.folder, name);
    }
    std::optional<bool> target;
    if (S_ISLNK(status->stx_mode))
        target = targetIsDirectory(folderDescriptor, name.c_str());
    return fromFolderItemStatus(folder, name, *status, target);
}

FileEntry FileEntry::fromFolderItemStatus(const FolderItems& folder, const std::string& name,
                                          const struct statx& status, std::optional<bool> target)
{
    // A name from the folder is never "", "." or "..", so the item's lexical path is the folder's
    // with the name after it.
    std::string path;
    path.reserve(folder.path.size() + name.size());
    path.append(folder.path).append(name);
    URL url = URL::fileURL(path, S_ISDIR(status.stx_mode));
    path.replace(0, folder.path.size(), folder.lexical);
    std::string key = PathSpelling::systemRoots().empty() ? std::move(path) : PathSpelling::shortSpelling(path);
    return fromStatus(std::move(url), std::move(key), name, status, target);
}

unsigned FileEntry::folderItemMask() noexcept
{
    return kMask;
}

int FileEntry::folderItemFlags(bool followLink) noexcept
{
    return followLink ? kFollow : kNoFollow;
}

QString FileEntry::listName(bool showingExtension) const
{
    if (showingExtension || isFolder())
        return m_displayName;
    const std::string extension = m_url.pathExtension();
    if (extension.empty())
        return m_displayName;
    const QString suffix = QLatin1Char('.') + displayString(extension);
    if (!m_displayName.endsWith(suffix, Qt::CaseInsensitive))
        return m_displayName;
    const qsizetype start = m_displayName.size() - suffix.size();
    if (start <= 0)
        return m_displayName;
    return m_displayName.left(start);
}

std::optional<Fuzzy::Match> FileEntry::nameMatch(const QString& query) const
{
    if (auto shown = Fuzzy::match(query, m_displayName))
        return shown;
    if (auto named = Fuzzy::match(query, displayString(m_name)))
        return Fuzzy::Match {named->score, {}};
    return std::nullopt;
}

FileEntry FileEntry::with(std::optional<QString> kind, std::optional<QString> displayName) const
{
    FileEntry copy = *this;
    if (kind)
        copy.m_kind = std::move(*kind);
    if (displayName)
        copy.m_displayName = std::move(*displayName);
    copy.m_locationKey = PathSpelling::shortSpelling(copy.m_url);
    return copy;
}

std::span<const FileEntry::ResourceKey> FileEntry::resourceKeys() noexcept
{
    return kResourceKeys;
}

const QHash<QString, QString>& FileEntry::developerKinds()
{
    static const QHash<QString, QString> table = [] {
        const auto tr = [](const char* text) { return QCoreApplication::translate("FileEntry", text, "Kind of file"); };
        QHash<QString, QString> rows;
        rows.insert(QStringLiteral("ts"), tr("TypeScript source"));
        rows.insert(QStringLiteral("tsx"), tr("TypeScript JSX source"));
        rows.insert(QStringLiteral("jsx"), tr("JavaScript JSX source"));
        rows.insert(QStringLiteral("mts"), tr("TypeScript source"));
        rows.insert(QStringLiteral("rs"), tr("Rust source"));
        rows.insert(QStringLiteral("go"), tr("Go source"));
        rows.insert(QStringLiteral("kt"), tr("Kotlin source"));
        rows.insert(QStringLiteral("kts"), tr("Kotlin script"));
        rows.insert(QStringLiteral("gd"), tr("GDScript source"));
        rows.insert(QStringLiteral("dart"), tr("Dart source"));
        rows.insert(QStringLiteral("vue"), tr("Vue component"));
        rows.insert(QStringLiteral("svelte"), tr("Svelte component"));
        rows.insert(QStringLiteral("toml"), tr("TOML document"));
        rows.insert(QStringLiteral("lock"),
                    QCoreApplication::translate("FileEntry", "Lockfile", "Kind of file: a package manager’s lock file"));
        rows.insert(QStringLiteral("tf"), tr("Terraform configuration"));
        rows.insert(QStringLiteral("proto"), tr("Protocol Buffers definition"));
        return rows;
    }();
    return table;
}

QString FileEntry::kind(const QString& extension, bool isDirectory, bool isPackage, std::optional<std::int64_t> size,
                        const std::optional<QString>& system, const std::optional<QMimeType>& type)
{
    return kind(extension, isDirectory, isPackage, size, system, ContentType::of(type));
}

QString FileEntry::kind(const QString& extension, bool isDirectory, bool isPackage, std::optional<std::int64_t> size,
                        const std::optional<QString>& system, ContentType type)
{
    const QString lowered = extension.toLower();
    if (!isDirectory) {
        const auto contentType = [type] { return type.optional(); };
        if (auto known = KnownDocument::kind(lowered, contentType))
            return known->name;
        const auto found = developerKinds().constFind(lowered);
        if (found != developerKinds().constEnd()) {
            const bool large = (lowered == QLatin1String("ts") || lowered == QLatin1String("mts")) && size
                && *size >= kLargeTypeScript;
            if (!large)
                return *found;
        }
    }
    if (system)
        return *system;
    if (isDirectory && !isPackage)
        return QCoreApplication::translate("FileEntry", "Folder", "Kind of item");
    return QCoreApplication::translate("FileEntry", "Document", "Kind of item");
}

bool FileEntry::isNavigableFolder(const URL& url)
{
    if (!url.isFileURL() || url.rawPath().empty())
        return false;
    const auto status = statusAt(AT_FDCWD, url.path().c_str(), kNoFollow);
    return status && S_ISDIR(status->stx_mode);
}

FileEntry::Opening FileEntry::readOpening(const URL& url)
{
    if (!url.isFileURL() || url.rawPath().empty())
        return Opening::missing;
    const std::string resolved = RealPath::of(url.path());
    const auto status = statusAt(AT_FDCWD, resolved.c_str(), kNoFollow);
    if (!status)
        return Opening::missing;
    return S_ISDIR(status->stx_mode) ? Opening::folder : Opening::item;
}

QCoro::Task<FileEntry::Opening> FileEntry::opening(URL url)
{
    auto work = [url = std::move(url)] { return readOpening(url); };
    co_return co_await OwnThread::run(std::move(work));
}

QCoro::Task<FileEntry::Located> FileEntry::locate(URL url)
{
    auto work = [url = std::move(url)] { return Located {readOpening(url), TypedPath::location(url)}; };
    co_return co_await OwnThread::run(std::move(work));
}

URL FileEntry::openedFolder(const URL& url)
{
    if (!url.isFileURL() || url.rawPath().empty())
        return url;
    const std::string path = url.path();
    const auto status = statusAt(AT_FDCWD, path.c_str(), kNoFollow);
    if (!status || !S_ISLNK(status->stx_mode))
        return url;
    const std::string resolved = RealPath::of(path);
    if (URL::lexicalPath(resolved) == url.lexicallyStandardized().path())
        return url;
    const URL target = URL::fileURL(resolved, true);
    return isNavigableFolder(target) ? target : url;
}

QCoro::Task<std::optional<FileEntry>> FileEntry::read(URL url)
{
    auto work = [url = std::move(url)] { return fromURL(url); };
    co_return co_await OwnThread::run(std::move(work));
}

QCoro::Task<std::vector<FileEntry>> FileEntry::localizedNames(std::vector<FileEntry> entries, CancelToken token)
{
    auto work = [entries = std::move(entries), token]() mutable {
        for (FileEntry& entry : entries) {
            if (token.isCancelled())
                break;
            if (!entry.isDirectory() && !entry.isPackage())
                continue;
            // The shown name of a folder is its name; it is read again so a folder that is gone
            // keeps the name it was listed with.
            if (statusAt(AT_FDCWD, entry.url().path().c_str(), kNoFollow))
                entry = entry.with(std::nullopt, displayString(entry.url().lastPathComponent()));
        }
        return std::move(entries);
    };
    co_return co_await OwnThread::run(std::move(work));
}

std::size_t FileEntry::hash() const noexcept
{
    std::size_t seed = 0;
    combine(seed, m_url);
    combine(seed, m_locationKey);
    combine(seed, m_name);
    combine(seed, std::size_t(qHash(m_displayName)));
    combine(seed, m_isDirectory);
    combine(seed, m_isPackage);
    combine(seed, m_isHidden);
    combine(seed, m_isSymlink);
    combine(seed, m_isAlias);
    combine(seed, m_isRegular);
    combine(seed, m_isListed);
    combine(seed, m_isVolume);
    combine(seed, m_size);
    combine(seed, m_allocatedSize);
    const auto ticks = [](const std::optional<Date>& date) {
        return date ? std::optional<long long>(date->time_since_epoch().count()) : std::nullopt;
    };
    combine(seed, ticks(m_modified));
    combine(seed, ticks(m_created));
    combine(seed, ticks(m_added));
    combine(seed, std::size_t(qHash(m_kind)));
    combine(seed, m_contentType ? std::optional<std::size_t>(qHash(m_contentType.name())) : std::nullopt);
    combine(seed, m_hasDetails);
    return seed;
}

} // namespace vf
