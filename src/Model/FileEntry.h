#pragma once

#include "Model/ContentType.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Support/FileTime.h"
#include "Support/Fuzzy.h"
#include "Support/SharedValue.h"

#include <QHash>
#include <QMimeType>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct statx;

namespace vf {

// One listed file, folder, link or volume. An immutable value, equal and hashed over all of its
// fields, so two reads of one file with a different size or date are different values.
class FileEntry {
public:
    // Microseconds: a nanosecond clock ends in 1677 and 2262.
    using Date = FileTime;

    // What a path opens as.
    enum class Opening {
        folder,    // a directory that is not a package
        item,      // a file, or a package
        missing,   // the path cannot be read
    };

    struct Located {
        Opening opening;
        URL url;
    };

    // The facts read for every entry, in the order they are read.
    enum class ResourceKey {
        name,
        localizedName,
        isDirectory,
        isPackage,
        isHidden,
        isSymbolicLink,
        fileSize,
        totalFileAllocatedSize,
        contentModificationDate,
        creationDate,
        addedToDirectoryDate,
        localizedTypeDescription,
        contentType,
        isVolume,
        isAliasFile,
        isRegularFile,
    };

    // The values of those keys for one item; absent when the system has no value.
    struct ResourceValues {
        std::optional<std::string> name;
        std::optional<QString> localizedName;
        std::optional<bool> isDirectory;
        std::optional<bool> isPackage;
        std::optional<bool> isHidden;
        std::optional<bool> isSymbolicLink;
        std::optional<std::int64_t> fileSize;
        std::optional<std::int64_t> totalFileAllocatedSize;
        std::optional<Date> contentModificationDate;
        std::optional<Date> creationDate;
        std::optional<Date> addedToDirectoryDate;
        std::optional<QString> localizedTypeDescription;
        std::optional<QMimeType> contentType;
        std::optional<bool> isVolume;
        std::optional<bool> isAliasFile;
        std::optional<bool> isRegularFile;
    };

    // Builds the entry from read values. Only for a symbolic link does it touch the disk: the
    // link's target decides whether the entry is a directory. Never fails.
    FileEntry(URL url, const ResourceValues& values);

    // Field by field, for rows that are not read from the disk (placeholders, search hits). An
    // absent display name is the name; an absent isRegular is true for anything that is neither
    // a directory nor a symbolic link.
    FileEntry(URL url, std::string name, bool isDirectory, bool isPackage, bool isHidden, bool isSymlink,
              bool isVolume, std::optional<std::int64_t> size, std::optional<Date> modified,
              std::optional<Date> created, std::optional<Date> added, QString kind,
              std::optional<QMimeType> contentType, std::optional<QString> displayName, bool isAlias = false,
              std::optional<bool> isRegular = std::nullopt, bool isListed = true,
              std::optional<std::int64_t> allocatedSize = std::nullopt);

    // Reads the item at the URL (a final symbolic link is not followed); none when it cannot be
    // read. Blocks.
    static std::optional<FileEntry> fromURL(const URL& url);
    // What the items of one folder share, worked out once for all of them.
    struct Parent;
    struct FolderItems {
        explicit FolderItems(URL folder);
        URL folder;
        std::string path;        // the folder's path ending in "/"
        std::string lexical;     // its lexical path ending in "/"
        SharedValue<Parent> parent;   // what its entries share
    };

    // Reads the item `name` of an open folder whose location is `folder`, relative to the
    // descriptor, so the folder's path is not resolved again. None when the item is gone; an item
    // whose values cannot be read (no search permission on the folder, an I/O error) is its name
    // alone (see hasDetails). Blocks.
    static std::optional<FileEntry> fromFolderItem(int folderDescriptor, const URL& folder, const std::string& name);
    static std::optional<FileEntry> fromFolderItem(int folderDescriptor, const FolderItems& folder,
                                                   const std::string& name);
    // The same from the item's status already read (statx without following a final link, with
    // the fields a listing asks for) and, for a link, whether its target is a directory. No disk
    // access: a listing reads on one thread and builds entries on another.
    static FileEntry fromFolderItemStatus(const FolderItems& folder, const std::string& name,
                                          const struct statx& status, std::optional<bool> targetIsDirectory);
    // The statx mask and flags fromFolderItemStatus expects.
    static unsigned folderItemMask() noexcept;
    static int folderItemFlags(bool followLink) noexcept;
    // An item of the folder known by its name only: no size, no dates, not a folder, the kind its
    // name gives.
    static FileEntry nameOnly(const URL& folder, const std::string& name);

