/*
 * Drives a BrowserViewController through its view, keys and reads, and checks what the pane then
 * shows: rows, messages, selection, columns and icons. Some tests feed it a ScriptedFolder, whose
 * gates hold a read until the test opens them; others read real temporary folders, several of them
 * through a reader that counts whole reads. Results arrive through the event loop, so a test
 * starts something, waits with waitUntil for its effect, and then checks. To show that nothing
 * more happens, it first lets timers, queued calls or background work run out.
 */
#include "BrowserView/BrowserViewController.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneKeys.h"
#include "BrowserView/PaneReads.h"
#include "TestSupport/BackgroundSettled.h"
#include "App/ServiceAssembly.h"
#include "PaneViewFixtures.h"
#include "Platform/InotifyHub.h"
#include "Platform/NotificationCenter.h"
#include "Support/DirectoryWatcher.h"
#include "TestSupport/NoApplications.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumnLayout.h"
#include "BrowserView/ListColumns.h"
#include "Icons/IconCache.h"

#include "../Browser/PaneModelFixtures.h"
#include "Platform/FileError.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::batchOf;
using test::ScriptedFolder;
using test::scriptedReader;
using test::TempTree;
using test::waitUntil;

using test::kNoApplications;

// The members build on one another from the top down: the defaults live in the tree, the prefs use
// the defaults, and the services use the prefs. Panes made in one test share these services, which
// is how a setting changed through one pane can reach another.
class BrowserViewControllerTest : public ::testing::Test {
protected:
    TempTree tree;
    std::shared_ptr<UserDefaults> defaults =
        std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.paneview.tests")};
    test::PaneServices services {prefs, tree.path("visits")};

    // Shows the view at a fixed size straight away, so that layout, scrolling and drawing take
    // place. A test that needs the pane while it is still hidden has to build the controller
    // itself. Without an icon cache the controller gets a null one.
    std::unique_ptr<BrowserViewController> pane(DirectoryReader reader, IconCache* icons = nullptr)
    {
        auto controller = std::make_unique<BrowserViewController>(services.make(std::move(reader)), icons,
                                                                  kNoApplications);
        controller->view()->resize(900, 400);
        controller->view()->show();
        return controller;
    }
};

// Pads to four digits so that text order is number order: f0009 comes before f0010. From 10000 on
// the name gets a fifth digit and that no longer holds, since f10000 sorts before f9999. The
// buffer fits whatever an int prints: the prefix, at most 11 characters and the terminator.
std::string numbered(char prefix, int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "%c%04d", prefix, i);
    return name;
}

// Uses two panes: one whose read is held at a gate for longer than the delay, and one whose read
// has nothing to wait for.
TEST_F(BrowserViewControllerTest, AHeldReadShowsLoadingAfterTheDelayAndAQuickOneNever)
{
    auto held = std::make_shared<ScriptedFolder>();
    held->batches = {batchOf(held->folder, {test::file("/scripted/a")}, true)};
    held->gate = std::make_shared<PaneTask>();
    auto slow = pane(scriptedReader(held));
    slow->reads().load(held->folder);
    // No event has been handled since load(), so the delay's timer cannot have fired yet.
    EXPECT_FALSE(slow->emptyState().shown().visible);
    ASSERT_TRUE(waitUntil([&] { return slow->emptyState().shown().visible; }));
    EXPECT_EQ(slow->emptyState().shown().title, QStringLiteral("Loading…"));
    EXPECT_EQ(slow->emptyState().shown().symbol, "hourglass");
    // Opening the gate lets the batch through; the row that arrives has to take the message away.
    held->gate->markFinished();
    ASSERT_TRUE(waitUntil([&] { return slow->model().rowCount() == 1; }));
    EXPECT_FALSE(slow->emptyState().shown().visible);

    auto quick = std::make_shared<ScriptedFolder>();
    quick->batches = {batchOf(quick->folder, {test::file("/scripted/a")}, true)};
    auto fast = pane(scriptedReader(quick));
    fast->reads().load(quick->folder);
    ASSERT_TRUE(waitUntil([&] { return fast->model().rowCount() == 1; }));
    // Past the loading delay's timer, which load() started.
    ASSERT_TRUE(test::waitPastTimers(PaneReads::loadingDelay));
    EXPECT_FALSE(fast->emptyState().shown().visible);
    EXPECT_EQ(fast->model().rowCount(), 1);
}

