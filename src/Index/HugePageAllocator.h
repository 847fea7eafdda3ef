#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vf {

namespace HugePages {

// Buffers from this size up get a mapping of their own, aligned to 2 MiB and marked for
// transparent huge pages; smaller ones come from malloc.
inline constexpr std::size_t kThreshold = std::size_t(1) << 20;

void* allocate(std::size_t bytes);
void deallocate(void* memory, std::size_t bytes) noexcept;

} // namespace HugePages

// For the index's columns: a scan of a million entries fills tens of megabytes, and with 4 KiB
// pages each one is a fault of its own (under the store's write lock, and costly in a virtual
// machine); huge pages take one fault per 2 MiB and spare the search walks TLB misses.
template<class T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() noexcept = default;
    template<class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(HugePages::allocate(n * sizeof(T))); }
    void deallocate(T* memory, std::size_t n) noexcept { HugePages::deallocate(memory, n * sizeof(T)); }
    template<class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

template<class T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;
using HugeString = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;

} // namespace vf
