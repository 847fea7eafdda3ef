/*
 * Runs saved workspaces against real gvfs mounts and a real ssh login on loopback. The outer test
 * checks for the tools, sets up a throwaway home and hands a session script the path of this same
 * test binary with a filter for the inner fixture. The inner fixture takes the share addresses
 * from its environment, starts an sshd, saves a server record for it and opens one window. Its
 * hooks note the sheet's text and then go on to the real mount or connection, so the tests can
 * check the order of the steps besides the folders and modes that come back.
 */
#include "App/AppDelegate.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "Records/ServerConnection.h"
#include "Records/Workspaces.h"
#include "Remote/RemoteCopies.h"
#include "TestSupport/KeptPrefs.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/RemoteLayer.h"
#include "Window/SavedDestinations.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SharePasswordDialog.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowSheets/WorkspaceConnectController.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowWorkspaces.h"

#include "NativeParts.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// Reopening a workspace for real: its shares mounted through gvfs on a private session bus, its
// server reached over ssh on loopback. The outer test starts the session and the shares, then runs
// the inner tests inside it; run alone, the inner tests skip.
TEST(WorkspaceReopeningForReal, MountsSharesAndConnectsServersUnderAPrivateSession)
{
    // The directories are passed explicitly because sshd usually sits in an sbin directory, which
    // an ordinary account's PATH may leave out; given a list, findExecutable looks there instead
    // of in PATH.
    for (const char* tool : {"dbus-run-session", "rclone", "gio", "fusermount3", "sshd"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool), {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    }
    if (::access("/usr/libexec/gvfsd-fuse", X_OK) != 0)
        GTEST_SKIP() << "gvfs-fuse is not installed (scripts/setup installs it)";
    test::TempTree tree;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(tree.folder("home")));
    // A runtime directory is expected to be open to its owner alone, so the chmod below has to
    // come before the session starts. The inner tests build their mount points from this same
    // variable.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(tree.folder("run")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(tree.path("cache")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(tree.path("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(tree.path("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ::chmod(tree.path("run").c_str(), 0700);
    QProcess session;
    session.setProcessEnvironment(environment);
    // Test results go to standard output and log messages to standard error. Merging them lets the
    // checks below, the password check above all, cover both with one string.
    session.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names only the inner fixture, so the second run of this binary does not start the
    // outer test again inside the session.
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral(VF_WORKSPACE_SESSION_SCRIPT),
                   QString::fromStdString(tree.folder("shares")), QCoreApplication::applicationFilePath(),
                   QStringLiteral("WorkspaceReopeningInSession.*")});
    ASSERT_TRUE(session.waitForFinished(300'000)) << "the session did not end";
    const QString out = QString::fromUtf8(session.readAll());
    // The exit status is looked at first because QProcess gives no meaningful exit code after a
    // crash. Code 77 is the customary "skipped" result of a test script; other codes than 0 fail
    // below with the output attached.
    if (session.exitStatus() == QProcess::NormalExit && session.exitCode() == 77)
        GTEST_SKIP() << "gvfs can't run here: " << out.trimmed().toStdString();
    // A zero alone proves little, since gtest also returns it when each case was skipped. The text
    // of the output is therefore read as well.
    EXPECT_EQ(session.exitCode(), 0) << out.toStdString();
    // Inside, the cases skip where this account cannot log in through sshd (a locked account).
    if (out.contains(QStringLiteral("[ ALL SKIPPED ]")) && !out.contains(QStringLiteral("[  FAILED  ]")))
        GTEST_SKIP() << "the session's cases skipped: "
                     << out.section(QStringLiteral("Skipped\n"), 1, 1).section(QLatin1Char('\n'), 0, 0).toStdString();
    // The number is tied to the cases of the fixture below: adding or removing one means changing
    // it here. With one case passed and one skipped the line would read "1 test", and this check
    // would fail.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << out.toStdString();
    // The search covers everything the session printed, so a new test name or message that happens
    // to contain these letters would fail it too.
    EXPECT_FALSE(out.contains(QStringLiteral("right"))) << "the share's password is never printed or logged";
}

// The program's window on a folder, with a saved server behind a loopback sshd, inside the private
// session the outer test made.
class WorkspaceReopeningInSession : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but gtest still calls TearDown. The hooks are
    // set before the window opens, so no reconnection can start without being watched.
    void SetUp() override
    {
        const char* open = std::getenv("VF_WORKSPACE_OPEN_SHARE");
        const char* locked = std::getenv("VF_WORKSPACE_LOCKED_SHARE");
        if (!open || !locked)
            GTEST_SKIP() << "runs inside the session that WorkspaceReopeningForReal starts";
        openShare = QUrl(QString::fromUtf8(open));
        lockedShare = QUrl(QString::fromUtf8(locked));
        if (const QString problem = sshd.start(); !problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        lab = *RemoteServer::sftp(QString::fromLatin1(test::LoopbackSshd::host));
        lab.name = QStringLiteral("lab");
        remote.services.servers().save(lab);
        // A workspace stores local paths for server folders as well. This is the place of the
        // served folder inside the local copy tree of this server, which is found by the server's
        // id.
        onServer = URL::fileURL(RemoteCopies::url(served, remote.services.copies().top(lab.id)).path(), true);

        services.workspaces().setAll({});
        workspaces = &dynamic_cast<WindowWorkspaces&>(services.workspaces());
        // The real mount and the real connection, watched for what the sheet says as each starts.
        workspaces->reconnection.mount = [this](QUrl url, std::shared_ptr<ServerConnection::Request> request) {
            // The text is taken before the mount begins, so there is one entry for each attempt,
            // and the number of entries tells how many shares and servers were tried.
            lines.push_back(sheetLine());
            return ServerConnection::mount(std::move(url), std::move(request));
        };
        workspaces->reconnection.browsing = [this] {
            RemoteBrowsing browsing = remote.services.browsing();
            // The capture copies the real backend before the assignment replaces it. Calling
            // browsing.serverBackend from inside the lambda instead would make it call itself.
            browsing.serverBackend = [this, connect = browsing.serverBackend](RemoteServer server) {
                lines.push_back(sheetLine());
                return connect(std::move(server));
            };
            return browsing;
        };
        delegate = std::make_unique<AppDelegate>(services);
        ApplicationDelegate::set(delegate.get());
        controller = &delegate->openWindow(URL::fileURL(tree.folder("start"), true));
        ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller->page().group()); }));
    }
    void TearDown() override
    {
        // This also runs after a skipped SetUp, when delegate is still null, which reset()
        // accepts. The plain pointer is cleared first because its window goes with the delegate.
        controller = nullptr;
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(std::chrono::milliseconds(20));
    }

    static WorkspaceConnectController* sheet()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<WorkspaceConnectController*>(top); found && found->isVisible())
                return found;
        }
        return nullptr;
    }
    static QString sheetLine() { return sheet() ? sheet()->label()->text() : QString(); }
    // Where gvfs would put the share; the workspace remembers it there.
    static QString mountPointOf(const QUrl& share)
    {
        return QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))
            + QStringLiteral("/gvfs/dav:host=%1,port=%2,ssl=false").arg(share.host()).arg(share.port());
    }
    void chooseFromTheMenu(const QString& title)
    {
        QMenu* window = test::menuNamed(*controller, QStringLiteral("Window"));
        ASSERT_NE(window, nullptr);
        // Nothing pops the menus up here, so the signal is sent by hand, for the outer menu first
        // and then for the submenu found in it.
        Q_EMIT window->aboutToShow();
        QMenu* menu = test::menuItem(*window, QStringLiteral("Workspaces"))->menu();
        Q_EMIT menu->aboutToShow();
        QAction* item = test::menuItem(*menu, title);
        ASSERT_NE(item, nullptr);
        item->trigger();
    }
    std::vector<BrowserWindowController*> opened() const
    {
        // The delegate's order is kept and only the starting window is left out, so index 0 is the
        // workspace's first tab in the test below.
        std::vector<BrowserWindowController*> found;
        for (BrowserWindowController* window : delegate->windowControllers()) {
            if (window != controller)
                found.push_back(window);
        }
        return found;
    }

    // Members are built in this order and destroyed in reverse. The sshd and the remote layer take
    // their folders from the tree, and services holds a bare pointer to remote.services, so remote
    // must stay above services.
    test::TempTree tree;
    std::string served = tree.folder("served/projects");
    test::LoopbackSshd sshd {tree.folder("ssh")};
    test::RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers"),
                              RemoteConnector::with({}, sshd.sshWrapper())};
    BrowserServices services {[this] {
        BrowserServices::Parts parts;
        parts.windows = nativeBrowserWindows();
        parts.remote = &remote.services;
        return test::assembled(std::move(parts));
    }()};
    test::KeptPrefs keptPrefs {services.preferences()};
    QUrl openShare, lockedShare;
    RemoteServer lab;
    URL onServer;
    WindowWorkspaces* workspaces = nullptr;
    QStringList lines;
    std::unique_ptr<AppDelegate> delegate;
    BrowserWindowController* controller = nullptr;
};

