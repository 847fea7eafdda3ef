#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>

namespace vf {

// A read buffer that starts on a page boundary. The kernel copies out of the page cache into
// such a buffer about three times as fast as into one that starts a few bytes past a boundary,
// which is where the allocator puts large blocks.
class PageBuffer {
public:
    static constexpr std::size_t kAlignment = 4096;

    explicit PageBuffer(std::size_t size)
        : m_bytes(static_cast<std::byte*>(::operator new[](size == 0 ? 1 : size, std::align_val_t(kAlignment))))
        , m_size(size)
    {
    }

    std::byte* data() noexcept { return m_bytes.get(); }
    const std::byte* data() const noexcept { return m_bytes.get(); }
    std::size_t size() const noexcept { return m_size; }
    std::span<std::byte> span() noexcept { return {m_bytes.get(), m_size}; }
    std::span<const std::byte> span() const noexcept { return {m_bytes.get(), m_size}; }

private:
    struct Free {
        void operator()(std::byte* bytes) const noexcept { ::operator delete[](bytes, std::align_val_t(kAlignment)); }
    };
    std::unique_ptr<std::byte[], Free> m_bytes;
    std::size_t m_size;
};

} // namespace vf
