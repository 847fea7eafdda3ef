// Select All pressed while a folder still streams in.
#include "BrowserView/FileOutlineView.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/ListColumns.h"

#include "../Browser/PaneModelFixtures.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneStatus.h"
#include "PaneViewFixtures.h"
#include "Support/Format.h"
#include "TestSupport/RunTask.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace vf {
namespace {

using test::batchOf;
using test::waitUntil;

class PaneSelectAllTest : public test::PaneViewTest {
protected:
    // Loads the folder until its first batch of 300 rows shows, then presses Ctrl+A in the list.
    template <class Pane>
    void selectAllAtTheFirstBatch(Pane& p, const test::ScriptedFolder& script)
    {
        p.reads().load(script.folder);
        ASSERT_TRUE(waitUntil([&] { return p.model().rowCount() == 300; }));
        p.outline()->setFocus();
        QTest::keyClick(p.outline(), Qt::Key_A, Qt::ControlModifier);
    }
};

std::vector<FileEntry> items(int count, const char* format)
{
    return test::scriptedItems(count, format);
}

// Three batches of 300 whose rows land between each other's, held after the first.
std::shared_ptr<test::ScriptedFolder> interleavedBatches()
{
    auto script = std::make_shared<test::ScriptedFolder>();
    script->batches = {batchOf(script->folder, items(300, "f%04d0"), false),
                       batchOf(script->folder, items(300, "f%04d1"), false),
                       batchOf(script->folder, items(300, "f%04d2"), true)};
    script->gateAfterFirst = PaneTask::make();
    return script;
}

// Ctrl+A after the first batch, then batches whose rows land between the selected ones: the rows
// that arrive are selected too, and the selection stays one block. Kept row by row, it fell into a
// piece per arriving row, and a folder of a million names left the window busy for minutes.
TEST_F(PaneSelectAllTest, SelectAllWhileAFolderStreamsInTakesTheRowsStillToComeInOneBlock)
{
    auto script = interleavedBatches();
    auto p = pane(test::scriptedReader(script));
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 300; }));
    ASSERT_TRUE(p->loading().hasPartialListing);

    FileOutlineView* outline = p->outline();
    outline->setFocus();
    QTest::keyClick(outline, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(outline->selectionModel()->selectedRows().size(), 300);

    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_EQ(p->model().rowCount(), 900);
    EXPECT_EQ(outline->selectionModel()->selectedRows().size(), 900);
    EXPECT_EQ(outline->selectionModel()->selection().size(), 1) << "one block of rows";
    EXPECT_EQ(p->selectedURLs().size(), 900u);
}

// Ctrl+A early in a streaming folder: each batch that lands tells the window once that the selection
// changed, and the status counts every row, arrived ones included. Every row selected again after a
// batch told it three times, and each time the window read the whole selection: at a million rows
// the folder never finished loading.
TEST_F(PaneSelectAllTest, SelectAllWhileAFolderStreamsInTellsTheWindowOncePerBatch)
{
    auto script = interleavedBatches();
    auto p = pane(test::scriptedReader(script));
    ASSERT_NO_FATAL_FAILURE(selectAllAtTheFirstBatch(*p, *script));
    ASSERT_TRUE(p->status().text().contains(QStringLiteral("300 selected"))) << p->status().text().toStdString();

    window.selectionChanges = 0;
    window.contentChanges = 0;
    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_EQ(p->model().rowCount(), 900);
    EXPECT_GT(window.contentChanges, 0);
    EXPECT_EQ(window.selectionChanges, window.contentChanges) << "one report per batch landed";
    EXPECT_TRUE(p->status().text().contains(QStringLiteral("900 selected"))) << p->status().text().toStdString();
    EXPECT_EQ(p->selectionFacts().count(), 900u);
}

// Ctrl+A early in a streaming folder whose window reads the status line at each change, as the
// real one does: the selection is summed once, and each batch adds its own rows to the sum. Summed
// anew after each batch, every row selected made a million-row load three times slower.
TEST_F(PaneSelectAllTest, SelectAllWhileAFolderStreamsInSumsTheSelectionOnce)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    constexpr int batches = 8;
    for (int b = 0; b < batches; ++b) {
        std::vector<FileEntry> entries;
        for (int i = 0; i < 300; ++i)
            entries.push_back(test::file("/scripted/f" + std::to_string(i * batches + b), 5));
        script->batches.push_back(batchOf(script->folder, std::move(entries), b == batches - 1));
    }
    script->gateAfterFirst = PaneTask::make();
    auto p = pane(test::scriptedReader(script));
    QString shown;
    window.refresh = [&](BrowserViewController& browser) { shown = browser.status().text(); };
    ASSERT_NO_FATAL_FAILURE(selectAllAtTheFirstBatch(*p, *script));
    ASSERT_TRUE(shown.contains(QStringLiteral("300 selected, ") + Format::bytes(1500))) << shown.toStdString();
    const std::int64_t summings = p->selectionFacts().selectionSummings();

    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_EQ(p->model().rowCount(), 300 * batches);
    EXPECT_TRUE(shown.contains(QLocale().toString(2400) + QStringLiteral(" selected, ") + Format::bytes(12000))) << shown.toStdString();
    EXPECT_EQ(p->selectionFacts().selectionSummings(), summings) << "summed again after a batch";
    EXPECT_EQ(p->outline()->selectionModel()->selection().size(), 1) << "one block of rows";
}

// Ctrl+A, then a header click on a big listing: after the rows took their new order every row is
// still selected, in one block. Put back a row at a time, a million rows kept the window busy
// for minutes.
TEST_F(PaneSelectAllTest, SelectAllThenAHeaderClickKeepsEveryRowSelectedInOneBlock)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    std::vector<FileEntry> entries;
    for (int i = 0; i < 2500; ++i)
        entries.push_back(test::file("/scripted/f" + std::to_string(i), (i * 7919) % 1000));
    script->batches = {batchOf(script->folder, entries, true)};
    auto p = pane(test::scriptedReader(script));
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    FileOutlineView* outline = p->outline();
    outline->setFocus();
    QTest::keyClick(outline, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(outline->selectionModel()->selectedRows().size(), 2500);

    const auto first = p->model().rows().front();
    QHeaderView* header = outline->header();
    const int section = ListColumns::indexOf(QStringLiteral("size"));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return p->model().rows().front() != first; }));
    EXPECT_EQ(outline->selectionModel()->selectedRows().size(), 2500);
    EXPECT_EQ(outline->selectionModel()->selection().size(), 1) << "one block of rows";
    EXPECT_EQ(p->selectedURLs().size(), 2500u);
}

// A selection of some rows is the user's own: rows that arrive next to it stay unselected.
TEST_F(PaneSelectAllTest, ASelectionOfSomeRowsTakesNoRowsThatArrive)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    script->batches = {batchOf(script->folder, items(300, "f%04d0"), false),
                       batchOf(script->folder, items(300, "f%04d1"), true)};
    script->gateAfterFirst = PaneTask::make();
    auto p = pane(test::scriptedReader(script));
    ASSERT_NO_FATAL_FAILURE(selectAllAtTheFirstBatch(*p, *script));
    FileOutlineView* outline = p->outline();
    outline->selectionModel()->select(p->model().index(299, 0),
                                      QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    ASSERT_EQ(outline->selectionModel()->selectedRows().size(), 299);

    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_EQ(p->model().rowCount(), 600);
    EXPECT_EQ(outline->selectionModel()->selectedRows().size(), 299);
}

} // namespace
} // namespace vf
