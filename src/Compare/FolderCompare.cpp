#include "Compare/FolderCompare.h"

#include "Compare/EntryTable.h"

#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Platform/OpenBeneath.h"
#include "Support/Collation.h"
#include "Support/OwnThread.h"
#include "Support/RealPath.h"

#include <QCollatorSortKey>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <expected>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vf::FolderCompare {

namespace {

// An entry keeps the identity of what it names (device and inode, from lstat): two names of one
// inode hold the same bytes without reading them.
using Entry = EntryTable::Entry;

// Reasons are looked up by the views the tables hold, without making a string of each.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return EntryTable::hashOf(key); }
};
using Reasons = std::unordered_map<std::string, QString, KeyHash, std::equal_to<>>;

QString cannotReadFolder(const URL& folder)
{
    return QCoreApplication::translate("FolderCompare", "“%1” can’t be read.").arg(displayString(folder.lastPathComponent()));
}

QString cannotReadEntry(std::string_view relative)
{
    //: Compare Folders: why a folder can’t be compared
    return QCoreApplication::translate("FolderCompare", "“%1” can’t be read").arg(displayString(relative));
}

QString caseClash(std::string_view existing, std::string_view path)
{
    return QCoreApplication::translate("FolderCompare",
                                       "“%1” and “%2” differ only in case; the other side can’t tell them apart")
        .arg(displayString(existing), displayString(path));
}

// Length of the well-formed UTF-8 sequence at the start of the bytes, 0 when there is none.
std::size_t sequenceLength(std::string_view bytes) noexcept
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (bytes.size() < length)
        return 0;
    return isValidUTF8(bytes.substr(0, length)) ? length : 0;
}

// The path lowercased for a comparison without regard to case, into `out` (kept from one entry to
// the next). Well-formed runs are lowercased as text; bytes that are not UTF-8 stay as they are,
// so no two names collapse by decoding.
void lowerInto(std::string_view path, std::string& out)
{
    if (std::ranges::all_of(path, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(path);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return;
    }
    out.clear();
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size()) {
            const std::size_t length = sequenceLength(path.substr(end));
            if (length == 0)
                break;
            end += length;
        }
        if (end > at) {
            const std::string_view run = path.substr(at, end - at);
            const QByteArray lower = QString::fromUtf8(run.data(), static_cast<qsizetype>(run.size())).toLower().toUtf8();
            out.append(lower.constData(), static_cast<std::size_t>(lower.size()));
            at = end;
        } else {
            out += path[at++];
        }
    }
}

