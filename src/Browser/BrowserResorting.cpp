/*
 * Delays a resort until arrivals pause: each schedule() cancels the waiting run and starts a new
 * delay, so calls at 0, 100 and 300 ms give one resort at 700 ms. A delayed closure can't be
 * withdrawn from the scheduler, so it checks on waking whether it was cancelled and whether this
 * object still exists.
 */
#include "Browser/BrowserResorting.h"

#include "Platform/ResumeContext.h"

namespace vf {

BrowserResorting::BrowserResorting(std::function<void()> resort, Schedule schedule)
    : resort(std::move(resort))
    , m_schedule(std::move(schedule))
    , m_self(std::make_shared<BrowserResorting*>(this))
{
    if (!m_schedule)
        m_schedule = [](std::chrono::milliseconds delay, std::function<void()> work) {
            onMainAfter(delay, std::move(work));
        };
}

BrowserResorting::~BrowserResorting()
{
    if (m_work)
        m_work->cancelled = true;
}

void BrowserResorting::cancel()
{
    if (m_work) {
        m_work->cancelled = true;
        m_work.reset();
    }
}

void BrowserResorting::schedule()
{
    assertMainThread();
    if (m_work)
        m_work->cancelled = true;
    auto work = std::make_shared<Work>();
    m_work = work;
    // The closure holds the object only through this weak handle, which expires with m_self, so a
    // late wake-up never touches a destroyed object.
    std::weak_ptr<BrowserResorting*> weak = m_self;
    m_schedule(kDelay, [work, weak] {
        auto self = weak.lock();
        if (!self || work->cancelled)
            return;
        BrowserResorting* resorting = *self;
        // Cleared before the call, so isScheduled() is already false inside resort and the
        // callback may schedule again.
        resorting->m_work.reset();
        if (resorting->resort)
            resorting->resort();
    });
}

} // namespace vf
