// The desktop's own search as GNOME Shell and KRunner reach the running program: the real gdbus
// calls each interface on a session bus of the test's own, and what an activation shows is
// checked in the program's windows.
#include "App/AppDelegate.h"
#include "App/DesktopSearch.h"
#include "App/FirstListingReport.h"
#include "App/InstanceChannel.h"
#include "App/Launch.h"
#include "App/OnboardingSheetController.h"
#include "Browser/BrowserServices.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "Index/FileIndex.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Records/SessionStorage.h"
#include "TestSupport/ChildRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <map>
#include <set>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

struct Call {
    bool ended = false;
    int code = -1;
    QString output;
    QString error;
};

// One method call by the real gdbus, answered by this program's loop meanwhile.
Call gdbus(const char* path, const QString& method, const QStringList& arguments)
{
    QProcess process;
    // gdbus prints what is not ASCII as "?" in the C locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("gdbus"), QStringList {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"), QStringLiteral("120"),
                                                        QStringLiteral("--dest"), QLatin1String(DesktopSearch::serviceName),
                                                        QStringLiteral("--object-path"), QLatin1String(path),
                                                        QStringLiteral("--method"), method}
                                               + arguments);
    Call call;
    call.ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s);
    if (!call.ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    call.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    call.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    call.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    // Shown with the child's output when the test fails.
    std::printf("gdbus %s %s\n  -> %s%s\n", qPrintable(method), qPrintable(arguments.join(QLatin1Char(' '))),
                qPrintable(call.output), qPrintable(call.error));
    return call;
}

Call shell(const char* method, const QStringList& arguments)
{
    return gdbus(DesktopSearch::providerPath, QStringLiteral("org.gnome.Shell.SearchProvider2.") + QLatin1String(method),
                 arguments);
}

Call runner(const char* method, const QStringList& arguments)
{
    return gdbus(DesktopSearch::runnerPath, QStringLiteral("org.kde.krunner1.") + QLatin1String(method), arguments);
}

// The quoted strings of gdbus's printed answer, in order.
QStringList quoted(const QString& output)
{
    QStringList found;
    static const QRegularExpression string(QStringLiteral("'((?:[^'\\\\]|\\\\.)*)'"));
    for (const QRegularExpressionMatch& match : string.globalMatch(output))
        found << match.captured(1);
    return found;
}

