/*
 * Runs a pane through folder reads, some of real temporary trees and some scripted batch by batch,
 * and checks the state it settles in. A load goes out through reads(), its progress shows in
 * loading() and its rows in model(), while the test window records the landings and changes it is
 * told of. Results come in through the event loop, so a test waits for a condition before it
 * checks them. What load() has to do at once is checked with no wait in between.
 */
#include "PaneViewFixtures.h"

#include "../Browser/PaneModelFixtures.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserWatching.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneStatus.h"
#include "Platform/FileError.h"
#include "TestSupport/AccessChecks.h"
#include "TestSupport/RunTask.h"

#include <QTest>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>

#include <sys/stat.h>

namespace vf {
namespace {

using test::realFolder;
using test::waitUntil;

class PaneLandingTest : public test::PaneViewTest {};

// A link to a folder is read as its target: the pane settles there, selects what it was asked to
// select under the same name, tells its window once, and watches the target.
TEST_F(PaneLandingTest, AReadThatLandsInTheLinkTargetSettlesThere)
{
    test::TempTree folder;
    folder.file("target/a.txt");
    folder.file("target/b.txt");
    folder.symlink("link", "target");
    const URL link = URL::fileURL(folder.path("link"), true);
    const URL target = realFolder(folder.path("target"));

    auto p = pane(DirectoryReader(CopyProviders()));
    // The selection is asked for as link/b.txt and has to come out as target/b.txt: the landing
    // carries the name over to the folder that was really read.
    p->reads().load(link, link.appendingPathComponent("b.txt"));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_EQ(window.landed.size(), 1u);
    EXPECT_EQ(window.landed.front().first, target);
    EXPECT_EQ(window.landed.front().second, link);
    EXPECT_EQ(p->loading().directory, target);
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    EXPECT_EQ(p->selectedURLs().front(), target.appendingPathComponent("b.txt"));
    const BrowserWatching& watching = p->reads().watching();
    // The new file must not be written before the watchers are open, or the change could go
    // unnoticed and the wait for 3 rows would time out.
    ASSERT_TRUE(waitUntil([&] { return watching.folder() == target && !watching.watchers().empty(); }));

    // The target's own watchers bring in a change; the window is not told of a landing again.
    folder.file("target/c.txt");
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 3; }));
    EXPECT_EQ(window.landed.size(), 1u);
}

// A streamed read that lands elsewhere: the window hears of it on the first batch only, and the
// landing folder is read once more after its watchers were opened.
TEST_F(PaneLandingTest, TheWindowHearsOfALandingOnceAndTheLandingFolderIsReadAgain)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    // Both batches name script->folder and not the asked folder, which makes this read a landing.
    // The last argument marks the final batch, so the listing stays partial after the first one.
    script->batches = {test::batchOf(script->folder, {test::file("/scripted/a")}, false),
                       test::batchOf(script->folder, {test::file("/scripted/b")}, true)};
    const URL asked = URL::fileURL("/asked", true);
    auto p = pane(test::scriptedReader(script));
    // The wanted item is in the second batch only, so the request has to outlast the first batch
    // and turn from /asked/b into /scripted/b.
    p->reads().load(asked, URL::fileURL("/asked/b"));
    ASSERT_TRUE(waitUntil([&] { return script->reads >= 1; }));
    ASSERT_EQ(window.landed.size(), 1u);
    // The pair holds the folder landed in first and the folder asked for second.
    EXPECT_EQ(window.landed.front(), std::make_pair(script->folder, asked));
    EXPECT_EQ(script->streams, 1);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    EXPECT_EQ(p->selectedURLs().front(), URL::fileURL("/scripted/b"));
    EXPECT_EQ(p->reads().watching().folder(), script->folder);
}

// Reads the same one-file folder in three ways: straight through, failing with noPermission, and
// held at a gate. The held case also checks the state in between, when the empty state is visible
// and the window has heard of a selection change but of no new content. All three cases have to
// end loaded, with both kinds of change reported.
TEST_F(PaneLandingTest, TheWindowHearsOfContentAndSelectionAfterListingsLoadingAndFailures)
{
    struct Case {
        const char* what;
        std::exception_ptr failure;
        bool held;
    };
    const std::vector<Case> cases {
        {"listing", nullptr, false},
        {"failure", std::make_exception_ptr(FileError(FileError::Code::noPermission, EACCES)), false},
        {"loading", nullptr, true},
    };
    for (const Case& c : cases) {
        // The window is shared by the three cases, so its counts start again from zero before each
        // new pane is made.
        window.contentChanges = window.selectionChanges = 0;
        auto script = std::make_shared<test::ScriptedFolder>();
        script->batches = {test::batchOf(script->folder, {test::file("/scripted/a")}, true)};
        // A null pointer here lets the read succeed; otherwise the read ends with this error.
        script->failure = c.failure;
        if (c.held)
            script->gate = std::make_shared<PaneTask>();
        auto p = pane(test::scriptedReader(script));
        p->reads().load(script->folder);
        if (c.held) {
            ASSERT_TRUE(waitUntil([&] { return p->emptyState().shown().visible; })) << c.what;
            EXPECT_EQ(window.contentChanges, 0) << c.what;
            EXPECT_EQ(window.selectionChanges, 1) << c.what;
            script->gate->markFinished();
        }
        // A failed read counts as loaded too, so this wait ends in the failure case as well.
        ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded; })) << c.what;
        // Only a lower bound is checked from here on, since a read may report more than once.
        EXPECT_GE(window.contentChanges, 1) << c.what;
        EXPECT_GE(window.selectionChanges, 1) << c.what;
    }
}

