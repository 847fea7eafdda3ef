#pragma once

namespace vf {

// Watches reserved or held by the watchers that draw on one budget: they stay within `limit`
// together. Main thread.
class WatchBudget {
public:
    explicit WatchBudget(int limit) : limit(limit) {}
    WatchBudget(const WatchBudget&) = delete;
    WatchBudget& operator=(const WatchBudget&) = delete;

    const int limit;
    int count = 0;
};

} // namespace vf