// gdbus's array of strings for a list of ids.
QString stringArray(const QStringList& ids)
{
    QStringList parts;
    for (const QString& id : ids)
        parts << QLatin1Char('\'') + id + QLatin1Char('\'');
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The shell's metas, one map of key → printed value per result.
std::vector<std::map<QString, QString>> metas(const QString& output)
{
    std::vector<std::map<QString, QString>> found;
    static const QRegularExpression entry(QStringLiteral("'(\\w+)': <'((?:[^'\\\\]|\\\\.)*)'>"));
    for (const QString& meta : output.split(QStringLiteral("}, {"))) {
        std::map<QString, QString> values;
        for (const QRegularExpressionMatch& match : entry.globalMatch(meta))
            values[match.captured(1)] = match.captured(2);
        if (!values.empty())
            found.push_back(std::move(values));
    }
    return found;
}

std::string home()
{
    return qEnvironmentVariable("HOME").toStdString();
}

TEST(DesktopSearch, GnomeShellAndKRunnerFindAnIndexedFileAndActivatingItShowsItSelected)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
        GTEST_SKIP() << "dbus-run-session and gdbus are needed (scripts/setup installs dbus-daemon and libglib2.0-bin)";
    test::TempTree tree;
    tree.file("home/Reports/okapi-ledger.txt", "q");
    tree.file("home/Reports/other.txt", "o");
    tree.folder("home/Music");
    const QProcessEnvironment env = test::privateFolders(tree, true);
    const test::ChildResult child = test::runChild(
        QStringLiteral("DesktopSearchInChild.DISABLED_Calls"), QStringLiteral("desktop search"), env,
        {QStringLiteral("dbus-run-session"), QStringLiteral("--config-file=") + test::privateBusConfig(tree), QStringLiteral("--")});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(DesktopSearchInChild, DISABLED_Calls)
{
    if (test::childScenario() != QLatin1String("desktop search"))
        GTEST_SKIP() << "runs in the child process of DesktopSearch.GnomeShellAndKRunnerFindAnIndexedFileAndActivatingItShowsItSelected";
    Launch::useApplicationStores();
    Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    Launch::configure(*qApp);
    InstanceChannel channel;
    ASSERT_EQ(channel.claim({}), InstanceChannel::Claim::serving);
    std::unique_ptr<AppDelegate> delegate = Launch::start();
    Launch::serveRequests(channel, *delegate);
    ASSERT_TRUE(waitUntil([&] { return delegate->windowControllers().size() == 1; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return delegate->windowControllers().front()->pane().browser().loading().isLoaded; }, 30s));
    FileIndex& index = delegate->browserServices().index();
    ASSERT_TRUE(waitUntil([&] { return index.isReady(); }, 60s));

    DesktopSearch search(*delegate);
    ASSERT_EQ(search.registerService(), DesktopSearch::Registration::owned);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_EQ(bus.interface()->serviceOwner(QLatin1String(DesktopSearch::serviceName)).value(), bus.baseService());
    // A second server of the name (another start of the program) leaves it to the first.
    DesktopSearch second(*delegate, QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second")));
    EXPECT_EQ(second.registerService(), DesktopSearch::Registration::taken);

    const std::string reports = home() + "/Reports";
    const std::string file = reports + "/okapi-ledger.txt";
    const auto closeAll = [&] {
        const std::vector<BrowserWindowController*> open = delegate->windowControllers();
        for (BrowserWindowController* controller : open)
            controller->close();
        return waitUntil([&] { return delegate->windowControllers().empty(); }, 10s);
    };
    // One window, visible, listing the folder with the file alone selected.
    const auto shownSelected = [&] {
        const std::vector<BrowserWindowController*>& windows = delegate->windowControllers();
        if (windows.size() != 1)
            return false;
        BrowserWindowController& window = *windows.front();
        const Pane& pane = window.pane();
        const std::vector<URL> selected = pane.browser().selectedURLs();
        return window.page().group() && window.page().group()->isVisible() && pane.location().path() == reports
            && pane.browser().loading().isLoaded && selected.size() == 1 && selected.front().path() == file;
    };

    // GNOME Shell: the terms, the metas of the answer, then the file's result activated.
    const Call initial = shell("GetInitialResultSet", {QStringLiteral("['okapi', 'ledger']")});
    ASSERT_TRUE(initial.ended);
    ASSERT_EQ(initial.code, 0) << initial.error.toStdString();
    const QStringList ids = quoted(initial.output);
    ASSERT_FALSE(ids.isEmpty()) << initial.output.toStdString();
    const Call described = shell("GetResultMetas", {stringArray(ids)});
    ASSERT_EQ(described.code, 0) << described.error.toStdString();
    const auto shown = metas(described.output);
    ASSERT_EQ(shown.size(), std::size_t(ids.size())) << described.output.toStdString();
    QString fileID;
    for (const auto& meta : shown) {
        if (meta.at(QStringLiteral("name")) == QLatin1String("okapi-ledger.txt")) {
            fileID = meta.at(QStringLiteral("id"));
            EXPECT_EQ(meta.at(QStringLiteral("description")), QStringLiteral("~/Reports"));
            EXPECT_EQ(meta.at(QStringLiteral("gicon")), QStringLiteral("text-plain"));
        }
    }
    ASSERT_FALSE(fileID.isEmpty()) << described.output.toStdString();
    EXPECT_EQ(fileID, ids.front()) << "the index hit ranks first";
    // The last row searches everywhere, as the quick search's does.
    EXPECT_EQ(shown.back().at(QStringLiteral("name")), QStringLiteral("Search for “okapi ledger”"));

    ASSERT_TRUE(closeAll());
    const Call activated = shell("ActivateResult", {fileID, QStringLiteral("['okapi', 'ledger']"), QStringLiteral("0")});
    ASSERT_EQ(activated.code, 0) << activated.error.toStdString();
    EXPECT_TRUE(waitUntil(shownSelected, 30s)) << "a window shows the file selected in its folder";

    // KRunner: the same file matched, its subtext the folder; Run shows it.
    const Call matched = runner("Match", {QStringLiteral("okapi ledger")});
    ASSERT_EQ(matched.code, 0) << matched.error.toStdString();
    const QStringList fields = quoted(matched.output);
    const qsizetype at = fields.indexOf(QStringLiteral("okapi-ledger.txt"));
    ASSERT_GE(at, 1) << matched.output.toStdString();
    const QString matchID = fields[at - 1];
    EXPECT_NE(matchID, fileID) << "each answer gives ids of its own";
    EXPECT_TRUE(matched.output.contains(QStringLiteral("'subtext': <'~/Reports'>"))) << matched.output.toStdString();
    const Call actions = runner("Actions", {});
    EXPECT_EQ(actions.code, 0) << actions.error.toStdString();
    ASSERT_TRUE(closeAll());
    const Call run = runner("Run", {matchID, QStringLiteral("")});
    ASSERT_EQ(run.code, 0) << run.error.toStdString();
    EXPECT_TRUE(waitUntil(shownSelected, 30s)) << "KRunner's Run shows the file selected too";

    // The terms are only matched: a typed path is no result (the quick search's own window would
    // offer it), and an id never given out, a path among them, acts on nothing.
    const Call typedPath = shell("GetInitialResultSet", {QStringLiteral("['~/Reports/okapi-ledger.txt']")});
    ASSERT_EQ(typedPath.code, 0) << typedPath.error.toStdString();
    const QStringList pathIDs = quoted(typedPath.output);
    if (!pathIDs.isEmpty()) {
        const Call pathMetas = shell("GetResultMetas", {stringArray(pathIDs)});
        for (const auto& meta : metas(pathMetas.output))
            EXPECT_NE(meta.at(QStringLiteral("name")), QLatin1String("okapi-ledger.txt")) << pathMetas.output.toStdString();
    }
    ASSERT_TRUE(closeAll());
    for (const QString& id : {QStringLiteral("r999999"), QString::fromStdString(file)}) {
        const Call refused = shell("ActivateResult", {id, QStringLiteral("[]"), QStringLiteral("0")});
        EXPECT_NE(refused.code, 0) << id.toStdString();
        EXPECT_TRUE(refused.error.contains(QStringLiteral("No result"))) << refused.error.toStdString();
        const Call refusedRun = runner("Run", {id, QStringLiteral("")});
        EXPECT_NE(refusedRun.code, 0) << id.toStdString();
    }
    // Whatever a refusal could have queued runs before a mark queued after the calls returned.
    bool marked = false;
    QTimer::singleShot(0, qApp, [&marked] { marked = true; });
    ASSERT_TRUE(waitUntil([&] { return marked; }));
    EXPECT_TRUE(delegate->windowControllers().empty()) << "nothing opened for ids never given out";

    // Emptied terms (control characters only) give no results at all.
    const Call blank = shell("GetInitialResultSet", {QStringLiteral("['\\u0007', '\\t']")});
    ASSERT_EQ(blank.code, 0) << blank.error.toStdString();
    EXPECT_TRUE(quoted(blank.output).isEmpty()) << blank.output.toStdString();

    second.close();
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
    search.close();
    channel.close();
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch.
    test::spin(50ms);
}

// A session bus of the test's own that starts the program for the name by the installed
// activation file, as `cmake --install` writes it with `program` (the program of this build, or a
// line that runs it) in the installed program's place; the bus configuration's path.
std::string activationBus(test::TempTree& tree, const QByteArray& program)
{
    QFile installed(QStringLiteral(VF_SEARCH_SERVICE_FILE));
    if (!installed.open(QIODevice::ReadOnly))
        return {};
    QByteArray service = installed.readAll();
    if (!service.contains("@CMAKE_INSTALL_FULL_BINDIR@/vellfiles "))
        return {};
    service.replace("@CMAKE_INSTALL_FULL_BINDIR@/vellfiles", program);
    tree.file("services/dev.vellfiles.VellFiles.SearchProvider.service", service.toStdString());
    const std::string sockets = tree.folder("bus");
    return tree.file(
        "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:tmpdir=" + sockets + "</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>" + tree.path("services") + "</servicedir>\n"
        "  <limit name=\"service_start_timeout\">120000</limit>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n");
}

bool busToolsFound()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty();
}

// The installed bus activation file starts the program for the name when it is not running, and
// the program started so answers the call that started it.
TEST(DesktopSearch, TheBusStartsTheProgramForTheNameByTheInstalledActivationFile)
{
    if (!busToolsFound())
        GTEST_SKIP() << "dbus-run-session and gdbus are needed (scripts/setup installs dbus-daemon and libglib2.0-bin)";
    test::TempTree tree;
    const std::string config = activationBus(tree, VELLFILES_PROGRAM);
    ASSERT_FALSE(config.empty()) << "the installed activation file starts the program with its options";
    QProcessEnvironment env = test::privateFolders(tree, true);
    // The program the bus starts has the bus's environment: this test's, and no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const test::ChildResult child = test::runChild(
        QStringLiteral("DesktopSearchInChild.DISABLED_Activation"), QStringLiteral("activation"), env,
        {QStringLiteral("dbus-run-session"), QStringLiteral("--config-file=") + QString::fromStdString(config), QStringLiteral("--")});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(DesktopSearchInChild, DISABLED_Activation)
{
    if (test::childScenario() != QLatin1String("activation"))
        GTEST_SKIP() << "runs in the child process of DesktopSearch.TheBusStartsTheProgramForTheNameByTheInstalledActivationFile";
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QLatin1String(DesktopSearch::serviceName);
    ASSERT_FALSE(bus.interface()->isServiceRegistered(name).value());
    // The commands are rows before the index has read anything.
    const Call initial = shell("GetInitialResultSet", {QStringLiteral("['Recents']")});
    ASSERT_TRUE(initial.ended);
    ASSERT_EQ(initial.code, 0) << initial.error.toStdString();
    const QStringList ids = quoted(initial.output);
    ASSERT_FALSE(ids.isEmpty()) << initial.output.toStdString();
    const Call described = shell("GetResultMetas", {stringArray(ids)});
    ASSERT_EQ(described.code, 0) << described.error.toStdString();
    ASSERT_FALSE(metas(described.output).empty()) << described.output.toStdString();
    EXPECT_EQ(metas(described.output).front().at(QStringLiteral("name")), QStringLiteral("Recents"));

    // The started program ends on a termination signal, and gives the name back.
    const QDBusReply<uint> pid = bus.interface()->servicePid(name);
    ASSERT_TRUE(pid.isValid());
    ASSERT_EQ(::kill(pid_t(pid.value()), SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] { return !bus.interface()->isServiceRegistered(name).value(); }, 60s));
}

