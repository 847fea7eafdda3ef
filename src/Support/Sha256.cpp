/*
 * Computes SHA-256 through OpenSSL: the constructor starts a hash, update() feeds it and finish()
 * closes it, and of() does all three for one buffer. hmac() uses a one-shot call and needs no
 * object. Both ways share one fetched algorithm and report failures as exceptions.
 */
#include "Support/Sha256.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <new>
#include <stdexcept>

namespace vf {

namespace {

// Fetched once: an implicit fetch on every digest costs a lookup under OpenSSL's locks.
const EVP_MD* algorithm()
{
    // A failed fetch is remembered as null, so later calls throw too instead of trying again.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md)
        throw std::runtime_error("OpenSSL has no SHA-256");
    return md;
}

} // namespace

// Owned by a unique_ptr, so the OpenSSL context is freed even when the constructor throws after
// creating it.
struct Sha256::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    if (!m_context->context)
        throw std::bad_alloc();
    if (EVP_DigestInit_ex2(m_context->context, algorithm(), nullptr) != 1)
        throw std::runtime_error("SHA-256 could not start");
}

// Defaulted here because unique_ptr can delete Context only where the type is complete.
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes)
{
    // An empty span may carry a null pointer and adds nothing to the hash, so OpenSSL is not
    // called for it.
    if (!bytes.empty() && EVP_DigestUpdate(m_context->context, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

Sha256::Digest Sha256::finish()
{
    Digest digest {};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->context, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 could not finish");
    return digest;
}

Sha256::Digest Sha256::of(std::span<const std::byte> bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

Sha256::Digest Sha256::hmac(std::span<const std::byte> key, std::span<const std::byte> message)
{
    Digest digest {};
    unsigned int length = 0;
    // HMAC() reads a null key pointer as "no key"; empty spans get a valid address.
    static const unsigned char none = 0;
    const auto bytes = [](std::span<const std::byte> span) {
        return span.empty() ? &none : reinterpret_cast<const unsigned char*>(span.data());
    };
    if (!HMAC(algorithm(), bytes(key), int(key.size()), bytes(message), message.size(), digest.data(), &length)
        || length != digest.size())
        throw std::runtime_error("HMAC-SHA256 failed");
    return digest;
}

std::string Sha256::hex(const Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // The high four bits come first: 0xAF becomes "af", and a digest gives 64 characters.
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace vf
