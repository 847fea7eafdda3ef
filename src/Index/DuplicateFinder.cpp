#include "Index/DuplicateFinder.h"

#include "Index/IndexStore.h"
#include "Support/Saturating.h"
#include "Platform/PageBuffer.h"
#include "Support/Sha256.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

std::int64_t DuplicateGroup::reclaimable() const noexcept
{
    const auto extra = paths.empty() ? std::int64_t(0) : std::int64_t(paths.size()) - 1;
    return saturatingMultiply(extra, std::max<std::int64_t>(size, 0));
}

namespace DuplicateFinder {

namespace {

using Digest = Sha256::Digest;

// Directories, links, hidden, noise and deleted entries are never candidates; packages are.
constexpr std::uint16_t skipped = IndexStore::Flag::directory | IndexStore::Flag::symlink
    | IndexStore::Flag::hidden | IndexStore::Flag::noise | IndexStore::Flag::deleted;

bool sameStamps(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The finder's calls out, made one at a time whichever thread asks; a cancellation seen once
// stops every thread.
class Caller {
public:
    Caller(const Progress& progress, const IsCancelled& isCancelled)
        : m_progress(progress), m_isCancelled(isCancelled)
    {
    }

    bool cancelled()
    {
        if (m_stop.load(std::memory_order_relaxed))
            return true;
        if (!m_isCancelled)
            return false;
        std::lock_guard lock(m_mutex);
        if (m_isCancelled())
            m_stop.store(true, std::memory_order_relaxed);
        return m_stop.load(std::memory_order_relaxed);
    }
    void progress(std::int64_t done, std::int64_t total)
    {
        std::lock_guard lock(m_mutex);
        m_done = done;
        if (m_progress)
            m_progress(done, total);
    }
    // One more group handled: the counts reported only ever grow.
    void handled(std::int64_t total)
    {
        std::lock_guard lock(m_mutex);
        ++m_done;
        if (m_progress)
            m_progress(m_done, total);
    }

private:
    const Progress& m_progress;
    const IsCancelled& m_isCancelled;
    std::mutex m_mutex;
    std::int64_t m_done = 0;
    std::atomic<bool> m_stop = false;
};

// A file opened for hashing: a regular file of the expected size and identity, opened without
// following a link and without blocking on a FIFO that replaced it.
class OpenFile {
public:
    OpenFile(const std::string& path, std::int64_t expectedSize, const struct stat& seen)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return;
        if (::fstat(fd, &m_opened) != 0 || !S_ISREG(m_opened.st_mode) || m_opened.st_size != expectedSize
            || m_opened.st_dev != seen.st_dev || m_opened.st_ino != seen.st_ino) {
            ::close(fd);
            return;
        }
        if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        m_fd = fd;
    }
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const noexcept { return m_fd; }
    // Whether the file is as it was when opened: a rewrite in place of the same size changes its
    // modification or change time, and what was hashed may then be half old, half new.
    bool unchanged() const
    {
        struct stat now {};
        return ::fstat(m_fd, &now) == 0 && sameStamps(now, m_opened);
    }

private:
    int m_fd = -1;
    struct stat m_opened {};
};

class Hasher {
public:
    Hasher(const ReadAt& read, Caller& caller)
        : m_read(read), m_caller(caller), m_buffer(std::size_t(fullChunk))
    {
    }

    // Exactly `count` bytes at `offset`, or none.
    std::optional<std::span<const std::byte>> readExactly(int fd, std::int64_t count, std::int64_t offset)
    {
        std::int64_t got = 0;
        while (got < count) {
            const ssize_t n = readAt(fd, m_buffer.span().subspan(std::size_t(got), std::size_t(count - got)),
                                     offset + got);
            if (n <= 0)
                return std::nullopt;
            got += n;
        }
        return std::span<const std::byte>(m_buffer.data(), std::size_t(count));
    }

    std::optional<Digest> quickHash(const std::string& path, std::int64_t size, const struct stat& seen)
    {
        OpenFile file(path, size, seen);
        if (file.fd() < 0)
            return std::nullopt;
        Sha256 hash;
        const std::int64_t head = std::min(size, quickChunk);
        // An empty file has nothing to read and so no hash.
        if (head <= 0)
            return std::nullopt;
        std::optional<std::span<const std::byte>> bytes = readExactly(file.fd(), head, 0);
        if (!bytes)
            return std::nullopt;
        hash.update(*bytes);
        if (size > quickChunk) {
            bytes = readExactly(file.fd(), quickChunk, size - quickChunk);
            if (!bytes)
                return std::nullopt;
            hash.update(*bytes);
        }
        if (!file.unchanged())
            return std::nullopt;
        return hash.finish();
    }

