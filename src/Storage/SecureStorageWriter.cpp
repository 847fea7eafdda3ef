/*
 * Splits incoming plaintext into chunks, seals each under its position in the file, and builds the
 * result in a locked temporary beside the target. The constructor opens the folder and writes the
 * header, write() fills the buffer, and commit() seals the last chunk and renames. Failures while
 * writing or sealing set a sticky flag that stops further output and surfaces in commit(). An open
 * descriptor means the temporary still exists and the destructor must remove it.
 */
#include "Storage/SecureStorageWriter.h"

#include "Platform/Error.h"
#include "Storage/SealedBox.h"
#include "Storage/SealedFormat.h"
#include "Storage/SecureStorageContext.h"
#include "Storage/SecureStorageFailure.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vf::SecureStorage {

using namespace SealedFormat;

Writer::Writer(const URL& url, const Context& storage)
    : m_url(url)
{
    const auto key = storage.key();
    if (!key)
        throw Failure();
    m_key = *key;
    if (!SealedBox::randomBytes(m_salt))
        throw Failure();
    m_name = storeName(url, storage.directory());
    m_buffer.reserve(kChunkSize);
    m_frame.reserve(kLengthSize + kChunkSize + SealedBox::kOverhead);
    // Everything below goes through the folder opened here: a link planted on the way is refused.
    m_folder = storage.openFolder(url.deletingLastPathComponent(), false);
    sweepStaleTemporaries(m_folder.get(), url.lastPathComponent());
    m_temporaryName = url.lastPathComponent() + "."
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".tmp";
    m_temporary = url.deletingLastPathComponent().appendingPathComponent(m_temporaryName).path();
    m_fd = ::openat(m_folder.get(), m_temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw PosixError(errno != 0 ? errno : EIO);
    // Held until the file is renamed or removed: a sweep at start takes only temporaries whose
    // writer is gone.
    ::flock(m_fd, LOCK_EX | LOCK_NB);

    std::array<std::byte, kHeaderSize> header{};
    std::copy(kMagic.begin(), kMagic.end(), header.begin());
    storeUInt32(header.data() + 4, kVersion);
    // The salt follows the 4 magic bytes and the 4-byte version, so it starts at offset 8, where
    // the reader expects it.
    std::copy(m_salt.begin(), m_salt.end(), header.begin() + 8);
    // Does not throw: a failed header write only sets m_failed, so the object is still constructed
    // and its destructor can remove the temporary.
    writeAll(header.data(), header.size());
}

Writer::~Writer()
{
    if (m_fd >= 0)
        discardTemporary();
}

void Writer::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        m_failed = true;
    auto data = reinterpret_cast<const std::byte*>(bytes.data());
    auto remaining = static_cast<std::size_t>(bytes.size());
    while (remaining > 0 && !m_failed) {
        // The buffer is below one chunk here, since a full one is flushed at once, so each pass
        // takes at least one byte.
        const std::size_t take = std::min(remaining, kChunkSize - m_buffer.size());
        m_buffer.insert(m_buffer.end(), data, data + take);
        data += take;
        remaining -= take;
        if (m_buffer.size() == kChunkSize)
            flush(false);
    }
}

void Writer::commit()
{
    if (m_fd < 0)
        throw Failure();
    // Runs even with an empty buffer: after exactly one full chunk, sealed as not final, this adds
    // an empty final chunk whose box is just the 28 bytes of overhead. Without it the reader would
    // find no end.
    flush(true);
    // Without this a crash soon after the rename can leave the target empty or cut short.
    if (!m_failed && ::fsync(m_fd) != 0)
        m_failed = true;
    // The lock goes with the last descriptor: this copy keeps it until the rename is done.
    const FileDescriptor locked(::dup(m_fd));
    const bool closeFailed = ::close(m_fd) != 0;
    // Cleared before any throw, so the destructor neither closes the descriptor twice nor unlinks
    // again, and a second commit() throws.
    m_fd = -1;
    if (m_failed || closeFailed) {
        ::unlinkat(m_folder.get(), m_temporaryName.c_str(), 0);
        throw Failure();
    }
    const std::string name = m_url.lastPathComponent();
    if (::renameat(m_folder.get(), m_temporaryName.c_str(), m_folder.get(), name.c_str()) != 0) {
        // Saved first because unlinkat may overwrite errno.
        const int code = errno != 0 ? errno : EIO;
        ::unlinkat(m_folder.get(), m_temporaryName.c_str(), 0);
        throw PosixError(code);
    }
    // The rename itself is durable only once the folder is.
    if (::fsync(m_folder.get()) != 0)
        throw Failure();
}

void Writer::flush(bool final)
{
    if (m_failed)
        return;
    // Binding index and final flag makes a moved chunk or a cut-off file fail to authenticate.
    const auto associated = associatedData(m_salt, m_name, m_chunkIndex, final);
    const std::size_t boxSize = m_buffer.size() + SealedBox::kOverhead;
    m_frame.resize(kLengthSize + boxSize);
    if (!SealedBox::seal(m_key, m_buffer, associated, std::span(m_frame).subspan(kLengthSize))) {
        m_failed = true;
        return;
    }
    storeUInt32(m_frame.data(), static_cast<std::uint32_t>(boxSize));
    writeAll(m_frame.data(), m_frame.size());
    ++m_chunkIndex;
    m_buffer.clear();
}

void Writer::writeAll(const std::byte* data, std::size_t size)
{
    while (size > 0 && !m_failed) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_failed = true;
            return;
        }
        // A write may be partial: continue with what is left.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void Writer::discardTemporary()
{
    ::unlinkat(m_folder.get(), m_temporaryName.c_str(), 0);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace vf::SecureStorage