    // Made from the folder the entry shares with the others of its listing and its name.
    URL url() const;
    // The short spelling of the lexical path: what the listing finds the item by.
    std::string locationKey() const;
    // locationKey() == key, without making the key.
    bool hasLocationKey(std::string_view key) const noexcept;
    // The URL's stored path without its trailing "/", in two pieces the entry holds (valid while
    // it lives): what sorting compares last, without making the path.
    struct PathPieces {
        std::string_view head;
        std::string_view tail;
        std::string joined() const;
        friend bool operator<(const PathPieces& a, const PathPieces& b) noexcept;
    };
    PathPieces pathPieces() const noexcept;
    // The item's name as bytes (a Linux name need not be UTF-8).
    const std::string& name() const noexcept { return m_name; }
    // The name's display string unless another display name was given.
    QString displayName() const;
    bool isDirectory() const noexcept { return has(Flag::isDirectory); }
    bool isPackage() const noexcept { return has(Flag::isPackage); }
    bool isHidden() const noexcept { return has(Flag::isHidden); }
    bool isSymlink() const noexcept { return has(Flag::isSymlink); }
    bool isAlias() const noexcept { return has(Flag::isAlias); }
    bool isRegular() const noexcept { return has(Flag::isRegular); }
    bool isListed() const noexcept { return has(Flag::isListed); }
    bool isVolume() const noexcept { return has(Flag::isVolume); }
    std::optional<std::int64_t> size() const noexcept { return present(Flag::hasSize, m_size); }
    std::optional<std::int64_t> allocatedSize() const noexcept { return present(Flag::hasAllocatedSize, m_allocatedSize); }
    std::optional<Date> modified() const noexcept { return date(Flag::hasModified, m_modified); }
    std::optional<Date> created() const noexcept { return date(Flag::hasCreated, m_created); }
    std::optional<Date> added() const noexcept;
    const QString& kind() const noexcept;
    std::optional<QMimeType> contentType() const { return m_contentType.optional(); }
    // False for an item known by its name only, whose values could not be read.
    bool hasDetails() const noexcept { return has(Flag::hasDetails); }

    // A directory that browsing enters (packages are opened instead).
    bool isFolder() const noexcept { return isDirectory() && !isPackage(); }

    // The name shown in list rows: without the URL's extension unless extensions are shown or
    // the entry is a folder.
    QString listName(bool showingExtension) const;
    // The typed text matched against the display name, else against the name (then with no
    // positions, since those would not fit the shown text).
    std::optional<Fuzzy::Match> nameMatch(const QString& query) const;
    // The displayed name when it is not the name's own text, else none.
    const QString* unusualDisplayName() const noexcept;
    // The same match for a name and its unusual displayed name (none when there is none).
    static std::optional<Fuzzy::Match> nameMatch(const QString& query, const std::string& name, const QString* unusual);
    // A copy with the kind and/or the display name replaced.
    FileEntry with(std::optional<QString> kind, std::optional<QString> displayName) const;

    static std::span<const ResourceKey> resourceKeys() noexcept;
    // Kind texts of developer files, by lower-case extension.
    static const QHash<QString, QString>& developerKinds();
    // The kind text shown for an item; no disk access.
    static QString kind(const QString& extension, bool isDirectory, bool isPackage, std::optional<std::int64_t> size,
                        const std::optional<QString>& system, const std::optional<QMimeType>& type);

    // Blocking. True when the item itself (a link is not followed) is a directory and no package.
    static bool isNavigableFolder(const URL& url);
    // Blocking. What the path opens as, with symbolic links in it resolved.
    static Opening readOpening(const URL& url);
    // readOpening on a thread of its own.
    static QCoro::Task<Opening> opening(URL url);
    // readOpening and the typed location of the URL, on a thread of its own.
    static QCoro::Task<Located> locate(URL url);
    // Blocking. The folder that opening the URL shows: a link to an enterable folder is replaced
    // by its target, anything else is the URL itself.
    static URL openedFolder(const URL& url);
    // fromURL on a thread of its own.
    static QCoro::Task<std::optional<FileEntry>> read(URL url);
    // The entries with the display names of folders and packages read again, same length and
    // order; after cancellation the rest pass unchanged.
    static QCoro::Task<std::vector<FileEntry>> localizedNames(std::vector<FileEntry> entries, CancelToken token = {});

