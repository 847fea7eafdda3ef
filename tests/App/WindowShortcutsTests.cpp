/*
 * Presses the window shortcuts in real windows and checks where panes go, which tabs and windows
 * open or close, and what the history keeps. A typical test opens a window through the delegate,
 * waits until it is active, sends a command's key sequence to the tab group and reads the outcome
 * from the pane or from the delegate's list of controllers. Activation comes first because Qt
 * matches shortcuts in the active window. The cascade check runs in a child process with a larger
 * screen, and a last test follows one folder from Return to the Back key.
 */
#include "App/AppDelegate.h"
#include "App/NativeBrowserWindows.h"
#include "Browser/BrowserLoading.h"
#include "NativeParts.h"
#include "App/WindowShortcuts.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "Commands/VellFilesCommand.h"
#include "Model/ApplicationsFolders.h"
#include "Platform/ApplicationDelegate.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/StatusBarController.h"
#include "WindowView/WindowChrome.h"

#include "TestSupport/ChildRun.h"
#include "WindowView/WindowCommands.h"

#include <QAction>
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

using test::isActive;
using test::nativeParts;

// The program's delegate over a container with the program's window functions; new windows
// open at the current folder.
class WindowShortcutsTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // sub lies directly inside a, so Enclosing Folder from it has a known answer. With
        // other.txt beside it A lists two items, and the one-letter inside.txt makes sub one byte
        // in size; the status line test counts on both.
        sub = URL::fileURL(tree.folder("A/sub"), true);
        tree.file("A/sub/inside.txt", "x");
        tree.file("A/other.txt", "x");
        services.preferences().setNewWindowLocation(NewWindowLocation::lastVisited);
    }

    BrowserWindowController& openActive(const URL& at, std::optional<URL> secondPane = std::nullopt)
    {
        BrowserWindowController& controller = delegate->openWindow(at, std::nullopt, std::move(secondPane));
        EXPECT_TRUE(waitUntil([&] { return isActive(controller.page().group()); }));
        return controller;
    }

    // Takes the keys from the command, so these tests follow a changed binding. The place keys
    // test spells its keys out instead, and a changed binding fails there.
    static void press(QWidget* window, const VellFilesCommand& command)
    {
        QTest::keySequence(window, command.keySequence());
    }

    URL sub;
};

TEST_F(WindowShortcutsTest, HistoryAndEnclosingFolderKeysActOnlyWhenEnabled)
{
    struct Step {
        const char* name;
        const VellFilesCommand& command;
        bool enabled;
        URL expected;
        size_t back;
        size_t forward;
    };
    // The steps build on one another. From sub with no history, Enclosing Folder leads to a with
    // one entry behind (1, 0); Back returns to sub and puts a ahead (0, 1); Forward goes to a
    // again (1, 0). A refused step leaves the destination and both counts as they were.
    const Step steps[] = {
        {"back with nothing behind", VellFilesCommand::goBack(), false, sub, 0, 0},
        {"forward with nothing ahead", VellFilesCommand::goForward(), false, sub, 0, 0},
        {"enclosing folder", VellFilesCommand::goToEnclosingFolder(), true, a, 1, 0},
        {"back", VellFilesCommand::goBack(), true, sub, 0, 1},
        {"forward", VellFilesCommand::goForward(), true, a, 1, 0},
        {"forward again, nothing ahead", VellFilesCommand::goForward(), false, a, 1, 0},
        {"back again", VellFilesCommand::goBack(), true, sub, 0, 1},
    };
    BrowserWindowController& window = openActive(sub);
    Pane& pane = window.pane();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        CommandItem item = step.command.item();
        // Asked before the key is pressed, because the press itself changes what is enabled.
        EXPECT_EQ(window.commands().validateCommand(step.command.owner(), item), step.enabled);

        press(window.page().group(), step.command);

        EXPECT_EQ(pane.destination(), Destination::folder(step.expected));
        EXPECT_EQ(pane.history.back.size(), step.back);
        EXPECT_EQ(pane.history.forward.size(), step.forward);
    }
    // A disabled command is refused before its performer is asked.
    EXPECT_FALSE(WindowShortcuts::install(*window.page().group()).perform(VellFilesCommand::goBack()));
}

