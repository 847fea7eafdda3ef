#include "Platform/Copier.h"

#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MoveItem.h"
#include "Platform/PageBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf::Platform {

namespace {

using What = Copier::What;
using Stage = Copier::Stage;
using Answer = Copier::Answer;

constexpr std::int64_t kRangeChunk = std::int64_t(8) << 20;
// Read and written through a buffer that stays in the processor's cache: a 1 MiB one made plain
// copies several times slower.
constexpr std::size_t kBufferBytes = std::size_t(128) << 10;
// "." + name + ".vellfiles-" + 8 digits within NAME_MAX (255).
constexpr std::size_t kTemporaryNameBytes = 235;
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";
// The birth time too: the reports hand the status on as the identity of the source.
constexpr unsigned kStatMask = STATX_BASIC_STATS | STATX_BTIME;

int statFd(int fd, struct statx& status)
{
    return ::statx(fd, "", AT_EMPTY_PATH, kStatMask, &status) == 0 ? 0 : errno;
}

// Opens a listed entry for reading, never following a link or blocking (a FIFO opens and reads
// nothing), with its status: 0, EAGAIN when it is no longer of `type`, else the error.
int openListed(int folder, const std::string& name, mode_t type, FileDescriptor& out, struct statx& status)
{
    out.reset(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    int code = out ? 0 : errno;
    if (code == 0)
        code = statFd(out.get(), status);
    if (code == 0 && (status.stx_mode & S_IFMT) != type)
        code = EAGAIN;   // swapped for something else since it was listed
    return code;
}

std::pair<std::uint64_t, std::uint64_t> devIno(const struct statx& status)
{
    return {(std::uint64_t(status.stx_dev_major) << 32) | status.stx_dev_minor, status.stx_ino};
}

struct timespec toTimespec(const struct statx_timestamp& time)
{
    return {static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_nsec)};
}

// The attribute names of an item, NUL-separated; empty where the file system keeps none.
std::string attributeNames(int fd)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::flistxattr(fd, names.data(), names.size());
        if (read >= 0) {
            names.resize(static_cast<std::size_t>(read));
            return names;
        }
        if (errno != ERANGE)
            return {};
    }
    return {};
}

int readAttribute(int fd, const char* name, std::string& value)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return errno;
        value.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::fgetxattr(fd, name, value.data(), value.size());
        if (read >= 0) {
            value.resize(static_cast<std::size_t>(read));
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
    return ERANGE;
}

std::string temporaryName(const std::string& name)
{
    std::size_t cut = std::min(name.size(), kTemporaryNameBytes);
    // Never split a UTF-8 sequence: back up over continuation bytes.
    if (cut < name.size())
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
    thread_local std::mt19937 random {std::random_device {}()};
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(random()));
    return "." + name.substr(0, cut) + ".vellfiles-" + digits;
}

// The process's umask as the kernel reports it; umask(2) itself would change it under other threads.
std::optional<mode_t> currentUmask()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return std::nullopt;
    char line[256];
    std::optional<mode_t> mask;
    unsigned value = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value);
            break;
        }
    std::fclose(status);
    return mask;
}

mode_t creationMode(const struct statx& source)
{
    return (source.stx_mode & 0777) | S_IWUSR;
}

bool cannotClone(int code)
{
    return code == EOPNOTSUPP || code == EXDEV || code == EINVAL || code == ENOTTY || code == ENOSYS;
}

using Listed = DirectoryEntryName::Typed;

enum class Flow { next, stop };

// One walk over a source item. Every name below the top is reached through its folder's
// descriptor, never by path.
class Walker {
public:
    Walker(const Copier::Callback* callback, bool clone, bool cloneOnly)
        : m_callback(callback), m_clone(clone || cloneOnly), m_cloneOnly(cloneOnly), m_euid(::geteuid())
    {
    }

    int run(const std::string& source, const std::string& destination);
    // `made`: the entry was just made by this run with that mode, so an owner and mode it
    // already has need not be set again.
    int applyMetadata(int sourceFd, const struct statx& source, int destinationFd, bool inheritsAcl,
                      const std::string& sourcePath, const std::string& destinationPath, bool& stopped,
                      std::optional<mode_t> made = std::nullopt);

private:
    struct Made {
        std::string path;
        std::pair<std::uint64_t, std::uint64_t> identity;
        bool folder = false;
    };

