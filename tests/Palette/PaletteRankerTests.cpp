/*
 * Exercises the ranker from typed text to ordered rows, including the rows that arrive later. A
 * test fills source, sets the callbacks it needs and calls rank, which scores the source rows at
 * once; rows from lateItems and the check of a typed path follow through the event loop and are
 * announced by lateArrived. That is why many tests wait or drain the queue before they look at
 * results. Others cover merging of equal URLs, the row limit, mouse presses, and runs held back
 * until a path check ends.
 */
#include "Palette/PaletteRanker.h"

#include "Prefs/SettingsCatalog.h"
#include "TestSupport/Gate.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"


#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using Kind = PaletteItem::Kind;

// fixedScore is left unset, so these rows are ranked by how well the text matches them.
PaletteItem item(const QString& title, Kind kind, int boost, const QString& subtitle = {},
                 const QStringList& keywords = {})
{
    PaletteItem row;
    row.title = title;
    row.kind = kind;
    row.boost = boost;
    row.subtitle = subtitle;
    row.keywords = keywords;
    return row;
}

// A setting row as the window makes it from the catalogue, with the catalogue's keywords.
PaletteItem settingRow(SettingID id)
{
    for (const SettingEntry& entry : SettingsCatalog::entries()) {
        if (entry.id == id)
            return item(entry.title, Kind::setting, 8, {}, entry.keywords);
    }
    // An id missing from the catalogue gives a blank item, which then shows up as a failed title
    // comparison in the ranking table.
    return {};
}

// The order is relied on: the merge test for late rows takes source[0] to be the hidden files
// setting.
std::vector<PaletteItem> tableItems()
{
    return {
        settingRow(SettingID::hiddenFiles),
        settingRow(SettingID::alternatingRows),
        item("Documents", Kind::folder, 4, "~"),
        item("acme", Kind::folder, 24, "~/Code/github"),
        item("New Window", Kind::action, 0),
    };
}

// In "Show hidden files" the h of "Show" comes first, yet "hid" must mark 5, 6 and 7, the unbroken
// run inside "hidden". "zebra", "dotfiles" and "github" are not found in the title but through
// keywords or the subtitle, so they rank a row without marking any letters.
TEST(PaletteRanking, TheRankingTable)
{
    const struct {
        QString text;
        QString first;
        int score;
        std::vector<int> matches;
    } cases[] = {
        {"hid", "Show hidden files", 30, {5, 6, 7}},
        {"  hid ", "Show hidden files", 30, {5, 6, 7}},
        {"zebra", "Alternating row colors", 32, {}},
        {"dotfiles", "Show hidden files", 25, {}},
        {"doc", "Documents", 62, {0, 1, 2}},
        {"github", "acme", 35, {}},
    };
    PaletteRanker ranker;
    ranker.source = tableItems();
    for (const auto& c : cases) {
        ranker.rank(c.text);
        ASSERT_FALSE(ranker.results.empty()) << c.text.toStdString();
        EXPECT_EQ(ranker.results.front().item.title, c.first) << c.text.toStdString();
        EXPECT_EQ(ranker.scored.front().score, c.score) << c.text.toStdString();
        EXPECT_EQ(ranker.results.front().matches, c.matches) << c.text.toStdString();
    }
    ranker.rank("hid");
    EXPECT_EQ(ranker.query, "hid");
    // Spaces are trimmed before the text is judged, so a text of spaces alone counts as empty and
    // also clears the rows of the previous query.
    ranker.rank("   ");
    EXPECT_TRUE(ranker.query.isEmpty());
    EXPECT_TRUE(ranker.results.empty()) << "no rows for an empty text without emptyResults";
}

