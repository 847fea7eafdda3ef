/*
 * Turns a byte stream describing archive entries into files, folders and links below an already
 * open root folder. run() checks the opening mark, then reads one entry header at a time and hands
 * it to the writer for its kind; file contents follow the header in the same stream, so a writer
 * must consume them up to the zero-length chunk before the next header can be read. Items are
 * reached through folder descriptors, which folder() caches, and create() gives a numbered name to
 * an item whose own name is taken. Errors are thrown, a stream that ends early gives false, and in
 * neither case is what was already written removed here.
 */
#include "Archives/ArchiveWriter.h"

#include "FileOps/FileOps.h"
#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf::ArchiveWriter {

namespace {

Q_LOGGING_CATEGORY(writerLog, "vellfiles.archives")

using Path = std::vector<std::string>;

// The stream ended before its end mark.
struct StreamEnded {};

// The messages are looked up under the "Archiver" context, so their translations belong there.
QString tr(const char* text) { return QCoreApplication::translate("Archiver", text); }

[[noreturn]] void unreadable() { throw Archiver::Failure(tr("This archive couldn’t be read.")); }

QString shown(const Path& path)
{
    QStringList parts;
    for (const std::string& c : path)
        parts << displayString(c);
    return parts.join(u'/');
}

// The error arrives as an argument, so building the message cannot change it the way it could
// change errno.
[[noreturn]] void itemFailure(const Path& path, int error)
{
    throw Archiver::Failure(tr("“%1” in the archive couldn’t be written (%2), so nothing was extracted.")
                                .arg(shown(path), QString::fromLocal8Bit(std::strerror(error))));
}

[[noreturn]] void outside(const Path& path)
{
    throw Archiver::Failure(
        tr("This archive tries to write outside its folder (“%1”), so it wasn’t extracted.").arg(shown(path)));
}

// The process's file-creation mask, read without changing it (umask() would, for every thread).
std::optional<mode_t> creationMask()
{
    // The line reads like "Umask: 0022", and the digits after the six-character label are octal.
    // With no such line, or no valid number in it, the result is empty and writeFile() sets every
    // mode with a separate call.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Umask:")) {
            char* end = nullptr;
            const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
            return end != line.c_str() + 6 && mask <= 0777 ? std::optional(mode_t(mask)) : std::nullopt;
        }
    return std::nullopt;
}

// An empty member means the stream gave no such time.
struct Times {
    std::optional<timespec> modified, accessed;
};

// One decoded header. Kind 1 is a file, 2 a folder, 3 a symbolic link and 4 a hard link. The link
// text is kept as it came, and linked holds it split into components for kind 4 alone.
struct Entry {
    int kind = 0;
    Path path;
    std::string link;
    Path linked;
    mode_t mode = 0;
    Times times;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Good for one run. It keeps references to the control, the reader and the space reader, so these
// must outlive it.
class UnpackStreamWriter {
public:
    UnpackStreamWriter(int root, mode_t permissions, Archiver::Control& control, const Read& read, const SpaceReader& space)
        : m_root(root), m_permissions(permissions & 0777), m_control(control), m_read(read), m_space(space)
    {
        ::clock_gettime(CLOCK_REALTIME, &m_started);
    }

    bool run();

private:
    // Stream reading.
    bool fill();
    std::uint8_t byte();
    std::uint64_t number(int width);
    std::string bytes(std::size_t n);
    Path components(const std::string& bytes) const;
    std::optional<Entry> nextEntry();

    void makeRoom(std::int64_t n);
    void measure();
    int folder(std::span<const std::string> folderPath, bool creating);
    int remember(std::size_t hash, Path path, FileDescriptor fd);
    FileDescriptor subfolder(const Path& path, int parent, bool creating, bool itsOwnEntry);
    template<class Make>
    std::pair<int, std::string> create(const Path& path, int parent, bool isFolder, Make make);
    void copyChunks(int fd, const Path& path, std::optional<std::uint64_t> first = std::nullopt);
    std::uint64_t chunkLength();
    void apply(const Entry& entry, int fd);
    void setTimes(const Entry& entry, int fd);

    void writeFile(const Entry& entry);
    void writeFolder(const Entry& entry);
    void writeLink(const Entry& entry);
    void writeHardLink(const Entry& entry);

