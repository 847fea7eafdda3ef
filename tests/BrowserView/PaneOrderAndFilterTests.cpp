/*
 * Checks which rows a pane shows, and in what order, while filters, sorting and folder reads
 * overlap. The listing keeps all entries in nodes() and the ones shown in rows(); a filter or a
 * sort changes the rows, and the model has to follow without losing the selection. Large listings
 * are matched and sorted in the background, so those tests use 2500 entries or more and wait for
 * the result, while small ones are checked straight after the action. Scripted folders, gates and
 * held media reads fix the moment at which data arrives.
 */
#include "PaneViewFixtures.h"
#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneSorting.h"
#include "TestSupport/BackgroundSettled.h"

#include "../Browser/PaneModelFixtures.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListColumns.h"
#include "TestSupport/RunTask.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace vf {
namespace {

using test::waitUntil;

class PaneOrderTest : public test::PaneViewTest {};

// Makes count entries named through a printf format that takes one integer. The filter tests rely
// on no such name matching "zq", so a new format has to keep clear of those letters.
std::vector<FileEntry> items(int count, const char* format)
{
    return test::scriptedItems(count, format);
}

// Looks in the rows that are shown, not in all nodes, so an entry that is loaded but filtered out
// gives false.
bool shows(const BrowserViewController& pane, const std::string& name)
{
    // The cast is only there to call listing() on a const pane; nothing is changed through it.
    const FileNodes& rows = const_cast<BrowserViewController&>(pane).listing().rows();
    return std::ranges::any_of(rows, [&](const auto& node) { return node->entry.name() == name; });
}

// Above 2000 entries a listing that arrives under a filter is matched in a task: the apply
// returns with the old rows and a running match, keeps the pending selection, and the match
// brings in the new entry.
TEST_F(PaneOrderTest, ALargeListingUnderAFilterIsMatchedInATask)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    // With zq-one this makes 2501 entries, above the limit at which matching moves to a task.
    std::vector<FileEntry> entries = items(2500, "item%04d");
    entries.push_back(test::file("/scripted/zq-one"));
    script->batches = {test::batchOf(script->folder, entries, true)};
    auto p = pane(test::scriptedReader(script));
    // The tester follows the model's signals from here on and aborts the run if a row change is
    // announced wrongly.
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    p->filtering().match(QStringLiteral("zq"), false);
    // filter() gives the text whose result is in the rows; a match still running shows in
    // matchingText() instead.
    ASSERT_TRUE(waitUntil([&] { return p->listing().filter() == "zq"; }));
    ASSERT_EQ(names(*p), QStringList {"zq-one"});

    entries.push_back(test::file("/scripted/zq-late"));
    script->batches = {test::batchOf(script->folder, entries, true)};
    // The wanted entry is loaded by the refresh but not yet shown when the listing is applied. If
    // the request were dropped at that point, nothing would be left to select once the match
    // brings the row in.
    p->pending.selection = std::vector<URL> {URL::fileURL("/scripted/zq-late")};
    // Each of these three starts with the opposite of what is expected, so the test also fails if
    // the hook below never runs.
    std::optional<QString> matchingWhenApplied;
    bool lateShownWhenApplied = true;
    bool pendingKept = false;
    // The hook runs inside the content change, which is the one moment when the new listing is in
    // place and its match has not landed.
    window.duringContentChange = [&](BrowserViewController& pane) {
        matchingWhenApplied = pane.filtering().matchingText();
        lateShownWhenApplied = shows(pane, "zq-late");
        pendingKept = pane.pending.selection.has_value();
    };
    p->reads().refresh(false);
    // 2502 counts all nodes: the 2501 from before and zq-late. The shown rows are still the old
    // ones here.
    ASSERT_TRUE(waitUntil([&] { return p->listing().nodes().size() == 2502; }));
    EXPECT_EQ(matchingWhenApplied, QStringLiteral("zq"));
    EXPECT_FALSE(lateShownWhenApplied);
    EXPECT_TRUE(pendingKept);
    ASSERT_TRUE(waitUntil([&] { return shows(*p, "zq-late"); }));
    EXPECT_EQ(p->model().rowCount(), 2);
    EXPECT_EQ(p->listing().filter(), "zq");
}

