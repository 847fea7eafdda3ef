#include "App/AppDelegate.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneEmptyState.h"
#include "ShortcutsView/ShortcutsWindowController.h"
#include "App/FileManagerService.h"
#include "App/InstanceChannel.h"
#include "App/Launch.h"
#include "App/ServiceAssembly.h"
#include "App/OnboardingSheetController.h"
#include "BrowserView/BrowserViewController.h"
#include "Index/FileIndex.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Records/Workspaces.h"
#include "Settings/FileViewer.h"
#include "Settings/GeneralSettings.h"
#include "Settings/SettingsWindowController.h"
#include "Support/Sounds.h"
#include "TestSupport/QStringPrinting.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowSnapshot.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneSearch.h"

#include "TestSupport/ChildRun.h"
#include "WindowView/WindowNavigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>

#include <sys/stat.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// A home with a few items, empty settings and a private runtime folder, for a running program
// in a child process and the later starts that hand their requests to it.
QProcessEnvironment programEnvironment(test::TempTree& tree)
{
    tree.file("home/Downloads/a.txt", "a");
    tree.file("home/Downloads/b.txt", "b");
    tree.file("home/docs/c.txt", "c");
    tree.folder("home/x");
    tree.file("home/caf\xE9/1", "1");
    return test::privateFolders(tree, true);
}

std::atomic<int> g_beeps {0};

void countBeep()
{
    ++g_beeps;
}

std::string home()
{
    return qEnvironmentVariable("HOME").toStdString();
}

// The running program of a child process: launched as main() launches it, serving the channel.
struct RunningHere {
    std::unique_ptr<AppDelegate> delegate;
    InstanceChannel channel;

    RunningHere()
    {
        Sounds::useApplicationSounds(&countBeep);
        Launch::useApplicationStores();
        // The welcome sheet would sit on the first window and take the key.
        Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
        Launch::configure(*qApp);
        EXPECT_EQ(channel.claim({}), InstanceChannel::Claim::serving);
        delegate = Launch::start();
        Launch::serveRequests(channel, *delegate);
    }
    ~RunningHere()
    {
        channel.close();
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(50ms);
    }

    const std::vector<BrowserWindowController*>& windows() const { return delegate->windowControllers(); }
    BrowserWindowController* key() const { return BrowserWindowController::of(QApplication::activeWindow()); }

    void closeAll()
    {
        const std::vector<BrowserWindowController*> open = windows();
        for (BrowserWindowController* controller : open)
            controller->close();
        EXPECT_TRUE(test::waitUntil([&] { return windows().empty() && !QApplication::activeWindow(); }, 10s));
    }
};

// The pane shows the folder's complete listing.
bool listed(const Pane& pane, const std::string& folder)
{
    BrowserViewController& browser = pane.browser();
    return pane.destination().isFolder() && pane.location().path() == folder && browser.loading().isLoaded
        && !browser.loading().hasPartialListing && browser.loading().directory
        && browser.loading().directory->path() == folder;
}

std::vector<std::string> selectedPaths(const Pane& pane)
{
    std::vector<std::string> paths;
    for (const URL& url : pane.browser().selectedURLs())
        paths.push_back(url.path());
    return paths;
}

