#include "Storage/SecureStorageReader.h"

#include "Platform/Error.h"
#include "Storage/CipherError.h"
#include "Storage/SealedBox.h"
#include "Storage/SealedFormat.h"
#include "Storage/SecureStorageContext.h"
#include "Storage/SecureStorageFailure.h"
#include "Support/FileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::SecureStorage {

using namespace SealedFormat;

Reader::Reader(const URL& url, const Context& storage)
{
    // Through the folder opened without following a link planted among the storage's own folders.
    const FileDescriptor folder = storage.openFolder(url.deletingLastPathComponent(), false);
    m_fd = ::openat(folder.get(), url.lastPathComponent().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        throw PosixError(errno != 0 ? errno : ENOENT);
    // Only once there is something to open: a missing file never touches the keyring.
    const auto key = storage.key(KeyUse::open);
    if (!key) {
        ::close(m_fd);
        m_fd = -1;
        throw Failure();
    }
    m_key = *key;
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(m_fd);
        m_fd = -1;
        throw Failure();
    }
    m_maximumLength = status.st_size;
    try {
        readHeader();
    } catch (...) {
        ::close(m_fd);
        m_fd = -1;
        throw;
    }
    m_name = storeName(url, storage.directory());
    m_spelledName = spelledStoreName(url, storage.directory());
}

void Reader::readHeader()
{
    constexpr std::int64_t kStart = 8;
    const std::optional<QByteArray> header = FileRead::chunk(m_fd, kStart);
    if (!header || header->size() < kStart)
        throw Failure();
    const auto* bytes = reinterpret_cast<const std::byte*>(header->constData());
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes))
        throw Failure();
    const std::uint32_t version = loadUInt32(bytes + 4);
    if (version == kLegacyVersion) {
        m_isLegacy = true;
    } else if (version == kVersion) {
        const std::optional<QByteArray> salt = FileRead::chunk(m_fd, kSaltSize);
        if (!salt || static_cast<std::size_t>(salt->size()) < kSaltSize)
            throw Failure();
        const auto* saltBytes = reinterpret_cast<const std::byte*>(salt->constData());
        m_salt.assign(saltBytes, saltBytes + kSaltSize);
    } else {
        throw Failure();
    }
}

void Reader::Bytes::populate(std::byte* data, std::size_t size)
{
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Small buffers share pages already mapped.
    if (size < 16 * page)
        return;
    const auto from = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(data) + size;
    // Only advice: without it (an older kernel) the writes fault the pages in.
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

Reader::~Reader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::size_t Reader::readUpTo(int fd, std::byte* into, std::size_t count, std::int64_t at)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = at < 0 ? ::read(fd, into + done, count - done)
                                   : ::pread(fd, into + done, count - done, static_cast<off_t>(at + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw PosixError(errno != 0 ? errno : EIO);
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t Reader::nextChunk(std::span<std::byte> into)
{
    if (m_sawFinal)
        throw Failure();
    std::array<std::byte, kLengthSize> lengthField{};
    if (readUpTo(lengthField.data(), lengthField.size()) < lengthField.size())
        throw Failure();
    const std::uint32_t length = loadUInt32(lengthField.data());
    // Refused before any byte of the box is read: below 28 or above one chunk plus 28.
    if (static_cast<std::uint32_t>(length - SealedBox::kOverhead) > kChunkSize)
        throw Failure();
    m_box.resize(length, true);
    if (readUpTo(m_box.data(), length) < length)
        throw Failure();
    // A chunk the caller takes whole is opened where it goes; one kept for later reads is opened
    // in the box, over its own ciphertext, so that no second buffer of fresh pages is needed. One
    // it does not authenticate leaves only what an exception discards.
    const std::size_t plainSize = length - SealedBox::kOverhead;
    const bool direct = into.size() >= plainSize && plainSize > 0;
    const std::span<std::byte> box(m_box.data(), length);
    const std::span<std::byte> plaintext =
        direct ? into.first(plainSize) : box.subspan(SealedBox::kNonceSize, plainSize);
    const std::span<std::byte> pieces[] = {plaintext};
    m_plain = {};
    m_position = 0;
    // Opened in place, an attempt that fails leaves no ciphertext for the next: read it again.
    bool spoiled = false;
    auto opens = [&](const std::string& name, bool final) {
        if (spoiled) {
            const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
            if (end < static_cast<off_t>(length) || readUpTo(m_fd, box.data(), length, end - static_cast<off_t>(length)) < length)
                throw Failure();
        }
        const auto associated = m_isLegacy ? legacyAssociatedData(m_chunkIndex, final)
                                           : associatedData(m_salt, name, m_chunkIndex, final);
        if (direct)
            return SealedBox::open(m_key, box, associated, plaintext);
        spoiled = true;
        return SealedBox::openInPlace(m_key, box.first(SealedBox::kNonceSize), box.last(SealedBox::kTagSize), associated,
                                      pieces);
    };
    auto openEither = [&](const std::string& name) {
        if (opens(name, false))
            return true;
        if (!opens(name, true))
            return false;
        m_sawFinal = true;
        return true;
    };
    bool opened = openEither(m_name);
    // A file written under a non-standard spelling before names were standardised: the first
    // chunk settles which name the whole file is bound to.
    if (!opened && m_chunkIndex == 0 && !m_isLegacy && m_spelledName != m_name && openEither(m_spelledName)) {
        m_name = m_spelledName;
        opened = true;
    }
    if (!opened)
        throw CipherError("The sealed data could not be authenticated.");
    if (!direct)
        m_plain = plaintext;
    ++m_chunkIndex;
    return direct ? plainSize : 0;
}

void Reader::read(std::span<std::byte> into)
{
    std::size_t filled = 0;
    while (filled < into.size()) {
        if (m_position == m_plain.size()) {
            filled += nextChunk(into.subspan(filled));
            continue;
        }
        const std::size_t take = std::min(into.size() - filled, m_plain.size() - m_position);
        std::memcpy(into.data() + filled, m_plain.data() + m_position, take);
        filled += take;
        m_position += take;
    }
}

void Reader::finish()
{
    if (m_position == m_plain.size() && !m_sawFinal)
        nextChunk();
    if (!m_sawFinal || m_position != m_plain.size())
        throw Failure();
    std::byte extra{};
    if (readUpTo(&extra, 1) != 0)
        throw Failure();
}

QByteArray Reader::readToEnd()
{
    QByteArray out;
    auto append = [&] {
        out.append(reinterpret_cast<const char*>(m_plain.data() + m_position),
                   static_cast<qsizetype>(m_plain.size() - m_position));
        m_position = m_plain.size();
    };
    append();
    while (!m_sawFinal) {
        nextChunk();
        append();
    }
    finish();
    return out;
}

} // namespace vf::SecureStorage