// The file result's id in GNOME Shell's answer to the terms, once the index has the file.
QString shellResultFor(const QString& terms, const QString& name)
{
    const Call initial = shell("GetInitialResultSet", {terms});
    const QStringList ids = quoted(initial.output);
    if (initial.code != 0 || ids.isEmpty())
        return {};
    const Call described = shell("GetResultMetas", {stringArray(ids)});
    for (const auto& meta : metas(described.output)) {
        if (meta.at(QStringLiteral("name")) == name)
            return meta.at(QStringLiteral("id"));
    }
    return {};
}

// The stored session the program finds: one window on a folder of the home.
QByteArray storeSessionOf(const std::string& folder)
{
    std::vector<Workspace> windows(1);
    windows[0].tabs = {{QString::fromStdString(home() + "/" + folder)}};
    const QByteArray stored = *SessionStorage::encode(windows);
    Prefs::shared().defaults().setData(AppDelegate::sessionKey, stored);
    Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    UserDefaults::synchronizeAll();
    return stored;
}

std::string shownLine(int items, const std::string& folder)
{
    return "first listing shown: " + std::to_string(items) + " items in " + folder;
}

// The started program's report of each window it showed, one line each.
std::vector<std::string> shownLines()
{
    QFile file(qEnvironmentVariable("VF_TEST_SHOWN_REPORT"));
    std::vector<std::string> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.push_back(line.trimmed().toStdString());
    }
    return lines;
}