// A filter typed while a big folder streams in: the matches among the rows that arrive later
// join the filtered rows by the end of the read, ranked as the filter ranks them, with the
// capsule's count and the row the typing selected kept.
TEST_F(PaneOrderTest, AFilterTypedWhileABigFolderStreamsInTakesTheMatchesThatArrive)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    // Takes the entries by value and adds one name, so each batch carries exactly one entry that
    // the filter matches.
    const auto with = [](std::vector<FileEntry> entries, const char* name) {
        entries.push_back(test::file(std::string("/scripted/") + name));
        return entries;
    };
    // The matches arrive as zq-2, zq-10, zq-1, zq, which is not their rank. Rows merely appended
    // in order of arrival would fail the check at the end.
    script->batches = {test::batchOf(script->folder, with(items(2500, "item%04d"), "zq-2"), false),
                       test::batchOf(script->folder, with(items(800, "more%04d"), "zq-10"), false),
                       test::batchOf(script->folder, with(items(800, "next%04d"), "zq-1"), false),
                       test::batchOf(script->folder, with(items(800, "last%04d"), "zq"), true)};
    // Holds back everything after the first batch, so the filter is typed while only 2501 rows are
    // there.
    script->gateAfterFirst = PaneTask::make();
    auto p = pane(test::scriptedReader(script));
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 2501; }));
    ASSERT_TRUE(p->loading().hasPartialListing);

    p->outline()->setFocus();
    // The keys go to the list itself: typing there starts the filter, with no field to open first.
    QTest::keyClicks(p->outline(), "zq");
    // Both parts are needed: the filter has to be in the rows, and no newer match may still be
    // running for the second letter.
    ASSERT_TRUE(waitUntil([&] { return p->listing().filter() == "zq" && !p->filtering().matchingText(); }));
    ASSERT_EQ(names(*p), QStringList {"zq-2"});
    ASSERT_EQ(p->selectedURLs(), std::vector<URL> {URL::fileURL("/scripted/zq-2")});

    script->gateAfterFirst->markFinished();
    // The read and the match end separately, so the wait covers both as well as the number of
    // rows.
    ASSERT_TRUE(waitUntil([&] {
        return p->loading().isLoaded && !p->loading().hasPartialListing && !p->filtering().matchingText()
            && p->model().rowCount() == 4;
    }));
    // 2501 entries from the first batch and 3 * 801 from the others make 4904; the filter hides
    // nodes but does not drop them.
    EXPECT_EQ(p->listing().nodes().size(), 4904u);
    // An exact match ranks first, and the numbers compare as numbers, which puts zq-2 before
    // zq-10.
    EXPECT_EQ(names(*p), (QStringList {"zq", "zq-1", "zq-2", "zq-10"}));
    EXPECT_EQ(p->filterPill()->countLabel()->text(), "4 matches");
    // The selected zq-2 moves from row 0 to row 2. The selection follows the item and does not
    // jump to zq, now the best match.
    EXPECT_EQ(p->selectedURLs(), std::vector<URL> {URL::fileURL("/scripted/zq-2")});
}

// A match started by a listing does not land once the pane has moved to another folder.
TEST_F(PaneOrderTest, AMatchOfALargeListingIsDroppedWhenThePaneMovesOn)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    std::vector<FileEntry> entries = items(2500, "item%04d");
    entries.push_back(test::file("/scripted/zq-one"));
    script->batches = {test::batchOf(script->folder, entries, true)};
    auto p = pane(test::scriptedReader(script));
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    p->filtering().match(QStringLiteral("zq"), false);
    ASSERT_TRUE(waitUntil([&] { return p->listing().filter() == "zq"; }));

    bool matchingWhenApplied = false;
    // Moves the pane away from inside the content change, while the match for the refreshed
    // listing is still running. The batches are replaced before load(), so the new read finds only
    // the entry "other".
    window.duringContentChange = [&](BrowserViewController& pane) {
        matchingWhenApplied = pane.filtering().matchingText().has_value();
        script->batches = {test::batchOf(script->folder, {test::file("/scripted/other")}, true)};
        pane.reads().load(URL::fileURL("/elsewhere", true));
    };
    entries.push_back(test::file("/scripted/zq-late"));
    script->batches = {test::batchOf(script->folder, entries, true)};
    p->reads().refresh(false);
    // This can hold before the old match has finished, so the names are checked again once the
    // background work is done.
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && names(*p) == QStringList {"other"}; }));
    EXPECT_TRUE(matchingWhenApplied);
    // The dropped match runs on a pool and would come back here.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(names(*p), QStringList {"other"});
    // The filter belonged to the folder that was left, so the new one starts without it.
    EXPECT_TRUE(p->listing().filter().isEmpty());
}

