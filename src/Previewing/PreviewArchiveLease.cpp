/*
 * Fills a folder of its own, randomly named under a base folder, and removes what it created there
 * when the lease goes. Each created item leaves a receipt with its path below the lease's root,
 * its identity and whether it is a folder. Later steps walk down from held descriptors and compare
 * identities with the receipts, so an item found to be swapped for another is neither entered nor
 * deleted. stream(), build() and exporting() each fill a lease and end in verify(); an exception
 * on the way lets the lease go, and its recorded files with it.
 */
#include "Previewing/PreviewArchiveLease.h"

#include "Archives/ArchivePathNames.h"
#include "Archives/ArchiveReadError.h"
#include "Files/FileReadSource.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Support/OwnThread.h"
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Copy.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {

namespace {

using Code = ArchiveReadError::Code;

[[noreturn]] void posix(int code) { throw PosixError(code); }
[[noreturn]] void archive(Code code) { throw ArchiveReadError(code); }

// With the defaults this describes the descriptor itself; with a name and flags 0 it describes
// that entry of the folder, a symbolic link as the link. A failure gives nullopt, which never
// equals a recorded identity, so a missing item counts as a mismatch.
std::optional<FileIdentity> identityOf(int fd, const char* name = "", int flags = AT_EMPTY_PATH)
{
    struct statx status {};
    if (::statx(fd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0)
        return std::nullopt;
    return FileIdentity::from(status);
}

void closing(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Closes the descriptor when the scope ends.
struct Closer {
    int fd = -1;
    ~Closer() { closing(fd); }
    // Hands the descriptor to the caller and leaves -1 behind, so the destructor closes nothing.
    int release() { return std::exchange(fd, -1); }
};

// Builds the receipt key from the first `count` components: for {"a", "b", "c"} and 2 it is "a/b".
std::string joined(const PreviewArchiveLease::Path& path, std::size_t count)
{
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            key += '/';
        key += path[i].toStdString();
    }
    return key;
}

// O_NOFOLLOW together with O_DIRECTORY makes the open fail on a symbolic link, so a walk by single
// components cannot be led elsewhere.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What a streamed copy's write failures become: out of space or an unknown write error, with
// the errno kept.
[[noreturn]] void writeFailure(int code)
{
    throw FileError(code == ENOSPC || code == EDQUOT ? FileError::Code::writeOutOfSpace : FileError::Code::writeUnknown,
                    code);
}

template<class Body>
auto convertingWrites(Body body)
{
    // Only PosixError is translated. Archive errors and cancellations raised inside the body pass
    // through unchanged.
    try {
        return body();
    } catch (const PosixError& e) {
        writeFailure(e.code);
    }
}

} // namespace

// What release removes, handed to a thread of its own.
struct PreviewArchiveLease::Removal {
    // Both descriptors are owned from here on and closed at the end of run().
    int parentFD = -1;
    int rootFD = -1;
    std::string rootName;
    FileIdentity rootIdentity;
    std::map<std::string, Receipt> receipts;
    std::vector<std::string> order;

    // Works like the lease's own opened() but answers -1 instead of throwing, so one altered
    // folder costs only the items below it. The caller closes the result; an empty path gives a
    // duplicate of the root.
    int opened(const std::vector<std::string>& path) const
    {
        int current = ::fcntl(rootFD, F_DUPFD_CLOEXEC, 0);
        if (current < 0)
            return -1;
        std::string key;
        for (const std::string& component : path) {
            key += key.empty() ? component : "/" + component;
            const auto found = receipts.find(key);
            const int next = found != receipts.end() && found->second.directory
                ? ::openat(current, component.c_str(), folderFlags) : -1;
            ::close(current);
            if (next < 0 || identityOf(next) != found->second.identity) {
                if (next >= 0)
                    ::close(next);
                return -1;
            }
            current = next;
        }
        return current;
    }

    void run()
    {
        // If the name under the base folder no longer leads to the root that was created, nothing
        // is deleted and only the descriptors are closed.
        if (identityOf(parentFD, rootName.c_str(), 0) == rootIdentity) {
            std::vector<std::string> sorted = order;
            // Deepest first, because a folder can be removed only when it is empty: "a/b/c" with
            // two slashes goes before "a/b" with one and "a" with none.
            std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
                return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
            });
            for (const std::string& key : sorted) {
                std::vector<std::string> components;
                // Splits the key at its slashes. For "a/b" the first round takes "a" and sets from
                // to 2; the second finds no slash, takes "b" and ends.
                for (std::size_t from = 0;;) {
                    const std::size_t slash = key.find('/', from);
                    components.push_back(key.substr(from, slash - from));
                    if (slash == std::string::npos)
                        break;
                    from = slash + 1;
                }
                const std::string last = components.back();
                components.pop_back();
                const int parent = opened(components);
                if (parent < 0)
                    continue;
                const Receipt& receipt = receipts.at(key);
                // Compared again right before the removal, so a file put in place of the recorded
                // one stays. AT_REMOVEDIR fails on a folder that still holds something, so
                // unrecorded contents keep their folder.
                if (identityOf(parent, last.c_str(), 0) == receipt.identity)
                    ::unlinkat(parent, last.c_str(), receipt.directory ? AT_REMOVEDIR : 0);
                ::close(parent);
            }
            // The loop may have taken long, so the root is compared once more before its name is
            // removed.
            if (identityOf(parentFD, rootName.c_str(), 0) == rootIdentity)
                ::unlinkat(parentFD, rootName.c_str(), AT_REMOVEDIR);
        }
        closing(rootFD);
        closing(parentFD);
    }
};

