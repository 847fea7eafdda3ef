#pragma once

#include <optional>
#include <set>
#include <vector>

namespace vf::BreadcrumbFitting {

// What the row needs of one step: its crumb's natural width plus the chevron after it, and the
// width its branch pill would take (0 without a pill or without a pill model).
struct Measure {
    double need = 0;
    double pillWidth = 0;
};

// Which steps of a row of crumbs stay visible in a width: the current crumb always (shortened
// to the width), then the branch pill with its crumb, then the root, each while the current
// crumb keeps `currentCap` beside them (it is shortened for them down to that), then the others
// nearest first, each only where it fits whole.
struct Fitting {
    std::set<int> visible;
    std::optional<int> branchAt;
    double lastWidth = 0;

    friend bool operator==(const Fitting&, const Fitting&) = default;
};

inline constexpr double currentCap = 96;
inline constexpr double chevronWidth = 14;
inline constexpr double pillGap = 2;

// `current` is a valid index of `steps`.
Fitting fit(const std::vector<Measure>& steps, double width, int current);

} // namespace vf::BreadcrumbFitting