// Started by the bus for the desktop's search, the program answers with no window open; the
// chosen result opens the one window showing it; the session stored before is kept, and the next
// plain start brings it back with the window that was left open.
TEST(DesktopSearch, StartedForTheDesktopsSearchTheProgramOpensOnlyTheChosenResultsWindowAndKeepsTheSession)
{
    if (!busToolsFound())
        GTEST_SKIP() << "dbus-run-session and gdbus are needed (scripts/setup installs dbus-daemon and libglib2.0-bin)";
    test::TempTree tree;
    tree.file("home/Reports/okapi-ledger.txt", "q");
    tree.file("home/Reports/other.txt", "o");
    tree.file("home/Music/song.txt", "s");
    const std::string report = tree.path("shown.txt");
    // What the started program prints goes to a file the test reads.
    const QByteArray program = "/bin/sh -c 'exec \"$0\" \"$@\" >>" + QByteArray::fromStdString(report) + "' " VELLFILES_PROGRAM;
    const std::string config = activationBus(tree, program);
    ASSERT_FALSE(config.empty()) << "the installed activation file starts the program with its options";
    QProcessEnvironment env = test::privateFolders(tree, true);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QString::fromLatin1(FirstListingReport::variable), QStringLiteral("1"));
    env.insert(QStringLiteral("VF_TEST_SHOWN_REPORT"), QString::fromStdString(report));
    const test::ChildResult child = test::runChild(
        QStringLiteral("DesktopSearchInChild.DISABLED_StartedWithoutWindows"), QStringLiteral("without windows"), env,
        {QStringLiteral("dbus-run-session"), QStringLiteral("--config-file=") + QString::fromStdString(config), QStringLiteral("--")});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(DesktopSearchInChild, DISABLED_StartedWithoutWindows)
{
    if (test::childScenario() != QLatin1String("without windows"))
        GTEST_SKIP() << "runs in the child process of DesktopSearch.StartedForTheDesktopsSearchTheProgramOpensOnlyTheChosenResultsWindowAndKeepsTheSession";
    Launch::useApplicationStores();
    storeSessionOf("Music");
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QLatin1String(DesktopSearch::serviceName);

    // The first call starts the program; the file is a result once its index has read home.
    QString fileID;
    ASSERT_TRUE(waitUntil([&] { return !(fileID = shellResultFor(QStringLiteral("['okapi', 'ledger']"), QStringLiteral("okapi-ledger.txt"))).isEmpty(); }, 90s));
    // The index reads once a first window is shown, or a few seconds after the launch without
    // one: a window the launch had opened would have been reported by now.
    EXPECT_EQ(shownLines(), std::vector<std::string> {}) << "no window while the desktop searches";

    const Call activated = shell("ActivateResult", {fileID, QStringLiteral("['okapi', 'ledger']"), QStringLiteral("0")});
    ASSERT_EQ(activated.code, 0) << activated.error.toStdString();
    const std::string reports = home() + "/Reports";
    ASSERT_TRUE(waitUntil([&] { return !shownLines().empty(); }, 30s));

    // Ended as a logout ends it; the settings are written last, just before the process goes.
    const QDBusReply<uint> pid = bus.interface()->servicePid(name);
    ASSERT_TRUE(pid.isValid());
    ASSERT_EQ(::kill(pid_t(pid.value()), SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return ::kill(pid_t(pid.value()), 0) != 0 && errno == ESRCH; }, 60s));
    EXPECT_EQ(shownLines(), std::vector<std::string> {shownLine(2, reports)}) << "the chosen result's window alone";

    // A plain start: the session stored before the search, and the window left open since.
    QProcess next;
    next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    test::withDefaultTerminationSignals(next);
    next.start(QStringLiteral(VELLFILES_PROGRAM), {});
    std::multiset<std::string> lines;
    ASSERT_TRUE(waitUntil([&] {
        while (next.canReadLine())
            lines.insert(next.readLine().trimmed().toStdString());
        return lines.size() >= 2 || next.state() == QProcess::NotRunning;
    }, 60s));
    EXPECT_EQ(lines, (std::multiset<std::string> {shownLine(1, home() + "/Music"), shownLine(2, reports)}));
    const auto nextPid = static_cast<pid_t>(next.processId());
    ASSERT_GT(nextPid, 0);
    ASSERT_EQ(::kill(nextPid, SIGTERM), 0);
    EXPECT_TRUE(next.waitForFinished(60'000));
}

// The same start in this process: nothing opens at launch, the chosen file shows selected in the
// one window, the stored session outlasts that window, and the first ask for a window opens it.
TEST(DesktopSearch, AStartWithoutWindowsShowsTheChosenFileAloneAndOpensTheSessionWhenAWindowIsAsked)
{
    if (!busToolsFound())
        GTEST_SKIP() << "dbus-run-session and gdbus are needed (scripts/setup installs dbus-daemon and libglib2.0-bin)";
    test::TempTree tree;
    tree.file("home/Reports/okapi-ledger.txt", "q");
    tree.file("home/Reports/other.txt", "o");
    tree.file("home/Music/song.txt", "s");
    const QProcessEnvironment env = test::privateFolders(tree, true);
    const test::ChildResult child = test::runChild(
        QStringLiteral("DesktopSearchInChild.DISABLED_WithoutWindowsInProcess"), QStringLiteral("without windows here"), env,
        {QStringLiteral("dbus-run-session"), QStringLiteral("--config-file=") + test::privateBusConfig(tree), QStringLiteral("--")});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(DesktopSearchInChild, DISABLED_WithoutWindowsInProcess)
{
    if (test::childScenario() != QLatin1String("without windows here"))
        GTEST_SKIP() << "runs in the child process of DesktopSearch.AStartWithoutWindowsShowsTheChosenFileAloneAndOpensTheSessionWhenAWindowIsAsked";
    Launch::useApplicationStores();
    const QByteArray stored = storeSessionOf("Music");
    Launch::configure(*qApp);
    InstanceChannel channel;
    ASSERT_EQ(channel.claim({}), InstanceChannel::Claim::serving);
    std::unique_ptr<AppDelegate> delegate = Launch::start({}, true);
    Launch::serveRequests(channel, *delegate);
    DesktopSearch search(*delegate);
    ASSERT_EQ(search.registerService(), DesktopSearch::Registration::owned);
    const auto noWindowShown = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::ranges::none_of(windows, [](const QWidget* window) { return window->isVisible(); });
    };

    QString fileID;
    ASSERT_TRUE(waitUntil([&] { return !(fileID = shellResultFor(QStringLiteral("['okapi', 'ledger']"), QStringLiteral("okapi-ledger.txt"))).isEmpty(); }, 60s));
    EXPECT_TRUE(delegate->windowControllers().empty());
    EXPECT_TRUE(noWindowShown());
    EXPECT_TRUE(delegate->withoutFirstWindows());

    const std::string reports = home() + "/Reports";
    const std::string file = reports + "/okapi-ledger.txt";
    const Call activated = shell("ActivateResult", {fileID, QStringLiteral("['okapi', 'ledger']"), QStringLiteral("0")});
    ASSERT_EQ(activated.code, 0) << activated.error.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<BrowserWindowController*>& windows = delegate->windowControllers();
        if (windows.size() != 1)
            return false;
        const Pane& pane = windows.front()->pane();
        const std::vector<URL> selected = pane.browser().selectedURLs();
        return windows.front()->page().group() && windows.front()->page().group()->isVisible() && pane.location().path() == reports
            && pane.browser().loading().isLoaded && selected.size() == 1 && selected.front().path() == file;
    }, 30s)) << "one window shows the file selected in its folder";

    // Closed again: what a quit now stores leaves the session as it was.
    delegate->windowControllers().front()->close();
    ASSERT_TRUE(waitUntil([&] { return delegate->windowControllers().empty(); }, 10s));
    delegate->saveSession();
    EXPECT_EQ(Prefs::shared().defaults().data(AppDelegate::sessionKey), std::optional<QByteArray>(stored));

    // The program asked for again with nothing to open: the session's window, as a launch opens it.
    delegate->reopen();
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<BrowserWindowController*>& windows = delegate->windowControllers();
        return windows.size() == 1 && windows.front()->pane().location().path() == home() + "/Music"
            && windows.front()->pane().browser().loading().isLoaded && !noWindowShown();
    }, 30s));
    EXPECT_FALSE(delegate->withoutFirstWindows());

    search.close();
    channel.close();
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch.
    test::spin(50ms);
}