    Answer tell(What what, Stage stage, int sourceFd, int destinationFd, std::int64_t copied,
                const std::string& source, const std::string& destination, int code,
                const struct statx* sourceStatus = nullptr);
    Flow failed(What what, int code, const std::string& source, const std::string& destination,
                int sourceFd = -1, int destinationFd = -1);
    Flow stopWith(int code)
    {
        m_failure = code;
        return Flow::stop;
    }
    // None when the answer is to proceed; else a skip goes on with the walk and a quit stops it.
    std::optional<Flow> unlessProceed(Answer answer)
    {
        if (answer == Answer::proceed)
            return std::nullopt;
        return answer == Answer::quit ? stopWith(ECANCELED) : Flow::next;
    }
    // `status`: of the source as opened, when it was.
    std::optional<Flow> started(What what, int sourceFd, const std::string& source, const std::string& destination,
                                const struct statx* status = nullptr)
    {
        return unlessProceed(tell(what, Stage::start, sourceFd, -1, 0, source, destination, 0, status));
    }
    // An item's last word: only a quit stops the walk.
    Flow finished(What what, int sourceFd, int destinationFd, const std::string& source, const std::string& destination)
    {
        return unlessProceed(tell(what, Stage::finish, sourceFd, destinationFd, 0, source, destination, 0))
            .value_or(Flow::next);
    }

    // `listedType`: the type the folder listing gave (a d_type), DT_UNKNOWN when it gave none.
    Flow entry(int sourceFolder, const std::string& sourceName, const std::string& sourcePath, int destinationFolder,
               const std::string& destinationName, const std::string& destinationPath, bool top,
               unsigned char listedType = DT_UNKNOWN);
    Flow file(int sourceFolder, const std::string& sourceName, const std::string& sourcePath, int destinationFolder,
              const std::string& destinationName, const std::string& destinationPath, bool top);
    Flow folder(int sourceFolder, const std::string& sourceName, const std::string& sourcePath, int destinationFolder,
                const std::string& destinationName, const std::string& destinationPath, bool top);
    Flow link(int sourceFolder, const std::string& sourceName, const std::string& sourcePath, int destinationFolder,
              const std::string& destinationName, const std::string& destinationPath, bool top);
    Flow fifo(int sourceFolder, const std::string& sourceName, const std::string& sourcePath, int destinationFolder,
              const std::string& destinationName, const std::string& destinationPath, bool top);

    // 0, an errno, kSkipped, or ECANCELED after a quit answer.
    static constexpr int kSkipped = -1;
    int copyData(int source, int destination, const struct statx& status, const std::string& sourcePath,
                 const std::string& destinationPath);
    int progress(int source, int destination, std::int64_t copied, const std::string& sourcePath,
                 const std::string& destinationPath);
    int copyRange(int source, int destination, std::int64_t& offset, std::int64_t end, std::int64_t& copied,
                  const std::string& sourcePath, const std::string& destinationPath);
    int readWrite(int source, int destination, std::int64_t& offset, std::int64_t end, std::int64_t& copied,
                  const std::string& sourcePath, const std::string& destinationPath);
    void removeMade();

    const Copier::Callback* m_callback;
    bool m_clone;
    bool m_cloneOnly;
    uid_t m_euid;
    bool m_inheritsAcl = false;
    std::uint64_t m_destinationDevice = 0;
    gid_t m_creationGid = 0;              // the group of what this run makes
    std::optional<mode_t> m_umask;        // none when it can't be read
    // What this run learned the file systems can't do; asked again on other disks.
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_noClone;
    std::set<std::uint64_t> m_noRange;
    std::set<std::uint64_t> m_noTmpfile;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_madeFolders;
    std::vector<Made> m_made;   // only for a clone, to take it back
    std::optional<PageBuffer> m_buffer;
    int m_failure = 0;
};

Answer Walker::tell(What what, Stage stage, int sourceFd, int destinationFd, std::int64_t copied,
                    const std::string& source, const std::string& destination, int code,
                    const struct statx* sourceStatus)
{
    if (!m_callback || !*m_callback)
        return Answer::proceed;
    const Copier::State state {sourceFd, destinationFd, copied, sourceStatus};
    return (*m_callback)(what, stage, &state, source.c_str(), destination.c_str(), code);
}

