/*
 * Drives whole browser windows over folders made for the tests and checks where a pane ends up,
 * what its back and forward lists hold and which rows get selected. Moves go in through the window
 * itself, its navigator or its commands. Destination and history are often compared straight after
 * a move, while rows and selection arrive later through the event loop and are waited for. The
 * later tests cover answers that come back after the pane has moved on: user folders read on
 * another thread, and a folder opening that is still pending.
 */
#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneEmptyState.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "Model/ApplicationsFolders.h"
#include "Platform/OneShot.h"
#include "Support/OwnThread.h"
#include "TestSupport/ScopedVariable.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/WindowCommands.h"

#include <QApplication>

namespace vf {
namespace {

using test::waitUntil;
using Direction = BrowserNavigation::Direction;

// The gate is taken by value, so the suspended coroutine shares ownership of it and can still be
// resumed after the caller has let go of its own pointer. It ends with whatever URL the gate is
// answered with.
QCoro::Task<URL> held(std::shared_ptr<OneShot<URL>> gate)
{
    co_return co_await OneShot<URL>::wait(gate);
}

class WindowNavigationTest : public test::WindowFixture {
protected:
    // Needs at least one row as well as the right directory, so it can only succeed for a folder
    // that has something in it. For an empty folder it would wait in vain and return false.
    static bool shows(Pane& pane, const URL& folder)
    {
        return waitUntil([&] {
            return pane.browser().loading().directory == folder && pane.browser().model().rowCount() > 0;
        });
    }
};

// The two files give both folders a row, which shows() depends on. Starting at A, the move to sub
// leaves back as {A}; going back empties that into forward as {sub}, and going forward empties
// forward again.
TEST_F(WindowNavigationTest, BackToTheParentSelectsTheFolderTheWindowCameFrom)
{
    const URL a = folder("A");
    const URL sub = folder("A/sub");
    tree.file("A/sub/inside.txt", "x");
    tree.file("A/other.txt", "x");
    auto window = open(a);
    Pane& pane = window->pane();
    ASSERT_TRUE(shows(pane, a));
    EXPECT_TRUE(pane.history.back.empty()) << "the first folder of a window records nothing";

    window->go(Destination::folder(sub));
    ASSERT_TRUE(shows(pane, sub));
    window->go(Destination::folder(sub));
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(a)}) << "going where the pane is pushes nothing";

    EXPECT_TRUE(window->navigator().navigateHistory(Direction::back, pane));
    EXPECT_EQ(pane.destination(), Destination::folder(a));
    EXPECT_EQ(pane.history.forward, std::vector {Destination::folder(sub)});
    ASSERT_TRUE(shows(pane, a));
    // The selection is waited for separately, because the rows can be there before the child
    // folder is selected, and front() needs a non-empty list.
    ASSERT_TRUE(waitUntil([&] { return !pane.browser().selectedURLs().empty(); }));
    EXPECT_EQ(pane.browser().selectedURLs().front().path(), sub.path());

    EXPECT_TRUE(window->navigator().navigateHistory(Direction::forward, pane));
    EXPECT_EQ(pane.destination(), Destination::folder(sub));
    EXPECT_TRUE(pane.history.forward.empty());
    EXPECT_FALSE(window->navigator().navigateHistory(Direction::forward, pane)) << "nothing ahead";
}

// The history runs like this: A to B gives back {A}; going back gives back {} and forward {B}; the
// move to C gives back {A} and drops B. A forward step is then refused and leaves the pane at C.
TEST_F(WindowNavigationTest, ARecordedMoveAfterBackEmptiesForward)
{
    const URL a = folder("A"), b = folder("B"), c = folder("C");
    auto window = open(a);
    Pane& pane = window->pane();
    window->go(Destination::folder(b));
    window->navigator().goBack();
    EXPECT_EQ(pane.history.forward, std::vector {Destination::folder(b)});
    window->go(Destination::folder(c));
    EXPECT_TRUE(pane.history.forward.empty());
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(a)});
    EXPECT_FALSE(window->navigator().navigateHistory(Direction::forward, pane));
    EXPECT_EQ(pane.destination(), Destination::folder(c));
}

TEST_F(WindowNavigationTest, HistoryIsRefusedForAClosedWindowOrAStrangersPane)
{
    const URL a = folder("A"), b = folder("B");
    auto window = open(a);
    auto other = open(b);
    window->go(Destination::folder(b));
    EXPECT_FALSE(window->navigator().navigateHistory(Direction::back, other->pane()));
    window->close();
    // The pane still has A to go back to at this point, so the refusal comes from the window being
    // closed and not from an empty list. The destination staying at B shows that a refused step
    // changes nothing.
    EXPECT_FALSE(window->navigator().navigateHistory(Direction::back, window->pane()));
    EXPECT_EQ(window->pane().destination(), Destination::folder(b));
}

