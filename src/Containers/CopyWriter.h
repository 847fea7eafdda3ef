#pragma once

#include "ContainerEngine/ContainerEngine.h"
#include "Containers/ListedEntry.h"
#include "Containers/StopFlag.h"
#include "Files/FileIdentity.h"
#include "Platform/URL.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

// Brings a local copy folder in line with a listing of the folder it mirrors (a container's or
// a server's): placeholders for files (sized and dated, without read or write bits), folders,
// links kept inside the copy. Also the marks and times of fetched items and the fetched-byte
// loop. Everything works relative to an opened folder and never follows a link inside the copy
// tree. Names are bytes. Synchronous and blocking; no state but the quarantine value.
namespace vf::CopyWriter {

// Names of fetches still running: neither written nor removed by a listing.
inline constexpr char fetchPrefix[] = ".vellfiles-fetch-";
inline constexpr char quarantineAttribute[] = "user.com.apple.quarantine";
inline constexpr char modifiedAttribute[] = "user.dev.vellfiles.modified";
// The listed size of a placeholder that the file system could not make that long.
inline constexpr char sizeAttribute[] = "user.dev.vellfiles.size";

using Contents = std::map<std::string, QByteArray>;
using Folding = std::function<std::string(const std::string&)>;

// Applies the listing to the folder and gives the placeholders worth fetching at once, in
// listing order. `containerPath` is the folder's path inside ("/" for the top); `top` the copy's
// top folder (for links to folders); `expected` the identity the folder must still have.
// Throws FileError (readNoPermission when the folder cannot be opened, writeNoPermission when a
// file cannot be created, writeUnknown when it cannot be put in place, writeOutOfSpace) or
// PosixError ESTALE when the folder is no longer the expected one.
std::vector<URL> apply(const std::vector<ListedEntry>& entries, const Contents& contents, const URL& folder,
                       std::string_view containerPath, const std::optional<URL>& top,
                       const std::optional<FileIdentity>& expected);

void writeFolder(const ListedEntry& entry, int fd, const std::optional<struct stat>& found);
// True when a placeholder is in place afterwards.
bool writeFile(const ListedEntry& entry, int fd, const std::optional<struct stat>& found, const QByteArray* data);
// Removes the item, a folder with everything in it; errors are ignored.
void removeAt(int dir, const std::string& name);
// The key under which the folder's file system compares names.
Folding folding(int fd);
std::optional<std::string> linkTarget(const std::string& name, int fd);
void setLinkTimes(int fd, const std::string& name, const std::optional<QDateTime>& date);
// Creates a chain of 1 ... 64 folders of acceptable names below `base` (never closed here).
void makeFolders(int base, const std::vector<std::string>& parts);
// The containers' rule for files taken at once: others may read, at most 1 MiB each, 2000 files
// and 64 MiB in all.
bool fetchesEagerly(std::int64_t size, std::uint32_t mode, std::int64_t bytes, std::int64_t count);
// A safe name that does not belong to a running fetch.
bool isAcceptable(std::string_view name);
// ".vellfiles-fetch-" and a new upper-case UUID.
std::string temporaryName();
// Whole seconds of a listed time: 0 when absent, not finite, or 1e11 seconds or more from 1970.
std::int64_t seconds(const std::optional<QDateTime>& date);
// Seconds since 1970 of a listed time, none when absent or out of range.
std::optional<double> timeOf(const std::optional<QDateTime>& date);

// Marks an item as downloaded; ENOTSUP is no failure. Throws FileError writeNoPermission.
void markDownloaded(int fd);
// The mark every fetched item of this run carries, made once.
const std::string& quarantine();
// The value the system itself would write for a download; none on Linux, which has no such
// facility, so the fallback below is used.
std::optional<std::string> systemQuarantine();
// "0281;" + hex seconds + ";VellFiles;" + upper-case UUID.
std::string fallbackQuarantine(std::int64_t secondsSince1970, const std::string& uuid);
// (mode & 0155) | 0400: owner read always, nobody writes.
std::uint32_t readable(std::uint32_t mode);
// Access and modification time of the descriptor; nothing for an absent or out-of-range time.
void setTimes(int fd, std::optional<double> seconds);
// Records the folder's listed time on it and sets its times.
void remember(std::optional<double> seconds, int fd);
// Puts back the folder's times from its recorded time.
void restoreTimes(int fd);
// Writes every byte; throws FileError writeOutOfSpace.
void writeAll(const QByteArray& data, int fd);
// The size a placeholder stands for: its listed size where the file system cut it, else its length.
std::int64_t listedSize(int dir, const std::string& name, const struct stat& status);

// Writes fetched bytes in order into a new file, leaving whole zero blocks as holes so that a
// sparse file stays sparse. An incomplete block is held back until the next bytes complete it.
class SparseWriter {
public:
    explicit SparseWriter(int fd) noexcept : m_fd(fd) {}
    // Throws FileError writeOutOfSpace.
    void write(QByteArrayView data);
    // Writes what is held back and gives the file its whole length (a hole at its end has none
    // until then). Throws FileError writeOutOfSpace.
    void finish();

private:
    void writeBlocks(const char* at, std::int64_t count);

    int m_fd;
    std::int64_t m_offset = 0;   // bytes written or skipped, not those held back
    QByteArray m_held;
};
// Refuses, before anything is written, a file of `size` bytes the folder's disk has no room for:
// FileError writeOutOfSpace (ENOSPC).
void checkRoom(int dir, std::int64_t size);

// Replaces the placeholder at `url` with the content of `containerPath` in container `id`, fetched
// as an archive; dropped without an error when the placeholder changed or went meanwhile. Throws
// FileError readNoPermission when the placeholder's folder cannot be opened, and what the
// descriptor form throws.
void fetchFile(const ContainerEngine& engine, const QString& id, const std::string& containerPath, const URL& url,
               const StopFlag& stop);
// The same for `name` in the open folder `dir` (owned by the caller). Throws FileError
// writeNoPermission or writeOutOfSpace, the engine request's ContainerAPIError, and notFound
// when the archive's first entry is not a file.
void fetchFile(const ContainerEngine& engine, const QString& id, const std::string& containerPath, int dir,
               const std::string& name, const StopFlag& stop);

// Writes the archive of the container folder `containerPath` into its copy `folder` with real
// contents: files, folders and links; files already fetched with the same size and time stay;
// items the archive no longer holds go. Throws FileError readNoPermission when the folder cannot
// be opened, ContainerAPIError notFound for an empty archive or one whose top is not a folder,
// transport(closed) for one cut short, tooManyEntries past `entryLimit` entries (what was written
// until then stays), and the errors of writing.
inline constexpr std::int64_t treeEntryLimit = 1'000'000;
void writeTree(const ContainerEngine& engine, const QString& id, const std::string& containerPath, const URL& folder,
               const StopFlag& stop, std::int64_t entryLimit = treeEntryLimit);
// The path without its leading "/" characters: how an archive names the items of "/".
std::string streamName(std::string_view path);
// The rest of `path` after `base` and a "/"; the whole path for an empty base; none when the path
// is not below `base`.
std::optional<std::string_view> relative(std::string_view path, std::string_view base);
// Opens the folders `parts` one below the other from `base`, which itself is never closed; `base`
// for no parts, none when one does not open. The caller closes what it gets unless it is `base`.
std::optional<int> openPath(int base, std::span<const std::string> parts);
// Removes from the folder tree every item whose key (`prefix` + folded name) `keeping` lacks;
// running fetches stay.
void sweep(int fd, const std::string& prefix, const std::map<std::string, std::string>& keeping, const Folding& folded);

} // namespace vf::CopyWriter
