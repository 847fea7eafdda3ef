#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vf {

// The index worker's short memory of folders it has just re-read: new work for a hot folder
// waits for the deferred flush instead of the fast one. Times are monotonic nanoseconds.
struct IndexHotFolders {
    double fastInterval = 0;
    double deferredInterval = 0;
    std::uint64_t windowNanoseconds = 0;
    bool flushScheduled = false;
    bool deferredFlushScheduled = false;
    std::unordered_map<std::string, std::uint64_t> recentRefreshes;
    std::unordered_map<std::string, std::uint64_t> recentDeepRefreshes;

    IndexHotFolders(double fastInterval, double deferredInterval);

    double deferredDelay() const noexcept;
    void removeAll();
    void prune(std::uint64_t now);
    bool isHot(std::string_view path, std::uint64_t now) const;
    void markHot(const std::string& path, const std::string& target, bool deep, std::uint64_t now);
    static bool isCovered(std::string_view path, const std::set<std::string>& deferred);
};

} // namespace vf