// Checks that rows arriving above the visible part neither move what the user is looking at nor
// reset the model, and that an item asked for before it was listed is selected once it comes.
TEST_F(BrowserViewControllerTest, AProgressiveReadInsertsRowsInPlaceAndSelectsTheLateItem)
{
    auto script = std::make_shared<ScriptedFolder>();
    std::vector<FileEntry> first, second;
    // The first batch has the even numbers f0000 to f0598 and the second the odd ones f0001 to
    // f0599, so the second batch's rows fall between the first's all along the list instead of at
    // its end.
    for (int i = 0; i < 300; ++i) {
        first.push_back(test::file("/scripted/" + numbered('f', 2 * i)));
        second.push_back(test::file("/scripted/" + numbered('f', 2 * i + 1)));
    }
    script->batches = {batchOf(script->folder, first, false), batchOf(script->folder, second, true)};
    // Holds the second batch back, which gives the test time to scroll while half of the list is
    // in.
    script->gateAfterFirst = std::make_shared<PaneTask>();
    auto p = pane(scriptedReader(script));
    // Checks the model's signals and indexes as they change, and ends the run at the first
    // inconsistency.
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Number 401 is 2 * 200 + 1, so this item comes in the second batch and cannot be selected
    // while the first is shown alone.
    const URL late = URL::fileURL("/scripted/" + numbered('f', 401));
    p->reads().load(script->folder, late);
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 300; }));
    EXPECT_TRUE(p->selectedURLs().empty());

    // Scroll into the list (once it is laid out) and note the row at the top and where it is.
    FileOutlineView* outline = p->outline();
    // The range stays at 0 until the view has laid out its rows, and setting a value before that
    // would leave the list at the top.
    ASSERT_TRUE(waitUntil([&] { return outline->verticalScrollBar()->maximum() > 0; }));
    outline->verticalScrollBar()->setValue(outline->verticalScrollBar()->maximum() / 2);
    ASSERT_GT(outline->verticalScrollBar()->value(), 0);
    const QModelIndex top = outline->indexAt(QPoint(1, 1));
    // The node is kept rather than the index, because the rows inserted above it change its row
    // number and a plain QModelIndex does not follow.
    const auto topNode = p->model().node(top);
    ASSERT_TRUE(topNode);
    const int topY = outline->visualRect(top).top();

    QSignalSpy resets(&p->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&p->model(), &QAbstractItemModel::rowsInserted);
    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 600; }));
    // A reset would also end with 600 rows, but the view would lose its scroll position and its
    // expanded rows, so the signals are counted as well.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(inserts.count(), 0);
    // Many rows went in above this one; its unchanged place on the screen shows that the scroll
    // value was moved to make up for them.
    EXPECT_EQ(outline->visualRect(p->model().indexOf(topNode.get())).top(), topY);
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    EXPECT_EQ(p->selectedURLs().front(), late);
    // The request is used up once met; left standing, it could take the selection back on a later
    // read.
    EXPECT_FALSE(p->pending.selection);
}

// Each failure is scripted, so the messages can be checked without a folder that really fails in
// that way.
TEST_F(BrowserViewControllerTest, AFailedReadShowsWhatWentWrong)
{
    struct Case {
        const char* what;
        std::exception_ptr failure;
        const char* symbol;
        QString title;
    };
    // The error decides both symbol and title. Missing permission and a missing folder have their
    // own; the last case, a plain PosixError with EIO, gets the general message.
    const std::vector<Case> cases {
        {"no permission", std::make_exception_ptr(FileError(FileError::Code::noPermission, EACCES)), "lock",
         QStringLiteral("You don’t have permission to see this folder’s contents")},
        {"gone", std::make_exception_ptr(FileError(FileError::Code::noSuchFile, ENOENT)), "questionmark.folder",
         QStringLiteral("This folder no longer exists")},
        {"other", std::make_exception_ptr(PosixError(EIO)), "exclamationmark.triangle",
         QStringLiteral("Couldn’t open this folder")},
    };
    for (const auto& c : cases) {
        auto script = std::make_shared<ScriptedFolder>();
        script->failure = c.failure;
        auto p = pane(scriptedReader(script));
        p->reads().load(script->folder);
        // A failed read counts as loaded too, so this wait ends for failures as it does for
        // listings.
        ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded; })) << c.what;
        EXPECT_TRUE(p->emptyState().shown().visible) << c.what;
        EXPECT_EQ(p->emptyState().shown().symbol, c.symbol) << c.what;
        EXPECT_EQ(p->emptyState().shown().title, c.title) << c.what;
        EXPECT_EQ(p->model().rowCount(), 0) << c.what;
    }
}

// The live reader has to find the missing folder by itself here, where the table above hands the
// pane a ready error.
TEST_F(BrowserViewControllerTest, AFolderDeletedMeanwhileShowsTheNoSuchFolderMessage)
{
    const std::string gone = tree.folder("gone");
    auto p = pane(DirectoryReader(CopyProviders()));
    ::rmdir(gone.c_str());
    p->reads().load(URL::fileURL(gone, true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded; }));
    EXPECT_EQ(p->emptyState().shown().title, QStringLiteral("This folder no longer exists"));
}

// Two panes stand side by side: the action is triggered in the first, and the second is checked
// for the column, the tick and the widths.
TEST_F(BrowserViewControllerTest, TheHeaderMenuListsTheOptionalColumnsAndTogglingReachesEveryPane)
{
    auto script = std::make_shared<ScriptedFolder>();
    auto a = pane(scriptedReader(script));
    auto b = pane(scriptedReader(script));
    const QList<QAction*> actions = a->outline()->header()->actions();
    QStringList titles, checked;
    for (QAction* action : actions) {
        titles << action->text();
        if (action->isChecked())
            checked << action->text();
    }
    // The Name column has no entry, so it cannot be switched off from here. The order matters
    // below, where an action is picked by its place in this list.
    EXPECT_EQ(titles, (QStringList {"Date Modified", "Date Created", "Date Added", "Size", "Kind", "Tags", "Extension",
                                    "Dimensions", "Width", "Height", "Duration"}));
    EXPECT_EQ(checked, (QStringList {"Date Modified", "Size", "Kind"}));

    const int tags = ListColumns::indexOf(QStringLiteral("tags"));
    const int where = ListColumns::indexOf(QStringLiteral("location"));
    EXPECT_TRUE(b->outline()->header()->isSectionHidden(tags));
    EXPECT_TRUE(b->outline()->header()->isSectionHidden(where));
    const int nameBefore = b->outline()->header()->sectionSize(ListColumns::nameColumn);
    // Place 5, counted from 0, is Tags. The action belongs to the first pane, while the checks
    // that follow look mainly at the second.
    actions[5]->trigger();
    EXPECT_FALSE(b->outline()->header()->isSectionHidden(tags));
    EXPECT_FALSE(a->outline()->header()->isSectionHidden(tags));
    EXPECT_TRUE(b->outline()->header()->actions()[5]->isChecked());
    // The column that appears has to find its room in the same list, so Name may give some up but
    // must not grow.
    EXPECT_LE(b->outline()->header()->sectionSize(ListColumns::nameColumn), nameBefore);
    actions[5]->trigger();
    EXPECT_TRUE(b->outline()->header()->isSectionHidden(tags));
}

