/*
 * Serves large blocks from mappings aligned to huge pages and small ones from malloc, with
 * kThreshold deciding which. Each large mapping is registered under one mutex, which lets deferred
 * advice and prefaults check that the memory is still handed out. A prefault takes a hold on its
 * mapping when made, touches the pages without the lock, and gives the hold back at the end;
 * whichever of deallocate() and the last hold comes later does the unmapping.
 */
#include "Index/HugePageAllocator.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace vf::HugePages {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// 3 MiB becomes 4 MiB and 2 MiB stays as it is. Sizes close to the type's maximum wrap round to a
// small value, which callers detect by a result below the input.
std::size_t roundedUp(std::size_t bytes) noexcept
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// The mappings handed out, so that a prefault outside the owner's lock never touches memory
// that was given back and mapped again for something else.
struct Mapping {
    std::size_t length = 0;
    // Prefaults now holding the mapping; it must not be unmapped above zero.
    int holds = 0;
    // Set when the owner gave the memory back during a hold; no new hold is granted from then on.
    bool released = false;
};

struct Mappings {
    std::mutex mutex;
    std::map<std::uintptr_t, Mapping> byStart;
};

Mappings& mappings()
{
    static Mappings* const all = new Mappings;   // outlives static stores torn down at exit
    return *all;
}

// The innermost deferral alive on this thread; each one restores its outer one when it ends, so
// they must end in reverse order.
thread_local DeferredAdvice* t_deferred = nullptr;

} // namespace

std::size_t freeHugeBlocks(std::string_view buddyinfo) noexcept
{
    // A line per zone: "Node 0, zone   Normal" and the free blocks of each order from 0 up; a
    // block of order 9 or more holds 2^(order - 9) huge pages.
    constexpr int kHugeOrder = 9;
    std::size_t blocks = 0;
    while (!buddyinfo.empty()) {
        const std::size_t lineEnd = std::min(buddyinfo.find('\n'), buddyinfo.size());
        std::string_view line = buddyinfo.substr(0, lineEnd);
        buddyinfo.remove_prefix(std::min(lineEnd + 1, buddyinfo.size()));
        const std::size_t zone = line.find("zone");
        if (zone == std::string_view::npos)
            continue;
        line.remove_prefix(zone + 4);
        const std::size_t name = line.find_first_not_of(' ');
        const std::size_t counts = name == std::string_view::npos ? line.size() : line.find(' ', name);
        line.remove_prefix(std::min(counts, line.size()));
        for (int order = 0;; ++order) {
            const std::size_t digits = line.find_first_not_of(' ');
            if (digits == std::string_view::npos)
                break;
            line.remove_prefix(digits);
            std::size_t count = 0;
            const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), count);
            if (error != std::errc())
                break;
            line.remove_prefix(static_cast<std::size_t>(end - line.data()));
            // With 3 free blocks of order 9 and 1 of order 10, this adds 3 and then 2, giving 5
            // huge pages. The upper bound keeps the shift small whatever the line holds.
            if (order >= kHugeOrder && order < kHugeOrder + 20)
                blocks += count << (order - kHugeOrder);
        }
    }
    return blocks;
}

bool freeWithoutCompaction(std::size_t bytes) noexcept
{
    std::FILE* const file = std::fopen("/proc/buddyinfo", "re");
    if (!file)
        return false;
    // Text beyond the buffer is ignored, which can only make the count too low and the answer more
    // cautious.
    char text[4096];
    const std::size_t length = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    // Twice what is asked: others take from the same lists meanwhile.
    return freeHugeBlocks(std::string_view(text, length)) >= 2 * (roundedUp(bytes) / kHugePage);
}

DeferredAdvice::DeferredAdvice() noexcept
    : m_outer(t_deferred)
{
    t_deferred = this;
}

DeferredAdvice::~DeferredAdvice()
{
    t_deferred = m_outer;
    Mappings& all = mappings();
    std::lock_guard lock(all.mutex);
    for (const auto& [start, length] : m_mappings) {
        // Only those still handed out: the lock keeps them from being unmapped meanwhile.
        const auto found = all.byStart.find(start);
        if (found != all.byStart.end() && found->second.length == length && !found->second.released)
            ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    }
}

std::size_t usableSize(std::size_t bytes) noexcept
{
    if (bytes < kThreshold)
        return bytes;
    const std::size_t length = roundedUp(bytes);
    // On wrap-around the size is returned unchanged; allocate() refuses such a request.
    return length < bytes ? bytes : length;
}