Date modificationTime(const struct stat& st)
{
    return fileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::optional<std::string> linkTarget(int folder, const std::string& relative)
{
    const std::size_t slash = relative.rfind('/');
    FileDescriptor parent;
    int in = folder;
    std::string name = relative;
    if (slash != std::string::npos) {
        parent = openBeneath(folder, relative.substr(0, slash), O_PATH | O_DIRECTORY);
        if (!parent)
            return std::nullopt;
        in = parent.get();
        name = relative.substr(slash + 1);
    }
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(in, name.c_str(), target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// An open regular file ready for blocking reads and its size, or nothing.
std::optional<std::int64_t> readyToRead(const FileDescriptor& fd)
{
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Opened without waiting, as a FIFO swapped in would block the open. Linux ignores the flag
    // for reads of regular files, so it can stay set.
    return static_cast<std::int64_t>(st.st_size);
}

// Reads until `want` bytes are in or the file ends: the byte count, or -1 after a read error. A
// short read that stops exactly at `end` (the listed size) is the file's end: a file read whole
// takes one call, not a second one that finds nothing.
ssize_t fill(int fd, char* into, std::size_t want, std::size_t end)
{
    std::size_t done = 0;
    while (done < want) {
        const ssize_t got = ::read(fd, into + done, want - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
        if (done == end)
            break;
    }
    return static_cast<ssize_t>(done);
}

// Two 1 MiB buffers per comparing thread, kept for every pair it compares.
// Not zeroed: small files touch only the first pages, and the others are never made.
struct Buffers {
    std::unique_ptr<char[]> left = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(chunkSize));
    std::unique_ptr<char[]> right = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(chunkSize));
};

// Whether the two open files hold the same `size` bytes and not one more; a read error counts as
// different. Never reads past a byte beyond the size, so an item swapped meanwhile for a device
// that never ends is not read without end.
bool sameBytes(int left, int right, std::int64_t size, const Control& control)
{
    if (left < 0 || right < 0)
        return false;
    thread_local Buffers buffers;
    // A big pair is read from start to end: the disks read ahead further, and the right file's
    // next piece is asked for before the left one is read, so two disks work at once.
    const bool big = size > chunkSize;
    if (big) {
        ::posix_fadvise(left, 0, 0, POSIX_FADV_SEQUENTIAL);
        ::posix_fadvise(right, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    std::int64_t remaining = size;
    for (;;) {
        if (control.isCancelled())
            return false;
        // One byte more than is left shows the end without a read of its own.
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(chunkSize, remaining + 1));
        const std::size_t end = remaining < chunkSize ? static_cast<std::size_t>(remaining) : want;
        if (big)
            ::readahead(right, size - remaining, want);
        const ssize_t one = fill(left, buffers.left.get(), want, end);
        const ssize_t other = fill(right, buffers.right.get(), want, end);
        if (one < 0 || other < 0 || one != other
            || std::memcmp(buffers.left.get(), buffers.right.get(), static_cast<std::size_t>(one)) != 0)
            return false;
        if (static_cast<std::size_t>(one) < want)
            return one == remaining;
        remaining -= one;
        if (remaining < 0)
            return false;
    }
}

bool sameBytes(const FileDescriptor& left, const FileDescriptor& right, const Control& control)
{
    const auto leftSize = readyToRead(left);
    const auto rightSize = readyToRead(right);
    return leftSize && rightSize && *leftSize == *rightSize && sameBytes(left.get(), right.get(), *leftSize, control);
}

constexpr int kReadOnly = O_RDONLY | O_NONBLOCK;

// The names in an open folder, as DirectoryEntryName::names gives them, read straight from the
// kernel into one buffer kept for the whole scan: a directory stream per folder would allocate
// and free 32 KiB for each of thousands of folders.
std::expected<std::vector<std::string>, int> namesIn(int folder, std::vector<char>& buffer)
{
    if (::lseek(folder, 0, SEEK_SET) < 0)
        return std::unexpected(errno);
    std::vector<std::string> list;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, folder, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (got == 0)
            return list;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent*>(buffer.data() + at);
            if (entry->d_reclen == 0 || at + entry->d_reclen > got)
                return std::unexpected(EIO);
            auto name = DirectoryEntryName::read(entry);
            // A record that cannot be trusted leaves the listing incomplete.
            if (!name)
                return std::unexpected(EIO);
            if (*name != "." && *name != "..")
                list.push_back(std::move(*name));
            at += entry->d_reclen;
        }
    }
}

// What one side's scan gives.
struct Scan {
    EntryTable items;
    Reasons reasons;
    bool truncated = false;
    bool unreadable = false;   // the folder itself could not be listed
};

// The entries taken on both sides together; the progress is told at every step. The two sides
// may be scanned at once, so the count and the calls are kept in order under a lock.
class Counter {
public:
    explicit Counter(const Progress& progress) : m_progress(progress) {}

    void add()
    {
        const std::lock_guard lock(m_lock);
        ++m_count;
        if (m_count % progressStep == 0 && m_progress)
            m_progress(m_count);
    }

private:
    std::mutex m_lock;
    int m_count = 0;
    const Progress& m_progress;
};

struct Scanner {
    bool includeHidden = false;
    bool ignoringCase = false;
    const Control& control;
    Counter& counter;
    int limit = itemLimit;

    struct Frame {
        FileDescriptor folder;
        std::vector<std::string> names;
        std::size_t next = 0;
        std::string_view prefix;   // the folder's path, kept in the table
    };

    // `expected`: about how many entries to make room for.
    Scan scan(int top, std::size_t expected = 0) const
    {
        Scan scan;
        scan.items.reserve(expected);
        std::vector<char> buffer(64 * 1024);
        auto listing = namesIn(top, buffer);
        if (!listing) {
            scan.unreadable = true;
            return scan;
        }
        std::vector<Frame> stack;
        stack.push_back(Frame{FileDescriptor(::fcntl(top, F_DUPFD_CLOEXEC, 0)), std::move(*listing), 0, {}});
        if (!stack.back().folder) {
            scan.unreadable = true;
            return scan;
        }
        // Kept from one entry to the next: an entry allocates nothing of its own.
        std::string relative;
        std::string lower;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.names.size()) {
                stack.pop_back();
                continue;
            }
            const std::string& name = frame.names[frame.next++];
            if (control.isCancelled())
                return scan;
            if (name == ".DS_Store")
                continue;
            struct stat st {};
            if (::fstatat(frame.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            // Linux has no hidden flag: dot-names are the hidden ones.
            if (!includeHidden && name.front() == '.')
                continue;
            const bool isDirectory = S_ISDIR(st.st_mode);
            const bool isLink = S_ISLNK(st.st_mode);
            if (!isDirectory && !isLink && !S_ISREG(st.st_mode))
                continue;
            relative.assign(frame.prefix);
            if (!relative.empty())
                relative += '/';
            relative += name;
            std::string_view key = relative;
            if (ignoringCase) {
                lowerInto(relative, lower);
                key = lower;
            }
            const std::size_t hash = EntryTable::hashOf(key);
            if (const Entry* existing = scan.items.find(key, hash)) {
                if (existing->path != relative)
                    scan.reasons.insert_or_assign(std::string(key), caseClash(existing->path, relative));
                continue;
            }
            FileDescriptor child;
            if (isDirectory) {
                if (::faccessat(frame.folder.get(), name.c_str(), R_OK | X_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
                    child = FileDescriptor(::openat(frame.folder.get(), name.c_str(),
                                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!child)
                    scan.reasons.insert_or_assign(std::string(key), cannotReadEntry(relative));
            }
            const Entry& taken = scan.items.add(Entry{relative, key, hash, static_cast<std::int64_t>(st.st_size),
                                                      modificationTime(st), st.st_dev, st.st_ino, isDirectory, isLink});
            const std::string_view takenPath = taken.path;
            const std::string_view takenKey = taken.key;
            counter.add();
            if (std::cmp_greater_equal(scan.items.size(), limit)) {
                scan.truncated = true;
                return scan;
            }
            if (!child)
                continue;
            // A folder whose listing breaks off is one that can't be read, never an empty one.
            auto names = namesIn(child.get(), buffer);
            if (!names) {
                scan.reasons.insert_or_assign(std::string(takenKey), cannotReadEntry(takenPath));
                continue;
            }
            // `frame` is not used past this point: the push may move it.
            stack.push_back(Frame{std::move(child), std::move(*names), 0, takenPath});
        }
        return scan;
    }
};

struct Sides {
    EntryTable left;
    EntryTable right;
    Reasons unknown;

    // Whether a folder is a real folder on both sides that can be read.
    bool shared(std::string_view parent) const
    {
        const std::size_t hash = EntryTable::hashOf(parent);
        const Entry* l = left.find(parent, hash);
        const Entry* r = right.find(parent, hash);
        return l && r && l->isDirectory && !l->isLink && r->isDirectory && !r->isLink && !unknown.contains(parent);
    }

    bool insideUnknown(std::string_view key) const
    {
        if (unknown.empty())
            return false;
        for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
            if (unknown.contains(key.substr(0, slash)))
                return true;
        return false;
    }
};

struct Outcome {
    // `unread`: two files of one size whose bytes decide; they are read after the walk.
    enum What { differs, skipped, identical, unread } what = skipped;
    Difference difference{};
    const Entry* left = nullptr;   // the files of an unread pair
    const Entry* right = nullptr;
};

struct Comparison {
    int left = -1;   // the folders, open
    int right = -1;
    const Sides& sides;
    bool contents = false;
    bool fat = false;
    mutable std::string m_lastParent{};
    mutable bool m_lastKnown = false;
    mutable bool m_lastShared = false;

    Outcome outcome(std::string_view key, std::size_t hash) const
    {
        if (sides.insideUnknown(key))
            return {};
        const Entry* leftEntry = sides.left.find(key, hash);
        const Entry* rightEntry = sides.right.find(key, hash);
        const auto id = [&] { return std::string(leftEntry ? leftEntry->path : rightEntry ? rightEntry->path : key); };
        const auto item = [](const Entry* entry) { return entry ? std::optional<Item>(entry->item()) : std::nullopt; };
        if (const auto reason = sides.unknown.find(key); reason != sides.unknown.end())
            return {Outcome::differs, Difference{id(), Kind::unknown, item(leftEntry), item(rightEntry), reason->second}};
        if (!parentShared(key))
            return {};
        if (leftEntry && rightEntry) {
            if (leftEntry->isDirectory != rightEntry->isDirectory || leftEntry->isLink != rightEntry->isLink)
                return {Outcome::differs, Difference{id(), Kind::kindsDiffer, item(leftEntry), item(rightEntry), {}}};
            if (leftEntry->isDirectory)
                return {};
            return compareFiles(*leftEntry, *rightEntry);
        }
        if (leftEntry)
            return {Outcome::differs, Difference{id(), Kind::onlyLeft, item(leftEntry), std::nullopt, std::nullopt}};
        if (rightEntry)
            return {Outcome::differs, Difference{id(), Kind::onlyRight, std::nullopt, item(rightEntry), std::nullopt}};
        return {};
    }

    // A top-level key, or one whose parent is a real folder on both sides that can be read. Keys
    // come folder by folder: the answer for the last parent is kept.
    bool parentShared(std::string_view key) const
    {
        const std::size_t slash = key.rfind('/');
        if (slash == std::string_view::npos)
            return true;
        const std::string_view parent = key.substr(0, slash);
        if (!m_lastKnown || m_lastParent != parent) {
            m_lastParent.assign(parent);
            m_lastKnown = true;
            m_lastShared = sides.shared(parent);
        }
        return m_lastShared;
    }

    // Whether the two dates count as the same, and the left one's lead in seconds.
    std::pair<bool, double> dates(const Entry& leftEntry, const Entry& rightEntry) const
    {
        // In seconds as doubles: the difference of two dates at the far ends would not fit a count.
        const double d = std::chrono::duration<double>(leftEntry.modified.time_since_epoch()).count()
                         - std::chrono::duration<double>(rightEntry.modified.time_since_epoch()).count();
        // A FAT-like disk keeps local time, so a change of season shifts every time by an hour.
        return {std::abs(d) <= dateTolerance || (fat && std::abs(std::abs(d) - 3600.0) <= dateTolerance), d};
    }

    // The row of two files found different.
    Difference differing(const Entry& leftEntry, const Entry& rightEntry) const
    {
        const auto [sameTime, d] = dates(leftEntry, rightEntry);
        const Kind kind = sameTime ? Kind::changed : d > 0 ? Kind::leftNewer : Kind::rightNewer;
        return Difference{std::string(leftEntry.path), kind, leftEntry.item(), rightEntry.item(), std::nullopt};
    }

    Outcome compareFiles(const Entry& leftEntry, const Entry& rightEntry) const
    {
        bool same = false;
        if (leftEntry.isLink) {
            same = linkTarget(left, std::string(leftEntry.path)) == linkTarget(right, std::string(rightEntry.path));
        } else if (leftEntry.size == rightEntry.size) {
            if (!contents)
                same = dates(leftEntry, rightEntry).first;
            else if (leftEntry.device == rightEntry.device && leftEntry.inode == rightEntry.inode)
                same = true;   // one file under two names: nothing to read
            else
                return {Outcome::unread, {}, &leftEntry, &rightEntry};
        }
        if (same)
            return {Outcome::identical, {}};
        return {Outcome::differs, differing(leftEntry, rightEntry)};
    }
};

// Opens files below one compared folder without following a link anywhere on the way, keeping
// the folder of the last one open: pairs come in the order of the walk, so most share it with
// the one before.
class FileOpener {
public:
    explicit FileOpener(int top) : m_top(top) {}

    // `relative` is followed by a NUL, as the tables keep it.
    FileDescriptor open(std::string_view relative)
    {
        const std::size_t slash = relative.rfind('/');
        if (slash == std::string_view::npos)
            return FileDescriptor(::openat(m_top, relative.data(), kReadOnly | O_NOFOLLOW | O_CLOEXEC));
        const std::string_view parent = relative.substr(0, slash);
        if (!m_opened || parent != m_parent) {
            m_parent.assign(parent);
            m_folder = openBeneath(m_top, m_parent, O_PATH | O_DIRECTORY);
            m_opened = true;
        }
        if (!m_folder)
            return {};
        return FileDescriptor(::openat(m_folder.get(), relative.data() + slash + 1, kReadOnly | O_NOFOLLOW | O_CLOEXEC));
    }

private:
    int m_top;
    bool m_opened = false;
    std::string m_parent;
    FileDescriptor m_folder;
};

// Two files of one size whose bytes are still to be compared.
struct UnreadPair {
    const Entry* left = nullptr;
    const Entry* right = nullptr;
    bool same = false;
};

// Reads the pairs on a few threads at once: the reads of one tree overlap those of the other (and
// with warm caches or solid-state disks, those of other pairs). Each thread takes runs of
// consecutive pairs, which mostly share their folders.
void readPairs(int left, int right, std::vector<UnreadPair>& pairs, const Control& control,
               const std::function<void(std::string_view)>& reading)
{
    constexpr std::size_t kRun = 32;
    constexpr unsigned kMostThreads = 4;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        FileOpener lefts(left);
        FileOpener rights(right);
        for (std::size_t start; (start = next.fetch_add(kRun)) < pairs.size();) {
            for (std::size_t at = start; at < std::min(start + kRun, pairs.size()); ++at) {
                if (control.isCancelled())
                    return;
                UnreadPair& pair = pairs[at];
                if (reading)
                    reading(pair.left->path);
                // Sizes as listed: a file that changed size since reads as different.
                pair.same = sameBytes(lefts.open(pair.left->path).get(), rights.open(pair.right->path).get(),
                                      pair.left->size, control);
            }
        }
    };
    const std::size_t wanted = std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 2u, kMostThreads),
                                                     (pairs.size() + kRun - 1) / kRun);
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back([&work] {
                ::pthread_setname_np(::pthread_self(), OwnThread::kOsThreadName);
                work();
            });
        } catch (const std::system_error&) {
            break;   // no more threads to be had: fewer do the work
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

// Both sides scanned: one after the other on one disk, at once where the folders are on two
// (then neither walk waits for the other's disk).
std::pair<Scan, Scan> scanBoth(const Scanner& scanner, int left, int right)
{
    struct stat leftStatus {}, rightStatus {};
    const bool twoDisks = ::fstat(left, &leftStatus) == 0 && ::fstat(right, &rightStatus) == 0
                          && leftStatus.st_dev != rightStatus.st_dev;
    std::optional<std::thread> helper;
    Scan rightScan;
    if (twoDisks) {
        try {
            helper.emplace([&scanner, &rightScan, right] {
                ::pthread_setname_np(::pthread_self(), OwnThread::kOsThreadName);
                rightScan = scanner.scan(right);
            });
        } catch (const std::system_error&) {
            // No thread to be had: one after the other.
        }
    }
    Scan leftScan = scanner.scan(left);
    if (helper)
        helper->join();
    else
        // The two sides are mostly alike: the right one's table is made as large as the left one.
        rightScan = scanner.scan(right, leftScan.items.size());
    return {std::move(leftScan), std::move(rightScan)};
}

// Every key once: the left side's in the order of its walk, then those only on the right, then
// those only with a reason. Pairs to read thus come folder by folder. False when cancelled.
template<typename Visit>
bool eachKey(const Sides& sides, const Control& control, Visit&& visit)
{
    for (const Entry& entry : sides.left.entries()) {
        if (control.isCancelled())
            return false;
        visit(entry.key, entry.hash);
    }
    for (const Entry& entry : sides.right.entries()) {
        if (control.isCancelled())
            return false;
        if (!sides.left.find(entry.key, entry.hash))
            visit(entry.key, entry.hash);
    }
    for (const auto& [key, reason] : sides.unknown) {
        if (control.isCancelled())
            return false;
        const std::size_t hash = EntryTable::hashOf(key);
        if (!sides.left.find(key, hash) && !sides.right.find(key, hash))
            visit(key, hash);
    }
    return true;
}

// A row and the key it is listed by.
struct Row {
    std::string_view key;
    Difference difference;
};

// The rows in the order a file browser lists their keys; keys it holds equal go by their bytes.
std::vector<Difference> inBrowserOrder(std::vector<Row>& rows)
{
    std::vector<std::pair<QCollatorSortKey, std::size_t>> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view key = rows[i].key;
        sorted.emplace_back(Collation::sortKey(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))), i);
    }
    std::ranges::sort(sorted, [&rows](const auto& a, const auto& b) {
        const int collated = a.first.compare(b.first);
        return collated != 0 ? collated < 0 : rows[a.second].key < rows[b.second].key;
    });
    std::vector<Difference> ordered;
    ordered.reserve(rows.size());
    for (const auto& [sortKey, at] : sorted)
        ordered.push_back(std::move(rows[at].difference));
    return ordered;
}

} // namespace