TEST_F(WorkspaceReopeningInSession, SharePanesAndAServerPaneReachTheirFoldersInTheirModes)
{
    const QString point = mountPointOf(openShare);
    Workspace work;
    work.name = QStringLiteral("Work");
    // The outer list holds tabs and the inner one panes: two panes on the share, then one on the
    // server. The modes have the same shape, with 1 for grid and 2 for columns.
    work.tabs = {{point + "/docs", point + "/src"}, {SavedDestinations::pathText(onServer.path())}};
    work.modes = std::vector<std::vector<qint64>> {{1, 2}, {2}};
    work.shares = std::map<QString, QString> {{point, openShare.toString()}};
    services.workspaces().save(work);
    std::vector<Alert> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        told.push_back(alert);
        return std::optional<int>(0);
    });

    chooseFromTheMenu(QStringLiteral("Work"));
    ASSERT_TRUE(test::waitUntil([&] { return opened().size() == 2; }));
    const auto shown = [&] {
        for (BrowserWindowController* window : opened()) {
            if (workspaces->isBusy(window))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(test::waitUntil(shown, 120s)) << sshd.log().toStdString();
    // One line each, the share before the server, although three panes are restored: both panes of
    // the first tab share a single mount.
    EXPECT_EQ(lines, (QStringList {"Connecting to " + ServerConnection::displayString(openShare) + "…",
                                   QStringLiteral("Connecting to lab…")}));
    EXPECT_TRUE(told.empty()) << (told.empty() ? std::string() : told.front().informativeText.toStdString());

    // The real mount point is asked for again, so the folders are compared with where the share is
    // now and not with the path guessed for the saved workspace.
    const std::optional<URL> mounted = test::runTask(ServerConnection::mounted(openShare));
    ASSERT_TRUE(mounted);
    BrowserWindowController* shares = opened()[0];
    BrowserWindowController* server = opened()[1];
    ASSERT_EQ(shares->panes().size(), 2u);
    EXPECT_EQ(shares->panes()[0]->location().path(), mounted->path() + "/docs");
    EXPECT_EQ(shares->panes()[1]->location().path(), mounted->path() + "/src");
    EXPECT_EQ(shares->panes()[0]->browser().modes().mode(), BrowserViewMode::grid);
    EXPECT_EQ(shares->panes()[1]->browser().modes().mode(), BrowserViewMode::columns);
    EXPECT_FALSE(shares->panes()[0]->waiting);
    EXPECT_EQ(server->pane().location().path(), onServer.path());
    EXPECT_EQ(server->pane().browser().modes().mode(), BrowserViewMode::columns);
    EXPECT_FALSE(server->pane().waiting);
}

TEST_F(WorkspaceReopeningInSession, CancelDuringTheMountConnectsNothingAndReportsNoProblem)
{
    const QString point = mountPointOf(lockedShare);
    Workspace work;
    work.name = QStringLiteral("Work");
    work.tabs = {{point + "/docs"}, {SavedDestinations::pathText(onServer.path())}};
    work.shares = std::map<QString, QString> {{point, lockedShare.toString()}};
    services.workspaces().save(work);
    std::vector<Alert> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        told.push_back(alert);
        return std::optional<int>(0);
    });

    chooseFromTheMenu(QStringLiteral("Work"));
    // The share asks for a login: the mount is under way.
    const auto asking = [] {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (qobject_cast<SharePasswordDialog*>(widget) && widget->isVisible())
                return true;
        }
        return false;
    };
    // The visible password dialog is the sign that the mount has started and waits for an answer.
    // Clicking Cancel any earlier could miss the mount altogether.
    ASSERT_TRUE(test::waitUntil(asking, 60s))
        << lines.join(" | ").toStdString() << " sheet " << (sheet() != nullptr) << " told " << told.size()
        << (told.empty() ? std::string() : " " + told.front().message.toStdString() + " " + told.front().informativeText.toStdString());
    ASSERT_NE(sheet(), nullptr);
    QTest::mouseClick(sheet()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([] { return sheet() == nullptr; }, 60s));
    // Cancelling leaves both windows open. Each pane still holds its waiting folder, so the
    // workspace keeps its shape without the share or the server.
    ASSERT_EQ(opened().size(), 2u);
    for (BrowserWindowController* window : opened()) {
        EXPECT_TRUE(test::waitUntil([&] { return !workspaces->isBusy(window); }));
        EXPECT_TRUE(window->pane().waiting.has_value()) << "nothing came back";
    }
    EXPECT_EQ(lines.size(), 1u) << "the server was not tried";
    EXPECT_FALSE(remote.services.isConnected(lab.id));
    EXPECT_TRUE(told.empty()) << "no problem lines once cancelled";
    EXPECT_FALSE(test::runTask(ServerConnection::mounted(lockedShare)).has_value());
}

} // namespace
} // namespace vf
