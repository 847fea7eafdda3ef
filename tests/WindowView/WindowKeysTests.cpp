// A window as a new user meets it: real folders, keys pressed on the window and routed by Qt to
// whatever has the focus.
#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserLoading.h"
#include "Browser/PaneTask.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Model/DirectoryLoader.h"
#include "Platform/ResumeContext.h"
#include "Platform/SerialQueue.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/Pane.h"
#include "WindowView/StatusBarController.h"
#include "WindowView/WindowNavigator.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

namespace vf {
namespace {

using test::waitUntil;

// The live reader of folders, whose stream waits after its first batch until the gate opens: a
// big folder caught while it streams in.
struct HeldStream {
    // Opened by the test with `markFinished`. Until then the first batch's receiver stays
    // suspended.
    std::shared_ptr<PaneTask> gate = PaneTask::make();
    // Counted on the main thread only, so it needs no lock.
    int batches = 0;
};

// The parameters are taken by value, so they live in the coroutine's frame and survive each
// suspension.
QCoro::Task<void> receiveHeld(std::shared_ptr<HeldStream> held, DirectoryLoader::Receive receive,
                              DirectoryLoader::Batch batch)
{
    // The batch is passed on before the wait, so its rows can appear while the rest of the folder
    // is held back.
    co_await receive(std::move(batch));
    // Batches come on the stream's own thread; the gate is the main thread's.
    const ResumeContext stream = ResumeContext::current();
    co_await SerialQueue::enter(ResumeContext::main());
    // The first batch makes the count 1 and waits. Later ones find 2 or more and pass straight
    // through.
    if (++held->batches == 1)
        co_await PaneTask::finished(held->gate);
    // Goes back to the context noted above, so the reader carries on where it called from and not
    // on the main thread.
    co_await SerialQueue::enter(stream);
}

DirectoryReader heldReader(std::shared_ptr<HeldStream> held)
{
    DirectoryReader reader {CopyProviders()};
    // `live` is copied before the assignment replaces the member, so it holds the real reader and
    // the new function does not call itself.
    reader.readBatches = [live = reader.readBatches, held](URL folder, bool showHidden,
                                                           ApplicationsFolders applications,
                                                           DirectoryLoader::Receive receive, CancelToken token) {
        // A plain lambda that hands its captures to the coroutine as arguments. Were the lambda
        // itself the coroutine, its captures could be gone when it resumes.
        DirectoryLoader::Receive waiting = [held, receive](DirectoryLoader::Batch batch) {
            return receiveHeld(held, receive, std::move(batch));
        };
        return live(std::move(folder), showHidden, std::move(applications), std::move(waiting), std::move(token));
    };
    return reader;
}

class WindowKeysTest : public test::WindowFixture {
protected:
    // The window becomes active once its folder is listed, as under a window manager that maps
    // it a moment after it was asked to show: the list gets the focus with its rows in place.
    std::unique_ptr<BrowserWindowController> open(const URL& location)
    {
        // Hides the fixture's `open`, which shows the window at once. Here it is built first and
        // shown only after the listing.
        auto controller = std::make_unique<BrowserWindowController>(location, std::nullopt, std::nullopt, services);
        BrowserViewController& browser = controller->pane().browser();
        // Waits for the read task to be gone as well as for the loaded flag, so no late result
        // arrives after the window is shown.
        EXPECT_TRUE(waitUntil([&] { return browser.loading().isLoaded && !browser.loading().reads().task(); }));
        controller->page().showWindow();
        QApplication::processEvents();
        return controller;
    }

    // The window shows the folder's rows and its list has the keyboard focus.
    static bool ready(BrowserWindowController& window, int rows)
    {
        BrowserViewController& browser = window.pane().browser();
        // The focus is part of the condition because keys go to the focus widget: a key pressed
        // earlier could miss the list.
        return waitUntil([&] {
            return browser.loading().isLoaded && !browser.loading().hasPartialListing
                && browser.model().rowCount() == rows && QApplication::focusWidget() == browser.outline();
        });
    }

    // A key pressed and released on the window, delivered as the platform delivers it.
    static void press(BrowserWindowController& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // The key goes to the native window and not to the list, so Qt's own routing, shortcuts
        // included, decides who receives it.
        QTest::keyClick(window.page().group()->windowHandle(), key, modifiers);
        QApplication::processEvents();
    }

    static void type(BrowserWindowController& window, const char* text)
    {
        // Sends one key click per character, up to the terminating zero. Pending events are
        // handled once, after the last one.
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window.page().group()->windowHandle(), *c);
        QApplication::processEvents();
    }

