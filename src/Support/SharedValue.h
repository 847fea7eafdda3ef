#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace vf {

// A value that many holders share and none changes, held by one pointer where a shared_ptr takes
// two: a listing holds a million entries, each with such values. The count lives beside the value,
// so making one is one allocation.
template<class T>
class SharedValue {
public:
    SharedValue() noexcept = default;
    SharedValue(const SharedValue& other) noexcept : m_item(other.m_item)
    {
        if (m_item)
            m_item->holders.fetch_add(1, std::memory_order_relaxed);
    }
    SharedValue(SharedValue&& other) noexcept : m_item(std::exchange(other.m_item, nullptr)) {}
    SharedValue& operator=(const SharedValue& other) noexcept
    {
        SharedValue(other).swap(*this);
        return *this;
    }
    SharedValue& operator=(SharedValue&& other) noexcept
    {
        SharedValue(std::move(other)).swap(*this);
        return *this;
    }
    ~SharedValue() { reset(); }

    template<class... Args>
    static SharedValue make(Args&&... args)
    {
        SharedValue made;
        made.m_item = new Item {{1}, T(std::forward<Args>(args)...)};
        return made;
    }

    void reset() noexcept
    {
        // The last holder's release comes after every other holder's reads.
        if (Item* item = std::exchange(m_item, nullptr); item && item->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete item;
    }
    void swap(SharedValue& other) noexcept { std::swap(m_item, other.m_item); }

    const T* get() const noexcept { return m_item ? &m_item->value : nullptr; }
    const T& operator*() const noexcept { return m_item->value; }
    const T* operator->() const noexcept { return &m_item->value; }
    explicit operator bool() const noexcept { return m_item != nullptr; }
    // The same value, not an equal one.
    friend bool operator==(const SharedValue& a, const SharedValue& b) noexcept { return a.m_item == b.m_item; }

private:
    struct Item {
        std::atomic<std::uint32_t> holders;
        T value;
    };
    Item* m_item = nullptr;
};

} // namespace vf
