// A big selection: what each event of the window reads of it.
#include "PaneViewFixtures.h"

#include "../Browser/PaneModelFixtures.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "GalleryView/GalleryViewController.h"
#include "GridView/GridViewController.h"
#include "Platform/CommandDispatcher.h"
#include "TestSupport/RunTask.h"

#include <QItemSelectionModel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

constexpr int kCount = 2000;

class PaneBigSelectionTest : public test::PaneViewTest {
protected:
    // `kCount` files f000000… of a real folder, read in one batch, every row selected.
    std::unique_ptr<BrowserViewController> everyRowSelected()
    {
        m_folder = tree.folder("many");
        m_script = std::make_shared<test::ScriptedFolder>();
        m_script->folder = URL::fileURL(m_folder, true);
        m_script->batches = {test::batchOf(m_script->folder, test::scriptedItems(kCount, "f%06d", m_folder), true)};
        auto p = pane(test::scriptedReader(m_script));
        p->reads().load(m_script->folder);
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && p->model().rowCount() == kCount; }, 60s));
        p->outline()->setFocus();
        QTest::keyClick(p->outline(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(p->selectionFacts().count(), std::size_t(kCount));
        return p;
    }

    URL item(const std::string& name) const { return URL::fileURL(m_folder + "/" + name); }

    static const FileItemCollection* itemsOf(BrowserViewController& p, BrowserViewMode mode)
    {
        if (mode == BrowserViewMode::grid)
            return &dynamic_cast<GridViewController*>(p.modes().presentations().gridController())->items();
        return &dynamic_cast<GalleryViewController*>(p.modes().presentations().galleryController())->items();
    }

    static bool validate(BrowserViewController& p, const char* action)
    {
        CommandItem command {QByteArray(action)};
        return p.validateCommand(command);
    }

    std::string m_folder;
    std::shared_ptr<test::ScriptedFolder> m_script;
};

// Files come and go in a folder whose every row is selected: the rows change in place and the
// selection is not read, though a selected row that went is still told to the window. Each change
// copied every selected URL twice and put each path in a set: at a million rows, seconds a change.
TEST_F(PaneBigSelectionTest, AChangeOfTheFolderReadsNoSelectionButTellsWhatLeftIt)
{
    auto p = everyRowSelected();
    const std::int64_t walks = p->selectionFacts().selectionWalks();

    tree.file("many/f000500x", "x");
    p->reads().itemsChanged({item("f000500x")});
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == kCount + 1; }, 60s));
    EXPECT_EQ(p->selectionFacts().selectionWalks(), walks) << "an added file read the selection";

    // f000100 is not on disk: its read finds it gone.
    window.selectionChanges = 0;
    p->reads().itemsChanged({item("f000100")});
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == kCount; }, 60s));
    EXPECT_EQ(p->selectionFacts().selectionWalks(), walks) << "a removed file read the selection";
    EXPECT_GT(window.selectionChanges, 0) << "the window was not told that a selected row went";
    const std::vector<URL> selected = p->selectedURLs();
    EXPECT_EQ(std::ranges::count(selected, item("f000100")), 0);
    EXPECT_EQ(std::ranges::count(selected, item("f000101")), 1);
}

