#pragma once

#include <QCollator>
#include <QString>

#include <cstdint>
#include <string_view>
#include <utility>

namespace vf {

// The collation key of a shown name, in one allocation with its count: a QCollatorSortKey takes
// two, with room to spare, and a listing keeps a key per file. Compares like the QCollatorSortKey
// it was made from; copies share the bytes. Made on one thread, it compares on any.
class NameKey {
public:
    // No key; never compared.
    NameKey() noexcept = default;
    // The key's bytes copied (an allocation: the read's keys are made by of()).
    NameKey(const QCollatorSortKey& key);
    NameKey(const NameKey& other) noexcept;
    NameKey(NameKey&& other) noexcept : m_held(std::exchange(other.m_held, nullptr)) {}
    NameKey& operator=(const NameKey& other) noexcept
    {
        NameKey(other).swap(*this);
        return *this;
    }
    NameKey& operator=(NameKey&& other) noexcept
    {
        NameKey(std::move(other)).swap(*this);
        return *this;
    }
    ~NameKey();

    // Collation::sortKey(text), held so.
    static NameKey of(const QString& text);

    void swap(NameKey& other) noexcept { std::swap(m_held, other.m_held); }
    bool isNull() const noexcept { return m_held == nullptr; }
    // Negative, zero or positive, as QCollatorSortKey::compare.
    int compare(const NameKey& other) const noexcept;
    // What compare() compares, up to its terminating zero.
    std::string_view bytes() const noexcept;

private:
    struct Held;
    explicit NameKey(std::string_view bytes);

    Held* m_held = nullptr;
};

} // namespace vf
