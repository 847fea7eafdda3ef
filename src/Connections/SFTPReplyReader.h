#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vf {

// Cuts the server's reply packets out of large reads of its output, so one read brings many
// replies instead of two reads per reply. The replies cut from one read share the block it was
// read into: a reply's body is a view into that block, so nothing is zero-filled or copied, and a
// block goes with the last reply that uses it. Only the part of a packet that a read left
// unfinished is moved, when the next read needs a new block. Blocks come back for reuse.
class SFTPReplyReader {
public:
    struct Reply {
        std::uint8_t type = 0;
        // 0 for VERSION, which carries none.
        std::uint32_t id = 0;
        std::shared_ptr<const char[]> block;
        // What follows the type and the request id.
        std::string_view bytes;
        std::string_view body() const { return bytes; }
    };
    // closed: the end of the output or a failed read; broken: a packet no reply can be read from
    // (a length of 0 or above the limit, or no room for the request id).
    enum class End { open, closed, broken };
    using Read = std::function<ssize_t(char* into, std::size_t count)>;

    static constexpr std::size_t blockSize = 256 * 1024;
    // A read is never offered less room than this: a new block starts instead.
    static constexpr std::size_t leastRead = 64 * 1024;

    explicit SFTPReplyReader(Read read);

    // One read (repeated only when a signal interrupted it); appends every reply that it finished,
    // also those before a broken packet.
    End readSome(std::vector<Reply>& into);

private:
    struct Spares;
    std::shared_ptr<char[]> spareBlock();
    void makeRoom();
    bool cut(std::vector<Reply>& into);

    Read m_read;
    std::shared_ptr<Spares> m_spares;
    std::shared_ptr<char[]> m_block;
    std::size_t m_size = 0;
    // The first byte not yet cut into a reply, and the end of what was read.
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

} // namespace vf
