// A folder streaming into a pane: each batch goes in as rows inserted in place (in a long list as
// one change), names are keyed once, a list the user did not scroll keeps its top, a re-read changes only the rows that
// changed, and sorting by size or date collates no name.
#include "Browser/BatchPacing.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/OutlineRows.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneSorting.h"
#include "Support/Collation.h"

#include "../Browser/PaneModelFixtures.h"
#include "PaneViewFixtures.h"
#include "TestSupport/RunTask.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace vf {
namespace {

using test::batchOf;
using test::waitUntil;

class PaneStreamingTest : public test::PaneViewTest {};

std::vector<FileEntry> items(int from, int to, const char* format)
{
    std::vector<FileEntry> entries;
    for (int i = from; i < to; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, format, i);
        entries.push_back(test::file(std::string("/scripted/") + name));
    }
    return entries;
}

QStringList sortedNames(std::vector<std::vector<FileEntry>> batches)
{
    QStringList all;
    for (const auto& batch : batches) {
        for (const auto& entry : batch)
            all << QString::fromStdString(entry.name());
    }
    std::sort(all.begin(), all.end(), [](const QString& a, const QString& b) {
        return Collation::localizedStandardCompare(a, b) < 0;
    });
    return all;
}

// Three batches whose rows interleave: the later ones go in between the rows already shown.
std::vector<std::vector<FileEntry>> interleaved()
{
    return {items(0, 300, "f%04d0"), items(0, 300, "f%04d1"), items(0, 300, "f%04d2")};
}

TEST_F(PaneStreamingTest, LaterBatchesInsertOnlyTheirRowsAndKeyEachNameOnce)
{
    const auto batches = interleaved();
    auto script = std::make_shared<test::ScriptedFolder>();
    script->batches = {batchOf(script->folder, batches[0], false), batchOf(script->folder, batches[1], false),
                       batchOf(script->folder, batches[2], true)};
    script->gateAfterFirst = PaneTask::make();
    auto p = pane(test::scriptedReader(script));
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const std::uint64_t keysBefore = Collation::keysMade();
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 300; }));

    QSignalSpy resets(&p->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&p->model(), &QAbstractItemModel::rowsInserted);
    int insertedRows = 0;
    QObject::connect(&p->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { insertedRows += last - first + 1; });
    script->gateAfterFirst->markFinished();
    // The model tester walks the whole model on each of the 1,200 insert signals: under the
    // address sanitizer that alone takes several seconds, past the default hang guard.
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }, std::chrono::seconds(60)));

    EXPECT_EQ(resets.count(), 0) << "no reset after the first batch";
    EXPECT_EQ(insertedRows, 600) << "the rows of the later batches, and only those";
    EXPECT_EQ(inserts.count(), 600) << "every new row sits between two shown ones";
    EXPECT_EQ(names(*p), sortedNames(batches));
    EXPECT_EQ(p->listing().nodes().size(), 900u);
    // One key per name, made with the batches; the pane made none.
    EXPECT_EQ(Collation::keysMade() - keysBefore, 900u);
}

// A long list takes a later batch as one layout change, not a signal per new row: the rows end
// in order, the row at the top of a scrolled list stays where it was and the row the user made
// current stays current (a selection has rows go in run by run).
TEST_F(PaneStreamingTest, ALongListTakesALaterBatchAsOneChangeAndKeepsWhatTheUserHad)
{
    const int shown = OutlineRows::kOneChangeFrom;
    const std::vector<std::vector<FileEntry>> batches {items(0, shown, "f%06d0"), items(0, 3000, "f%06d5")};
    auto script = std::make_shared<test::ScriptedFolder>();
    script->batches = {batchOf(script->folder, batches[0], false), batchOf(script->folder, batches[1], true)};
    script->gateAfterFirst = PaneTask::make();
    auto p = pane(test::scriptedReader(script));
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == shown; }, std::chrono::seconds(60)));
    FileOutlineView* outline = p->outline();
    ASSERT_TRUE(waitUntil([&] { return outline->verticalScrollBar()->maximum() > 0; }));
    // Current without a selection, as keyboard focus moved by Ctrl+arrow leaves it.
    const auto currentNode = p->model().rows()[10];
    outline->selectionModel()->setCurrentIndex(p->model().indexOf(currentNode.get()), QItemSelectionModel::NoUpdate);
    outline->verticalScrollBar()->setValue(outline->verticalScrollBar()->maximum() / 2);
    ASSERT_GT(outline->verticalScrollBar()->value(), 0);
    const QModelIndex top = outline->indexAt(QPoint(1, 1));
    const auto topNode = p->model().node(top);
    ASSERT_TRUE(topNode);
    const int topY = outline->visualRect(top).top();

    QSignalSpy resets(&p->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&p->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy layouts(&p->model(), &QAbstractItemModel::layoutChanged);
    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; },
                          std::chrono::seconds(60)));

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(names(*p), sortedNames(batches));
    EXPECT_EQ(p->model().node(outline->currentIndex()), currentNode);
    EXPECT_EQ(outline->visualRect(p->model().indexOf(topNode.get())).top(), topY);
    EXPECT_TRUE(p->selectedURLs().empty());
    // The list walks and places its rows as a list laid out afresh.
    const QModelIndex added = p->model().indexOf(p->listing().node(URL::fileURL("/scripted/f0020005")).get());
    ASSERT_TRUE(added.isValid());
    const QRect placed = outline->visualRect(added);
    outline->doItemsLayout();
    EXPECT_EQ(outline->visualRect(added), placed);
    EXPECT_EQ(outline->indexBelow(p->model().index(0, 0)), p->model().index(1, 0));
}