TEST(PaletteRanking, TiesKeepTheOwnersOrderAndOneURLIsListedOnce)
{
    PaletteRanker ranker;
    std::vector<PaletteItem> items;
    for (const char* title : {"Beta one", "Beta two", "Beta three"})
        items.push_back(item(title, Kind::action, 0));
    // The three Projects rows spell their URLs differently but all resolve to /home/me/Projects,
    // so they compete for one place in the list.
    PaletteItem place = item("Projects", Kind::folder, 4);
    place.url = URL::fileURL("/home/me/Projects");
    PaletteItem visited = item("Projects", Kind::folder, 4);
    visited.url = URL::fileURL("/home/me/./Projects");
    PaletteItem better = item("Projects", Kind::folder, 9);
    better.url = URL::fileURL("/home/me/x/../Projects");
    items.push_back(place);
    items.push_back(visited);
    ranker.source = items;
    ranker.rank("beta");
    ASSERT_EQ(ranker.results.size(), 3u);
    EXPECT_EQ(ranker.results[0].item.title, "Beta one");
    EXPECT_EQ(ranker.results[1].item.title, "Beta two");
    EXPECT_EQ(ranker.results[2].item.title, "Beta three");

    ranker.rank("proj");
    ASSERT_EQ(ranker.results.size(), 1u);
    // Both rows have the same title, kind and boost, so nothing but their order in source decides.
    // instanceID tells which of the two survived.
    EXPECT_EQ(ranker.results[0].item.instanceID, place.instanceID) << "the first on a tie";
    // This row comes last in source but has boost 9 against 4, so score must outweigh order when
    // duplicates are merged. Ranking the same text again has to read source afresh.
    ranker.source.push_back(better);
    ranker.rank("proj");
    ASSERT_EQ(ranker.results.size(), 1u);
    EXPECT_EQ(ranker.results[0].item.instanceID, better.instanceID) << "the better scored";
}

TEST(PaletteRanking, SeventyMatchesGiveSixtyRowsNotCountingDuplicates)
{
    PaletteRanker ranker;
    // Source ends up with 75 rows for 70 URLs, because the first five are added twice. Cutting to
    // the first 60 before merging would leave only 55 distinct ones: five pairs and fifty single
    // rows.
    for (int i = 0; i < 70; ++i) {
        PaletteItem row = item(QStringLiteral("match %1").arg(i), Kind::folder, 0);
        row.url = URL::fileURL("/m/" + std::to_string(i));
        ranker.source.push_back(row);
        if (i < 5) {
            // A new instanceID makes the second row a separate item that shares only its URL with
            // the first.
            row.instanceID = QUuid::createUuid();
            ranker.source.push_back(row);
        }
    }
    ranker.rank("match");
    ASSERT_EQ(ranker.results.size(), PaletteRanker::rowLimit);
    std::set<std::string> paths;
    for (const auto& row : ranker.results)
        paths.insert(row.item.url->path());
    EXPECT_EQ(paths.size(), 60u);
}

// Late rows held until the test lets them through.
QCoro::Task<std::vector<PaletteItem>> gatedRows(test::Gate* gate, std::vector<PaletteItem> rows)
{
    // The rows are a by-value parameter, so the coroutine frame keeps its own copy while it waits
    // here.
    co_await test::Gate::passing(gate);
    co_return rows;
}

// The fixed score lets a row be listed although its title does not match the text: "late top" is
// shown for "hid" with 900.
PaletteItem lateRow(const QString& title, int score)
{
    PaletteItem row = item(title, Kind::match, 0);
    row.fixedScore = score;
    return row;
}

TEST(PaletteLateRows, TypingFasterThanTheDelayNeverAsksAndThePauseAsksOnce)
{
    PaletteRanker ranker;
    ranker.source = tableItems();
    // Must stay longer than the 100 ms between keystrokes, so that each new text arrives before
    // the wait for the previous one is over.
    ranker.lateDelay = 120ms;
    std::vector<QString> asked;
    // The gate is never opened here: the task is left waiting and dropped by the next rank.
    test::Gate never;
    ranker.lateItems = [&asked, &never](QString text, CancelToken) {
        asked.push_back(text);
        return gatedRows(&never, {});
    };
    // One keystroke every 0.1 s, the last one followed by a pause.
    const std::vector<QString> texts = {"h", "hi", "hid", "hidd", "hidde"};
    std::size_t typed = 0;
    QElapsedTimer sinceLast;
    QTimer keys;
    // Qt's default coarse timer may be off by 5 percent, which would use up 5 of the 20 ms between
    // the key interval and the delay.
    keys.setTimerType(Qt::PreciseTimer);
    keys.setInterval(100ms);
    // The timer stops itself after the fifth text, which keeps the index within texts. Restarting
    // the clock on each key leaves it measuring from the last one.
    QObject::connect(&keys, &QTimer::timeout, [&] {
        ranker.rank(texts[typed++]);
        sinceLast.start();
        if (typed == texts.size())
            keys.stop();
    });
    keys.start();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(typed, texts.size());
    EXPECT_GE(sinceLast.elapsed(), 120);
    EXPECT_EQ(asked, std::vector<QString> {"hidde"});
    // Longer than the delay, so a second request for the same pause would have turned up by now.
    EXPECT_TRUE(test::waitPastTimers(150ms));
    EXPECT_EQ(asked.size(), 1u);
}