Flow Walker::failed(What what, int code, const std::string& source, const std::string& destination, int sourceFd,
                    int destinationFd)
{
    if (m_cloneOnly)
        return stopWith(code);
    if (tell(what, Stage::error, sourceFd, destinationFd, 0, source, destination, code) == Answer::quit)
        return stopWith(ECANCELED);
    return Flow::next;
}

int Walker::run(const std::string& source, const std::string& destination)
{
    std::string target = destination;
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    const std::size_t slash = target.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || source.empty())
        return EINVAL;
    const FileDescriptor parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd)
        return errno;
    // A default ACL of the destination's folder is inherited by everything made below it
    // until each folder gets its own: those inherited ACLs are taken away again.
    m_inheritsAcl = ::fgetxattr(parentFd.get(), kDefaultAcl, nullptr, 0) > 0;
    // Everything this run makes is on the disk of that folder.
    struct statx parentStatus {};
    if (const int code = statFd(parentFd.get(), parentStatus); code != 0)
        return code;
    m_destinationDevice = devIno(parentStatus).first;
    // A set-group-ID folder hands its group (and the bit, to folders) to what is made in it.
    m_creationGid = (parentStatus.stx_mode & S_ISGID) ? parentStatus.stx_gid : ::getegid();
    m_umask = currentUmask();

    entry(AT_FDCWD, source, source, parentFd.get(), name, target, true);
    if (m_failure != 0 && m_cloneOnly)
        removeMade();
    return m_failure;
}

Flow Walker::entry(int sourceFolder, const std::string& sourceName, const std::string& sourcePath,
                   int destinationFolder, const std::string& destinationName, const std::string& destinationPath,
                   bool top, unsigned char listedType)
{
    // A type from the listing saves a status call: each kind checks the type again on the
    // descriptor it opens, so an entry swapped since is found as such.
    mode_t kind = 0;
    if (listedType == DT_REG || listedType == DT_DIR || listedType == DT_LNK || listedType == DT_FIFO) {
        kind = DTTOIF(listedType);
    } else {
        struct statx status {};
        if (::statx(sourceFolder, sourceName.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &status) != 0) {
            const int code = errno;
            return top ? stopWith(code) : failed(What::recurseError, code, sourcePath, destinationPath);
        }
        kind = status.stx_mode & S_IFMT;
    }
    switch (kind) {
    case S_IFREG:
        return file(sourceFolder, sourceName, sourcePath, destinationFolder, destinationName, destinationPath, top);
    case S_IFDIR:
        return folder(sourceFolder, sourceName, sourcePath, destinationFolder, destinationName, destinationPath, top);
    case S_IFLNK:
        return link(sourceFolder, sourceName, sourcePath, destinationFolder, destinationName, destinationPath, top);
    case S_IFIFO:
        return fifo(sourceFolder, sourceName, sourcePath, destinationFolder, destinationName, destinationPath, top);
    default:
        // Sockets and device nodes.
        if (top)
            return stopWith(EOPNOTSUPP);
        if (const auto flow = started(What::recurseFile, -1, sourcePath, destinationPath))
            return *flow;
        return failed(What::recurseFile, EOPNOTSUPP, sourcePath, destinationPath);
    }
}