TEST_F(WindowNavigationTest, EnclosingFolderGoesUpSelectingTheChildAndStopsAtTheRoot)
{
    const URL a = folder("A");
    const URL sub = folder("A/sub");
    auto window = open(sub);
    Pane& pane = window->pane();
    window->navigator().goToEnclosingFolder();
    EXPECT_EQ(pane.destination(), Destination::folder(a));
    // Going up counts as an ordinary recorded move: the child lands in back, and it is also the
    // row selected in the parent.
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(sub)});
    ASSERT_TRUE(shows(pane, a));
    ASSERT_TRUE(waitUntil([&] { return !pane.browser().selectedURLs().empty(); }));
    EXPECT_EQ(pane.browser().selectedURLs().front().path(), sub.path());

    // Results go back to the folder they were started from.
    window->go(Destination::recents());
    // From Recents the step up leads to A itself and not to A's parent, since A is the folder the
    // pane was in before the results.
    window->navigator().goToEnclosingFolder();
    EXPECT_EQ(pane.destination(), Destination::folder(a));

    const URL root = URL::fileURL("/", true);
    window->go(Destination::folder(root));
    // A copy, not a reference, so the comparison below would notice an entry pushed by the step
    // that has nowhere to go.
    const auto back = pane.history.back;
    window->navigator().goToEnclosingFolder();
    EXPECT_EQ(pane.destination(), Destination::folder(root));
    EXPECT_EQ(pane.history.back, back) << "the root has nowhere to go";
}

// Until there is a file index, a search scans its folder by name, duplicates say the index is
// being built and Recents is an empty list; the folder the pane was in comes back whole when the
// pane goes there again.
TEST_F(WindowNavigationTest, ResultsWithoutAnIndexSayWhyAndGiveTheFolderBack)
{
    const URL a = folder("A");
    tree.file("A/one.txt", "1");
    tree.file("A/two.txt", "2");
    auto window = open(a);
    Pane& pane = window->pane();
    ASSERT_TRUE(shows(pane, a));
    BrowserViewController& browser = pane.browser();
    // One row for each kind of results. An empty title means that the empty state must stay
    // hidden: the search for "one" finds one.txt out of the two files and has a row to show, while
    // the other two have none and need a title.
    const struct {
        const char* name;
        Destination destination;
        int rows;
        QString title;
        QString message;
    } cases[] = {
        {"search", Destination::search(QStringLiteral("one"), a), 1, QString(), QString()},
        {"duplicates", Destination::duplicates(), 0, QStringLiteral("Indexing…"),
         QStringLiteral("Duplicates appear once the first index is built.")},
        {"recents", Destination::recents(), 0, QStringLiteral("No Results"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->go(c.destination);
        EXPECT_EQ(pane.destination(), c.destination);
        // All three conditions have to hold in the same pass. The row count alone could be met by
        // rows that do not belong to the results, and the placeholder may change at another moment
        // than the model.
        ASSERT_TRUE(waitUntil([&] {
            return browser.ordering().isShowingResults() && browser.model().rowCount() == c.rows
                && browser.emptyState().shown().visible == !c.title.isEmpty();
        }));
        EXPECT_EQ(browser.emptyState().shown().title, c.title);
        EXPECT_EQ(browser.emptyState().shown().message, c.message);
        EXPECT_EQ(pane.location(), a) << "the folder stays the pane's location";
        // A late read of the folder must not cover the results: it ends on its thread and lands
        // through this thread's queue.
        ASSERT_TRUE(test::backgroundSettled());
        EXPECT_EQ(browser.model().rowCount(), c.rows);

        window->go(Destination::folder(a));
        ASSERT_TRUE(shows(pane, a));
        EXPECT_FALSE(browser.ordering().isShowingResults());
        // shows() is content with a single row, so the full count of two files is waited for on
        // its own.
        EXPECT_TRUE(waitUntil([&] { return browser.model().rowCount() == 2; }));
        EXPECT_FALSE(browser.emptyState().shown().visible);
    }
}

// The fixed places: home, the user folders where the user's user-dirs.dirs puts them (or their
// usual names), and the applications folder; each a recorded move of the active pane.
TEST_F(WindowNavigationTest, FixedPlacesFollowTheUsersFolders)
{
    const std::string home = tree.folder("home");
    tree.folder("home/Schreibtisch");
    tree.folder("home/Documents");
    tree.folder("elsewhere/Téléchargements");
    // Covers three ways a folder is found: the desktop through $HOME, the downloads through an
    // absolute path outside home, and the documents, which the file does not mention, through the
    // usual name under home.
    tree.file("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                       "XDG_DOWNLOAD_DIR=\"" + tree.path("elsewhere/Téléchargements") + "\"\n");
    test::ScopedVariable homeVariable("HOME", home);
    test::ScopedVariable config("XDG_CONFIG_HOME", tree.path("config"));
    const URL start = folder("A");
    auto window = open(start);
    Pane& pane = window->pane();
    const auto at = [](const std::string& path) { return Destination::folder(URL::fileURL(path, true)); };
    struct Case {
        const char* action;
        Destination expected;
    };
    const Case cases[] = {
        {"goHome:", at(home)},
        {"goDesktop:", at(home + "/Schreibtisch")},
        {"goDocuments:", at(home + "/Documents")},
        {"goDownloads:", at(tree.path("elsewhere/Téléchargements"))},
        {"goApplications:", Destination::folder(ApplicationsFolders::standard().installed)},
    };
    // Holds the place the pane is about to leave. The first command must push A, the second must
    // push home, and so on down the table, which shows that every command records exactly the
    // place before it on top of back.
    Destination before = pane.destination();
    for (const Case& c : cases) {
        CommandItem item(c.action);
        EXPECT_TRUE(window->commands().validateCommand(CommandOwner::window, item)) << c.action;
        window->commands().performCommand(item);
        // Waited for, because a user folder is looked up on another thread and the command returns
        // before the pane has moved.
        ASSERT_TRUE(waitUntil([&] { return pane.destination() == c.expected; })) << c.action;
        EXPECT_EQ(pane.history.back.back(), before) << c.action;
        before = c.expected;
    }
    // Lets the reading threads finish while the environment variables set above are still in
    // force.
    ASSERT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0; }));
}

