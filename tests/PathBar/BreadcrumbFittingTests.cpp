/*
 * Checks which crumbs of a path bar stay visible in a given width, whether a pill is placed and at
 * which step, and how wide the current crumb becomes. A table of cases feeds one parameterised
 * test that compares all three results. A second test sweeps a range of widths over one path and
 * checks that the total stays within the width, whatever is chosen.
 */
#include "PathBar/BreadcrumbFitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vf {
namespace {

using BreadcrumbFitting::Fitting;
using BreadcrumbFitting::Measure;

struct Case {
    const char* name;
    // Each pair is the width a crumb needs and the width of its pill, 0 for no pill. In the first
    // case the root's 60 leaves 110 of 170 for the current crumb, enough for the minimum of 96. In
    // the second a root of 80 would leave 90, so the root goes and the current crumb gets its full
    // 100.
    std::vector<Measure> steps;
    // Zero, negative and NaN widths are allowed and treated alike: the current crumb stays listed,
    // with a width of 0.
    double width;
    // Visible steps, the step whose pill is shown, and the width of the current crumb. With steps
    // {40, 0} and {200, 60} in 200, the root and the pill leave 200 - 40 - 60 = 100, so the
    // current crumb shrinks from 200 to 100.
    Fitting expected;
};

// Steps are listed root first; the last is the current folder.
const Case cases[] = {
    {"root kept while the current crumb keeps 96", {{60, 0}, {200, 0}}, 170, {{0, 1}, std::nullopt, 110}},
    {"root needing more than leaves 96 waits its turn last", {{80, 0}, {100, 0}}, 170, {{1}, std::nullopt, 100}},
    {"a wide crumb skipped, nothing narrower fits", {{500, 0}, {20, 0}, {40, 0}, {50, 0}, {100, 0}}, 160,
     {{3, 4}, std::nullopt, 100}},
    {"a narrower crumb further up fits after a wider one was skipped", {{500, 0}, {20, 0}, {40, 0}, {50, 0}, {100, 0}},
     170, {{1, 3, 4}, std::nullopt, 100}},
    {"zero width leaves the current crumb at zero", {{30, 40}, {10, 0}, {50, 0}}, 0, {{2}, std::nullopt, 0}},
    {"negative width counts as zero", {{30, 0}, {50, 0}}, -12, {{1}, std::nullopt, 0}},
    {"width that is not a number counts as zero", {{30, 0}, {50, 0}}, std::numeric_limits<double>::quiet_NaN(),
     {{1}, std::nullopt, 0}},
    {"one step is shortened to the width", {{80, 0}}, 50, {{0}, std::nullopt, 50}},
    {"one step keeps its need when it fits", {{80, 0}}, 300, {{0}, std::nullopt, 80}},
    {"a current crumb wider than the row shares it with the root", {{30, 0}, {90, 0}, {300, 0}}, 200,
     {{0, 2}, std::nullopt, 170}},
    {"a current crumb wider than the row takes all of it", {{150, 0}, {300, 0}}, 200, {{1}, std::nullopt, 200}},
    {"a pill without a model takes no room and is not shown", {{40, 0}, {60, 0}}, 400, {{0, 1}, std::nullopt, 60}},
    {"a pill that does not fit is hidden while its crumb stays", {{40, 50}, {60, 0}}, 120, {{0, 1}, std::nullopt, 60}},
    {"a pill placed in what the crumbs left", {{40, 50}, {60, 0}}, 200, {{0, 1}, 0, 60}},
    {"a step with a pill is tried before a nearer one without", {{1000, 0}, {30, 10}, {30, 0}, {50, 0}}, 90,
     {{1, 3}, 1, 50}},
    {"the pill and its crumb go before a nearer crumb", {{1000, 0}, {30, 10}, {30, 0}, {50, 0}}, 110,
     {{1, 3}, 1, 50}},
    {"the same row with room for all", {{1000, 0}, {30, 10}, {30, 0}, {50, 0}}, 120, {{1, 2, 3}, 1, 50}},
    {"middle crumbs give way to the pill", {{40, 0}, {30, 60}, {30, 0}, {30, 0}, {60, 0}}, 200,
     {{0, 1, 4}, 1, 60}},
    {"the current crumb shortens down to 96 for a pill of its own", {{40, 0}, {200, 60}}, 200, {{0, 1}, 1, 100}},
    {"the current crumb shortens down to 96 for a pill further up", {{40, 0}, {30, 50}, {300, 0}}, 220,
     {{0, 1, 2}, 1, 100}},
    {"no pill where even 96 would not leave room", {{40, 0}, {30, 50}, {300, 0}}, 150, {{0, 2}, std::nullopt, 110}},
    {"the root gives way to the pill and its crumb", {{111, 0}, {56, 0}, {41, 80}, {38, 0}, {25, 0}}, 199,
     {{2, 3, 4}, 2, 25}},
    {"the root's pill goes before a middle crumb", {{50, 40}, {20, 0}, {90, 0}}, 180, {{0, 2}, 0, 90}},
};

class FittingTable : public ::testing::TestWithParam<Case> {};

TEST_P(FittingTable, KeepsWhatFits)
{
    const Case& c = GetParam();
    // The last argument is the index of the current folder, here the last step, so a case needs at
    // least one step.
    const Fitting fitting = BreadcrumbFitting::fit(c.steps, c.width, int(c.steps.size()) - 1);
    EXPECT_EQ(fitting.visible, c.expected.visible) << c.name;
    EXPECT_EQ(fitting.branchAt, c.expected.branchAt) << c.name;
    EXPECT_DOUBLE_EQ(fitting.lastWidth, c.expected.lastWidth) << c.name;
}

// GoogleTest numbers the cases by position, so a row inserted in the middle renumbers those after
// it. The name in each failure message stays the same.
INSTANTIATE_TEST_SUITE_P(Rows, FittingTable, ::testing::ValuesIn(cases));

TEST(BreadcrumbFitting, NeverGivesCrumbsMoreThanTheWidth)
{
    const std::vector<Measure> steps = {{70, 0}, {33, 20}, {58, 0}, {41, 0}, {90, 0}, {120, 0}};
    // Everything together needs 432: 412 for the crumbs and 20 for the one pill. The sweep thus
    // runs from no room at all to more than enough.
    for (double width = 0; width <= 500; width += 7) {
        const Fitting fitting = BreadcrumbFitting::fit(steps, width, 5);
        // Starts from the width actually given to the current crumb, since it may be shortened;
        // the other crumbs are shown at full need or not at all.
        double used = fitting.lastWidth;
        for (int i : fitting.visible) {
            if (i != 5)
                used += steps[std::size_t(i)].need;
        }
        // The small allowance absorbs rounding when the widths are added up.
        EXPECT_LE(used, width + 1e-9) << width;
        EXPECT_TRUE(fitting.visible.contains(5)) << width;
        if (fitting.branchAt) {
            // At most one pill is shown, and it must fit in what the crumbs have left over.
            EXPECT_LE(used + steps[std::size_t(*fitting.branchAt)].pillWidth, width + 1e-9) << width;
        }
    }
}

} // namespace
} // namespace vf
