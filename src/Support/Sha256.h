#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vf {

// SHA-256 (FIPS 180-4) fed piece by piece, through OpenSSL.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::byte> bytes);
    // Ends the hash; the object is then spent.
    Digest finish();

    static Digest of(std::span<const std::byte> bytes);
    // HMAC-SHA256 (RFC 2104) of the message under the key.
    static Digest hmac(std::span<const std::byte> key, std::span<const std::byte> message);
    static std::string hex(const Digest& digest);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace vf
