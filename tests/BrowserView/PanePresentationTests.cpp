/*
 * Drives panes over scripted directory readers and checks which view mode, sort order and icon
 * size they end up with, and where a change to them is kept. A presentation comes from one of two
 * places: the entry stored for a folder, or the defaults held in the preferences. The tests make
 * changes through the pane, the options model or the store, then compare the three. Reads finish
 * asynchronously, so a check that depends on a listing waits for it, and a gate on the script
 * holds a read open where the loading state itself is under test.
 */
#include "PaneViewFixtures.h"

#include "../Browser/PaneModelFixtures.h"
#include "Browser/BrowserLoading.h"
#include "Browser/GridController.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PanePresentation.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneResultsView.h"
#include "BrowserView/PaneSorting.h"
#include "Places/ArchiveCache.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/Prefs.h"
#include "Settings/FolderViewOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vf {
namespace {

using test::waitUntil;

class PanePresentationTest : public test::PaneViewTest {
protected:
    // Opens a pane on the script's own folder. The wait asks for both flags, so a listing that is
    // still partial does not end it.
    std::unique_ptr<BrowserViewController> shown(std::shared_ptr<test::ScriptedFolder> script)
    {
        // The batch is built from script->folder, so a caller that wants another folder sets it
        // before calling, as the archive case does.
        script->batches = {test::batchOf(script->folder, {test::file(script->folder.path() + "/a")}, true)};
        auto p = pane(test::scriptedReader(script));
        p->reads().load(script->folder);
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        return p;
    }

    // Reads `folder` through the pane's script and waits for its listing.
    static void enter(BrowserViewController& p, test::ScriptedFolder& script, const URL& folder)
    {
        // The script is changed before load(), so that the read it starts finds the new folder and
        // its batch.
        script.folder = folder;
        script.batches = {test::batchOf(folder, {test::file(folder.path() + "/a")}, true)};
        p.reads().load(folder);
        // The pane may still count as loaded with the folder it is leaving, so isLoaded alone
        // could pass at once. Comparing the directory ties the wait to `folder`, and
        // isLoadingFolder covers entering the folder that is already shown.
        EXPECT_TRUE(waitUntil([&] {
            return p.loading().isLoaded && !p.loading().isLoadingFolder && p.loading().directory == folder;
        }));
    }

    static FolderPresentation presentation(BrowserViewMode mode, SortKey key, bool ascending, double iconSize)
    {
        return FolderPresentation {mode, {key, ascending}, iconSize};
    }

    // The choice of sort may be empty, so it is asserted before it is dereferenced. A failed
    // ASSERT returns from this helper, not from the test that called it; `what` tells which call
    // failed.
    static void expectShows(BrowserViewController& p, const FolderPresentation& wanted, const char* what)
    {
        EXPECT_EQ(p.modes().mode(), wanted.mode) << what;
        EXPECT_EQ(p.modes().iconSize(), wanted.iconSize) << what;
        ASSERT_TRUE(p.ordering().choice()) << what;
        EXPECT_EQ(p.ordering().choice()->key, wanted.sort.key) << what;
        EXPECT_EQ(p.ordering().choice()->ascending, wanted.sort.ascending) << what;
    }

