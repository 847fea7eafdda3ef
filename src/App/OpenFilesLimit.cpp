#include "App/OpenFilesLimit.h"

#include <algorithm>

namespace vf::OpenFilesLimit {

std::optional<rlim_t> raisedSoftLimit(rlim_t soft, rlim_t hard)
{
    // rlim_t is unsigned and RLIM_INFINITY is its largest value, so min() also caps "unlimited".
    const rlim_t target = std::min(hard, ceiling);
    if (soft >= target)
        return std::nullopt;
    return target;
}

void raise(const Get& get, const Set& set)
{
    rlimit limits {};
    const int got = get ? get(&limits) : ::getrlimit(RLIMIT_NOFILE, &limits);
    if (got != 0)
        return;
    const std::optional<rlim_t> soft = raisedSoftLimit(limits.rlim_cur, limits.rlim_max);
    if (!soft)
        return;
    limits.rlim_cur = *soft;
    if (set)
        set(&limits);
    else
        ::setrlimit(RLIMIT_NOFILE, &limits);
}

} // namespace vf::OpenFilesLimit
