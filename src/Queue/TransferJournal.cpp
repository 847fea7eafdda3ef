#include "Queue/TransferJournal.h"

namespace vf {

QCoro::Task<void> TransferJournal::prepareHistory(bool)
{
    co_return;
}

void TransferJournal::finish(const QString&, UndoManager*, bool, TransferQueue*)
{
    ++m_finishes;
    for (Update& update : m_pending)
        m_recorded.push_back(std::move(update));
    m_pending.clear();
}

} // namespace vf