// One streamed member on its way into a new lease.
class PreviewArchiveLease::StreamedCopy {
public:
    StreamedCopy(URL base, QString name, bool cached, CancelToken token)
        : m_base(std::move(base)), m_name(std::move(name)), m_cached(cached), m_token(std::move(token))
    {
    }
    // The body closes the file before the members go. A lease still held then, after a failed or
    // cancelled copy, is released next and removes its partial file.
    ~StreamedCopy() { closing(m_fd); }

    Writer open(std::int64_t size)
    {
        // The size may be announced once; a second call would replace a lease already being
        // filled.
        if (m_lease || size < 0)
            archive(Code::unreadable);
        m_size = size;
        if (!m_cached) {
            make();
        } else {
            // Held from the measuring to the reservation, so two cached copies cannot both count
            // the same free space. It ends with this block; the bytes are written without it.
            std::lock_guard guard(buildLock());
            Closer base{convertingWrites([&] { return prepare(m_base); })};
            int remaining = budgetEntries;
            const std::int64_t present = cacheBytes(base.fd, 0, remaining, m_token);
            // The size is subtracted from the budget instead of added to the total, so a huge
            // announced size cannot overflow. With a budget of 100 and 70 present, a size of 30
            // passes and 31 is refused; a size above the whole budget makes the right side
            // negative and is refused too.
            if (present > budgetBytes - size)
                archive(Code::limit);
            make();
            // Gives the file its full length at once, so the next budget walk counts it in full
            // although no byte has arrived. Where the file system cannot allocate ahead, ftruncate
            // sets the length without reserving the blocks.
            if (size > 0 && ::fallocate(m_fd, 0, 0, size) != 0) {
                if (errno != EOPNOTSUPP)
                    writeFailure(errno);
                if (::ftruncate(m_fd, size) != 0)
                    writeFailure(errno);
            }
        }
        // The writer keeps a pointer to this object, so it must not be used after the StreamedCopy
        // has gone.
        return [this](const char* bytes, std::size_t count) {
            // Checked before writing: with a size of 10 and 8 written, a chunk of 3 is refused and
            // the file never grows past the announced size.
            if (std::int64_t(count) > m_size - m_written)
                archive(Code::unreadable);
            convertingWrites([&] { write(m_fd, bytes, count, m_token); });
            m_written += std::int64_t(count);
        };
    }