// With these triggers off, Qt itself opens no editor and a double click does not unfold a row,
// which leaves both to the pane's own handling.
TEST_F(BrowserViewControllerTest, DoubleClickAndKeysNeverEditOrExpand)
{
    auto script = std::make_shared<ScriptedFolder>();
    auto p = pane(scriptedReader(script));
    EXPECT_EQ(p->outline()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(p->outline()->expandsOnDoubleClick());
    EXPECT_EQ(p->outline()->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// A real folder through the live reader: folders first, a folder's size "…" until measured,
// hidden items dimmed. Set VF_SCREENSHOT to a PNG path to keep a picture of the pane.
TEST_F(BrowserViewControllerTest, ARealFolderShowsFoldersFirstWithTheDefaultColumns)
{
    TempTree folder;
    folder.file("notes.txt", "some notes");
    folder.file("report.pdf", std::string(4096, 'x'));
    folder.folder("Projects/inner");
    folder.folder("Photos");
    folder.file(".hidden-config", "x");
    // Set before the load, so that the first read already includes the hidden file.
    prefs.setShowHidden(true);
    auto p = pane(DirectoryReader(CopyProviders()), &ServiceAssembly::icons());
    p->reads().load(URL::fileURL(folder.root(), true));
    // Both conditions are needed: a pane can count as loaded while it holds just part of the
    // listing, and the row count would then be too small.
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));

    ListingModel& model = p->model();
    ASSERT_EQ(model.rowCount(), 5);
    QStringList names;
    for (int r = 0; r < model.rowCount(); ++r)
        names << model.data(model.index(r, 0)).toString();
    // Folders come first and files after them, sorted by name within each group. The later checks
    // rely on these rows: 0 is the empty folder, 2 the hidden file and 3 notes.txt.
    EXPECT_EQ(names, (QStringList {"Photos", "Projects", ".hidden-config", "notes.txt", "report.pdf"}));
    const int size = ListColumns::indexOf(QStringLiteral("size"));
    // The empty folder's size is measured on another thread: "…" until it is in.
    const QString folderSize = model.data(model.index(0, size)).toString();
    // Either text is right, depending on whether the measuring thread has finished by now.
    EXPECT_TRUE(folderSize == QStringLiteral("…") || folderSize == QStringLiteral("0 bytes")) << folderSize.toStdString();
    EXPECT_FALSE(model.data(model.index(3, size)).toString().isEmpty());
    EXPECT_TRUE(model.data(model.index(2, 0), ListingModel::dimmedRole).toBool());
    EXPECT_FALSE(model.data(model.index(3, 0), ListingModel::dimmedRole).toBool());

    QStringList shown;
    QHeaderView* header = p->outline()->header();
    // Walks the places on screen and maps each to its column, so the result is in the order the
    // user sees. Hidden sections are still part of count() and have to be left out.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            shown << model.headerData(logical, Qt::Horizontal).toString();
    }
    EXPECT_EQ(shown, (QStringList {"Name", "Date Modified", "Size", "Kind"}));

    // A filter match draws its characters in bold; the picture shows it on "notes.txt".
    const auto notes = model.node(model.index(3, 0));
    // Positions 0 and 1 are the "n" and "o" of the name. Writing to the node tells the view
    // nothing, so refresh() is needed to have the row drawn again.
    notes->matchIndices = {0, 1};
    model.refresh(notes.get());
    const QImage picture = p->view()->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    if (const QByteArray path = qgetenv("VF_SCREENSHOT"); !path.isEmpty())
        picture.save(QString::fromLocal8Bit(path));
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// Changes the folder on two levels, the root and an expanded subfolder, and checks that one
// refresh brings both up to date without folding the row or losing the selection.
TEST_F(BrowserViewControllerTest, ARefreshKeepsSelectionAndExpandedFoldersAndReadsTheirChildrenAgain)
{
    TempTree folder;
    folder.file("a.txt");
    folder.file("b.txt");
    folder.file("sub/one");
    auto p = pane(DirectoryReader(CopyProviders()));
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const URL root = URL::fileURL(folder.root(), true);
    p->reads().load(root);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_EQ(p->model().rowCount(), 3);

    // The one folder comes before the files, so it is row 0 before and after the refresh.
    const QModelIndex sub = p->model().index(0, 0);
    ASSERT_EQ(p->model().data(sub).toString(), "sub");
    p->outline()->expand(sub);
    // The index is fetched again at each try, since one kept from before may no longer be valid
    // once rows have changed.
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount(p->model().index(0, 0)) == 1; }));
    const URL b = URL::fileURL(folder.path("b.txt"));
    p->select({b}, false);

    folder.file("sub/two");
    folder.file("c.txt");
    p->reads().refresh(false);
    // Four rows are sub, a.txt, b.txt and the new c.txt. The children of sub come from a read of
    // their own and may arrive later, so they get a separate wait.
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 4; }));
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount(p->model().index(0, 0)) == 2; }));
    EXPECT_TRUE(p->outline()->isExpanded(p->model().index(0, 0)));
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    EXPECT_EQ(p->selectedURLs().front(), b);
    EXPECT_FALSE(p->emptyState().shown().visible);
}