// Move to Trash, Put Back and Delete are validated after every change of the window, for every
// menu and toolbar item: the list reads where its selected items lie once per selection. Read at
// each validation, a million selected items held the window for seconds after each change.
TEST_F(PaneBigSelectionTest, TheTrashRulesReadTheListsSelectionOncePerSelection)
{
    auto p = everyRowSelected();
    const std::int64_t walks = p->selectionFacts().selectionWalks();
    std::int64_t afterFirst = 0;
    for (int refresh = 0; refresh < 5; ++refresh) {
        if (refresh == 1)
            afterFirst = p->selectionFacts().selectionWalks();
        for (const char* action : {"moveToTrash:", "putBack:", "deleteImmediately:", "copy:"}) {
            CommandItem command {QByteArray(action)};
            p->validateCommand(command);
            if (command.action == "moveToTrash:") {
                EXPECT_TRUE(command.enabled);
                EXPECT_EQ(command.title, QStringLiteral("Move to Trash"));
            }
        }
    }
    // Once for the Trash, once for read-only copies; nothing at the refreshes after.
    EXPECT_LE(afterFirst - walks, 2);
    EXPECT_EQ(p->selectionFacts().selectionWalks(), afterFirst);

    // Another selection is read anew.
    const std::int64_t before = p->selectionFacts().selectionWalks();
    p->select({item("f000001")}, false);
    EXPECT_TRUE(validate(*p, "moveToTrash:"));
    EXPECT_FALSE(validate(*p, "putBack:"));
    EXPECT_GT(p->selectionFacts().selectionWalks(), before);
}

// The icons and the gallery count their selection from its ranges, and a switch with every item
// selected carries it as one range: every command rule counts the selection at every refresh, and
// each switch copied and looked up every selected URL.
TEST_F(PaneBigSelectionTest, OtherModesCountTheirSelectionByRangesAndTakeEveryItemAsOne)
{
    for (const BrowserViewMode mode : {BrowserViewMode::grid, BrowserViewMode::gallery}) {
        auto p = everyRowSelected();
        std::int64_t walks = p->selectionFacts().selectionWalks();
        p->modes().setMode(mode, false);
        ASSERT_EQ(p->modes().currentMode(), mode);
        const FileItemCollection& items = *itemsOf(*p, mode);
        ASSERT_EQ(items.rowCount(), kCount);
        EXPECT_EQ(p->selectionFacts().selectionWalks(), walks) << int(mode) << ": the switch read the list's selection";
        EXPECT_EQ(p->selectionFacts().count(), std::size_t(kCount)) << int(mode);

        // The first refresh reads the items once, for read-only copies; the next ones not at all.
        const std::size_t reads = items.selectionReads();
        std::size_t afterFirst = 0;
        for (int refresh = 0; refresh < 3; ++refresh) {
            if (refresh == 1)
                afterFirst = items.selectionReads();
            for (const char* action : {"copy:", "cut:", "openSelection:", "duplicate:", "newFolder:", "reloadFolder:"})
                EXPECT_TRUE(validate(*p, action)) << int(mode) << ": " << action;
        }
        EXPECT_LE(afterFirst - reads, 1u) << int(mode);
        EXPECT_EQ(items.selectionReads(), afterFirst) << int(mode) << ": a refresh read the selected items again";

        walks = p->selectionFacts().selectionWalks();
        p->modes().setMode(BrowserViewMode::list, false);
        EXPECT_EQ(p->selectionFacts().selectionWalks(), walks) << int(mode) << ": the switch back read the selection";
        EXPECT_EQ(p->outline()->selectionModel()->selection().size(), 1) << int(mode) << ": one block";
        EXPECT_EQ(p->selectionFacts().count(), std::size_t(kCount)) << int(mode);
    }
}

// A selection of some items still goes over item by item, in every mode.
TEST_F(PaneBigSelectionTest, ASelectionOfSomeItemsGoesOverToTheOtherMode)
{
    for (const BrowserViewMode mode : {BrowserViewMode::grid, BrowserViewMode::gallery}) {
        auto p = everyRowSelected();
        const std::vector<URL> some {item("f000003"), item("f000004"), item("f001999")};
        p->select(some, false);
        p->modes().setMode(mode, false);
        EXPECT_EQ(p->selectedURLs(), some) << int(mode);
        EXPECT_EQ(p->selectionFacts().count(), some.size()) << int(mode);
        p->modes().setMode(BrowserViewMode::list, false);
        EXPECT_EQ(p->selectedURLs(), some) << int(mode);
    }
}

} // namespace
} // namespace vf
