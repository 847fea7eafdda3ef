/*
 * Drives a Pane directly, without showing a window, through construction, navigation, folder
 * record reads and titles. A navigation takes effect before the call returns, so those tests check
 * results at once. A record read answers later through the event loop, so those tests wait with
 * waitUntil, and where an answer must be dropped they also wait for background work to settle
 * before checking that nothing happened.
 */
#include "WindowView/Pane.h"

#include "BrowserView/BrowserViewController.h"
#include "TestSupport/AccessChecks.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"

#include <sys/stat.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Adds nothing of its own: `tree`, `services` and `folder()` used in the tests come from the base
// fixture.
class PaneTest : public test::WindowFixture {};

TEST_F(PaneTest, LocationAndDestinationAreTheStandardizedFolder)
{
    struct Case {
        const char* given;
        const char* folded;
    };
    // In the second path "." goes, the doubled slash collapses and ".." removes "Old", leaving
    // Desktop/Projects. The last path is already standard and must come through unchanged.
    const Case cases[] = {
        {"Documents/../Desktop", "Desktop"},
        {"Desktop/./Projects//Old/..", "Desktop/Projects"},
        {"Desktop", "Desktop"},
    };
    for (const Case& c : cases) {
        const URL expected = URL::fileURL(tree.path(c.folded), true);
        Pane pane(URL::fileURL(tree.path(c.given), true), services);
        EXPECT_EQ(pane.location(), expected) << c.given;
        EXPECT_EQ(pane.destination(), Destination::folder(expected)) << c.given;
        EXPECT_EQ(pane.navigationRevision(), 0);
        EXPECT_FALSE(pane.countsVisitOnLanding);
        EXPECT_FALSE(pane.folderEntry());
        EXPECT_FALSE(pane.isReadingFolderEntry()) << "making a pane reads nothing";
    }
}

TEST_F(PaneTest, OnlyAChangeOfDestinationMovesTheRevisionAndDropsPendingActions)
{
    const URL home = folder("home");
    const URL other = folder("other");
    struct Case {
        const char* name;
        Destination from;
        Destination to;
        bool changes;
    };
    // The scope is part of a search's identity: "x" within home and "x" everywhere are different
    // destinations, although the query is the same.
    const Case cases[] = {
        {"same folder", Destination::folder(home), Destination::folder(home), false},
        {"other folder", Destination::folder(home), Destination::folder(other), true},
        {"same scoped search", Destination::search("x", home), Destination::search("x", home), false},
        {"scoped to everywhere", Destination::search("x", home), Destination::search("x"), true},
        {"other query", Destination::search("x"), Destination::search("y"), true},
        {"recents again", Destination::recents(), Destination::recents(), false},
        {"recents to duplicates", Destination::recents(), Destination::duplicates(), true},
    };
    for (const Case& c : cases) {
        Pane pane(home, services);
        pane.navigate(c.from);
        // Read only after reaching `from`, because that step may count too: from home, going to a
        // search raises the revision, while going to home again does not.
        const int before = pane.navigationRevision();
        // Planted after the first navigation, so only the step to `to` can drop it.
        pane.browser().pending.selection = std::vector<URL> {home};
        pane.navigate(c.to);
        EXPECT_EQ(pane.destination(), c.to) << c.name;
        EXPECT_EQ(pane.navigationRevision(), before + (c.changes ? 1 : 0)) << c.name;
        EXPECT_EQ(pane.browser().pending.selection.has_value(), !c.changes) << c.name;
    }
}

TEST_F(PaneTest, OfTwoReadsOnlyTheSecondStoresItsRecordAndCallsBack)
{
    const URL first = folder("first");
    const URL second = folder("second");
    Pane pane(first, services);
    int firstCalls = 0;
    int secondCalls = 0;
    // Both reads start before the event loop runs again, so the first is still unanswered when the
    // second replaces it.
    pane.readFolderEntry(first, [&] { ++firstCalls; });
    pane.readFolderEntry(second, [&] {
        ++secondCalls;
        ASSERT_TRUE(pane.folderEntry()) << "the record is stored before the callback";
    });
    EXPECT_TRUE(pane.isReadingFolderEntry());
    ASSERT_TRUE(waitUntil([&] { return secondCalls == 1; }));
    // The first read's answer arrives too and must be dropped: it leaves its thread and lands
    // through this thread's queue.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
    ASSERT_TRUE(pane.folderEntry());
    // The path shows whose record was kept; a record merely being present would not tell the two
    // reads apart.
    EXPECT_EQ(pane.folderEntry()->url().path(), second.path());
    EXPECT_FALSE(pane.isReadingFolderEntry());
}