    // Two folders for the tests that move between them; their listings come from the script.
    const URL folderA = URL::fileURL("/scripted/a", true);
    const URL folderB = URL::fileURL("/scripted/b", true);
};

// The range is 32 to 256: 20 is raised to 32, 300 is lowered to 256, and both ends stay as they
// are. An infinity is not treated as a very large or small size: it gives the default, just as NaN
// does.
TEST_F(PanePresentationTest, AnIconSizeIsClampedToTheGridsRangeAndOneNotFiniteIsTheDefault)
{
    // 80 lies inside the range and equals none of the finite cases, so a pane that shows 80 below
    // has fallen back to the default.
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
        // The NaN case follows 300, which leaves the pane at 256, so its 80 cannot be left over
        // from the case before.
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
    // Clamping comes before remembering: 20 is written to the preferences as 32.
    p->presentation().setIconSize(20, true);
    EXPECT_EQ(prefs.gridIconSize(), 32) << "the clamped size";

    // Empty results are enough to put the pane in the results state. It still shows the new size
    // of 200, while the preference keeps the 32 written above.
    p->results().show({}, 0);
    p->presentation().setIconSize(200, true);
    EXPECT_EQ(p->modes().iconSize(), 200);
    EXPECT_EQ(prefs.gridIconSize(), 32) << "results remember nothing";
}

// One pane is accepted first; each refusal after it is brought about by a single condition:
// results showing, a read that failed, no folder loaded, or a folder below the archive cache's
// root.
TEST_F(PanePresentationTest, OnlyALocalFolderThatReadWellOutsideOpenedArchivesMayKeepItsOwnPresentation)
{
    auto local = shown(std::make_shared<test::ScriptedFolder>());
    EXPECT_TRUE(local->presentation().canCustomizeFolderPresentation());
    local->results().show({}, 0);
    EXPECT_FALSE(local->presentation().canCustomizeFolderPresentation()) << "results";

    auto failing = std::make_shared<test::ScriptedFolder>();
    failing->failure = std::make_exception_ptr(std::runtime_error("unreadable"));
    // shown() waits for isLoaded, so this pane is set up by hand and waits for the error instead.
    auto failed = pane(test::scriptedReader(failing));
    failed->reads().load(failing->folder);
    ASSERT_TRUE(waitUntil([&] { return failed->loading().error != nullptr; }));
    EXPECT_FALSE(failed->presentation().canCustomizeFolderPresentation()) << "a failed read";

    auto unread = pane(test::scriptedReader(std::make_shared<test::ScriptedFolder>()));
    EXPECT_FALSE(unread->presentation().canCustomizeFolderPresentation()) << "no folder";

    auto archived = std::make_shared<test::ScriptedFolder>();
    // Its location is what makes this folder part of an opened archive. The script lists it as it
    // lists the accepted one, so a good read is not enough.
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
    // The model writes to the same store that the pane's services hand out, and bind() ties it to
    // this pane.
    FolderViewOptions options(store);
    options.bind(p->presentation());

    options.chooseMode(BrowserViewMode::grid);
    EXPECT_EQ(p->modes().mode(), BrowserViewMode::grid);
    ASSERT_TRUE(store.stored(script->folder));
    EXPECT_EQ(store.stored(script->folder)->mode, BrowserViewMode::grid);
    EXPECT_EQ(prefs.viewMode(), static_cast<qint64>(BrowserViewMode::list)) << "the default stays";

    // With an entry in place, a remembered size goes there as 120 and the preference keeps its 80.
    // Without an entry the same call writes the preference.
    p->presentation().setIconSize(120, true);
    EXPECT_EQ(store.stored(script->folder)->iconSize, 120) << "a folder with its own presentation keeps it";
    EXPECT_EQ(prefs.gridIconSize(), 80);
    // The size was set on the pane and not through the model, so 120 here means the change
    // travelled back to it.
    EXPECT_EQ(options.presentation().iconSize, 120) << "the bound model is refreshed";
}

TEST_F(PanePresentationTest, AChoiceWhileTheFolderLoadsWaitsAndResultsTakeNone)
{
    auto held = std::make_shared<test::ScriptedFolder>();
    // The read stays open until markFinished(), which leaves the pane with a folder whose listing
    // has not arrived.
    held->gate = std::make_shared<PaneTask>();
    auto loading = pane(test::scriptedReader(held));
    loading->reads().load(held->folder);
    FolderViewSettings& store = loading->modes().services().folderViews();
    FolderViewOptions options(store);
    options.bind(loading->presentation());
    // The choice is held as pending. Whether a folder may keep its own presentation depends on how
    // its read ends, so the store gets nothing yet.
    options.chooseIconSize(120);
    ASSERT_TRUE(loading->presentation().pendingFolderPresentation());
    EXPECT_EQ(loading->presentation().pendingFolderPresentation()->iconSize, 120);
    EXPECT_FALSE(store.stored(held->folder)) << "nothing stored before the listing";
    // A pending choice already counts as the folder's own, although the store has no entry.
    EXPECT_TRUE(loading->presentation().hasCustomFolderPresentation());
    held->gate->markFinished();

    auto script = std::make_shared<test::ScriptedFolder>();
    auto results = shown(script);
    results->results().show({}, 0);
    // Binding again moves the same model from the loading pane to the one that shows results, so
    // the next choice is aimed at the latter.
    options.bind(results->presentation());
    options.chooseMode(BrowserViewMode::grid);
    EXPECT_NE(results->modes().mode(), BrowserViewMode::grid);
    EXPECT_FALSE(store.stored(script->folder));
}

TEST_F(PanePresentationTest, AFolderWithItsOwnEntryShowsItWhenEnteredAgainAndOtherFoldersTheDefaults)
{
    prefs.setGridIconSize(80);
    auto script = std::make_shared<test::ScriptedFolder>();
    auto p = pane(test::scriptedReader(script));
    FolderViewSettings& store = p->modes().services().folderViews();
    // The icon size of 120 differs from the default of 80, so B would fail the check below if it
    // kept what A showed.
    const FolderPresentation own = presentation(BrowserViewMode::grid, SortKey::size, false, 120);
    store.save(own, folderA);

    // One pane walks from A to B and back. B shows that A's entry does not stick to the pane, and
    // the return shows that B's defaults did not overwrite that entry.
    enter(*p, *script, folderA);
    expectShows(*p, own, "A's own");
    enter(*p, *script, folderB);
    expectShows(*p, store.defaultPresentation(), "B in the defaults");
    enter(*p, *script, folderA);
    expectShows(*p, own, "A's own again");
}

TEST_F(PanePresentationTest, AChoiceMadeWhileLoadingIsStoredWhenTheListingArrivesAndLeavingDropsIt)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    auto p = pane(test::scriptedReader(script));
    FolderViewSettings& store = p->modes().services().folderViews();
    FolderViewOptions options(store);
    options.bind(p->presentation());