    friend bool operator==(const FileEntry& a, const FileEntry& b) noexcept;
    std::size_t hash() const noexcept;

private:
    enum class Flag : std::uint16_t {
        isDirectory = 1 << 0,
        isPackage = 1 << 1,
        isHidden = 1 << 2,
        isSymlink = 1 << 3,
        isAlias = 1 << 4,
        isRegular = 1 << 5,
        isListed = 1 << 6,
        isVolume = 1 << 7,
        hasDetails = 1 << 8,
        hasSize = 1 << 9,
        hasAllocatedSize = 1 << 10,
        hasModified = 1 << 11,
        hasCreated = 1 << 12,
        hasAdded = 1 << 13,
        urlIsDirectory = 1 << 14,   // the URL ends in "/"
    };
    // What the few entries that are not their parent's path and their name hold besides.
    struct Unusual;

    FileEntry() = default;
    bool has(Flag flag) const noexcept { return (m_flags & std::uint16_t(flag)) != 0; }
    void set(Flag flag, bool on) noexcept
    {
        m_flags = on ? std::uint16_t(m_flags | std::uint16_t(flag)) : std::uint16_t(m_flags & ~std::uint16_t(flag));
    }
    std::optional<std::int64_t> present(Flag flag, std::int64_t value) const noexcept
    {
        return has(flag) ? std::optional<std::int64_t>(value) : std::nullopt;
    }
    std::optional<Date> date(Flag flag, std::int64_t ticks) const noexcept
    {
        return has(flag) ? std::optional<Date>(Date(Date::duration(ticks))) : std::nullopt;
    }
    void setSize(std::optional<std::int64_t> size) noexcept;
    void setAllocatedSize(std::optional<std::int64_t> size) noexcept;
    void setModified(std::optional<Date> date) noexcept;
    void setCreated(std::optional<Date> date) noexcept;
    void setAdded(std::optional<Date> date);
    // Holds what is unusual, or nothing when all of it is usual.
    void keep(Unusual unusual);
    // Takes the URL and its location key, kept as the parent and the name where they are that
    // (`known` is tried first as the parent); the name must be set before.
    void place(const URL& url, std::string_view locationKey, const SharedValue<Parent>& known = {});
    void setDisplayName(const QString& displayName);

    // `targetIsDirectory`: for a symbolic link, whether its target is a directory (none when the
    // target could not be read).
    static FileEntry build(URL url, const ResourceValues& values, std::optional<bool> targetIsDirectory);
    // Without its location (see place()).
    static FileEntry fromStatus(std::string name, const struct statx& status, std::optional<bool> targetIsDirectory);
    static QString kind(const QString& extension, bool isDirectory, bool isPackage, std::optional<std::int64_t> size,
                        const std::optional<QString>& system, ContentType type);
    // kind() of an item read from the disk, one text for all items alike; `isDirectoryNode` is the
    // item itself, not a link's target.
    static const QString* kindOf(std::string_view extension, bool isDirectory, std::optional<std::int64_t> size,
                                 bool isDirectoryNode, ContentType type);

    // A listing holds many entries: each keeps its name and shares its folder, its kind text and
    // its type with the others.
    SharedValue<Parent> m_parent;   // none when the URL is unusual
    SharedValue<Unusual> m_unusual;
    std::string m_name;
    const QString* m_kind = nullptr;   // one text per distinct kind, kept for the process; none: ""
    ContentType m_contentType;
    std::int64_t m_size = 0;
    std::int64_t m_allocatedSize = 0;
    std::int64_t m_modified = 0;   // ticks of Date
    std::int64_t m_created = 0;   // the date added is unusual (no Linux file system keeps it)
    std::uint16_t m_flags = std::uint16_t(Flag::isListed) | std::uint16_t(Flag::hasDetails);
};

struct FileEntry::Parent {
    std::string path;   // ends in "/"
    std::string key;    // the location key of the folder, ending in "/"
};

struct FileEntry::Unusual {
    std::optional<URL> url;   // one that is not the parent's path and the name
    std::optional<std::string> locationKey;   // one that is not the parent's key and the name
    std::optional<QString> displayName;   // one that is not the name's display string
    std::int64_t added = 0;   // ticks of Date, when the entry has one

    friend bool operator==(const Unusual&, const Unusual&) = default;
};

} // namespace vf

template<>
struct std::hash<vf::FileEntry> {
    std::size_t operator()(const vf::FileEntry& entry) const noexcept { return entry.hash(); }
};