// The first rows shown are the folder's first rows, also when later batches bring rows that
// sort before them; a list the user scrolled keeps its first visible row where it was (see
// AProgressiveReadInsertsRowsInPlaceAndSelectsTheLateItem).
TEST_F(PaneStreamingTest, AListTheUserDidNotScrollKeepsShowingTheTop)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    script->batches = {batchOf(script->folder, items(0, 300, "m%04d"), false),
                       batchOf(script->folder, items(0, 300, "c%04d"), false),
                       batchOf(script->folder, items(0, 300, "a%04d"), true)};
    auto p = pane(test::scriptedReader(script));
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    FileOutlineView* outline = p->outline();
    outline->doItemsLayout();
    EXPECT_EQ(outline->verticalScrollBar()->value(), 0);
    const auto top = p->model().node(outline->indexAt(QPoint(1, 1)));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->entry.name(), "a0000");
}

// A long read streams in as the loader hands it over. Each hand-over lays out again the rows
// after its first new one, so it brings rows in proportion to those shown: the rows it lays out
// stay a bounded multiple of the rows it brings as the list grows to 200,000, where batches
// handed over one by one would lay out the whole list for each; batches that land after the
// rows shown lay out their own rows alone.
TEST_F(PaneStreamingTest, AHandOverOfALongReadLaysOutABoundedNumberOfRowsPerRowItBrings)
{
    constexpr int batchSize = 2'048;
    constexpr int batches = 100;
    struct Case {
        const char* name;
        const char* format;   // of the i-th name of batch b
        bool batchFirst;      // the format takes the batch's number first
    };
    const std::vector<Case> cases {
        {"landing all over the rows shown", "n%05d-%03d", false},
        {"landing after the rows shown", "n%03d-%05d", true},
    };
    for (const Case& c : cases) {
        auto script = std::make_shared<test::ScriptedFolder>();
        for (int b = 0; b < batches; ++b) {
            std::vector<FileEntry> entries;
            for (int i = 0; i < batchSize; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, c.format, c.batchFirst ? b : i, c.batchFirst ? i : b);
                entries.push_back(test::file(std::string("/scripted/") + name));
            }
            script->batches.push_back(batchOf(script->folder, std::move(entries), b + 1 == batches));
        }
        auto p = pane(test::scriptedReader(script));
        FileOutlineView* outline = p->outline();
        ASSERT_TRUE(outline);
        // Rows shown and rows laid out so far, each time rows begin to change: the hand-over
        // before is over by then.
        struct Seen {
            int rows;
            std::size_t laidOut;
        };
        std::vector<Seen> seen;
        const auto note = [&] { seen.push_back({p->model().rowCount(), OutlineRows::rowsLaidOut(*outline)}); };
        QObject::connect(&p->model(), &QAbstractItemModel::layoutAboutToBeChanged, note);
        QObject::connect(&p->model(), &QAbstractItemModel::rowsAboutToBeInserted, note);
        p->reads().load(script->folder);
        ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; },
                              std::chrono::seconds(120)))
            << c.name;
        ASSERT_EQ(p->model().rowCount(), batchSize * batches) << c.name;
        note();

        struct HandOver {
            int rowsBefore, brought;
            std::size_t laidOut;
        };
        std::vector<HandOver> handOvers;
        std::size_t last = 0;   // where the hand-over before ended
        for (std::size_t i = 1; i < seen.size(); ++i) {
            if (seen[i].laidOut == seen[i - 1].laidOut)
                continue;   // still the same hand-over: nothing was laid out since
            handOvers.push_back({seen[last].rows, seen[i].rows - seen[last].rows, seen[i].laidOut - seen[last].laidOut});
            last = i;
        }
        ASSERT_GT(handOvers.size(), 10u) << c.name;
        std::size_t checked = 0;
        for (std::size_t i = 0; i < handOvers.size(); ++i) {
            const HandOver& h = handOvers[i];
            if (c.batchFirst) {
                EXPECT_EQ(h.laidOut, std::size_t(h.brought)) << c.name << ": " << h.brought << " rows into " << h.rowsBefore;
                continue;
            }
            EXPECT_LE(h.laidOut, std::size_t(h.rowsBefore + h.brought)) << c.name;
            // The read's last batch goes at once, however few rows it brings.
            if (std::size_t(h.rowsBefore) < BatchPacing::kPacedFrom || i + 1 == handOvers.size())
                continue;
            ++checked;
            EXPECT_LE(h.laidOut, (BatchPacing::kRowsMovedPerJoined + 1) * std::size_t(h.brought))
                << c.name << ": " << h.brought << " rows into " << h.rowsBefore;
        }
        if (!c.batchFirst) {
            EXPECT_GE(checked, 3u) << c.name;
        }
        // Every row is where a fresh layout puts it.
        const int count = p->model().rowCount();
        for (const int row : {0, 1, count / 2, count - 1}) {
            const QModelIndex index = p->model().index(row, 0);
            const QRect placed = outline->visualRect(index);
            outline->doItemsLayout();
            EXPECT_EQ(outline->visualRect(index), placed) << c.name << " row " << row;
        }
    }
}