    std::shared_ptr<PreviewArchiveLease> finish(const std::optional<QByteArray>& quarantine)
    {
        // A short stream is refused as well. For a cached copy the file's length cannot show this,
        // since it was set in advance, so the written count decides.
        if (!m_lease || m_written != m_size)
            archive(Code::unreadable);
        mark(m_fd, quarantine);
        closing(m_fd);
        return std::move(m_lease);
    }

private:
    void make()
    {
        convertingWrites([&] {
            m_lease.reset(new PreviewArchiveLease(m_base, m_name));
            m_fd = m_lease->create({m_name});
        });
    }

    URL m_base;
    QString m_name;
    bool m_cached;
    CancelToken m_token;
    std::shared_ptr<PreviewArchiveLease> m_lease;
    int m_fd = -1;
    std::int64_t m_size = 0;
    std::int64_t m_written = 0;
};

// One lock for the whole process, not recursive: code that holds it must not call anything that
// takes it again, such as the opening of a cached copy.
std::mutex& PreviewArchiveLease::buildLock()
{
    static std::mutex lock;
    return lock;
}

// Walks from "/" one component at a time, makes missing folders with mode 0700, and returns a
// descriptor the caller must close. A symbolic link anywhere in the path ends the walk.
int PreviewArchiveLease::prepare(const URL& base)
{
    const std::string path = base.isFileURL() ? base.path() : std::string();
    if (!path.starts_with('/'))
        posix(EINVAL);
    int current = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        posix(EIO);
    Closer held{current};
    for (const std::string& component : URL::fileURL(path).pathComponents()) {
        if (component.empty() || component == "/")
            continue;
        if (component == "." || component == "..")
            posix(EINVAL);
        // Opened first: some automounted and network folders answer a mkdir of an existing
        // folder with EACCES or EROFS.
        int next = ::openat(held.fd, component.c_str(), folderFlags);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is accepted because another thread or process may have made the folder since
            // the failed open; the open that follows decides whether it is usable.
            if (::mkdirat(held.fd, component.c_str(), 0700) != 0 && errno != EEXIST)
                posix(EIO);
            next = ::openat(held.fd, component.c_str(), folderFlags);
        }
        if (next < 0)
            posix(ELOOP);
        closing(held.fd);
        held.fd = next;
    }
    struct stat status {};
    // The last folder must belong to the effective user and be closed to everyone else: 0700 & 077
    // is 0 and passes, 0755 & 077 is 055 and gives EACCES. An existing folder with wider rights is
    // refused, not tightened.
    if (::fstat(held.fd, &status) != 0 || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        posix(EACCES);
    return held.release();
}

PreviewArchiveLease::PreviewArchiveLease(const URL& base, const QString& name)
{
    // A constructor that throws gets no destructor call, so each failure path below has to close
    // the descriptors and remove the new folder itself.
    m_parentFD = prepare(base);
    m_rootName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    m_root = base.appendingPathComponent(m_rootName, true);
    m_url = m_root.appendingPathComponent(name.toStdString());
    // A failed creation keeps its errno, so a full disk reads as one.
    if (::mkdirat(m_parentFD, m_rootName.c_str(), 0700) != 0) {
        const int code = errno;
        closing(m_parentFD);
        posix(code);
    }
    m_rootFD = ::openat(m_parentFD, m_rootName.c_str(), folderFlags);
    const std::optional<FileIdentity> identity = m_rootFD >= 0 ? identityOf(m_rootFD) : std::nullopt;
    if (!identity) {
        closing(m_rootFD);
        ::unlinkat(m_parentFD, m_rootName.c_str(), AT_REMOVEDIR);
        closing(m_parentFD);
        posix(EIO);
    }
    m_rootIdentity = *identity;
    // A default ACL on the base folder would hand its entries on to everything extracted.
    for (const char* acl : {"system.posix_acl_access", "system.posix_acl_default"}) {
        if (::fremovexattr(m_rootFD, acl) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
            // Nothing has a receipt yet, so this removes just the empty root and closes both
            // descriptors.
            Removal{m_parentFD, m_rootFD, m_rootName, m_rootIdentity, {}, {}}.run();
            m_parentFD = m_rootFD = -1;
            posix(EIO);
        }
    }
}

