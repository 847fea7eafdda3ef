/*
 * Adds up the sizes of a file or a folder tree under limits on entries, depth and time. read()
 * moves the work to a thread of its own and carries the result or the exception back; measure()
 * checks the item, opens it and lets one Walk descend recursively. At each level the walk first
 * lists a folder with statuses, then visits that list; totals, entry budget and the set of seen
 * items are shared by the whole recursion. A gap clears m_complete, while cancellation leaves by
 * exception.
 */
#include "Footprints/FootprintReader.h"

#include "Files/FileStatus.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/Error.h"
#include "Support/OwnThread.h"
#include "Support/Saturating.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vf {

// For example, Limits(-5, 500, 10 s) becomes 0 entries, depth 128 and 5 s.
FootprintReader::Limits::Limits(std::int64_t entries, int depth, std::chrono::nanoseconds duration)
    : m_entries(std::clamp<std::int64_t>(entries, 0, kMaxEntries))
    , m_depth(std::clamp(depth, 0, kMaxDepth))
    , m_duration(std::clamp(duration, std::chrono::nanoseconds(0), kMaxDuration))
{
}

namespace {

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

struct IdentityHash {
    std::size_t operator()(const Identity& identity) const noexcept
    {
        // The sum may wrap or collide without changing the counts, as the set still compares
        // device and inode.
        return std::hash<std::uint64_t>()(identity.inode * 31 + identity.device);
    }
};

Identity identityOf(const struct statx& status)
{
    return {FileStatus::device(status), status.stx_ino};
}

} // namespace

// Holds references to the cancellation test and the clock, so both must outlive it. The time limit
// starts running at construction.
class FootprintReader::Walk {
public:
    Walk(const Limits& limits, std::uint64_t device, const IsCancelled& cancelled, const Now& now)
        : m_limits(limits)
        , m_device(device)
        , m_cancelled(cancelled)
        , m_now(now)
        , m_deadline(m_now() + limits.duration())
        , m_remaining(limits.entries())
    {
    }

    // Depth 0 is the start folder. With a depth limit of 1 its subfolders are counted but not
    // listed, and entering one clears m_complete.
    void scan(int folder, int depth)
    {
        throwIfCancelled();
        if (pastDeadline() || depth >= m_limits.depth()) {
            m_complete = false;
            return;
        }
        const auto entries = snapshot(folder);
        for (const auto& [name, status] : entries) {
            throwIfCancelled();
            if (pastDeadline()) {
                m_complete = false;
                return;
            }
            if (FileStatus::device(status) != m_device) {
                m_complete = false;   // a disk mounted inside the tree
                continue;
            }
            if (FileStatus::isFolder(status)) {
                // A folder moved during the walk can turn up twice; the set keeps it from being
                // entered again.
                if (!m_seen.insert(identityOf(status)).second)
                    continue;
                // Opened relative to the parent's descriptor, so a renamed ancestor does not
                // matter, and without following links, so a link put in the folder's place fails
                // to open.
                FileDescriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
                if (!inner) {
                    m_complete = false;
                    continue;
                }
                const auto opened = FileStatus::of(inner.get());
                if (!opened || FileIdentity::from(*opened) != FileIdentity::from(status)) {
                    m_complete = false;   // swapped after it was listed
                    continue;
                }
                ++m_folders;
                scan(inner.get(), depth + 1);
            } else if (FileStatus::isRegularFile(status) || FileStatus::isSymbolicLink(status)) {
                if (!m_seen.insert(identityOf(status)).second)
                    continue;   // another name of a file already counted
                ++m_files;
                // Size and disk use are summed apart: a file of 10,000 bytes in 24 blocks adds
                // 10,000 to one and 12,288 to the other.
                m_logical = saturatingAdd(m_logical, std::max<std::int64_t>(static_cast<std::int64_t>(status.stx_size), 0));
                m_allocated = saturatingAdd(m_allocated, allocatedBytes(static_cast<std::int64_t>(status.stx_blocks)));
            }
            // Pipes, sockets and devices are neither counted nor a gap in the count.
        }
    }

    FileFootprint result() const { return {m_logical, m_allocated, m_files, m_folders, m_complete}; }
    bool isCancelled() const { return m_cancelled && m_cancelled(); }

private:
    using Listed = std::vector<std::pair<std::string, struct statx>>;

    void throwIfCancelled() const
    {
        if (isCancelled())
            throw Cancelled();
    }

    // A moment equal to the deadline counts as past, so a duration of zero lists nothing.
    bool pastDeadline() const { return !(m_now() < m_deadline); }

