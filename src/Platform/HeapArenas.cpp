#include "Platform/HeapArenas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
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
// Taken a piece at a time: big ones where malloc takes them from the heap, else ones below the
// least size it maps on its own.
constexpr std::size_t kBigPiece = std::size_t(2) << 20;
constexpr std::size_t kPiece = std::size_t(120) << 10;
// A heap used less far than this is left as it is: a thread that allocates little (most threads,
// a small folder's readers) pays nothing, and widening a heap this full costs two calls.
constexpr std::uintptr_t kWidenFrom = std::uintptr_t(256) << 10;
constexpr std::uintptr_t kWidenedAtMost = kHeapSize - (std::uintptr_t(4) << 20);

// Makes the heap writable up to `to` from its start: pieces taken one after another come from its
// top until one lands past `to` (or elsewhere: another thread took the room). Each piece that
// grows the heap costs one call, so they are big when malloc takes them from the heap (it maps a
// block on its own above a size it raises as such blocks are freed) and small enough otherwise.
// Freed in the order taken, they join into one free top, which glibc gives back to the system (its
// pages, not their being writable) in one call.
void widen(std::uintptr_t heap, std::uintptr_t to)
{
    const auto inHeap = [heap](const void* piece) {
        return (reinterpret_cast<std::uintptr_t>(piece) & ~(kHeapSize - 1)) == heap;
    };
    std::vector<void*> pieces;
    try {
        pieces.reserve(to / kPiece + 2);
    } catch (...) {
        return;
    }
    std::size_t size = kBigPiece;
    while (pieces.size() < pieces.capacity()) {
        void* piece = ::malloc(size);
        if (!piece)
            break;
        if (size == kBigPiece && !inHeap(piece)) {
            ::free(piece);
            size = kPiece;
            continue;
        }
        pieces.push_back(piece);
        if (!inHeap(piece) || reinterpret_cast<std::uintptr_t>(piece) + size - heap > to)
            break;
    }
    for (void* piece : pieces)
        ::free(piece);
}

} // namespace
#endif

void widenForThisThread() noexcept
{
#ifdef VF_WIDEN_HEAPS
    // Larger than what threads keep freed blocks of at hand, so it comes from the heap itself,
    // mostly its top: how far it lies from the heap's start tells how far the heap is used.
    void* probe = ::malloc(2048);
    if (!probe)
        return;
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    ::free(probe);
    const auto mainBegin = reinterpret_cast<std::uintptr_t>(&end);
    const auto mainEnd = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (at >= mainBegin && at < mainEnd)
        return;
    const std::uintptr_t heap = at & ~(kHeapSize - 1);
    const std::uintptr_t used = at - heap;
    if (used < kWidenFrom)
        return;
    // How far the heap this thread met last is widened: most calls end here, without the lock.
    thread_local std::uintptr_t seenHeap = 0;
    thread_local std::uintptr_t seenWidened = 0;
    if (heap == seenHeap && used * 2 <= seenWidened)
        return;
    // Four times as far as it is used: a heap that keeps growing is widened a few times in all.
    const std::uintptr_t to = std::min(std::max(used * 4, std::uintptr_t(4) << 20), kWidenedAtMost);
    static std::mutex mutex;
    static std::unordered_map<std::uintptr_t, std::uintptr_t> widened;
    {
        std::lock_guard lock(mutex);
        try {
            std::uintptr_t& known = widened[heap];
            seenHeap = heap;
            if (used * 2 <= known || known >= kWidenedAtMost) {
                seenWidened = std::max(known, used * 2);
                return;
            }
            known = to;
            seenWidened = to;
        } catch (...) {
            return;
        }
    }
    widen(heap, to);
#endif
}

} // namespace vf::HeapArenas
