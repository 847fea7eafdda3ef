#include "Connections/SFTPReplyReader.h"

#include "Connections/SFTPPackets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace vf {

namespace {

constexpr std::size_t lengthSize = 4;

std::uint32_t bigEndian(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

// A transfer's window of replies in flight and the block being read; an idle connection keeps
// no more than this.
constexpr std::size_t keptSpares = 4;

} // namespace

// Blocks of blockSize whose last reply went, so that reading does not keep asking the allocator,
// and through it the kernel, for fresh pages.
struct SFTPReplyReader::Spares {
    std::mutex lock;
    std::vector<std::unique_ptr<char[]>> blocks;
};

SFTPReplyReader::SFTPReplyReader(Read read) : m_read(std::move(read)), m_spares(std::make_shared<Spares>()) {}

std::shared_ptr<char[]> SFTPReplyReader::spareBlock()
{
    std::unique_ptr<char[]> bytes;
    {
        std::lock_guard guard(m_spares->lock);
        if (!m_spares->blocks.empty()) {
            bytes = std::move(m_spares->blocks.back());
            m_spares->blocks.pop_back();
        }
    }
    if (!bytes)
        bytes = std::make_unique_for_overwrite<char[]>(blockSize);
    // The last reply may go on any thread, and after the reader.
    return std::shared_ptr<char[]>(bytes.release(), [spares = m_spares](char* block) {
        std::unique_ptr<char[]> back(block);
        std::lock_guard guard(spares->lock);
        if (spares->blocks.size() < keptSpares)
            spares->blocks.push_back(std::move(back));
    });
}

void SFTPReplyReader::makeRoom()
{
    const std::size_t pending = m_end - m_start;
    // What the unfinished packet still needs; its length was checked when it arrived.
    const std::size_t whole = pending >= lengthSize ? lengthSize + bigEndian(m_block.get() + m_start) : 0;
    const std::size_t wanted = std::max(whole > 0 ? whole - pending : lengthSize - pending, leastRead);
    if (m_block && m_size - m_end >= wanted)
        return;
    const std::size_t size = std::max(blockSize, pending + wanted);
    std::shared_ptr<char[]> block = size == blockSize ? spareBlock() : std::make_shared_for_overwrite<char[]>(size);
    if (pending > 0)
        std::memcpy(block.get(), m_block.get() + m_start, pending);
    m_block = std::move(block);
    m_size = size;
    m_start = 0;
    m_end = pending;
}

bool SFTPReplyReader::cut(std::vector<Reply>& into)
{
    for (;;) {
        const std::size_t pending = m_end - m_start;
        if (pending < lengthSize)
            return true;
        const char* packet = m_block.get() + m_start;
        const std::uint32_t length = bigEndian(packet);
        if (length == 0 || length > SFTP::maxPacketLength)
            return false;
        if (pending - lengthSize < length)
            return true;
        Reply reply {static_cast<std::uint8_t>(packet[lengthSize]), 0, m_block, {}};
        std::string_view rest(packet + lengthSize + 1, length - 1);
        if (reply.type != static_cast<std::uint8_t>(SFTP::Packet::version)) {
            if (rest.size() < 4)
                return false;
            reply.id = bigEndian(rest.data());
            rest.remove_prefix(4);
        }
        reply.bytes = rest;
        into.push_back(std::move(reply));
        m_start += lengthSize + length;
    }
}

SFTPReplyReader::End SFTPReplyReader::readSome(std::vector<Reply>& into)
{
    makeRoom();
    ssize_t got = 0;
    do {
        got = m_read(m_block.get() + m_end, m_size - m_end);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return End::closed;
    m_end += static_cast<std::size_t>(got);
    return cut(into) ? End::open : End::broken;
}

} // namespace vf