// The message has to wait for the whole listing: until then, no rows may just mean that none have
// come in yet.
TEST_F(BrowserViewControllerTest, AnEmptyFolderSaysSo)
{
    TempTree folder;
    auto p = pane(DirectoryReader(CopyProviders()));
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    EXPECT_TRUE(p->emptyState().shown().visible);
    EXPECT_EQ(p->emptyState().shown().title, "Empty Folder");
}

} // namespace
} // namespace vf

#include <QTest>

namespace vf {
namespace {

// Sends real key events to the list, so the way from the keys to the filter is tested along with
// the filter itself.
TEST_F(BrowserViewControllerTest, TypingFiltersTheListAndEscapeClearsIt)
{
    TempTree folder;
    folder.file("notes.txt");
    folder.file("nothing.md");
    folder.file("report.pdf");
    folder.folder("Projects");
    auto p = pane(DirectoryReader(CopyProviders()));
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_EQ(p->model().rowCount(), 4);

    QTest::keyClicks(p->outline(), "not");
    // "not" is found in notes.txt and nothing.md, and in neither of the other two names.
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 2; }));
    EXPECT_EQ(p->listing().filter(), "not");
    QTest::keyClick(p->outline(), Qt::Key_Backspace);
    // "no" matches the same two files as "not", so the row count would not show that Backspace
    // worked; the filter's text does.
    ASSERT_TRUE(waitUntil([&] { return p->listing().filter() == "no"; }));
    QTest::keyClick(p->outline(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 4; }));
    EXPECT_TRUE(p->listing().filter().isEmpty());

    QTest::keyClicks(p->outline(), "zzz");
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 0; }));
    // The folder has items and the filter hides them, which calls for another message than an
    // empty folder.
    EXPECT_EQ(p->emptyState().shown().title, "No Matches");
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// The pane is not told to refresh here: the new row can come in only through the folder's watcher.
TEST_F(BrowserViewControllerTest, AChangeInTheWatchedFolderIsReadAgainKeepingTheSelection)
{
    TempTree folder;
    folder.file("a.txt");
    auto p = pane(DirectoryReader(CopyProviders()));
    const URL root = URL::fileURL(folder.root(), true);
    p->reads().load(root);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    // Checked before the file is written, since a change made while nothing is watched would go
    // unreported.
    EXPECT_EQ(p->reads().watching().folder(), root);
    const URL a = URL::fileURL(folder.path("a.txt"));
    p->select({a}, false);
    folder.file("b.txt");
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 2; }));
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    EXPECT_EQ(p->selectedURLs().front(), a);
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// Before it is shown a list has a made-up size; fitting to it must not shrink columns for good.
// Once shown, the Name column takes the width the list gains, and narrowing takes Kind first.
TEST_F(BrowserViewControllerTest, ColumnsFillTheShownListAndNarrowingShrinksKindFirst)
{
    auto script = std::make_shared<ScriptedFolder>();
    // Built without the fixture's helper, which shows the view at once; this test needs the time
    // before that.
    auto p = std::make_unique<BrowserViewController>(services.make(scriptedReader(script)), nullptr, kNoApplications);
    QWidget* view = p->view();
    QHeaderView* header = p->outline()->header();
    const int kind = ListColumns::indexOf(QStringLiteral("kind"));
    // Kind's own width, at the list's text size.
    const int kindWidth = ListColumns::scaledWidth(kind, ListColumnLayout::textScale(p->outline()->font()));
    // The lower bound leaves Kind at least 90 wide after the 60 it gives up at the end.
    EXPECT_GE(kindWidth, 150);
    view->resize(200, 300);   // hidden: no fitting
    EXPECT_EQ(header->sectionSize(kind), kindWidth);
    // Shown first at a small size (as a window's first layout may do): the shrinking is undone
    // once the list is wide again.
    view->show();
    QApplication::processEvents();
    // The view is 200 wide, too little for four columns, so Kind has to shrink on this first
    // showing.
    EXPECT_LT(header->sectionSize(kind), kindWidth);
    view->hide();

    view->resize(1000, 400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(kind), kindWidth);
    int visible = 0;
    for (int i = 0; i < header->count(); ++i)
        visible += header->isSectionHidden(i) ? 0 : header->sectionSize(i);
    const int shown = 4;   // Name, Date Modified, Size, Kind
    // Four columns have five gaps: one before each and one after the last. Together with the
    // widths they must add up to the viewport exactly, with no empty strip left and nothing to
    // scroll sideways.
    EXPECT_EQ(visible + ListColumns::spacing * (shown + 1), p->outline()->viewport()->width()) << "the columns fill the list";

    const int name = header->sectionSize(ListColumns::nameColumn);
    view->resize(1000 - 60, 400);
    QApplication::processEvents();
    // The view lost 60 and Kind lost the same 60, so no other column had to give way.
    EXPECT_EQ(header->sectionSize(kind), kindWidth - 60);
    EXPECT_EQ(header->sectionSize(ListColumns::nameColumn), name) << "Name is shrunk last";
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// Tab reaches the pane before Qt moves the focus along its chain; a pane that does not use it
// leaves it to the chain.
TEST_F(BrowserViewControllerTest, TabIsThePanesToAnswerFirst)
{
    auto script = std::make_shared<ScriptedFolder>();
    auto p = pane(scriptedReader(script));
    QWidget* view = p->view();
    // It is created after the outline and inside the same view, which puts it behind the outline
    // in Qt's focus chain.
    auto* after = new QLineEdit(view);   // the next stop of the focus chain
    after->show();
    p->outline()->setFocus();
    // Keyboard focus takes effect only in an active window, so the hasFocus() checks below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    int asked = 0;
    bool answer = true;
    // The result tells whether the pane used the key. The flag is captured by reference, so
    // changing it below changes what the same callback answers next.
    p->keys().onTab = [&] {
        ++asked;
        return answer;
    };
    QTest::keyClick(p->outline(), Qt::Key_Tab);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(p->outline()->hasFocus()) << "a used Tab moves nothing else";
    answer = false;
    QTest::keyClick(p->outline(), Qt::Key_Tab);
    EXPECT_EQ(asked, 2);
    // The callback was asked again and declined, and so the focus moved on to the line edit.
    EXPECT_TRUE(after->hasFocus());
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// Reads in flight and in all, counted around the live reader's whole and streamed reads.
struct ReadCount {
    int running = 0;
    int most = 0;
    int total = 0;
    // Called when a read starts. The running count is raised before the comparison, so the new
    // read counts itself: a highest value of 1 means that no two reads overlapped.
    void begin()
    {
        ++total;
        most = std::max(most, ++running);
    }
};

// A free function taking its arguments by value, so the coroutine keeps its own copies across the
// wait. Had the lambda that calls it been the coroutine, its captures would live only as long as
// the lambda object.
QCoro::Task<Listing> countedRead(std::shared_ptr<ReadCount> count, DirectoryReader::ListingFunction read, URL folder,
                                 bool showHidden, ApplicationsFolders applications, CancelToken token)
{
    count->begin();
    std::exception_ptr failure;
    try {
        auto reading = read(std::move(folder), showHidden, std::move(applications), std::move(token));
        Listing listing = co_await std::move(reading);
        // Lowered once the read has ended rather than when it was started, so the time spent
        // waiting counts as running.
        --count->running;
        co_return listing;
    } catch (...) {
        // The error is kept so that the count can go down before it is passed on. Without this, a
        // failed or cancelled read would count as running for the rest of the test. A read that
        // succeeds has already returned above.
        failure = std::current_exception();
    }
    --count->running;
    std::rethrow_exception(failure);
}

// Follows countedRead, but with no value to return: success and failure meet at the same
// decrement, and the error, if there is one, is thrown again after it.
QCoro::Task<void> countedBatches(std::shared_ptr<ReadCount> count, DirectoryReader::BatchesFunction read, URL folder,
                                 bool showHidden, ApplicationsFolders applications, DirectoryLoader::Receive receive,
                                 CancelToken token)
{
    count->begin();
    std::exception_ptr failure;
    try {
        auto reading = read(std::move(folder), showHidden, std::move(applications), std::move(receive),
                            std::move(token));
        co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    --count->running;
    if (failure)
        std::rethrow_exception(failure);
}

DirectoryReader countedLiveReader(std::shared_ptr<ReadCount> count)
{
    DirectoryReader reader {CopyProviders()};
    // The reader's own function is copied into the lambda before the member is replaced; calling
    // the member from inside the wrapper would make it call itself.
    reader.read = [count, read = reader.read](URL folder, bool showHidden, ApplicationsFolders applications,
                                              CancelToken token) {
        return countedRead(count, read, std::move(folder), showHidden, std::move(applications), std::move(token));
    };
    reader.readBatches = [count, read = reader.readBatches](URL folder, bool showHidden,
                                                            ApplicationsFolders applications,
                                                            DirectoryLoader::Receive receive, CancelToken token) {
        return countedBatches(count, read, std::move(folder), showHidden, std::move(applications), std::move(receive),
                              std::move(token));
    };
    // Reads of single items go through readItems, which is left as it was. The total therefore
    // counts reads of folders alone, and the tests below use it to tell the two kinds apart.
    return reader;
}

// Makes empty files in a folder, one openat and close each.
void makeFiles(const std::string& folder, int count, char prefix)
{
    // Opening each file relative to this descriptor spares resolving the whole path again for each
    // of up to 100,000 files.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    for (int i = 0; i < count; ++i) {
        const int file = ::openat(descriptor, numbered(prefix, i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        // A failed ASSERT leaves this helper but not the test that called it; the failure is still
        // recorded.
        ASSERT_GE(file, 0);
        ::close(file);
    }
    ::close(descriptor);
}

// Another program adds a file every 50 or 400 ms to a folder of 100,000: the list grows while
// it does (a report at least once a second) by the files added alone, never by reading the
// folder again, and shows every file once it stops.
TEST_F(BrowserViewControllerTest, ABusyFolderIsShownWhileItChangesOneReadAtATime)
{
    constexpr int kFiles = 100'000;
    TempTree folder;
    makeFiles(folder.root(), kFiles, 'a');
    auto count = std::make_shared<ReadCount>();
    auto p = pane(countedLiveReader(count));
    p->reads().load(URL::fileURL(folder.root(), true));
    // Also asks that no read is running, because a change reported during one read starts another
    // after it.
    const auto loaded = [&] {
        return p->loading().isLoaded && !p->loading().hasPartialListing && !p->loading().reads().task();
    };
    ASSERT_TRUE(waitUntil(loaded, 120s));
    // The files were made within a second before the read began, so the check of the items read
    // before they were watched finds them all changed and reads the folder once more: the
    // changes below start after that.
    ASSERT_TRUE(test::backgroundSettled(60s));
    ASSERT_TRUE(waitUntil(loaded, 120s));
    ASSERT_TRUE(test::backgroundSettled(60s));
    ASSERT_EQ(p->model().rowCount(), kFiles);
    // Taken once the folder is quiet; a later increase means that the folder was read again.
    const int reads = count->total;
    for (const auto interval : {50ms, 400ms}) {
        SCOPED_TRACE(interval.count());
        const int base = p->model().rowCount();
        int added = 0;
        int updates = 0;
        int shown = base;
        // Each round has its own letter, so the second one adds new files instead of writing the
        // first round's again.
        const char prefix = interval == 50ms ? 'b' : 'c';
        // The other program writes until the list has grown twice while it writes.
        QTimer writer;
        writer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&writer, &QTimer::timeout, [&] { folder.file(numbered(prefix, added++)); });
        folder.file(numbered(prefix, added++));
        writer.start(interval);
        // Waiting runs the event loop, which both fires the writer's timer and delivers the
        // folder's reports, so writing and showing go on together. The result is not checked here
        // because the count of updates is checked below with a clearer message.
        waitUntil([&] {
            // Counts the times the list was seen to grow, not the files: ten files shown together
            // are one update.
            if (p->model().rowCount() > shown) {
                ++updates;
                shown = p->model().rowCount();
            }
            return updates >= 2;
        }, 60s);
        writer.stop();
        EXPECT_GE(updates, 2) << added << " files added";
        EXPECT_LE(count->most, 1) << "a change cut a running read short or ran beside it";
        // The last files may still be on their way when the writer stops. Waiting for the exact
        // sum shows that none was lost and none listed twice.
        ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == base + added; }));
        EXPECT_EQ(count->total, reads) << "the folder was read again as a whole";
    }
}

