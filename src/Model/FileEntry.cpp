/*
 * Turns statx results or ready-made resource values into entries that hold an item's name,
 * location, dates, sizes, content type and kind text. Listing items pass from a status through
 * fromStatus() and are then given a location, which is usually a parent record shared with their
 * neighbours plus the name; a whole URL or key is kept only where those two cannot rebuild it.
 * Rare values sit in a separate record that exists only while something in it differs from the
 * default. Kind texts are interned for the life of the process, so entries hold and compare
 * pointers to them. The calls that return tasks run their blocking work through OwnThread.
 */
#include "Model/FileEntry.h"

#include "Model/KnownDocument.h"
#include "Support/OwnThread.h"
#include "Support/PathSpelling.h"
#include "Support/RealPath.h"
#include "Support/TypedPath.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf {

// Vectors of entries grow by moving them.
static_assert(std::is_nothrow_move_constructible_v<FileEntry> && std::is_nothrow_move_assignable_v<FileEntry>);

namespace {

// The fields asked of every statx here. A file system may fill in fewer, so fromStatus() checks
// stx_mask before it uses a size, block count or date.
constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_BTIME;
// A listing must not mount what it lists.
constexpr int kNoFollow = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
// Without AT_SYMLINK_NOFOLLOW the status describes what a link points to, which is how
// targetIsDirectory() looks through it.
constexpr int kFollow = AT_NO_AUTOMOUNT;
// In bytes. From this size on, "ts" and "mts" files lose their developer kind in kind(), and
// kindOf() caches them apart from smaller ones.
constexpr std::int64_t kLargeTypeScript = 4'000'000;

// These are the values build() reads, one key for each. A value that build() starts to read needs
// its key here too, or callers that fetch by resourceKeys() will leave it empty.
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

// A relative name is looked up from the `folder` descriptor, or from the working directory with
// AT_FDCWD. On failure errno is still that of statx, and fromFolderItem() reads it straight after
// the call, so nothing that may change errno belongs between the two.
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
    // Each asked of the database the first time a node of its kind is met: a folder of plain files
    // never reads the descriptions of the others.
    switch (mode & S_IFMT) {
    case S_IFDIR: {
        // Initialization of a local static runs once even when several threads read folders at the
        // same time, so no lock is needed here or in the cases below.
        static const ContentType directory = ContentType::named(QStringLiteral("inode/directory"));
        return directory;
    }
    case S_IFLNK: {
        static const ContentType symlink = ContentType::named(QStringLiteral("inode/symlink"));
        return symlink;
    }
    case S_IFIFO: {
        static const ContentType fifo = ContentType::named(QStringLiteral("inode/fifo"));
        return fifo;
    }
    case S_IFSOCK: {
        static const ContentType socket = ContentType::named(QStringLiteral("inode/socket"));
        return socket;
    }
    case S_IFCHR: {
        static const ContentType characterDevice = ContentType::named(QStringLiteral("inode/chardevice"));
        return characterDevice;
    }
    case S_IFBLK: {
        static const ContentType blockDevice = ContentType::named(QStringLiteral("inode/blockdevice"));
        return blockDevice;
    }
    // Regular files arrive here, as does a mode whose type bits match none of the cases above.
    default:
        return ContentType::forFileName(name);
    }
}