// A watcher's re-read of a big folder with one file more and one file less inserts and removes
// one row each and redraws the changed one: no reset, the selection and the scroll stay.
TEST_F(PaneStreamingTest, AReReadChangesOnlyTheRowsThatChanged)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    std::vector<FileEntry> entries = items(0, 3000, "f%04d");
    script->batches = {batchOf(script->folder, entries, true)};
    auto p = pane(test::scriptedReader(script));
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && p->model().rowCount() == 3000; }));
    const URL selected = URL::fileURL("/scripted/f2000");
    p->select({selected}, true);
    const int scrolled = p->outline()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    const auto kept = p->listing().node(selected);

    entries.erase(entries.begin() + 10);                     // f0010 gone
    entries[20] = test::file("/scripted/f0021", 4096);       // f0021 written to
    entries.push_back(test::file("/scripted/f1500a"));       // a new file
    script->batches = {batchOf(script->folder, entries, true)};
    QSignalSpy resets(&p->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&p->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&p->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&p->model(), &QAbstractItemModel::dataChanged);
    p->reads().refresh(false);
    ASSERT_TRUE(waitUntil([&] { return !p->loading().reads().task(); }));

    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserts.count(), 1);
    EXPECT_EQ(inserts[0][1].toInt(), 1500);
    ASSERT_EQ(removals.count(), 1);
    EXPECT_EQ(removals[0][1].toInt(), 10);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(p->model().node(changes[0][0].toModelIndex())->entry.size(), 4096);
    EXPECT_EQ(p->model().rowCount(), 3000);
    EXPECT_FALSE(p->listing().node(URL::fileURL("/scripted/f0010")));
    EXPECT_EQ(p->listing().node(selected), kept) << "the node of an unchanged item stays";
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    EXPECT_EQ(p->selectedURLs().front(), selected);
    EXPECT_EQ(p->outline()->verticalScrollBar()->value(), scrolled);
}

// Sorting by size or date compares the values in the entries and the names' keys kept from
// the read: no name is collated again. Sorting by name back uses the same keys.
TEST_F(PaneStreamingTest, HeaderClicksCollateNoNameAgain)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    std::vector<FileEntry> entries;
    const auto date = [](int seconds) { return FileEntry::Date(std::chrono::seconds(seconds)); };
    entries.push_back(test::entryOf({"/scripted/b", false, 30, false, std::nullopt, "Document", date(10)}));
    entries.push_back(test::entryOf({"/scripted/a", false, 10, false, std::nullopt, "Document", date(30)}));
    entries.push_back(test::entryOf({"/scripted/c", false, 20, false, std::nullopt, "Document", date(20)}));
    script->batches = {batchOf(script->folder, entries, true)};
    auto p = pane(test::scriptedReader(script));
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && p->model().rowCount() == 3; }));

    struct Step {
        SortKey key;
        bool ascending;
        QStringList order;
    };
    const Step steps[] = {{SortKey::size, false, {"b", "c", "a"}},
                          {SortKey::modified, false, {"a", "c", "b"}},
                          {SortKey::modified, true, {"b", "c", "a"}},
                          {SortKey::name, true, {"a", "b", "c"}}};
    for (const Step& step : steps) {
        const std::uint64_t keys = Collation::keysMade();
        p->sorting().applySort(step.key, step.ascending, false);
        EXPECT_EQ(names(*p), step.order) << step.key.rawValue().toStdString();
        EXPECT_EQ(Collation::keysMade(), keys) << step.key.rawValue().toStdString();
    }
}

