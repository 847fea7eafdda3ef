#include "PathBar/BreadcrumbFitting.h"

#include <algorithm>
#include <cmath>

namespace vf::BreadcrumbFitting {

Fitting fit(const std::vector<Measure>& steps, double width, int current)
{
    const double available = std::isnan(width) || width < 0 ? 0 : width;
    const auto need = [&](int i) { return steps[std::size_t(i)].need; };
    Fitting fitting;
    fitting.visible.insert(current);
    fitting.lastWidth = std::min(available, need(current));
    double remaining = available - fitting.lastWidth;

    if (current > 0 && need(0) + std::min(need(current), currentCap) <= available) {
        fitting.visible.insert(0);
        fitting.lastWidth = std::min(available - need(0), need(current));
        remaining = available - need(0) - fitting.lastWidth;
    }

    std::vector<int> candidates;
    for (int i = 0; i < int(steps.size()); ++i) {
        if (!fitting.visible.contains(i))
            candidates.push_back(i);
    }
    const auto hasPill = [&](int i) { return steps[std::size_t(i)].pillWidth > 0; };
    std::sort(candidates.begin(), candidates.end(), [&](int a, int b) {
        if (hasPill(a) != hasPill(b))
            return hasPill(a);
        return a > b;
    });
    // Never stops early: a narrow crumb further up may still fit after a wide one was skipped.
    for (int i : candidates) {
        if (need(i) <= remaining) {
            fitting.visible.insert(i);
            remaining -= need(i);
        }
    }

    for (int i : fitting.visible) {
        const double pill = steps[std::size_t(i)].pillWidth;
        if (pill <= 0)
            continue;
        if (pill <= remaining) {
            fitting.branchAt = i;
            break;
        }
    }
    return fitting;
}

} // namespace vf::BreadcrumbFitting
