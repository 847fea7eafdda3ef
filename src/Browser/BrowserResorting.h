#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vf {

// Gathers late arrivals of sizes, media facts and tags into one resort that runs 0.4 s after the
// last of them. Main thread only.
class BrowserResorting {
public:
    static constexpr std::chrono::milliseconds kDelay {400};

    // Runs the closure on the main thread after the delay.
    using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

    explicit BrowserResorting(std::function<void()> resort, Schedule schedule = {});
    // A scheduled resort is cancelled.
    ~BrowserResorting();
    BrowserResorting(const BrowserResorting&) = delete;
    BrowserResorting& operator=(const BrowserResorting&) = delete;

    // Schedules the resort 0.4 s from now, replacing one scheduled earlier.
    void schedule();
    // Drops a scheduled resort.
    void cancel();
    bool isScheduled() const noexcept { return m_work != nullptr; }

    // Set by the pane while a resort waits for an inline rename to end.
    bool heldForEditing = false;
    // Set while a resort waits for a streaming read to take a new order.
    bool heldForSorting = false;
    std::function<void()> resort;

private:
    struct Work {
        bool cancelled = false;
    };
    std::shared_ptr<Work> m_work;
    Schedule m_schedule;
    std::shared_ptr<BrowserResorting*> m_self;
};

} // namespace vf
