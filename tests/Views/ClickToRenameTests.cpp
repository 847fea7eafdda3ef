/*
 * Checks which mouse presses may start renaming an item in place, and how the timer behind that
 * click is armed, fires and is cancelled. The first test starts from a press that qualifies and
 * changes one field per case, so a refusal has a single cause. The second counts callbacks across
 * one firing and one cancelled arming.
 */
#include "Views/ClickToRename.h"

#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

// Builds the press that qualifies: row 3 is the sole selected row, column 0 holds the name, and x
// = 10 lies within its width of 40. Click count, modifiers, window activity and focus keep the
// defaults of Press, so the unchanged case also pins those defaults as qualifying.
ClickToRename::Press onSelectedName()
{
    ClickToRename::Press press;
    press.row = 3;
    press.column = 0;
    press.selectedRows = {3};
    press.xInName = 10;
    press.nameWidth = 40;
    return press;
}

TEST(ClickToRename, OnlyAPlainClickOnTheNameOfTheOnlySelectedRowQualifies)
{
    struct Case {
        const char* what;
        std::function<void(ClickToRename::Press&)> change;
        std::optional<int> expected;
    };
    // The right edge of the name still counts as the name: with a width of 40, x = 40 gives row 3
    // and x = 41 gives nothing.
    const std::vector<Case> cases {
        {"plain click on the name", [](ClickToRename::Press&) {}, 3},
        {"double click", [](ClickToRename::Press& p) { p.clickCount = 2; }, std::nullopt},
        {"shift", [](ClickToRename::Press& p) { p.modifiers = Qt::ShiftModifier; }, std::nullopt},
        {"control", [](ClickToRename::Press& p) { p.modifiers = Qt::ControlModifier; }, std::nullopt},
        {"option", [](ClickToRename::Press& p) { p.modifiers = Qt::AltModifier; }, std::nullopt},
        {"inactive window", [](ClickToRename::Press& p) { p.windowActive = false; }, std::nullopt},
        {"view without focus", [](ClickToRename::Press& p) { p.viewHasFocus = false; }, std::nullopt},
        {"no row", [](ClickToRename::Press& p) { p.row.reset(); }, std::nullopt},
        {"another column", [](ClickToRename::Press& p) { p.column = 2; }, std::nullopt},
        {"row of a multiple selection", [](ClickToRename::Press& p) { p.selectedRows = {3, 4}; }, std::nullopt},
        {"unselected row", [](ClickToRename::Press& p) { p.selectedRows = {4}; }, std::nullopt},
        {"right of the name", [](ClickToRename::Press& p) { p.xInName = 41; }, std::nullopt},
        {"left of the name", [](ClickToRename::Press& p) { p.xInName = -1; }, std::nullopt},
        {"at the name's end", [](ClickToRename::Press& p) { p.xInName = 40; }, 3},
    };
    for (const auto& c : cases) {
        // Built anew per case, so a change made by one case can't reach the next.
        ClickToRename::Press press = onSelectedName();
        c.change(press);
        EXPECT_EQ(ClickToRename::nameRow(press), c.expected) << c.what;
    }
}

TEST(ClickToRename, TheTimerForgetsItselfBeforeCallingBackAndCancelStopsIt)
{
    ClickToRename click;
    // Starts as true so that the later false can come from nowhere but the callback, which asks
    // isArmed() while it is running.
    bool armedWhenFired = true;
    int fired = 0;
    click.arm(1, [&] {
        armedWhenFired = click.isArmed();
        ++fired;
    });
    EXPECT_TRUE(click.isArmed());
    ASSERT_TRUE(test::waitUntil([&] { return fired == 1; }));
    EXPECT_FALSE(armedWhenFired);

    click.arm(1, [&] { ++fired; });
    click.cancel();
    // Past the time the cancelled timer would have fired at.
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(1)));
    EXPECT_EQ(fired, 1);
}

} // namespace
} // namespace vf