// The place keys of the registry, and Alt+Home as the desktop's habit for Home.
TEST_F(WindowShortcutsTest, PlaceKeysGoHomeToTheUserFoldersAndToTheApplications)
{
    const std::string home = tree.folder("home");
    for (const char* name : {"home/Desktop", "home/Documents", "home/Downloads"})
        tree.folder(name);
    // The expected folders depend on HOME, and a user-dirs.dirs file in the real configuration
    // folder could send Desktop or Downloads elsewhere, so both variables are replaced before a
    // key is pressed.
    test::ScopedVariable homeVariable("HOME", home);
    test::ScopedVariable config("XDG_CONFIG_HOME", tree.path("no config"));
    const auto folder = [](const std::string& path) { return URL::fileURL(path, true); };
    struct Key {
        const char* keys;
        URL expected;
    };
    // The two keys for home are kept apart: side by side, the second would find the pane already
    // there, and its wait would pass without the key doing anything.
    const Key keys[] {
        {"Ctrl+Shift+H", folder(home)},
        {"Ctrl+Shift+D", folder(home + "/Desktop")},
        {"Ctrl+Shift+O", folder(home + "/Documents")},
        {"Ctrl+Alt+L", folder(home + "/Downloads")},
        {"Ctrl+Shift+A", ApplicationsFolders::standard().installed},
        {"Alt+Home", folder(home)},
    };
    BrowserWindowController& window = openActive(sub);
    Pane& pane = window.pane();
    for (const Key& key : keys) {
        QTest::keySequence(window.page().group(), QKeySequence::fromString(QLatin1String(key.keys)));
        EXPECT_TRUE(waitUntil([&] { return pane.destination() == Destination::folder(key.expected); })) << key.keys;
    }
    // Six keys, six moves: sub and the first five destinations lie behind, while the last is the
    // current one.
    EXPECT_EQ(pane.history.back.size(), std::size(keys));
    // No OwnThread may outlive the test, because the folders in the tree and the test's local
    // variables go away at its end.
    ASSERT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0; }));
}

TEST_F(WindowShortcutsTest, NewTabKeyOpensTheActivePanesFolderAsATabOfTheSameGroup)
{
    BrowserWindowController& window = openActive(a, b);
    // The second pane is made active so that the two can be told apart: a New Tab that took the
    // first pane would open at a instead of b.
    window.panes().activate(*window.panes().back());
    BrowserTabGroup* group = window.page().group();
    ASSERT_FALSE(group->tabs()->tabBar()->isVisible()) << "one tab shows no tab bar";

    press(group, VellFilesCommand::newWindowForTab());

    ASSERT_EQ(delegate->windowControllers().size(), 2u);
    BrowserWindowController& tab = *delegate->windowControllers().back();
    EXPECT_EQ(tab.page().group(), group);
    EXPECT_EQ(tab.pane().location(), b);
    EXPECT_EQ(tab.panes().size(), 1u) << "a new tab has one pane";
    EXPECT_EQ(group->pages(), (QList<QWidget*> {window.window(), tab.window()}));
    EXPECT_EQ(group->currentPage(), tab.window());
    EXPECT_TRUE(group->tabs()->tabBar()->isVisible());
    EXPECT_EQ(services.windows().controllers(), (std::vector<BrowserWindowHandle*> {&window, &tab}));

    // The joined group still answers each key once: a second New Tab opens a third tab.
    ASSERT_TRUE(waitUntil([&] { return isActive(group); }));
    // Two pages now share the group. If each had brought its own shortcut for the key, Qt would
    // find the key ambiguous and trigger neither in the normal way, and the count would stay at
    // two.
    press(group, VellFilesCommand::newWindowForTab());
    ASSERT_EQ(delegate->windowControllers().size(), 3u);
    EXPECT_EQ(group->pages().size(), 3);
    EXPECT_EQ(delegate->windowControllers().back()->pane().location(), b);
}

