#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vf {

// IEEE 754 half precision (binary16) held as 16-bit patterns: how stored vectors keep 2 bytes
// per component. Rounds to nearest, ties to even; the processor's F16C instructions are used
// when it has them, and the portable conversion gives the same bits otherwise.
namespace Half {

std::vector<std::uint16_t> encode(std::span<const float> values);
// Writes halves.size() floats to destination; nothing for an empty run.
void decode(std::span<const std::uint16_t> halves, float* destination);

// The two conversions, each on its own.
bool hasF16C() noexcept;
void encodePortable(std::span<const float> values, std::uint16_t* destination) noexcept;
void decodePortable(std::span<const std::uint16_t> halves, float* destination) noexcept;
// Only when hasF16C().
void encodeF16C(std::span<const float> values, std::uint16_t* destination) noexcept;
void decodeF16C(std::span<const std::uint16_t> halves, float* destination) noexcept;

} // namespace Half

} // namespace vf