    // Last path components in the order the browser reports its selection. Nothing selected gives
    // an empty list.
    static std::vector<std::string> selectedNames(BrowserWindowController& window)
    {
        std::vector<std::string> names;
        for (const URL& url : window.pane().browser().selectedURLs())
            names.push_back(url.lastPathComponent());
        return names;
    }

    static QString statusLine(BrowserWindowController& window)
    {
        return window.split().status()->status()->label()->text();
    }
};

using Names = std::vector<std::string>;

// The list has the focus but no selection, so the first Down has to land on row one and not step
// past it.
TEST_F(WindowKeysTest, TheFirstDownSelectsTheFirstRow)
{
    tree.file("abc/a.txt");
    tree.file("abc/b.txt");
    tree.file("abc/c.txt");
    auto window = open(folder("abc"));
    ASSERT_TRUE(ready(*window, 3));
    EXPECT_TRUE(selectedNames(*window).empty()) << "a folder opens with nothing selected";
    press(*window, Qt::Key_Down);
    EXPECT_EQ(selectedNames(*window), Names {"a.txt"});
    press(*window, Qt::Key_Down);
    EXPECT_EQ(selectedNames(*window), Names {"b.txt"});
}

TEST_F(WindowKeysTest, EachMovingKeySelectsTheOnlyItemOfAFolder)
{
    tree.file("one/only.txt");
    const Qt::Key keys[] = {Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown, Qt::Key_PageUp};
    for (const Qt::Key key : keys) {
        // A new window for each key, because a selection left by the key before would make the
        // check pass by itself.
        auto window = open(folder("one"));
        ASSERT_TRUE(ready(*window, 1));
        ASSERT_TRUE(selectedNames(*window).empty());
        press(*window, key);
        EXPECT_EQ(selectedNames(*window), Names {"only.txt"}) << QTest::toString(key);
    }
}

// A listing that selects an item (the folder the pane came back from) is where the keys start.
TEST_F(WindowKeysTest, DownAfterGoingBackMovesOnFromTheFolderItCameFrom)
{
    tree.folder("parent/b");
    tree.file("parent/m/inside.txt");
    tree.file("parent/a.txt");
    auto window = open(folder("parent"));
    ASSERT_TRUE(ready(*window, 3));
    window->go(Destination::folder(folder("parent/m")));
    ASSERT_TRUE(ready(*window, 1));
    window->navigator().goBack();
    ASSERT_TRUE(ready(*window, 3));
    // The selection is waited for separately, as `ready` looks only at rows and focus.
    ASSERT_TRUE(waitUntil([&] { return selectedNames(*window) == Names {"m"}; }));
    // Folders come first: b, m, a.txt.
    press(*window, Qt::Key_Down);
    EXPECT_EQ(selectedNames(*window), Names {"a.txt"});
    press(*window, Qt::Key_Up);
    press(*window, Qt::Key_Up);
    // From a.txt the first Up reaches m and the second b, which shows that the keys move on from
    // the current row in both directions.
    EXPECT_EQ(selectedNames(*window), Names {"b"});
}

TEST_F(WindowKeysTest, TypingAFilterSelectsTheFirstMatchAndReturnOpensIt)
{
    tree.file("f/alpha.txt");
    tree.file("f/beta.txt");
    tree.file("f/notes/inside.txt");
    auto window = open(folder("f"));
    ASSERT_TRUE(ready(*window, 3));
    type(*window, "note");
    BrowserViewController& browser = window->pane().browser();
    // Checked without waiting: the filter has to be in effect once the typed keys have been
    // handled.
    ASSERT_EQ(browser.model().rowCount(), 1);
    EXPECT_EQ(selectedNames(*window), Names {"notes"});
    press(*window, Qt::Key_Return);
    EXPECT_TRUE(ready(*window, 1));
    EXPECT_EQ(window->pane().location(), folder("f/notes"));
}

TEST_F(WindowKeysTest, TheStatusLineFollowsWhatTheFilterLeavesSelected)
{
    tree.file("f/alpha.txt");
    tree.file("f/beta.txt");
    tree.file("f/notes/inside.txt");
    auto window = open(folder("f"));
    ASSERT_TRUE(ready(*window, 3));
    press(*window, Qt::Key_End);
    // The folder notes is listed before the files, so End reaches beta.txt.
    ASSERT_EQ(selectedNames(*window), Names {"beta.txt"});
    EXPECT_TRUE(statusLine(*window).contains(QStringLiteral("1 selected"))) << statusLine(*window).toStdString();

    // No name contains this text, so the selected file is filtered away and has to leave the
    // selection and the status line too.
    type(*window, "zz");
    EXPECT_EQ(window->pane().browser().model().rowCount(), 0);
    EXPECT_TRUE(selectedNames(*window).empty());
    EXPECT_TRUE(statusLine(*window).startsWith(QStringLiteral("0 of 3 items"))) << statusLine(*window).toStdString();
    EXPECT_FALSE(statusLine(*window).contains(QStringLiteral("selected"))) << statusLine(*window).toStdString();

    // Two presses take back the two letters. The next filter is then just "a", which fits
    // alpha.txt and beta.txt but not notes.
    press(*window, Qt::Key_Backspace);
    press(*window, Qt::Key_Backspace);
    type(*window, "a");
    EXPECT_EQ(selectedNames(*window), Names {"alpha.txt"}) << "the first match";
    EXPECT_TRUE(statusLine(*window).startsWith(QStringLiteral("2 of 3 items"))) << statusLine(*window).toStdString();
    EXPECT_TRUE(statusLine(*window).contains(QStringLiteral("1 selected"))) << statusLine(*window).toStdString();
}

// Alt with a letter is left to the menus: nothing is typed into the filter.
TEST_F(WindowKeysTest, AltWithALetterTypesNothing)
{
    tree.file("f/alpha.txt");
    tree.file("f/beta.txt");
    auto window = open(folder("f"));
    ASSERT_TRUE(ready(*window, 2));
    BrowserViewController& browser = window->pane().browser();
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_F, Qt::Key_B}) {
        press(*window, key, Qt::AltModifier);
        press(*window, key, Qt::AltModifier | Qt::ShiftModifier);
    }
    // The text is checked as well as the rows, because a stray "a" would match both files and
    // leave the count at 2.
    EXPECT_TRUE(browser.filtering().currentText().isEmpty()) << browser.filtering().currentText().toStdString();
    EXPECT_EQ(browser.model().rowCount(), 2);
    type(*window, "b");
    EXPECT_EQ(browser.filtering().currentText(), QStringLiteral("b")) << "plain letters still filter";
}

