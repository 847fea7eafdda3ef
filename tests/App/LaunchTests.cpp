/*
 * Checks a first launch by running it in child processes, so that stores, environment and event
 * loop start fresh. The FirstLaunch and FirstLaunchQuit tests build a temporary tree, describe it
 * in environment variables and have runChild run one DISABLED_ test of LaunchInChild. That test
 * launches through launchInThisProcess, waits for the first listing and then checks the window,
 * closes it or quits from the menu. Its result comes back as the child's pass or failure, with the
 * output shown when it fails. The configuration folder must still be empty when the child
 * launches.
 */
#include "App/AppDelegate.h"
#include "App/Launch.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "Prefs/Prefs.h"
#include "Sidebar/SidebarItem.h"
#include "Sidebar/SidebarViewController.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Views/WheelFocus.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "TestSupport/ChildRun.h"
#include "TestSupport/BackgroundSettled.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// What a first launch is given and where its one window must open.
struct LaunchCase {
    // Also the child's scenario, so it must not be empty: the child tests skip themselves on an
    // empty one. It names the test as well and must stay unique once other characters have become
    // underscores.
    const char* name;
    const char* customFolder;   // stored as the custom new-window folder with the "custom" choice; null: no choice stored
    const char* expected;       // relative to the temporary tree
};

// firstLaunchEnvironment makes "elsewhere" but not "gone", so the second case checks that a stored
// choice with a missing folder falls back to home.
const LaunchCase launchCases[] = {
    {"nothing stored", nullptr, "home"},
    {"custom folder that does not exist", "gone", "home"},
    {"custom folder that exists", "elsewhere", "elsewhere"},
};

class FirstLaunch : public ::testing::TestWithParam<LaunchCase> {};

// The environment of a first launch: an empty configuration and data folder, a home with a few items.
QProcessEnvironment firstLaunchEnvironment(test::TempTree& tree)
{
    tree.file("home/a.txt", "a");
    tree.file("home/notes.md", "n");
    tree.folder("home/Documents");
    // Creates the folder through its one item, so the child's check for at least one row holds
    // here as well as in home.
    tree.file("elsewhere/one");
    QProcessEnvironment env = test::privateFolders(tree, true);
    env.insert(QStringLiteral("VF_TEST_TREE"), QString::fromStdString(tree.root()));
    return env;
}

