#include "Index/HugePageAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace vf::HugePages {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t roundedUp(std::size_t bytes) noexcept
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

} // namespace

void* allocate(std::size_t bytes)
{
    if (bytes < kThreshold) {
        if (void* memory = std::malloc(bytes == 0 ? 1 : bytes))
            return memory;
        throw std::bad_alloc();
    }
    const std::size_t length = roundedUp(bytes);
    if (length < bytes)
        throw std::bad_alloc();
    // One huge page more than needed, then the unaligned ends go back.
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (const std::uintptr_t tail = start + length + kHugePage - (aligned + length); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    // Only advice: where huge pages are off, the mapping works with small ones.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void deallocate(void* memory, std::size_t bytes) noexcept
{
    if (!memory)
        return;
    if (bytes < kThreshold)
        std::free(memory);
    else
        ::munmap(memory, roundedUp(bytes));
}

} // namespace vf::HugePages