// A later start of the real program with these arguments (the last one gets `suffix` appended
// as raw bytes, which QProcess cannot pass), run to its end while this program serves it.
int startAgain(QStringList arguments, const QString& workingFolder = {}, const QByteArray& suffix = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QString::fromLatin1(test::childVariable));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    QString program = QStringLiteral(VELLFILES_PROGRAM);
    if (!suffix.isEmpty()) {
        // sh gives the program its arguments, the last one with the bytes appended by printf.
        QString octal;
        for (const char byte : suffix)
            octal += QStringLiteral("\\%1").arg(static_cast<uint>(static_cast<unsigned char>(byte)), 3, 8, QLatin1Char('0'));
        QString script = QStringLiteral("exec \"$0\"");
        for (qsizetype i = 1; i <= arguments.size(); ++i)
            script += QStringLiteral(" \"${%1}").arg(i) + (i == arguments.size() ? QStringLiteral("$(printf '%1')\"").arg(octal) : QStringLiteral("\""));
        arguments = QStringList {QStringLiteral("-c"), script, program} + arguments;
        program = QStringLiteral("/bin/sh");
    }
    process.start(program, arguments);
    // The loop runs meanwhile: this program answers on it.
    if (!test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(Requests, AddressesFromALaterStartActInTheRunningProgram)
{
    test::TempTree tree;
    const test::ChildResult child = test::runChild(QStringLiteral("RequestsInChild.DISABLED_Addresses"),
                                                   QStringLiteral("addresses"), programEnvironment(tree));
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(RequestsInChild, DISABLED_Addresses)
{
    if (test::childScenario() != QLatin1String("addresses"))
        GTEST_SKIP() << "runs in the child process of Requests.AddressesFromALaterStartActInTheRunningProgram";
    RunningHere program;
    ASSERT_TRUE(test::waitUntil([&] { return program.windows().size() == 1 && listed(program.windows().front()->pane(), home()); }, 30s));
    BrowserWindowController* window = program.windows().front();
    ASSERT_TRUE(test::waitUntil([&] { return program.key() == window; }));
    const QString homeFolder = QString::fromStdString(home());
    const std::string downloads = home() + "/Downloads";

    std::vector<Alert> alerts;
    SheetPresenter::ScopedAnswerer answerer([&alerts](const Alert& alert, SheetPresenter::Presentation presentation) {
        EXPECT_EQ(presentation, SheetPresenter::Presentation::sheet);
        alerts.push_back(alert);
        return std::optional<int>(0);
    });

    struct Case {
        const char* name;
        QString address;
        // None: the window stays where it was.
        std::function<bool(const Pane&)> shows;
        std::function<void(const Pane&)> check;
        QString workingFolder = {};
    };
    const Case cases[] = {
        {"a search in a folder", QStringLiteral("vellfiles://search?q=report&in=") + homeFolder + QStringLiteral("/x"),
         [](const Pane& pane) { return pane.destination().isSearch() && pane.search && !pane.search->isRunning(); },
         [](const Pane& pane) {
             EXPECT_EQ(pane.destination(), Destination::search(QStringLiteral("report"), URL::fileURL(home() + "/x", true)));
             // Nothing there matches; before the program's first index the search waits for it.
             EXPECT_EQ(pane.browser().model().rowCount(), 0);
             EXPECT_TRUE(pane.search->summary().startsWith(QStringLiteral("No results in “x”"))
                         || pane.browser().emptyState().shown().title == QStringLiteral("Indexing…"))
                 << pane.search->summary().toStdString();
         }},
        {"a query without = runs nothing", QStringLiteral("vellfiles://search?q"), nullptr, nullptr},
        {"an empty query is run", QStringLiteral("vellfiles://search?q="),
         [](const Pane& pane) { return pane.destination() == Destination::search(QString()); }, nullptr},
        {"open a file under ~", QStringLiteral("vellfiles://open?path=~/Downloads/a.txt"),
         [&](const Pane& pane) { return listed(pane, downloads) && !selectedPaths(pane).empty(); },
         [&](const Pane& pane) { EXPECT_EQ(selectedPaths(pane), std::vector<std::string> {downloads + "/a.txt"}); }},
        {"open a folder", QStringLiteral("vellfiles://open?path=~/Downloads"),
         [&](const Pane& pane) { return listed(pane, downloads); },
         [](const Pane& pane) { EXPECT_TRUE(selectedPaths(pane).empty()); }},
        {"a relative path is the asking start's", QStringLiteral("vellfiles://open?path=docs/c.txt"),
         [](const Pane& pane) { return listed(pane, home() + "/docs") && !selectedPaths(pane).empty(); },
         [](const Pane& pane) { EXPECT_EQ(selectedPaths(pane), std::vector<std::string> {home() + "/docs/c.txt"}); },
         homeFolder},
        {"a name that is not UTF-8", QStringLiteral("vellfiles://open?path=~/caf%E9/1"),
         [](const Pane& pane) { return listed(pane, home() + "/caf\xE9") && !selectedPaths(pane).empty(); },
         [](const Pane& pane) { EXPECT_EQ(selectedPaths(pane), std::vector<std::string> {home() + "/caf\xE9/1"}); }},
        {"recents, a key it does not read", QStringLiteral("vellfiles://recents?extra=1"),
         [](const Pane& pane) { return pane.destination().isRecents() && pane.search && !pane.search->isRunning(); },
         [](const Pane& pane) {
             // Files of the indexed folders, when the program's index has read them: the home's,
             // and the applications folder's when the system installed something this week.
             const std::vector<std::string> roots = FileIndex::defaultRoots();
             for (const auto& node : pane.browser().model().rows()) {
                 const std::string path = node->entry.url().path();
                 EXPECT_TRUE(std::ranges::any_of(roots, [&](const std::string& root) { return path.starts_with(root + "/"); }))
                     << path;
             }
         }},
        // The home holds no copies of 1 MB or more. Before the program's first index the pane
        // waits for it, then looks.
        {"duplicates", QStringLiteral("vellfiles://duplicates"),
         [](const Pane& pane) {
             return pane.destination().isDuplicates() && pane.search && !pane.search->isRunning()
                 && pane.browser().emptyState().shown().title != QStringLiteral("Indexing…");
         },
         [](const Pane& pane) {
             EXPECT_EQ(pane.browser().emptyState().shown().title, QStringLiteral("No duplicates"));
             EXPECT_EQ(pane.browser().emptyState().shown().message, QStringLiteral("No identical files of 1 MB or more."));
         }},
        {"a workspace without a name does nothing", QStringLiteral("vellfiles://workspace"), nullptr, nullptr},
        {"another host only brings the window forward", QStringLiteral("vellfiles://elsewhere?q=x"), nullptr, nullptr},
        {"a host in another case is another host", QStringLiteral("vellfiles://Recents"), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->navigator().goHome();
        ASSERT_TRUE(test::waitUntil([&] { return listed(window->pane(), home()); }, 10s));
        const Destination before = window->pane().destination();
        ASSERT_EQ(startAgain({c.address}, c.workingFolder), 0);
        if (c.shows) {
            EXPECT_TRUE(test::waitUntil([&] { return c.shows(window->pane()); }, 10s));
        } else {
            // The request was carried out before the start that asked was let go.
            EXPECT_EQ(window->pane().destination(), before);
        }
        if (c.check)
            c.check(window->pane());
        EXPECT_EQ(program.windows().size(), 1u);
        EXPECT_EQ(program.key(), window);
        EXPECT_TRUE(alerts.empty());
    }

    // A workspace name that matches none: the alert, on the key window.
    ASSERT_EQ(startAgain({QStringLiteral("vellfiles://workspace?name=nope")}), 0);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().message, QStringLiteral("There’s no workspace with that name"));
    EXPECT_EQ(alerts.front().informativeText, QStringLiteral("Your workspaces are in the sidebar and in Window ▸ Workspaces."));
    alerts.clear();

    // A stored workspace, named in another case: its window opens.
    Workspace work;
    work.name = QStringLiteral("Work");
    work.tabs = {{QString::fromStdString(downloads)}};
    program.delegate->browserServices().workspaces().save(work);
    ASSERT_EQ(startAgain({QStringLiteral("vellfiles://workspace?name=work")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return program.windows().size() == 2 && listed(program.windows().back()->pane(), downloads); }, 10s));
    EXPECT_EQ(program.windows().back()->state().workspaceName, QStringLiteral("Work"));
    EXPECT_TRUE(alerts.empty());
    program.windows().back()->close();
    ASSERT_TRUE(test::waitUntil([&] { return program.windows().size() == 1; }));
    program.delegate->browserServices().workspaces().deleteWorkspace(QStringLiteral("Work"));
    window->page().group()->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return program.key() == window; }));

    // The shortcuts window, and the windows stay as they are.
    const int beeps = g_beeps.load();
    ASSERT_EQ(startAgain({QStringLiteral("vellfiles://shortcuts")}), 0);
    EXPECT_EQ(g_beeps.load(), beeps);
    ASSERT_NE(program.delegate->shortcutsWindowController(), nullptr);
    EXPECT_TRUE(program.delegate->shortcutsWindowController()->window()->isVisible());
    EXPECT_EQ(program.windows().size(), 1u);
    program.delegate->shortcutsWindowController()->window()->close();

    // Without a browser window, the request's window opens at home first, even when the request
    // then stops.
    const struct {
        const char* name;
        QString address;
        int beeps;
    } opening[] = {
        {"shortcuts", QStringLiteral("vellfiles://shortcuts"), 0},
        {"a search without a query", QStringLiteral("vellfiles://search"), 0},
    };
    for (const auto& c : opening) {
        SCOPED_TRACE(c.name);
        program.closeAll();
        const int before = g_beeps.load();
        ASSERT_EQ(startAgain({c.address}), 0);
        ASSERT_EQ(program.windows().size(), 1u);
        EXPECT_TRUE(test::waitUntil([&] { return listed(program.windows().front()->pane(), home()); }, 10s));
        EXPECT_EQ(g_beeps.load(), before + c.beeps);
        if (ShortcutsWindowController* shortcuts = program.delegate->shortcutsWindowController())
            shortcuts->window()->close();
    }
    // No window at all: the workspace alert has nothing to go on, so it beeps.
    program.closeAll();
    const int before = g_beeps.load();
    ASSERT_EQ(startAgain({QStringLiteral("vellfiles://workspace?name=nope")}), 0);
    EXPECT_EQ(g_beeps.load(), before + 1);
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(program.windows().empty());
}

