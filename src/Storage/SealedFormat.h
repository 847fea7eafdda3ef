#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Byte layout shared by the sealed writer and reader. Never change it: files on users' disks
// depend on every byte.
namespace vf::SealedFormat {

inline constexpr std::array<std::byte, 4> kMagic{std::byte{'S'}, std::byte{'R'}, std::byte{'T'}, std::byte{'S'}};
inline constexpr std::uint32_t kLegacyVersion = 1;
inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kHeaderSize = 4 + 4 + kSaltSize;
inline constexpr std::size_t kChunkSize = 1024 * 1024;
inline constexpr std::size_t kLengthSize = 4;

void appendUInt32(std::vector<std::byte>& out, std::uint32_t value);
void appendUInt64(std::vector<std::byte>& out, std::uint64_t value);
void storeUInt32(std::byte* out, std::uint32_t value);
std::uint32_t loadUInt32(const std::byte* in);

// Version 2: salt, name length, name, chunk index, final flag.
std::vector<std::byte> associatedData(std::span<const std::byte> salt, std::string_view name,
                                      std::uint64_t chunkIndex, bool final);
// Version 1: chunk index and final flag only.
std::vector<std::byte> legacyAssociatedData(std::uint64_t chunkIndex, bool final);

} // namespace vf::SealedFormat