QString title(Kind kind)
{
    switch (kind) {
    case Kind::onlyLeft:
        //: Compare Folders: how an item differs
        return QCoreApplication::translate("FolderCompare", "Only on the left");
    case Kind::onlyRight:
        //: Compare Folders: how an item differs
        return QCoreApplication::translate("FolderCompare", "Only on the right");
    case Kind::leftNewer:
        //: Compare Folders: how an item differs
        return QCoreApplication::translate("FolderCompare", "Newer on the left");
    case Kind::rightNewer:
        //: Compare Folders: how an item differs
        return QCoreApplication::translate("FolderCompare", "Newer on the right");
    case Kind::changed:
        //: Compare Folders: how an item differs
        return QCoreApplication::translate("FolderCompare", "Different, same date");
    case Kind::kindsDiffer:
        //: Compare Folders: a file on one side, a folder on the other
        return QCoreApplication::translate("FolderCompare", "File vs. folder");
    case Kind::unknown:
        //: Compare Folders: how an item differs
        return QCoreApplication::translate("FolderCompare", "Can’t be compared");
    }
    return {};
}

QString symbol(Kind kind)
{
    switch (kind) {
    case Kind::onlyLeft:
        return QStringLiteral("arrow.left.square");
    case Kind::onlyRight:
        return QStringLiteral("arrow.right.square");
    case Kind::leftNewer:
    case Kind::rightNewer:
        return QStringLiteral("clock.arrow.circlepath");
    case Kind::changed:
        return QStringLiteral("exclamationmark.triangle");
    case Kind::kindsDiffer:
        return QStringLiteral("questionmark.square");
    case Kind::unknown:
        return QStringLiteral("lock.square");
    }
    return {};
}

