#include "Support/FreedMemory.h"

#include "Support/OwnThread.h"

#include <atomic>

#include <malloc.h>

namespace vf::FreedMemory {

void giveBack()
{
    static std::atomic<bool> running = false;
    if (running.exchange(true))
        return;
    OwnThread::start([] {
        ::malloc_trim(0);
        running = false;
    });
}

} // namespace vf::FreedMemory
