/*
 * Defines the queue's members that need the full Prefs and OperationLog types, which the header
 * only declares.
 */
#include "Services/TransferQueue.h"

#include "History/OperationLog.h"
#include "Prefs/Prefs.h"

namespace vf {

TransferQueue::TransferQueue(Prefs& preferences, CopyProviders copies)
    : TransferQueue(preferences, OperationLog::shared(), std::move(copies))
{
}

TransferQueue& TransferQueue::shared()
{
    // Built on the first call.
    static TransferQueue queue(Prefs::shared(), OperationLog::shared(), CopyProviders::live());
    return queue;
}

} // namespace vf