TEST(Requests, FilesRevealAndReopenFromALaterStart)
{
    test::TempTree tree;
    const test::ChildResult child = test::runChild(QStringLiteral("RequestsInChild.DISABLED_Files"),
                                                   QStringLiteral("files"), programEnvironment(tree));
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

// The windows' panes as (folder, selected paths), in opening order.
std::vector<std::pair<std::string, std::vector<std::string>>> shown(const RunningHere& program)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    for (const BrowserWindowController* controller : program.windows())
        result.emplace_back(controller->pane().location().path(), selectedPaths(controller->pane()));
    return result;
}

// The number of tabs of each window, in the order of their first tab's opening.
std::vector<int> tabsPerWindow(const RunningHere& program)
{
    std::vector<const BrowserTabGroup*> groups;
    std::vector<int> tabs;
    for (const BrowserWindowController* controller : program.windows()) {
        const auto found = std::ranges::find(groups, controller->page().group());
        if (found == groups.end()) {
            groups.push_back(controller->page().group());
            tabs.push_back(1);
        } else {
            ++tabs[std::size_t(found - groups.begin())];
        }
    }
    return tabs;
}

bool allListed(const RunningHere& program, std::size_t count)
{
    if (program.windows().size() != count)
        return false;
    for (const BrowserWindowController* controller : program.windows()) {
        const Pane& pane = controller->pane();
        if (!listed(pane, pane.location().path()) || pane.browser().pending.selection)
            return false;
    }
    return true;
}

