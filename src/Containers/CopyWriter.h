#pragma once

#include "Containers/ListedEntry.h"
#include "Files/FileIdentity.h"
#include "Platform/URL.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

} // namespace vf::CopyWriter