// URL::pathExtension of an item with this name.
std::string_view extensionOf(std::string_view name)
{
    const auto dot = name.rfind('.');
    // "a.tar.gz" gives "gz", while ".profile" (dot at 0) and "notes." (nothing after the dot) give
    // none. The result is a view into `name` and must not outlive it.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

// A folder is described by the program's own word; an unknown type has no description.
std::optional<QString> descriptionOf(ContentType type, bool isDirectory)
{
    // None lets kind() fall through to its own "Folder" or "Document". kindOf() passes whether the
    // node itself is a folder, so a link to a folder can still get the description of a link.
    if (!type || isDirectory || type.isDefault())
        return std::nullopt;
    return type.comment();
}

// None when the target cannot be read, as with a dangling link. The entry then goes by the link's
// own mode and is no folder.
std::optional<bool> targetIsDirectory(int folder, const char* name)
{
    const auto target = statusAt(folder, name, kFollow);
    if (!target)
        return std::nullopt;
    return S_ISDIR(target->stx_mode);
}

// Together with std::equal_to<>, is_transparent lets a map with std::string keys be searched by a
// string_view, so a lookup in kindOf() builds no string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};

// The shifted seed goes into each step, so the order of the calls matters: the same values
// combined in another order give another hash.
template<class T>
void combine(std::size_t& seed, const T& value)
{
    seed ^= std::hash<T>()(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Presence is mixed in first, which keeps an absent value apart from one that is present but zero
// or empty.
template<class T>
void combine(std::size_t& seed, const std::optional<T>& value)
{
    combine(seed, value.has_value());
    if (value)
        combine(seed, *value);
}

} // namespace

namespace {

// The key is made to end in "/", as the paths handed in by place() and FolderItems do, so that key
// plus name is an item's location key with no separator to add.
SharedValue<FileEntry::Parent> makeParent(std::string_view path)
{
    std::string key = PathSpelling::shortSpelling(URL::lexicalPath(path));
    if (!key.ends_with('/'))
        key += '/';
    return SharedValue<FileEntry::Parent>::make(FileEntry::Parent {std::string(path), std::move(key)});
}

// Entries read one by one (a watcher's report, a search) mostly come from the folder of the one
// before: they share it.
SharedValue<FileEntry::Parent> parentAt(std::string_view path)
{
    // One record per thread needs no lock. Only the latest folder is remembered, so reads that
    // alternate between two folders make a new record each time.
    thread_local SharedValue<FileEntry::Parent> last;
    if (!last || last->path != path)
        last = makeParent(path);
    return last;
}

// One text per distinct kind for the life of the process; a listing's entries share a few.
const QString* internedKind(const QString& kind)
{
    // No text is kept as null, which FileEntry::kind() turns back into an empty string.
    if (kind.isEmpty())
        return nullptr;
    static std::mutex mutex;
    // Allocated once and not freed, so the pointers handed out stay valid even while statics are
    // destroyed at exit. The set's elements keep their address when it rehashes.
    static auto* kinds = new std::unordered_set<QString>();
    std::lock_guard lock(mutex);
    // For a text already present, insert() gives the element that is there, so equal texts give
    // equal pointers. operator== relies on that.
    return &*kinds->insert(kind).first;
}

} // namespace

// Reads the disk only for a symbolic link in a file URL, to learn whether it leads to a folder.
// That has to happen before `url` is moved into build().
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
    : m_name(std::move(name))
    , m_kind(internedKind(kind))
    , m_contentType(ContentType::of(contentType))
{
    set(Flag::isDirectory, isDirectory);
    set(Flag::isPackage, isPackage);
    set(Flag::isHidden, isHidden);
    set(Flag::isSymlink, isSymlink);
    set(Flag::isAlias, isAlias);
    set(Flag::isRegular, isRegular.value_or(!isDirectory && !isSymlink));
    set(Flag::isListed, isListed);
    set(Flag::isVolume, isVolume);
    setSize(size);
    setAllocatedSize(allocatedSize);
    setModified(modified);
    setCreated(created);
    setAdded(added);
    // Needs m_name in place: place() compares the URL's last component with it, and
    // setDisplayName() the shown name.
    place(url, PathSpelling::shortSpelling(url));
    if (displayName)
        setDisplayName(*displayName);
}

// An absent size is stored as 0 with the flag cleared, so an empty file (0, flag set) differs from
// an unknown size (0, flag clear), and operator== can compare the raw fields.
void FileEntry::setSize(std::optional<std::int64_t> size) noexcept
{
    set(Flag::hasSize, size.has_value());
    m_size = size.value_or(0);
}

void FileEntry::setAllocatedSize(std::optional<std::int64_t> size) noexcept
{
    set(Flag::hasAllocatedSize, size.has_value());
    m_allocatedSize = size.value_or(0);
}

// Kept as a bare tick count of Date's clock, 0 when absent. The flag tells a missing date from the
// epoch itself.
void FileEntry::setModified(std::optional<Date> date) noexcept
{
    set(Flag::hasModified, date.has_value());
    m_modified = date ? date->time_since_epoch().count() : 0;
}

void FileEntry::setCreated(std::optional<Date> date) noexcept
{
    set(Flag::hasCreated, date.has_value());
    m_created = date ? date->time_since_epoch().count() : 0;
}

// Presence is a flag like that of the other dates, but the ticks live in the Unusual record, so an
// entry without such a date needs no record for it.
void FileEntry::setAdded(std::optional<Date> date)
{
    set(Flag::hasAdded, date.has_value());
    const std::int64_t ticks = date ? date->time_since_epoch().count() : 0;
    // Covers an unchanged date, and also the epoch: its 0 ticks need no record, because the flag
    // set above already marks it as present.
    if ((m_unusual ? m_unusual->added : 0) == ticks)
        return;
    // The record is copied, changed and put back through keep(), here as in place() and
    // setDisplayName(), so the other values in it survive and keep() can drop it once it is all
    // defaults.
    Unusual unusual = m_unusual ? *m_unusual : Unusual {};
    unusual.added = ticks;
    keep(std::move(unusual));
}

std::optional<FileEntry::Date> FileEntry::added() const noexcept
{
    return date(Flag::hasAdded, m_unusual ? m_unusual->added : 0);
}

// A record equal to the default is dropped. operator== depends on this: it treats a missing record
// and an existing one as different, so a record of defaults would make equal entries unequal.
void FileEntry::keep(Unusual unusual)
{
    if (unusual == Unusual {})
        m_unusual.reset();
    else
        m_unusual = SharedValue<Unusual>::make(std::move(unusual));
}

// A file URL "<parent>/<name>" (a folder's with one "/" after it) whose key is the parent's key
// and the name is kept as the parent and the name alone; anything else is kept whole.
void FileEntry::place(const URL& url, std::string_view locationKey, const SharedValue<Parent>& known)
{
    // Starts from the present record so that the added date and display name survive; only the URL
    // and key are decided anew.
    Unusual unusual = m_unusual ? *m_unusual : Unusual {};
    unusual.url.reset();
    unusual.locationKey.reset();
    m_parent.reset();
    set(Flag::urlIsDirectory, false);
    // Any other URL leaves `body` empty, so no slash is found below and the URL is kept whole.
    std::string_view body = url.isFileURL() ? std::string_view(url.rawPath()) : std::string_view();
    // The size check leaves the root "/" as it is instead of stripping it to nothing.
    const bool directory = body.size() > 1 && body.back() == '/';
    if (directory)
        body.remove_suffix(1);
    const auto slash = body.rfind('/');
    // "/home/a/docs/" with the name "docs" has the body "/home/a/docs" and splits into "/home/a/"
    // and "docs", the flag recording the last slash. The root has nothing after its slash, and an
    // empty name is refused, so it is kept whole.
    if (slash != std::string_view::npos && body.substr(slash + 1) == m_name && !m_name.empty()) {
        const std::string_view path = body.substr(0, slash + 1);
        // A record handed in is used only if its path is exactly this item's folder; otherwise
        // parentAt() finds or makes one.
        m_parent = known && known->path == path ? known : parentAt(path);
        set(Flag::urlIsDirectory, directory);
        // With the sizes equal, a matching start and end together cover the key exactly, so it can
        // be rebuilt from the parent's key and the name. A key spelled in another way is stored
        // whole.
        if (!(locationKey.size() == m_parent->key.size() + m_name.size() && locationKey.starts_with(m_parent->key)
              && locationKey.ends_with(m_name)))
            unusual.locationKey = std::string(locationKey);
    } else {
        unusual.url = url;
        unusual.locationKey = std::string(locationKey);
    }
    keep(std::move(unusual));
}

// A name that reads the same as m_name is stored as none, so m_name must be set first. A later
// change of m_name would change what displayName() gives for such an entry.
void FileEntry::setDisplayName(const QString& displayName)
{
    Unusual unusual = m_unusual ? *m_unusual : Unusual {};
    if (displayName == displayString(m_name))
        unusual.displayName.reset();
    else
        unusual.displayName = displayName;
    keep(std::move(unusual));
}

// Null when the shown name is simply the file's name. The pointer leads into the entry's record
// and lasts no longer than that record.
const QString* FileEntry::unusualDisplayName() const noexcept
{
    return m_unusual && m_unusual->displayName ? &*m_unusual->displayName : nullptr;
}

// Built anew at each call unless the URL was kept whole, so a caller that needs it several times
// does better to hold the result.
URL FileEntry::url() const
{
    if (m_unusual && m_unusual->url)
        return *m_unusual->url;
    // An entry that place() has not seen yet has no location, and gives an empty URL.
    if (!m_parent)
        return URL();
    std::string path;
    path.reserve(m_parent->path.size() + m_name.size() + 1);
    path.append(m_parent->path).append(m_name);
    if (has(Flag::urlIsDirectory))
        path += '/';
    return URL::fileURL(path);
}

// The rebuilt key has no "/" at its end, even for a folder whose URL has one.
std::string FileEntry::locationKey() const
{
    if (m_unusual && m_unusual->locationKey)
        return *m_unusual->locationKey;
    if (!m_parent)
        return {};
    std::string key;
    key.reserve(m_parent->key.size() + m_name.size());
    key.append(m_parent->key).append(m_name);
    return key;
}

// Gives the same answer as comparing with locationKey(), but builds no string. A change to how
// keys are put together must be made in both.
bool FileEntry::hasLocationKey(std::string_view key) const noexcept
{
    if (m_unusual && m_unusual->locationKey)
        return *m_unusual->locationKey == key;
    if (!m_parent)
        return key.empty();
    return key.size() == m_parent->key.size() + m_name.size() && key.starts_with(m_parent->key)
        && key.ends_with(m_name);
}

// The pieces are views into the entry's parent, name or stored URL, so they must not be used once
// the entry is changed or gone.
FileEntry::PathPieces FileEntry::pathPieces() const noexcept
{
    if (m_unusual && m_unusual->url) {
        std::string_view path = m_unusual->url->rawPath();
        // Strips the slashes at the end, so a whole URL gives the same form as a split one, whose
        // name has none. The root keeps its single "/".
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        return {path, {}};
    }
    if (!m_parent)
        return {};
    return {m_parent->path, m_name};
}

std::string FileEntry::PathPieces::joined() const
{
    std::string path;
    path.reserve(head.size() + tail.size());
    path.append(head).append(tail);
    return path;
}

bool operator<(const FileEntry::PathPieces& a, const FileEntry::PathPieces& b) noexcept
{
    // Byte by byte over the joined pieces, as std::string compares.
    std::size_t i = 0;
    const std::size_t aSize = a.head.size() + a.tail.size();
    const std::size_t bSize = b.head.size() + b.tail.size();
    const auto at = [](const FileEntry::PathPieces& p, std::size_t n) {
        // Bytes compare as unsigned, so UTF-8 bytes from 0x80 up sort after ASCII. Position 3 of
        // "/a/" and "b" is the first byte of the tail; where the split lies has no effect on the
        // order.
        return static_cast<unsigned char>(n < p.head.size() ? p.head[n] : p.tail[n - p.head.size()]);
    };
    for (; i < aSize && i < bSize; ++i) {
        if (at(a, i) != at(b, i))
            return at(a, i) < at(b, i);
    }
    // When one path is the start of the other, the shorter one comes first.
    return aSize < bSize;
}

QString FileEntry::displayName() const
{
    if (const QString* unusual = unusualDisplayName())
        return *unusual;
    return displayString(m_name);
}

// The reference stays valid after the entry is gone, since it names either an interned text or the
// static empty one.
const QString& FileEntry::kind() const noexcept
{
    static const QString none;
    return m_kind ? *m_kind : none;
}

FileEntry FileEntry::build(URL url, const ResourceValues& values, std::optional<bool> target)
{
    FileEntry entry;
    // The name comes first because place() and setDisplayName() below both compare with it.
    entry.m_name = values.name ? *values.name : url.lastPathComponent();
    entry.place(url, PathSpelling::shortSpelling(url));
    if (values.localizedName)
        entry.setDisplayName(*values.localizedName);
    const bool isSymlink = values.isSymbolicLink.value_or(false);
    entry.set(Flag::isSymlink, isSymlink);
    entry.set(Flag::isAlias, values.isAliasFile.value_or(false) && !isSymlink);
    entry.set(Flag::isRegular, values.isRegularFile.value_or(false));
    entry.set(Flag::isListed, true);
    entry.set(Flag::isVolume, values.isVolume.value_or(false));
    bool isDirectory = values.isDirectory.value_or(false);
    bool isPackage = values.isPackage.value_or(false);
    // A link to a folder counts as a folder itself. If the target is unknown, what the values say
    // about the link stands.
    if (isSymlink && target) {
        isDirectory = *target;
        isPackage = false;   // Linux has no packages
    }
    entry.set(Flag::isDirectory, isDirectory);
    entry.set(Flag::isPackage, isPackage);
    entry.set(Flag::isHidden, values.isHidden ? *values.isHidden : entry.m_name.starts_with('.'));
    // A folder gets no sizes of its own, a link to a folder gets only the allocated size, and
    // everything else gets both.
    if (isDirectory) {
        if (isSymlink)
            entry.setAllocatedSize(values.totalFileAllocatedSize);
    } else {
        entry.setSize(values.fileSize);
        entry.setAllocatedSize(values.totalFileAllocatedSize);
    }
    entry.setModified(values.contentModificationDate);
    entry.setCreated(values.creationDate);
    entry.setAdded(values.addedToDirectoryDate);
    entry.m_kind = internedKind(kind(displayString(url.pathExtension()), isDirectory, isPackage, values.fileSize,
                                     values.localizedTypeDescription, values.contentType));
    entry.m_contentType = ContentType::of(values.contentType);
    return entry;
}

// What build() makes of the values a statx gives, without going through them.
FileEntry FileEntry::fromStatus(std::string name, const struct statx& status, std::optional<bool> target)
{
    // The result has no location yet: both callers, fromURL() and fromFolderItemStatus(), must set
    // the parent or call place() before handing it out.
    const mode_t mode = status.stx_mode;
    FileEntry entry;
    const bool isSymlink = S_ISLNK(mode);
    entry.set(Flag::isSymlink, isSymlink);
    entry.set(Flag::isRegular, S_ISREG(mode));
#ifdef STATX_ATTR_MOUNT_ROOT
    // The attribute counts only if stx_attributes_mask says that it is supported. Otherwise a
    // clear bit would mean nothing, and the item is taken as no volume.
    entry.set(Flag::isVolume, (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
                                  && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0);
#endif
    // The target decides only for a link whose target could be read; everything else goes by its
    // own mode.
    const bool isDirectory = isSymlink && target ? *target : S_ISDIR(mode);
    entry.set(Flag::isDirectory, isDirectory);
    entry.set(Flag::isHidden, name.starts_with('.'));
    std::optional<std::int64_t> fileSize;
    if (status.stx_mask & STATX_SIZE)
        fileSize = std::int64_t(status.stx_size);
    std::optional<std::int64_t> allocated;
    // statx counts blocks in units of 512 bytes whatever the file system's block size: 8 blocks
    // are 4,096 bytes.
    if (status.stx_mask & STATX_BLOCKS)
        allocated = std::int64_t(status.stx_blocks) * 512;
    if (isDirectory) {
        if (isSymlink)
            entry.setAllocatedSize(allocated);
    } else {
        entry.setSize(fileSize);
        entry.setAllocatedSize(allocated);
    }
    if (status.stx_mask & STATX_MTIME)
        entry.setModified(dateOf(status.stx_mtime));
    // Inodes made without a birth time (ext4 images written by some tools) still report one, as
    // the epoch itself: that is no date the item was made.
    if ((status.stx_mask & STATX_BTIME) && (status.stx_btime.tv_sec != 0 || status.stx_btime.tv_nsec != 0))
        entry.setCreated(dateOf(status.stx_btime));
    entry.m_contentType = contentTypeOf(mode, name);
    // Both the link's view and the node's view of "folder" are passed, since they differ for a
    // link to a folder. The extension is a view into `name`, so the name may be moved into the
    // entry only after this.
    entry.m_kind = kindOf(extensionOf(name), isDirectory, fileSize, S_ISDIR(mode), entry.m_contentType);
    entry.m_name = std::move(name);
    return entry;
}

// The kind text is the same for every item with the same extension, type and kind of node, so
// it is worked out once for each.
const QString* FileEntry::kindOf(std::string_view extension, bool isDirectory, std::optional<std::int64_t> size,
                                 bool isDirectoryNode, ContentType type)
{
    // The kind text depends on the size only through this one bit: 3,999,999 bytes is not large,
    // 4,000,000 is, and an unknown size is not. If kind() came to use the size in another way, the
    // cache key would have to carry that too.
    const bool large = size && *size >= kLargeTypeScript;
    // Names are at most 255 bytes: a longer extension comes from no listing and is not kept.
    char buffer[sizeof(void*) + 1 + 256];
    if (extension.size() > 256)
        return internedKind(
            kind(displayString(extension), isDirectory, false, size, descriptionOf(type, isDirectoryNode), type));
    // The type goes into the key by the address of its name, or as null for no type. This needs
    // that address to stand for one type as long as the tables last, which is the life of the
    // process.
    const void* record = type ? &type.name() : nullptr;
    std::memcpy(buffer, &record, sizeof record);
    // A plain folder gives 1 + 4 = 5, a link to a folder 1, a large file 2. The extension follows
    // these fixed-size parts, so the key needs no separator.
    buffer[sizeof record] = char((isDirectory ? 1 : 0) | (large ? 2 : 0) | (isDirectoryNode ? 4 : 0));
    // An empty view may hold no pointer at all, which memcpy must not be given.
    if (!extension.empty())
        std::memcpy(buffer + sizeof record + 1, extension.data(), extension.size());
    // The key is raw bytes and may contain zeros, so its length must travel with it; it is no C
    // string.
    const std::string_view key(buffer, sizeof record + 1 + extension.size());
    // Each thread keeps what it was answered (answers never change), so a listing's builders meet
    // the shared table and its lock once per kind.
    thread_local std::unordered_map<std::string, const QString*, TextHash, std::equal_to<>> seen;
    if (auto found = seen.find(key); found != seen.end())
        return found->second;
    static std::mutex mutex;
    static auto* kinds = new std::unordered_map<std::string, const QString*, TextHash, std::equal_to<>>();
    const QString* known = nullptr;
    {
        std::lock_guard lock(mutex);
        if (auto found = kinds->find(key); found != kinds->end())
            known = found->second;
    }
    if (!known) {
        // Made outside the lock, so other threads can look up their kinds meanwhile. Two threads
        // may make the same kind at once: try_emplace() keeps the first, and internedKind() gives
        // both the same pointer anyway.
        const QString* made = internedKind(
            kind(displayString(extension), isDirectory, false, size, descriptionOf(type, isDirectoryNode), type));
        std::lock_guard lock(mutex);
        known = kinds->try_emplace(std::string(key), made).first->second;
    }
    seen.emplace(std::string(key), known);
    return known;
}

// For an item that is there but whose status cannot be read, for example for lack of permission.
// It passes as a file typed by its name, without sizes or dates, and the cleared hasDetails tells
// it from an item that was read.
FileEntry FileEntry::nameOnly(const URL& folder, const std::string& name)
{
    FileEntry entry;
    const URL url = folder.appendingPathComponent(name, false);
    entry.m_name = name;
    entry.place(url, PathSpelling::shortSpelling(url));
    entry.set(Flag::isHidden, name.starts_with('.'));
    entry.m_contentType = ContentType::forFileName(name);
    entry.m_kind = kindOf(extensionOf(name), false, std::nullopt, false, entry.m_contentType);
    entry.set(Flag::hasDetails, false);
    return entry;
}

// Describes a link itself, with only the folder question answered by its target. None for anything
// but a file URL with a path, and for an item that cannot be read. Blocks on the disk.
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
    FileEntry entry = fromStatus(url.lastPathComponent(), *status, target);
    entry.place(url, PathSpelling::shortSpelling(url));
    return entry;
}

FileEntry::FolderItems::FolderItems(URL folder)
    : folder(std::move(folder))
{
    // `this->` is needed: the plain name is the parameter, which has already been moved from.
    path = this->folder.path();
    lexical = URL::lexicalPath(path);
    // Both spellings end in "/", so a name can be appended directly. The root already does and is
    // not doubled.
    if (!path.ends_with('/'))
        path += '/';
    if (!lexical.ends_with('/'))
        lexical += '/';
    // Made once here and shared by the folder's items, which spares each of them the search in
    // parentAt().
    parent = makeParent(path);
}

// Works out the folder's spellings at every call. For many items of one folder, make one
// FolderItems and use the overload below.
std::optional<FileEntry> FileEntry::fromFolderItem(int folderDescriptor, const URL& folder, const std::string& name)
{
    return fromFolderItem(folderDescriptor, FolderItems(folder), name);
}

// The descriptor must be open on the same folder that `folder` names: the values are read through
// the one and the location is built from the other.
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
    FileEntry entry = fromStatus(name, status, target);
    // A name from the folder is never "", "." or ".." and holds no "/", so the item's path is the
    // folder's with the name after it, and so is its key where the folder's key is its lexical path.
    if (folder.parent->key == folder.lexical && PathSpelling::systemRoots().empty()) {
        entry.m_parent = folder.parent;
        // Goes by the node itself, so the URL of a link to a folder has no slash at its end
        // although isDirectory is set for it.
        entry.set(Flag::urlIsDirectory, S_ISDIR(status.stx_mode));
        return entry;
    }
    std::string path;
    path.reserve(folder.path.size() + name.size());
    path.append(folder.path).append(name);
    const URL url = URL::fileURL(path, S_ISDIR(status.stx_mode));
    // The URL is already made, so the string is reused: the folder's part is exchanged for its
    // lexical spelling, and the location key is worked out from that.
    path.replace(0, folder.path.size(), folder.lexical);
    entry.place(url, PathSpelling::shortSpelling(path), folder.parent);
    return entry;
}

// For callers that make the statx call themselves and hand the result to fromFolderItemStatus():
// with this mask the status holds the same fields as one read here.
unsigned FileEntry::folderItemMask() noexcept
{
    return kMask;
}

// The item's own status is read with false. For a link, a second status read with true tells
// whether the target is a folder.
int FileEntry::folderItemFlags(bool followLink) noexcept
{
    return followLink ? kFollow : kNoFollow;
}

// Only files lose their extension. With the URL ending in "notes.txt" and the shown name
// "Notes.TXT", the suffix has 4 characters of 9, so the first 5 remain: "Notes".
QString FileEntry::listName(bool showingExtension) const
{
    QString shown = displayName();
    if (showingExtension || isFolder())
        return shown;
    const std::string extension = url().pathExtension();
    if (extension.empty())
        return shown;
    const QString suffix = QLatin1Char('.') + displayString(extension);
    // A display name need not end with the file's extension; such a name is shown whole.
    if (!shown.endsWith(suffix, Qt::CaseInsensitive))
        return shown;
    const qsizetype start = shown.size() - suffix.size();
    // A shown name that is nothing but the extension, such as ".txt", stays as it is instead of
    // becoming empty.
    if (start <= 0)
        return shown;
    shown.truncate(start);
    return shown;
}

std::optional<Fuzzy::Match> FileEntry::nameMatch(const QString& query) const
{
    return nameMatch(query, m_name, unusualDisplayName());
}

std::optional<Fuzzy::Match> FileEntry::nameMatch(const QString& query, const std::string& name, const QString* unusual)
{
    const QString named = displayString(name);
    if (auto shown = Fuzzy::match(query, unusual ? *unusual : named))
        return shown;
    if (!unusual)
        return std::nullopt;
    // A query may also meet the real name behind a different shown one. Only the score is passed
    // on, because the rest of the match belongs to a text that is not the one shown.
    if (auto match = Fuzzy::match(query, named))
        return Fuzzy::Match {match->score, {}};
    return std::nullopt;
}

FileEntry FileEntry::with(std::optional<QString> kind, std::optional<QString> displayName) const
{
    FileEntry copy = *this;
    // No value keeps the present kind, while an empty text clears it.
    if (kind)
        copy.m_kind = internedKind(*kind);
    if (displayName)
        copy.setDisplayName(*displayName);
    const URL url = copy.url();
    // A copy of its own is needed, because place() takes the parent by reference and resets
    // m_parent before it looks at it. Passing copy.m_parent directly would hand it an empty one.
    const SharedValue<Parent> parent = copy.m_parent;
    copy.place(url, PathSpelling::shortSpelling(url), parent);
    return copy;
}

std::span<const FileEntry::ResourceKey> FileEntry::resourceKeys() noexcept
{
    return kResourceKeys;
}

// The keys must be in lower case, since kind() looks up the lowered extension.
const QHash<QString, QString>& FileEntry::developerKinds()
{
    // Translated at the first call and then kept, so a translation installed later does not change
    // these texts.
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

// The first answer wins: a known document, then a developer kind, then the system's description,
// then "Folder" or "Document". Folders skip the first two, so a folder named "app.ts" is not
// called source code.
QString FileEntry::kind(const QString& extension, bool isDirectory, bool isPackage, std::optional<std::int64_t> size,
                        const std::optional<QString>& system, ContentType type)
{
    const QString lowered = extension.toLower();
    if (!isDirectory) {
        // Passed as a function, so the type is converted only if KnownDocument::kind() calls it.
        const auto contentType = [type] { return type.optional(); };
        if (auto known = KnownDocument::kind(lowered, contentType))
            return known->name;
        const auto found = developerKinds().constFind(lowered);
        if (found != developerKinds().constEnd()) {
            // A "ts" file of 5,000,000 bytes goes on to the system's description, or to "Document"
            // without one; an "rs" file of that size remains "Rust source".
            const bool large = (lowered == QLatin1String("ts") || lowered == QLatin1String("mts")) && size
                && *size >= kLargeTypeScript;
            if (!large)
                return *found;
        }
    }
    if (system)
        return *system;
    // A package without a description is called "Document", like a file.
    if (isDirectory && !isPackage)
        return QCoreApplication::translate("FileEntry", "Folder", "Kind of item");
    return QCoreApplication::translate("FileEntry", "Document", "Kind of item");
}

// The link is not followed, so a link to a folder gives false; openedFolder() resolves it first.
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
    // Links are resolved before the status is read, so a link to a folder answers as a folder
    // although the status call itself follows none.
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

// Both answers come from the same piece of work, so the caller waits for one thread instead of
// two.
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
    // Only a link as the last part of the path matters here. Anything else, even an item that
    // cannot be read, comes back unchanged, and the failure is left to whoever opens it.
    if (!status || !S_ISLNK(status->stx_mode))
        return url;
    const std::string resolved = RealPath::of(path);
    // If the resolved path equals the URL's own lexical path there is nothing to exchange, and the
    // caller's spelling is kept.
    if (URL::lexicalPath(resolved) == url.lexicallyStandardized().path())
        return url;
    const URL target = URL::fileURL(resolved, true);
    // A link to a file or to nothing keeps its own URL, so a changed result stands for a folder
    // that was there when it was read.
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
            // Cancellation throws nothing here: the entries not yet reached come back as they were
            // given, so the result has as many as the input, in the same order.
            if (token.isCancelled())
                break;
            if (!entry.isDirectory() && !entry.isPackage())
                continue;
            // The shown name of a folder is its name; it is read again so a folder that is gone
            // keeps the name it was listed with.
            if (statusAt(AT_FDCWD, entry.url().path().c_str(), kNoFollow))
                entry = entry.with(std::nullopt, displayString(entry.url().lastPathComponent()));
        }
        // The captured vector is a member of the closure, not a local variable, so without
        // std::move it would be copied. The work can therefore run only once.
        return std::move(entries);
    };
    co_return co_await OwnThread::run(std::move(work));
}

