#include "Storage/SecureStorageReader.h"

#include "Platform/Error.h"
#include "Storage/CipherError.h"
#include "Storage/SealedBox.h"
#include "Storage/SealedFormat.h"
#include "Storage/SecureStorageFailure.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <thread>

#include <sys/uio.h>
#include <unistd.h>

namespace vf::SecureStorage {

using namespace SealedFormat;

namespace {

// Takes bytes off the front of a list of pieces.
class Cursor {
public:
    explicit Cursor(std::span<const std::span<std::byte>> pieces) : m_pieces(pieces)
    {
        for (const std::span<std::byte> piece : pieces)
            m_remaining += piece.size();
    }
    std::size_t remaining() const noexcept { return m_remaining; }
    // The next `count` bytes (or all that are left) as pieces.
    void take(std::size_t count, std::vector<std::span<std::byte>>& out)
    {
        while (count > 0 && m_index < m_pieces.size()) {
            const std::span<std::byte> piece = m_pieces[m_index].subspan(m_offset);
            const std::size_t n = std::min(count, piece.size());
            if (n > 0)
                out.push_back(piece.first(n));
            m_offset += n;
            m_remaining -= n;
            count -= n;
            if (m_offset == m_pieces[m_index].size()) {
                ++m_index;
                m_offset = 0;
            }
        }
    }

private:
    std::span<const std::span<std::byte>> m_pieces;
    std::size_t m_index = 0;
    std::size_t m_offset = 0;
    std::size_t m_remaining = 0;
};

} // namespace

void Reader::readSpread(std::span<const std::span<std::byte>> pieces, int threads)
{
    Cursor cursor(pieces);
    // What the chunk opened last still holds comes first.
    std::vector<std::span<std::byte>> parts;
    cursor.take(m_plain.size() - m_position, parts);
    for (const std::span<std::byte> part : parts) {
        std::memcpy(part.data(), m_plain.data() + m_position, part.size());
        m_position += part.size();
    }
    // The first chunk settles the name the file is bound to: it is always read in turn.
    if (threads > 1 && m_chunkIndex > 0 && !m_sawFinal && cursor.remaining() > 0) {
        Cursor ahead = cursor;
        std::vector<std::span<std::byte>> rest;
        ahead.take(ahead.remaining(), rest);
        std::int64_t end = 0;
        const std::vector<Planned> planned = plan(rest, end);
        if (!planned.empty()) {
            // What the box held was taken above; a damaged chunk may be read into it again.
            m_plain = {};
            m_position = 0;
            openPlanned(planned, threads);
            if (::lseek(m_fd, static_cast<off_t>(end), SEEK_SET) != static_cast<off_t>(end))
                throw PosixError(errno != 0 ? errno : EIO);
            m_plain = {};
            m_position = 0;
            std::size_t opened = 0;
            for (const Planned& chunk : planned)
                opened += chunk.length - SealedBox::kOverhead;
            parts.clear();
            cursor.take(opened, parts);
        }
    }
    std::vector<std::span<std::byte>> rest;
    cursor.take(cursor.remaining(), rest);
    for (const std::span<std::byte> piece : rest)
        read(piece);
}

std::vector<Reader::Planned> Reader::plan(std::span<const std::span<std::byte>> pieces, std::int64_t& end) const
{
    std::vector<Planned> planned;
    const off_t start = ::lseek(m_fd, 0, SEEK_CUR);
    if (start < 0)
        return planned;
    std::int64_t at = start;
    Cursor cursor(pieces);
    while (cursor.remaining() > 0) {
        std::array<std::byte, kLengthSize> field{};
        if (readUpTo(m_fd, field.data(), field.size(), at) < field.size())
            break;
        const std::uint32_t length = loadUInt32(field.data());
        // Out of range, empty or reaching past the pieces: read() takes it and judges it.
        if (static_cast<std::uint32_t>(length - SealedBox::kOverhead) > kChunkSize)
            break;
        const std::size_t plainSize = length - SealedBox::kOverhead;
        if (plainSize == 0 || plainSize > cursor.remaining())
            break;
        Planned chunk{at + static_cast<std::int64_t>(kLengthSize), length, {}};
        cursor.take(plainSize, chunk.into);
        planned.push_back(std::move(chunk));
        at += static_cast<std::int64_t>(kLengthSize + length);
    }
    end = at;
    return planned;
}

void Reader::openPlanned(const std::vector<Planned>& planned, int threads)
{
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), planned.size());
    // Made here, not on the threads: memory a thread allocates stays in its own arena after it
    // ends.
    if (m_boxes.size() + 1 < workers)
        m_boxes.resize(workers - 1);
    const std::uint32_t largest = std::max_element(planned.begin(), planned.end(), [](const Planned& a, const Planned& b) {
        return a.length < b.length;
    })->length;
    for (Bytes& box : m_boxes)
        box.resize(std::max<std::size_t>(box.size(), largest));
    std::vector<std::exception_ptr> failures(planned.size());
    std::vector<char> final(planned.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t worker) {
        Bytes& box = worker == 0 ? m_box : m_boxes[worker - 1];
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < planned.size();) {
            try {
                const Planned& chunk = planned[k];
                const std::uint64_t index = m_chunkIndex + k;
                const auto associated = [&](bool isFinal) {
                    return m_isLegacy ? legacyAssociatedData(index, isFinal) : associatedData(m_salt, m_name, index, isFinal);
                };
                // Only the chunk that ends the file may be the final one.
                const bool endsFile = chunk.offset + chunk.length == m_maximumLength;
                if (openInPlace(chunk, associated(endsFile))) {
                    final[k] = endsFile;
                    continue;
                }
                // Damaged, or cut short meanwhile: opened from a copy, as a chunk read in turn.
                box.resize(chunk.length);
                if (readUpTo(m_fd, box.data(), chunk.length, chunk.offset) < chunk.length)
                    throw Failure();
                const auto opens = [&](bool isFinal) {
                    return SealedBox::open(m_key, box, associated(isFinal), std::span<const std::span<std::byte>>(chunk.into));
                };
                if (opens(false))
                    continue;
                if (!opens(true))
                    throw CipherError("The sealed data could not be authenticated.");
                final[k] = 1;
            } catch (...) {
                failures[k] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t worker = 1; worker < workers; ++worker)
            helpers.emplace_back(work, worker);
        work(0);
    }
    // The first chunk that failed speaks for the file, as it would have read in turn.
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    // Nothing follows the final chunk.
    if (std::find(final.begin(), final.end() - 1, 1) != final.end() - 1)
        throw Failure();
    m_sawFinal = final.back() != 0;
    m_chunkIndex += planned.size();
}

bool Reader::openInPlace(const Planned& chunk, std::span<const std::byte> associated) const
{
    // The ciphertext goes straight to its places and is opened there: no buffer of its own, whose
    // pages would be fresh memory for every thread, and no second pass over the bytes.
    std::array<std::byte, SealedBox::kNonceSize> nonce{};
    std::array<std::byte, SealedBox::kTagSize> tag{};
    std::vector<iovec> parts;
    parts.reserve(chunk.into.size() + 2);
    parts.push_back({nonce.data(), nonce.size()});
    for (const std::span<std::byte> piece : chunk.into)
        parts.push_back({piece.data(), piece.size()});
    parts.push_back({tag.data(), tag.size()});
    if (parts.size() > IOV_MAX)
        return false;
    ssize_t got;
    do
        got = ::preadv(m_fd, parts.data(), static_cast<int>(parts.size()), static_cast<off_t>(chunk.offset));
    while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(chunk.length)
        && SealedBox::openInPlace(m_key, nonce, tag, associated, std::span<const std::span<std::byte>>(chunk.into));
}

} // namespace vf::SecureStorage