TEST(RequestsInChild, DISABLED_Files)
{
    if (test::childScenario() != QLatin1String("files"))
        GTEST_SKIP() << "runs in the child process of Requests.FilesRevealAndReopenFromALaterStart";
    RunningHere program;
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 1); }, 30s));
    const std::string downloads = home() + "/Downloads";
    const std::string docs = home() + "/docs";
    const QString homeFolder = QString::fromStdString(home());
    using Shown = std::vector<std::pair<std::string, std::vector<std::string>>>;

    // Files and folders: one new window with a tab each, the existing one kept as it was; a
    // relative path is the asking start's, a name that is not UTF-8 keeps its bytes.
    ASSERT_EQ(startAgain({QStringLiteral("Downloads/"), QStringLiteral("docs/c.txt"), homeFolder + QStringLiteral("/caf")},
                         homeFolder, QByteArray("\xE9/1")),
              0);
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 4); }, 20s));
    EXPECT_EQ(shown(program), (Shown {{home(), {}},
                                      {downloads, {}},
                                      {docs, {docs + "/c.txt"}},
                                      {home() + "/caf\xE9", {home() + "/caf\xE9/1"}}}));
    EXPECT_EQ(tabsPerWindow(program), (std::vector {1, 3}));

    // Started again with nothing: the front window comes forward, no new one.
    BrowserWindowController* first = program.windows().front();
    first->page().showWindow();
    ASSERT_TRUE(test::waitUntil([&] { return program.key() == first; }));
    ASSERT_EQ(startAgain({}), 0);
    EXPECT_EQ(program.windows().size(), 4u);
    EXPECT_EQ(program.key(), first);

    // Revealed in one folder with a key browser window: in that window.
    ASSERT_EQ(startAgain({QStringLiteral("--select"), QString::fromStdString(downloads + "/b.txt")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 4) && listed(first->pane(), downloads); }, 20s));
    EXPECT_EQ(selectedPaths(first->pane()), std::vector<std::string> {downloads + "/b.txt"});
    ASSERT_GE(first->pane().history.back.size(), 1u);
    ASSERT_TRUE(first->pane().history.back.back().folderURL());
    EXPECT_EQ(first->pane().history.back.back().folderURL()->path(), home());

    // In two folders: one new window with a tab each, the first item of each folder selected;
    // the key window stays where it was.
    const std::vector<std::string> items = {downloads + "/a.txt", downloads + "/b.txt", docs + "/c.txt"};
    QStringList select {QStringLiteral("--select")};
    for (const std::string& item : items)
        select << QString::fromStdString(item);
    ASSERT_EQ(startAgain(select), 0);
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 6); }, 20s));
    EXPECT_EQ(tabsPerWindow(program), (std::vector {1, 3, 2}));
    const Shown all = shown(program);
    EXPECT_EQ(all.front(), (std::pair<std::string, std::vector<std::string>> {downloads, {downloads + "/b.txt"}}));
    EXPECT_EQ(Shown(all.end() - 2, all.end()), (Shown {{downloads, {downloads + "/a.txt"}}, {docs, {docs + "/c.txt"}}}));

    // Without a window: the same.
    program.closeAll();
    ASSERT_EQ(startAgain(select), 0);
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 2); }, 20s));
    EXPECT_EQ(shown(program), (Shown {{downloads, {downloads + "/a.txt"}}, {docs, {docs + "/c.txt"}}}));
    EXPECT_EQ(tabsPerWindow(program), (std::vector {2}));

    // Minimised windows are not visible: started again, the program opens one window.
    for (BrowserWindowController* controller : program.windows())
        controller->page().group()->showMinimized();
    // Its folder is the new-window location (the folder last visited, which is whichever of the
    // two windows landed last).
    const std::string newWindowFolder = program.delegate->newWindowLocation(std::nullopt).path();
    ASSERT_EQ(startAgain({}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 3); }, 20s));
    EXPECT_EQ(program.windows().back()->pane().location().path(), newWindowFolder);

    // Nothing open at all: one new window at the new-window location.
    program.closeAll();
    ASSERT_EQ(startAgain({}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 1); }, 20s));
    EXPECT_EQ(program.windows().front()->pane().location().path(), newWindowFolder);
}

