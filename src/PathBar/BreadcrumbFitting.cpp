#include "PathBar/BreadcrumbFitting.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vf::BreadcrumbFitting {

Fitting fit(const std::vector<Measure>& steps, double width, int current)
{
    const double available = std::isnan(width) || width < 0 ? 0 : width;
    const auto need = [&](int i) { return steps[std::size_t(i)].need; };
    Fitting fitting;
    fitting.visible.insert(current);
    fitting.lastWidth = std::min(available, need(current));
    double remaining = available - fitting.lastWidth;
    // Takes `wanted` from what is left, the current crumb giving up width down to `currentCap`.
    const double kept = std::min(need(current), currentCap);
    const auto take = [&](double wanted) {
        const double spare = std::max(0.0, fitting.lastWidth - kept);
        if (wanted > remaining + spare)
            return false;
        const double taken = std::max(0.0, wanted - remaining);
        fitting.lastWidth -= taken;
        remaining += taken - wanted;
        return true;
    };

    // The pill with its crumb comes first: the root and the middle crumbs give way to it.
    for (int i = 0; i < int(steps.size()); ++i) {
        const double pill = steps[std::size_t(i)].pillWidth;
        if (pill > 0 && take(pill + (fitting.visible.contains(i) ? 0 : need(i)))) {
            fitting.visible.insert(i);
            fitting.branchAt = i;
            break;
        }
    }
    if (current > 0 && !fitting.visible.contains(0) && take(need(0)))
        fitting.visible.insert(0);

    std::vector<int> candidates;
    for (int i = 0; i < int(steps.size()); ++i) {
        if (!fitting.visible.contains(i))
            candidates.push_back(i);
    }
    // Never stops early: a narrow crumb further up may still fit after a wide one was skipped.
    std::sort(candidates.begin(), candidates.end(), std::greater<>());
    for (int i : candidates) {
        if (need(i) <= remaining) {
            fitting.visible.insert(i);
            remaining -= need(i);
        }
    }
    return fitting;
}

} // namespace vf::BreadcrumbFitting