PreviewArchiveLease::~PreviewArchiveLease()
{
    // A retained lease closes its descriptors and leaves its files on disk.
    if (isRetainedForClipboard() || m_rootFD < 0) {
        closing(m_rootFD);
        closing(m_parentFD);
        return;
    }
    // A folder export may hold thousands of items: never removed on the thread that let go.
    auto removal = std::make_shared<Removal>(
        Removal{m_parentFD, m_rootFD, m_rootName, m_rootIdentity, std::move(m_receipts), std::move(m_receiptOrder)});
    m_parentFD = m_rootFD = -1;
    OwnThread::start([removal] { removal->run(); });
}

void PreviewArchiveLease::retainForClipboard()
{
    std::lock_guard guard(m_lock);
    m_retainedForClipboard = true;
}

bool PreviewArchiveLease::isRetainedForClipboard() const
{
    std::lock_guard guard(m_lock);
    return m_retainedForClipboard;
}

// Opens a recorded folder below the root, checking every level: for {"a", "b"} the receipts "a"
// and "a/b" must exist, be folders and match what is opened. Anything else is ESTALE. An empty
// path gives a duplicate of the root, and the caller closes the result.
int PreviewArchiveLease::opened(const Path& path) const
{
    int current = ::fcntl(m_rootFD, F_DUPFD_CLOEXEC, 0);
    if (current < 0)
        posix(EIO);
    Closer held{current};
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto found = m_receipts.find(joined(path, i + 1));
        if (found == m_receipts.end() || !found->second.directory)
            posix(ESTALE);
        const int next = ::openat(held.fd, path[i].toStdString().c_str(), folderFlags);
        if (next < 0)
            posix(ESTALE);
        Closer opened{next};
        if (identityOf(next) != found->second.identity)
            posix(ESTALE);
        closing(held.fd);
        held.fd = opened.release();
    }
    return held.release();
}

int PreviewArchiveLease::create(const Path& path)
{
    // The path must not be empty, and its parent folders need receipts already, which
    // makeFolders() provides.
    Closer parent{opened(Path(path.begin(), path.end() - 1))};
    const std::string name = path.back().toStdString();
    // O_EXCL makes an existing entry an error, so two members with the same path can never
    // overwrite one another.
    const int fd = ::openat(parent.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        posix(errno);
    Closer file{fd};
    const std::optional<FileIdentity> identity = identityOf(fd);
    if (!identity)
        posix(EIO);
    const std::string key = joined(path, path.size());
    // Recorded before the first byte is written, so a copy that stops halfway is still found and
    // removed.
    m_receipts[key] = {*identity, false};
    m_receiptOrder.push_back(key);
    return file.release();
}

void PreviewArchiveLease::makeFolders(const Path& path, const std::optional<QByteArray>& quarantine)
{
    for (std::size_t length = 1; length <= path.size(); ++length) {
        const std::string key = joined(path, length);
        // Folders already made for an earlier record are skipped, so records may come in any order
        // and name the same parents. A folder that exists without a receipt makes mkdirat fail
        // instead of being adopted.
        if (m_receipts.contains(key))
            continue;
        Closer parent{opened(Path(path.begin(), path.begin() + std::ptrdiff_t(length) - 1))};
        const std::string name = path[length - 1].toStdString();
        if (::mkdirat(parent.fd, name.c_str(), 0700) != 0)
            posix(errno);
        Closer folder{::openat(parent.fd, name.c_str(), folderFlags)};
        const std::optional<FileIdentity> identity = folder.fd >= 0 ? identityOf(folder.fd) : std::nullopt;
        if (!identity)
            posix(EIO);
        m_receipts[key] = {*identity, true};
        m_receiptOrder.push_back(key);
        mark(folder.fd, quarantine);
    }
}

void PreviewArchiveLease::write(int fd, const char* bytes, std::size_t count, const CancelToken& token)
{
    while (count > 0) {
        token.throwIfCancelled();
        // A write may take fewer bytes than offered, so the loop moves on by what was accepted.
        // The limit of one chunk lets a cancellation in between large writes; an interrupted call
        // passes that check again before it is repeated.
        const ssize_t wrote = ::write(fd, bytes, std::min(count, writeChunk));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            posix(errno);
        }
        // Without this a write that accepts nothing would repeat forever.
        if (wrote == 0)
            posix(EIO);
        bytes += wrote;
        count -= std::size_t(wrote);
    }
}

