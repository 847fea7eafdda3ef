/*
 * Checks how a loaded pane reacts to what happens around it: notifications about a repository,
 * fetched files, the index and the clipboard, changed preferences, and a command that fails. The
 * notification tests load a folder, attach a spy to the model's dataChanged signal, post the event
 * and count the signals. The spy is attached after the listing is complete, so that signals from
 * loading are not counted. The counts are read straight after the post, so the reaction has to
 * happen within it.
 */
#include "PaneViewFixtures.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneCommandTopics.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneReactions.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneSorting.h"
#include "TestSupport/BackgroundSettled.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "Desktop/Clipboard.h"
#include "Dev/GitStatusStore.h"
#include "Index/FileIndex.h"
#include "Platform/Error.h"
#include "Copies/ContainerCopyStore.h"
#include "Platform/NotificationCenter.h"
#include "TestSupport/FakeCopyProvider.h"

#include <QSignalSpy>
#include <QUrl>

namespace vf::test {
namespace {

class PaneReactionsTest : public PaneViewTest {
protected:
    // Reads a folder on disk and returns once its listing is complete, so the rows are there
    // before a test posts its event.
    std::unique_ptr<BrowserViewController> loaded(const std::string& folder)
    {
        auto p = pane(DirectoryReader(CopyProviders()));
        p->reads().load(URL::fileURL(folder, true));
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        return p;
    }
};

TEST_F(PaneReactionsTest, AGitChangeRedrawsOnlyPanesInsideTheRepository)
{
    // The repository root is a/b. The folder a/bc begins with the same characters without lying
    // inside it, so comparing paths as plain strings would redraw it by mistake.
    tree.file("a/b/c/inside.txt");
    tree.file("a/bc/beside.txt");
    tree.file("a/b/top.txt");
    struct Case {
        const char* shown;
        bool redrawn;
    } cases[] {{"a/b", true}, {"a/b/c", true}, {"a/bc", false}};
    for (const Case& c : cases) {
        auto p = loaded(tree.path(c.shown));
        QSignalSpy changed(&p->model(), &QAbstractItemModel::dataChanged);
        // Posted by the pane's own git store: the pane hears no other sender.
        NotificationCenter::shared().post(QLatin1String(PaneReactions::gitStatusDidChangeName), &p->services().git(),
                                          {{QStringLiteral("root"), QUrl::fromLocalFile(QString::fromStdString(tree.path("a/b")))}});
        EXPECT_EQ(changed.count() > 0, c.redrawn) << c.shown;
    }
}

// Files fetched into the copy the pane shows redraw it; files of another folder, or a pane
// outside any copy, change nothing.
TEST_F(PaneReactionsTest, FetchedFilesOfTheShownCopyRedrawThePaneAndOthersDoNot)
{
    const std::string copy = tree.folder("copy");
    tree.file("copy/a.mp4", "a");
    tree.file("copy/b.mp4", "b");
    tree.file("plain/c.txt", "c");
    auto provider = std::make_shared<FakeCopyProvider>(copy);
    CopyProviders copies({provider}, std::make_shared<ContainerCopyStore>());
    // The panes need services that know the fake copy, so a second set is built from `copies`,
    // which also feeds the reader. It is declared before the panes and therefore outlives them.
    PaneServices copyServices(prefs, tree.path("visits2"), copies);
    BrowserServices& services = copyServices.make(DirectoryReader(copies));
    const auto shown = [&](const std::string& folder) {
        auto p = std::make_unique<BrowserViewController>(services, nullptr, kNoApplications);
        p->setDelegate(&window);
        // The size and show() give the view a visible area for its rows.
        p->view()->resize(600, 300);
        p->view()->show();
        p->reads().load(URL::fileURL(folder, true));
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        return p;
    };
    const auto fetched = [](std::vector<URL> urls) {
        NotificationCenter::shared().post(QLatin1String(PaneReactions::containerFilesFetchedName), nullptr,
                                          {{QStringLiteral("urls"), QVariant::fromValue(urls)}});
    };
    // In the second case the fetched file lies outside the shown copy. In the third the pane shows
    // the very folder that holds the file, yet it is not redrawn, because that folder belongs to
    // no copy.
    struct Case {
        const char* shown;
        const char* fetched;
        bool redrawn;
    } cases[] {{"copy", "copy/a.mp4", true}, {"copy", "plain/c.txt", false}, {"plain", "plain/c.txt", false}};
    for (const Case& c : cases) {
        auto p = shown(tree.path(c.shown));
        QSignalSpy changed(&p->model(), &QAbstractItemModel::dataChanged);
        fetched({URL::fileURL(tree.path(c.fetched))});
        EXPECT_EQ(changed.count() > 0, c.redrawn) << c.shown << " " << c.fetched;
    }
    // Not a list of URLs: nothing.
    auto p = shown(copy);
    QSignalSpy changed(&p->model(), &QAbstractItemModel::dataChanged);
    // The key is the expected one but its value is a plain string, so the pane has to check the
    // type before it reads the list.
    NotificationCenter::shared().post(QLatin1String(PaneReactions::containerFilesFetchedName), nullptr,
                                      {{QStringLiteral("urls"), QStringLiteral("copy/a.mp4")}});
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PaneReactionsTest, AnIndexChangeWithoutDetailsRedrawsVisibleFolderSizesAndTellsTheWindow)
{
    tree.folder("shown/sub");
    tree.file("shown/file.txt");
    // Set before the pane is loaded. With rows sorted by size, new folder sizes can change their
    // order, which is why a resort is expected below.
    prefs.setSortColumn(QStringLiteral("size"));
    auto p = loaded(tree.path("shown"));
    QSignalSpy changed(&p->model(), &QAbstractItemModel::dataChanged);
    // Loading may already have reported content changes, so the test counts from here.
    const int before = window.contentChanges;
    // From the pane's own index; without details, as the index of everything.
    NotificationCenter::shared().post(QLatin1String(PaneReactions::indexDidChangeName), &p->services().index());
    // One signal for two rows: the size cell of the folder "sub" is redrawn and the file's row is
    // left alone.
    ASSERT_EQ(changed.count(), 1);
    const auto cell = changed.front()[0].value<QModelIndex>();
    EXPECT_EQ(cell.column(), ListColumns::indexOf(QStringLiteral("size")));
    EXPECT_EQ(p->model().node(cell)->entry.name(), "sub");
    // The resort is scheduled, not carried out within the notification.
    EXPECT_TRUE(p->sorting().resorting().isScheduled());
    EXPECT_EQ(window.contentChanges, before + 1);
}

TEST_F(PaneReactionsTest, AClipboardChangeRedrawsTheVisibleRowsButNotTheRenamedOne)
{
    tree.file("shown/a.txt");
    tree.file("shown/b.txt");
    auto p = loaded(tree.path("shown"));
    QObject::connect(p.get(), &BrowserViewController::renameCommitted, [](const URL&, const std::string&) {});
    QSignalSpy changed(&p->model(), &QAbstractItemModel::dataChanged);
    Clipboard& clipboard = p->services().clipboard();
    clipboard.notifications().post(QLatin1String(Clipboard::clipboardChanged), &clipboard);
    // One signal for each of the two visible rows.
    EXPECT_EQ(changed.count(), 2);
    // From here a.txt has an open editor. In Qt, dataChanged for a single index can refill its
    // editor from the model and replace what was typed, so that row has to be left out.
    p->nameEditor().beginRename(URL::fileURL(tree.path("shown/a.txt")));
    ASSERT_NE(editorOf(*p), nullptr);
    // Drops the two signals from the first post, so the next count covers the second post alone.
    changed.clear();
    clipboard.notifications().post(QLatin1String(Clipboard::clipboardChanged), &clipboard);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(p->model().node(changed.front()[0].value<QModelIndex>())->entry.name(), "b.txt");
}

TEST_F(PaneReactionsTest, AppearanceAndListPreferencesReachTheList)
{
    tree.file("shown/report.pdf");
    auto p = loaded(tree.path("shown"));
    const auto rowHeight = [&] {
        // Qt may put off a layout after a change, so it is forced here; otherwise the rectangle
        // could still have the old height.
        p->outline()->doItemsLayout();
        return p->outline()->visualRect(p->model().index(0, 0)).height();
    };
    // At text size 13 the densities 0, 1 and 2 give rows of 22, 26 and 32. At density 0 a text
    // size of 16 raises the row from 22 to 25, so the height depends on both.
    struct Case {
        qint64 density;
        double size;
        int height;
    } cases[] {{0, 13, 22}, {1, 13, 26}, {2, 13, 32}, {0, 16, 25}};
    for (const Case& c : cases) {
        prefs.setDensity(c.density);
        prefs.setNameTextSize(c.size);
        EXPECT_EQ(rowHeight(), c.height) << c.density << " " << c.size;
    }
    // Flipping the current value makes this a real change whatever the preference started as.
    prefs.setAlternatingRows(!p->outline()->alternatingRowColors());
    EXPECT_EQ(p->outline()->alternatingRowColors(), prefs.alternatingRows());
    // The folder is not loaded again between the switches, so the name shown has to follow the
    // preference by itself.
    prefs.setShowListNameExtensions(false);
    EXPECT_EQ(p->model().index(0, 0).data().toString(), "report");
    prefs.setShowListNameExtensions(true);
    EXPECT_EQ(p->model().index(0, 0).data().toString(), "report.pdf");
}

// The co_return is not reached, but it makes this function a coroutine. Without it the exception
// would leave the call itself instead of being carried by the task to whoever awaits it.
QCoro::Task<void> failing()
{
    throw PosixError(EACCES);
    co_return;
}

TEST_F(PaneReactionsTest, AFailedAsyncCommandIsShownOnTheWindowAndTheFolderReadAgain)
{
    tree.file("shown/a.txt");
    auto p = loaded(tree.path("shown"));
    p->topics().contextMenu.performAsync(failing());
    // The command fails without suspending, so the box is expected as soon as performAsync()
    // returns.
    QMessageBox* box = activeMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->text().isEmpty());
    // The first read ended in loaded(), so a task here belongs to a new one.
    EXPECT_TRUE(p->loading().reads().task());
    box->close();
    // The box must be gone before the second half, whose last check would otherwise find this one.
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));

    // Without a window the failure is dropped.
    p->view()->hide();
    p->topics().contextMenu.performAsync(failing());
    // No box is expected, so there is nothing to wait for directly. Letting background work settle
    // first gives a late one the chance to appear before the check.
    ASSERT_TRUE(backgroundSettled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace vf::test
