#include "PaneViewFixtures.h"

#include "../Browser/PaneModelFixtures.h"
#include "Browser/GridController.h"
#include "Places/ArchiveCache.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/Prefs.h"
#include "Settings/FolderViewOptions.h"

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

TEST_F(PanePresentationTest, AViewOptionsChoiceIsStoredForTheLoadedFolderAndItsIconSizeThenStaysThere)
{
    prefs.setGridIconSize(80);
    auto script = std::make_shared<test::ScriptedFolder>();
    auto p = shown(script);
    FolderViewSettings& store = p->modes().services().folderViews();
    FolderViewOptions options(store);
    options.bind(p->presentation());

    options.chooseMode(BrowserViewMode::grid);
    EXPECT_EQ(p->modes().mode(), BrowserViewMode::grid);
    ASSERT_TRUE(store.stored(script->folder));
    EXPECT_EQ(store.stored(script->folder)->mode, BrowserViewMode::grid);
    EXPECT_EQ(prefs.viewMode(), static_cast<qint64>(BrowserViewMode::list)) << "the default stays";

    p->presentation().setIconSize(120, true);
    EXPECT_EQ(store.stored(script->folder)->iconSize, 120) << "a folder with its own presentation keeps it";
    EXPECT_EQ(prefs.gridIconSize(), 80);
    EXPECT_EQ(options.presentation().iconSize, 120) << "the bound model is refreshed";
}

TEST_F(PanePresentationTest, AChoiceWhileTheFolderLoadsWaitsAndResultsTakeNone)
{
    auto held = std::make_shared<test::ScriptedFolder>();
    held->gate = std::make_shared<PaneTask>();
    auto loading = pane(test::scriptedReader(held));
    loading->reads().load(held->folder);
    FolderViewSettings& store = loading->modes().services().folderViews();
    FolderViewOptions options(store);
    options.bind(loading->presentation());
    options.chooseIconSize(120);
    ASSERT_TRUE(loading->presentation().pendingFolderPresentation());
    EXPECT_EQ(loading->presentation().pendingFolderPresentation()->iconSize, 120);
    EXPECT_FALSE(store.stored(held->folder)) << "nothing stored before the listing";
    EXPECT_TRUE(loading->presentation().hasCustomFolderPresentation());
    held->gate->markFinished();

    auto script = std::make_shared<test::ScriptedFolder>();
    auto results = shown(script);
    results->results().show({}, 0);
    options.bind(results->presentation());
    options.chooseMode(BrowserViewMode::grid);
    EXPECT_NE(results->modes().mode(), BrowserViewMode::grid);
    EXPECT_FALSE(store.stored(script->folder));
}

} // namespace
} // namespace vf
