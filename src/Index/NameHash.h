#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vf::NameHash {

// A name's hash for tables of one folder's names: a few multiplies over whole words, where a
// byte-at-a-time hash cost as much as the rest of a look-up. Equal hashes are only a hint; the
// names are compared.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t load64(const char* at) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

inline std::uint64_t load32(const char* at) noexcept
{
    std::uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

inline std::uint64_t of(std::string_view name) noexcept
{
    constexpr std::uint64_t k0 = 0xa0761d6478bd642full;
    constexpr std::uint64_t k1 = 0xe7037ed1a0b428dbull;
    constexpr std::uint64_t k2 = 0x8ebc6af09c88c6e3ull;
    const char* at = name.data();
    std::size_t n = name.size();
    std::uint64_t seed = k0 ^ (n * k2);
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n <= 16) {
        // Overlapping loads cover every length without a byte loop.
        if (n >= 8) {
            a = load64(at);
            b = load64(at + n - 8);
        } else if (n >= 4) {
            a = load32(at);
            b = load32(at + n - 4);
        } else if (n > 0) {
            a = static_cast<std::uint64_t>(static_cast<unsigned char>(at[0])) << 16
                | static_cast<std::uint64_t>(static_cast<unsigned char>(at[n / 2])) << 8
                | static_cast<unsigned char>(at[n - 1]);
        }
    } else {
        while (n > 16) {
            seed = mix(load64(at) ^ k1, load64(at + 8) ^ seed);
            at += 16;
            n -= 16;
        }
        a = load64(at + n - 16);
        b = load64(at + n - 8);
    }
    return mix(a ^ k1, b ^ seed);
}

} // namespace vf::NameHash