TEST_F(WindowShortcutsTest, CloseKeyClosesTheTabThenTheGroupWithItsLastTab)
{
    BrowserWindowController& window = openActive(a);
    BrowserWindowController& tab = delegate->openWindow(b, std::nullopt, std::nullopt, window.window());
    QPointer<BrowserWindowController> closing(&tab);
    QPointer<BrowserTabGroup> group(window.page().group());
    ASSERT_TRUE(waitUntil([&] { return isActive(group); }));
    ASSERT_EQ(group->currentPage(), tab.window());

    press(group, WindowShortcuts::closeWindow());

    EXPECT_EQ(delegate->windowControllers(), (std::vector<BrowserWindowController*> {&window}));
    EXPECT_EQ(group->pages(), (QList<QWidget*> {window.window()}));
    EXPECT_TRUE(group->isVisible());
    // Leaving the list is not the same as being destroyed: an object given to deleteLater lives
    // until its deferred delete is delivered, which is done by hand here instead of waiting for an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());

    ASSERT_TRUE(waitUntil([&] { return isActive(group); }));
    press(group, WindowShortcuts::closeWindow());

    EXPECT_TRUE(delegate->windowControllers().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(group.isNull());
}

TEST_F(WindowShortcutsTest, NewWindowKeyOpensAWindowOfItsOwnWhoseKeysAreItsOwn)
{
    BrowserWindowController& first = openActive(sub);

    press(first.page().group(), VellFilesCommand::newWindow());

    ASSERT_EQ(delegate->windowControllers().size(), 2u);
    BrowserWindowController& second = *delegate->windowControllers().back();
    ASSERT_NE(second.page().group(), nullptr);
    EXPECT_NE(second.page().group(), first.page().group());
    EXPECT_EQ(second.pane().location(), sub) << "a new window opens at the current folder";
    ASSERT_TRUE(waitUntil([&] { return isActive(second.page().group()); }));

    // Both windows stand at sub, so the key would have an effect in whichever window took it: the
    // second must move to a and the first stay.
    press(second.page().group(), VellFilesCommand::goToEnclosingFolder());

    EXPECT_EQ(second.pane().destination(), Destination::folder(a));
    EXPECT_EQ(first.pane().destination(), Destination::folder(sub)) << "the other window's keys are its own";
}

TEST_F(WindowShortcutsTest, ApplicationCommandsNeedTheApplicationDelegate)
{
    BrowserWindowController& window = openActive(a);
    // Without a delegate, perform has to return false and open nothing. It is called directly
    // because a key press could not report the refusal.
    ApplicationDelegate::set(nullptr);

    EXPECT_FALSE(WindowShortcuts::install(*window.page().group()).perform(VellFilesCommand::newWindow()));
    EXPECT_EQ(delegate->windowControllers().size(), 1u);

    ApplicationDelegate::set(delegate.get());
    EXPECT_TRUE(WindowShortcuts::install(*window.page().group()).perform(VellFilesCommand::newWindow()));
    EXPECT_EQ(delegate->windowControllers().size(), 2u);
}

// Cascading needs a screen that holds two windows of the default size one step apart; the
// offscreen platform's own screen is 800 by 600, so this runs in a child with a larger one.
TEST(WindowShortcutsCascade, NewWindowKeyCascadesFromTheActiveWindow)
{
    test::TempTree tree;
    // Describes one screen of 2560 by 1600 at scale 1 for the offscreen platform. Qt sets up its
    // platform when the application object is created, so the running process cannot switch to it.
    const std::string config = tree.file("screen.json", R"({"screens": [{"name": "large", "x": 0, "y": 0,
        "width": 2560, "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    QProcessEnvironment env;
    env.insert(QStringLiteral("VF_TEST_PLATFORM"), QStringLiteral("offscreen:configfile=") + QString::fromStdString(config));
    const test::ChildResult child = test::runChild(
        QStringLiteral("WindowShortcutsInChild.DISABLED_NewWindowKeyCascades"), QStringLiteral("cascade key"), env);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

// The DISABLED_ prefix keeps this out of ordinary runs; the child is asked for it by name. Where
// disabled tests are run in a plain process, the scenario check skips it.
TEST(WindowShortcutsInChild, DISABLED_NewWindowKeyCascades)
{
    if (test::childScenario() != QLatin1String("cascade key"))
        GTEST_SKIP() << "runs in the child process of WindowShortcutsCascade";
    test::TempTree tree;
    const URL first = URL::fileURL(tree.folder("first"), true);
    BrowserServices services(nativeParts());
    AppDelegate delegate(services);
    // New Window is an application command, so without this registration the key would open
    // nothing.
    ApplicationDelegate::set(&delegate);

    BrowserWindowController& front = delegate.openWindow(first);
    BrowserTabGroup* frontGroup = front.page().group();
    ASSERT_TRUE(waitUntil([&] { return isActive(frontGroup); }));
    frontGroup->move(100, 80);
    // Read before the key press, as the step is measured from the window in front. Positions are
    // compared as frames because move() places the frame, not the content.
    const QPoint frontTopLeft = frontGroup->frameGeometry().topLeft();

    QTest::keySequence(frontGroup, VellFilesCommand::newWindow().keySequence());

    ASSERT_EQ(delegate.windowControllers().size(), 2u);
    BrowserTabGroup* added = delegate.windowControllers().back()->page().group();
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added, frontGroup);
    EXPECT_TRUE(added->isVisible());
    EXPECT_EQ(added->frameGeometry().topLeft(), added->cascadeTopLeft(frontTopLeft));
    // The check above compares with the group's own calculation and would pass for a step of zero;
    // these two demand a real move right and down.
    EXPECT_GT(added->frameGeometry().left(), frontTopLeft.x());
    EXPECT_GT(added->frameGeometry().top(), frontTopLeft.y());
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// The whole road through a window: Return opens the selected folder (as "Return opens" does by
// default), the Back key returns with the folder left selected, and the status line
// follows each step.
TEST_F(WindowShortcutsTest, ReturnOpensTheSelectedFolderAndTheBackKeyReturnsSelectingIt)
{
    BrowserWindowController& window = openActive(a);
    Pane& pane = window.pane();
    BrowserViewController& browser = pane.browser();
    ElidedLabel* status = window.split().status()->status()->label();
    const QString separator = QStringLiteral("  \u00B7  ");
    // The free space in the status line needs volumeSpace, and a partial listing could give too
    // low a count, so both are settled before the text is read.
    const auto listedWithSpace = [&] {
        return browser.loading().isLoaded && !browser.loading().hasPartialListing && browser.loading().volumeSpace;
    };
    ASSERT_TRUE(waitUntil(listedWithSpace));
    window.chrome().refreshStatus();
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("2 items") + separator)) << status->text().toStdString();

    browser.select({sub}, false);
    browser.outline()->setFocus();
    QTest::keyClick(browser.outline(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return pane.destination() == Destination::folder(sub); }))
        << pane.destination().debugDescription().toStdString() << " selected " << browser.selectedURLs().size();
    // The directory is compared too, because A's finished listing would satisfy listedWithSpace by
    // itself.
    ASSERT_TRUE(waitUntil([&] { return browser.loading().directory == sub && listedWithSpace(); }));
    ASSERT_TRUE(waitUntil([&] { return status->text().startsWith(QStringLiteral("1 item") + separator); }))
        << status->text().toStdString();
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(a)});

    press(window.page().group(), VellFilesCommand::goBack());
    EXPECT_EQ(pane.destination(), Destination::folder(a));
    // Back sets the destination at once; the selection needs A's rows, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return browser.loading().directory == a && !browser.selectedURLs().empty(); }));
    EXPECT_EQ(browser.selectedURLs(), std::vector {sub});
    // The selected folder is measured, and its size joins the count.
    ASSERT_TRUE(waitUntil([&] {
        // With sub selected the line reads 2 items, then 1 selected, 1 byte, the byte being the x
        // in inside.txt. The amount of free space differs between machines, so only the word after
        // it is compared.
        return status->text().startsWith(QStringLiteral("2 items") + separator + QStringLiteral("1 selected, 1 byte")
                                         + separator)
            && status->text().endsWith(QStringLiteral(" free"));
    })) << status->text().toStdString();
    EXPECT_EQ(pane.history.forward, std::vector {Destination::folder(sub)});
}

} // namespace
} // namespace vf