class StreamingWindowKeysTest : public WindowKeysTest {
protected:
    // Declared before `streaming`, whose initializer calls `parts()` and reads it. Members are
    // built in the order of declaration, so swapping the two would hand over an unset pointer.
    std::shared_ptr<HeldStream> held = std::make_shared<HeldStream>();
    BrowserServices streaming {test::assembled(parts())};

    // Hides the base class's `parts`. It differs in passing the held reader and in setting no
    // index.
    BrowserServices::Parts parts()
    {
        BrowserServices::Parts p;
        p.transfers = &queue;
        p.visits = &visits;
        p.directories = heldReader(held);
        return p;
    }
};

TEST_F(StreamingWindowKeysTest, EndWhileAFolderStreamsInSelectsTheLastRowShown)
{
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        // The zero padding makes the order by name the same as the order by number, so f2999 is
        // the last row in the end.
        std::snprintf(name, sizeof name, "big/f%04d", i);
        tree.file(name);
    }
    // Built by hand because `open` waits for the listing's reads to end, which cannot happen while
    // the gate is shut, and it uses the other services.
    auto window = std::make_unique<BrowserWindowController>(folder("big"), std::nullopt, std::nullopt, streaming);
    window->page().showWindow();
    BrowserViewController& browser = window->pane().browser();
    ASSERT_TRUE(waitUntil([&] {
        return browser.loading().hasPartialListing && browser.model().rowCount() > 0
            && QApplication::focusWidget() == browser.outline();
    }));
    const int shown = browser.model().rowCount();
    ASSERT_LT(shown, 3000) << "the first batch is shown while the rest waits";
    // Noted before the key is pressed, as the last row changes once more batches arrive.
    const std::string last = browser.model().rows().back()->entry.name();
    press(*window, Qt::Key_End);
    EXPECT_EQ(selectedNames(*window), Names {last});

    // Lets the held receiver go on. The remaining batches then stream in without stopping.
    held->gate->markFinished();
    ASSERT_TRUE(waitUntil([&] { return !browser.loading().hasPartialListing && browser.model().rowCount() == 3000; }));
    EXPECT_EQ(selectedNames(*window), Names {last}) << "the rows that came later leave the choice alone";
    press(*window, Qt::Key_End);
    // Pressed again after the listing is complete, End reaches the true last row, so it goes by
    // the rows shown at that moment.
    EXPECT_EQ(selectedNames(*window), Names {"f2999"});
}

} // namespace
} // namespace vf
