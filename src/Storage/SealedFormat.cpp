/*
 * Turns integers into little-endian bytes and back, whatever the host's byte order, and builds the
 * associated data that binds a chunk to its place. Both builders append through the same integer
 * helpers, and a changed byte in their result would keep existing chunks from authenticating.
 */
#include "Storage/SealedFormat.h"

namespace vf::SealedFormat {

void appendUInt32(std::vector<std::byte>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::byte>(value >> shift));
}

void appendUInt64(std::vector<std::byte>& out, std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<std::byte>(value >> shift));
}

void storeUInt32(std::byte* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::byte>(value >> (8 * i));
}

std::uint32_t loadUInt32(const std::byte* in)
{
    std::uint32_t value = 0;
    // Widened before the shift, so the last byte reaches bits 24 to 31 without a sign: bytes 01 02
    // 00 00 load as 513.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return value;
}

std::vector<std::byte> associatedData(std::span<const std::byte> salt, std::string_view name,
                                      std::uint64_t chunkIndex, bool final)
{
    std::vector<std::byte> out;
    out.reserve(salt.size() + 4 + name.size() + 8 + 1);
    out.insert(out.end(), salt.begin(), salt.end());
    // The length marks where the name ends, so two different names cannot run into the index and
    // give the same bytes.
    appendUInt32(out, static_cast<std::uint32_t>(name.size()));
    for (char c : name)
        out.push_back(static_cast<std::byte>(c));
    appendUInt64(out, chunkIndex);
    out.push_back(std::byte{final ? std::uint8_t{1} : std::uint8_t{0}});
    return out;
}

std::vector<std::byte> legacyAssociatedData(std::uint64_t chunkIndex, bool final)
{
    std::vector<std::byte> out;
    out.reserve(9);
    appendUInt64(out, chunkIndex);
    out.push_back(std::byte{final ? std::uint8_t{1} : std::uint8_t{0}});
    return out;
}

} // namespace vf::SealedFormat
