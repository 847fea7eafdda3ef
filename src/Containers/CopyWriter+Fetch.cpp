/*
 * Streams one file out of a container's archive into a temporary file beside its placeholder, then
 * renames it over the placeholder. SparseWriter takes bytes in pieces of any size, cuts them into
 * 4096-byte blocks and leaves zero blocks as holes; finish() must follow the last write(), because
 * it writes the tail and settles the length. fetchFile drives the writer from the archive's events
 * and replaces the name only if the placeholder noted at the start is still there. A failure while
 * the stream arrives removes the temporary file and is rethrown.
 */
#include "Containers/CopyWriter.h"

#include "ContainerEngine/ContainerAPI.h"
#include "ContainerEngine/TarReader.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vf::CopyWriter {

namespace {

constexpr std::int64_t kHoleBlock = 4096;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The count must not exceed kHoleBlock, the size of the zero block compared against. A count of 0
// yields true, which lets finish() skip an empty tail.
bool isZero(const char* at, std::int64_t count)
{
    static const char zeros[kHoleBlock] {};
    return std::memcmp(at, zeros, static_cast<std::size_t>(count)) == 0;
}

void writeAt(const char* at, std::int64_t count, int fd, std::int64_t offset)
{
    // pwrite may take fewer bytes than asked, so the rest is tried again from the new offset. A
    // count of 0 makes no call at all, which writeBlocks relies on for empty runs.
    while (count > 0) {
        const ssize_t written = ::pwrite(fd, at, static_cast<std::size_t>(count), offset);
        if (written < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as a failure too, or the loop would never end; errno means nothing
        // then, so 0 is reported.
        if (written <= 0)
            throw FileError(FileError::Code::writeOutOfSpace, written < 0 ? errno : 0);
        at += written;
        offset += written;
        count -= written;
    }
}

// The identity of a placeholder at `name`: a regular file without read or write bits.
std::optional<FileIdentity> placeholderAt(int dir, const std::string& name)
{
    struct statx status {};
    if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return std::nullopt;
    // Execute bits are allowed, since a placeholder keeps them: mode 0111 passes, 0400 does not.
    if (!S_ISREG(status.stx_mode) || (status.stx_mode & 0666) != 0)
        return std::nullopt;
    return FileIdentity::from(status);
}

// What the stream handler keeps of the archive's first entry while the bytes arrive.
struct FirstFile {
    // Set by the first begin event and kept from then on; its presence makes later entries be
    // ignored.
    std::optional<TarEntry> entry;
    FileDescriptor file;
    std::optional<SparseWriter> writer;
    bool done = false;
};

} // namespace

void SparseWriter::write(QByteArrayView data)
{
    const char* at = data.constData();
    std::int64_t left = data.size();
    // Held bytes precede the new ones in the file, so they are filled up to a block first. With
    // 1000 held and 5000 arriving, 3096 complete the block and the other 1904 are held again.
    if (!m_held.isEmpty()) {
        const std::int64_t taken = std::min<std::int64_t>(kHoleBlock - m_held.size(), left);
        m_held.append(at, taken);
        at += taken;
        left -= taken;
        if (m_held.size() < kHoleBlock)
            return;
        writeBlocks(m_held.constData(), kHoleBlock);
        m_held.clear();
    }
    const std::int64_t whole = left - left % kHoleBlock;
    writeBlocks(at, whole);
    m_held.append(at + whole, left - whole);
}

// Whole blocks at a block-aligned offset: runs of data in one call each, zero blocks skipped.
void SparseWriter::writeBlocks(const char* at, std::int64_t count)
{
    // Start of the run not yet written. For data, data, zero, data at offset 0, the zero block
    // triggers a write of 8192 bytes at 0 and moves the offset to 12288, where the last block then
    // goes.
    const char* pending = at;
    const char* const end = at + count;
    for (; at < end; at += kHoleBlock) {
        if (!isZero(at, kHoleBlock))
            continue;
        writeAt(pending, at - pending, m_fd, m_offset);
        m_offset += at - pending + kHoleBlock;
        pending = at + kHoleBlock;
    }
    writeAt(pending, end - pending, m_fd, m_offset);
    m_offset += end - pending;
}

void SparseWriter::finish()
{
    // The tail is shorter than a block. If it is all zeros it is not written, but its length still
    // counts below.
    if (!isZero(m_held.constData(), m_held.size()))
        writeAt(m_held.constData(), m_held.size(), m_fd, m_offset);
    m_offset += m_held.size();
    m_held.clear();
    // Skipped zeros at the end leave the file shorter than m_offset, so it is extended here; a
    // file of nothing but zeros gets its whole length this way.
    struct stat status {};
    if (::fstat(m_fd, &status) == 0 && status.st_size >= m_offset)
        return;
    if (::ftruncate(m_fd, m_offset) != 0)
        throw FileError(FileError::Code::writeOutOfSpace, errno);
}

void checkRoom(int dir, std::int64_t size)
{
    // An early check, so that a large file fails before its bytes are sent. If the figures can't
    // be read the write goes ahead, and writeAt still reports a full disk.
    struct statvfs disk {};
    if (::fstatvfs(dir, &disk) != 0)
        return;
    const unsigned long long room = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
    if (size > 0 && static_cast<unsigned long long>(size) > room)
        throw FileError(FileError::Code::writeOutOfSpace, ENOSPC);
}

void fetchFile(const ContainerEngine& engine, const QString& id, const std::string& containerPath, const URL& url,
               const StopFlag& stop)
{
    const URL parent = url.deletingLastPathComponent();
    const FileDescriptor dir(::open(parent.path().c_str(), kFolderFlags));
    if (!dir)
        throw FileError(FileError::Code::noPermission, errno);
    fetchFile(engine, id, containerPath, dir.get(), url.lastPathComponent(), stop);
}

void fetchFile(const ContainerEngine& engine, const QString& id, const std::string& containerPath, int dir,
               const std::string& name, const StopFlag& stop)
{
    // Noted before the stream starts, so that a change made during the download shows in the
    // comparison at the end.
    const std::optional<FileIdentity> noted = placeholderAt(dir, name);
    const std::string temporary = temporaryName();
    FirstFile first;
    TarReader reader;
    const auto onEvent = [&](const TarReader::Event& event) {
        switch (event.kind) {
        case TarReader::Event::Kind::begin:
            if (first.entry)
                return;
            first.entry = event.entry;
            if (event.entry.kind != TarEntry::Kind::file)
                return;
            checkRoom(dir, event.entry.size);
            // Made in the same folder, because a rename can't cross file systems, and private to
            // the owner until the contents are complete.
            first.file.reset(
                ::openat(dir, temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!first.file)
                throw FileError(FileError::Code::writeNoPermission, errno);
            first.writer.emplace(first.file.get());
            markDownloaded(first.file.get());
            break;
        case TarReader::Event::Kind::data:
            if (first.file && !first.done)
                first.writer->write(event.data);
            break;
        case TarReader::Event::Kind::end:
            if (first.entry)
                first.done = true;
            break;
        }
    };
    const auto drop = [&] {
        // Remembered before the reset, which forgets it; without a file of our own there is
        // nothing to unlink.
        const bool made = first.file.isOpen();
        first.file.reset();
        if (made)
            ::unlinkat(dir, temporary.c_str(), 0);
    };
    try {
        ContainerAPI::archive(engine, id, containerPath, ContainerAPI::archiveIdle, std::nullopt,
                              [&] { return stop.isSet(); },
                              [&](QByteArrayView piece) {
                                  reader.feed(piece, onEvent);
                                  // The first entry is all that is wanted, so the stream need not
                                  // go on after its end.
                                  return !first.done;
                              });
        // An empty archive, one whose first entry is no regular file, and one that stops before
        // that entry's end all count as not found.
        if (!first.done || !first.entry || first.entry->kind != TarEntry::Kind::file || !first.file)
            throw ContainerAPIError(ContainerAPIError::Code::notFound);
        first.writer->finish();
    } catch (...) {
        drop();
        throw;
    }
    ::fchmod(first.file.get(), readable(first.entry->mode));
    // Set after the last write, which would otherwise leave the current time.
    setTimes(first.file.get(), timeOf(first.entry->modified));
    first.file.reset();
    // A name that is gone, or whose placeholder was exchanged or filled meanwhile, is left as it
    // is, and the fetched bytes are dropped without an error.
    if (noted && placeholderAt(dir, name) == noted && ::renameat(dir, temporary.c_str(), dir, name.c_str()) == 0) {
        // The rename changed the folder's own modification time, so the remembered one is put
        // back.
        restoreTimes(dir);
        return;
    }
    ::unlinkat(dir, temporary.c_str(), 0);
}

} // namespace vf::CopyWriter
