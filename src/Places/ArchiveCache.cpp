/*
 * Manages a cache folder with one entry per state of an archive: a "contents" folder for its files
 * and a "source" file that records the archive's path. folder() derives the entry from the
 * archive's path and file status, lookup() tells whether a finished copy is there, and finish()
 * writes the record that makes one count as finished. A caller therefore looks up, fills
 * "contents", then calls finish(). Superseded entries are renamed and deleted on another thread,
 * while prune() removes old, orphaned and excess ones. Handles and running removals share one
 * state, whose map of known sources is guarded by a lock.
 */
#include "Places/ArchiveCache.h"

#include "Files/ChosenFile.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Platform/SmallFile.h"
#include "Platform/WriteAll.h"
#include "Storage/SecureStorageContext.h"
#include "Support/OwnThread.h"
#include "Support/PathSpelling.h"
#include "Support/Saturating.h"

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <limits>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

constexpr std::int64_t kSourceLimit = 4096;
// Bounds the recursion in treeSize(), where each level keeps two descriptors open while it is
// inside a subfolder.
constexpr int kDeepest = 256;

// What the cache shares with the removals it leaves running: its folder and the sources learnt.
struct Shared {
    std::shared_ptr<const SecureStorage::Context> storage;
    URL root;
    // Guards byTop only; storage and root are set in the constructor and just read afterwards.
    std::mutex lock;
    // Maps the path of a "contents" folder to its archive. A missing key means the source has not
    // been learnt yet, not that the entry has no record on disk.
    std::unordered_map<std::string, URL> byTop;

    std::string rootPath() const { return root.path(); }

    void remember(const std::string& top, const URL& archive)
    {
        std::lock_guard guard(lock);
        byTop.insert_or_assign(top, archive);
    }

    void forget(const std::string& top)
    {
        std::lock_guard guard(lock);
        byTop.erase(top);
    }

    // Returns a copy, so the result stays valid when another thread changes the map after the lock
    // is released.
    std::optional<URL> remembered(const std::string& top)
    {
        std::lock_guard guard(lock);
        const auto found = byTop.find(top);
        if (found == byTop.end())
            return std::nullopt;
        return found->second;
    }
};

// The archive with the links on its path resolved; unchanged when that fails.
URL resolved(const URL& archive)
{
    const std::string path = archive.path();
    // With a null buffer realpath() allocates the result, which has to be freed here. Resolving
    // links lets two links to one archive share an entry.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        URL result = URL::fileURL(std::string_view(real));
        std::free(real);
        return result.lexicallyStandardized();
    }
    return archive.lexicallyStandardized();
}

// A direct child of the root, by its standardized path.
bool isDirectEntry(const Shared& cache, const std::string& path)
{
    const std::string prefix = cache.rootPath() + "/";
    return path.starts_with(prefix) && path.size() > prefix.size()
        && path.find('/', prefix.size()) == std::string::npos;
}

URL contentsOf(const URL& entry)
{
    return entry.appendingPathComponent("contents", true);
}

// The archive recorded in the entry of a "contents" folder: at most 4095 bytes of an absolute
// path, read from a regular file that did not change while it was read.
std::optional<URL> sourceOf(const Shared& cache, const URL& top)
{
    // Through the entry's folder, opened without following a link planted among the cache's folders.
    FileDescriptor entry;
    // An entry that cannot be opened counts as one without a record, so callers treat it as
    // unfinished.
    try {
        entry = cache.storage->openFolder(top.deletingLastPathComponent(), false);
    } catch (const PosixError&) {
        return std::nullopt;
    }
    const auto opened = SmallFile::openAt(entry.get(), "source", kSourceLimit - 1, SmallFile::Links::refuse);
    if (!opened)
        return std::nullopt;
    const FileDescriptor& file = opened->fd;
    struct stat before {};
    if (::fstat(file.get(), &before) != 0)
        return std::nullopt;
    const auto bytes = SmallFile::readOpened(file.get(), kSourceLimit - 1);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    const std::string text = bytes->toStdString();
    struct stat after {};
    if (::fstat(file.get(), &after) != 0 || after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec
        || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_ino != before.st_ino)
        return std::nullopt;
    // Linux paths are bytes: any bytes but NUL make a path, UTF-8 or not.
    if (text.front() != '/' || text.find('\0') != std::string::npos)
        return std::nullopt;
    const URL url = URL::fileURL(text).lexicallyStandardized();
    if (url.path() == cache.rootPath())
        return std::nullopt;
    return url;
}