void PreviewArchiveLease::write(const QByteArray& bytes, const Path& path, const std::optional<QByteArray>& quarantine,
                                const CancelToken& token)
{
    Closer file{create(path)};
    write(file.fd, bytes.constData(), std::size_t(bytes.size()), token);
    mark(file.fd, quarantine);
}

bool PreviewArchiveLease::safe(const Path& path)
{
    if (path.empty() || path.size() > 128)
        return false;
    return std::all_of(path.begin(), path.end(), [](const QString& component) {
        // The limit counts UTF-8 bytes, not characters: 128 times "é" is 256 bytes and is refused.
        if (component.isEmpty() || component == u"." || component == u".." || component.toUtf8().size() > 255)
            return false;
        return std::none_of(component.begin(), component.end(), [](QChar c) {
            return c.category() == QChar::Other_Control || c == u'/' || c == u'\\';
        });
    });
}

// Reads the attribute that the extracted files inherit from the archive. A missing attribute, a
// file system without attributes and an empty value all give nullopt; other failures throw, so a
// marking that cannot be read is not silently lost.
std::optional<QByteArray> PreviewArchiveLease::quarantine(int fd)
{
    const ssize_t size = ::fgetxattr(fd, quarantineName, nullptr, 0);
    if (size < 0) {
        if (errno == ENODATA || errno == EOPNOTSUPP)
            return std::nullopt;
        posix(EIO);
    }
    if (std::size_t(size) > quarantineLimit)
        posix(EIO);
    if (size == 0)
        return std::nullopt;
    QByteArray bytes(size, '\0');
    // The size was asked for separately, so a value that changed in between gives another length
    // or an error, and both end here.
    if (::fgetxattr(fd, quarantineName, bytes.data(), std::size_t(size)) != size)
        posix(EIO);
    return bytes;
}

void PreviewArchiveLease::mark(int fd, const std::optional<QByteArray>& quarantine)
{
    if (!quarantine)
        return;
    // A file system that does not support attributes is tolerated, so there the copy stays
    // unmarked; any other failure stops the extraction.
    if (::fsetxattr(fd, quarantineName, quarantine->constData(), std::size_t(quarantine->size()), 0) != 0
        && errno != EOPNOTSUPP)
        posix(EIO);
}