Flow Walker::file(int sourceFolder, const std::string& sourceName, const std::string& sourcePath,
                  int destinationFolder, const std::string& destinationName, const std::string& destinationPath,
                  bool top)
{
    // O_NONBLOCK: a FIFO swapped in after the listing never blocks the walk. The times kept are
    // those of the moment the source was opened: a change during the copy leaves the original
    // newer than the copy.
    FileDescriptor source;
    struct statx status {};
    int code = openListed(sourceFolder, sourceName, S_IFREG, source, status);
    // The open flags F_SETFL can change: only O_NONBLOCK was set.
    if (code == 0 && ::fcntl(source.get(), F_SETFL, 0) != 0)
        code = errno;
    if (top && code != 0)
        return stopWith(code);
    if (const auto flow = started(What::recurseFile, source.get(), sourcePath, destinationPath,
                                  code == 0 ? &status : nullptr))
        return *flow;
    if (code != 0)
        return failed(What::recurseFile, code, sourcePath, destinationPath);

    const std::uint64_t destinationDevice = m_destinationDevice;
    // Inside folders this run made a name can only be taken by a race, which linkat catches;
    // at the top the copy refuses before any data is read.
    if (top) {
        struct statx existing {};
        if (::statx(destinationFolder, destinationName.c_str(), AT_SYMLINK_NOFOLLOW, 0, &existing) == 0)
            return stopWith(EEXIST);
    }

    FileDescriptor destination;
    std::string temporary;
    if (!m_noTmpfile.contains(destinationDevice)) {
        // Unnamed until complete, so it may get its permission bits at once; owner write stays
        // until the attributes are in (a non-root owner can't set them on a read-only file).
        destination.reset(::openat(destinationFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, creationMode(status)));
        if (!destination) {
            code = errno;
            if (code == EOPNOTSUPP || code == EISDIR || code == EINVAL)
                m_noTmpfile.insert(destinationDevice);
            else
                return top ? stopWith(code) : failed(What::recurseFile, code, sourcePath, destinationPath);
        }
    }
    if (!destination) {
        // No unnamed files here: a hidden name beside the final one, renamed into place.
        for (int attempt = 0; attempt < 16 && !destination; ++attempt) {
            temporary = temporaryName(destinationName);
            destination.reset(::openat(destinationFolder, temporary.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            code = destination ? 0 : errno;
            if (code != EEXIST)
                break;
        }
        if (!destination)
            return top ? stopWith(code) : failed(What::recurseFile, code, sourcePath, destinationPath);
    }
    // The hidden temporary is visible: it stays 0600 until its metadata is set.
    std::optional<mode_t> madeMode;
    if (temporary.empty() && m_umask)
        madeMode = creationMode(status) & ~*m_umask;
    struct statx made {};
    const bool named = !temporary.empty();
    if (named)
        statFd(destination.get(), made);
    // The hidden temporary goes again, only while it is still the file this run made.
    const auto discard = [&] {
        if (!named)
            return;
        struct statx there {};
        if (::statx(destinationFolder, temporary.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &there) == 0
            && devIno(there) == devIno(made))
            ::unlinkat(destinationFolder, temporary.c_str(), 0);
    };

    code = copyData(source.get(), destination.get(), status, sourcePath, destinationPath);
    if (code != 0) {
        discard();
        if (code == kSkipped)
            return Flow::next;
        if (code == ECANCELED)
            return stopWith(ECANCELED);
        return failed(What::copyData, code, sourcePath, destinationPath, source.get());
    }
    bool stopped = false;
    applyMetadata(source.get(), status, destination.get(), m_inheritsAcl, sourcePath, destinationPath, stopped,
                  madeMode);
    if (stopped) {
        discard();
        return Flow::stop;
    }

    // Landing: only now does the file get its final name.
    if (named) {
        code = renameExclusive(destinationFolder, temporary, destinationFolder, destinationName);
    } else {
        code = ::linkat(destination.get(), "", destinationFolder, destinationName.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
        if (code == ENOENT || code == EPERM) {
            // Kernels before 6.10 let only CAP_DAC_READ_SEARCH link a descriptor directly.
            const std::string byProc = "/proc/self/fd/" + std::to_string(destination.get());
            code = ::linkat(AT_FDCWD, byProc.c_str(), destinationFolder, destinationName.c_str(), AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        }
    }
    if (code != 0) {
        discard();
        return top ? stopWith(code) : failed(What::recurseFile, code, sourcePath, destinationPath, source.get());
    }
    if (m_cloneOnly) {
        statFd(destination.get(), made);
        m_made.push_back({destinationPath, devIno(made), false});
    }
    if (tell(What::recurseFile, Stage::finish, source.get(), destination.get(), status.stx_size, sourcePath,
             destinationPath, 0)
        == Answer::quit)
        return stopWith(ECANCELED);
    // Network file systems report some write errors only here.
    if (::close(destination.release()) != 0)
        return failed(What::recurseFile, errno, sourcePath, destinationPath, source.get());
    return Flow::next;
}

int Walker::progress(int source, int destination, std::int64_t copied, const std::string& sourcePath,
                     const std::string& destinationPath)
{
    switch (tell(What::copyData, Stage::progress, source, destination, copied, sourcePath, destinationPath, 0)) {
    case Answer::proceed:
        return 0;
    case Answer::skip:
        return kSkipped;
    case Answer::quit:
        return ECANCELED;
    }
    return 0;
}

int Walker::copyData(int source, int destination, const struct statx& status, const std::string& sourcePath,
                     const std::string& destinationPath)
{
    const auto size = static_cast<std::int64_t>(status.stx_size);
    if (size == 0)
        return 0;
    const auto pair = std::make_pair(devIno(status).first, m_destinationDevice);
    if (m_clone && !m_noClone.contains(pair)) {
        if (::ioctl(destination, FICLONE, source) == 0)
            return progress(source, destination, size, sourcePath, destinationPath);
        const int code = errno;
        if (m_cloneOnly)
            return code;
        if (cannotClone(code))
            m_noClone.insert(pair);
    }

    // Read ahead further on a big file, as it is read from start to end.
    if (size >= kRangeChunk)
        ::posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::int64_t copied = 0;
    std::int64_t offset = 0;
    std::int64_t end = size;
    std::int64_t written = 0;
    // A file with as many blocks as bytes has no holes: one segment, no probing.
    const bool mayHaveHoles = static_cast<std::int64_t>(status.stx_blocks) * 512 < size;
    while (offset < end) {
        std::int64_t dataStart = offset;
        std::int64_t dataEnd = end;
        if (mayHaveHoles) {
            const off_t data = ::lseek(source, offset, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO)
                    break;   // only a hole is left
            } else {
                dataStart = std::min<std::int64_t>(data, end);
                const off_t hole = ::lseek(source, dataStart, SEEK_HOLE);
                if (hole > dataStart)
                    dataEnd = std::min<std::int64_t>(hole, end);
            }
        }
        offset = dataStart;
        // copy_file_range shares extents on btrfs and XFS, which a copy without cloning must not.
        const int code = m_clone && !m_noRange.contains(pair.second)
                             ? copyRange(source, destination, offset, dataEnd, copied, sourcePath, destinationPath)
                             : readWrite(source, destination, offset, dataEnd, copied, sourcePath, destinationPath);
        if (code != 0)
            return code;
        written = offset;
        if (offset < dataEnd) {
            end = offset;   // the file shrank while it was copied
            break;
        }
    }
    // A hole at the end is only a size.
    if (written != end && ::ftruncate(destination, end) != 0)
        return errno;
    return 0;
}

int Walker::copyRange(int source, int destination, std::int64_t& offset, std::int64_t end, std::int64_t& copied,
                      const std::string& sourcePath, const std::string& destinationPath)
{
    while (offset < end) {
        loff_t in = offset;
        loff_t out = offset;
        const auto length = static_cast<std::size_t>(std::min(kRangeChunk, end - offset));
        const ssize_t moved = ::copy_file_range(source, &in, destination, &out, length, 0);
        if (moved < 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            if (code == EXDEV || code == EINVAL || code == EOPNOTSUPP || code == ENOSYS) {
                m_noRange.insert(m_destinationDevice);
                return readWrite(source, destination, offset, end, copied, sourcePath, destinationPath);
            }
            return code;
        }
        if (moved == 0)
            return 0;   // end of file earlier than its size said
        offset += moved;
        copied += moved;
        if (const int code = progress(source, destination, copied, sourcePath, destinationPath); code != 0)
            return code;
    }
    return 0;
}

int Walker::readWrite(int source, int destination, std::int64_t& offset, std::int64_t end, std::int64_t& copied,
                      const std::string& sourcePath, const std::string& destinationPath)
{
    if (!m_buffer)
        m_buffer.emplace(kBufferBytes);
    while (offset < end) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kBufferBytes, end - offset));
        const ssize_t got = ::pread(source, m_buffer->data(), want, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(destination, m_buffer->data() + done, static_cast<std::size_t>(got - done),
                                         offset + done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
        offset += got;
        copied += got;
        if (const int code = progress(source, destination, copied, sourcePath, destinationPath); code != 0)
            return code;
    }
    return 0;
}

int Walker::applyMetadata(int sourceFd, const struct statx& source, int destinationFd, bool inheritsAcl,
                          const std::string& sourcePath, const std::string& destinationPath, bool& stopped,
                          std::optional<mode_t> made)
{
    int first = 0;
    const auto fault = [&](int code) {
        if (first == 0)
            first = code;
        if (!m_cloneOnly
            && tell(What::copyXattr, Stage::error, sourceFd, destinationFd, 0, sourcePath, destinationPath, code)
                   == Answer::quit) {
            m_failure = ECANCELED;
            stopped = true;
        }
        return !stopped;
    };
    const bool folder = S_ISDIR(source.stx_mode);
    // `user.` attributes before the mode: a non-root owner may not set them on a read-only item.
    // Only files and folders carry them.
    bool accessAcl = false;
    bool defaultAcl = false;
    const std::string names = attributeNames(sourceFd);
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name == kAccessAcl) {
            accessAcl = true;
        } else if (name == kDefaultAcl) {
            defaultAcl = true;
        } else if (name.starts_with("user.") && (folder || S_ISREG(source.stx_mode))) {
            int code = readAttribute(sourceFd, name.c_str(), value);
            if (code == 0 && ::fsetxattr(destinationFd, name.c_str(), value.data(), value.size(), 0) != 0)
                code = errno;
            if (code != 0 && code != ENODATA && !fault(code))
                return first;
        }
    }

    // Owner before mode: chown clears the set-user-ID bit, even for root.
    bool ownerKept = source.stx_uid == m_euid;
    bool groupKept = true;
    if (made && ownerKept && source.stx_gid == m_creationGid) {
        // Made by us with this owner and group already.
    } else if (m_euid == 0) {
        ownerKept = ::fchown(destinationFd, source.stx_uid, source.stx_gid) == 0;
        groupKept = ownerKept;
        if (!ownerKept && !fault(errno))
            return first;
    } else if (::fchown(destinationFd, static_cast<uid_t>(-1), source.stx_gid) != 0) {
        groupKept = false;
    }
    mode_t mode = source.stx_mode & 07777;
    // As `cp -p` does: no set-ID file of someone else's for the one copying.
    if (!ownerKept || !groupKept)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    // An inherited default ACL shapes the mode at creation: then it is always set.
    const bool hasMode = made && *made == mode && !inheritsAcl;
    if (!hasMode && ::fchmod(destinationFd, mode) != 0 && !fault(errno))
        return first;

    // ACLs as their raw attributes, after the mode, whose group bits they set to their mask.
    const auto copyAcl = [&](const char* name, bool present) {
        if (present) {
            int code = readAttribute(sourceFd, name, value);
            if (code == 0 && ::fsetxattr(destinationFd, name, value.data(), value.size(), 0) != 0)
                code = errno;
            return code == 0 || code == ENODATA || fault(code);
        }
        if (inheritsAcl && ::fremovexattr(destinationFd, name) != 0 && errno != ENODATA && errno != EOPNOTSUPP)
            return fault(errno);
        return true;
    };
    if (!copyAcl(kAccessAcl, accessAcl))
        return first;
    if (folder && !copyAcl(kDefaultAcl, defaultAcl))
        return first;

    const struct timespec times[2] = {toTimespec(source.stx_atime), toTimespec(source.stx_mtime)};
    if (::futimens(destinationFd, times) != 0 && !fault(errno))
        return first;
    return first;
}