std::string Difference::leftPath() const
{
    return left ? left->path : right ? right->path : id;
}

std::string Difference::rightPath() const
{
    return right ? right->path : left ? left->path : id;
}

Volumes systemVolumes()
{
    return Volumes{&FolderCompare::isFATLike, &FolderCompare::isCaseSensitive};
}

bool nested(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    const auto inside = [](std::string_view inner, std::string_view outer) {
        if (outer == "/")
            return inner.starts_with('/');
        return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
    };
    return inside(a, b) || inside(b, a);
}

std::optional<QString> refusal(const URL& left, const URL& right)
{
    for (const URL* folder : {&left, &right}) {
        // A folder that can be listed but not searched would look empty and invite trashing the
        // other side: it counts as unreadable.
        if (::faccessat(AT_FDCWD, folder->path().c_str(), R_OK | X_OK, AT_EACCESS) != 0)
            return cannotReadFolder(*folder);
    }
    if (nested(RealPath::of(left.path()), RealPath::of(right.path())))
        return QCoreApplication::translate("FolderCompare", "A folder can’t be copied into itself");
    return std::nullopt;
}

bool sameBytes(const URL& left, const URL& right, const Control& control)
{
    return sameBytes(FileDescriptor(::open(left.path().c_str(), kReadOnly | O_NOFOLLOW | O_CLOEXEC)),
                     FileDescriptor(::open(right.path().c_str(), kReadOnly | O_NOFOLLOW | O_CLOEXEC)), control);
}

