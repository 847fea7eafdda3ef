/*
 * Limits how many archive reads run at once, with separate slots and a separate queue for each
 * class of read. A waiting id moves to m_active when a holder leaves, or to m_cancelled when it is
 * cancelled, and the thread blocked in enter wakes to see which of the two happened. One mutex
 * guards all three collections. Each enter that returns needs a leave with the same id, or the
 * slot stays taken.
 */
#include "Archives/ArchiveReadAllowance.h"

#include "Platform/Error.h"

#include <algorithm>

namespace vf {

namespace {

// The four classes of reads, each with slots of its own, made on first use and kept.
ArchiveReadAllowance& ofClass(int index)
{
    static ArchiveReadAllowance classes[4];
    return classes[index];
}

} // namespace

ArchiveReadAllowance& ArchiveReadAllowance::contents() { return ofClass(0); }
ArchiveReadAllowance& ArchiveReadAllowance::listings() { return ofClass(1); }
ArchiveReadAllowance& ArchiveReadAllowance::surveys() { return ofClass(2); }
ArchiveReadAllowance& ArchiveReadAllowance::copies() { return ofClass(3); }

void ArchiveReadAllowance::enter(const QUuid& id, const CancelToken& token)
{
    std::unique_lock lock(m_mutex);
    if (token.isCancelled() || m_active.contains(id) || std::find(m_waiting.begin(), m_waiting.end(), id) != m_waiting.end())
        throw Cancelled();
    // The test for an empty queue keeps a newcomer from passing reads that already wait.
    if (m_waiting.empty() && int(m_active.size()) < limit) {
        m_active.insert(id);
        return;
    }
    m_waiting.push_back(id);
    lock.unlock();
    bool cancelled = false;
    {
        const CancelToken::Registration cancelling = token.onCancel([this, id] { cancel(id); });
        // Released before the registration ends: a running cancel handler takes the same lock.
        std::unique_lock waiting(m_mutex);
        m_changed.wait(waiting, [&] { return m_active.contains(id) || m_cancelled.contains(id); });
        cancelled = m_cancelled.erase(id) > 0;
    }
    if (cancelled)
        throw Cancelled();
}

void ArchiveReadAllowance::cancel(const QUuid& id)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find(m_waiting.begin(), m_waiting.end(), id);
        if (it == m_waiting.end())
            return;
        m_waiting.erase(it);
        m_cancelled.insert(id);
    }
    // All waiters share one condition and each looks for its own id, so waking just one could wake
    // the wrong thread.
    m_changed.notify_all();
}

void ArchiveReadAllowance::leave(const QUuid& id)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_active.erase(id) == 0)
            return;
        // The slot is handed over under the same lock: with two holders and one waiter the count
        // goes 2, 1, 2, and no newcomer sees the 1.
        if (!m_waiting.empty()) {
            m_active.insert(m_waiting.front());
            m_waiting.pop_front();
        }
    }
    m_changed.notify_all();
}

int ArchiveReadAllowance::activeCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_active.size());
}

int ArchiveReadAllowance::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waiting.size());
}

} // namespace vf