bool operator==(const FileEntry& a, const FileEntry& b) noexcept
{
    // Equal folders may have separate records, made by different threads or reads, so the paths
    // are compared when the records differ. The key is derived from the path and needs no
    // comparison.
    const auto sameParent = [&] { return a.m_parent == b.m_parent || (a.m_parent && b.m_parent && a.m_parent->path == b.m_parent->path); };
    const auto sameUnusual = [&] { return a.m_unusual == b.m_unusual || (a.m_unusual && b.m_unusual && *a.m_unusual == *b.m_unusual); };
    // Absent values are kept as 0 and kind texts once each, so the fields compare as they are.
    return a.m_flags == b.m_flags && a.m_size == b.m_size && a.m_allocatedSize == b.m_allocatedSize
        && a.m_modified == b.m_modified && a.m_created == b.m_created
        && a.m_kind == b.m_kind && a.m_contentType == b.m_contentType && a.m_name == b.m_name && sameParent()
        && sameUnusual();
}

// Must agree with operator==: parent and kind go in by their text and not by address, and a field
// may be added here only if the comparison looks at it too.
std::size_t FileEntry::hash() const noexcept
{
    std::size_t seed = 0;
    combine(seed, m_parent ? std::optional<std::string_view>(m_parent->path) : std::nullopt);
    if (m_unusual) {
        combine(seed, m_unusual->url);
        combine(seed, m_unusual->locationKey);
        combine(seed, m_unusual->displayName ? std::optional<std::size_t>(qHash(*m_unusual->displayName)) : std::nullopt);
        combine(seed, m_unusual->added);
    }
    combine(seed, m_name);
    combine(seed, m_flags);
    combine(seed, m_size);
    combine(seed, m_allocatedSize);
    combine(seed, m_modified);
    combine(seed, m_created);
    combine(seed, std::size_t(qHash(kind())));
    combine(seed, m_contentType ? std::optional<std::size_t>(qHash(m_contentType.name())) : std::nullopt);
    return seed;
}

} // namespace vf
