#include "Transfers/TransferEngine+Verify.h"

#include "Files/FileStatus.h"
#include "Platform/FileDescriptor.h"
#include "Support/PathText.h"
#include "Transfers/TransferEngine+Owned.h"

#include <QCoreApplication>

#include <cerrno>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::TransferEngine {

namespace {

QString originalUnreadable()
{
    return QCoreApplication::translate("TransferEngine", "The original can’t be read");
}

QString copyUnreadable()
{
    return QCoreApplication::translate("TransferEngine", "The copy can’t be read back");
}

QString copyDiffers()
{
    return QCoreApplication::translate("TransferEngine", "The copy doesn’t match the original");
}

QString linkDiffers()
{
    return QCoreApplication::translate("TransferEngine", "The copied alias points somewhere else");
}

// isVerifying is true exactly while verify runs, whichever way it ends.
class VerifyingFlag {
public:
    explicit VerifyingFlag(TransferProgress& progress) : m_progress(progress)
    {
        m_progress.update([](TransferProgress::Snapshot& value) { value.isVerifying = true; });
    }
    ~VerifyingFlag()
    {
        m_progress.update([](TransferProgress::Snapshot& value) { value.isVerifying = false; });
    }
    VerifyingFlag(const VerifyingFlag&) = delete;
    VerifyingFlag& operator=(const VerifyingFlag&) = delete;

private:
    TransferProgress& m_progress;
};

// Below this a second thread costs more than the overlap gains.
constexpr off_t kOverlapFrom = 8 * 1'048'576;

bool worthOverlapping(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= kOverlapFrom;
}

// Small files read back one by one wait on the disk one at a time. On entering a folder its
// small files' copies are dropped from the cache and asked back all at once, so the disk serves
// them together; bounded, so that a huge folder does not fill the cache ahead of the hashing.
constexpr std::size_t kFetchAheadFiles = 256;
constexpr off_t kFetchAheadBytes = 32 * 1'048'576;

void fetchCopiesAhead(FTS* walk, const std::string& folder, const std::string& copyFolder,
                      std::unordered_set<std::string>& fetched)
{
    std::size_t files = 0;
    off_t bytes = 0;
    for (FTSENT* child = ::fts_children(walk, 0); child; child = child->fts_link) {
        if (child->fts_info != FTS_F || !child->fts_statp || child->fts_statp->st_size >= kOverlapFrom)
            continue;
        if (files == kFetchAheadFiles || bytes + child->fts_statp->st_size > kFetchAheadBytes)
            break;
        const std::string name(child->fts_name, child->fts_namelen);
        const FileDescriptor copy(
            ::open((copyFolder + '/' + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!copy)
            continue;
        ::posix_fadvise(copy.get(), 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(copy.get(), 0, 0, POSIX_FADV_WILLNEED);
        fetched.insert(folder + '/' + name);
        ++files;
        bytes += child->fts_statp->st_size;
    }
}

} // namespace

std::optional<Sha256::Digest> sha256(const std::string& path, const std::optional<FileIdentity>& expected,
                                     std::span<std::byte> buffer, TransferControl& control,
                                     const std::function<void(std::int64_t)>& onRead, bool fromDisk)
{
    // Without O_NONBLOCK, opening a pipe put in the file's place waits for a writer for ever,
    // where no cancel can reach it.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    const auto status = FileStatus::of(file.get());
    if (!status || !FileStatus::isRegularFile(*status))
        return std::nullopt;
    if (expected && FileIdentity::from(*status) != *expected)
        return std::nullopt;
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::nullopt;
    // Linux has no per-descriptor no-cache flag: read ahead, and let go of each piece
    // once it is hashed, so verifying a large tree does not push everything else out.
    if (fromDisk)
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 hash;
    off_t offset = 0;
    for (;;) {
        if (!control.checkpoint())
            return std::nullopt;
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            return hash.finish();
        const auto piece = buffer.first(static_cast<std::size_t>(count));
        hash.update(piece);
        if (onRead)
            onRead(count);
        ::posix_fadvise(file.get(), offset, count, POSIX_FADV_DONTNEED);
        offset += count;
    }
}

FileCheck compareFile(const std::string& source, const std::string& copy, const std::optional<FileIdentity>& expected,
                      VerifyBuffers& buffers, TransferControl& control, TransferProgress& progress, bool copyFetched)
{
    const auto counted = [&progress](std::int64_t count) {
        progress.update([count](TransferProgress::Snapshot& value) { value.verifiedBytes += count; });
    };
    std::optional<Sha256::Digest> original;
    std::optional<Sha256::Digest> copied;
    const auto readCopy = [&] { copied = sha256(copy, expected, buffers.copy.span(), control, {}, !copyFetched); };
    if (worthOverlapping(source)) {
        // The copy comes back from the disk while the original is hashed from the cache: for a
        // large file the two take about as long, so side by side they take half.
        std::jthread reading(readCopy);
        original = sha256(source, std::nullopt, buffers.original.span(), control, counted);
        reading.join();
    } else {
        original = sha256(source, std::nullopt, buffers.original.span(), control, counted);
        if (control.isCancelled())
            return FileCheck::cancelled();
        readCopy();
    }
    if (control.isCancelled())
        return FileCheck::cancelled();
    if (!original)
        return FileCheck::mismatch(originalUnreadable());
    if (!copied)
        return FileCheck::mismatch(copyUnreadable());
    if (*original == *copied)
        return FileCheck::same();
    return FileCheck::mismatch(copyDiffers());
}

VerifyOutcome verify(const URL& source, const URL& against, const Identities& created,
                     const std::set<std::string>& skipping, TransferControl& control, TransferProgress& progress)
{
    const VerifyingFlag verifying(progress);
    // Written back before anything is read back: what then leaves the cache is what the disk
    // holds. A failed writeback shows as a copy that cannot be read back or does not match.
    flushDisk(against);
    VerifyOutcome outcome;
    std::string sourcePath = source.path();
    const std::string copyPath = against.path();
    char* roots[] = {sourcePath.data(), nullptr};
    FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return outcome;
    struct Closer {
        FTS* walk;
        ~Closer() { ::fts_close(walk); }
    } closer{walk};
    VerifyBuffers buffers;
    std::unordered_set<std::string> fetched;   // source paths whose copies were fetched ahead
    while (FTSENT* entry = ::fts_read(walk)) {
        const std::string path(entry->fts_path, entry->fts_pathlen);
        if (skipping.contains(path)) {
            if (entry->fts_info == FTS_D)
                ::fts_set(walk, entry, FTS_SKIP);
            continue;
        }
        if (entry->fts_info == FTS_DP)
            continue;   // a folder's second visit: it was looked at on the way in
        const std::string counterpart = copyPath + path.substr(sourcePath.size());
        const std::optional<FileIdentity> current = FileIdentity::read(counterpart);
        std::optional<FileIdentity> expected;
        const auto mismatch = [&](QString message) {
            outcome.mismatches.push_back({path, counterpart, std::move(message), expected ? expected : current});
        };
        if (const auto recorded = created.find(counterpart); recorded != created.end()) {
            expected = recorded->second;
            if (!current || *current != recorded->second) {
                mismatch(current ? copyDiffers() : copyUnreadable());
                if (entry->fts_info == FTS_D)
                    ::fts_set(walk, entry, FTS_SKIP);
                continue;
            }
        }
        switch (entry->fts_info) {
        case FTS_D:
            fetchCopiesAhead(walk, path, counterpart, fetched);
            break;
        case FTS_SL:
        case FTS_SLNONE: {
            const auto originalTarget = readLink(path);
            const auto copiedTarget = readLink(counterpart);
            bool differs = originalTarget.has_value() != copiedTarget.has_value()
                || (originalTarget && *originalTarget != *copiedTarget);
            if (!differs && expected && FileIdentity::read(counterpart) != *expected)
                differs = true;
            if (differs)
                mismatch(linkDiffers());
            break;
        }
        case FTS_F: {
            const std::string name = lastComponent(path);
            progress.update([&name](TransferProgress::Snapshot& value) { value.currentName = name; });
            const bool wasFetched = fetched.erase(path) != 0;
            const FileCheck check = compareFile(path, counterpart, expected, buffers, control, progress, wasFetched);
            if (check.kind == FileCheck::Kind::cancelled) {
                outcome.cancelled = true;
                return outcome;
            }
            if (check.kind == FileCheck::Kind::mismatch)
                mismatch(check.message);
            break;
        }
        default:
            break;   // folders, and entries the walk could not read
        }
    }
    return outcome;
}

} // namespace vf::TransferEngine
