#include "PaneViewFixtures.h"

#include "../Browser/PaneModelFixtures.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneReads.h"
#include "ColumnView/ColumnBrowserViewController.h"
#include "GalleryView/GalleryViewController.h"
#include "GridView/GridViewController.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// What a big folder's pane costs its modes when they are switched to and when the folder changes:
// counted in items touched and row indexes made, not in time.
class PaneViewSwitchTest : public test::PaneViewTest {
protected:
    static constexpr int count = 20'000;

    struct Loaded {
        std::shared_ptr<test::ScriptedFolder> script;
        std::unique_ptr<BrowserViewController> pane;
    };

    Loaded loadBig(BrowserViewMode mode)
    {
        const std::string folder = tree.folder("big");
        auto script = std::make_shared<test::ScriptedFolder>();
        script->folder = URL::fileURL(folder, true);
        script->batches = {test::batchOf(script->folder, test::scriptedItems(count, "f%06d", folder), true)};
        auto p = pane(test::scriptedReader(script));
        p->modes().setMode(mode, false);
        p->reads().load(script->folder);
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && p->model().rowCount() == count; }, 60s));
        // A mode takes the pane's rows on a turn after the pane has them.
        if (mode != BrowserViewMode::list) {
            EXPECT_TRUE(waitUntil([&] { return items(*p, mode) && items(*p, mode)->rowCount() == count; }, 60s));
        }
        return {script, std::move(p)};
    }

    static const FileItemCollection* items(BrowserViewController& p, BrowserViewMode mode)
    {
        if (mode == BrowserViewMode::grid)
            return &dynamic_cast<GridViewController*>(p.modes().presentations().gridController())->items();
        if (mode == BrowserViewMode::columns) {
            const auto* columns =
                dynamic_cast<ColumnBrowserViewController*>(p.modes().presentations().columnController());
            return columns->panes().empty() ? nullptr : &columns->panes().front()->items();
        }
        return &dynamic_cast<GalleryViewController*>(p.modes().presentations().galleryController())->items();
    }
    static std::set<std::string> selectedNames(BrowserViewController& p)
    {
        std::set<std::string> chosen;
        for (const URL& url : p.selectedURLs())
            chosen.insert(url.lastPathComponent());
        return chosen;
    }
};

struct ModeCase {
    const char* name;
    BrowserViewMode mode;
};
const ModeCase modes[] = {{"icons", BrowserViewMode::grid},
                          {"gallery", BrowserViewMode::gallery},
                          {"columns", BrowserViewMode::columns}};

// The item selected in the list is selected in the mode switched to, found without indexing every
// row: a million rows' index held the window for half a second at each switch.
TEST_F(PaneViewSwitchTest, ASwitchCarriesTheSelectionWithoutIndexingEveryRow)
{
    for (const ModeCase& mode : modes) {
        SCOPED_TRACE(mode.name);
        Loaded big = loadBig(BrowserViewMode::list);
        const URL chosen = URL::fileURL(tree.path("big/f012345"));
        big.pane->select({chosen}, false);
        ASSERT_EQ(selectedNames(*big.pane), std::set<std::string> {"f012345"});

        big.pane->modes().setMode(mode.mode, false);
        ASSERT_TRUE(items(*big.pane, mode.mode));
        const FileItemCollection& shown = *items(*big.pane, mode.mode);
        ASSERT_EQ(shown.rowCount(), count);
        EXPECT_EQ(selectedNames(*big.pane), std::set<std::string> {"f012345"});
        EXPECT_EQ(shown.indexBuilds(), 0u);
    }
}

// A file added to and one removed from a big folder shown in a mode cost the mode those items:
// no reload, no index of every row, and the selected item stays selected where it moved.
TEST_F(PaneViewSwitchTest, AChangeOfABigFolderCostsTheModeTheChangedItemsOnly)
{
    for (const ModeCase& mode : modes) {
        SCOPED_TRACE(mode.name);
        Loaded big = loadBig(mode.mode);
        const std::string folder = tree.path("big");
        ASSERT_TRUE(items(*big.pane, mode.mode));
        const FileItemCollection& shown = *items(*big.pane, mode.mode);
        big.pane->select({URL::fileURL(folder + "/f015000")}, false);
        ASSERT_EQ(selectedNames(*big.pane), std::set<std::string> {"f015000"});
        const std::size_t touched = shown.entriesTouched();
        const std::size_t builds = shown.indexBuilds();
        QSignalSpy reloads(&shown, &QAbstractItemModel::modelReset);

        // The file is there for the change's read and for any read of the whole folder.
        tree.file("big/f010000x", "x");
        big.script->batches.front().entries.push_back(test::file(folder + "/f010000x"));
        big.pane->reads().itemsChanged({URL::fileURL(folder + "/f010000x")});
        ASSERT_TRUE(waitUntil([&] { return shown.rowCount() == count + 1; }, 60s));
        EXPECT_EQ(shown.entry(10001).name(), "f010000x");

        std::filesystem::remove(tree.path("big/f000100"));
        auto& listed = big.script->batches.front().entries;
        std::erase_if(listed, [](const FileEntry& entry) { return entry.name() == "f000100"; });
        big.pane->reads().itemsChanged({URL::fileURL(folder + "/f000100")});
        ASSERT_TRUE(waitUntil([&] { return shown.rowCount() == count; }, 60s));
        EXPECT_EQ(shown.entry(100).name(), "f000101");

        EXPECT_LE(shown.entriesTouched() - touched, 8u);
        EXPECT_EQ(shown.indexBuilds(), builds);
        EXPECT_TRUE(reloads.empty());
        EXPECT_EQ(selectedNames(*big.pane), std::set<std::string> {"f015000"});
    }
}

// The first file added after a switch goes into the rows the mode was handed: a full vector moved
// every row of a big folder to new memory to take one more.
TEST_F(PaneViewSwitchTest, TheFirstFileAddedAfterASwitchMovesNoRowToNewMemory)
{
    for (const ModeCase& mode : modes) {
        SCOPED_TRACE(mode.name);
        Loaded big = loadBig(BrowserViewMode::list);
        const std::string folder = tree.path("big");
        big.pane->modes().setMode(mode.mode, false);
        ASSERT_TRUE(items(*big.pane, mode.mode));
        const FileItemCollection& shown = *items(*big.pane, mode.mode);
        ASSERT_EQ(shown.rowCount(), count);
        const FileEntry* rows = &shown.entry(0);

        tree.file("big/f010000x", "x");
        big.script->batches.front().entries.push_back(test::file(folder + "/f010000x"));
        big.pane->reads().itemsChanged({URL::fileURL(folder + "/f010000x")});
        ASSERT_TRUE(waitUntil([&] { return shown.rowCount() == count + 1; }, 60s));
        EXPECT_EQ(shown.entry(10001).name(), "f010000x");
        EXPECT_EQ(&shown.entry(0), rows);
    }
}

} // namespace
} // namespace vf
