#pragma once

#include "Model/ContentType.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Support/FileTime.h"
#include "Support/Fuzzy.h"

#include <QHash>
#include <QMimeType>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <cstdint>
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
    struct FolderItems {
        explicit FolderItems(URL folder);
        URL folder;
        std::string path;        // the folder's path ending in "/"
        std::string lexical;     // its lexical path ending in "/"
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

    const URL& url() const noexcept { return m_url; }
    const std::string& locationKey() const noexcept { return m_locationKey; }
    // The item's name as bytes (a Linux name need not be UTF-8).
    const std::string& name() const noexcept { return m_name; }
    const QString& displayName() const noexcept { return m_displayName; }
    bool isDirectory() const noexcept { return m_isDirectory; }
    bool isPackage() const noexcept { return m_isPackage; }
    bool isHidden() const noexcept { return m_isHidden; }
    bool isSymlink() const noexcept { return m_isSymlink; }
    bool isAlias() const noexcept { return m_isAlias; }
    bool isRegular() const noexcept { return m_isRegular; }
    bool isListed() const noexcept { return m_isListed; }
    bool isVolume() const noexcept { return m_isVolume; }
    std::optional<std::int64_t> size() const noexcept { return m_size; }
    std::optional<std::int64_t> allocatedSize() const noexcept { return m_allocatedSize; }
    std::optional<Date> modified() const noexcept { return m_modified; }
    std::optional<Date> created() const noexcept { return m_created; }
    std::optional<Date> added() const noexcept { return m_added; }
    const QString& kind() const noexcept { return m_kind; }
    std::optional<QMimeType> contentType() const { return m_contentType.optional(); }
    // False for an item known by its name only, whose values could not be read.
    bool hasDetails() const noexcept { return m_hasDetails; }

    // A directory that browsing enters (packages are opened instead).
    bool isFolder() const noexcept { return m_isDirectory && !m_isPackage; }

    // The name shown in list rows: without the URL's extension unless extensions are shown or
    // the entry is a folder.
    QString listName(bool showingExtension) const;
    // The typed text matched against the display name, else against the name (then with no
    // positions, since those would not fit the shown text).
    std::optional<Fuzzy::Match> nameMatch(const QString& query) const;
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

    friend bool operator==(const FileEntry& a, const FileEntry& b) = default;
    std::size_t hash() const noexcept;

private:
    FileEntry() = default;
    // `targetIsDirectory`: for a symbolic link, whether its target is a directory (none when the
    // target could not be read).
    static FileEntry build(URL url, const ResourceValues& values, std::optional<bool> targetIsDirectory);
    static FileEntry fromStatus(URL url, std::string locationKey, std::string name, const struct statx& status,
                                std::optional<bool> targetIsDirectory);
    static QString kind(const QString& extension, bool isDirectory, bool isPackage, std::optional<std::int64_t> size,
                        const std::optional<QString>& system, ContentType type);
    // kind() of an item read from the disk; `isDirectoryNode` is the item itself, not a link's target.
    static QString kindOf(std::string_view extension, bool isDirectory, std::optional<std::int64_t> size,
                          bool isDirectoryNode, ContentType type);

    URL m_url;
    std::string m_locationKey;
    std::string m_name;
    QString m_displayName;
    bool m_isDirectory = false;
    bool m_isPackage = false;
    bool m_isHidden = false;
    bool m_isSymlink = false;
    bool m_isAlias = false;
    bool m_isRegular = false;
    bool m_isListed = true;
    bool m_isVolume = false;
    std::optional<std::int64_t> m_size;
    std::optional<std::int64_t> m_allocatedSize;
    std::optional<Date> m_modified;
    std::optional<Date> m_created;
    std::optional<Date> m_added;
    QString m_kind;
    ContentType m_contentType;
    bool m_hasDetails = true;
};

} // namespace vf

template<>
struct std::hash<vf::FileEntry> {
    std::size_t operator()(const vf::FileEntry& entry) const noexcept { return entry.hash(); }
};