// With nothing shown and nothing asked for a while, a start without windows ends, and the session
// stored before it is left as it was.
VF_CHILD_TEST(DesktopSearchStart, AnIdleStartWithoutWindowsQuitsAndLeavesTheStoredSession)
{
    Launch::useApplicationStores();
    const QByteArray stored = storeSessionOf("Music");
    Launch::configure(*qApp);
    std::unique_ptr<AppDelegate> delegate = Launch::start({}, true);
    delegate->idleLimit = 200ms;
    // Returns once the idle start quits.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(delegate->windowControllers().empty());
    EXPECT_EQ(Prefs::shared().defaults().data(AppDelegate::sessionKey), std::optional<QByteArray>(stored));
    delegate.reset();
}

// What the desktop's terms become: words joined by spaces, control characters gone, the length
// bounded; a text past the bound is cut, never half a character.
TEST(DesktopSearchQuery, TermsBecomeOneBoundedLineOfText)
{
    const struct {
        const char* what;
        QStringList terms;
        QString expected;
    } cases[] = {
        {"words", {QStringLiteral("quarterly"), QStringLiteral("zebra")}, QStringLiteral("quarterly zebra")},
        {"spaces and tabs", {QStringLiteral("  a\tb "), QStringLiteral("c\nd")}, QStringLiteral("a b c d")},
        {"control characters", {QStringLiteral("a\x07") + QChar(0x200B) + QStringLiteral("b"), QStringLiteral("\x1b")},
         QStringLiteral("ab")},
        {"nothing", {}, QString()},
        {"long", {QString(300, u'x')}, QString(DesktopSearch::queryLimit, u'x')},
        {"a pair cut", {QString(DesktopSearch::queryLimit - 1, u'x') + QStringLiteral("\U0001F600")},
         QString(DesktopSearch::queryLimit - 1, u'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopSearch::query(c.terms), c.expected) << c.what;
}

} // namespace
} // namespace vf
