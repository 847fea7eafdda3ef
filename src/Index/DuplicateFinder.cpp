#include "Index/DuplicateFinder.h"

#include "Index/IndexStore.h"
#include "Support/Saturating.h"
#include "Platform/PageBuffer.h"
#include "Support/Sha256.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

ssize_t readAt(const ReadAt& read, int fd, std::span<std::byte> into, std::int64_t offset)
{
    for (;;) {
        const ssize_t n = read ? read(fd, into, off_t(offset)) : ::pread(fd, into.data(), into.size(), offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Reads one chunk on a thread of its own while the caller hashes the one before: the kernel's
// copy out of the cache (or the disk's wait) then overlaps the hashing instead of adding to it.
class ReadAhead {
public:
    explicit ReadAhead(const ReadAt& read) : m_read(read) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    void start(int fd, std::span<std::byte> into, std::int64_t offset)
    {
        {
            std::lock_guard lock(m_mutex);
            m_job = Job {fd, into, offset};
            m_finished = false;
        }
        m_wake.notify_all();
    }
    // The count the started read gave, as pread(2) gives it.
    ssize_t wait()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_finished; });
        m_finished = false;
        errno = m_error;
        return m_result;
    }

private:
    struct Job {
        int fd;
        std::span<std::byte> into;
        std::int64_t offset;
    };

    void run(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        while (m_wake.wait(lock, stop, [this] { return m_job.has_value(); })) {
            const Job job = *m_job;
            m_job.reset();
            lock.unlock();
            const ssize_t n = readAt(m_read, job.fd, job.into, job.offset);
            const int error = errno;
            lock.lock();
            m_result = n;
            m_error = error;
            m_finished = true;
            m_wake.notify_all();
        }
    }

    const ReadAt& m_read;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::optional<Job> m_job;
    bool m_finished = false;
    ssize_t m_result = 0;
    int m_error = 0;
    // Last, so that it stops before the state it uses goes.
    std::jthread m_thread {[this](std::stop_token stop) { run(stop); }};
};

class Hasher {
public:
    Hasher(const ReadAt& read, Caller& caller)
        : m_read(read), m_caller(caller), m_buffers {PageBuffer(std::size_t(fullChunk)), PageBuffer(std::size_t(fullChunk))}
    {
    }