// One folder found in the cache. An empty source means that no usable record was found, as in a
// copy still being filled.
struct Entry {
    URL entry;
    URL top;
    std::optional<URL> source;
};

// Lists whatever lies in the root, including "removing-" folders left by an interrupted removal,
// which is how prune() finds them. As a side effect it remembers each source it reads. A root that
// cannot be opened gives an empty list.
std::vector<Entry> copies(Shared& cache)
{
    std::vector<Entry> entries;
    const URL base = cache.root;
    DIR* dir = ::opendir(base.path().c_str());
    if (!dir)
        return entries;
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        const URL entry = base.appendingPathComponent(name, true);
        const URL top = contentsOf(entry);
        const auto source = sourceOf(cache, top);
        if (source)
            cache.remember(top.path(), *source);
        entries.push_back(Entry {entry, top, source});
    }
    return entries;
}

// Adds up the disk space below an open folder, not counting the folder itself. Items that cannot
// be read add nothing, and a link counts as itself and not as its target.
std::int64_t treeSize(int folder, int depth)
{
    if (depth > kDeepest)
        return 0;
    // closedir() also closes the descriptor given to fdopendir(). The copy keeps the caller's
    // descriptor open, and fstatat() and openat() below still use it.
    const int copy = ::dup(folder);
    if (copy < 0)
        return 0;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return 0;
    }
    std::int64_t total = 0;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // st_blocks counts units of 512 bytes, so this is space allocated and not file length: a
        // 1-byte file that occupies 8 blocks adds 4096.
        total = saturatingAdd(total, std::int64_t(status.st_blocks) * 512);
        if (S_ISDIR(status.st_mode)) {
            const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                const FileDescriptor child(sub);
                total = saturatingAdd(total, treeSize(child.get(), depth + 1));
            }
        }
    }
    ::closedir(dir);
    return total;
}

} // namespace

// Gives the class's private state type the members of Shared, so the helper functions above can
// take it without knowing ArchiveCache.
struct ArchiveCache::State : Shared {};

ArchiveCache::ArchiveCache(std::shared_ptr<const SecureStorage::Context> storage)
    : m_state(std::make_shared<State>())
{
    // storage is used here before the next line moves it away, so the two lines cannot be swapped.
    m_state->root = storage->caches().appendingPathComponent("Archives", true).lexicallyStandardized();
    m_state->storage = std::move(storage);
}

// Makes a second handle on the same state. A background removal uses it, so that forgetting a
// source there is seen by the other handles.
ArchiveCache::ArchiveCache(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

ArchiveCache::~ArchiveCache() = default;

URL ArchiveCache::root() const
{
    return m_state->root;
}

// The root itself counts as inside. The added slash keeps a sibling such as "Archives2" out.
bool ArchiveCache::contains(const URL& url) const
{
    const std::string path = PathSpelling::shortSpelling(url);
    const std::string base = m_state->rootPath();
    return path == base || path.starts_with(base + "/");
}

// Only computes where the copy belongs; nothing is created. It returns nothing if the archive
// cannot be examined.
std::optional<URL> ArchiveCache::folder(const URL& archive) const
{
    const URL real = resolved(archive);
    struct stat status {};
    if (::stat(real.path().c_str(), &status) != 0)
        return std::nullopt;
    // dev_t is 64 bits on Linux; the whole number goes in (entries never leave the machine).
    const std::string identity = real.path() + "|" + std::to_string(std::uint64_t(status.st_dev)) + "|"
        + std::to_string(std::uint64_t(status.st_ino)) + "|" + std::to_string(std::int64_t(status.st_size)) + "|"
        + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + "|"
        + std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec);
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(identity), QCryptographicHash::Sha256);
    // Twelve bytes of the digest become a folder name of 24 hex digits.
    const std::string key = digest.left(12).toHex().toStdString();
    return contentsOf(m_state->root.appendingPathComponent(key, true));
}

// A copy counts only if its record names this very archive and its "contents" folder exists.
// Comparing the path also covers the case of two archives sharing a shortened digest.
std::optional<URL> ArchiveCache::existing(const URL& archive) const
{
    const auto top = folder(archive);
    if (!top)
        return std::nullopt;
    const auto recorded = sourceOf(*m_state, *top);
    if (recorded)
        m_state->remember(top->path(), *recorded);
    struct stat status {};
    if (recorded && recorded->path() == resolved(archive).path() && ::stat(top->path().c_str(), &status) == 0)
        return top;
    return std::nullopt;
}

