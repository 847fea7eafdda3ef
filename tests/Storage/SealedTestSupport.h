#pragma once

#include "Storage/SecureStorage.h"
#include "Storage/SecureStorageContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vf::test {

using Bytes = std::string;

inline SecureStorage::Key testKey()
{
    SecureStorage::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(0xA0 + i);
    return key;
}

std::shared_ptr<SecureStorage::Context> makeContext(const std::string& directory,
                                                    std::optional<SecureStorage::Key> key = testKey());

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
// Plaintext that differs at every offset mod 251, so a swapped or repeated chunk shows.
Bytes pattern(std::size_t size);

// The frames of a sealed file as they lie on disk (independent of the code under test).
struct SealedLayout {
    Bytes header;                 // 24 bytes (8 for version 1)
    std::vector<Bytes> frames;    // each: 4-byte length, then the box
    Bytes trailer;                // bytes after the last whole frame

    static SealedLayout parse(const Bytes& file);
    Bytes join() const;
};

std::uint32_t littleEndian32(const char* bytes);
Bytes littleEndianBytes(std::uint64_t value, int size);

// AES-256-GCM done here with OpenSSL directly, to check the format from outside.
Bytes sealBox(const SecureStorage::Key& key, const Bytes& nonce, const Bytes& plaintext, const Bytes& associated);
std::optional<Bytes> openBox(const SecureStorage::Key& key, const Bytes& box, const Bytes& associated);
Bytes associatedDataV2(const Bytes& salt, const std::string& name, std::uint64_t index, bool final);
Bytes associatedDataV1(std::uint64_t index, bool final);

} // namespace vf::test
