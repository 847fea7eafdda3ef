/*
 * Guards one set of counters with a mutex: a reader gets a whole copy, never a half-made change.
 */
#include "Transfers/TransferProgress.h"

namespace vf {

TransferProgress::Snapshot TransferProgress::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_value;
}

void TransferProgress::update(const std::function<void(Snapshot&)>& change)
{
    std::lock_guard lock(m_mutex);
    change(m_value);
}

void TransferProgress::reset()
{
    std::lock_guard lock(m_mutex);
    m_value = Snapshot{};
}

} // namespace vf
