#pragma once

#include "Platform/URL.h"
#include "Storage/SecureStorage.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vf::SecureStorage {

class Context;

// Reads a sealed file (versions 1 and 2) one chunk at a time. Damage, truncation, reordering and a
// file moved to another name are all detected. Errors: Failure, CipherError (a chunk does not
// authenticate) and PosixError (the file cannot be opened or read).
class Reader {
public:
    // Opens without following a symbolic link and reads the header.
    Reader(const URL& url, const Context& storage);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Fills the whole buffer with the next plaintext bytes.
    void read(std::span<std::byte> into);
    // As read() into the pieces one after the other, the whole chunks among them opened on up to
    // `threads` threads at once, each straight into its places. Every chunk is authenticated
    // before it returns, and a failure throws as read() does; the pieces then hold nothing
    // meaningful.
    void readSpread(std::span<const std::span<std::byte>> pieces, int threads);
    // Confirms that everything was read and that nothing follows the final chunk.
    void finish();
    // The rest of the plaintext, then finish().
    QByteArray readToEnd();

    // The file size when it was opened: an upper bound for any length read from the plaintext.
    std::int64_t maximumLength() const noexcept { return m_maximumLength; }

private:
    // Bytes that are always written before they are read: growing them clears nothing.
    class Bytes {
    public:
        // With `filledNow`, the bytes are about to be written whole: their pages are mapped in
        // one call, where a fault for each page of a chunk cost more than reading and opening it.
        void resize(std::size_t size, bool filledNow = false)
        {
            if (size > m_capacity) {
                m_memory = std::make_unique_for_overwrite<std::byte[]>(size);
                m_capacity = size;
                if (filledNow)
                    populate(m_memory.get(), size);
            }
            m_size = size;
        }
        void clear() { m_size = 0; }
        std::byte* data() { return m_memory.get(); }
        const std::byte* data() const { return m_memory.get(); }
        std::size_t size() const { return m_size; }
        operator std::span<std::byte>() { return {data(), m_size}; }
        operator std::span<const std::byte>() const { return {data(), m_size}; }

    private:
        static void populate(std::byte* data, std::size_t size);
        std::unique_ptr<std::byte[]> m_memory;
        std::size_t m_size = 0;
        std::size_t m_capacity = 0;
    };

    void readHeader();
    // Opens the next chunk into `into` when it fits there whole (returns its size), else in the
    // box it was read into, as m_plain (returns 0).
    std::size_t nextChunk(std::span<std::byte> into = {});
    // Reads at the file's offset when `at` is negative, else at `at` without moving the offset.
    static std::size_t readUpTo(int fd, std::byte* into, std::size_t count, std::int64_t at = -1);
    std::size_t readUpTo(std::byte* into, std::size_t count) { return readUpTo(m_fd, into, count); }
    // A whole chunk's place in the file and in the plaintext, found from its length field alone.
    struct Planned {
        std::int64_t offset = 0;   // of the box, past the length field
        std::uint32_t length = 0;
        std::vector<std::span<std::byte>> into;
    };
    // The whole chunks that fit in the pieces' first bytes, from the file's current offset; a
    // chunk that does not fit, or a length field cut short, is left to read().
    std::vector<Planned> plan(std::span<const std::span<std::byte>> pieces, std::int64_t& end) const;
    // Opens the planned chunks on up to `threads` threads; throws the first chunk's failure.
    void openPlanned(const std::vector<Planned>& planned, int threads);
    // Reads a planned chunk into its places and opens it there with this associated data; false
    // when it does not authenticate or was not read whole (the places then hold nothing meaningful).
    bool openInPlace(const Planned& chunk, std::span<const std::byte> associated) const;

    int m_fd = -1;
    Key m_key{};
    std::span<std::byte> m_plain;   // the chunk opened last, in m_box, as far as it was not taken whole
    std::size_t m_position = 0;
    Bytes m_box;
    std::vector<Bytes> m_boxes;   // one per thread opening chunks beside this one
    std::uint64_t m_chunkIndex = 0;
    bool m_sawFinal = false;
    std::vector<std::byte> m_salt;
    std::string m_name;
    std::string m_spelledName;
    bool m_isLegacy = false;
    std::int64_t m_maximumLength = 0;
};

} // namespace vf::SecureStorage