    // The whole folder is read and its stream closed before any entry is visited, so the walk
    // holds one descriptor per level and one stream at most.
    Listed snapshot(int folder)
    {
        Listed listed;
        // closedir() also closes the descriptor its stream was made from, so the stream gets a
        // duplicate and `folder` stays open for FileStatus::at() and openat(). The duplicate
        // shares the read position, hence the rewind.
        const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            m_complete = false;
            return listed;
        }
        DIR* stream = ::fdopendir(copy);
        if (!stream) {
            ::close(copy);
            m_complete = false;
            return listed;
        }
        ::rewinddir(stream);
        struct Closer {
            DIR* stream;
            ~Closer() { ::closedir(stream); }
        } closer{stream};
        for (;;) {
            throwIfCancelled();
            if (pastDeadline()) {
                m_complete = false;
                break;
            }
            // readdir() returns null both at the end and on an error; only errno tells them apart,
            // so it must be cleared before each call.
            errno = 0;
            const dirent* entry = ::readdir(stream);
            if (!entry) {
                if (errno != 0)
                    m_complete = false;
                break;
            }
            const auto name = DirectoryEntryName::read(entry);
            if (!name) {
                // A name that cannot be trusted still uses the budget.
                if (m_remaining < 1) {
                    m_complete = false;
                    break;
                }
                --m_remaining;
                m_complete = false;
                continue;
            }
            if (*name == "." || *name == "..")
                continue;
            // Tested after a name was read, so a folder that uses up the budget exactly stays
            // complete: with 3 left, the fourth name is what clears m_complete.
            if (m_remaining < 1) {
                m_complete = false;
                break;
            }
            --m_remaining;
            const auto status = FileStatus::at(folder, *name);
            if (!status) {
                m_complete = false;
                continue;
            }
            listed.emplace_back(*name, *status);
        }
        return listed;
    }

    const Limits m_limits;
    const std::uint64_t m_device;
    const IsCancelled& m_cancelled;
    const Now& m_now;
    // Computed from m_now, so it must stay declared after it.
    const ContinuousClock::time_point m_deadline;
    std::int64_t m_remaining;
    std::unordered_set<Identity, IdentityHash> m_seen;
    std::int64_t m_logical = 0;
    std::int64_t m_allocated = 0;
    std::int64_t m_files = 0;
    std::int64_t m_folders = 0;
    bool m_complete = true;
};

FileFootprint FootprintReader::measure(const FootprintSource& source, bool recursive, const Limits& limits,
                                       const IsCancelled& isCancelled, const Now& now)
{
    if (isCancelled && isCancelled())
        throw Cancelled();
    const struct statx status = source.inspect();
    // A file needs no walk: it counts as one complete file whatever `recursive` says.
    if (!FileStatus::isFolder(status))
        return {std::max<std::int64_t>(static_cast<std::int64_t>(status.stx_size), 0),
                allocatedBytes(static_cast<std::int64_t>(status.stx_blocks)), 1, 0, true};
    if (!recursive)
        return {0, 0, 0, 0, false};
    const FileDescriptor folder = source.open();
    const Now clock = now ? now : Now(&ContinuousClock::now);
    Walk walk(limits, FileStatus::device(status), isCancelled, clock);
    walk.scan(folder.get(), 0);
    // Called for its exception, not its value: totals of a tree that was swapped meanwhile are not
    // returned.
    source.inspect();   // the start item itself replaced or moved during the walk
    if (walk.isCancelled())
        throw Cancelled();
    return walk.result();
}

// The parameters are taken by value because the caller's arguments may be gone once the coroutine
// suspends.
QCoro::Task<FileFootprint> FootprintReader::read(std::shared_ptr<const FootprintSource> source, bool recursive,
                                                 Limits limits, IsCancelled isCancelled, Now now)
{
    if (isCancelled && isCancelled())
        throw Cancelled();
    // The exception crosses threads as a pointer and is rethrown in the awaiting coroutine, so
    // callers see the same errors as from measure().
    struct Outcome {
        std::optional<FileFootprint> footprint;
        std::exception_ptr error;
    };
    auto work = [source = std::move(source), recursive, limits, isCancelled = std::move(isCancelled),
                 now = std::move(now)]() -> Outcome {
        try {
            return {measure(*source, recursive, limits, isCancelled, now), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    };
    Outcome outcome = co_await OwnThread::run(std::move(work));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return *outcome.footprint;
}

} // namespace vf
