/*
 * Drives a real window with synthetic input: a file dropped on a folder row, folders sprung open
 * during a drag, and letters typed into the list. The results arrive through events and the
 * transfer queue, so the tests wait for a condition before they check. What is checked is the
 * files on disk, the pane's history and the filter capsule.
 */
#include "WindowView/BrowserWindowController.h"

#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneDrops.h"
#include "Queue/TransferJob.h"
#include "TestSupport/FortyItems.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowPaneEvents.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include <filesystem>

namespace vf {
namespace {

using test::waitUntil;

class WindowDropTest : public test::WindowFixture {
protected:
    // Waits for a complete listing of this folder. At least one row is required, so an empty
    // folder never counts as shown.
    static bool shows(Pane& pane, const URL& folder)
    {
        return waitUntil([&] {
            return pane.browser().loading().directory == folder && pane.browser().model().rowCount() > 0
                && !pane.browser().loading().hasPartialListing;
        });
    }

    // The centre is in the viewport's coordinates, where the drag events are sent. A name that is
    // not listed gives the point 0, 0.
    static QPoint rowCentre(BrowserViewController& browser, const std::string& name)
    {
        for (int row = 0; row < browser.model().rowCount(); ++row) {
            const QModelIndex index = browser.model().index(row, 0);
            if (browser.model().node(index)->entry.name() == name)
                return browser.outline()->visualRect(index).center();
        }
        return {};
    }
};

// Another program drops a file on a folder row of the window's pane: the window's transfer queue
// moves it there.
TEST_F(WindowDropTest, AFileDroppedOnAFolderRowOfTheWindowMovesIntoIt)
{
    const URL shown = folder("shown");
    folder("shown/Dest");
    const std::string dropped = tree.file("elsewhere/dropped.txt", "d");
    auto window = open(shown);
    BrowserViewController& browser = window->pane().browser();
    ASSERT_TRUE(shows(window->pane(), shown));
    std::shared_ptr<TransferJob> job;
    // Fires when the drop starts a transfer. Holding the shared pointer lets the test read the
    // job's state after it has ended.
    browser.drops().onDropTransfer = [&](const std::shared_ptr<TransferJob>& started) { job = started; };

    QMimeData data;
    // The format in which programs hand over files: encoded URLs, each line ended by a carriage
    // return and a line feed.
    data.setData(QStringLiteral("text/uri-list"), URL::fileURL(dropped).toQUrl().toEncoded() + "\r\n");
    const QPoint at = rowCentre(browser, "Dest");
    QWidget* viewport = browser.outline()->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The queue moves the file itself. Reporting a copy keeps the source program from deleting the
    // original, as it would be expected to after a move.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // The job is null until the drop has started one. The wait ends on failure as well, so the
    // state is checked next.
    ASSERT_TRUE(waitUntil([&] { return job && !isActive(job->state()); }));
    EXPECT_EQ(job->state(), TransferState::finished);
    EXPECT_FALSE(std::filesystem::exists(dropped));
    EXPECT_TRUE(std::filesystem::exists(tree.path("shown/Dest/dropped.txt")));
}

// One drag that springs through several folders leaves one history entry; the next drag another.
TEST_F(WindowDropTest, SpringingThroughFoldersRecordsHistoryOncePerDrag)
{
    const URL a = folder("A");
    const URL b = folder("A/B");
    const URL c = folder("A/B/C");
    const URL d = folder("A/B/C/D");
    tree.file("A/B/C/D/x.txt", "x");
    auto window = open(a);
    Pane& pane = window->pane();
    ASSERT_TRUE(shows(pane, a));
    window->paneEvents().browserSpringLoadTo(pane.browser(), b, 7);
    window->paneEvents().browserSpringLoadTo(pane.browser(), c, 7);
    // Both steps carry drag number 7, so only A, where the drag began, is recorded and B is passed
    // over.
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(a)});
    window->paneEvents().browserSpringLoadTo(pane.browser(), d, 8);
    // Drag 8 starts from C, where drag 7 ended, so C is the second entry.
    EXPECT_EQ(pane.history.back, (std::vector {Destination::folder(a), Destination::folder(c)}));
    EXPECT_EQ(pane.destination(), Destination::folder(d));
    EXPECT_EQ(pane.springDrag, 8);
}

// The whole window with the type-to-filter capsule: a reviewer looks at the picture.
TEST_F(WindowDropTest, TypingInTheWindowsListShowsTheCapsule)
{
    const URL shown = URL::fileURL(test::fortyItems(tree, "shown"), true);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    auto window = open(shown);
    BrowserViewController& browser = window->pane().browser();
    ASSERT_TRUE(shows(window->pane(), shown));
    ASSERT_EQ(browser.model().rowCount(), 40);
    QTest::keyClicks(browser.outline(), "re");
    ASSERT_TRUE(waitUntil([&] { return browser.model().rowCount() == 3; }));
    FilterPill* pill = browser.filterPill();
    // The capsule's opacity has to reach its full value before its labels and the picture are of
    // use.
    ASSERT_TRUE(waitUntil([&] { return pill->opacity() == 1.0; }));
    EXPECT_EQ(pill->queryLabel()->text(), "re");
    EXPECT_EQ(pill->countLabel()->text(), "3 matches");
    EXPECT_TRUE(pill->isVisibleTo(browser.view()->window()));
    // The picture is written only when the variable names a folder. Otherwise the test ends with
    // the checks above.
    if (const QString shots = qEnvironmentVariable("VF_SCREENSHOTS"); !shots.isEmpty())
        browser.view()->window()->grab().save(shots + QStringLiteral("/vellfiles-window-filter.png"));
}

} // namespace
} // namespace vf