TEST(PaletteLateRows, LateRowsForAnOldTextOrAfterCancelAreNotShown)
{
    // The same late rows are made stale in two ways: by typing another text and by cancelling.
    for (const bool cancelled : {false, true}) {
        PaletteRanker ranker;
        ranker.source = tableItems();
        test::Gate gate;
        test::Gate never;
        // Only the first text's rows come (late); the next text's never do.
        ranker.lateItems = [&gate, &never](QString text, CancelToken) {
            return text == "hid" ? gatedRows(&gate, {lateRow("late hid", 500)}) : gatedRows(&never, {});
        };
        int arrived = 0;
        ranker.lateArrived = [&arrived](std::optional<PaletteItem::ID>) { ++arrived; };
        ranker.rank("hid");
        // Lets the event loop run for the first text before that text is given up.
        ASSERT_TRUE(test::waitPastTimers(10ms));
        if (cancelled)
            ranker.cancel();
        else
            ranker.rank("zebra");
        // The rows are released only after their text is gone. The wait and the drain that follow
        // give a wrong delivery time to happen; without them arrived would be 0 simply because
        // nothing had run yet.
        gate.open();
        ASSERT_TRUE(test::waitPastTimers(10ms));
        ASSERT_TRUE(test::drainQueued(3));
        EXPECT_EQ(arrived, 0) << cancelled;
        for (const auto& row : ranker.results)
            EXPECT_NE(row.item.title, "late hid");
    }
}

TEST(PaletteLateRows, LateRowsMergeByScoreKeepingTheChosenRow)
{
    PaletteRanker ranker;
    ranker.source = tableItems();
    test::Gate gate;
    ranker.lateItems = [&gate](QString, CancelToken) {
        // The two scores enclose the 30 that the setting row gets for "hid", so the merged list
        // must put one late row above it and the other below.
        return gatedRows(&gate, {lateRow("late top", 900), lateRow("late low", 1)});
    };
    std::vector<std::optional<PaletteItem::ID>> kept;
    ranker.lateArrived = [&kept](std::optional<PaletteItem::ID> id) { kept.push_back(id); };
    const PaletteItem chosen = ranker.source[0];
    // The ranker asks the owner for the selected row through this callback, and gives the id back
    // in lateArrived so that the selection can follow its row to a new position.
    ranker.selectedIdentity = [&chosen] { return std::optional(chosen.id()); };
    ranker.rank("hid");
    // Set between rank and the opening of the gate, as if the user had moved to a row while the
    // late rows were still on their way.
    ranker.rowChosen = true;
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return !kept.empty(); }));
    EXPECT_EQ(kept.front(), chosen.id());
    ASSERT_GE(ranker.results.size(), 2u);
    EXPECT_EQ(ranker.results.front().item.title, "late top");
    EXPECT_EQ(ranker.results.back().item.title, "late low");
    EXPECT_FALSE(ranker.late());
}

TEST(PaletteTypedPath, AnExistingPathAddsItsRowAndAMissingOneNothing)
{
    test::TempTree tree;
    // Covers an existing path that is not a folder. Opening a fifo for reading normally blocks
    // until a writer appears, so a lookup that did so would not finish here.
    const std::string fifo = tree.fifo("pipe");
    const std::string folder = tree.folder("there");
    const struct {
        std::string text;
        QString subtitle;   // empty: no row
    } cases[] = {
        {folder, "Open folder"},
        {fifo, "Reveal file"},
        {tree.path("missing"), {}},
    };
    for (const auto& c : cases) {
        // Each path is tried with and without the user having chosen a row before the check came
        // back.
        for (const bool moved : {false, true}) {
            PaletteRanker ranker;
            ranker.source = tableItems();
            std::vector<URL> went;
            ranker.goToPath = [&went](const URL& url) { went.push_back(url); };
            std::vector<std::optional<PaletteItem::ID>> kept;
            ranker.lateArrived = [&kept](std::optional<PaletteItem::ID> id) { kept.push_back(id); };
            ranker.selectedIdentity = [] { return std::optional<PaletteItem::ID>(); };
            ranker.rank(QString::fromStdString(c.text));
            // rank returns while the check is still running; the path's row is not there yet.
            EXPECT_TRUE(ranker.pathLookup());
            // Has to come after rank and before the wait, since it is read when the check reports
            // back.
            ranker.rowChosen = moved;
            ASSERT_TRUE(test::waitUntil([&] { return !ranker.pathLookup(); })) << c.text;
            if (c.subtitle.isEmpty()) {
                EXPECT_TRUE(kept.empty());
                // No table row matches the text of a path either, so the list stays empty and
                // lateArrived is not called.
                EXPECT_TRUE(ranker.results.empty());
                continue;
            }
            ASSERT_EQ(kept.size(), 1u);
            ASSERT_FALSE(ranker.results.empty());
            const PaletteItem& row = ranker.results.front().item;
            EXPECT_EQ(row.kind, Kind::path);
            EXPECT_EQ(row.subtitle, c.subtitle);
            EXPECT_EQ(row.fixedScore, 1000);
            // If the user had not moved, the path's own row is named for selection. If they had,
            // the answer of selectedIdentity is passed on, which is empty here.
            EXPECT_EQ(kept.front(), moved ? std::nullopt : std::optional(row.id()));
            row.run();
            EXPECT_EQ(went, std::vector<URL> {URL::fileURL(c.text)});
        }
    }
}