    // Borrowed from the caller and not closed here.
    int m_root;
    mode_t m_permissions;
    std::optional<mode_t> m_mask = creationMask();
    Archiver::Control& m_control;
    const Read& m_read;
    const SpaceReader& m_space;
    // Stands in for a missing time when an entry gives only one of the two.
    timespec m_started {};

    std::vector<char> m_buffer = std::vector<char>(131'072);
    // The unread bytes are those from m_start up to m_end; when the two are equal, fill() reads
    // again.
    std::size_t m_start = 0, m_end = 0;

    // Empty until the disk's free space could first be read; while it is empty, makeRoom() asks
    // again on each call.
    std::optional<std::int64_t> m_reserve;
    std::int64_t m_checkedAfter = 16'777'216;
    // Bytes announced to makeRoom() since the free space was last compared with the reserve.
    std::int64_t m_unchecked = 0;
    std::int64_t m_block = 1;

    // Open folders by a hash of their archive path, so an entry deep in a tree is not reached
    // from the root again; the least recently used goes when the cache is full.
    struct CachedFolder {
        Path path;
        FileDescriptor fd;
        std::uint64_t used = 0;
    };
    static constexpr std::size_t folderCacheLimit = 64;
    std::unordered_map<std::size_t, CachedFolder> m_folders;
    std::uint64_t m_uses = 0;

    std::map<Path, std::string> m_folderNames;     // folders that took a numbered name
    std::set<std::pair<dev_t, ino_t>> m_numbered;  // those folders, which no other path joins
    std::map<Path, std::string> m_latest;          // files written under a numbered name
    // The number to try next for a path, so that many entries with one name do not each start
    // again from 2.
    std::map<Path, int> m_nextNumber;
    std::vector<std::pair<Path, Times>> m_folderTimes;
};

// Returns false at the end of the stream. Unread bytes are left alone, so it may be called before
// every read.
bool UnpackStreamWriter::fill()
{
    if (m_start < m_end)
        return true;
    m_start = 0;
    m_end = m_read(std::span<char>(m_buffer.data(), m_buffer.size()));
    return m_end > 0;
}

std::uint8_t UnpackStreamWriter::byte()
{
    if (!fill())
        throw StreamEnded();
    return std::uint8_t(m_buffer[m_start++]);
}

// The most significant byte comes first: the bytes 1 and 2 with a width of 2 give 1 * 256 + 2 =
// 258.
std::uint64_t UnpackStreamWriter::number(int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | byte();
    return value;
}

// Space for all n bytes is reserved before they arrive, so callers must limit a length taken from
// the stream before passing it on.
std::string UnpackStreamWriter::bytes(std::size_t n)
{
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
        if (!fill())
            throw StreamEnded();
        const std::size_t take = std::min(n - out.size(), m_end - m_start);
        out.append(m_buffer.data() + m_start, take);
        m_start += take;
    }
    return out;
}

// Splits on slashes and refuses whatever could climb out of the root or name nothing: "a/b" gives
// two components, while "/a", "a//b", "a/" and "a/../b" are rejected. The result has at least one
// component, which parentOf() and the calls to path.back() rely on. The limits are 255 bytes per
// component and 128 components.
Path UnpackStreamWriter::components(const std::string& bytes) const
{
    Path out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = bytes.find('/', at);
        out.push_back(bytes.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        const std::string& c = out.back();
        if (c.empty() || c.size() > 255 || c == "." || c == ".." || c.find('\0') != std::string::npos
            || out.size() > 128)
            unreadable();
        if (slash == std::string::npos)
            return out;
        at = slash + 1;
    }
}

// Reads a header in its fixed order: kind, path, link, mode, time flags, times, attributes. An
// empty result means the end mark was reached. The checks must stay ahead of the reads they guard,
// and every field must be consumed even when unused, or the following ones would be read from the
// wrong place.
std::optional<Entry> UnpackStreamWriter::nextEntry()
{
    Entry e;
    e.kind = byte();
    // The count of special files the worker left out, once, just before the end.
    if (e.kind == 5) {
        const std::uint64_t specials = number(8);
        // A count of zero is invalid, and the end mark must follow directly.
        if (specials == 0 || byte() != 0)
            unreadable();
        m_control.noteSpecialFilesLeftOut(std::int64_t(std::min<std::uint64_t>(specials, INT64_MAX)));
        return std::nullopt;
    }
    if (e.kind == 0)
        return std::nullopt;
    if (e.kind > 4)
        unreadable();
    const std::uint64_t pathLength = number(4);
    if (pathLength == 0 || pathLength > 4096)
        unreadable();
    e.path = components(bytes(pathLength));
    const std::uint64_t linkLength = number(4);
    if (linkLength > 4096)
        unreadable();
    e.link = bytes(linkLength);
    e.mode = mode_t(number(2) & 07777);
    const std::uint8_t flags = byte();
    if (flags > 7)
        unreadable();
    // Each set flag is followed by 12 bytes, 8 of seconds and 4 of nanoseconds. Flags 5 (bits 0
    // and 2) therefore take 24 bytes: the first time is kept, and the other is read only to stay
    // in step with the stream.
    for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1 << bit)))
            continue;
        timespec t {};
        // The conversion to a signed value allows times before 1970: eight bytes of 255 become -1.
        t.tv_sec = time_t(std::int64_t(number(8)));
        // Beyond being invalid, larger values include UTIME_NOW and UTIME_OMIT, which the
        // time-setting calls would take as instructions.
        const std::uint64_t nano = number(4);
        if (nano >= 1'000'000'000)
            unreadable();
        t.tv_nsec = long(nano);
        if (bit == 0)
            e.times.modified = t;
        else if (bit == 1)
            e.times.accessed = t;
        // No birth time can be set on Linux.
    }
    const std::uint64_t count = number(2);
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t nameLength = byte();
        if (nameLength == 0 || nameLength > 127)
            unreadable();
        std::string name = bytes(nameLength);
        const std::uint64_t valueLength = number(4);
        // The limit of 67,108,864 bytes covers the values of one entry together and is tested
        // before the value is read, so an oversized length allocates nothing.
        total += valueLength;
        if (name.find('\0') != std::string::npos || total > 67'108'864)
            unreadable();
        e.attributes.emplace_back(std::move(name), bytes(valueLength));
    }
    const bool linkEmpty = e.link.empty();
    // Files and folders must carry no link text. A symbolic link needs some, without a NUL, since
    // symlinkat() would stop there. A hard link's text is checked by components(), which also
    // refuses an empty one.
    if ((e.kind <= 2 && !linkEmpty) || (e.kind == 3 && (linkEmpty || e.link.find('\0') != std::string::npos)))
        unreadable();
    if (e.kind == 4)
        e.linked = components(e.link);
    return e;
}