    // These are the steps of enter() without its wait, because the choice has to fall between
    // load() and the arrival of the listing.
    script->gate = std::make_shared<PaneTask>();
    script->folder = folderA;
    script->batches = {test::batchOf(folderA, {test::file(folderA.path() + "/a")}, true)};
    p->reads().load(folderA);
    options.chooseMode(BrowserViewMode::grid);
    EXPECT_FALSE(store.stored(folderA));
    script->gate->markFinished();
    // The entry is written as a result of the listing's arrival, so the store is polled for it. By
    // then the pending choice has been used up.
    ASSERT_TRUE(waitUntil([&] { return store.stored(folderA).has_value(); }));
    EXPECT_EQ(store.stored(folderA)->mode, BrowserViewMode::grid);
    EXPECT_FALSE(p->presentation().pendingFolderPresentation());
    EXPECT_EQ(p->modes().mode(), BrowserViewMode::grid) << "the listing kept the choice";

    script->gate = std::make_shared<PaneTask>();
    script->folder = folderB;
    p->reads().load(folderB);
    options.chooseIconSize(150);
    ASSERT_TRUE(p->presentation().pendingFolderPresentation());
    // Taking the gate out of the script lets the read of A run freely, while heldB keeps hold of
    // B's task so that it can be finished later.
    const std::shared_ptr<PaneTask> heldB = std::exchange(script->gate, nullptr);
    enter(*p, *script, folderA);
    // B's read ends after the pane has moved on to A. The 150 chosen for B must reach neither B's
    // entry nor A's.
    heldB->markFinished();
    EXPECT_FALSE(p->presentation().pendingFolderPresentation()) << "navigating away drops it";
    EXPECT_FALSE(store.stored(folderB));
    EXPECT_NE(store.stored(folderA)->iconSize, 150);
}

TEST_F(PanePresentationTest, AChangeForOneFolderLeavesAPaneOnAnotherAloneAndResultsApplyItWhenLeft)
{
    auto scriptA = std::make_shared<test::ScriptedFolder>();
    auto scriptB = std::make_shared<test::ScriptedFolder>();
    auto onA = pane(test::scriptedReader(scriptA));
    auto onB = pane(test::scriptedReader(scriptB));
    enter(*onA, *scriptA, folderA);
    enter(*onB, *scriptB, folderB);
    // What B shows differs from the defaults, so that re-applying them would show.
    onB->modes().setMode(BrowserViewMode::grid, false);
    FolderViewSettings& store = onA->modes().services().folderViews();

    const FolderPresentation forA = presentation(BrowserViewMode::grid, SortKey::size, false, 140);
    // Nothing is called on the pane and nothing is waited for between the save and the check, so
    // the store's change has to reach the pane within save().
    store.save(forA, folderA);
    expectShows(*onA, forA, "A follows its entry");
    EXPECT_EQ(onB->modes().mode(), BrowserViewMode::grid) << "B is left alone";

    // These defaults differ from A's entry in sort key, direction and size (90 against 140), so a
    // pane that follows the wrong one is caught.
    const FolderPresentation defaults = presentation(BrowserViewMode::grid, SortKey::kind, true, 90);
    store.useAsDefaults(defaults);
    expectShows(*onB, defaults, "every folder without an entry follows the defaults");
    expectShows(*onA, forA, "A keeps its entry");

    // With results showing, a new entry for A is held back: the size stays 140 instead of becoming
    // 60. Entering A again applies the entry in full.
    onA->results().show({}, 0);
    const FolderPresentation later = presentation(BrowserViewMode::list, SortKey::name, false, 60);
    store.save(later, folderA);
    EXPECT_EQ(onA->modes().iconSize(), forA.iconSize) << "not while results show";
    enter(*onA, *scriptA, folderA);
    expectShows(*onA, later, "applied once results are left");
}

