/*
 * Checks how the application delegate opens, groups, lists and closes windows, where a new window
 * starts, and what the first window reports after a launch over unreadable settings. The fixture
 * works on preferences shared by the whole process, so it sets the ones it relies on before each
 * test. Tests that launch over damaged settings build their own preferences, log, queue and
 * services instead. Windows close and notices appear partly through queued events, so the tests
 * run or wait for those events before they compare.
 */
#include "App/AppDelegate.h"
#include "Browser/BrowserServices.h"
#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Records/Workspaces.h"
#include "Storage/SecureStorageContext.h"
#include "Support/Format.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/HostileFiles.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowSheets/SheetPresenter.h"

#include "TestSupport/ChildRun.h"
#include "NativeParts.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace vf {
namespace {

using namespace std::chrono_literals;

// A delegate over the shared services with the test preferences: new windows open at the
// current folder, else at `last`.
class AppDelegateTest : public ::testing::Test {
protected:
    // The preferences outlive a single test and a window that lands in a folder changes the last
    // location, so both values are written anew each time.
    void SetUp() override
    {
        first = URL::fileURL(tree.folder("first"), true);
        last = URL::fileURL(tree.folder("last"), true);
        Prefs& prefs = test::processServices().preferences();
        prefs.setNewWindowLocation(NewWindowLocation::lastVisited);
        prefs.setLastLocation(last);
        delegate = std::make_unique<AppDelegate>(test::processServices());
    }

    void TearDown() override
    {
        // The windows go while the temporary folders they show still exist.
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(20ms);
    }

    static bool isActive(QWidget* window)
    {
        // The active window is a top-level one, whereas a browser window may be a page inside a
        // tab group, so its top-level ancestor is compared. A null widget counts as not active.
        return window && QApplication::activeWindow() == window->window();
    }