void runOnPrivateBus(const QString& test, const QString& scenario)
{
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString send = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (session.isEmpty() || send.isEmpty())
        GTEST_SKIP() << "dbus-run-session and dbus-send are needed (scripts/setup installs them)";
    test::TempTree tree;
    const QProcessEnvironment env = programEnvironment(tree);
    const test::ChildResult child = test::runChild(
        test, scenario, env, {session, QStringLiteral("--config-file=") + test::privateBusConfig(tree), QStringLiteral("--")});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(FileManagerBus, ShowItemsFromAnotherProgramSelectsThem)
{
    runOnPrivateBus(QStringLiteral("FileManagerBusInChild.DISABLED_ShowItems"), QStringLiteral("show"));
}

// Calls a method of the service with dbus-send, as other programs' "Show in Folder" does, and
// waits for its answer while this program serves it.
bool sendToFileManager(const QString& method, const QStringList& uris)
{
    QProcess send;
    send.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=") + QLatin1String(FileManagerService::serviceName),
                QLatin1String(FileManagerService::objectPath),
                QStringLiteral("org.freedesktop.FileManager1.") + method,
                QStringLiteral("array:string:") + uris.join(QLatin1Char(',')), QStringLiteral("string:")});
    if (!test::waitUntil([&] { return send.state() == QProcess::NotRunning; }, 30s)) {
        send.kill();
        send.waitForFinished(5000);
        return false;
    }
    const bool ok = send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << send.readAllStandardError().toStdString();
    return ok;
}

QString uriOf(const std::string& path)
{
    return URL::fileURL(path).toQUrl().toString(QUrl::FullyEncoded);
}

