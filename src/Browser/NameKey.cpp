#include "Browser/NameKey.h"

#include "Support/Collation.h"

// A sort key's bytes are only in its private part.
#include <QtCore/private/qcollator_p.h>

#include <atomic>
#include <cstring>
#include <new>

namespace vf {
namespace {

struct KeyBytes : QCollatorSortKey {
    static std::string_view of(const QCollatorSortKey& key)
    {
        const auto& d = key.*(&KeyBytes::d);
        return d ? std::string_view(d->m_key.constData(), std::size_t(d->m_key.size())) : std::string_view();
    }
};

} // namespace

// Followed by the bytes and a zero.
struct NameKey::Held {
    std::atomic<std::uint32_t> holders;
    std::uint32_t size;

    const char* bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }
};

NameKey::NameKey(std::string_view bytes)
{
    void* memory = ::operator new(sizeof(Held) + bytes.size() + 1);
    m_held = ::new (memory) Held {{1}, std::uint32_t(bytes.size())};
    char* to = reinterpret_cast<char*>(m_held + 1);
    if (!bytes.empty())
        std::memcpy(to, bytes.data(), bytes.size());
    to[bytes.size()] = '\0';
}

NameKey::NameKey(const QCollatorSortKey& key)
    : NameKey(KeyBytes::of(key))
{
}

NameKey::NameKey(const NameKey& other) noexcept
    : m_held(other.m_held)
{
    if (m_held)
        m_held->holders.fetch_add(1, std::memory_order_relaxed);
}

NameKey::~NameKey()
{
    if (m_held && m_held->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_held->~Held();
        ::operator delete(static_cast<void*>(m_held));
    }
}

NameKey NameKey::of(const QString& text)
{
    // The bytes are the thread's until its next key: copied here into the key's one block.
    return NameKey(Collation::sortKeyBytes(text));
}

int NameKey::compare(const NameKey& other) const noexcept
{
    // QCollatorSortKey compares as C strings.
    return std::strcmp(m_held->bytes(), other.m_held->bytes());
}

std::string_view NameKey::bytes() const noexcept
{
    return m_held ? std::string_view(m_held->bytes(), m_held->size) : std::string_view();
}

} // namespace vf