void* allocate(std::size_t bytes)
{
    if (bytes < kThreshold) {
        // malloc(0) may return null, which would look like a failure, so one byte is asked for.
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
    // For 4 MiB mapped at 5 MiB, the raw range is 5 to 11 MiB: the block starts at 6, and 5 to 6
    // and 10 to 11 are unmapped.
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (const std::uintptr_t tail = start + length + kHugePage - (aligned + length); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    Mappings& all = mappings();
    // Both containers may throw while growing; the mapping has no owner yet, so it is unmapped
    // here.
    try {
        if (t_deferred)
            t_deferred->m_mappings.emplace_back(aligned, length);
        else
            // Only advice: where huge pages are off, the mapping works with small ones.
            ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        std::lock_guard lock(all.mutex);
        all.byStart[aligned] = Mapping{length, 0, false};
    } catch (...) {
        ::munmap(reinterpret_cast<void*>(aligned), length);
        throw;
    }
    return reinterpret_cast<void*>(aligned);
}

void deallocate(void* memory, std::size_t bytes) noexcept
{
    if (!memory)
        return;
    // The size must be the one given to allocate(), since it alone decides between free and
    // munmap.
    if (bytes < kThreshold) {
        std::free(memory);
        return;
    }
    Mappings& all = mappings();
    {
        std::lock_guard lock(all.mutex);
        const auto found = all.byStart.find(reinterpret_cast<std::uintptr_t>(memory));
        if (found != all.byStart.end()) {
            // A prefault still runs on it: the last hold unmaps it.
            if (found->second.holds > 0) {
                found->second.released = true;
                return;
            }
            // Erased before unmapping: once unmapped, the address could be handed to another
            // thread, whose new entry would then be lost.
            all.byStart.erase(found);
        }
    }
    ::munmap(memory, roundedUp(bytes));
}

Prefault::Prefault(const void* memory, std::size_t bytes)
{
    // Takes a hold only if the whole range lies in one registered mapping. Otherwise, as for small
    // blocks from malloc, the object stays empty and run() does nothing.
    const auto from = reinterpret_cast<std::uintptr_t>(memory);
    if (bytes == 0 || from + bytes < from)
        return;
    Mappings& all = mappings();
    std::lock_guard lock(all.mutex);
    // The mapping that may contain the address is the last one starting at or before it, so the
    // range may begin inside a mapping.
    auto found = all.byStart.upper_bound(from);
    if (found == all.byStart.begin())
        return;
    --found;
    Mapping& mapping = found->second;
    if (mapping.released || from + bytes > found->first + mapping.length)
        return;
    ++mapping.holds;
    m_mapping = found->first;
    m_from = from;
    m_bytes = bytes;
}

Prefault::Prefault(Prefault&& other) noexcept
    : m_mapping(std::exchange(other.m_mapping, 0))
    , m_from(other.m_from)
    , m_bytes(other.m_bytes)
{
}

Prefault& Prefault::operator=(Prefault&& other) noexcept
{
    if (this != &other) {
        release();
        m_mapping = std::exchange(other.m_mapping, 0);
        m_from = other.m_from;
        m_bytes = other.m_bytes;
    }
    return *this;
}

Prefault::~Prefault()
{
    release();
}

void Prefault::run() const noexcept
{
    if (m_mapping == 0)
        return;
    // Whole pages: madvise wants an aligned start.
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, an address 16 bytes into a page moves back by 16 and the length grows
    // by 16. This can't leave the mapping, whose start is itself page-aligned.
    const std::uintptr_t start = m_from & ~(page - 1);
    // Only advice: an older kernel without it leaves the faults to the writes.
    ::madvise(reinterpret_cast<void*>(start), m_from + m_bytes - start, MADV_POPULATE_WRITE);
}

void Prefault::release() noexcept
{
    if (m_mapping == 0)
        return;
    Mappings& all = mappings();
    std::size_t unmap = 0;
    {
        std::lock_guard lock(all.mutex);
        const auto found = all.byStart.find(m_mapping);
        // The last hold unmaps only if the owner has already let go; otherwise the mapping stays
        // registered for deallocate(). The entry goes under the lock, the munmap follows outside
        // it.
        if (found != all.byStart.end() && --found->second.holds == 0 && found->second.released) {
            unmap = found->second.length;
            all.byStart.erase(found);
        }
    }
    if (unmap > 0)
        ::munmap(reinterpret_cast<void*>(m_mapping), unmap);
    m_mapping = 0;
}

} // namespace vf::HugePages