    test::TempTree tree;
    URL first;
    URL last;
    std::unique_ptr<AppDelegate> delegate;
};

// Cascading needs a screen that holds two windows of the default size one step apart; the
// offscreen platform's own screen is 800 by 600, so this runs in a child with a larger one.
TEST(AppDelegateCascade, NewWindowWhileABrowserWindowIsActiveCascadesAtItsFolder)
{
    test::TempTree tree;
    // The offscreen platform takes its screens from this file: one of 2560 by 1600, at the same 96
    // dpi for logical and base values.
    const std::string config = tree.file("screen.json", R"({"screens": [{"name": "large", "x": 0, "y": 0,
        "width": 2560, "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    QProcessEnvironment env;
    env.insert(QStringLiteral("VF_TEST_PLATFORM"), QStringLiteral("offscreen:configfile=") + QString::fromStdString(config));
    // The DISABLED_ prefix keeps the target out of an ordinary run; the child is asked for it by
    // name, with the scenario "cascade" to recognise itself by.
    const test::ChildResult child =
        test::runChild(QStringLiteral("AppDelegateInChild.DISABLED_Cascades"), QStringLiteral("cascade"), env);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(AppDelegateInChild, DISABLED_Cascades)
{
    // Covers a run that includes disabled tests without being that child, where the screen may be
    // too small.
    if (test::childScenario() != QLatin1String("cascade"))
        GTEST_SKIP() << "runs in the child process of AppDelegateCascade";
    test::TempTree tree;
    const URL first = URL::fileURL(tree.folder("first"), true);
    test::processServices().preferences().setNewWindowLocation(NewWindowLocation::lastVisited);
    AppDelegate delegate(test::processServices());

    BrowserWindowController& front = delegate.openWindow(first);
    BrowserTabGroup* frontGroup = front.page().group();
    ASSERT_NE(frontGroup, nullptr);
    // The new window takes its folder and position from the active browser window, so the first
    // must be active before newWindow is called.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == frontGroup; }));
    // Moved before its corner is read, so that the comparison below starts from a known place with
    // room to the right and below.
    frontGroup->move(100, 80);
    const QPoint frontTopLeft = frontGroup->frameGeometry().topLeft();

    delegate.newWindow();

    ASSERT_EQ(delegate.windowControllers().size(), 2u);
    BrowserWindowController& added = *delegate.windowControllers().back();
    EXPECT_EQ(added.pane().location(), first);
    ASSERT_NE(added.page().group(), nullptr);
    // A group of its own means a separate window, not a tab in the first.
    EXPECT_NE(added.page().group(), frontGroup);
    EXPECT_TRUE(added.page().group()->isVisible());
    const QPoint addedTopLeft = added.page().group()->frameGeometry().topLeft();
    // The step is checked by direction on both axes, not by its exact size.
    EXPECT_GT(addedTopLeft.x(), frontTopLeft.x());
    EXPECT_GT(addedTopLeft.y(), frontTopLeft.y());
}

TEST_F(AppDelegateTest, NewWindowWhileAnotherWindowIsActiveHasNoCurrentFolder)
{
    delegate->openWindow(first);
    // Landing there makes it the last location; the visit elsewhere after it must be the one
    // that counts, whenever the landing comes.
    Prefs& prefs = test::processServices().preferences();
    ASSERT_TRUE(test::waitUntil([&] { return prefs.lastLocation() && prefs.lastLocation()->path() == first.path(); }));
    // Written after the landing has been seen. The new window can then open at last for one
    // reason, the stored location, and not because the first window's folder was used.
    prefs.setLastLocation(last);
    QWidget settings;
    settings.resize(300, 200);
    settings.show();
    settings.activateWindow();
    // The plain widget must really be active, or the browser window would still supply the current
    // folder.
    ASSERT_TRUE(test::waitUntil([&] { return isActive(&settings); }));

    delegate->newWindow();

    ASSERT_EQ(delegate->windowControllers().size(), 2u);
    EXPECT_EQ(delegate->windowControllers().back()->pane().location(), last);
}

TEST_F(AppDelegateTest, TabbedWithJoinsThatWindowsGroup)
{
    BrowserWindowController& front = delegate->openWindow(first);
    // The fourth argument is the window to join. The new page goes behind the existing one in the
    // group and becomes the current page.
    BrowserWindowController& tab = delegate->openWindow(last, std::nullopt, std::nullopt, front.window());

    ASSERT_EQ(delegate->windowControllers().size(), 2u);
    ASSERT_NE(front.page().group(), nullptr);
    EXPECT_EQ(tab.page().group(), front.page().group());
    EXPECT_EQ(front.page().group()->pages(), (QList<QWidget*> {front.window(), tab.window()}));
    EXPECT_EQ(front.page().group()->currentPage(), tab.window());
}

TEST_F(AppDelegateTest, ClosingAWindowRemovesOnlyItFromTheList)
{
    BrowserWindowController& one = delegate->openWindow(first);
    BrowserWindowController& two = delegate->openWindow(last);
    QPointer<BrowserWindowController> closed(&two);

    two.close();
    // The list is shorter as soon as close() returns, while the controller itself is still alive,
    // waiting for its deferred deletion.
    EXPECT_EQ(delegate->windowControllers(), (std::vector<BrowserWindowController*> {&one}));
    // The controller goes once its close has returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());

    one.close();
    EXPECT_TRUE(delegate->windowControllers().empty());
}

TEST_F(AppDelegateTest, ClosingTheWindowFromOutsideRemovesIt)
{
    BrowserWindowController& kept = delegate->openWindow(first);
    BrowserWindowController& closing = delegate->openWindow(last);
    QPointer<BrowserWindowController> controller(&closing);
    // Both pointers are taken before the close, because the closing reference cannot be used once
    // the deletions have run.
    QPointer<BrowserTabGroup> group(closing.page().group());

    // As the window manager's close button does.
    group->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The second pass takes up deletions posted while the first was deleting objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(group.isNull());
    EXPECT_TRUE(controller.isNull());
    EXPECT_EQ(delegate->windowControllers(), (std::vector<BrowserWindowController*> {&kept}));
}

TEST_F(AppDelegateTest, ClosingAGroupFromOutsideRemovesEveryTabOfIt)
{
    // Opened at the same folder as the front tab but in its own group, so the test shows that
    // windows are removed by group and not by location.
    BrowserWindowController& kept = delegate->openWindow(first);
    BrowserWindowController& front = delegate->openWindow(first);
    BrowserWindowController& tab = delegate->openWindow(last, std::nullopt, std::nullopt, front.window());
    QPointer<BrowserTabGroup> group(front.page().group());
    ASSERT_EQ(tab.page().group(), group.data());

    group->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(group.isNull());
    EXPECT_EQ(delegate->windowControllers(), (std::vector<BrowserWindowController*> {&kept}));
}

TEST_F(AppDelegateTest, FrontControllerOpensAWindowOnlyWhenThereIsNone)
{
    BrowserWindowController& opened = delegate->frontController();
    ASSERT_EQ(delegate->windowControllers().size(), 1u);
    // With no window there is no current folder, so the stored last location decides.
    EXPECT_EQ(opened.pane().location(), last);
    // The window is active before the second request, which must then return the same controller
    // and open nothing.
    ASSERT_TRUE(test::waitUntil([&] { return isActive(opened.page().group()); }));

    BrowserWindowController& again = delegate->frontController();
    EXPECT_EQ(&again, &opened);
    EXPECT_EQ(delegate->windowControllers().size(), 1u);
}

// Each disk is read by one thread in request order; a disk that has not answered in time does
// not hold up the others, and its paths are guessed from their URLs.
TEST(AppDelegateOpenings, EachDiskIsReadInOrderAndOneThatHangsIsGuessed)
{
    using Opening = FileEntry::Opening;
    // Shared by pointer because the thread reading the slow disk can still be blocked in it after
    // the result has been returned; the order list and its lock are held the same way.
    struct Hang {
        std::mutex lock;
        std::condition_variable released;
        bool open = false;
    };
    auto hang = std::make_shared<Hang>();
    auto order = std::make_shared<std::vector<std::string>>();
    auto orderLock = std::make_shared<std::mutex>();
    const std::vector<URL> urls = {
        URL::fileURL("/fast/b"), URL::fileURL("/slow/folder", true), URL::fileURL("/fast/a", true),
        URL::fileURL("/slow/file"), URL::fileURL("/fast/c"),
    };
    // Paths under /slow/ block until released and then answer missing, an answer that differs from
    // both guesses, so a result of folder or item there cannot have come from the reader. They
    // return before the order is recorded.
    auto reader = [hang, order, orderLock](const URL& url) {
        const std::string path = url.path();
        if (path.starts_with("/slow/")) {
            std::unique_lock guard(hang->lock);
            hang->released.wait(guard, [&] { return hang->open; });
            return Opening::missing;
        }
        {
            const std::lock_guard guard(*orderLock);
            order->push_back(path);
        }
        return path == "/fast/a" ? Opening::folder : path == "/fast/b" ? Opening::item : Opening::missing;
    };
    // The disk is the first path component: in "/fast/b" the next slash is at index 5, giving
    // "/fast". A path without a second slash is its own disk.
    auto disk = [](std::string_view path) { return std::string(path.substr(0, path.find('/', 1))); };

    // The two seconds run out for /slow, while /fast answers at once.
    const std::vector<Opening> found = test::runTask(AppDelegate::openings(urls, 2s, reader, disk));
    {
        // The flag is set under the lock the reader waits with, so the wake-up cannot slip in
        // between its test and its wait.
        const std::lock_guard guard(hang->lock);
        hang->open = true;
    }
    hang->released.notify_all();

    // Results follow the order of the URLs, not of the answers. /slow/folder was made as a
    // directory URL and is guessed a folder, /slow/file an item; /fast/c is missing because the
    // reader said so.
    EXPECT_EQ(found, (std::vector<Opening> {Opening::item, Opening::folder, Opening::folder, Opening::item, Opening::missing}));
    const std::lock_guard guard(*orderLock);
    // The three fast paths keep their request order although slow ones stand between them.
    EXPECT_EQ(*order, (std::vector<std::string> {"/fast/b", "/fast/a", "/fast/c"}));
}

TEST_F(AppDelegateTest, NewWindowLocationFollowsTheChoice)
{
    struct Case {
        const char* name;
        NewWindowLocation choice;
        std::optional<URL> custom;
        std::optional<URL> current;
        URL expected;
    };
    const URL home = URL::fileURL(qEnvironmentVariable("HOME"), true);
    const URL missing = URL::fileURL(tree.path("missing"), true);
    // The current folder counts for the last-visited choice and is ignored by the other two. A
    // custom folder that does not exist falls back to home, not to the current or last folder.
    const Case cases[] = {
        {"last visited, current folder", NewWindowLocation::lastVisited, std::nullopt, first, first},
        {"last visited, no current folder", NewWindowLocation::lastVisited, std::nullopt, std::nullopt, last},
        {"home", NewWindowLocation::home, first, first, home},
        {"custom", NewWindowLocation::custom, first, last, first},
        {"custom folder missing", NewWindowLocation::custom, missing, last, home},
    };
    Prefs& prefs = test::processServices().preferences();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.setNewWindowLocation(c.choice);
        prefs.setCustomWindowFolder(c.custom);
        EXPECT_EQ(delegate->newWindowLocation(c.current), c.expected);
    }
}

} // namespace
} // namespace vf