    std::optional<Digest> fullHash(const std::string& path, std::int64_t size, const struct stat& seen)
    {
        if (m_caller.cancelled())
            return std::nullopt;
        OpenFile file(path, size, seen);
        if (file.fd() < 0)
            return std::nullopt;
        Sha256 hash;
        std::int64_t total = 0;
        for (;;) {
            if (m_caller.cancelled())
                return std::nullopt;
            const ssize_t n = readAt(file.fd(), m_buffer.span(), total);
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            if (n > size - total)
                return std::nullopt;
            hash.update(m_buffer.span().first(std::size_t(n)));
            total += n;
        }
        if (total != size || m_caller.cancelled() || !file.unchanged())
            return std::nullopt;
        return hash.finish();
    }

private:
    ssize_t readAt(int fd, std::span<std::byte> into, std::int64_t offset)
    {
        for (;;) {
            const ssize_t n = m_read ? m_read(fd, into, off_t(offset)) : ::pread(fd, into.data(), into.size(), offset);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

    const ReadAt& m_read;
    Caller& m_caller;
    PageBuffer m_buffer;
};

struct Seen {
    const std::string* path;
    struct stat status;
};

// Paths grouped by a digest, the groups in the order their first path came.
std::vector<std::vector<const Seen*>> byDigest(const std::vector<std::pair<const Seen*, Digest>>& hashed)
{
    std::map<Digest, std::size_t> index;
    std::vector<std::vector<const Seen*>> groups;
    for (const auto& [file, digest] : hashed) {
        const auto [at, isNew] = index.try_emplace(digest, groups.size());
        if (isNew)
            groups.emplace_back();
        groups[at->second].push_back(file);
    }
    return groups;
}

// One size group's confirmed groups; none when cancelled (the caller then answers nothing).
std::vector<DuplicateGroup> confirm(const CandidateGroup& group, Hasher& hasher, Caller& caller)
{
    std::vector<DuplicateGroup> confirmed;
    if (group.size() < 2)
        return confirmed;
    const std::int64_t size = group.front().size;

    // Identity: a second path to a file already seen is a hard link, not a copy.
    std::vector<Seen> files;
    std::vector<std::pair<dev_t, ino_t>> identities;
    for (const Candidate& candidate : group) {
        if (caller.cancelled())
            return {};
        struct stat status {};
        if (::lstat(candidate.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != size)
            continue;
        const std::pair identity(status.st_dev, status.st_ino);
        if (std::ranges::find(identities, identity) != identities.end())
            continue;
        identities.push_back(identity);
        files.push_back({&candidate.path, status});
    }
    if (files.size() < 2)
        return confirmed;

    std::vector<std::pair<const Seen*, Digest>> quick;
    for (const Seen& file : files) {
        if (caller.cancelled())
            return {};
        if (std::optional<Digest> digest = hasher.quickHash(*file.path, size, file.status))
            quick.emplace_back(&file, *digest);
    }
    for (const std::vector<const Seen*>& same : byDigest(quick)) {
        if (same.size() < 2)
            continue;
        std::vector<std::vector<const Seen*>> sets;
        if (size <= 2 * quickChunk) {
            // The two ranges covered every byte.
            sets.push_back(same);
        } else {
            std::vector<std::pair<const Seen*, Digest>> full;
            for (const Seen* file : same) {
                if (caller.cancelled())
                    return {};
                if (std::optional<Digest> digest = hasher.fullHash(*file->path, size, file->status))
                    full.emplace_back(file, *digest);
            }
            sets = byDigest(full);
        }
        for (const std::vector<const Seen*>& set : sets) {
            if (set.size() < 2)
                continue;
            DuplicateGroup found {size, {}};
            for (const Seen* file : set)
                found.paths.push_back(*file->path);
            std::ranges::sort(found.paths);
            confirmed.push_back(std::move(found));
        }
    }
    return confirmed;
}

} // namespace

std::vector<CandidateGroup> candidates(const IndexStore& store, std::int64_t minSize, const IsCancelled& isCancelled)
{
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    if (cancelled())
        return {};
    return store.read([&](const IndexStore::Storage& s) -> std::vector<CandidateGroup> {
        std::unordered_map<std::int64_t, std::vector<std::int32_t>> bySize;
        const std::int32_t count = s.count();
        for (std::int32_t id = 0; id < count; ++id) {
            if (id % 1024 == 0 && cancelled())
                return {};
            if ((s.flags[std::size_t(id)] & skipped) || s.size[std::size_t(id)] < minSize)
                continue;
            bySize[s.size[std::size_t(id)]].push_back(id);
        }
        std::vector<std::int64_t> sizes;
        for (const auto& [size, ids] : bySize)
            if (ids.size() >= 2)
                sizes.push_back(size);
        std::ranges::sort(sizes, std::greater());
        std::vector<CandidateGroup> groups;
        groups.reserve(sizes.size());
        for (const std::int64_t size : sizes) {
            CandidateGroup group;
            for (const std::int32_t id : bySize[size]) {
                if (cancelled())
                    return {};
                group.push_back({s.path(id), size});
            }
            groups.push_back(std::move(group));
        }
        return groups;
    });
}

std::vector<DuplicateGroup> find(const std::vector<CandidateGroup>& groups, const Progress& progress,
                                 const IsCancelled& isCancelled, const Options& options)
{
    Caller caller(progress, isCancelled);
    const auto total = std::int64_t(groups.size());
    if (caller.cancelled())
        return {};
    caller.progress(0, total);

    // Size groups are confirmed side by side; each keeps its own slot so that the answer's order
    // does not depend on which thread finished first.
    std::vector<std::vector<DuplicateGroup>> found(groups.size());
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
        Hasher hasher(options.read, caller);
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= groups.size() || caller.cancelled())
                return;
            found[i] = confirm(groups[i], hasher, caller);
            if (caller.cancelled())
                return;
            caller.handled(total);
        }
    };
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = int(std::min<std::size_t>(std::size_t(options.threads > 0 ? options.threads
                                                                                   : std::min(cores, 4)),
                                                  std::max<std::size_t>(groups.size(), 1)));
    {
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(work);
        work();
    }
    if (caller.cancelled())
        return {};

    std::vector<DuplicateGroup> confirmed;
    for (std::vector<DuplicateGroup>& some : found)
        std::ranges::move(some, std::back_inserter(confirmed));
    caller.progress(total, total);
    std::ranges::stable_sort(confirmed, std::greater(), &DuplicateGroup::reclaimable);
    return confirmed;
}

} // namespace DuplicateFinder

} // namespace vf