// The flag in the result is true for a finished copy, which is also marked as used now. With
// false, the folder is where the caller should put a new copy before calling finish().
std::optional<ArchiveCache::Lookup> ArchiveCache::lookup(const URL& archive) const
{
    if (const auto found = existing(archive)) {
        touch(*found);
        return Lookup {*found, true};
    }
    if (const auto top = folder(archive))
        return Lookup {*top, false};
    return std::nullopt;
}

void ArchiveCache::touch(const URL& folder) const
{
    // Sets the entry folder's modification time to now and leaves its access time alone. prune()
    // reads that modification time as the moment of last use.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, folder.deletingLastPathComponent().path().c_str(), times, 0);
}

// Asks memory only. A record on disk is not seen until existing(), archive(), finish() or a
// listing of the cache has read it, and setAside() and remove() make the answer false again.
bool ArchiveCache::isFinished(const URL& folder) const
{
    return m_state->remembered(folder.path()).has_value();
}

// Call this once "contents" is complete, because the record is what makes the copy usable. It
// throws PosixError if the record cannot be written; the renaming of older copies afterwards may
// fail silently.
void ArchiveCache::finish(const URL& folder, const URL& archive) const
{
    const URL source = resolved(archive);
    // Everything through the entry's folder: a link planted among the cache's folders is refused.
    const FileDescriptor entry = m_state->storage->openFolder(folder.deletingLastPathComponent(), false);
    // Written whole under a temporary name first: a torn record could name another archive.
    const std::string temporary = ".source-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const int raw = ::openat(entry.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0)
        throw PosixError(errno);
    {
        const FileDescriptor file(raw);
        if (const auto written = writeAll(file.get(), source.path()); !written) {
            ::unlinkat(entry.get(), temporary.c_str(), 0);
            throw PosixError(written.error());
        }
        // The data must reach the disk before the rename, or a crash could leave a "source" file
        // whose text was not yet written.
        if (::fsync(file.get()) != 0) {
            // Saved first, because unlinkat() may overwrite errno.
            const int failure = errno;
            ::unlinkat(entry.get(), temporary.c_str(), 0);
            throw PosixError(failure);
        }
    }
    // The rename replaces an earlier record in one step, so a reader sees the old or the new one
    // in full.
    if (::renameat(entry.get(), temporary.c_str(), entry.get(), "source") != 0) {
        const int failure = errno;
        ::unlinkat(entry.get(), temporary.c_str(), 0);
        throw PosixError(failure);
    }
    m_state->remember(folder.path(), source);
    const std::string mine = folder.lexicallyStandardized().path();
    // An archive that was edited has a new key, so its earlier copy lies in another entry with the
    // same source. Entries without a record are left alone, as they may still be filling.
    for (const Entry& other : copies(*m_state)) {
        if (other.top.lexicallyStandardized().path() != mine && other.source && other.source->path() == source.path())
            setAside(other.entry);
    }
}