Flow Walker::folder(int sourceFolder, const std::string& sourceName, const std::string& sourcePath,
                    int destinationFolder, const std::string& destinationName, const std::string& destinationPath,
                    bool top)
{
    const FileDescriptor source(
        ::openat(sourceFolder, sourceName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    int code = source ? 0 : errno;
    struct statx status {};
    if (code == 0)
        code = statFd(source.get(), status);
    if (top && code != 0)
        return stopWith(code);
    if (code == 0 && m_madeFolders.contains(devIno(status)))
        // The copy itself, reached again through a bind mount inside the source.
        return failed(What::recurseError, ELOOP, sourcePath, destinationPath, source.get());
    if (const auto flow = started(What::recurseDir, source.get(), sourcePath, destinationPath,
                                  code == 0 ? &status : nullptr))
        return *flow;
    if (code != 0)
        return failed(What::recurseDir, code, sourcePath, destinationPath);

    // 0700 until its contents are in: a read-only folder can still be filled.
    if (::mkdirat(destinationFolder, destinationName.c_str(), 0700) != 0) {
        code = errno;
        return top ? stopWith(code) : failed(What::recurseDir, code, sourcePath, destinationPath, source.get());
    }
    const FileDescriptor destination(
        ::openat(destinationFolder, destinationName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statx made {};
    code = destination ? statFd(destination.get(), made) : errno;
    if (code != 0)
        return failed(What::recurseDir, code, sourcePath, destinationPath, source.get());
    m_madeFolders.insert(devIno(made));
    if (m_cloneOnly)
        m_made.push_back({destinationPath, devIno(made), true});
    if (const auto flow = unlessProceed(
            tell(What::recurseDir, Stage::finish, source.get(), destination.get(), 0, sourcePath, destinationPath, 0)))
        return *flow;

    auto names = DirectoryEntryName::typedNames(source.get());
    if (!names) {
        if (failed(What::recurseDir, names.error(), sourcePath, destinationPath, source.get(), destination.get())
            == Flow::stop)
            return Flow::stop;
        names.emplace();
    }
    // Byte order: the same every time, for progress and for tests.
    std::sort(names->begin(), names->end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    // The paths of the entries, made in two texts kept for the whole folder.
    std::string childSource = sourcePath + '/';
    std::string childDestination = destinationPath + '/';
    const std::size_t sourceStem = childSource.size();
    const std::size_t destinationStem = childDestination.size();
    for (const auto& [name, type] : *names) {
        childSource.resize(sourceStem);
        childSource += name;
        childDestination.resize(destinationStem);
        childDestination += name;
        if (entry(source.get(), name, childSource, destination.get(), name, childDestination, false, type) == Flow::stop)
            return Flow::stop;
    }

    if (tell(What::recurseDirCleanup, Stage::start, source.get(), destination.get(), 0, sourcePath, destinationPath, 0)
        == Answer::quit)
        return stopWith(ECANCELED);
    bool stopped = false;
    applyMetadata(source.get(), status, destination.get(), m_inheritsAcl, sourcePath, destinationPath, stopped);
    if (stopped)
        return Flow::stop;
    return finished(What::recurseDirCleanup, source.get(), destination.get(), sourcePath, destinationPath);
}

Flow Walker::link(int sourceFolder, const std::string& sourceName, const std::string& sourcePath,
                  int destinationFolder, const std::string& destinationName, const std::string& destinationPath,
                  bool top)
{
    const FileDescriptor source(::openat(sourceFolder, sourceName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    int code = source ? 0 : errno;
    struct statx status {};
    if (code == 0)
        code = statFd(source.get(), status);
    if (code == 0 && !S_ISLNK(status.stx_mode))
        code = EAGAIN;
    // Linux link targets hold at most 4,095 bytes.
    char target[4096];
    ssize_t length = 0;
    if (code == 0) {
        length = ::readlinkat(source.get(), "", target, sizeof target);
        if (length < 0)
            code = errno;
        else if (static_cast<std::size_t>(length) == sizeof target)
            code = ENAMETOOLONG;
        else
            target[length] = '\0';
    }
    if (top && code != 0)
        return stopWith(code);
    if (const auto flow = started(What::recurseFile, source.get(), sourcePath, destinationPath,
                                  code == 0 ? &status : nullptr))
        return *flow;
    if (code != 0)
        return failed(What::recurseFile, code, sourcePath, destinationPath);

    if (::symlinkat(target, destinationFolder, destinationName.c_str()) != 0) {
        code = errno;
        return top ? stopWith(code) : failed(What::recurseFile, code, sourcePath, destinationPath, source.get());
    }
    const FileDescriptor destination(
        ::openat(destinationFolder, destinationName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct statx made {};
    if (!destination || statFd(destination.get(), made) != 0 || !S_ISLNK(made.stx_mode))
        return failed(What::recurseFile, destination ? EAGAIN : errno, sourcePath, destinationPath, source.get());
    if (m_cloneOnly)
        m_made.push_back({destinationPath, devIno(made), false});
    // Links have no mode and take no `user.` attributes; owner and times only.
    const uid_t owner = m_euid == 0 ? status.stx_uid : static_cast<uid_t>(-1);
    if (::fchownat(destination.get(), "", owner, status.stx_gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0
        && m_euid == 0 && !m_cloneOnly
        && tell(What::copyXattr, Stage::error, source.get(), destination.get(), 0, sourcePath, destinationPath, errno)
               == Answer::quit)
        return stopWith(ECANCELED);
    const struct timespec times[2] = {toTimespec(status.stx_atime), toTimespec(status.stx_mtime)};
    if (::utimensat(destinationFolder, destinationName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 && !m_cloneOnly
        && tell(What::copyXattr, Stage::error, source.get(), destination.get(), 0, sourcePath, destinationPath, errno)
               == Answer::quit)
        return stopWith(ECANCELED);
    return finished(What::recurseFile, source.get(), destination.get(), sourcePath, destinationPath);
}

Flow Walker::fifo(int sourceFolder, const std::string& sourceName, const std::string& sourcePath,
                  int destinationFolder, const std::string& destinationName, const std::string& destinationPath,
                  bool top)
{
    FileDescriptor source;
    struct statx status {};
    int code = openListed(sourceFolder, sourceName, S_IFIFO, source, status);
    if (top && code != 0)
        return stopWith(code);
    if (const auto flow = started(What::recurseFile, source.get(), sourcePath, destinationPath,
                                  code == 0 ? &status : nullptr))
        return *flow;
    if (code != 0)
        return failed(What::recurseFile, code, sourcePath, destinationPath);
    if (::mknodat(destinationFolder, destinationName.c_str(), S_IFIFO | 0600, 0) != 0) {
        code = errno;
        return top ? stopWith(code) : failed(What::recurseFile, code, sourcePath, destinationPath, source.get());
    }
    const FileDescriptor destination(
        ::openat(destinationFolder, destinationName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct statx made {};
    if (!destination || statFd(destination.get(), made) != 0 || !S_ISFIFO(made.stx_mode))
        return failed(What::recurseFile, destination ? EAGAIN : errno, sourcePath, destinationPath, source.get());
    if (m_cloneOnly)
        m_made.push_back({destinationPath, devIno(made), false});
    bool stopped = false;
    applyMetadata(source.get(), status, destination.get(), m_inheritsAcl, sourcePath, destinationPath, stopped);
    if (stopped)
        return Flow::stop;
    return finished(What::recurseFile, source.get(), destination.get(), sourcePath, destinationPath);
}

// Takes back a failed clone: only entries still the ones this run made, contents first.
void Walker::removeMade()
{
    const auto stillMade = [](const Made& made) {
        struct statx status {};
        return ::statx(AT_FDCWD, made.path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &status) == 0
               && devIno(status) == made.identity;
    };
    for (const Made& made : m_made)
        if (made.folder) {
            const FileDescriptor folder(::open(made.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct statx status {};
            if (folder && statFd(folder.get(), status) == 0 && devIno(status) == made.identity)
                ::fchmod(folder.get(), 0700);
        }
    for (auto made = m_made.rbegin(); made != m_made.rend(); ++made)
        if (stillMade(*made))
            ::unlinkat(AT_FDCWD, made->path.c_str(), made->folder ? AT_REMOVEDIR : 0);
}

} // namespace

int Copier::copy(const std::string& source, const std::string& destination, Options options, const Callback& callback)
{
    Walker walker(&callback, options.clone, false);
    const int code = walker.run(source, destination);
    if (code == 0)
        return 0;
    errno = code;
    return -1;
}

int Copier::copyMetadata(int sourceFd, int destinationFd)
{
    struct statx status {};
    if (const int code = statFd(sourceFd, status); code != 0)
        return code;
    Walker walker(nullptr, false, false);
    bool stopped = false;
    // An inherited ACL the source does not have is taken away.
    return walker.applyMetadata(sourceFd, status, destinationFd, true, {}, {}, stopped);
}

int cloneTree(const std::string& source, const std::string& destination)
{
    Walker walker(nullptr, true, true);
    return walker.run(source, destination);
}

} // namespace vf::Platform
