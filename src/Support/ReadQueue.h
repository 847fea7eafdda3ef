#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vf {

// Main-thread admission queue: starts at most `limit` entries at once, first come first served.
// Every started entry must be reported with finish() once its work has ended.
class ReadQueue {
public:
    explicit ReadQueue(std::int64_t limit);

    // Ignored when the id is active or already waiting. The start closure may run before this returns.
    void enqueue(std::int64_t id, std::function<void()> start);
    void finish(std::int64_t id);
    // Forgets a waiting entry; a started one keeps its slot until finish().
    void cancel(std::int64_t id);
    void cancelWaiting();

    std::int64_t limit() const noexcept { return m_limit; }
    std::size_t activeCount() const noexcept { return m_active.size(); }
    std::size_t waitingCount() const noexcept { return m_waiting.size(); }
    // Length of the queued order, consumed prefix included (checks the compaction rule).
    std::size_t orderLength() const noexcept { return m_order.size(); }
    std::size_t head() const noexcept { return m_head; }

private:
    void drain();

    std::int64_t m_limit;
    std::unordered_set<std::int64_t> m_active;
    std::unordered_map<std::int64_t, std::function<void()>> m_waiting;
    std::vector<std::int64_t> m_order;
    std::size_t m_head = 0;
    bool m_draining = false;
};

} // namespace vf
