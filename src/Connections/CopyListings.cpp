/*
 * Joins callers that want the same folder listed onto one running listing and remembers how long a
 * finished one stays fresh. What request gives out goes back to finish, whose id check ties the
 * result to the running entry it came from. invalidate only marks a running entry, so its task
 * goes on and finish turns the result down; forget removes the entry altogether.
 */
#include "Connections/CopyListings.h"

#include "Connections/CopyPaths.h"

namespace vf {

std::optional<CopyListings::Request> CopyListings::request(const std::string& folder, Clock::time_point now,
                                                           const std::function<Task()>& start)
{
    if (const auto running = m_running.find(folder); running != m_running.end())
        return running->second.request;
    if (const auto fresh = m_freshUntil.find(folder); fresh != m_freshUntil.end() && now < fresh->second)
        return std::nullopt;
    // start runs before the entry is stored, so one that throws leaves nothing marked as running.
    Request request {QUuid::createUuid(), start()};
    m_running[folder] = Running {request, false};
    return request;
}

bool CopyListings::finish(const Request& request, const std::string& folder, std::optional<double> freshFor,
                          Clock::time_point now)
{
    const auto running = m_running.find(folder);
    if (running == m_running.end())
        return false;
    // A different id means a newer listing holds the folder now; its entry stays untouched.
    if (running->second.request.id != request.id)
        return true;
    const bool invalidated = running->second.invalidated;
    m_running.erase(running);
    if (invalidated)
        return true;
    if (freshFor)
        m_freshUntil[folder] = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*freshFor));
    else
        m_freshUntil.erase(folder);
    // Entries that are still fresh survive this sweep, so the map can stay above the limit.
    if (m_freshUntil.size() > freshLimit)
        std::erase_if(m_freshUntil, [&](const auto& entry) { return entry.second <= now; });
    return false;
}

void CopyListings::invalidate(const std::string& under)
{
    expire(under);
    for (auto& [folder, running] : m_running) {
        if (CopyPaths::isAtOrBelow(folder, under))
            running.invalidated = true;
    }
}

void CopyListings::expire(const std::string& under)
{
    std::erase_if(m_freshUntil, [&](const auto& entry) { return CopyPaths::isAtOrBelow(entry.first, under); });
}

std::vector<CopyListings::Task> CopyListings::tasks(const std::string& under) const
{
    std::vector<Task> found;
    for (const auto& [folder, running] : m_running) {
        if (CopyPaths::isAtOrBelow(folder, under))
            found.push_back(running.request.task);
    }
    return found;
}

void CopyListings::forget(const std::string& under)
{
    expire(under);
    std::erase_if(m_running, [&](const auto& entry) { return CopyPaths::isAtOrBelow(entry.first, under); });
}

} // namespace vf
