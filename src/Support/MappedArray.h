#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace vf {

// A growing array of plain items in its own mapping, grown by mremap: the kernel moves the pages
// already written to the bigger range without copying them, and the pages past the items stay
// unbacked until items reach them. A vector made ahead at twice the size has every page of it
// written, and the last one made for a big folder was never used at all (each fresh page costs
// tens of microseconds on some virtual machines). Growth fails with std::bad_alloc, leaving the
// items as they were.
template<class T>
class MappedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    using value_type = T;

    MappedArray() noexcept = default;
    MappedArray(MappedArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
        , m_bytes(std::exchange(other.m_bytes, 0))
    {
    }
    MappedArray& operator=(MappedArray&& other) noexcept
    {
        if (this != &other) {
            unmap();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
            m_bytes = std::exchange(other.m_bytes, 0);
        }
        return *this;
    }
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    ~MappedArray() { unmap(); }

    T* data() noexcept { return m_data; }
    const T* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    std::size_t capacity() const noexcept { return m_capacity; }
    bool empty() const noexcept { return m_size == 0; }
    T& operator[](std::size_t i) noexcept { return m_data[i]; }
    const T& operator[](std::size_t i) const noexcept { return m_data[i]; }
    T* begin() noexcept { return m_data; }
    T* end() noexcept { return m_data + m_size; }
    const T* begin() const noexcept { return m_data; }
    const T* end() const noexcept { return m_data + m_size; }

    // Room for at least `count` items: at least double the capacity before, in whole pages.
    void reserve(std::size_t count)
    {
        if (count <= m_capacity)
            return;
        if (count > maxSize())
            throw std::bad_alloc();
        const std::size_t wanted = std::max(count, std::min(maxSize(), m_capacity * 2));
        const std::size_t page = pageSize();
        const std::size_t bytes = (wanted * sizeof(T) + page - 1) / page * page;
        void* mapped = m_data
            ? ::mremap(m_data, m_bytes, bytes, MREMAP_MAYMOVE)
            : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<T*>(mapped);
        m_capacity = bytes / sizeof(T);
        m_bytes = bytes;
    }
    // New items are zero bytes (value-initialized for the plain types it holds).
    void resize(std::size_t count)
    {
        reserve(count);
        if (count > m_size)
            std::memset(static_cast<void*>(m_data + m_size), 0, (count - m_size) * sizeof(T));
        m_size = count;
    }
    // Keeps the mapping and its pages for the items that come next.
    void clear() noexcept { m_size = 0; }

private:
    static std::size_t pageSize() noexcept { return std::size_t(::sysconf(_SC_PAGESIZE)); }
    static constexpr std::size_t maxSize() noexcept { return (std::size_t(1) << 46) / sizeof(T); }
    void unmap() noexcept
    {
        if (m_data)
            ::munmap(m_data, m_bytes);
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
        m_bytes = 0;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_bytes = 0;   // mapped
};

} // namespace vf
