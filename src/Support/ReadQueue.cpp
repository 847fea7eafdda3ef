/*
 * Closures wait in m_waiting while m_order keeps their order of arrival. drain() moves ids into
 * m_active until the limit is reached, and finish() frees a slot and drains again. Cancelling one
 * entry erases its closure but may leave its id in m_order, which drain() then skips.
 */
#include "Support/ReadQueue.h"

#include "Platform/ResumeContext.h"

#include <algorithm>

namespace vf {

// A limit below 1 would start nothing, so it is raised to 1.
ReadQueue::ReadQueue(std::int64_t limit) : m_limit(std::max<std::int64_t>(limit, 1)) {}

void ReadQueue::enqueue(std::int64_t id, std::function<void()> start)
{
    assertMainThread();
    if (m_active.contains(id) || m_waiting.contains(id))
        return;
    m_waiting.emplace(id, std::move(start));
    m_order.push_back(id);
    drain();
}

void ReadQueue::finish(std::int64_t id)
{
    assertMainThread();
    if (m_active.erase(id) == 0)
        return;
    drain();
}

void ReadQueue::cancel(std::int64_t id)
{
    assertMainThread();
    m_waiting.erase(id);
    const auto n = m_order.size();
    // Rebuilds the order without consumed and cancelled ids: 100 entries with 49 waiting qualify,
    // as 100 > 98.
    if (n > 64 && n > 2 * m_waiting.size()) {
        std::vector<std::int64_t> kept;
        kept.reserve(m_waiting.size());
        for (auto i = m_head; i < n; ++i) {
            if (m_waiting.contains(m_order[i]))
                kept.push_back(m_order[i]);
        }
        m_order = std::move(kept);
        m_head = 0;
    }
}

void ReadQueue::cancelWaiting()
{
    assertMainThread();
    m_waiting.clear();
    m_order.clear();
    m_head = 0;
}

void ReadQueue::drain()
{
    // A start closure that calls enqueue() or finish() lands here; the outer loop picks up the
    // change, so starts do not nest.
    if (m_draining)
        return;
    m_draining = true;
    // Every test reads the fields afresh: a start closure may call back into the queue.
    while (static_cast<std::int64_t>(m_active.size()) < m_limit) {
        if (m_head >= m_order.size())
            break;
        const auto id = m_order[m_head++];
        auto it = m_waiting.find(id);
        if (it == m_waiting.end())
            continue;
        auto start = std::move(it->second);
        m_waiting.erase(it);
        // The slot is taken before start() runs, so a closure that calls finish() at once finds
        // its id active.
        m_active.insert(id);
        start();
    }
    if (m_head >= m_order.size()) {
        m_order.clear();
        m_head = 0;
    }
    m_draining = false;
}

} // namespace vf