Result compareHere(const URL& left, const URL& right, bool contents, bool includeHidden, const Control& control,
                   const Progress& progress, const Settings& settings)
{
    Result result;
    if (auto refused = refusal(left, right)) {
        result.failure = std::move(refused);
        return result;
    }
    const FileDescriptor leftFolder(::open(left.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FileDescriptor rightFolder(::open(right.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!leftFolder || !rightFolder) {
        result.failure = cannotReadFolder(leftFolder ? right : left);
        return result;
    }
    const auto& volumes = settings.volumes;
    const bool caseSensitive = volumes.isCaseSensitive && volumes.isCaseSensitive(left.path())
                               && volumes.isCaseSensitive(right.path());
    Counter counter(progress);
    const Scanner scanner{includeHidden, !caseSensitive, control, counter, std::max(settings.itemLimit, 1)};
    auto [leftScan, rightScan] = scanBoth(scanner, leftFolder.get(), rightFolder.get());
    if (leftScan.unreadable || rightScan.unreadable) {
        result.failure = cannotReadFolder(leftScan.unreadable ? left : right);
        return result;
    }
    Sides sides{std::move(leftScan.items), std::move(rightScan.items), std::move(leftScan.reasons)};
    // The left side's reason wins.
    sides.unknown.merge(rightScan.reasons);
    const bool fat = volumes.isFATLike && (volumes.isFATLike(left.path()) || volumes.isFATLike(right.path()));
    result.scanned = static_cast<int>(sides.left.size() + sides.right.size());
    result.truncated = leftScan.truncated || rightScan.truncated;
    if (control.isCancelled()) {
        result.cancelled = true;
        return result;
    }
    const Comparison comparison{leftFolder.get(), rightFolder.get(), sides, contents, fat};
    std::vector<Row> rows;
    std::vector<UnreadPair> unread;
    const bool walked = eachKey(sides, control, [&](std::string_view key, std::size_t hash) {
        Outcome outcome = comparison.outcome(key, hash);
        if (outcome.what == Outcome::differs)
            rows.push_back({key, std::move(outcome.difference)});
        else if (outcome.what == Outcome::identical)
            ++result.identical;
        else if (outcome.what == Outcome::unread)
            unread.push_back({outcome.left, outcome.right});
    });
    if (walked && !unread.empty())
        readPairs(leftFolder.get(), rightFolder.get(), unread, control, settings.reading);
    if (!walked || control.isCancelled()) {
        result.cancelled = true;
        result.differences = inBrowserOrder(rows);
        return result;
    }
    for (const UnreadPair& pair : unread) {
        if (pair.same)
            ++result.identical;
        else
            rows.push_back({pair.left->key, comparison.differing(*pair.left, *pair.right)});
    }
    result.differences = inBrowserOrder(rows);
    return result;
}

QCoro::Task<Result> compare(URL left, URL right, bool contents, bool includeHidden, std::shared_ptr<Control> control,
                            Progress progress, Settings settings)
{
    auto work = [left = std::move(left), right = std::move(right), contents, includeHidden, control,
                 progress = std::move(progress), settings = std::move(settings)] {
        return compareHere(left, right, contents, includeHidden, *control, progress, settings);
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf::FolderCompare
