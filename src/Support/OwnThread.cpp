#include "Support/OwnThread.h"

#include "Platform/ThreadNames.h"

#include <atomic>
#include <thread>

namespace vf::OwnThread {

namespace {
std::atomic<std::size_t> g_live{0};
}

void start(std::function<void()> body)
{
    g_live.fetch_add(1, std::memory_order_relaxed);
    std::thread([body = std::move(body)]() mutable {
        nameCurrentThread(kOsThreadName);
        body();
        body = nullptr;   // release what the work captured before counting the thread as ended
        g_live.fetch_sub(1, std::memory_order_release);   // what the work did happens before a zero count is seen
    }).detach();
}

std::size_t liveThreads() noexcept
{
    return g_live.load(std::memory_order_acquire);
}

} // namespace vf::OwnThread