// Adds up the file sizes below a folder recursively. `remaining` is shared by the whole walk, so
// it limits the entries of all levels together, while `depth` limits the nesting.
std::int64_t PreviewArchiveLease::cacheBytes(int folder, int depth, int& remaining, const CancelToken& token)
{
    if (depth >= budgetDepth)
        archive(Code::limit);
    // closedir() closes the descriptor it was given, so the stream gets a duplicate and the
    // caller's descriptor stays open for the fstatat and openat calls below.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* stream = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!stream) {
        if (copy >= 0)
            ::close(copy);
        posix(EIO);
    }
    struct Stream {
        DIR* dir;
        ~Stream() { ::closedir(dir); }
    } held{stream};
    token.throwIfCancelled();
    std::int64_t total = 0;
    for (;;) {
        // readdir() returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                posix(EIO);
            break;
        }
        const std::optional<std::string> name = DirectoryEntryName::read(entry);
        if (!name)
            posix(EILSEQ);
        if (*name == "." || *name == "..")
            continue;
        if (remaining < 1)
            archive(Code::limit);
        --remaining;
        // Other leases of the folder are removed while it is walked: what went meanwhile holds nothing.
        struct stat status {};
        if (::fstatat(folder, name->c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            posix(ESTALE);
        }
        std::int64_t count = 0;
        if (S_ISDIR(status.st_mode)) {
            Closer inner{::openat(folder, name->c_str(), folderFlags)};
            if (inner.fd < 0 && errno == ENOENT)
                continue;
            if (inner.fd < 0)
                posix(ESTALE);
            count = cacheBytes(inner.fd, depth + 1, remaining, token);
        } else {
            // The length is counted, not the blocks in use, so space set aside for a copy still
            // being written is included. A symbolic link counts with its own length and is not
            // followed.
            count = std::max<std::int64_t>(status.st_size, 0);
        }
        // Compared by subtraction, so the sum cannot overflow before it is refused.
        if (count > budgetBytes - total)
            archive(Code::limit);
        total += count;
        token.throwIfCancelled();
    }
    return total;
}

// Checks all records before build() creates anything, so a bad last record does not leave a
// half-made tree.
void PreviewArchiveLease::validate(const std::vector<ArchiveRecord>& records, const Path& member)
{
    if (!safe(member) || records.empty() || records.size() > recordLimit)
        archive(Code::unsafe);
    std::int64_t total = 0;
    ArchivePathNames names;
    for (const ArchiveRecord& record : records) {
        const Path path(record.path.begin(), record.path.end());
        // Each record must be the member itself or lie below it. With member {"a", "b"}, {"a",
        // "b", "c"} passes and {"a", "c"} is refused. Names are compared as UTF-8 bytes.
        if (!safe(path) || path.size() < member.size()
            || !std::equal(member.begin(), member.end(), path.begin(),
                           [](const QString& a, const QString& b) { return a.toUtf8() == b.toUtf8(); }))
            archive(Code::unsafe);
        // A folder (kind 2) has no body and size 0; a file (kind 1) needs a body of exactly the
        // stated size. Other kinds are refused, which lets build() treat whatever is not kind 2 as
        // a file and use its body unchecked.
        const bool folder = record.kind == 2 && record.size == 0 && !record.body;
        const bool file = record.kind == 1 && record.size >= 0 && record.body && record.body->size() == record.size;
        if (!folder && !file)
            archive(Code::unsafe);
        total += record.body ? record.body->size() : 0;
        if (total > ArchiveReader::memberLimit)
            archive(Code::limit);
        // The views below point into these arrays, so all of them are built first and must outlive
        // the call to add().
        std::vector<QByteArray> bytes;
        for (const QString& component : path)
            bytes.push_back(component.toUtf8());
        std::vector<std::string_view> views;
        for (const QByteArray& component : bytes)
            views.emplace_back(component.constData(), std::size_t(component.size()));
        names.add(views, record.kind);
    }
}

std::shared_ptr<PreviewArchiveLease> PreviewArchiveLease::stream(const Path& member, const URL& base,
                                                                 const FileReadSource& source,
                                                                 const std::optional<QString>& password, bool cached,
                                                                 const Copy& copy, const CancelToken& token)
{
    if (!safe(member))
        archive(Code::unsafe);
    // Opened before the copy and held to the end, so verify() can compare the source with the
    // state in which reading began.
    const FileDescriptor handle = source.open();
    const std::optional<QByteArray> marking = quarantine(handle.get());
    StreamedCopy streamed(base, member.back(), cached, token);
    // The copy calls open with the member's size and feeds the returned writer. It blocks, so
    // `streamed` outlives both.
    copy(source, member, password, [&streamed](std::int64_t size) { return streamed.open(size); }, token);
    std::shared_ptr<PreviewArchiveLease> lease = streamed.finish(marking);
    token.throwIfCancelled();
    // Checked after the last byte: if the archive changed meanwhile, the throw drops the lease and
    // its file.
    source.verify(handle);
    lease->verify();
    return lease;
}