TEST(PaletteTypedPath, AHomeRelativePathIsExpanded)
{
    const auto home = PaletteRanker::typedPath("~");
    ASSERT_TRUE(home);
    // Compared through the result for "~" and not with a fixed directory, so the test holds for
    // whichever account runs it.
    EXPECT_FALSE(home->path().starts_with('~'));
    const auto inside = PaletteRanker::typedPath("~/x y");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->path(), home->path() + "/x y");
    // A tilde followed by an unknown user name is no path, and neither is a bare word. An absolute
    // path is taken as typed, whether or not it exists.
    EXPECT_FALSE(PaletteRanker::typedPath("~nosuchuser-vf/x"));
    EXPECT_FALSE(PaletteRanker::typedPath("plain"));
    EXPECT_EQ(PaletteRanker::typedPath("/a/b")->path(), "/a/b");
}

TEST(PalettePresses, ThePressedItemIsClickedEvenAfterRowsReorder)
{
    PaletteRanker ranker;
    ranker.source = tableItems();
    // Every title in the table contains an e, which gives enough rows to press the third.
    ranker.rank("e");
    ASSERT_GE(ranker.results.size(), 3u);
    const QUuid pressed = ranker.results[2].item.instanceID;
    // The press remembers the item itself, not only its row number, and counts as the user
    // choosing a row.
    ranker.press(2);
    EXPECT_TRUE(ranker.rowChosen);
    std::reverse(ranker.results.begin(), ranker.results.end());
    const auto clicked = ranker.clickedItem(2, true);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->instanceID, pressed);
    // The click uses up the remembered item, so one press serves one click.
    EXPECT_FALSE(ranker.pressedItem);
    // Row 0 exists, yet the click on it is refused, because the press that began it hit no row.
    ranker.press(-1);
    EXPECT_FALSE(ranker.clickedItem(0, true)) << "a press outside the rows clicks nothing";
    // With false there was no mouse press, so the row number alone decides and a number past the
    // end gives nothing.
    const auto keyed = ranker.clickedItem(0, false);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->instanceID, ranker.results[0].item.instanceID);
    EXPECT_FALSE(ranker.clickedItem(99, false));
}

TEST(PaletteTypedPath, ARunHeldForThePathCheckRunsOnceUnlessTheTextChanged)
{
    test::TempTree tree;
    const std::string folder = tree.folder("here");
    for (const bool retyped : {false, true}) {
        PaletteRanker ranker;
        ranker.goToPath = [](const URL&) {};
        ranker.rank(QString::fromStdString(folder));
        ASSERT_TRUE(ranker.pathLookup());
        int runs = 0;
        // The check is still running, so the action is kept back and waitingRun reports it.
        ranker.afterPathLookup([&runs] { ++runs; });
        EXPECT_TRUE(ranker.waitingRun());
        // The new text is a path too, one that does not exist, so a check of its own starts and
        // the wait below is for that one. The run held for the old text must be dropped, not
        // carried over.
        if (retyped)
            ranker.rank(QString::fromStdString(folder + "x"));
        ASSERT_TRUE(test::waitUntil([&] { return !ranker.pathLookup(); }));
        // Gives a run that was wrongly kept, or called a second time, the chance to show up before
        // counting.
        ASSERT_TRUE(test::drainQueued(2));
        EXPECT_EQ(runs, retyped ? 0 : 1);
        EXPECT_FALSE(ranker.waitingRun());
        // With no check running a run is not held.
        ranker.afterPathLookup([&runs] { ++runs; });
        // The action is called on the spot, adding one to the earlier count: 0 becomes 1 after
        // retyping, 1 becomes 2 otherwise.
        EXPECT_EQ(runs, retyped ? 1 : 2);
    }
}

} // namespace
} // namespace vf