// Items whose names, dates and kinds interleave over three batches, folders among them; dates
// and kinds repeat, so the names break ties.
std::vector<std::vector<FileEntry>> mixedBatches()
{
    std::vector<std::vector<FileEntry>> batches(3);
    for (int i = 0; i < 600; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d", (i * 7919) % 600);
        const bool folder = i % 37 == 0;
        const QString kind = folder ? QStringLiteral("Folder") : QStringLiteral("Kind %1").arg(i % 5);
        const auto date = FileEntry::Date(std::chrono::seconds((i * 104729) % 400));
        batches[std::size_t(i % 3)].push_back(
            test::entryOf({std::string("/scripted/") + name, folder, 10, false, std::nullopt, kind, date}));
    }
    return batches;
}

QStringList namesInOrder(std::vector<FileEntry> entries, BrowserOrdering::Choice choice, bool foldersFirst)
{
    std::sort(entries.begin(), entries.end(), [&](const FileEntry& a, const FileEntry& b) {
        return BrowserOrdering::order(a, b, choice, foldersFirst, {}, {}, {});
    });
    QStringList names;
    for (const FileEntry& entry : entries)
        names << QString::fromStdString(entry.name());
    return names;
}

QCoro::Task<Listing> withItem(QCoro::Task<Listing> read, FileEntry item)
{
    Listing listing = co_await std::move(read);
    listing.entries.push_back(std::move(item));
    co_return listing;
}

// A sort chosen while a folder streams in reorders the rows shown and the read goes on in the
// new order: no whole read of the folder, every item once and in the new order at the end, the
// selection and the current row kept. A change reported meanwhile is read once the stream ends.
TEST_F(PaneStreamingTest, ASortChosenWhileStreamingReordersTheRowsAndTheReadGoesOnInIt)
{
    struct Case {
        BrowserOrdering::Choice choice;
        bool changed;
    };
    const Case cases[] = {{{SortKey::modified, false}, false},
                          {{SortKey::kind, true}, true},
                          {{SortKey::name, false}, false},
                          {{SortKey::fileExtension, true}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.key.rawValue().toStdString());
        const auto batches = mixedBatches();
        auto script = std::make_shared<test::ScriptedFolder>();
        script->batches = {batchOf(script->folder, batches[0], false), batchOf(script->folder, batches[1], false),
                           batchOf(script->folder, batches[2], true)};
        script->gateAfterFirst = PaneTask::make();
        // The folder as read whole has one item more: the change.
        const FileEntry added = test::file("/scripted/added.txt", 1);
        DirectoryReader reader = test::scriptedReader(script);
        reader.read = [read = reader.read, added](URL folder, bool hidden, ApplicationsFolders apps,
                                                  CancelToken token) {
            return withItem(read(std::move(folder), hidden, std::move(apps), std::move(token)), added);
        };
        auto p = pane(reader);
        p->reads().load(script->folder);
        ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 200; }));
        std::vector<URL> chosen {p->model().rows()[3]->entry.url(), p->model().rows()[150]->entry.url()};
        std::ranges::sort(chosen, {}, [](const URL& url) { return url.path(); });
        p->select(chosen, false);
        const auto current = p->model().rows()[77];
        QItemSelectionModel* selection = p->outline()->selectionModel();
        selection->setCurrentIndex(p->model().indexOf(current.get()), QItemSelectionModel::NoUpdate);

        p->sorting().applySort(c.choice.key, c.choice.ascending, false);
        const bool foldersFirst = prefs.foldersFirst();
        ASSERT_TRUE(waitUntil([&] { return names(*p) == namesInOrder(batches[0], c.choice, foldersFirst); }));
        if (c.changed)
            p->reads().folderChanged();
        script->gateAfterFirst->markFinished();
        ASSERT_TRUE(waitUntil([&] {
            return p->loading().isLoaded && !p->loading().hasPartialListing && !p->loading().reads().task()
                   && p->listing().nodes().size() == (c.changed ? 601u : 600u);
        }));

        std::vector<FileEntry> all;
        for (const auto& batch : batches)
            all.insert(all.end(), batch.begin(), batch.end());
        if (c.changed)
            all.push_back(added);
        EXPECT_EQ(names(*p), namesInOrder(all, c.choice, foldersFirst));
        EXPECT_EQ(script->reads, c.changed ? 1 : 0) << "read whole again only for the change";
        EXPECT_EQ(script->streams, 1);
        std::vector<URL> selected = p->selectedURLs();
        std::ranges::sort(selected, {}, [](const URL& url) { return url.path(); });
        EXPECT_EQ(selected, chosen);
        EXPECT_EQ(p->model().node(p->outline()->currentIndex()), current);
    }
}

} // namespace
} // namespace vf