std::shared_ptr<PreviewArchiveLease> PreviewArchiveLease::build(const std::vector<ArchiveRecord>& records,
                                                                const Path& member, const URL& base,
                                                                const FileReadSource& source, const CancelToken& token)
{
    validate(records, member);
    const FileDescriptor handle = source.open();
    const std::optional<QByteArray> marking = quarantine(handle.get());
    std::shared_ptr<PreviewArchiveLease> lease(new PreviewArchiveLease(base, member.back()));
    for (const ArchiveRecord& record : records) {
        token.throwIfCancelled();
        // Keeps the member's own name as the first component: with member {"a", "b"} the record
        // {"a", "b", "c"} becomes {"b", "c"}, which matches the lease's URL ending in "b".
        const Path relative(record.path.begin() + std::ptrdiff_t(member.size()) - 1, record.path.end());
        if (record.kind == 2) {
            lease->makeFolders(relative, marking);
        } else {
            // An archive may list a file without its folders, so the parents are made here. For a
            // single component the path is empty and nothing happens.
            lease->makeFolders(Path(relative.begin(), relative.end() - 1), marking);
            lease->write(*record.body, relative, marking, token);
        }
    }
    token.throwIfCancelled();
    source.verify(handle);
    lease->verify();
    return lease;
}

std::shared_ptr<PreviewArchiveLease> PreviewArchiveLease::exporting(const URL& source, const URL& base,
                                                                    const CancelToken& token)
{
    token.throwIfCancelled();
    std::shared_ptr<PreviewArchiveLease> lease(
        new PreviewArchiveLease(base, QString::fromStdString(source.lastPathComponent())));
    TransferControl control;
    // Declared after the control it refers to, so it is destroyed first and a late cancellation
    // cannot reach a control that has gone.
    const CancelToken::Registration stopping = token.onCancel([&control] { control.cancel(); });
    const TransferEngine::Identities created = TransferEngine::copyForExport(source, lease->url(), &control);
    std::string prefix = lease->root().lexicallyStandardized().path();
    // With the trailing slash a sibling such as "/x/AB2" does not pass as lying inside "/x/AB".
    if (!prefix.ends_with('/'))
        prefix += '/';
    for (const auto& [path, identity] : created) {
        const std::string standardized = URL::fileURL(path).lexicallyStandardized().path();
        if (!standardized.starts_with(prefix) || standardized.size() == prefix.size())
            posix(EINVAL);
        struct stat status {};
        // An item counts as a folder only while the path still has the identity the copy reported;
        // otherwise it is recorded as a plain file.
        const bool folder = FileIdentity::read(standardized) == identity
            && ::lstat(standardized.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        const std::string key = standardized.substr(prefix.size());
        // A path that appears twice keeps its first receipt and enters the order once.
        if (lease->m_receipts.insert({key, {identity, folder}}).second)
            lease->m_receiptOrder.push_back(key);
    }
    token.throwIfCancelled();
    lease->verify();
    return lease;
}

// Checks the root and the top item only; items deeper in a folder are not compared here. The last
// component of the URL serves as the key because the top item lies directly below the root.
void PreviewArchiveLease::verify() const
{
    if (FileIdentity::read(m_root.path()) != m_rootIdentity)
        posix(ESTALE);
    const auto found = m_receipts.find(m_url.lastPathComponent());
    if (found == m_receipts.end() || FileIdentity::read(m_url.path()) != found->second.identity)
        posix(ESTALE);
}

} // namespace vf