// A header click on a big listing: the order is found away from the main thread and swapped in,
// the order the rule gives (equal sizes by name), with the selection kept and no reset.
TEST_F(PaneOrderTest, AHeaderClickOnABigListingReordersItAndKeepsTheSelection)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    std::vector<FileEntry> entries;
    for (int i = 0; i < 2500; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "item%04d", i);
        // 7919 shares no factor with 1000, so the sizes run through all of 0 to 999 and repeat
        // after 1000 entries. item0001, item1001 and item2001 all get 919, for example, and such
        // ties have to be settled by name.
        entries.push_back(test::file(std::string("/scripted/") + name, (i * 7919) % 1000));
    }
    script->batches = {test::batchOf(script->folder, entries, true)};
    auto p = pane(test::scriptedReader(script));
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    const QStringList byName = names(*p);
    // This entry has size 46, the same as item0234 and item2234, so it sits inside a tie when
    // sorted by size.
    const URL chosen = URL::fileURL("/scripted/item1234");
    p->select({chosen}, false);

    // The expected order comes from the ordering rule itself, applied to a copy. The false in the
    // sort key means descending, as the first click on the size column puts the largest first.
    std::vector<FileEntry> bySize = entries;
    const BrowserOrdering::SizeOf size = [](const FileEntry& e) -> std::int64_t { return e.size().value_or(0); };
    std::stable_sort(bySize.begin(), bySize.end(), [&](const FileEntry& a, const FileEntry& b) {
        return BrowserOrdering::order(a, b, {SortKey::size, false}, true, size, {}, {});
    });
    QStringList expected;
    for (const auto& e : bySize)
        expected.push_back(e.displayName());
    // If both orders were equal, the clicks below would prove nothing.
    ASSERT_NE(expected, byName);

    QHeaderView* header = p->outline()->header();
    // Finds the section by column name and clicks just inside its left edge. The event goes to the
    // viewport, where a header takes its mouse input.
    const auto click = [&](const char* column) {
        const int section = ListColumns::indexOf(QString::fromLatin1(column));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    // Made after the load, so only resets caused by sorting are counted.
    QSignalSpy resets(&p->model(), &QAbstractItemModel::modelReset);
    for (const auto& [column, order] : {std::pair {"size", expected}, std::pair {"name", byName}}) {
        click(column);
        // The indicator has to move with the click itself; only the rows may come later.
        EXPECT_EQ(header->sortIndicatorSection(), ListColumns::indexOf(QString::fromLatin1(column)));
        ASSERT_TRUE(waitUntil([&] { return names(*p) == order; })) << column;
        EXPECT_EQ(resets.count(), 0) << column;
        EXPECT_EQ(p->selectedURLs(), std::vector<URL> {chosen}) << column;
    }
}

// Sorting from the header and switching folders first reorder the rows in place: the model stays
// consistent, nothing is reset, and the selection and an expanded folder stay.
TEST_F(PaneOrderTest, SortingFromTheHeaderAndFoldersFirstReorderInPlace)
{
    test::TempTree folder;
    // The sizes fall as the names rise: big.bin 3000, mid.txt 2000, small.txt 1000. Largest first
    // therefore looks the same as sorting by name, and only the stored column and direction tell
    // the first step from no change.
    folder.file("small.txt", std::string(1000, 'x'));
    folder.file("big.bin", std::string(3000, 'x'));
    folder.file("mid.txt", std::string(2000, 'x'));
    folder.file("Sub/inner");
    auto p = pane(DirectoryReader(CopyProviders()));
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_EQ(names(*p), (QStringList {"Sub", "big.bin", "mid.txt", "small.txt"}));
    p->outline()->expand(p->model().index(0, 0));
    // The children of Sub are read after it is expanded, so the steps start only once its one row
    // is there.
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount(p->model().index(0, 0)) == 1; }));
    const URL mid = URL::fileURL(folder.path("mid.txt"));
    p->select({mid}, false);

    QHeaderView* header = p->outline()->header();
    const auto click = [&](const char* column) {
        const int section = ListColumns::indexOf(QString::fromLatin1(column));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    // One action with the row order it has to give and the sort settings it has to leave in the
    // preferences.
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList order;
        QString storedColumn;
        bool storedAscending;
    };
    const std::vector<Step> steps {
        {"size, largest first", [&] { click("size"); }, {"Sub", "big.bin", "mid.txt", "small.txt"}, "size", false},
        {"size again, smallest first", [&] { click("size"); }, {"Sub", "small.txt", "mid.txt", "big.bin"}, "size", true},
        {"name", [&] { click("name"); }, {"Sub", "big.bin", "mid.txt", "small.txt"}, "name", true},
        {"folders among files", [&] { prefs.setFoldersFirst(false); }, {"big.bin", "mid.txt", "small.txt", "Sub"},
         "name", true},
    };
    QSignalSpy resets(&p->model(), &QAbstractItemModel::modelReset);
    for (const Step& step : steps) {
        step.act();
        // No wait comes before this check: a listing this small has to be reordered within the
        // action itself.
        EXPECT_EQ(names(*p), step.order) << step.what;
        EXPECT_EQ(resets.count(), 0) << step.what;
        EXPECT_EQ(prefs.sortColumn(), step.storedColumn) << step.what;
        EXPECT_EQ(prefs.sortAscending(), step.storedAscending) << step.what;
        ASSERT_EQ(p->selectedURLs().size(), 1u) << step.what;
        EXPECT_EQ(p->selectedURLs().front(), mid) << step.what;
        // The node is looked up by URL and its index asked for again at each step, because the row
        // of Sub changes from 0 to 3 in the last one.
        const auto sub = p->listing().node(URL::fileURL(folder.path("Sub"), true));
        ASSERT_TRUE(sub) << step.what;
        EXPECT_TRUE(p->outline()->isExpanded(p->model().indexOf(sub.get()))) << step.what;
        EXPECT_EQ(header->sortIndicatorSection(), ListColumns::indexOf(step.storedColumn)) << step.what;
    }
    // Folders first re-reads the folder as well; the read keeps the order, selection and expansion,
    // and changes no row (nothing changed on disk).
    ASSERT_TRUE(p->loading().reads().task());
    // The end of the read does not mean that its background work is over, so that is waited for
    // separately before the final checks.
    ASSERT_TRUE(waitUntil([&] { return !p->loading().reads().task() && !p->loading().hasPartialListing; }));
    ASSERT_TRUE(test::backgroundSettled());
    // The count covers all four steps and the read that followed them.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(names(*p), (QStringList {"big.bin", "mid.txt", "small.txt", "Sub"}));
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    EXPECT_EQ(p->selectedURLs().front(), mid);
}

} // namespace
} // namespace vf