TEST(FileManagerBusInChild, DISABLED_ShowItems)
{
    if (test::childScenario() != QLatin1String("show"))
        GTEST_SKIP() << "runs in the child process of FileManagerBus.ShowItemsFromAnotherProgramSelectsThem";
    RunningHere program;
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 1); }, 30s));
    FileManagerService service(*program.delegate);
    ASSERT_EQ(service.registerService(), FileManagerService::Registration::owned);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The name is ours before anyone is sent to it.
    ASSERT_TRUE(test::waitUntil([&] {
        return bus.interface()->serviceOwner(QLatin1String(FileManagerService::serviceName)).value() == bus.baseService();
    }));
    const std::string downloads = home() + "/Downloads";
    const std::string odd = home() + "/caf\xE9";
    using Shown = std::vector<std::pair<std::string, std::vector<std::string>>>;

    // Two items in one folder, with a key browser window: in it, the first one selected.
    BrowserWindowController* first = program.windows().front();
    ASSERT_TRUE(test::waitUntil([&] { return program.key() == first; }));
    ASSERT_TRUE(sendToFileManager(QStringLiteral("ShowItems"), {uriOf(downloads + "/b.txt"), uriOf(downloads + "/a.txt"),
                                                                QStringLiteral("https://example.org/x")}));
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 1) && listed(first->pane(), downloads); }, 20s));
    EXPECT_EQ(selectedPaths(first->pane()), std::vector<std::string> {downloads + "/b.txt"});
    ASSERT_FALSE(first->pane().history.back.empty());
    ASSERT_TRUE(first->pane().history.back.back().folderURL());
    EXPECT_EQ(first->pane().history.back.back().folderURL()->path(), home());

    // Items in two folders: one new window with a tab each; the key window stays.
    ASSERT_TRUE(sendToFileManager(QStringLiteral("ShowItems"),
                                  {uriOf(downloads + "/a.txt"), uriOf(downloads + "/b.txt"), uriOf(odd + "/1")}));
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 3); }, 20s));
    EXPECT_EQ(shown(program), (Shown {{downloads, {downloads + "/b.txt"}},
                                      {downloads, {downloads + "/a.txt"}},
                                      {odd, {odd + "/1"}}}));
    EXPECT_EQ(tabsPerWindow(program), (std::vector {1, 2}));

    // Without a window: the same, the first item of each folder selected.
    program.closeAll();
    ASSERT_TRUE(sendToFileManager(QStringLiteral("ShowItemProperties"),
                                  {uriOf(downloads + "/b.txt"), uriOf(downloads + "/a.txt"), uriOf(odd + "/1")}));
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 2); }, 20s));
    EXPECT_EQ(shown(program), (Shown {{downloads, {downloads + "/b.txt"}}, {odd, {odd + "/1"}}}));
    EXPECT_EQ(tabsPerWindow(program), (std::vector {2}));

    // One folder goes to the key window.
    BrowserWindowController* key = program.windows().front();
    key->page().showWindow();
    ASSERT_TRUE(test::waitUntil([&] { return program.key() == key; }));
    ASSERT_TRUE(sendToFileManager(QStringLiteral("ShowFolders"), {uriOf(home() + "/docs")}));
    ASSERT_TRUE(test::waitUntil([&] { return listed(key->pane(), home() + "/docs"); }, 20s));
    EXPECT_EQ(program.windows().size(), 2u);
}

TEST(FileManagerBus, ChosenAsTheDefaultBrowserItQueuesForTheNameAndServesItUntilSwitchedOff)
{
    runOnPrivateBus(QStringLiteral("FileManagerBusInChild.DISABLED_Chosen"), QStringLiteral("chosen"));
}

