#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vf {

namespace HugePages {

// Buffers from this size up get a mapping of their own, aligned to 2 MiB and marked for
// transparent huge pages; smaller ones come from malloc.
inline constexpr std::size_t kThreshold = std::size_t(1) << 20;

void* allocate(std::size_t bytes);
void deallocate(void* memory, std::size_t bytes) noexcept;
// What a request for this many bytes really gets: a mapping is whole 2 MiB pages.
std::size_t usableSize(std::size_t bytes) noexcept;

// Whether the kernel holds enough free 2 MiB blocks for this many bytes that faults in marked
// mappings take huge pages straight from its free lists, without compacting memory first.
bool freeWithoutCompaction(std::size_t bytes) noexcept;
// The free 2 MiB blocks /proc/buddyinfo's text lists, over every zone.
std::size_t freeHugeBlocks(std::string_view buddyinfo) noexcept;

// While one lives on a thread, the mappings allocate() makes there are marked for huge pages only
// when it ends. A fault in a marked mapping may first compact memory to find a huge page, holding
// the process's memory map lock all the while, and then every other thread's page faults, mmaps
// and heap growth wait behind it: a load filling its columns stalled the readers running beside
// it. Marked afterwards, the filled small pages are merged into huge ones in the background.
class DeferredAdvice {
public:
    DeferredAdvice() noexcept;
    ~DeferredAdvice();
    DeferredAdvice(const DeferredAdvice&) = delete;
    DeferredAdvice& operator=(const DeferredAdvice&) = delete;

private:
    friend void* allocate(std::size_t bytes);
    DeferredAdvice* m_outer = nullptr;
    std::vector<std::pair<std::uintptr_t, std::size_t>> m_mappings;
};

// A hold on part of a mapping made by allocate(), to make its pages present ahead of the writes
// that need them (outside a lock those writes run under). The mapping stays until the hold is
// dropped, even when its owner gives it back meanwhile; memory from malloc is left alone.
class Prefault {
public:
    Prefault() noexcept = default;
    Prefault(const void* memory, std::size_t bytes);
    Prefault(Prefault&& other) noexcept;
    Prefault& operator=(Prefault&& other) noexcept;
    ~Prefault();
    // Faults the pages in as a write would, without writing them.
    void run() const noexcept;

private:
    void release() noexcept;
    std::uintptr_t m_mapping = 0;
    std::uintptr_t m_from = 0;
    std::size_t m_bytes = 0;
};

// Room for at least `count` elements, taking the whole of the mapping that holds them.
template<class Column>
void reserveWhole(Column& column, std::size_t count)
{
    using T = typename Column::value_type;
    if (count > column.max_size())
        count = column.max_size();
    column.reserve(usableSize(count * sizeof(T)) / sizeof(T));
}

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
    // Growing a column leaves the new elements unwritten: whoever grows it writes them next, and
    // a store growing under its lock must not fault its pages in there.
    template<class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(at)) U;
    }
    template<class U, class... Arguments>
    void construct(U* at, Arguments&&... arguments)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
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
