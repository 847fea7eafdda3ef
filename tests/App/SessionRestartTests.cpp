#include "App/AppDelegate.h"
#include "App/OnboardingSheetController.h"
#include "App/FirstListingReport.h"
#include "App/Launch.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Records/SessionStorage.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "TestSupport/ChildRun.h"
#include "TestSupport/BackgroundSettled.h"
#include "WindowView/WindowDualPane.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace vf {
namespace {

using namespace std::chrono_literals;

// A home with folders A (holding sub), B and C, and empty configuration, data, cache and runtime
// folders of its own, so no start reaches a program running elsewhere.
QProcessEnvironment sessionEnvironment(test::TempTree& tree)
{
    tree.file("home/A/sub/1", "1");
    tree.file("home/B/2", "2");
    tree.file("home/C/3", "3");
    return test::privateFolders(tree, true);
}

URL homeFolder(std::string_view relative = {})
{
    std::string path = qEnvironmentVariable("HOME").toStdString();
    if (!relative.empty())
        path += "/" + std::string(relative);
    return URL::fileURL(path, true);
}

bool listed(BrowserWindowController& controller)
{
    for (const auto& pane : controller.panes()) {
        const BrowserLoading& loading = pane->browser().loading();
        if (!loading.isLoaded || loading.hasPartialListing)
            return false;
    }
    return true;
}

bool allListed(const AppDelegate& delegate, std::size_t windows)
{
    if (delegate.windowControllers().size() != windows)
        return false;
    for (BrowserWindowController* controller : delegate.windowControllers()) {
        if (!listed(*controller))
            return false;
    }
    return true;
}

// Starts as the program does, asked to open the files (none: a plain start).
std::unique_ptr<AppDelegate> launch(const std::vector<URL>& files = {})
{
    Launch::configure(*qApp);
    InstanceChannel::Request request;
    if (!files.empty()) {
        request.kind = InstanceChannel::Kind::open;
        request.workingFolder = "/";
        for (const URL& file : files)
            request.arguments.push_back(file.path());
    }
    return Launch::start(request);
}

// Quits as the Quit command does, with the loop running, then ends as the program's main does.
void quit(std::unique_ptr<AppDelegate>& delegate)
{
    bool gaveUp = false;
    QTimer::singleShot(0, qApp, [&] { delegate->terminate(); });
    QTimer::singleShot(20s, qApp, [&] {
        gaveUp = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(gaveUp);
    delegate.reset();
    UserDefaults::synchronizeAll();
}

// The first start: a window at home with a second tab, which went on from A to A/sub, and a
// dual-pane window on B and C with C active; the home tab's window in front. Then Quit.
TEST(SessionInChild, DISABLED_QuitsWithTwoWindows)
{
    if (test::childScenario() != QLatin1String("first start"))
        GTEST_SKIP() << "runs in a child process of SessionRestart";
    Launch::useApplicationStores();
    // No welcome sheet takes the front from the windows, in this start or the later ones.
    Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    std::unique_ptr<AppDelegate> delegate = launch();
    ASSERT_TRUE(test::waitUntil([&] { return allListed(*delegate, 1); }, 20s));
    BrowserWindowController& first = *delegate->windowControllers().front();
    ASSERT_EQ(first.pane().location(), homeFolder());

    first.openTab(homeFolder("A"));
    ASSERT_EQ(delegate->windowControllers().size(), 2u);
    BrowserWindowController& tab = *delegate->windowControllers()[1];
    ASSERT_EQ(tab.page().group(), first.page().group());
    tab.go(Destination::folder(homeFolder("A/sub")));
    BrowserWindowController& dual = delegate->openWindow(homeFolder("B"), std::nullopt, homeFolder("C"));
    dual.dualPane().focusOtherPane();
    first.page().showWindow();
    ASSERT_TRUE(test::waitUntil([&] { return allListed(*delegate, 3) && QApplication::activeWindow() == first.page().group(); }, 20s));
    quit(delegate);
}

// The third start: what the second start stored at its end is what the first one left.
TEST(SessionInChild, DISABLED_FindsTheSameWindows)
{
    if (test::childScenario() != QLatin1String("third start"))
        GTEST_SKIP() << "runs in a child process of SessionRestart";
    Launch::useApplicationStores();
    std::unique_ptr<AppDelegate> delegate = launch();
    // The other window of the session waits for the front one's listing.
    std::vector<bool> frontListedWhenOthersOpened;
    QObject::connect(delegate.get(), &AppDelegate::windowOpened, delegate.get(),
                     [&](BrowserWindowController* opened) {
                         if (opened->panes().size() == 2)
                             frontListedWhenOthersOpened.push_back(listed(*delegate->windowControllers().front()));
                     });
    ASSERT_TRUE(test::waitUntil([&] { return allListed(*delegate, 3); }, 20s));
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(frontListedWhenOthersOpened, std::vector<bool> {true});
    ASSERT_EQ(delegate->windowControllers().size(), 3u);

    // The front group opens first; the dual-pane window follows once the front one is listed.
    BrowserWindowController& home = *delegate->windowControllers()[0];
    BrowserWindowController& tab = *delegate->windowControllers()[1];
    BrowserWindowController& dual = *delegate->windowControllers()[2];
    ASSERT_EQ(dual.panes().size(), 2u);
    EXPECT_EQ(dual.panes()[0]->location(), homeFolder("B"));
    EXPECT_EQ(dual.panes()[1]->location(), homeFolder("C"));
    EXPECT_EQ(&dual.pane(), dual.panes()[1].get());
    EXPECT_NE(dual.page().group(), home.page().group());

    ASSERT_EQ(home.panes().size(), 1u);
    EXPECT_EQ(home.pane().location(), homeFolder());
    ASSERT_EQ(tab.panes().size(), 1u);
    EXPECT_EQ(tab.pane().location(), homeFolder("A/sub"));
    EXPECT_EQ(tab.pane().history.back, (std::vector<Destination> {Destination::folder(homeFolder("A"))}));
    ASSERT_NE(home.page().group(), nullptr);
    EXPECT_EQ(home.page().group(), tab.page().group());
    EXPECT_EQ(home.page().group()->pages(), (QList<QWidget*> {home.window(), tab.window()}));
    EXPECT_EQ(home.page().group()->currentPage(), home.window());
    EXPECT_EQ(QApplication::activeWindow(), home.page().group());
}

// The real program between the two: it reopens the windows and stores them again at its end,
// which a termination signal brings about.
TEST(SessionRestart, TheWindowsTabsPanesAndFoldersComeBackWithTheFrontWindowInFront)
{
    test::TempTree tree;
    const QProcessEnvironment env = sessionEnvironment(tree);
    const test::ChildResult first = test::runChild(QStringLiteral("SessionInChild.DISABLED_QuitsWithTwoWindows"),
                                                   QStringLiteral("first start"), env);
    ASSERT_TRUE(first.passed()) << first.output.toStdString();

    QProcess program;
    QProcessEnvironment programEnv = QProcessEnvironment::systemEnvironment();
    programEnv.insert(env);
    programEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    programEnv.insert(QString::fromLatin1(FirstListingReport::variable), QStringLiteral("1"));
    program.setProcessEnvironment(programEnv);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    test::withDefaultTerminationSignals(program);
    program.start(QStringLiteral(VELLFILES_PROGRAM), {});
    const QString home = env.value(QStringLiteral("HOME"));
    std::multiset<std::string> lines;
    QElapsedTimer clock;
    clock.start();
    while (lines.size() < 3 && clock.elapsed() < 60'000) {
        if (program.canReadLine())
            lines.insert(program.readLine().trimmed().toStdString());
        else
            program.waitForReadyRead(1000);
    }
    const auto shown = [](int items, const QString& folder) {
        return QStringLiteral("first listing shown: %1 items in %2").arg(items).arg(folder).toStdString();
    };
    // One line per window, for its active pane.
    EXPECT_EQ(lines, (std::multiset<std::string> {shown(3, home), shown(1, home + QStringLiteral("/A/sub")),
                                                  shown(1, home + QStringLiteral("/C"))}));
    // No process id once it has ended: kill(0) would end the test's own process group.
    const auto pid = static_cast<pid_t>(program.processId());
    ASSERT_GT(pid, 0) << "the program ended before it was asked to";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(60'000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Nothing more than the three windows was opened.
    EXPECT_TRUE(program.readAllStandardOutput().trimmed().isEmpty());

    const test::ChildResult third = test::runChild(QStringLiteral("SessionInChild.DISABLED_FindsTheSameWindows"),
                                                   QStringLiteral("third start"), env);
    EXPECT_TRUE(third.passed()) << third.output.toStdString();
}

// How a launch meets a stored session.
struct LaunchCase {
    const char* name;
    const char* stored;   // "windows": a session of two windows; else these bytes
    bool reopenWindows;
    const char* opened;   // a file opened with the program, relative to home; none: nothing
    const char* expected; // the one window's folder, relative to home
};

const LaunchCase launchCases[] = {
    {"garbage", "not a session", true, nullptr, ""},
    {"an object", "{\"name\": \"x\", \"tabs\": [[\"/\"]]}", true, nullptr, ""},
    {"reopening off", "windows", false, nullptr, ""},
    {"a file opened at launch", "windows", true, "C/3", "C"},
};

TEST(SessionInChild, DISABLED_LaunchesWithOneWindow)
{
    const QString scenario = test::childScenario();
    const auto c = std::ranges::find_if(launchCases, [&](const LaunchCase& candidate) { return scenario == QLatin1String(candidate.name); });
    if (c == std::end(launchCases))
        GTEST_SKIP() << "runs in the child processes of SessionLaunch";
    Launch::useApplicationStores();
    Prefs& prefs = Prefs::shared();
    // The new-window location is home: the stored windows are elsewhere.
    prefs.setReopenWindows(c->reopenWindows);
    QByteArray stored(c->stored);
    if (stored == "windows") {
        std::vector<Workspace> windows(2);
        windows[0].tabs = {{QString::fromStdString(homeFolder("A").path())}};
        windows[1].tabs = {{QString::fromStdString(homeFolder("B").path())}};
        stored = *SessionStorage::encode(windows);
    }
    prefs.defaults().setData(AppDelegate::sessionKey, stored);
    std::vector<URL> files;
    if (c->opened)
        files.push_back(URL::fileURL(homeFolder(c->opened).path()));
    std::unique_ptr<AppDelegate> delegate = launch(files);
    ASSERT_TRUE(test::waitUntil([&] { return allListed(*delegate, 1) && !delegate->launching(); }, 20s));
    // Whatever the launch would still open has had its turn.
    ASSERT_TRUE(test::backgroundSettled());
    ASSERT_EQ(delegate->windowControllers().size(), 1u);
    EXPECT_EQ(delegate->windowControllers().front()->pane().location(), homeFolder(c->expected));
    // The session stays stored until the next quit.
    EXPECT_EQ(prefs.defaults().data(AppDelegate::sessionKey), stored);
}

class SessionLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(SessionLaunch, OpensOneWindowInsteadOfTheSession)
{
    test::TempTree tree;
    const test::ChildResult child = test::runChild(QStringLiteral("SessionInChild.DISABLED_LaunchesWithOneWindow"),
                                                   QString::fromLatin1(GetParam().name), sessionEnvironment(tree));
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionLaunch, ::testing::ValuesIn(launchCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

} // namespace
} // namespace vf