namespace vf {
namespace {

using namespace std::chrono_literals;

// Launches over settings whose file `damage` made unreadable, and checks that the first window
// names once where the file is kept.
void expectSettingsResetNamedOnce(const std::function<void(const QString& file)>& damage, const char* name)
{
    SCOPED_TRACE(name);
    test::TempTree tree;
    tree.folder("config");
    const QString suite = QString::fromStdString(tree.path("config/suite"));
    const QString file = UserDefaults::fileForDomain(suite);
    // The damage is done before UserDefaults exists, so the first read meets it.
    damage(file);
    // The settings are read once, here, on a thread of their own with a deadline: a read that
    // blocked would otherwise hang the launch on this thread.
    std::shared_ptr<UserDefaults> defaults = test::promptly([&] {
        auto made = std::make_shared<UserDefaults>(suite);
        // Asking for a key forces the file to be read now, inside the deadline; the answer itself
        // does not matter.
        made->contains(QStringLiteral("showHiddenFiles"));
        return made;
    });
    Prefs prefs {std::move(defaults), suite};
    test::TempTree storageFolder;
    SecureStorage::Key key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(17 + i);
    const URL directory = URL::fileURL(storageFolder.root(), true);
    // A log and a queue over a temporary folder keep this launch apart from the process's shared
    // ones. They are declared before the services and the delegate, and so outlive them.
    OperationLog log(std::make_shared<SecureStorage::Context>(directory, directory.appendingPathComponent("Caches", true), key),
                     CopyProviders(), NotificationCenter::shared());
    TransferQueue queue {prefs, log, CopyProviders()};
    BrowserServices::Parts parts = test::nativeParts();
    parts.transfers = &queue;
    BrowserServices services {parts};

    const QString message = QStringLiteral("Your settings couldn’t be read, so they were reset.");
    std::vector<Alert> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        // Other alerts at launch are answered as well but not recorded, so the count below is of
        // this notice alone.
        if (alert.message == message)
            told.push_back(alert);
        return std::optional<int>(0);
    });
    {
        // The inner scope ends the delegate, and with it the windows, before the deferred
        // deletions are run below, while the answerer is still in place.
        AppDelegate delegate(services);
        delegate.didFinishLaunching();
        ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }));
        ASSERT_FALSE(delegate.windowControllers().empty());
        const std::optional<QString> kept = prefs.defaults().unreadableFileKeptAt();
        ASSERT_TRUE(kept);
        // The notice names where the file stays, not a name a later write moves it from.
        EXPECT_TRUE(QFile::exists(*kept));
        // The kept copy has a name other than the settings file, so saving new settings there does
        // not replace it.
        EXPECT_NE(*kept, file);
        EXPECT_EQ(told.front().informativeText,
                  QStringLiteral("The file that could not be read was kept as “%1”.")
                      .arg(Format::tildePath(URL::fileURL(QFile::encodeName(*kept).toStdString()))));
        // Once: another launch step in this run says nothing more.
        EXPECT_FALSE(delegate.reportSettingsReset());
        // A notice would be shown through queued turns.
        ASSERT_TRUE(test::drainQueued(3));
        EXPECT_EQ(told.size(), 1u);
    }
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
    OperationLog::waitForWrites();
}

