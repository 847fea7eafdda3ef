#pragma once

#include "Platform/CpuPool.h"
#include "Platform/RunElsewhere.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <variant>

#include <sys/mman.h>

namespace vf {

// Runs computing work (sorting, ranking) on the CPU pool and resumes the caller on its own
// thread with the result; an exception of the work is rethrown to the caller.
template<class F>
auto offMain(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    static_assert(!std::is_void_v<std::invoke_result_t<F>>, "the work returns its outcome");
    auto dispatch = [](auto job) { startOnPool(cpuPool(), std::move(job)); };
    return runElsewhere(std::move(dispatch), std::move(work));
}

// Runs work(begin, end) over [0, count) in chunks of `chunk` items, on the calling thread and on
// up to `helpers` pool threads that are free: the caller takes chunks too, then waits only for the
// chunks a helper took, so it never waits for work that has not started (the caller may itself
// be pool work). A helper that starts late finds nothing left and touches nothing.
template<class F>
void inParallel(std::size_t count, std::size_t chunk, std::size_t helpers, const F& work)
{
    const std::size_t chunks = chunk == 0 ? 1 : (count + chunk - 1) / chunk;
    if (chunks <= 1 || helpers == 0) {
        if (count > 0)
            work(std::size_t(0), count);
        return;
    }
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t next = 0;      // the next chunk to take
        std::size_t running = 0;   // chunks helpers took and have not finished
    };
    auto shared = std::make_shared<Shared>();
    const F* job = &work;
    const auto range = [count, chunk](std::size_t c) {
        return std::pair {c * chunk, std::min(count, (c + 1) * chunk)};
    };
    for (std::size_t h = 0; h < std::min(helpers, chunks - 1); ++h) {
        startOnPool(cpuPool(), [shared, job, chunks, range] {
            for (;;) {
                std::size_t c = 0;
                {
                    std::lock_guard lock(shared->mutex);
                    if (shared->next >= chunks)
                        return;
                    c = shared->next++;
                    ++shared->running;
                }
                const auto [begin, end] = range(c);
                (*job)(begin, end);
                std::lock_guard lock(shared->mutex);
                if (--shared->running == 0)
                    shared->finished.notify_all();
            }
        });
    }
    for (;;) {
        std::size_t c = 0;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->next >= chunks)
                break;
            c = shared->next++;
        }
        const auto [begin, end] = range(c);
        work(begin, end);
    }
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&shared] { return shared->running == 0; });
}

// Writes every page of raw storage once, on the calling thread and free pool threads side by side:
// the first write to a fresh page costs microseconds on some machines and the faults scale across
// cores, where one thread filling a big vector paid them all in turn. The bytes become zero; only
// storage that holds no live object may be touched.
inline void touchInParallel(void* storage, std::size_t bytes)
{
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kChunk = std::size_t(1) << 22;   // 4 MiB a chunk
    auto* begin = static_cast<unsigned char*>(storage);
    inParallel(bytes, kChunk, 6, [begin](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; at += kPage)
            begin[at] = 0;
    });
}

// Makes the pages of storage the process's own, as a first write to each would, without writing
// them: the kernel faults a run of pages in for about two thirds of what a fault per page costs.
// A piece of 16 pages at a time: the memory map is held for each, so a thread mapping memory (a
// heap growing) waits for one piece at most. Where the kernel has no such advice, a zero is
// written to each page: only storage that holds no live object, or zero bytes, may be given.
inline void faultInForWriting(void* storage, std::size_t bytes)
{
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::uintptr_t kPiece = 16 * kPage;
    const auto begin = reinterpret_cast<std::uintptr_t>(storage);
    const std::uintptr_t end = begin + bytes;
    for (std::uintptr_t at = begin & ~(kPage - 1); at < end; at += kPiece) {
        if (::madvise(reinterpret_cast<void*>(at), std::min(kPiece, end - at), MADV_POPULATE_WRITE) != 0) {
            for (std::uintptr_t page = std::max(at, begin); page < end; page = (page & ~(kPage - 1)) + kPage)
                *reinterpret_cast<volatile unsigned char*>(page) = 0;
            return;
        }
    }
}

// Lets go of a big value on the CPU pool, so that freeing it costs the caller nothing.
template<class T>
void releaseOffMain(T value)
{
    startOnPool(cpuPool(), [held = std::move(value)]() mutable { T gone = std::move(held); });
}

} // namespace vf