// Frees the entry's name at once with a rename inside the root and leaves the slow deletion to a
// thread. Returns the new location, or nothing if the path is not a direct entry or the rename
// failed. The new name is a direct entry too, so remove() accepts it.
std::optional<URL> ArchiveCache::setAside(const URL& entry) const
{
    const std::string path = entry.lexicallyStandardized().path();
    if (!isDirectEntry(*m_state, path))
        return std::nullopt;
    const URL target = m_state->root.appendingPathComponent(
        "removing-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), true);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.path().c_str(), RENAME_NOREPLACE) != 0)
        return std::nullopt;
    m_state->forget(contentsOf(URL::fileURL(path, true)).path());
    // The removal holds the state, not this handle: it may outlive the cache's owner.
    OwnThread::start([state = m_state, target] { ArchiveCache(state).remove(target); });
    return target;
}

// Deletes on the calling thread. The source is forgotten first, so isFinished() stops saying yes
// before files start to disappear.
void ArchiveCache::remove(const URL& entry) const
{
    const URL standardized = entry.lexicallyStandardized();
    if (!isDirectEntry(*m_state, standardized.path()))
        return;
    m_state->forget(contentsOf(URL::fileURL(standardized.path(), true)).path());
    try {
        ChosenFile(URL::fileURL(standardized.path(), true), true).remove();
    } catch (const std::exception&) {
        // What stays is removed by a later prune.
    }
}

// Finds the archive behind a path in the cache. With root /c/Archives,
// "/c/Archives/ab/contents/docs/a.txt" splits into ab, contents, docs and a.txt, so the top is
// "/c/Archives/ab/contents". The entry folder itself and its "source" file give nothing.
std::optional<ArchiveCache::Containing> ArchiveCache::archive(const URL& containing) const
{
    const std::string path = PathSpelling::shortSpelling(containing);
    const std::string prefix = m_state->rootPath() + "/";
    if (!path.starts_with(prefix))
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t at = prefix.size();
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (parts.size() < 2 || parts[1] != "contents")
        return std::nullopt;
    const URL top = contentsOf(m_state->root.appendingPathComponent(parts[0], true));
    // Memory is asked before the disk, so repeated questions about one copy read its record once.
    auto source = m_state->remembered(top.path());
    if (!source) {
        source = sourceOf(*m_state, top);
        if (source)
            m_state->remember(top.path(), *source);
    }
    if (!source)
        return std::nullopt;
    return Containing {*source, top};
}

// Translates a path in the cache into one that seems to lie inside the archive:
// "contents/docs/a.txt" for /home/x.zip becomes "/home/x.zip/docs/a.txt". The top folder gives the
// archive itself.
std::optional<URL> ArchiveCache::apparentURL(const URL& url) const
{
    const auto found = archive(url);
    if (!found)
        return std::nullopt;
    const std::string path = PathSpelling::shortSpelling(url);
    const std::string top = PathSpelling::shortSpelling(found->top);
    URL result = found->archive;
    std::size_t at = std::min(top.size(), path.size());
    while (at < path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) {
            // Components before the last must be folders; the last keeps the kind that the given
            // URL states.
            const bool last = slash == path.size();
            result = result.appendingPathComponent(path.substr(at, slash - at), last ? url.hasDirectoryPath() : true);
        }
        at = slash + 1;
    }
    return result;
}

// Removes entries unused for more than age seconds and those whose archive is gone, then the least
// recently used until the rest fits limit bytes. keeping holds standardized "contents" paths;
// those entries stay and their size is not counted against the limit.
void ArchiveCache::prune(double age, const std::set<std::string>& keeping, std::int64_t limit) const
{
    struct Kept {
        URL entry;
        std::int64_t used;
        std::int64_t size;
    };
    const auto now = std::chrono::system_clock::now();
    const std::int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::vector<Kept> list;
    for (const Entry& item : copies(*m_state)) {
        if (keeping.contains(item.top.lexicallyStandardized().path()))
            continue;
        struct stat status {};
        const bool known = ::lstat(item.entry.path().c_str(), &status) == 0;
        // An entry with unknown status counts as extremely old. Half of the minimum is used
        // because subtracting the full minimum from the current time would overflow.
        const std::int64_t used = known ? std::int64_t(status.st_mtim.tv_sec) : std::numeric_limits<std::int64_t>::min() / 2;
        const double elapsed = double(nowSeconds - used);
        struct stat archiveStatus {};
        // A recorded entry is gone when its archive cannot be examined. One without a record may
        // still be filling, so it gets until unfinishedAge.
        const bool gone = item.source ? ::stat(item.source->path().c_str(), &archiveStatus) != 0 : elapsed > unfinishedAge;
        if (elapsed > age || gone) {
            remove(item.entry);
            continue;
        }
        list.push_back(Kept {item.entry, used, size(item.entry)});
    }
    std::int64_t total = 0;
    for (const Kept& kept : list)
        total = saturatingAdd(total, kept.size);
    std::stable_sort(list.begin(), list.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
    // Oldest first: with sizes 60, 50 and 30 and a limit of 100, the total of 140 drops to 80
    // after the first removal and the loop stops.
    for (const Kept& kept : list) {
        if (total <= limit)
            break;
        remove(kept.entry);
        total = std::max<std::int64_t>(0, total - kept.size);
    }
}

// Gives 0 for a folder that cannot be opened, and also for a plain file or a link, so these add
// nothing to the total in prune().
std::int64_t ArchiveCache::size(const URL& folder)
{
    const int raw = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0)
        return 0;
    const FileDescriptor dir(raw);
    return treeSize(dir.get(), 0);
}

} // namespace vf