// Entering another folder forgets the selection and rename waiting for a listing, ends an edit
// without renaming, and moves the navigation revision on.
TEST_F(PaneLandingTest, EnteringAnotherFolderCancelsPendingActionsAndTheInlineRename)
{
    test::TempTree first, second;
    first.file("a.txt");
    second.file("z.txt");
    auto p = pane(DirectoryReader(CopyProviders()));
    p->reads().load(URL::fileURL(first.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    p->nameEditor().beginRename(URL::fileURL(first.path("a.txt")));
    ASSERT_TRUE(p->nameEditor().renaming().isEditing());
    // Loading the other folder may delete the editor. QPointer turns null when that happens, so
    // the later check can accept either a deleted editor or a hidden one.
    QPointer<QLineEdit> editor = editorOf(*p);
    // The typed text makes the name differ from a.txt, so an edit that was wrongly committed would
    // have something to rename.
    QTest::keyClicks(editor, "typed");
    // No file of this name exists in the folder, so the request stays pending until the next load
    // clears it.
    p->pending.rename = URL::fileURL(first.path("later.txt"));
    int committed = 0;
    QObject::connect(p.get(), &BrowserViewController::renameCommitted, [&] { ++committed; });
    const std::int64_t revision = p->navigationRevision();

    p->reads().load(URL::fileURL(second.root(), true));
    // There is no wait after load(): the edit, the pending rename and the revision have to change
    // inside the call, before any row of the new folder arrives.
    EXPECT_FALSE(p->nameEditor().renaming().isEditing());
    EXPECT_FALSE(p->pending.rename);
    EXPECT_GT(p->navigationRevision(), revision);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    EXPECT_TRUE(editor.isNull() || !editor->isVisible());
    EXPECT_EQ(committed, 0);
    EXPECT_EQ(test::PaneViewTest::names(*p), QStringList {"z.txt"});
}

// While a folder still streams in, a row the user selects wins over the item the pane was asked
// to select; the window hears of the user's choice.
TEST_F(PaneLandingTest, TheUsersChoiceDuringAStreamedReadWinsOverThePendingSelection)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    std::vector<FileEntry> first, second;
    // The first batch gets the even numbers, f0000 to f0598, and the second the odd ones, f0001 to
    // f0599. The late rows therefore fall between the early ones and move them.
    for (int i = 0; i < 300; ++i) {
        char even[16], odd[16];
        std::snprintf(even, sizeof even, "f%04d", 2 * i);
        std::snprintf(odd, sizeof odd, "f%04d", 2 * i + 1);
        first.push_back(test::file(std::string("/scripted/") + even));
        second.push_back(test::file(std::string("/scripted/") + odd));
    }
    script->batches = {test::batchOf(script->folder, first, false), test::batchOf(script->folder, second, true)};
    script->gateAfterFirst = std::make_shared<PaneTask>();
    auto p = pane(test::scriptedReader(script));
    // f0401 is odd (2 * 200 + 1), so it is in the batch held at the gate and the request is still
    // pending when the user selects a row.
    p->reads().load(script->folder, URL::fileURL("/scripted/f0401"));
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 300; }));
    ASSERT_TRUE(p->pending.selection);

    // The load may already have reported selection changes, so only the difference from this count
    // matters.
    const int heard = window.selectionChanges;
    const QModelIndex chosen = p->model().index(5, 0);
    p->outline()->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_FALSE(p->pending.selection);
    EXPECT_EQ(window.selectionChanges, heard + 1);

    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 600 && !p->loading().hasPartialListing; }));
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    // Row 5 of the first batch is f0010 (2 * 5). It ends up at row 10 of the full listing, and
    // f0401 is not selected although it has arrived by now.
    EXPECT_EQ(p->selectedURLs().front(), URL::fileURL("/scripted/f0010"));
}

// A folder that can be listed but not searched shows its items by name, and the status line says
// why nothing else is shown.
TEST_F(PaneLandingTest, AFolderWithoutSearchPermissionShowsItsNamesAndSaysTheDetailsCannotBeRead)
{
    test::TempTree folder;
    folder.file("closed/notes.txt");
    folder.file("closed/README");
    folder.file("open/notes.txt");
    // Mode 0444 gives read permission without search: the names can be listed, but looking up the
    // details of an item inside fails.
    const std::string closed = folder.path("closed");
    ::chmod(closed.c_str(), 0444);
    // A privileged process passes permission checks, and then the details would be readable. The
    // test is skipped if the checks cannot be made to apply.
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    const QString unreadable = QStringLiteral("Details of these items can’t be read");

    auto p = pane(DirectoryReader(CopyProviders()));
    p->reads().load(URL::fileURL(closed, true), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    // Missing details are not a failed read: there is no error, and both names get a row.
    EXPECT_FALSE(p->loading().error);
    EXPECT_EQ(p->model().rowCount(), 2);
    EXPECT_TRUE(p->status().text().contains(unreadable)) << p->status().text().toStdString();

    p->reads().load(URL::fileURL(folder.path("open"), true), std::nullopt);
    // The row count tells the two folders apart, as the closed one has 2 rows and this one has 1.
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && p->model().rowCount() == 1; }));
    EXPECT_FALSE(p->status().text().contains(unreadable)) << p->status().text().toStdString();
    ::chmod(closed.c_str(), 0755);
}

} // namespace
} // namespace vf
