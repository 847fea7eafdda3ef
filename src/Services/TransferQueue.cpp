#include "Services/TransferQueue.h"

#include "Prefs/Prefs.h"

namespace vf {

TransferQueue& TransferQueue::shared()
{
    static TransferQueue queue(Prefs::shared(), CopyProviders::live());
    return queue;
}

} // namespace vf