// Sets the reserve and how many bytes may pass between two looks at the disk: a quarter of the
// reserve, at most 16,777,216. A reserve of 40,000,000 gives 10,000,000. Without an answer nothing
// changes.
void UnpackStreamWriter::measure()
{
    const std::optional<Archiver::Space> answer = m_space(m_root);
    if (!answer)
        return;
    m_reserve = Archiver::reserve(answer->free);
    m_checkedAfter = std::min<std::int64_t>(*m_reserve / 4, 16'777'216);
    m_block = std::max<std::int64_t>(answer->block, 1);
}

// Called before something is written, to count it and stop while the reserve is still free. Sizes
// are rounded up to whole blocks, and zero counts as one block: with blocks of 4096, 5000 becomes
// 8192 and 0 becomes 4096. The disk is asked only once enough has accumulated; if it gives no
// answer, the count is kept and the next call asks again.
void UnpackStreamWriter::makeRoom(std::int64_t n)
{
    n = std::max<std::int64_t>(n, 1);
    const std::int64_t rounded = (n + m_block - 1) / m_block * m_block;
    m_unchecked += rounded;
    if (m_reserve && m_unchecked < m_checkedAfter)
        return;
    const std::optional<Archiver::Space> answer = m_space(m_root);
    if (!answer)
        return;
    if (!m_reserve)
        measure();
    m_unchecked = 0;
    // The bytes of this call are not on the disk yet, so they are taken off the free space first.
    if (answer->free - rounded < *m_reserve)
        throw Archiver::Failure(tr("Stopped: the disk was running out of space."));
}

