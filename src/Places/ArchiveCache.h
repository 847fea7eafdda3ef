#pragma once

#include "Platform/URL.h"

#include <QDateTime>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vf::SecureStorage {
class Context;
}

namespace vf {

// Archives opened as folders are unpacked into root/<key>/contents; root/<key>/source records
// the archive once the unpack finished. Every operation may run on any thread. One per process,
// made by the service container: the sources it learnt are shared by all its users.
class ArchiveCache {
public:
    static constexpr std::int64_t sizeLimit = 10'737'418'240;
    static constexpr double defaultAge = 86'400;
    // An entry without a recorded source (an unpack that never finished) lives this long.
    static constexpr double unfinishedAge = 3'600;

    struct Lookup {
        URL folder;
        bool finished = false;
    };
    struct Containing {
        URL archive;
        URL top;
    };

    // The cache lives in the "Archives" folder of the storage's caches folder.
    explicit ArchiveCache(std::shared_ptr<const SecureStorage::Context> storage);
    ArchiveCache(const ArchiveCache&) = delete;
    ArchiveCache& operator=(const ArchiveCache&) = delete;
    ~ArchiveCache();

    URL root() const;
    bool contains(const URL& url) const;
    // The "contents" folder that belongs to the archive: named by a digest of its resolved path,
    // device, inode, size and change times. None when the archive cannot be examined.
    std::optional<URL> folder(const URL& archive) const;
    // That folder, when its entry records this archive as its source and the folder exists.
    std::optional<URL> existing(const URL& archive) const;
    // The finished copy (marked as used now), else the folder to unpack into.
    std::optional<Lookup> lookup(const URL& archive) const;
    void touch(const URL& folder) const;
    // Whether the folder's unpack finished, as far as this process knows.
    bool isFinished(const URL& folder) const;
    // Records the archive as the source of the folder and sets aside other entries of the archive.
    // Throws PosixError when the record cannot be written.
    void finish(const URL& folder, const URL& archive) const;
    // Renames a direct entry of the root out of the way and removes it in the background.
    std::optional<URL> setAside(const URL& entry) const;
    std::optional<Containing> archive(const URL& containing) const;
    // Where a cached item is shown: below the archive's own path.
    std::optional<URL> apparentURL(const URL& url) const;
    // Removes entries older than `age` seconds, entries whose archive is gone and unfinished ones
    // older than an hour, then the least recently used until the rest fit in `limit` bytes. Entries
    // whose "contents" path is in `keeping` stay and do not count.
    void prune(double age = defaultAge, const std::set<std::string>& keeping = {}, std::int64_t limit = sizeLimit) const;
    // Removes one direct entry of the root at once, without following any link inside it.
    void remove(const URL& entry) const;
    // The allocated bytes of a tree, links not followed.
    static std::int64_t size(const URL& folder);

private:
    struct State;
    explicit ArchiveCache(std::shared_ptr<State> state);

    // Shared with the removals it leaves running in the background.
    std::shared_ptr<State> m_state;
};

} // namespace vf
