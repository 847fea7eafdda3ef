#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vf::SealedBox {

// AES-256-GCM in the combined form: nonce, then ciphertext, then tag.
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kOverhead = kNonceSize + kTagSize;

using Key = std::span<const std::uint8_t, 32>;

// Seals with a fresh random nonce into `box` (plaintext size + kOverhead bytes). False when the
// cipher or the random source failed.
bool seal(Key key, std::span<const std::byte> plaintext, std::span<const std::byte> associatedData,
          std::span<std::byte> box);

// Opens a combined box into `plaintext` (box size − kOverhead bytes). False when it does not
// authenticate with this associated data; throws CipherError when it cannot be taken apart.
// `plaintext` holds nothing meaningful after a false answer.
bool open(Key key, std::span<const std::byte> box, std::span<const std::byte> associatedData,
          std::span<std::byte> plaintext);
// The same, the plaintext spread over pieces that together take box size − kOverhead bytes, in
// order: a box opened straight into the places its bytes belong, without a copy.
bool open(Key key, std::span<const std::byte> box, std::span<const std::byte> associatedData,
          std::span<const std::span<std::byte>> plaintext);
// The same for a box read apart: its nonce and tag, and the ciphertext laid out in the pieces,
// each opened where it lies. The pieces hold nothing meaningful after a false answer.
bool openInPlace(Key key, std::span<const std::byte> nonce, std::span<const std::byte> tag,
                 std::span<const std::byte> associatedData, std::span<const std::span<std::byte>> pieces);

// Fills the buffer from the cryptographically secure source; false when it failed.
bool randomBytes(std::span<std::byte> out);

} // namespace vf::SealedBox