// A folder receiving 1,000 changes one by one (files added, removed, renamed) shows each as it
// comes, in order and without reading the folder again; the selection stays, hidden files stay
// out. Events the kernel dropped make the folder be read again, exactly once.
TEST_F(BrowserViewControllerTest, AFolderReceivingChangesOneByOneIsUpdatedWithoutAWholeRead)
{
    TempTree folder;
    // A set keeps the names sorted as text, which for these padded lowercase names is the order of
    // the list too, so one comparison checks both content and order.
    std::set<std::string> expected;
    for (int i = 0; i < 200; ++i)
        expected.insert(numbered('a', i));
    makeFiles(folder.root(), 200, 'a');
    prefs.setShowHidden(false);
    auto count = std::make_shared<ReadCount>();
    auto p = pane(countedLiveReader(count));
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing
                                       && !p->loading().reads().task(); }));
    const int reads = count->total;
    // The loop below touches only names starting with b, c or a dot, so this file stays
    // throughout.
    const URL kept = URL::fileURL(folder.path(numbered('a', 150)));
    p->select({kept}, false);

    const auto shown = [&] {
        std::vector<std::string> names;
        for (int r = 0; r < p->model().rowCount(); ++r)
            names.push_back(p->model().data(p->model().index(r, 0)).toString().toStdString());
        return names;
    };
    const auto matches = [&] { return shown() == std::vector<std::string>(expected.begin(), expected.end()); };
    int changes = 0;
    for (int i = 0; changes < 1000; ++i) {
        const std::string name = numbered('b', i);
        // Works in rounds of five. In the first, b0000, b0001 and b0002 are added, then b0000 is
        // removed and b0001 becomes c0004. Two files are left over from each round, so 1,000
        // changes turn the 200 files into 600.
        switch (i % 5) {
        case 3:   // one added before goes
            ASSERT_EQ(::unlink(folder.path(numbered('b', i - 3)).c_str()), 0);
            expected.erase(numbered('b', i - 3));
            break;
        case 4:   // one added before is renamed
            std::filesystem::rename(folder.path(numbered('b', i - 3)), folder.path(numbered('c', i)));
            expected.erase(numbered('b', i - 3));
            expected.insert(numbered('c', i));
            break;
        default:
            folder.file(name);
            expected.insert(name);
        }
        ++changes;
        // The full comparison runs four times, at 250, 500, 750 and 1,000 changes. In between,
        // events are merely handled, so reports reach the pane while the folder goes on changing.
        if (changes % 250 == 0) {
            // The hidden file is not put into the expected names: if it got a row, the comparison
            // would fail.
            folder.file(".hidden" + std::to_string(changes));
            ASSERT_TRUE(waitUntil(matches)) << changes << " changes";
        } else {
            QCoreApplication::processEvents();
        }
    }
    EXPECT_EQ(count->total, reads) << "the folder was read again as a whole";
    // Looks at the listing behind the rows as well, where removed or hidden items could linger
    // without being seen.
    EXPECT_EQ(p->listing().nodes().size(), expected.size());
    EXPECT_EQ(p->selectedURLs(), std::vector<URL> {kept});

    p->services().watchHub().deliverOverflow();
    // Waits for the further read to start and to end; the checks after it then look for one too
    // many.
    ASSERT_TRUE(waitUntil([&] { return count->total > reads && !p->loading().reads().task(); }));
    // Every report the overflow causes is due within the debounce; one coming during the read
    // asks for the next read on the turn after it.
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(DirectoryWatcher::kDebounceMilliseconds)));
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(count->total, reads + 1);
    EXPECT_TRUE(matches());
    EXPECT_EQ(p->selectedURLs(), std::vector<URL> {kept});
}

