#include "PaneViewFixtures.h"

#include "../Browser/PaneModelFixtures.h"
#include "Browser/GridController.h"
#include "Places/ArchiveCache.h"
#include "Prefs/Prefs.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace vf {
namespace {

using test::waitUntil;

class PanePresentationTest : public test::PaneViewTest {
protected:
    std::unique_ptr<BrowserViewController> shown(std::shared_ptr<test::ScriptedFolder> script)
    {
        script->batches = {test::batchOf(script->folder, {test::file(script->folder.path() + "/a")}, true)};
        auto p = pane(test::scriptedReader(script));
        p->reads().load(script->folder);
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        return p;
    }
};

TEST_F(PanePresentationTest, AnIconSizeIsClampedToTheGridsRangeAndOneNotFiniteIsTheDefault)
{
    prefs.setGridIconSize(80);
    auto p = shown(std::make_shared<test::ScriptedFolder>());
    p->modes().setMode(BrowserViewMode::grid, false);
    struct Case {
        double size;
        double shown;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const Case c : {Case {20, 32}, Case {32, 32}, Case {100, 100}, Case {256, 256}, Case {300, 256},
                         Case {std::numeric_limits<double>::quiet_NaN(), 80}, Case {inf, 80}, Case {-inf, 80}}) {
        p->presentation().setIconSize(c.size, false);
        EXPECT_EQ(p->modes().iconSize(), c.shown) << c.size;
        ASSERT_NE(p->modes().presentations().gridController(), nullptr);
        EXPECT_EQ(p->modes().presentations().gridController()->iconSize(), c.shown) << "the grid shows it";
        EXPECT_EQ(prefs.gridIconSize(), 80) << "not remembered: " << c.size;
    }
}

TEST_F(PanePresentationTest, ARememberedIconSizeBecomesTheDefaultExceptWhileResultsShow)
{
    prefs.setGridIconSize(80);
    auto p = shown(std::make_shared<test::ScriptedFolder>());
    p->presentation().setIconSize(20, true);
    EXPECT_EQ(prefs.gridIconSize(), 32) << "the clamped size";

    p->results().show({}, 0);
    p->presentation().setIconSize(200, true);
    EXPECT_EQ(p->modes().iconSize(), 200);
    EXPECT_EQ(prefs.gridIconSize(), 32) << "results remember nothing";
}

TEST_F(PanePresentationTest, OnlyALocalFolderThatReadWellOutsideOpenedArchivesMayKeepItsOwnPresentation)
{
    auto local = shown(std::make_shared<test::ScriptedFolder>());
    EXPECT_TRUE(local->presentation().canCustomizeFolderPresentation());
    local->results().show({}, 0);
    EXPECT_FALSE(local->presentation().canCustomizeFolderPresentation()) << "results";

    auto failing = std::make_shared<test::ScriptedFolder>();
    failing->failure = std::make_exception_ptr(std::runtime_error("unreadable"));
    auto failed = pane(test::scriptedReader(failing));
    failed->reads().load(failing->folder);
    ASSERT_TRUE(waitUntil([&] { return failed->loading().error != nullptr; }));
    EXPECT_FALSE(failed->presentation().canCustomizeFolderPresentation()) << "a failed read";

    auto unread = pane(test::scriptedReader(std::make_shared<test::ScriptedFolder>()));
    EXPECT_FALSE(unread->presentation().canCustomizeFolderPresentation()) << "no folder";

    auto archived = std::make_shared<test::ScriptedFolder>();
    archived->folder = local->modes().services().archiveCache().root().appendingPathComponent("x", true);
    auto opened = shown(archived);
    EXPECT_FALSE(opened->presentation().canCustomizeFolderPresentation()) << "inside an opened archive";
}

} // namespace
} // namespace vf
