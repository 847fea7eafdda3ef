#include "Transfers/TransferControl.h"

namespace vf {

void TransferControl::pause()
{
    std::lock_guard lock(m_mutex);
    m_paused = true;
}

void TransferControl::resume()
{
    // Notified under the lock so that a worker between its test and its wait cannot miss it.
    std::lock_guard lock(m_mutex);
    m_paused = false;
    m_changed.notify_all();
}

void TransferControl::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
}

bool TransferControl::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool TransferControl::isPaused() const
{
    std::lock_guard lock(m_mutex);
    return m_paused && !m_cancelled;
}

bool TransferControl::checkpoint()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_paused || m_cancelled; });
    return !m_cancelled;
}

} // namespace vf
