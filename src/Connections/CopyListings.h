#pragma once

#include "Platform/SharedTask.h"

#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// Per local folder of a read-only copy: whether it must be listed from its server now, the
// listing already running for it (joined by later callers), and until when a finished listing
// counts as fresh. Changes made meanwhile invalidate running and fresh listings, so a stale
// result is never taken for a fresh one. A plain value owned by an actor, like CopyFetches.
class CopyListings {
public:
    using Clock = std::chrono::system_clock;
    // A listing's task gives the seconds its result stays fresh, or none (a failed listing).
    using Task = SharedTask<std::optional<double>>;

    struct Request {
        QUuid id;
        Task task;
    };
    struct Running {
        Request request;
        bool invalidated = false;
    };

    // The running listing, none while the folder is fresh, else a new one started with `start`.
    std::optional<Request> request(const std::string& folder, Clock::time_point now,
                                   const std::function<Task()>& start);
    // Records the end of a listing; true when it was superseded or invalidated and its result
    // must not be taken as current.
    bool finish(const Request& request, const std::string& folder, std::optional<double> freshFor,
                Clock::time_point now);
    // Forgets freshness at or below the path and marks the listings running there invalidated.
    void invalidate(const std::string& under);
    // Forgets freshness at or below the path only.
    void expire(const std::string& under);
    std::vector<Task> tasks(const std::string& under) const;
    // Drops running listings and freshness at or below the path, cancelling nothing.
    void forget(const std::string& under);

    bool isRunning(const std::string& folder) const { return m_running.contains(folder); }
    std::size_t freshCount() const noexcept { return m_freshUntil.size(); }

    // Past this many freshness entries, the ones that have passed are dropped.
    static constexpr std::size_t freshLimit = 4000;

private:
    std::map<std::string, Running> m_running;
    std::map<std::string, Clock::time_point> m_freshUntil;
};

} // namespace vf
