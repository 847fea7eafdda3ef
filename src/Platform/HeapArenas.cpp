#include "Platform/HeapArenas.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <unistd.h>

// Under a sanitizer malloc is the sanitizer's, and the memory it holds back would only grow.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VF_WIDEN_HEAPS 1
#endif

#ifdef VF_WIDEN_HEAPS
extern char end;   // the end of the program's data: the main heap lies past it, below the break
#endif

namespace vf::HeapArenas {

#ifdef VF_WIDEN_HEAPS
namespace {

// glibc's heaps for other threads are this big and aligned to it (64-bit).
constexpr std::uintptr_t kHeapSize = std::uintptr_t(64) << 20;
// Taken a piece at a time, each below the size malloc maps on its own, up to this far into the heap.
constexpr std::size_t kPiece = std::size_t(120) << 10;
constexpr std::uintptr_t kWidenedTo = kHeapSize - (std::uintptr_t(4) << 20);

} // namespace
#endif

void widenForThisThread() noexcept
{
#ifdef VF_WIDEN_HEAPS
    void* probe = ::malloc(64);
    if (!probe)
        return;
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    ::free(probe);
    const auto mainBegin = reinterpret_cast<std::uintptr_t>(&end);
    const auto mainEnd = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (at >= mainBegin && at < mainEnd)
        return;
    const std::uintptr_t heap = at & ~(kHeapSize - 1);
    // The heap the thread took last: most calls end here, without the lock.
    thread_local std::uintptr_t seen = 0;
    if (heap == seen)
        return;
    seen = heap;
    static std::mutex mutex;
    static std::unordered_set<std::uintptr_t> widened;
    {
        std::lock_guard lock(mutex);
        try {
            if (!widened.insert(heap).second)
                return;
        } catch (...) {
            return;
        }
    }
    std::vector<void*> pieces;
    try {
        pieces.reserve(kWidenedTo / kPiece + 1);
    } catch (...) {
        return;
    }
    // Pieces follow each other at the heap's top; once one lands elsewhere (another thread took
    // the heap's room) or near its end, the heap is as wide as it gets.
    while (pieces.size() < pieces.capacity()) {
        void* piece = ::malloc(kPiece);
        if (!piece)
            break;
        pieces.push_back(piece);
        const auto placed = reinterpret_cast<std::uintptr_t>(piece);
        if ((placed & ~(kHeapSize - 1)) != heap || placed + kPiece - heap > kWidenedTo)
            break;
    }
    // Freed in the order taken, they join into one free top, which glibc gives back to the system
    // (its pages, not their being writable) in one call.
    for (void* piece : pieces)
        ::free(piece);
#endif
}

} // namespace vf::HeapArenas