TEST(FileManagerBusInChild, DISABLED_Chosen)
{
    if (test::childScenario() != QLatin1String("chosen"))
        GTEST_SKIP() << "runs in the child process of FileManagerBus.ChosenAsTheDefaultBrowserItQueuesForTheNameAndServesItUntilSwitchedOff";
    if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
        GTEST_SKIP() << "gdbus is needed (scripts/setup installs libglib2.0-bin)";
    qputenv("XDG_CURRENT_DESKTOP", "");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/applications")));
    QFile entry(data + QStringLiteral("/applications/vellfiles.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // As installed, the entry starts a program that is there: the desktop passes over one that is not.
    entry.write("[Desktop Entry]\nType=Application\nName=VellFiles\nExec=" + QFile::encodeName(QCoreApplication::applicationFilePath())
                + " %U\nMimeType=inode/directory;\n");
    entry.close();
    // Another file manager is the user's choice so far.
    QFile otherEntry(data + QStringLiteral("/applications/other.desktop"));
    ASSERT_TRUE(otherEntry.open(QIODevice::WriteOnly));
    otherEntry.write("[Desktop Entry]\nType=Application\nName=Other\nExec=true %U\nMimeType=inode/directory;\n");
    otherEntry.close();
    QFile list(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ninode/directory=other.desktop\n");
    list.close();
    const std::string nested = home() + "/a";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(nested)));
    QFile(QString::fromStdString(nested + "/b.txt")).open(QIODevice::WriteOnly);

    // Another file manager holds the name without letting it be replaced.
    const QString name = QLatin1String(FileManagerService::serviceName);
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other file manager"));
    ASSERT_TRUE(other.isConnected());
    ASSERT_EQ(other.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement).value(),
              QDBusConnectionInterface::ServiceRegistered);

    RunningHere program;
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 1); }, 30s));
    // Not chosen: the landed rule, neither the name nor a place in its queue.
    FileManagerService service(*program.delegate);
    EXPECT_EQ(service.registerService(FileViewer::isVellFiles()), FileManagerService::Registration::taken);
    FileViewer::useBusName(&service);
    const QString activation = QString::fromStdString(FileViewer::activationFile(FileViewer::Environment::current()));
    EXPECT_FALSE(QFileInfo::exists(activation));

    // Ctrl+, and the toggle, as the user switches it.
    BrowserWindowController* window = program.windows().front();
    ASSERT_TRUE(test::waitUntil([&] { return program.key() == window; }));
    QTest::keySequence(window->page().group()->windowHandle(), QKeySequence(QStringLiteral("Ctrl+,")));
    SettingsWindowController& settings = ServiceAssembly::settingsWindow();
    ASSERT_TRUE(test::waitUntil([&] { return settings.window()->isVisible() && settings.general()->fileViewerRead(); }));
    QCheckBox& toggle = *settings.general()->fileViewerToggle();
    ASSERT_TRUE(toggle.isEnabled());
    ASSERT_FALSE(toggle.isChecked());
    toggle.click();
    ASSERT_TRUE(test::waitUntil([&] { return toggle.isEnabled(); }, 10s));
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(service.isQueued()) << "chosen, it waits behind the owner";
    QFile file(activation);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << activation.toStdString();
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "# VellFiles");
    EXPECT_EQ(lines[2], "Name=org.freedesktop.FileManager1");
    EXPECT_EQ(lines[3], "Exec=" + QCoreApplication::applicationFilePath().toUtf8() + " --file-manager-service");

    // The owner quits: the name passes to the queue's head, us.
    ASSERT_TRUE(other.interface()->unregisterService(name).value());
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(test::waitUntil([&] { return service.isRegistered() && bus.interface()->serviceOwner(name).value() == bus.baseService(); }));

    QProcess call;
    call.start(QStringLiteral("gdbus"),
               {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), name,
                QStringLiteral("--object-path"), QLatin1String(FileManagerService::objectPath), QStringLiteral("--method"),
                QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                QStringLiteral("['%1']").arg(uriOf(nested + "/b.txt")), QStringLiteral("")});
    ASSERT_TRUE(test::waitUntil([&] { return call.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(call.exitCode(), 0) << call.readAllStandardError().toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        return std::ranges::any_of(program.windows(), [&](BrowserWindowController* controller) {
            return listed(controller->pane(), nested) && selectedPaths(controller->pane()) == std::vector {nested + "/b.txt"};
        });
    }, 20s));

    // Off: the name is given back and our activation file goes.
    toggle.click();
    ASSERT_TRUE(test::waitUntil([&] { return toggle.isEnabled(); }, 10s));
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_FALSE(service.isRegistered());
    EXPECT_FALSE(service.isQueued());
    EXPECT_FALSE(bus.interface()->isServiceRegistered(name).value());
    EXPECT_FALSE(QFileInfo::exists(activation));
    FileViewer::useBusName(nullptr);
    settings.window()->close();
    QDBusConnection::disconnectFromBus(QStringLiteral("other file manager"));
}

// Resident memory of this process, in KiB.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