// The folder's descriptor, borrowed from the cache: valid until the next call.
int UnpackStreamWriter::folder(std::span<const std::string> folderPath, bool creating)
{
    // The search goes from the full path to ever shorter prefixes, and only what lies below the
    // first cached one is opened. For a/b/c with a/b in the cache, just c is opened. An empty path
    // gives the root itself.
    ++m_uses;
    // Element i is the hash of the first i + 1 components, so a prefix of length k is looked up
    // with element k - 1.
    std::vector<std::size_t> hashes(folderPath.size());
    std::size_t hash = 0;
    for (std::size_t i = 0; i < folderPath.size(); ++i) {
        hash ^= std::hash<std::string>{}(folderPath[i]) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
        hashes[i] = hash;
    }
    int current = m_root;
    std::size_t done = 0;
    for (std::size_t k = folderPath.size(); k > 0; --k) {
        const auto cached = m_folders.find(hashes[k - 1]);
        // The paths are compared as well, because two of them can share a hash and a wrong match
        // would put items in another folder.
        if (cached != m_folders.end() && cached->second.path.size() == k
            && std::equal(cached->second.path.begin(), cached->second.path.end(), folderPath.begin())) {
            cached->second.used = m_uses;
            current = cached->second.fd.get();
            done = k;
            break;
        }
    }
    Path prefix(folderPath.begin(), folderPath.begin() + std::ptrdiff_t(done));
    for (std::size_t k = done; k < folderPath.size(); ++k) {
        prefix.push_back(folderPath[k]);
        // The parent's descriptor is used here, before remember() runs, since that call may evict
        // the parent from the cache and close it.
        FileDescriptor opened = subfolder(prefix, current, creating, false);
        current = remember(hashes[k], prefix, std::move(opened));
    }
    return current;
}

// Takes ownership of the descriptor and returns its number, which stays usable only while the slot
// is neither evicted nor replaced.
int UnpackStreamWriter::remember(std::size_t hash, Path path, FileDescriptor fd)
{
    // A different path under the same hash is replaced; otherwise a full cache loses its least
    // recently used folder (never the newest, which the caller is about to use).
    if (!m_folders.contains(hash) && m_folders.size() >= folderCacheLimit) {
        // Eviction has to precede the creation of the new slot: a fresh slot has used at 0 and
        // would itself be chosen as the oldest.
        auto oldest = m_folders.begin();
        for (auto it = m_folders.begin(); it != m_folders.end(); ++it)
            if (it->second.used < oldest->second.used)
                oldest = it;
        m_folders.erase(oldest);
    }
    CachedFolder& slot = m_folders[hash];
    slot = CachedFolder {std::move(path), std::move(fd), ++m_uses};
    return slot.fd.get();
}

