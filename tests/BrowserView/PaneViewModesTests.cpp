#include "PaneViewFixtures.h"

#include "../Browser/PaneModelFixtures.h"
#include "GridView/GridViewController.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;

class PaneViewModesTest : public test::PaneViewTest {
protected:
    std::unique_ptr<BrowserViewController> loaded()
    {
        auto script = std::make_shared<test::ScriptedFolder>();
        script->batches = {test::batchOf(script->folder,
                                         {test::file("/scripted/a"), test::file("/scripted/b"),
                                          test::file("/scripted/c")},
                                         true)};
        auto p = pane(test::scriptedReader(script));
        p->load(script->folder);
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        return p;
    }

    static GridViewController* grid(BrowserViewController& p)
    {
        return dynamic_cast<GridViewController*>(p.presentations().gridController());
    }
};

TEST_F(PaneViewModesTest, SegmentsAndTagsNameModesAndOthersChangeNothing)
{
    auto p = loaded();
    struct Step {
        const char* what;
        std::function<void(BrowserViewController&)> act;
        BrowserViewMode expected;
    };
    const Step steps[] = {
        {"tag 5", [](BrowserViewController& b) { b.setViewModeTag(5); }, BrowserViewMode::list},
        {"tag -1", [](BrowserViewController& b) { b.setViewModeTag(-1); }, BrowserViewMode::list},
        {"segment -1", [](BrowserViewController& b) { b.setViewModeSegment(-1); }, BrowserViewMode::list},
        {"segment 5", [](BrowserViewController& b) { b.setViewModeSegment(5); }, BrowserViewMode::list},
        {"segment 0", [](BrowserViewController& b) { b.setViewModeSegment(0); }, BrowserViewMode::grid},
        {"segment 1", [](BrowserViewController& b) { b.setViewModeSegment(1); }, BrowserViewMode::list},
        {"tag 1", [](BrowserViewController& b) { b.setViewModeTag(1); }, BrowserViewMode::grid},
        {"tag 0", [](BrowserViewController& b) { b.setViewModeTag(0); }, BrowserViewMode::list},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*p);
        EXPECT_EQ(p->currentMode(), step.expected);
    }
    // The grid got the pane's rows when it was shown.
    ASSERT_NE(grid(*p), nullptr);
    EXPECT_EQ(grid(*p)->items().rowCount(), 3);
}

TEST_F(PaneViewModesTest, BiggerAndSmallerStopAtTheirBounds)
{
    auto p = loaded();
    p->setMode(BrowserViewMode::grid, false);
    struct Step {
        double from;
        bool bigger;
        double to;
    };
    const Step steps[] = {{220, true, 256}, {256, true, 256}, {38, false, 32}, {64, true, 80}, {80, false, 64}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.from);
        grid(*p)->setIconSize(step.from, false);
        p->stepIconSize(step.bigger);
        EXPECT_EQ(grid(*p)->iconSize(), step.to);
        EXPECT_EQ(prefs.gridIconSize(), step.to);
    }
    // In the list the names grow instead, within 11...16.
    p->setMode(BrowserViewMode::list, false);
    prefs.setNameTextSize(16);
    p->stepIconSize(true);
    EXPECT_EQ(prefs.nameTextSize(), 16);
    p->stepIconSize(false);
    EXPECT_EQ(prefs.nameTextSize(), 15);
}

} // namespace
} // namespace vf