TEST(AppSettingsReset, SavedWorkspacesThatNoLongerReadAreNamedOnceAndKept)
{
    test::TempTree tree;
    tree.folder("config");
    const QString suite = QString::fromStdString(tree.path("config/suite"));
    // Edited by hand into JSON that is cut short.
    const QByteArray damaged("[{\"name\": \"Work\", \"tabs\": [[\"/tmp\"]]},");
    std::shared_ptr<UserDefaults> defaults = test::promptly([&] {
        auto made = std::make_shared<UserDefaults>(suite);
        made->setData(Workspaces::defaultsKey, damaged);
        return made;
    });
    Prefs prefs {defaults, suite};
    test::TempTree storageFolder;
    SecureStorage::Key key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(23 + i);
    const URL directory = URL::fileURL(storageFolder.root(), true);
    OperationLog log(std::make_shared<SecureStorage::Context>(directory, directory.appendingPathComponent("Caches", true), key),
                     CopyProviders(), NotificationCenter::shared());
    TransferQueue queue {prefs, log, CopyProviders()};
    BrowserServices::Parts parts = test::nativeParts();
    parts.transfers = &queue;
    BrowserServices services {parts};

    std::vector<Alert> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        // Records each alert, unlike the helper above, so the wait below may end on a different
        // one; the later turns and the count sort that out.
        told.push_back(alert);
        return std::optional<int>(0);
    });
    {
        AppDelegate delegate(services);
        delegate.didFinishLaunching();
        ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }));
        ASSERT_TRUE(test::drainQueued(3));
        const auto named = std::ranges::count_if(told, [](const Alert& alert) {
            return alert.message == QStringLiteral("Your saved workspaces couldn’t be read, so none are listed.");
        });
        EXPECT_EQ(named, 1) << told.front().message.toStdString();
        const auto alert = std::ranges::find_if(told, [](const Alert& alert) { return alert.message.contains(QStringLiteral("workspaces")); });
        ASSERT_NE(alert, told.end());
        // The notice names the key as well as the file, since the unreadable value stays inside
        // the settings under a key of its own.
        EXPECT_EQ(alert->informativeText,
                  QStringLiteral("What could not be read was kept under “workspaces.unreadable” in “%1”.")
                      .arg(Format::tildePath(URL::fileURL(QFile::encodeName(UserDefaults::fileForDomain(suite)).toStdString()))));
        // The stored bytes are compared, not a parsed form, so even the cut-off end must have
        // survived.
        EXPECT_EQ(prefs.defaults().data(Workspaces::unreadableKey), damaged) << "kept byte for byte";
        EXPECT_FALSE(delegate.reportWorkspacesUnreadable()) << "once";
    }
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
    OperationLog::waitForWrites();
}

TEST(AppSettingsReset, SettingsThatCouldNotBeReadAreNamedOnceOnTheFirstWindow)
{
    expectSettingsResetNamedOnce([](const QString& file) {
        // The QFile closes when this function returns, which writes out what it buffered before
        // the settings are read.
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{ \"showHidden\": ");
    }, "cut short");
}

TEST(AppSettingsReset, ASettingsFileThatWouldStallOrSwampTheReaderIsNamedLikeADamagedOne)
{
    for (const test::HostileFile kind : test::hostileFiles()) {
        // Each kind gets a complete launch with a fresh folder, and its name appears in the trace
        // of a failure. A file that blocks its reader is caught by the deadline around the first
        // read.
        expectSettingsResetNamedOnce([kind](const QString& file) {
            ASSERT_TRUE(test::plant(kind, QFile::encodeName(file).toStdString()));
        }, test::nameOf(kind));
    }
}

} // namespace
} // namespace vf
