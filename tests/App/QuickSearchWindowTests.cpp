// The quick search as a user reaches it: later starts of the real program (`vellfiles --search
// foo`, `--new-window`) hand their requests to the running one, keys go where the focus is.
#include "App/AppDelegate.h"
#include "App/AppQuickSearch.h"
#include "App/InstanceChannel.h"
#include "App/Launch.h"
#include "App/OnboardingSheetController.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "Palette/DockSearch.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "TestSupport/ChildRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Window/Destination.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// A later start of the real program, run to its end while this one serves it.
int startAgain(const QStringList& arguments)
{
    // The result is the program's exit code, or -1 when it crashed or did not end within 60
    // seconds, so a comparison with 0 covers every failure.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The later start must run as the plain program, not as a test child, and without a session
    // bus. The rest of the environment is inherited, private folders included, so both processes
    // share one home.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QString::fromLatin1(test::childVariable));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(VELLFILES_PROGRAM), arguments);
    // Waits by turning this process's event loop, since the later start needs its request served
    // from here. A blocking wait would leave both sides waiting for each other.
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// In the child process this is the private home folder inside the parent's temporary tree, not the
// user's own.
std::string home()
{
    return qEnvironmentVariable("HOME").toStdString();
}

TEST(QuickSearchWindow, ReachedFromALaterStartAndDrivenByKeys)
{
    test::TempTree tree;
    // Made before the child starts: it sees these as ~/Projects and ~/notes.txt, the two items it
    // searches for.
    tree.folder("home/Projects");
    tree.file("home/notes.txt", "n");
    const test::ChildResult child = test::runChild(QStringLiteral("QuickSearchWindowInChild.DISABLED_Keys"),
                                                   QStringLiteral("quick search"), test::privateFolders(tree, true));
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(QuickSearchWindowInChild, DISABLED_Keys)
{
    // Without the scenario the test ends before it touches the real preferences or claims the
    // channel.
    if (test::childScenario() != QLatin1String("quick search"))
        GTEST_SKIP() << "runs in the child process of QuickSearchWindow.ReachedFromALaterStartAndDrivenByKeys";
    Launch::useApplicationStores();
    Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    Launch::configure(*qApp);
    InstanceChannel channel;
    // This process has to be the serving one, or the later starts would hand their requests
    // elsewhere.
    ASSERT_EQ(channel.claim({}), InstanceChannel::Claim::serving);
    std::unique_ptr<AppDelegate> delegate = Launch::start();
    // Requests are served only once there is a delegate to carry them out.
    Launch::serveRequests(channel, *delegate);
    // The window counts further down rest on starting with exactly one window, and its folder must
    // be loaded before items in it can be selected.
    ASSERT_TRUE(waitUntil([&] { return delegate->windowControllers().size() == 1; }, 30s));
    BrowserWindowController* first = delegate->windowControllers().front();
    ASSERT_TRUE(waitUntil([&] { return first->pane().browser().loading().isLoaded; }, 30s));

    DockSearch& search = delegate->quickSearch().search();
    // Keys go to whichever widget has the focus, not straight to the search field, so a wrong
    // focus shows up as a failure. There must be a focus widget, which is why each opening of the
    // search is followed by a wait for it.
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    };
    const auto type = [](const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    };
    // The results belong to the typed text only once the ranker's query equals it. Until then the
    // rows are those of an earlier text and their positions mean nothing.
    const auto ranked = [&search] { return search.ranker().query == search.field()->text().trimmed(); };
    // Gives the first result with this title, or -1. The index doubles as the table row.
    const auto rowOf = [&search](const QString& title) {
        const auto& results = search.ranker().results;
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].item.title == title)
                return int(i);
        }
        return -1;
    };
    // Moves the selection with the arrows to the row of the title.
    const auto selectRow = [&](const QString& title) {
        // The ASSERT macros return without a value, so this lambda has no result, and a failure
        // leaves the lambda rather than the test.
        ASSERT_TRUE(waitUntil([&] { return ranked() && rowOf(title) >= 0; }));
        const int row = rowOf(title);
        // Starting from a selected first row, this goes one row too far and comes back, which
        // exercises both arrows. For row 2 the selection runs 1, 2, 3 and then 2. The checks that
        // follow confirm where it ended.
        for (int i = 0; i <= row; ++i)
            key(Qt::Key_Down);
        key(Qt::Key_Up);
        const QModelIndexList selected = search.table()->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        ASSERT_EQ(selected.front().row(), row);
    };
    const std::string projects = home() + "/Projects";

    // A second real start asks for the search with its text.
    ASSERT_EQ(startAgain({QStringLiteral("--search"), QStringLiteral("foo")}), 0);
    // Exit code 0 does not say that the window is up yet: showing it and moving the focus happen
    // in this process, so both are awaited.
    ASSERT_TRUE(waitUntil([&] { return search.isShown() && QApplication::focusWidget() == search.field(); }));
    EXPECT_EQ(search.field()->text(), QStringLiteral("foo"));
    EXPECT_EQ(search.window()->width(), DockSearch::cardWidth);
    EXPECT_TRUE(search.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(search.field()->placeholderText(), QStringLiteral("Search files and apps"));

    // Escape clears the text and the rows; a second one hides the window.
    key(Qt::Key_Escape);
    EXPECT_TRUE(search.field()->text().isEmpty());
    EXPECT_EQ(search.cardRows(), 0);
    EXPECT_TRUE(search.isShown());
    key(Qt::Key_Escape);
    EXPECT_FALSE(search.isShown());

    // Ctrl+Return on a folder shows it selected in a browser window instead of opening it.
    delegate->quickSearch().open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search.field(); }))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "no active window")
        << " focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << " shown " << search.isShown() << " active " << search.window()->isActiveWindow();
    type(QStringLiteral("Projects"));
    selectRow(QStringLiteral("Projects"));
    key(Qt::Key_Return, Qt::ControlModifier);
    // Hiding and clearing belong to the key press itself and are checked at once, while the
    // browser window follows later and is awaited.
    EXPECT_FALSE(search.isShown());
    EXPECT_TRUE(search.field()->text().isEmpty());
    // Home must be the location and Projects the single selected item. Had Return opened the
    // folder, the location would be Projects and this would time out. Any window may satisfy the
    // wait; the count below rules out a new one.
    ASSERT_TRUE(waitUntil([&] {
        for (BrowserWindowController* controller : delegate->windowControllers()) {
            const Pane& pane = controller->pane();
            const std::vector<URL> selected = pane.browser().selectedURLs();
            if (pane.location().path() == home() && selected.size() == 1 && selected.front().path() == projects)
                return true;
        }
        return false;
    }, 20s)) << [&] {
        // Runs only when the wait has failed, and lists each window's location with its selection
        // in brackets.
        std::string shown;
        for (BrowserWindowController* controller : delegate->windowControllers()) {
            shown += controller->pane().location().path() + " [";
            for (const URL& url : controller->pane().browser().selectedURLs())
                shown += url.path() + " ";
            shown += "] ";
        }
        return shown;
    }();
    EXPECT_EQ(delegate->windowControllers().size(), 1u) << "the window the search was opened over shows it";
    EXPECT_EQ(first->pane().location().path(), home());

    // Again, from the same window, with a file: still that window, never a new one each time.
    const std::string notes = home() + "/notes.txt";
    // The search shows an item in the window it was opened over, so that window has to be active
    // before the search opens.
    first->window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return BrowserWindowController::of(QApplication::activeWindow()) == first; }));
    // Leaves home first, so that showing the file has to change the folder and not just the
    // selection.
    first->go(Destination::folder(URL::fileURL(projects, true)), nullptr, std::nullopt, true, false);
    ASSERT_TRUE(waitUntil([&] { return first->pane().location().path() == projects; }));
    delegate->quickSearch().open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search.field(); }));
    type(QStringLiteral("~/notes.txt"));
    // Looks the row up by path, because the title of a typed path's row need not equal the text.
    // Results without a URL are passed over before the URL is read.
    const auto rowAt = [&search, &notes] {
        const auto& results = search.ranker().results;
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].item.url && results[i].item.url->path() == notes)
                return int(i);
        }
        return -1;
    };
    ASSERT_TRUE(waitUntil([&] { return ranked() && rowAt() >= 0; })) << [&] {
        std::string titles;
        for (const auto& result : search.ranker().results)
            titles += result.item.title.toStdString() + "; ";
        return titles;
    }();
    // The same overshoot and step back as in selectRow, which finds rows by title and so does not
    // serve here.
    for (int i = 0; i <= rowAt(); ++i)
        key(Qt::Key_Down);
    key(Qt::Key_Up);
    ASSERT_EQ(search.table()->selectionModel()->selectedRows().size(), 1);
    ASSERT_EQ(search.table()->selectionModel()->selectedRows().front().row(), rowAt());
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(search.isShown());
    // Asks the first window in particular: back at home, with the file as its only selected item.
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<URL> selected = first->pane().browser().selectedURLs();
        return first->pane().location().path() == home() && selected.size() == 1 && selected.front().path() == notes;
    }, 20s)) << first->pane().location().path();
    EXPECT_EQ(delegate->windowControllers().size(), 1u);

    // Running a row clears the text and hides the window: Recents shows in the front window.
    delegate->quickSearch().open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search.field(); }));
    type(QStringLiteral("Recents"));
    selectRow(QStringLiteral("Recents"));
    key(Qt::Key_Return);
    EXPECT_FALSE(search.isShown());
    EXPECT_TRUE(search.field()->text().isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        // While activation passes from the search to a browser window there may be none active, so
        // a null result means to keep waiting.
        const BrowserWindowController* front = BrowserWindowController::of(QApplication::activeWindow());
        return front && front->pane().destination().isRecents();
    }, 20s));

    // Return right after a typed path waits for its check, then opens the path's row.
    delegate->quickSearch().open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search.field(); }));
    type(QStringLiteral("~/Projects"));
    // Sent without waiting for ranked(), unlike the cases above: the results may still be those of
    // an earlier text, and Return must not run one of them.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        const BrowserWindowController* front = BrowserWindowController::of(QApplication::activeWindow());
        return front && front->pane().location().path() == projects;
    }, 20s));
    // Checked after the folder has opened, since Return had to wait for the path and need not have
    // hidden the window at once.
    EXPECT_FALSE(search.isShown());

    // Focus that leaves hides the window a moment later; the text stays for the next time.
    delegate->quickSearch().open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search.field(); }));
    type(QStringLiteral("abc"));
    // Activating another window takes the focus away as a click there would.
    first->window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return !search.isShown(); }));
    // Escape and running a row clear the text; losing the focus must not.
    EXPECT_EQ(search.field()->text(), QStringLiteral("abc"));

    // A later start's New Window opens exactly one window.
    const std::size_t before = delegate->windowControllers().size();
    ASSERT_EQ(startAgain({QStringLiteral("--new-window")}), 0);
    // The wait accepts one window or more and the next line asks for the exact number, so a
    // surplus window is reported as a wrong count and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return delegate->windowControllers().size() >= before + 1; }));
    EXPECT_EQ(delegate->windowControllers().size(), before + 1);

    // Closed before the delegate goes, because the requests it serves are carried out on that
    // delegate.
    channel.close();
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(50ms);
}

} // namespace
} // namespace vf