TEST_F(PaneTest, AnUnreadableFolderGivesNoRecordAndStillCallsBack)
{
    const URL shown = folder("shown");
    const std::string locked = tree.folder("locked");
    tree.folder("locked/inner");
    struct Case {
        const char* name;
        URL url;
        bool needsAccessChecks;
    };
    const Case cases[] = {
        {"missing", URL::fileURL(tree.path("missing"), true), false},
        {"inside a folder that cannot be searched", URL::fileURL(locked + "/inner", true), true},
    };
    for (const Case& c : cases) {
        test::AccessChecks checks;
        if (c.needsAccessChecks && !checks.active())
            continue;   // root without a way to meet permission checks: this case cannot be made
        // Looking up "inner" needs search permission on its parent, so taking the parent's mode
        // away makes the read fail while "inner" itself stays unchanged.
        if (c.needsAccessChecks)
            ::chmod(locked.c_str(), 0);
        // A good read comes first so that there is an old record to lose; on a fresh pane the
        // checks for no record would pass without proving anything.
        Pane pane(shown, services);
        bool stored = false;
        pane.readFolderEntry(shown, [&] { stored = true; });
        ASSERT_TRUE(waitUntil([&] { return stored; }));
        ASSERT_TRUE(pane.folderEntry()) << "a readable folder has a record";

        int calls = 0;
        pane.readFolderEntry(c.url, [&] { ++calls; });
        // No event loop turn has passed since the call, so it is the start of the read that clears
        // the record, not its failure.
        EXPECT_FALSE(pane.folderEntry()) << "the old record goes when a new read starts: " << c.name;
        ASSERT_TRUE(waitUntil([&] { return calls == 1; })) << c.name;
        EXPECT_FALSE(pane.folderEntry()) << c.name;
        // Gives the folder its permissions back, so that what is inside can be reached again.
        if (c.needsAccessChecks)
            ::chmod(locked.c_str(), 0755);
    }
}

TEST_F(PaneTest, AReadWhosePaneIsGoneCallsNothing)
{
    const URL shown = folder("shown");
    // Declared outside the block so that it outlives the pane and a late callback would still be
    // counted.
    int calls = 0;
    {
        Pane pane(shown, services);
        pane.readFolderEntry(shown, [&] { ++calls; });
    }
    // Waiting for a later read of the same folder keeps the event loop turning, which gives the
    // destroyed pane's answer its chance to land before the count is checked.
    Pane witness(shown, services);
    bool witnessDone = false;
    witness.readFolderEntry(shown, [&] { witnessDone = true; });
    ASSERT_TRUE(waitUntil([&] { return witnessDone; }));
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(calls, 0);
}

TEST_F(PaneTest, TitleNamesTheFolderOrTheResults)
{
    const URL shown = folder("Reports 2024");
    Pane pane(shown, services);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(pane.title(), (Pane::Title {QStringLiteral("Reports 2024"), QStringLiteral("folder")}));
    pane.navigate(Destination::recents());
    EXPECT_EQ(pane.title(), (Pane::Title {QStringLiteral("Recents"), QStringLiteral("clock")}));
    // This query has a title of its own, "Large Files", instead of showing its text.
    pane.navigate(Destination::search(QStringLiteral("kind:file size:>500mb")));
    EXPECT_EQ(pane.title(), (Pane::Title {QStringLiteral("Large Files"), QStringLiteral("magnifyingglass")}));
    EXPECT_EQ(pane.location(), shown) << "results leave the location alone";
}

} // namespace
} // namespace vf