TEST(FileManagerBus, FiftyFoldersFromAnotherProgramAreTabsOfOneNewWindowAndNoVisits)
{
    runOnPrivateBus(QStringLiteral("FileManagerBusInChild.DISABLED_FiftyFolders"), QStringLiteral("fifty"));
}

TEST(FileManagerBusInChild, DISABLED_FiftyFolders)
{
    if (test::childScenario() != QLatin1String("fifty"))
        GTEST_SKIP() << "runs in the child process of FileManagerBus.FiftyFoldersFromAnotherProgramAreTabsOfOneNewWindowAndNoVisits";
    constexpr int count = 50;
    using Shown = std::vector<std::pair<std::string, std::vector<std::string>>>;
    QStringList uris;
    Shown asked;
    for (int i = 0; i < count; ++i) {
        const std::string folder = home() + "/many/" + std::to_string(i);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        uris << uriOf(folder);
        asked.push_back({folder, {}});
    }
    RunningHere program;
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, 1); }, 30s));
    FileManagerService service(*program.delegate);
    ASSERT_EQ(service.registerService(), FileManagerService::Registration::owned);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(test::waitUntil([&] {
        return bus.interface()->serviceOwner(QLatin1String(FileManagerService::serviceName)).value() == bus.baseService();
    }));
    // The first window's folder is a visit of the user's.
    ASSERT_TRUE(test::waitUntil([] { return !ServiceAssembly::visits().ranked().empty(); }));
    const std::vector<URL> ranked = ServiceAssembly::visits().ranked();
    const long before = residentKiB();

    ASSERT_TRUE(sendToFileManager(QStringLiteral("ShowFolders"), uris));
    ASSERT_TRUE(test::waitUntil([&] { return allListed(program, count + 1); }, 60s));
    EXPECT_EQ(tabsPerWindow(program), (std::vector {1, count}));
    const Shown all = shown(program);
    EXPECT_EQ(Shown(all.begin() + 1, all.end()), asked);
    // The request fed no visit: the ranking is the user's alone.
    EXPECT_EQ(ServiceAssembly::visits().ranked(), ranked);

    const long grown = residentKiB() - before;
    std::printf("resident memory: %ld KiB before, %ld KiB more with %d tabs\n", before, grown, count);
    RecordProperty("residentGrowthKiB", std::to_string(grown));
    // A window each took 2 MB; tabs of one window stay well inside 100 MB (about 50 here). A
    // sanitizer's own bookkeeping (shadow memory, kept frees) would make this no measure of the
    // program.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(grown, 100 * 1024);
#endif
}

TEST(FileManagerBus, ANameHeldByAnotherFileManagerIsLeftToIt)
{
    runOnPrivateBus(QStringLiteral("FileManagerBusInChild.DISABLED_NameHeldElsewhere"), QStringLiteral("held"));
}

TEST(FileManagerBusInChild, DISABLED_NameHeldElsewhere)
{
    if (test::childScenario() != QLatin1String("held"))
        GTEST_SKIP() << "runs in the child process of FileManagerBus.ANameHeldByAnotherFileManagerIsLeftToIt";
    const QString name = QLatin1String(FileManagerService::serviceName);
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other file manager"));
    ASSERT_TRUE(other.isConnected());
    // It lets others replace it; this program still must not.
    const auto held = other.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::AllowReplacement);
    ASSERT_EQ(held.value(), QDBusConnectionInterface::ServiceRegistered);

    RunningHere program;
    FileManagerService service(*program.delegate);
    EXPECT_EQ(service.registerService(), FileManagerService::Registration::taken);
    EXPECT_FALSE(service.isRegistered());
    QDBusConnection bus = QDBusConnection::sessionBus();
    EXPECT_EQ(bus.interface()->serviceOwner(name).value(), other.baseService());
    // Not queued either: when the other lets go, the name is free.
    ASSERT_TRUE(other.interface()->unregisterService(name).value());
    EXPECT_FALSE(bus.interface()->isServiceRegistered(name).value());
    // A later attempt takes the free name.
    EXPECT_EQ(service.registerService(), FileManagerService::Registration::owned);
    EXPECT_EQ(bus.interface()->serviceOwner(name).value(), bus.baseService());
    QDBusConnection::disconnectFromBus(QStringLiteral("other file manager"));
}

} // namespace
} // namespace vf
