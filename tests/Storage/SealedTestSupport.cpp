/*
 * Builds, splits and opens sealed files without the Reader or Writer, so tests can check the
 * format from outside. SealedLayout::parse cuts a file into header, frames and trailer, and join
 * puts them together again after a test has changed them. sealBox and openBox do AES-256-GCM
 * through OpenSSL, with associated data from the builder for the file's version.
 */
#include "SealedTestSupport.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vf::test {

// The caches folder lies inside the storage folder. With an empty key, constructing a Reader or
// Writer on the context throws.
std::shared_ptr<SecureStorage::Context> makeContext(const std::string& directory, std::optional<SecureStorage::Key> key)
{
    const URL folder = URL::fileURL(directory, true);
    return std::make_shared<SecureStorage::Context>(folder, folder.appendingPathComponent("Caches", true), key);
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The term i / 251 shifts the sequence by one every 251 bytes: byte 0 is 0, byte 251 is 1. The
// whole repeats after 63001 bytes, which does not divide a MiB, so neighbouring chunks differ: the
// second starts with 200.
Bytes pattern(std::size_t size)
{
    Bytes out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 7 + i / 251) % 251);
    return out;
}

// Needs 4 readable bytes. Without the unsigned char cast a byte from 0x80 up could be
// sign-extended and spoil the higher bits.
std::uint32_t littleEndian32(const char* bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

// Bytes beyond size are dropped; 28 in 4 bytes gives 1C 00 00 00. size may be at most 8.
Bytes littleEndianBytes(std::uint64_t value, int size)
{
    Bytes out;
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

SealedLayout SealedLayout::parse(const Bytes& file)
{
    SealedLayout layout;
    // Byte 4 is the version: 1 has no salt, and anything else is taken as the 24-byte layout.
    const std::size_t headerSize = file.size() >= 8 && file[4] == 1 ? 8 : 24;
    layout.header = file.substr(0, headerSize);
    std::size_t at = headerSize;
    while (at + 4 <= file.size()) {
        const std::size_t length = littleEndian32(file.data() + at);
        // A frame that claims more than is left stays in the trailer, so join() still returns the
        // file byte for byte.
        if (at + 4 + length > file.size())
            break;
        layout.frames.push_back(file.substr(at, 4 + length));
        at += 4 + length;
    }
    // at lies past the end when the file is shorter than its header, and substr() would throw
    // there.
    layout.trailer = file.substr(std::min(at, file.size()));
    return layout;
}

Bytes SealedLayout::join() const
{
    Bytes out = header;
    for (const auto& frame : frames)
        out += frame;
    return out + trailer;
}

// nonce must be 12 bytes, the GCM default. The box is nonce, ciphertext, tag: "abc" gives 12 + 3 +
// 16 = 31 bytes.
Bytes sealBox(const SecureStorage::Key& key, const Bytes& nonce, const Bytes& plaintext, const Bytes& associated)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    Bytes ciphertext(plaintext.size(), '\0');
    unsigned char tag[16];
    int length = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(),
                       reinterpret_cast<const unsigned char*>(nonce.data()));
    EVP_EncryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char*>(associated.data()),
                      static_cast<int>(associated.size()));
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(ciphertext.data()), &length,
                      reinterpret_cast<const unsigned char*>(plaintext.data()), static_cast<int>(plaintext.size()));
    EVP_EncryptFinal_ex(context, tag, &length);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(context);
    return nonce + ciphertext + Bytes(reinterpret_cast<const char*>(tag), 16);
}

std::optional<Bytes> openBox(const SecureStorage::Key& key, const Bytes& box, const Bytes& associated)
{
    // Below 28 bytes there is no room for nonce and tag, and the size subtraction further down
    // would wrap.
    if (box.size() < 28)
        return std::nullopt;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    Bytes plaintext(box.size() - 28, '\0');
    Bytes tag = box.substr(box.size() - 16);
    int length = 0;
    EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(),
                       reinterpret_cast<const unsigned char*>(box.data()));
    EVP_DecryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char*>(associated.data()),
                      static_cast<int>(associated.size()));
    EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plaintext.data()), &length,
                      reinterpret_cast<const unsigned char*>(box.data() + 12), static_cast<int>(plaintext.size()));
    // The tag has to be set before the final call, which succeeds only if it matches; otherwise
    // the decrypted bytes are dropped.
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    unsigned char rest[16];
    const bool ok = EVP_DecryptFinal_ex(context, rest, &length) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok ? std::optional<Bytes>(plaintext) : std::nullopt;
}

// The length before the name keeps the border between name and index unambiguous. For
// history.sealed this makes 16 + 4 + 14 + 8 + 1 = 43 bytes.
Bytes associatedDataV2(const Bytes& salt, const std::string& name, std::uint64_t index, bool final)
{
    return salt + littleEndianBytes(name.size(), 4) + name + littleEndianBytes(index, 8) + Bytes(1, final ? 1 : 0);
}

Bytes associatedDataV1(std::uint64_t index, bool final)
{
    return littleEndianBytes(index, 8) + Bytes(1, final ? 1 : 0);
}

} // namespace vf::test
