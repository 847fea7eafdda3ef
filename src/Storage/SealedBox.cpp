/*
 * Encrypts and authenticates byte buffers with AES-256-GCM through OpenSSL. A box is laid out as
 * nonce, ciphertext, tag: seal() fills it and both open() forms take it apart, while openInPlace()
 * gets nonce and tag separately and decrypts the pieces where they lie. Opening ends in
 * openParts(), which feeds the associated data, then the text, and checks the tag last. There,
 * wrong sizes and a failed setup throw CipherError, and false means that the data did not
 * authenticate or OpenSSL refused an update; seal() reports its failures as false.
 */
#include "Storage/SealedBox.h"

#include "Storage/CipherError.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

namespace vf::SealedBox {

namespace {

// Lets the unique_ptr free the context on early returns and throws alike.
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

const unsigned char* bytes(std::span<const std::byte> s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* bytes(std::span<std::byte> s)
{
    return reinterpret_cast<unsigned char*>(s.data());
}

// OpenSSL takes lengths as int, so a larger size would be mangled by the casts.
bool fitsInt(std::size_t n)
{
    return n <= static_cast<std::size_t>(INT_MAX);
}

// Opens the ciphertext (each piece's own bytes when empty: in place) into the pieces.
bool openParts(Key key, std::span<const std::byte> nonce, std::span<const std::byte> ciphertext,
               std::span<const std::byte> tag, std::span<const std::byte> associatedData,
               std::span<const std::span<std::byte>> plaintext)
{
    std::size_t plaintextSize = 0;
    for (const std::span<std::byte> piece : plaintext)
        plaintextSize += piece.size();
    // Checking the sum also covers the cast of each single piece below.
    if (!fitsInt(plaintextSize) || !fitsInt(associatedData.size()))
        throw CipherError("The sealed box is malformed.");
    // A box with no text also counts as in place; its pieces are all empty, so the loop touches
    // nothing.
    const bool inPlace = ciphertext.empty();

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The cipher is chosen first and the nonce length set next, before the key and nonce are
    // loaded.
    if (!context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytes(nonce)) != 1)
        throw CipherError("The cipher could not be set up.");
    // A null output marks these bytes as authenticated only. They must go in before the text and
    // equal what was given when sealing.
    if (!associatedData.empty()
        && EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(associatedData),
                             static_cast<int>(associatedData.size())) != 1)
        return false;
    // The counter mode carries over between updates of any length: each piece takes its bytes.
    for (const std::span<std::byte> piece : plaintext) {
        if (piece.empty())
            continue;
        // Pieces of 3 and 5 bytes take ciphertext bytes 0 to 2, then 3 to 7, as the span moves on
        // after each.
        const unsigned char* from = inPlace ? bytes(piece) : bytes(ciphertext.first(piece.size()));
        if (EVP_DecryptUpdate(context.get(), bytes(piece), &length, from, static_cast<int>(piece.size())) != 1
            || static_cast<std::size_t>(length) != piece.size())
            return false;
        if (!inPlace)
            ciphertext = ciphertext.subspan(piece.size());
    }
    // OpenSSL wants a writable tag buffer.
    unsigned char expected[kTagSize];
    std::memcpy(expected, tag.data(), kTagSize);
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), expected) != 1)
        throw CipherError("The cipher could not be set up.");
    unsigned char rest[16];
    // The tag is compared only here. On false the pieces may already hold decrypted bytes, which
    // the caller must discard; in place, the ciphertext is overwritten too.
    return EVP_DecryptFinal_ex(context.get(), rest, &length) == 1;
}

} // namespace

bool randomBytes(std::span<std::byte> out)
{
    return fitsInt(out.size()) && RAND_bytes(bytes(out), static_cast<int>(out.size())) == 1;
}

bool seal(Key key, std::span<const std::byte> plaintext, std::span<const std::byte> associatedData,
          std::span<std::byte> box)
{
    // The box must fit exactly; this is checked before anything is written to it.
    if (box.size() != plaintext.size() + kOverhead || !fitsInt(plaintext.size()) || !fitsInt(associatedData.size()))
        return false;
    const auto nonce = box.first(kNonceSize);
    const auto ciphertext = box.subspan(kNonceSize, plaintext.size());
    const auto tag = box.last(kTagSize);
    // Each box gets a new random nonce, because GCM must not see one twice under the same key.
    if (!randomBytes(nonce))
        return false;

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytes(nonce)) != 1)
        return false;
    if (!associatedData.empty()
        && EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(associatedData),
                             static_cast<int>(associatedData.size())) != 1)
        return false;
    if (!plaintext.empty()
        && (EVP_EncryptUpdate(context.get(), bytes(ciphertext), &length, bytes(plaintext),
                              static_cast<int>(plaintext.size())) != 1
            || static_cast<std::size_t>(length) != plaintext.size()))
        return false;
    unsigned char rest[16];
    // GCM adds no padding, so the final step must yield no further bytes.
    if (EVP_EncryptFinal_ex(context.get(), rest, &length) != 1 || length != 0)
        return false;
    // The tag exists only after the final step.
    return EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), bytes(tag)) == 1;
}

bool open(Key key, std::span<const std::byte> box, std::span<const std::byte> associatedData,
          std::span<std::byte> plaintext)
{
    const std::span<std::byte> pieces[] = {plaintext};
    return open(key, box, associatedData, std::span<const std::span<std::byte>>(pieces));
}

bool open(Key key, std::span<const std::byte> box, std::span<const std::byte> associatedData,
          std::span<const std::span<std::byte>> plaintext)
{
    std::size_t plaintextSize = 0;
    for (const std::span<std::byte> piece : plaintext)
        plaintextSize += piece.size();
    // The minimum is tested first, so the subtraction cannot wrap around.
    if (box.size() < kOverhead || plaintextSize != box.size() - kOverhead)
        throw CipherError("The sealed box is malformed.");
    return openParts(key, box.first(kNonceSize), box.subspan(kNonceSize, plaintextSize), box.last(kTagSize),
        associatedData, plaintext);
}

bool openInPlace(Key key, std::span<const std::byte> nonce, std::span<const std::byte> tag,
                 std::span<const std::byte> associatedData, std::span<const std::span<std::byte>> pieces)
{
    if (nonce.size() != kNonceSize || tag.size() != kTagSize)
        throw CipherError("The sealed box is malformed.");
    // The empty ciphertext makes openParts() decrypt each piece onto itself.
    return openParts(key, nonce, {}, tag, associatedData, pieces);
}

} // namespace vf::SealedBox