    // Exactly `count` bytes at `offset`, or none.
    std::optional<std::span<const std::byte>> readExactly(int fd, std::int64_t count, std::int64_t offset)
    {
        std::int64_t got = 0;
        while (got < count) {
            const ssize_t n = readAt(m_read, fd,
                                     m_buffers[0].span().subspan(std::size_t(got), std::size_t(count - got)),
                                     offset + got);
            if (n <= 0)
                return std::nullopt;
            got += n;
        }
        return std::span<const std::byte>(m_buffers[0].data(), std::size_t(count));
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
        // A read still under way when this returns early is waited for before the file closes
        // and the buffer is reused.
        bool reading = false;
        struct Drain {
            ReadAhead& ahead;
            bool& reading;
            ~Drain()
            {
                if (reading)
                    ahead.wait();
            }
        } drain {m_ahead, reading};

        Sha256 hash;
        std::int64_t total = 0;
        int current = 0;
        m_ahead.start(file.fd(), m_buffers[current].span(), 0);
        reading = true;
        for (;;) {
            const ssize_t n = m_ahead.wait();
            reading = false;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            if (n > size - total)
                return std::nullopt;
            if (m_caller.cancelled())
                return std::nullopt;
            // The read to the end (0 bytes) is asked for too: a file that grew is left out.
            m_ahead.start(file.fd(), m_buffers[1 - current].span(), total + n);
            reading = true;
            hash.update(m_buffers[current].span().first(std::size_t(n)));
            total += n;
            current = 1 - current;
        }
        if (total != size || m_caller.cancelled() || !file.unchanged())
            return std::nullopt;
        return hash.finish();
    }

private:
    const ReadAt& m_read;
    Caller& m_caller;
    PageBuffer m_buffers[2];
    ReadAhead m_ahead {m_read};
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

// One size group on its way: the files that passed the identity check, the sets the quick hash
// already settled, and those whose whole contents are still to be hashed.
struct Pending {
    std::vector<Seen> files;
    // Sets of equal first and last 64 KiB, in the order their first file came; settled when
    // the two ranges covered every byte.
    std::vector<std::vector<const Seen*>> sets;
    bool settled = false;
    // One slot per file of `sets`, filled by whichever thread hashed it.
    std::vector<std::vector<std::optional<Digest>>> full;
    std::atomic<std::size_t> left = 0;
};

// Identity and quick hash of one size group; false when cancelled.
bool sift(const CandidateGroup& group, Pending& pending, Hasher& hasher, Caller& caller)
{
    if (group.size() < 2)
        return true;
    const std::int64_t size = group.front().size;

    // Identity: a second path to a file already seen is a hard link, not a copy.
    std::vector<std::pair<dev_t, ino_t>> identities;
    pending.files.reserve(group.size());
    for (const Candidate& candidate : group) {
        if (caller.cancelled())
            return false;
        struct stat status {};
        if (::lstat(candidate.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != size)
            continue;
        const std::pair identity(status.st_dev, status.st_ino);
        if (std::ranges::find(identities, identity) != identities.end())
            continue;
        identities.push_back(identity);
        pending.files.push_back({&candidate.path, status});
    }
    if (pending.files.size() < 2)
        return true;

    std::vector<std::pair<const Seen*, Digest>> quick;
    for (const Seen& file : pending.files) {
        if (caller.cancelled())
            return false;
        if (std::optional<Digest> digest = hasher.quickHash(*file.path, size, file.status))
            quick.emplace_back(&file, *digest);
    }
    for (std::vector<const Seen*>& same : byDigest(quick))
        if (same.size() >= 2)
            pending.sets.push_back(std::move(same));
    // The two ranges covered every byte.
    pending.settled = size <= 2 * quickChunk;
    if (!pending.settled)
        for (const std::vector<const Seen*>& set : pending.sets)
            pending.full.emplace_back(set.size());
    return true;
}

// The confirmed groups of one sifted size group, in the order the sets came.
std::vector<DuplicateGroup> confirmed(const Pending& pending, std::int64_t size)
{
    std::vector<DuplicateGroup> groups;
    for (std::size_t s = 0; s < pending.sets.size(); ++s) {
        std::vector<std::vector<const Seen*>> sets;
        if (pending.settled) {
            sets.push_back(pending.sets[s]);
        } else {
            std::vector<std::pair<const Seen*, Digest>> full;
            for (std::size_t f = 0; f < pending.sets[s].size(); ++f)
                if (const std::optional<Digest>& digest = pending.full[s][f])
                    full.emplace_back(pending.sets[s][f], *digest);
            sets = byDigest(full);
        }
        for (const std::vector<const Seen*>& set : sets) {
            if (set.size() < 2)
                continue;
            DuplicateGroup found {size, {}};
            for (const Seen* file : set)
                found.paths.push_back(*file->path);
            std::ranges::sort(found.paths);
            groups.push_back(std::move(found));
        }
    }
    return groups;
}

// `work(worker's hasher)` on `threads` threads, the caller's among them.
void onThreads(int threads, const ReadAt& read, Caller& caller, const std::function<void(Hasher&)>& work)
{
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back([&] {
            Hasher hasher(read, caller);
            work(hasher);
        });
    Hasher hasher(read, caller);
    work(hasher);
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

    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = options.threads > 0 ? options.threads : std::min(cores, 4);

    // First every size group is sifted by identity and quick hash, side by side; then the whole
    // files still in question are hashed one file per thread, so that the copies of one group
    // are read at once however the files fall into groups. Each group keeps its own slots: the
    // answer's order does not depend on which thread finished first.
    std::vector<Pending> pending(groups.size());
    struct File {
        std::size_t group, set, file;
    };
    std::vector<File> files;
    std::mutex filesMutex;
    {
        std::atomic<std::size_t> next = 0;
        onThreads(int(std::min<std::size_t>(std::size_t(threads), std::max<std::size_t>(groups.size(), 1))),
                  options.read, caller, [&](Hasher& hasher) {
                      for (;;) {
                          const std::size_t i = next.fetch_add(1);
                          if (i >= groups.size() || caller.cancelled())
                              return;
                          Pending& group = pending[i];
                          if (!sift(groups[i], group, hasher, caller))
                              return;
                          std::size_t count = 0;
                          for (const auto& set : group.full)
                              count += set.size();
                          if (count == 0) {
                              caller.handled(total);
                              continue;
                          }
                          group.left = count;
                          std::lock_guard lock(filesMutex);
                          for (std::size_t s = 0; s < group.full.size(); ++s)
                              for (std::size_t f = 0; f < group.full[s].size(); ++f)
                                  files.push_back({i, s, f});
                      }
                  });
    }
    if (caller.cancelled())
        return {};

    // Largest files first (the groups came largest first), so that no thread is left with a
    // big one at the end.
    std::ranges::sort(files, {}, [](const File& file) { return std::pair(file.group, std::pair(file.set, file.file)); });
    {
        std::atomic<std::size_t> next = 0;
        onThreads(int(std::min<std::size_t>(std::size_t(threads), std::max<std::size_t>(files.size(), 1))),
                  options.read, caller, [&](Hasher& hasher) {
                      for (;;) {
                          const std::size_t i = next.fetch_add(1);
                          if (i >= files.size() || caller.cancelled())
                              return;
                          const File& at = files[i];
                          Pending& group = pending[at.group];
                          const Seen& file = *group.sets[at.set][at.file];
                          group.full[at.set][at.file] = hasher.fullHash(*file.path, groups[at.group].front().size,
                                                                        file.status);
                          if (caller.cancelled())
                              return;
                          if (group.left.fetch_sub(1) == 1)
                              caller.handled(total);
                      }
                  });
    }
    if (caller.cancelled())
        return {};

    std::vector<DuplicateGroup> confirmedGroups;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (!groups[i].empty())
            std::ranges::move(confirmed(pending[i], groups[i].front().size), std::back_inserter(confirmedGroups));
    caller.progress(total, total);
    std::ranges::stable_sort(confirmedGroups, std::greater(), &DuplicateGroup::reclaimable);
    return confirmedGroups;
}

} // namespace DuplicateFinder

} // namespace vf
