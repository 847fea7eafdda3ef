/*
 * Remembers when folders were last re-read, so that work for them can be put off. markHot writes
 * the times into two shared maps, one for single folders and one for whole subtrees, and anyUpward
 * lets a subtree's mark reach the paths below it. isHot takes the marks as they stand and leaves
 * its time argument unused, so prune has to run first for old marks to stop counting. A window of
 * 0 turns the memory off.
 */
#include "Index/IndexHotFolders.h"

#include "Index/IndexRefresh.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace vf {

namespace {

double sane(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
}

// Calls test with the path, then each ancestor up to "/"; true as soon as test is.
bool anyUpward(std::string_view path, const std::function<bool(const std::string&)>& test)
{
    std::string at(path);
    while (!at.empty()) {
        if (test(at))
            return true;
        if (at == "/")
            return false;
        at = IndexRefresh::splitPath(at).first;
    }
    return false;
}

} // namespace

IndexHotFolders::IndexHotFolders(double fast, double deferred)
    : fastInterval(sane(fast))
    , deferredInterval(sane(deferred))
{
    // The window stays 0 unless deferring really waits longer: 0.5 and 10 seconds give
    // 10'000'000'000 nanoseconds, 10 and 10 give none.
    if (fastInterval < deferredInterval && deferredInterval > 0) {
        const double nanoseconds = deferredInterval * 1e9;
        constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
        // The literal is 2^64; converting a double that large to 64 bits would be undefined, so it
        // is capped first.
        windowNanoseconds = nanoseconds >= 18446744073709551615.0 ? largest : static_cast<std::uint64_t>(nanoseconds);
    }
}

double IndexHotFolders::deferredDelay() const noexcept
{
    return std::max(fastInterval, deferredInterval);
}

void IndexHotFolders::removeAll()
{
    recentRefreshes.clear();
    recentDeepRefreshes.clear();
}

void IndexHotFolders::prune(std::uint64_t now)
{
    if (recentRefreshes.empty() && recentDeepRefreshes.empty())
        return;
    if (windowNanoseconds == 0) {
        removeAll();
        return;
    }
    for (auto* map : {&recentRefreshes, &recentDeepRefreshes})
        std::erase_if(*map, [&](const auto& entry) {
            const std::uint64_t t = entry.second;
            // Testing t <= now first keeps the unsigned difference from wrapping; a mark later
            // than now is dropped.
            return !(t <= now && now - t < windowNanoseconds);
        });
}

bool IndexHotFolders::isHot(std::string_view path, std::uint64_t) const
{
    if (windowNanoseconds == 0)
        return false;
    if (recentRefreshes.contains(std::string(path)))
        return true;
    return anyUpward(path, [this](const std::string& at) { return recentDeepRefreshes.contains(at); });
}

void IndexHotFolders::markHot(const std::string& path, const std::string& target, bool deep, std::uint64_t now)
{
    if (windowNanoseconds == 0)
        return;
    recentRefreshes[target] = now;
    // When the folder read is not the one asked for, the asked path counts as deep, which makes
    // everything below it hot too.
    if (path != target) {
        recentRefreshes[path] = now;
        recentDeepRefreshes[path] = now;
    }
    if (deep)
        recentDeepRefreshes[target] = now;
}

bool IndexHotFolders::isCovered(std::string_view path, const std::set<std::string>& deferred)
{
    if (deferred.empty() || path.empty())
        return false;
    return anyUpward(path, [&deferred](const std::string& at) { return deferred.contains(at); });
}

} // namespace vf