// A change reported while the folder is read does not cut the read short: one more read
// follows it however many changes came. Showing hidden items still supersedes the read.
TEST_F(BrowserViewControllerTest, ChangesDuringAReadAskForOneMoreReadAfterIt)
{
    auto script = std::make_shared<ScriptedFolder>();
    const URL root = script->folder;
    script->batches = {batchOf(root, {test::file("/scripted/a")}, true)};
    // Set before load(), so that the first read is held as soon as it gets there.
    script->gate = PaneTask::make();
    auto p = pane(scriptedReader(script));
    p->reads().load(root);
    ASSERT_TRUE(waitUntil([&] { return script->streams == 1; }));
    // Kept so that the same task can be recognised after the changes; a restarted read would have
    // another one.
    const auto reading = p->loading().reads().task();
    for (int i = 0; i < 3; ++i)
        p->reads().folderChanged();
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(p->loading().reads().task(), reading);
    EXPECT_FALSE(reading->isCancelled());
    // One streamed read and no whole one so far: the three changes have been noted but have not
    // started anything.
    EXPECT_EQ(script->reads + script->streams, 1);

    script->gate->markFinished();
    // The first load is streamed while the read that follows the changes is a whole one, so the
    // two show up in different counters.
    ASSERT_TRUE(waitUntil([&] { return script->reads == 1 && !p->loading().reads().task(); }));
    // A further read would be asked for on the turn after this one ended.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(script->reads + script->streams, 2) << "three changes, one more read";

    // The old gate is already open and would let the next read straight through, so a new one is
    // needed to catch it running.
    script->gate = PaneTask::make();
    p->reads().refresh(false);
    const auto held = p->loading().reads().task();
    ASSERT_TRUE(held);
    prefs.setShowHidden(!prefs.showHidden());
    // A changed setting makes the running read's result wrong, not just old, so it is cancelled
    // instead of being left to finish.
    ASSERT_TRUE(waitUntil([&] { return held->isCancelled(); })) << "showing hidden items supersedes the read";
    // Lets the reads still held at the gate come to an end before the test is over.
    script->gate->markFinished();
}