TEST_F(PanePresentationTest, TheModeAndSortThePaneWasOpenedWithWinUntilTheFoldersEntryChanges)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    auto p = pane(test::scriptedReader(script));
    FolderViewSettings& store = p->modes().services().folderViews();
    store.save(presentation(BrowserViewMode::list, SortKey::name, true, 100), folderA);
    // Mode and sort are set before the first load, with false as the last argument so that neither
    // is remembered. No icon size is chosen.
    p->modes().setMode(BrowserViewMode::grid, false);
    p->sorting().applySort(SortKey::size, false, false);

    enter(*p, *script, folderA);
    // The result is a mixture: grid and descending size come from the opening choice, 100 from the
    // entry.
    expectShows(*p, presentation(BrowserViewMode::grid, SortKey::size, false, 100), "the opening choice wins");
    const FolderPresentation changed = presentation(BrowserViewMode::list, SortKey::kind, true, 110);
    // A save for the folder on show ends the opening choice: list, ascending kind and 110 all come
    // from the entry.
    store.save(changed, folderA);
    expectShows(*p, changed, "the entry's change wins");
}

TEST_F(PanePresentationTest, AChangeTheUserMakesGoesToTheFoldersOwnEntryOrBecomesTheDefault)
{
    struct Case {
        const char* change;
        std::function<void(BrowserViewController&)> make;
    };
    const Case cases[] = {
        {"mode", [](BrowserViewController& p) { p.modes().setMode(BrowserViewMode::grid, true); }},
        {"sort", [](BrowserViewController& p) { p.sorting().applySort(SortKey::size, false, true); }},
        {"icon size", [](BrowserViewController& p) { p.presentation().setIconSize(150, true); }},
        {"Bigger",
         [](BrowserViewController& p) {
             // Two changes in a row, so the entry or the defaults must end up holding both the new
             // mode and the stepped size.
             p.modes().setMode(BrowserViewMode::grid, true);
             p.modes().stepIconSize(true);
         }},
    };
    // Four changes, each without and with an entry, make eight passes.
    for (const bool ownEntry : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.change) + (ownEntry ? " with an entry" : " without");
            // The passes share the preferences, and those without an entry change them. Setting
            // them back keeps a grid from the "mode" pass from being the starting point of the
            // next.
            prefs.setViewMode(static_cast<qint64>(BrowserViewMode::list));
            prefs.setSortColumn(SortKey(SortKey::name).rawValue());
            prefs.setSortAscending(true);
            prefs.setGridIconSize(80);
            auto script = std::make_shared<test::ScriptedFolder>();
            auto p = pane(test::scriptedReader(script));
            FolderViewSettings& store = p->modes().services().folderViews();
            store.remove(folderA);
            const FolderPresentation before = store.defaultPresentation();
            if (ownEntry)
                store.save(presentation(BrowserViewMode::list, SortKey::name, true, 100), folderA);
            enter(*p, *script, folderA);
            c.make(*p);
            if (ownEntry) {
                ASSERT_TRUE(store.stored(folderA)) << what;
                // The whole presentation is compared, so a change of sort must also leave the
                // entry's mode and size equal to what the pane shows.
                EXPECT_EQ(*store.stored(folderA), p->presentation().folderPresentation()) << what;
                EXPECT_EQ(store.defaultPresentation(), before) << what;
            } else {
                EXPECT_FALSE(store.stored(folderA)) << what;
                // The inequality rules out a change that had no effect; the equality after it ties
                // the new defaults to what the pane shows.
                EXPECT_NE(store.defaultPresentation(), before) << what;
                EXPECT_EQ(store.defaultPresentation(), p->presentation().folderPresentation()) << what;
            }
        }
    }
}

} // namespace
} // namespace vf
