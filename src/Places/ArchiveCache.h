#pragma once

#include "Platform/URL.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace vf::ArchiveCache {

// Archives opened as folders are unpacked into root/<key>/contents; root/<key>/source records
// the archive once the unpack finished. Every operation may run on any thread.
inline constexpr std::int64_t sizeLimit = 10'737'418'240;
inline constexpr double defaultAge = 86'400;
// An entry without a recorded source (an unpack that never finished) lives this long.
inline constexpr double unfinishedAge = 3'600;

struct Lookup {
    URL folder;
    bool finished = false;
};
struct Containing {
    URL archive;
    URL top;
};

URL root();
bool contains(const URL& url);
// The "contents" folder that belongs to the archive: named by a digest of its resolved path,
// device, inode, size and change times. None when the archive cannot be examined.
std::optional<URL> folder(const URL& archive);
// That folder, when its entry records this archive as its source and the folder exists.
std::optional<URL> existing(const URL& archive);
// The finished copy (marked as used now), else the folder to unpack into.
std::optional<Lookup> lookup(const URL& archive);
void touch(const URL& folder);
// Whether the folder's unpack finished, as far as this process knows.
bool isFinished(const URL& folder);
// Records the archive as the source of the folder and sets aside other entries of the archive.
// Throws PosixError when the record cannot be written.
void finish(const URL& folder, const URL& archive);
// Renames a direct entry of the root out of the way and removes it in the background.
std::optional<URL> setAside(const URL& entry);
std::optional<Containing> archive(const URL& containing);
// Where a cached item is shown: below the archive's own path.
std::optional<URL> apparentURL(const URL& url);
// Removes entries older than `age` seconds, entries whose archive is gone and unfinished ones
// older than an hour, then the least recently used until the rest fit in `limit` bytes. Entries
// whose "contents" path is in `keeping` stay and do not count.
void prune(double age = defaultAge, const std::set<std::string>& keeping = {}, std::int64_t limit = sizeLimit);
// Removes one direct entry of the root at once, without following any link inside it.
void remove(const URL& entry);
// The allocated bytes of a tree, links not followed.
std::int64_t size(const URL& folder);

} // namespace vf::ArchiveCache