#include "../Browser/MediaFixtures.h"

namespace vf {
namespace {

// Sorted by width, the rows move when the widths arrive; a resort that comes due while a name is
// edited waits for the edit to end, so the edited row does not move under the editor.
TEST_F(PaneOrderTest, AResortDueDuringARenameWaitsForTheEditToEnd)
{
    test::TempTree folder;
    // The files are empty because their widths come from the held reads, not from their contents.
    for (const char* name : {"a.png", "b.png", "c.png"})
        folder.file(name, "");
    // With no column hidden, the width column is part of the list that is sorted and read below.
    prefs.setHiddenListColumns({});
    prefs.setSortColumn(QStringLiteral("width"));
    prefs.setSortAscending(true);
    auto reads = std::make_shared<test::HeldReads>();
    BrowserServices::Parts parts;
    // Each request for media details is held in reads until the test answers it, so the widths
    // cannot arrive before the editor is open.
    parts.mediaReader = [reads](FileEntry entry, CancelToken) { return test::heldRead(reads, std::move(entry)); };
    // The media reader goes in with the service parts, so the pane is built by hand here, and its
    // delegate, size and visibility have to be set as well.
    auto p = std::make_unique<BrowserViewController>(services.make(std::nullopt, std::move(parts)), nullptr,
                                                     test::kNoApplications);
    p->setDelegate(&window);
    // Stands in for the rename operation: without one no editor opens.
    QObject::connect(p.get(), &BrowserViewController::renameCommitted, [](const URL&, const std::string&) {});
    p->view()->resize(900, 400);
    p->view()->show();
    p->reads().load(URL::fileURL(folder.root(), true));
    // All three requests have to be there before they are answered by index. With no widths known
    // yet, the rows stand in name order.
    ASSERT_TRUE(waitUntil([&] { return reads->started.size() == 3; }));
    ASSERT_EQ(names(*p), (QStringList {"a.png", "b.png", "c.png"}));

    p->nameEditor().beginRename(URL::fileURL(folder.path("b.png")));
    ASSERT_NE(editorOf(*p), nullptr);
    // The newest request is read first: c, b, a.
    std::map<std::string, int> width {{"a.png", 300}, {"b.png", 200}, {"c.png", 100}};
    // Each answer is looked up by the name in the request, so every file gets its own width
    // whatever the order of the requests. The widths fall as the names rise, which makes the
    // sorted order the exact reverse: c.png 100, b.png 200, a.png 300.
    for (std::size_t i = 0; i < reads->started.size(); ++i)
        reads->answer(i, MediaInfo {width.at(reads->started[i]), std::nullopt, std::nullopt});
    // The flag shows that the resort has come due and is being held; without this wait, unchanged
    // rows could just mean that it was not due yet.
    ASSERT_TRUE(waitUntil([&] { return p->sorting().resorting().heldForEditing; }));
    EXPECT_EQ(names(*p), (QStringList {"a.png", "b.png", "c.png"}));
    // Only the move is held back: the cell of a.png, still in row 0, already shows its new width.
    EXPECT_EQ(p->model().data(p->model().index(0, ListColumns::indexOf(QStringLiteral("width")))).toString(), "300");

    QTest::keyClick(editorOf(*p), Qt::Key_Escape);
    // Ending the edit runs the held resort at once, so the new order is checked without a wait.
    EXPECT_FALSE(p->sorting().resorting().heldForEditing);
    EXPECT_EQ(names(*p), (QStringList {"c.png", "b.png", "a.png"}));
}

} // namespace
} // namespace vf