// A user folder is read away from the main thread; a place asked for meanwhile, or any other
// move of the pane, wins over it.
TEST_F(WindowNavigationTest, AUserFolderReadLateDoesNotOverrideALaterMove)
{
    // No user-dirs.dirs is written here, so the desktop falls back to Desktop under home, which is
    // the path the loop checks for.
    const std::string home = tree.folder("home");
    test::ScopedVariable homeVariable("HOME", home);
    test::ScopedVariable config("XDG_CONFIG_HOME", tree.path("config"));
    auto window = open(folder("A"));
    Pane& pane = window->pane();
    const URL b = folder("B");
    using Kind = UserFolders::Kind;
    const std::vector<std::pair<const char*, std::function<void()>>> later {
        {"home", [&] { window->navigator().goHome(); }},
        {"a folder", [&] { window->go(Destination::folder(b)); }},
        {"another user folder", [&] { window->navigator().goUserFolder(Kind::documents); }},
    };
    for (const auto& [what, move] : later) {
        // The second move follows without returning to the event loop, so the answer for the
        // desktop cannot have been handled yet when the pane is sent elsewhere.
        window->navigator().goUserFolder(Kind::desktop);
        move();
        // The read's answer is posted before its thread ends.
        ASSERT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0; })) << what;
        // Delivers the answers still sitting in the queue. Without this the check below could pass
        // merely because the late answer had not been looked at.
        QApplication::processEvents();
        EXPECT_NE(pane.destination(), Destination::folder(URL::fileURL(home + "/Desktop", true))) << what;
    }
    // The last case asked for the documents after the desktop, so ending there shows that the
    // newer request is carried out and only the older one is dropped.
    EXPECT_EQ(pane.destination(), Destination::folder(URL::fileURL(home + "/Documents", true)));
}

TEST_F(WindowNavigationTest, EveryNavigationEndsAPendingFolderOpening)
{
    auto window = open(folder("A"));
    Pane& pane = window->pane();
    bool delivered = false;
    // Shared between the operation and the test: the opening stays pending until the test answers
    // the gate, which it does only after the navigation.
    auto gate = std::make_shared<OneShot<URL>>();
    FolderOpenSession::Operation operation = [gate](CancelToken) { return held(gate); };
    pane.opening().open(std::nullopt, operation, [&](FolderOpenSession::Outcome) { delivered = true; });
    ASSERT_TRUE(pane.opening().request());
    // Even a navigation to where the pane already is ends it.
    window->go(Destination::folder(pane.location()));
    // request() was true while the opening was pending and is false now, so the navigation has
    // ended it before any answer came in. Answering the gate afterwards must not reach the
    // callback.
    EXPECT_FALSE(pane.opening().request());
    gate->answer(folder("B"));
    // The late answer resumes the ended opening through this thread's queue.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_FALSE(delivered);
}

} // namespace
} // namespace vf