// Opens one folder below parent, making it if creating is set. If the name is held by something
// that is not a folder, or by a folder that belongs to another path, the folder is made under a
// numbered name instead. With itsOwnEntry unset the folder is only a step on the way to another
// item, and a symbolic link in its place is refused as leading outside.
FileDescriptor UnpackStreamWriter::subfolder(const Path& path, int parent, bool creating, bool itsOwnEntry)
{
    const auto recorded = m_folderNames.find(path);
    const std::string name = recorded != m_folderNames.end() ? recorded->second : path.back();
    // O_NOFOLLOW together with O_DIRECTORY makes a symbolic link fail instead of being entered,
    // which is why ENOTDIR and ELOOP are examined below.
    const auto open = [&] { return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); };
    int fd = open();
    if (fd < 0 && errno == ENOENT && creating) {
        makeRoom(0);
        // EEXIST is let through because the second open shows what stands there.
        if (::mkdirat(parent, name.c_str(), m_permissions) != 0 && errno != EEXIST)
            itemFailure(path, errno);
        fd = open();
    }
    if (fd >= 0) {
        FileDescriptor opened(fd);
        // Must come before the m_numbered test: a recorded folder is in that set itself and would
        // be turned away from its own path.
        if (recorded != m_folderNames.end())
            return opened;
        struct stat st;
        if (::fstat(fd, &st) != 0)
            itemFailure(path, errno);
        // If folder "x" had to become "x 2", a later archive path really called "x 2" finds that
        // folder on disk. It must not be merged into it, so it goes on to get a name of its own.
        if (!m_numbered.contains({st.st_dev, st.st_ino}))
            return opened;
    } else {
        const int error = errno;
        if (error != ENOTDIR && error != ELOOP)
            itemFailure(path, error);
        // A link where a folder is needed would lead elsewhere.
        struct stat st;
        if (!itsOwnEntry && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            outside(path);
    }
    if (!creating || recorded != m_folderNames.end())
        throw Archiver::Failure(
            tr("“%1” is both a file and a folder in the archive, so nothing was extracted.").arg(shown(path)));
    makeRoom(0);
    const auto [made, chosen] = create(path, parent, true, [&](const std::string& candidate) {
        return ::mkdirat(parent, candidate.c_str(), m_permissions);
    });
    (void)made;
    FileDescriptor opened(::openat(parent, chosen.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!opened || ::fstat(opened.get(), &st) != 0)
        itemFailure(path, errno);
    // The name lets later entries of this path find the folder again, and the device and inode
    // pair keeps other paths out of it.
    m_folderNames[path] = chosen;
    m_numbered.insert({st.st_dev, st.st_ino});
    return opened;
}

// Tries the plain name, then numbers from 2 upwards, until make succeeds, and returns its result
// with the name used. make must return a negative value with errno set, and must fail with EEXIST
// on a taken name instead of replacing it. For three files of one path, the first keeps the name,
// the second gets 2, and the third tries the plain name and then 3, taken from m_nextNumber.
template<class Make>
std::pair<int, std::string> UnpackStreamWriter::create(const Path& path, int, bool isFolder, Make make)
{
    const std::string& last = path.back();
    std::optional<int> number;
    for (int attempt = 1; attempt <= 10'000; ++attempt) {
        std::string candidate = last;
        if (number)
            // Names are bytes: a name that is not UTF-8 is numbered as it is.
            candidate = FileOps::name(last, " " + std::to_string(*number), !isFolder);
        const int result = make(candidate);
        if (result >= 0) {
            if (number) {
                m_nextNumber[path] = *number + 1;
                // writeHardLink() looks here, so a link to this path reaches the file written last
                // under it.
                if (!isFolder)
                    m_latest[path] = candidate;
            } else if (!isFolder) {
                // The newest file has the plain name again, so an older numbered one must no
                // longer answer for the path.
                m_latest.erase(path);
            }
            return {result, candidate};
        }
        if (errno != EEXIST)
            itemFailure(path, errno);
        if (!number) {
            const auto next = m_nextNumber.find(path);
            number = std::max(next != m_nextNumber.end() ? next->second : 2, 2);
        } else {
            ++*number;
        }
    }
    itemFailure(path, EEXIST);
}

// Lengths up to 65,536 are accepted, and zero marks the end of the contents.
std::uint64_t UnpackStreamWriter::chunkLength()
{
    const std::uint64_t length = number(4);
    if (length > 65'536)
        unreadable();
    return length;
}

// Writes chunks until the zero length. The file must be empty with its offset at the start,
// because runs of zeros are skipped rather than written and would otherwise leave old bytes
// showing. A length the caller has already read is passed as first.
void UnpackStreamWriter::copyChunks(int fd, const Path& path, std::optional<std::uint64_t> first)
{
    // Whether the file so far ends in a hole, which only setting its length makes part of it.
    bool endsInHole = false;
    for (;;) {
        // The exchange empties first, so later rounds take their length from the stream.
        const std::uint64_t length = first ? *std::exchange(first, std::nullopt) : chunkLength();
        if (length == 0) {
            if (endsInHole) {
                // The offset has moved past the hole but the size has not: after 10 bytes of data
                // and a chunk of 4096 zeros the offset is 4106 and the size still 10, until
                // ftruncate() extends it.
                const off_t size = ::lseek(fd, 0, SEEK_CUR);
                if (size < 0 || ::ftruncate(fd, size) != 0)
                    itemFailure(path, errno);
            }
            return;
        }
        if (m_control.isCancelled())
            throw Cancelled();
        makeRoom(std::int64_t(length));
        std::uint64_t left = length;
        while (left > 0) {
            if (!fill())
                throw StreamEnded();
            const std::size_t take = std::min<std::size_t>(left, m_end - m_start);
            // Comparing the piece with itself shifted by one byte shows that all its bytes are
            // equal, so a zero first byte means all are zero. A piece of one byte compares
            // nothing, which is right as well.
            const char* piece = m_buffer.data() + m_start;
            // Zeros are passed over: a sparse file in the archive stays sparse on the disk
            // instead of filling it.
            endsInHole = piece[0] == 0 && std::memcmp(piece, piece + 1, take - 1) == 0;
            if (endsInHole && ::lseek(fd, off_t(take), SEEK_CUR) < 0)
                itemFailure(path, errno);
            std::size_t written = endsInHole ? take : 0;
            while (written < take) {
                // write() may take only part of the data, so the loop continues from what was
                // written. A result of 0 sets no errno, hence EIO.
                const ssize_t n = ::write(fd, m_buffer.data() + m_start + written, take - written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    itemFailure(path, n == 0 ? EIO : errno);
                written += std::size_t(n);
            }
            m_start += take;
            left -= take;
        }
    }
}

// Stores the attributes through the open descriptor, each under the user prefix: "note" becomes
// "user.note". The errors listed below cost only the attribute, while others end the extraction.
void UnpackStreamWriter::apply(const Entry& entry, int fd)
{
    for (const auto& [name, value] : entry.attributes) {
        if (name == "com.apple.acl.text")
            continue;
        makeRoom(std::int64_t(value.size()));
        // Names come from the archive: only the user namespace is ever written.
        const std::string full = "user." + name;
        if (::fsetxattr(fd, full.c_str(), value.data(), value.size(), 0) != 0) {
            const int error = errno;
            if (error == ENOTSUP || error == E2BIG || error == ENOSPC || error == EPERM || error == ERANGE) {
                qCInfo(writerLog).noquote() << "An attribute of an extracted item was skipped:" << displayString(full)
                                            << QString::fromLocal8Bit(std::strerror(error));
                continue;
            }
            itemFailure(entry.path, error);
        }
    }
}

// Must be the last change to an item, since writing contents afterwards would alter the
// modification time again. The call expects the access time first.
void UnpackStreamWriter::setTimes(const Entry& entry, int fd)
{
    if (!entry.times.modified && !entry.times.accessed)
        return;
    const timespec both[2] = {entry.times.accessed.value_or(m_started), entry.times.modified.value_or(m_started)};
    if (::futimens(fd, both) != 0)
        itemFailure(entry.path, errno);
}

// A view into path, which must not be empty and must outlive it. A path of one component gives an
// empty span, which folder() answers with the root.
std::span<const std::string> parentOf(const Path& path) { return {path.data(), path.size() - 1}; }

void UnpackStreamWriter::writeFile(const Entry& entry)
{
    const int parent = folder(parentOf(entry.path), true);
    // Set-user-ID, set-group-ID and sticky bits never survive.
    const mode_t mode = entry.mode & m_permissions & 0777;
    // A mode the creation mask leaves whole, that lets the owner read and write (attributes
    // need that), is given at once instead of by a second call per file.
    const bool atOnce = m_mask && (mode & 0600) == 0600 && (mode & ~*m_mask) == mode;
    // With a mask of 022, mode 0644 passes whole and is given here; 0664 would lose a bit, so the
    // file starts as 0600 and gets its mode from fchmod(), which ignores the mask. O_EXCL makes a
    // taken name fail, as create() needs.
    const auto [fd, name] = create(entry.path, parent, false, [&](const std::string& candidate) {
        return ::openat(parent, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        atOnce ? mode : 0600);
    });
    const FileDescriptor file(fd);
    copyChunks(file.get(), entry.path);
    apply(entry, file.get());
    // Follows the contents and attributes, because a mode such as 0444 would deny the owner the
    // write access that attributes require.
    if (!atOnce && ::fchmod(file.get(), mode) != 0)
        itemFailure(entry.path, errno);
    setTimes(entry, file.get());
}

void UnpackStreamWriter::writeFolder(const Entry& entry)
{
    const int parent = folder(parentOf(entry.path), true);
    // The folder may exist already, made on the way to an earlier item; this entry then supplies
    // its attributes and mode.
    const FileDescriptor made = subfolder(entry.path, parent, true, true);
    apply(entry, made.get());
    // The owner's bits are kept as far as m_permissions allows, whatever the entry says, so that
    // later entries can still be written inside: 0555 becomes 0755 under permissions of 0777.
    if (::fchmod(made.get(), m_permissions & (0700 | (entry.mode & 0077))) != 0)
        itemFailure(entry.path, errno);
    // A folder's times are set after its contents were written.
    if (entry.times.modified || entry.times.accessed)
        m_folderTimes.emplace_back(entry.path, entry.times);
}

void UnpackStreamWriter::writeLink(const Entry& entry)
{
    const int parent = folder(parentOf(entry.path), true);
    const auto [result, name] = create(entry.path, parent, false, [&](const std::string& candidate) {
        return ::symlinkat(entry.link.c_str(), parent, candidate.c_str());
    });
    (void)result;
    // O_PATH with O_NOFOLLOW opens the link itself, so the check below can tell whether the name
    // still stands for a link before its times are set.
    const FileDescriptor link(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!link)
        itemFailure(entry.path, errno);
    if (::fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode))
        itemFailure(entry.path, ESTALE);
    // Attributes are never set on links; the times are the link's own.
    if (entry.times.modified || entry.times.accessed) {
        const timespec both[2] = {entry.times.accessed.value_or(m_started), entry.times.modified.value_or(m_started)};
        if (::utimensat(parent, name.c_str(), both, AT_SYMLINK_NOFOLLOW) != 0)
            itemFailure(entry.path, errno);
    }
}

void UnpackStreamWriter::writeHardLink(const Entry& entry)
{
    // A copy: opening the entry's own folder may push the target's out of the cache.
    const FileDescriptor targetFolder = [&] {
        // Nothing is created on the way to the target: a link to a folder that does not exist
        // fails, and the failure is reported under the link's own path.
        try {
            FileDescriptor copy(::fcntl(folder(parentOf(entry.linked), false), F_DUPFD_CLOEXEC, 0));
            if (!copy)
                itemFailure(entry.path, errno);
            return copy;
        } catch (const Archiver::Failure&) {
            itemFailure(entry.path, ENOENT);
        }
    }();
    const int parent = folder(parentOf(entry.path), true);
    // Uses the name the target really got on disk, which differs from the archive's when it was
    // numbered.
    const auto latest = m_latest.find(entry.linked);
    const std::string target = latest != m_latest.end() ? latest->second : entry.linked.back();
    const auto [result, name] = create(entry.path, parent, false, [&](const std::string& candidate) {
        return ::linkat(targetFolder.get(), target.c_str(), parent, candidate.c_str(), 0);
    });
    (void)result;
    // A chunk length follows every hard link. Zero means a plain link, and the shared file then
    // keeps the mode, times and attributes it has.
    const std::uint64_t first = chunkLength();
    if (first == 0)
        return;
    // Content stored with the link replaces the shared file's.
    if (::fchmodat(parent, name.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0)
        itemFailure(entry.path, errno);
    // The mode was set to 0600 just before because the target may already be read-only, which
    // would make this open fail. Truncating empties the file for all its names, and copyChunks()
    // needs it empty.
    const FileDescriptor file(::openat(parent, name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        itemFailure(entry.path, errno);
    copyChunks(file.get(), entry.path, first);
    apply(entry, file.get());
    if (::fchmod(file.get(), entry.mode & m_permissions & 0777) != 0)
        itemFailure(entry.path, errno);
    setTimes(entry, file.get());
}

// Returns true when the stream was complete and false when it stopped early, wherever that was;
// other failures leave as exceptions.
bool UnpackStreamWriter::run()
{
    measure();
    try {
        if (bytes(4) != "SAU1")
            unreadable();
        for (;;) {
            if (m_control.isCancelled())
                throw Cancelled();
            // Counts a block for the entry itself, so that great numbers of empty files or links
            // are measured too.
            makeRoom(0);
            const std::optional<Entry> entry = nextEntry();
            if (!entry)
                break;
            switch (entry->kind) {
            case 1: writeFile(*entry); break;
            case 2: writeFolder(*entry); break;
            case 3: writeLink(*entry); break;
            default: writeHardLink(*entry); break;
            }
            m_control.advance(1);
        }
    } catch (const StreamEnded&) {
        return false;
    }
    // Data after the end mark makes the archive invalid.
    if (fill())
        unreadable();
    // This waits until all entries are written, as adding an item to a folder changes its
    // modification time. Nothing is created here, and numbered folders are found again through
    // m_folderNames.
    for (auto it = m_folderTimes.rbegin(); it != m_folderTimes.rend(); ++it) {
        Entry e;
        e.path = it->first;
        e.times = it->second;
        const int parent = folder(parentOf(e.path), false);
        const FileDescriptor made = subfolder(e.path, parent, false, true);
        setTimes(e, made.get());
    }
    return true;
}

} // namespace

// The caller keeps ownership of root. A result of false means the stream was cut short, with the
// items written so far left in place and the recorded folder times not applied.
bool write(int root, mode_t permissions, Archiver::Control& control, const Read& read, const SpaceReader& space)
{
    return UnpackStreamWriter(root, permissions, control, read, space).run();
}

} // namespace vf::ArchiveWriter