// A file written after it was listed shows its new size in its row, read alone: no folder read,
// the same row.
TEST_F(BrowserViewControllerTest, AWrittenFileShowsItsNewSizeWithoutAReload)
{
    TempTree folder;
    folder.file("a.txt");
    folder.file("b.txt", "b");
    auto count = std::make_shared<ReadCount>();
    auto p = pane(countedLiveReader(count));
    QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_TRUE(waitUntil([&] { return !p->loading().reads().task(); }));
    ASSERT_TRUE(test::backgroundSettled());   // a read once the watchers opened, if any
    const int reads = count->total;
    // The node is held across the write. The wait below looks at this same object, so it would run
    // out of time if the row were replaced instead of updated.
    const auto node = p->listing().node(URL::fileURL(folder.path("a.txt")));
    ASSERT_TRUE(node);
    ASSERT_EQ(node->entry.size(), 0);
    const int size = ListColumns::indexOf(QStringLiteral("size"));
    const QString sizeBefore = p->model().data(p->model().indexOf(node.get(), size)).toString();
    QSignalSpy changed(&p->model(), &QAbstractItemModel::dataChanged);

    folder.file("a.txt", std::string(50'000, 'x'));
    ASSERT_TRUE(waitUntil([&] { return node->entry.size() == 50'000; }));
    // The listing still has the same node for this URL, so what hangs on it, such as the
    // selection, is kept.
    EXPECT_EQ(p->listing().node(URL::fileURL(folder.path("a.txt"))), node);
    EXPECT_EQ(count->total, reads) << "the folder was read again";
    ASSERT_FALSE(changed.isEmpty());
    // The first argument of the signal is the top left index of what changed; its row has to be
    // that of the written file.
    EXPECT_EQ(changed.back().at(0).value<QModelIndex>().row(), p->model().indexOf(node.get()).row());
    EXPECT_NE(p->model().data(p->model().indexOf(node.get(), size)).toString(), sizeBefore);
}

// A folder big enough to have its items watched only once its read began (here every folder is)
// has them watched by the end of its first read: a file written then and one whose status
// changed just before it was read again are redrawn, read alone.
TEST_F(BrowserViewControllerTest, AFolderWhoseItemsAreWatchedLateShowsWrittenFilesWithoutAReload)
{
    TempTree folder;
    folder.file("a.txt");
    folder.file("b.txt", "b");
    for (int i = 0; i < 40; ++i)
        folder.file("f" + std::to_string(i));
    auto count = std::make_shared<ReadCount>();
    auto p = pane(countedLiveReader(count));
    // Lowers the size from which items are watched late to one, so these 42 files stand in for a
    // big folder. It is set before load(), because the read that starts there is the one
    // concerned.
    p->reads().watching().setItemsLaterFrom(1);
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_TRUE(waitUntil([&] { return !p->loading().reads().task(); }));
    const auto& watchers = p->reads().watching().watchers();
    // The check for an empty list is needed: none_of is true for no watchers at all, and the wait
    // could then end before there were any.
    ASSERT_TRUE(waitUntil([&] {
        return !watchers.empty() && std::ranges::none_of(watchers, [](const auto& w) { return w->itemsDeferred(); });
    }));
    EXPECT_TRUE(p->reads().watching().watchedItemsLate());
    ASSERT_TRUE(test::backgroundSettled());
    // Taken after the late watching has settled, so whatever it read again is not mistaken for a
    // result of the write below.
    const int reads = count->total;
    const auto node = p->listing().node(URL::fileURL(folder.path("a.txt")));
    ASSERT_TRUE(node);
    ASSERT_EQ(node->entry.size(), 0);

    folder.file("a.txt", std::string(50'000, 'x'));
    ASSERT_TRUE(waitUntil([&] { return node->entry.size() == 50'000; }));
    EXPECT_EQ(count->total, reads) << "the folder was read again";
}

// Items watched late whose status changed about when the read began are read again: a few one
// by one, more than one report of the watcher takes by one more read of the folder.
TEST_F(BrowserViewControllerTest, ItemsChangedAsTheirReadBeganAreReadAgain)
{
    // Runs with 3 files and with one more than a single report takes, which puts the second case
    // just past the point where the pane changes from reading items to reading the folder.
    for (const std::size_t files : {std::size_t(3), DirectoryWatcher::kMostItemsPerReport + 1}) {
        SCOPED_TRACE(files);
        TempTree folder;
        for (std::size_t i = 0; i < files; ++i)
            folder.file("f" + std::to_string(i));
        // Every item changes within the second before the read: making thousands of files can
        // take longer than that on a busy machine, setting their dates takes a few milliseconds.
        for (std::size_t i = 0; i < files; ++i)
            ASSERT_EQ(::utimensat(AT_FDCWD, folder.path("f" + std::to_string(i)).c_str(), nullptr, 0), 0);
        auto count = std::make_shared<ReadCount>();
        auto itemReads = std::make_shared<std::size_t>(0);
        DirectoryReader reader = countedLiveReader(count);
        // Adds up the items instead of the calls, so the sum is the same whether they are asked
        // for together or in several lots.
        reader.readItems = [itemReads, read = reader.readItems](std::vector<URL> items) {
            *itemReads += items.size();
            return read(std::move(items));
        };
        auto p = pane(reader);
        p->reads().watching().setItemsLaterFrom(1);
        p->reads().load(URL::fileURL(folder.root(), true));
        ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        ASSERT_TRUE(waitUntil([&] { return p->reads().watching().watchedItemsLate(); }));
        if (files > DirectoryWatcher::kMostItemsPerReport) {
            // A total of 2 is the first load and the one read that stands in for the too many
            // items.
            ASSERT_TRUE(waitUntil([&] { return count->total == 2 && !p->loading().reads().task(); }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return *itemReads == files; }));
        }
        ASSERT_TRUE(test::backgroundSettled());
        // Checked again once everything has settled, because the waits above end as soon as the
        // numbers are reached and would miss a further read. With 3 files this is one folder read
        // and 3 items; past the limit it is two folder reads and no items.
        EXPECT_EQ(count->total, files > DirectoryWatcher::kMostItemsPerReport ? 2 : 1);
        EXPECT_EQ(*itemReads, files > DirectoryWatcher::kMostItemsPerReport ? 0 : files);
        EXPECT_EQ(std::size_t(p->model().rowCount()), files);
    }
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// A folder's own icon (its ".directory" entry) and a launcher's icon are read after the rows show
// their types' icons; the rows are drawn again as soon as they arrive.
TEST_F(BrowserViewControllerTest, OwnIconsAreDrawnWhenTheyAreRead)
{
    TempTree folder;
    // One plain colour, unlike a type's icon, so a single pixel is enough to tell which icon was
    // drawn.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(220, 20, 20));
    const std::string picture = folder.path("red.png");
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));
    const std::string painted = folder.folder("painted");
    folder.file("painted/.directory", "[Desktop Entry]\nIcon=" + picture + "\n");
    const std::string launcher =
        folder.file("tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec=true\nIcon=" + picture + "\n");
    folder.file("plain.txt", "words");
    // A cache of the test's own starts out empty, so the icons have to be read while this pane is
    // shown.
    IconCache icons(NotificationCenter::shared(), &IconCache::read, [](std::string_view) { return std::string("/"); });
    auto p = pane(DirectoryReader(CopyProviders()), &icons);
    // Connected before the load, so that no redrawing is missed however early the icons arrive.
    std::set<int> redrawn;
    QObject::connect(&p->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         // One signal can cover several rows, with both ends included, so each row
                         // in the range is noted.
                         for (int row = from.row(); row <= to.row(); ++row)
                             redrawn.insert(row);
                     });
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    const QModelIndex paintedRow = p->model().indexOf(p->listing().node(URL::fileURL(painted, true)).get());
    const QModelIndex launcherRow = p->model().indexOf(p->listing().node(URL::fileURL(launcher)).get());
    ASSERT_TRUE(paintedRow.isValid() && launcherRow.isValid());

    // Drawing the rows asks for the icons; their own ones arrive in one batch.
    EXPECT_TRUE(waitUntil([&] { return redrawn.contains(paintedRow.row()) && redrawn.contains(launcherRow.row()); }));
    // Lets the cache finish what it is still reading before the pixels are compared.
    test::runTask(icons.loaded());
    for (const QModelIndex& row : {paintedRow, launcherRow}) {
        const QImage shown = row.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
        ASSERT_FALSE(shown.isNull()) << row.row();
        // Takes the middle of the picture at whatever size it came back, since a screen with a
        // higher pixel ratio can give more than 16 by 16 pixels and scaling may blend the edges.
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(220, 20, 20)) << row.row();
    }
}

} // namespace
} // namespace vf