TEST_P(FirstLaunch, OpensOneWindowOfTheDefaultSize)
{
    const LaunchCase& c = GetParam();
    test::TempTree tree;
    QProcessEnvironment env = firstLaunchEnvironment(tree);
    env.insert(QStringLiteral("VF_TEST_EXPECTED"), QString::fromStdString(tree.path(c.expected)));
    // With no custom folder the variable is not added; the child reads it as empty and stores no
    // choice.
    if (c.customFolder)
        env.insert(QStringLiteral("VF_TEST_CUSTOM"), QString::fromStdString(tree.path(c.customFolder)));
    const test::ChildResult child =
        test::runChild(QStringLiteral("LaunchInChild.DISABLED_OpensFirstWindow"), QString::fromLatin1(c.name), env);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstLaunch, ::testing::ValuesIn(launchCases),
                         [](const auto& info) {
                             std::string name;
                             // GoogleTest takes only ASCII letters, digits and underscores in
                             // these names: "nothing stored" becomes "nothing_stored". The cast is
                             // needed because isalnum is undefined for negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(FirstLaunchQuit, QuitInTheMenuEndsTheProgram)
{
    test::TempTree tree;
    const test::ChildResult child = test::runChild(QStringLiteral("LaunchInChild.DISABLED_QuitsFromTheMenu"),
                                                   QStringLiteral("quit"), firstLaunchEnvironment(tree));
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(FirstLaunchQuit, ClosingTheLastWindowLeavesTheProgramRunning)
{
    test::TempTree tree;
    const test::ChildResult child = test::runChild(QStringLiteral("LaunchInChild.DISABLED_ClosesLastWindow"),
                                                   QStringLiteral("close"), firstLaunchEnvironment(tree));
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

// The items a pane lists for a folder: every name but the hidden ones.
int visibleItems(const QString& folder)
{
    // Without QDir::Hidden in the filter, dot files are left out. With just what
    // firstLaunchEnvironment puts there, home gives 3 (a.txt, notes.md, Documents) and elsewhere
    // gives 1.
    return static_cast<int>(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Launches in the order the program needs: stores chosen, preferences written, application
// configured, delegate started. The caller owns the delegate and must keep it while the event loop
// opens the window.
std::unique_ptr<AppDelegate> launchInThisProcess()
{
    // Nothing was stored before: this is the program's first launch.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Looked at before the stores are chosen and preferences set, since those may write here.
    // Hidden entries count too, so a leftover dot file also fails the check.
    EXPECT_TRUE(QDir(config).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    Launch::useApplicationStores();
    if (const QString custom = qEnvironmentVariable("VF_TEST_CUSTOM"); !custom.isEmpty()) {
        // Both values are stored before Launch::start, so the first window can already follow
        // them.
        Prefs::shared().setNewWindowLocation(NewWindowLocation::custom);
        Prefs::shared().setCustomWindowFolder(URL::fileURL(custom, true));
    }
    Launch::configure(*qApp);
    return Launch::start();
}

// Made for polling: before the window exists the list is empty, and front() on it would be
// undefined. A partial listing does not count, as the row count is compared with the disk
// afterwards.
bool firstListingShown(const AppDelegate& delegate)
{
    if (delegate.windowControllers().empty())
        return false;
    BrowserViewController& browser = delegate.windowControllers().front()->pane().browser();
    return browser.loading().isLoaded && !browser.loading().hasPartialListing;
}

QList<BrowserTabGroup*> visibleBrowserWindows()
{
    // Asks Qt for its top-level widgets and not the delegate, so a visible browser window the
    // delegate does not list is counted too.
    QList<BrowserTabGroup*> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* group = qobject_cast<BrowserTabGroup*>(widget); group && group->isVisible())
            result.append(group);
    }
    return result;
}

TEST(LaunchInChild, DISABLED_OpensFirstWindow)
{
    if (test::childScenario().isEmpty())
        GTEST_SKIP() << "runs in the child processes of FirstLaunch";
    const URL expected = URL::fileURL(qEnvironmentVariable("VF_TEST_EXPECTED"), true);

    std::unique_ptr<AppDelegate> delegate = launchInThisProcess();
    // Launch::start returns with the launch still under way; the rest happens while waitUntil runs
    // events. The same flag must be false once the background work has settled.
    EXPECT_TRUE(delegate->launching());
    // The window does not wait for the check of the places: the user folders that exist (only
    // Documents) and the disks are in the sidebar once it lands.
    std::vector<QStringList> firstRows;
    // Connected after start has returned, so the rows are recorded only if the window opens later,
    // from the event loop. Otherwise firstRows stays empty and the size check of 2 fails.
    QObject::connect(delegate.get(), &AppDelegate::windowOpened, delegate.get(),
                     [&firstRows](BrowserWindowController* opened) {
                         QStringList favorites;
                         QStringList locations;
                         for (const auto& section : opened->sidebar()->sections()) {
                             for (const auto& item : section->items)
                                 (section->id == QLatin1String("favorites") ? favorites : locations) << item->title;
                         }
                         EXPECT_TRUE(opened->page().group()->isVisible());
                         firstRows = {favorites, locations};
                     });
    ASSERT_TRUE(test::waitUntil([&] { return firstListingShown(*delegate); }, 20s));
    ASSERT_EQ(firstRows.size(), 2u);
    // Reads the sidebar anew at each call, because its rows can arrive after the window has
    // opened. An id with no section gives an empty list.
    const auto rows = [&delegate](const char* id) {
        QStringList titles;
        for (const auto& section : delegate->windowControllers().front()->sidebar()->sections()) {
            if (section->id == QLatin1String(id)) {
                for (const auto& item : section->items)
                    titles << item->title;
            }
        }
        return titles;
    };
    EXPECT_TRUE(test::waitUntil([&] {
        return rows("locations").contains(QStringLiteral("File System")) && rows("favorites").contains(QStringLiteral("Documents"));
    })) << rows("locations").join(u',').toStdString() << " / " << rows("favorites").join(u',').toStdString();
    // Desktop and Downloads are not in the test's home. Their absence means something only now
    // that Documents has appeared, which shows the check of the places has landed.
    EXPECT_FALSE(rows("favorites").contains(QStringLiteral("Desktop"))) << rows("favorites").join(u',').toStdString();
    EXPECT_FALSE(rows("favorites").contains(QStringLiteral("Downloads"))) << rows("favorites").join(u',').toStdString();
    // Let anything else the launch queued run before counting windows.
    ASSERT_TRUE(test::backgroundSettled());

    EXPECT_FALSE(delegate->launching());
    ASSERT_EQ(delegate->windowControllers().size(), 1u);
    BrowserWindowController& controller = *delegate->windowControllers().front();
    EXPECT_EQ(visibleBrowserWindows().size(), 1);
    BrowserTabGroup* group = controller.page().group();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isVisible());
    EXPECT_EQ(group->size(), QSize(1240, 780));
    EXPECT_EQ(group->minimumSize(), QSize(760, 420));
    // Smaller than the minimum both ways, so Qt holds the window at 760 by 420. This comes after
    // the default size was checked, as it changes the size.
    group->resize(500, 300);
    EXPECT_EQ(group->size(), QSize(760, 420));

    EXPECT_EQ(controller.pane().location(), expected);
    BrowserViewController& browser = controller.pane().browser();
    ASSERT_TRUE(browser.loading().directory.has_value());
    EXPECT_EQ(*browser.loading().directory, expected);
    EXPECT_FALSE(browser.loading().error);
    EXPECT_EQ(browser.model().rowCount(), visibleItems(QString::fromStdString(expected.path())));
    // Keeps two empty results from passing as equal.
    EXPECT_GT(browser.model().rowCount(), 0);

    // The launch keeps pop-ups from a passing wheel, once however often it is configured.
    Launch::configure(*qApp);
    // launchInThisProcess configured the application once already, so a second filter would show
    // here as 2.
    EXPECT_EQ(qApp->findChildren<WheelFocus*>(Qt::FindDirectChildrenOnly).size(), 1);
    QComboBox popUp;
    // Polishes the box at once without showing it. A QComboBox starts with Qt::WheelFocus;
    // StrongFocus still takes Tab and clicks but not the wheel.
    popUp.ensurePolished();
    EXPECT_EQ(popUp.focusPolicy(), Qt::StrongFocus);
}

// Records whether anything asked the application to quit, and swallows the request.
class QuitWatcher final : public QObject {
public:
    bool quitAsked = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application sees the events of other objects too, hence the test for
        // qApp. Returning true stops the quit, so the loop runs on and the test can look at the
        // flag.
        if (watched == qApp && event->type() == QEvent::Quit) {
            quitAsked = true;
            return true;
        }
        return false;
    }
};

TEST(LaunchInChild, DISABLED_ClosesLastWindow)
{
    if (test::childScenario().isEmpty())
        GTEST_SKIP() << "runs in the child process of FirstLaunchQuit";
    std::unique_ptr<AppDelegate> delegate = launchInThisProcess();
    ASSERT_TRUE(test::waitUntil([&] { return firstListingShown(*delegate); }, 20s));

    QuitWatcher watcher;
    qApp->installEventFilter(&watcher);
    bool lastWindowClosed = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [&] { lastWindowClosed = true; });

    // The platform only acts on a last closed window while the application's loop runs.
    int turns = 0;
    QTimer steps;
    steps.setInterval(0);
    QObject::connect(&steps, &QTimer::timeout, qApp, [&] {
        // The first timeout closes the window. The count goes up before the second test reads it,
        // so the 51st timeout is the earliest that can end the loop, which leaves a quit queued by
        // the close time to arrive.
        if (turns++ == 0) {
            delegate->windowControllers().front()->close();
        } else if (turns > 50 && delegate->windowControllers().empty()) {
            steps.stop();
            // Ends the loop with exit, as quit() would send the very event the watcher records and
            // swallows.
            QCoreApplication::exit(0);
        }
    });
    steps.start();
    EXPECT_EQ(QCoreApplication::exec(), 0);
    qApp->removeEventFilter(&watcher);

    EXPECT_TRUE(lastWindowClosed);
    EXPECT_FALSE(watcher.quitAsked);
    EXPECT_TRUE(delegate->windowControllers().empty());
    EXPECT_TRUE(visibleBrowserWindows().isEmpty());
}

TEST(LaunchInChild, DISABLED_QuitsFromTheMenu)
{
    if (test::childScenario().isEmpty())
        GTEST_SKIP() << "runs in the child process of FirstLaunchQuit";
    std::unique_ptr<AppDelegate> delegate = launchInThisProcess();
    ASSERT_TRUE(test::waitUntil([&] { return firstListingShown(*delegate); }, 20s));
    QAction* quit = nullptr;
    QMenu* menu = nullptr;
    // Goes through all widgets, as a menu that was never shown is still among them. If several
    // menus hold the action, the last one found is used.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* candidate = qobject_cast<QMenu*>(widget)) {
            for (QAction* action : candidate->actions()) {
                if (action->text() == QStringLiteral("Quit VellFiles")) {
                    quit = action;
                    menu = candidate;
                }
            }
        }
    }
    // Covers menu as well, since the two are set together.
    ASSERT_NE(quit, nullptr);
    bool terminating = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [&] { terminating = true; });

    // As the menu does: validated, then performed, while the loop runs.
    bool gaveUp = false;
    QTimer::singleShot(0, qApp, [&] {
        // Emitted by hand because the menu is not really opened, giving its listeners the chance
        // to update the action. trigger() does nothing on a disabled action.
        Q_EMIT menu->aboutToShow();
        EXPECT_TRUE(quit->isEnabled());
        quit->trigger();
    });
    // Ends the loop if the quit never comes. Leaving this way can emit aboutToQuit too, so the
    // exit code and gaveUp tell it from a real quit.
    QTimer::singleShot(20s, qApp, [&] {
        gaveUp = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(gaveUp);
    EXPECT_TRUE(terminating);
}

} // namespace
} // namespace vf
