/*
 * Drives real browser windows against an sshd on the loopback interface and checks what the
 * sidebar, path bar, notice bar, alerts and panes show. Most tests save a server, wait for its
 * sidebar row, click it, and compare the pane with the served folder. That folder is also a local
 * one, so a test can write files straight to disk beforehand and check the disk again after a
 * remote operation. The fixture owns the saved servers, the connections and the services that the
 * windows share within one test. Since connecting and listing finish later, nearly every step
 * waits for a visible result before the next one starts.
 */
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneRename.h"
#include "BrowserView/PaneStatus.h"
#include "Copies/CopyProviders.h"
#include "Platform/CommandDispatcher.h"
#include "Prefs/Frecency.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/PathBar.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/SidebarViewController.h"
#include "Support/Sounds.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RemoteLayer.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SidebarRows.h"
#include "TestSupport/TempTree.h"
#include "WindowFixture.h"
#include "WindowSheets/ConnectToServerController.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowPathBars.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/NoticeBar.h"
#include "WindowView/PaneHeaderView.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/WindowServers.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/WindowCommands.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vf::test {
namespace {

// A window whose remote layer reaches the loopback sshd through the test's ssh wrapper.
class ServerWindowTest : public ::testing::Test {
protected:
    // A skip raised here also keeps the test body from running, so a machine where sshd can't
    // start reports skipped tests and not failures.
    void SetUp() override
    {
        const QString problem = sshd.start();
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
    }

    TempTree tree;
    PrivateTrash trash {tree};
    // Preferences and visits are kept under the temporary tree, so a test neither reads nor
    // changes the settings of the account that runs it.
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    UserDefaults visitsDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitsDefaults};
    // Must be declared before remote, whose initializer asks sshd for its ssh wrapper. That
    // happens while the fixture is constructed, before SetUp starts the server.
    LoopbackSshd sshd {tree.folder("ssh")};
    RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers"),
                        RemoteConnector::with({}, sshd.sshWrapper())};
    TransferQueue queue {prefs, ServiceAssembly::history(), remote.copies()};
    // Comes last because parts() takes the addresses of queue, visits and remote, which have to be
    // constructed by then. Members are destroyed in reverse order, so services also goes before
    // the objects it refers to.
    BrowserServices services {assembled(parts())};

    // Hands out plain pointers to fixture members and passes on no ownership. A member added here
    // has to be declared above services.
    BrowserServices::Parts parts()
    {
        BrowserServices::Parts p;
        p.transfers = &queue;
        p.visits = &visits;
        p.remote = &remote.services;
        return p;
    }
    // A saved SFTP server on the loopback sshd, which logs in as this account and so serves this
    // machine's own folders; it opens at `path`.
    RemoteServer loopbackServer(const std::string& path)
    {
        RemoteServer server;
        server.id = RemoteServer::newUUIDText();
        server.kind = RemoteServer::Kind::sftp;
        server.name = QStringLiteral("Loopback");
        server.host = QString::fromLatin1(LoopbackSshd::host);
        server.path = QString::fromStdString(path);
        // Saves a list that holds just this server. A test that needs several builds them from the
        // returned value and calls setSaved again with the full list.
        remote.setSaved({server});
        return server;
    }
    static QStringList crumbTitles(BrowserWindowController& window)
    {
        QStringList titles;
        if (PathBar* bar = window.pathBars().windowPathBar()) {
            // A crumb without text, such as one that shows an icon alone, is reported by its
            // accessible name, so each button still gives one entry in path order. With no window
            // path bar the list is empty.
            for (const CrumbButton* crumb : bar->crumbs()->buttons())
                titles.push_back(crumb->text().isEmpty() ? crumb->accessibleName() : crumb->text());
        }
        return titles;
    }
    static QStringList serverRows(const SidebarViewController& sidebar)
    {
        // Gives the titles in sidebar order. A missing servers section and a section without items
        // both come back as an empty list.
        for (const auto& section : sidebar.sections()) {
            if (section->id != QLatin1String("servers"))
                continue;
            QStringList titles;
            for (const auto& item : section->items)
                titles.push_back(item->title);
            return titles;
        }
        return {};
    }
};

// Goes the whole way from menu command to connected pane: the sheet gets nothing but a kind and a
// host, so the server's name and its opening folder must come from defaults. The saved server is
// then reopened for editing.
TEST_F(ServerWindowTest, ConnectingThroughTheSheetShowsTheServerInTheSidebarAndThePane)
{
    auto window = openWindow(URL::fileURL(tree.folder("home"), true), services);
    CommandItem connect("connectToServer:");
    ASSERT_TRUE(window->commands().validateCommand(CommandOwner::window, connect));
    window->commands().performCommand(CommandItem("connectToServer:"));
    // The sheet is deleted when it is finished with, and QPointer turns null at that moment. The
    // waits below use this as the sign that it closed.
    QPointer<ConnectToServerController> sheet = window->servers().sheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    sheet->kindChanged(int(ServerConnectionSettings::Kind::sftp));
    sheet->address()->setEditText(QString::fromLatin1(LoopbackSshd::host));
    sheet->connectClicked();
    // Ends in one of two ways: the sheet is gone because the connection worked, or it is idle
    // again and shows a message. Testing the pointer first keeps the lambda from using a deleted
    // sheet.
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isBusy(); }, std::chrono::seconds(30)));
    if (sheet && !sheet->message()->isHidden()) {
        const QString log = sshd.log();
        // Without root, sshd may be unable to log the account in at all, which says nothing about
        // the window. The test is skipped just for those log texts; as root the same texts count
        // as a failure. The other connecting tests repeat this check.
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            GTEST_SKIP() << "sshd run by this account does not let it log in: " << log.trimmed().toStdString();
        FAIL() << sheet->message()->text().toStdString() << "\n" << log.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));

    const std::vector<RemoteServer> saved = remote.services.savedServers();
    // No name was typed, so the host stands in as the server's name, and the sidebar row must
    // carry the same text.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, QString::fromLatin1(LoopbackSshd::host));
    ASSERT_TRUE(waitUntil([&] { return serverRows(*window->sidebar()) == QStringList {saved[0].name}; }));
    // Without a folder of its own the server opens at the login's home folder.
    const URL top = remote.services.copies().top(saved[0].id);
    // The login is this process's own account, so the expected folder comes from its entry in the
    // user database and not from the HOME variable, which can differ.
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    // A home that doesn't exist can't be listed down to: the server opens at its top folder.
    const QString homePath = QDir(QString::fromLocal8Bit(account->pw_dir)).canonicalPath();
    // canonicalPath() resolves symbolic links, and gives an empty string for a folder that doesn't
    // exist. In that case the pane is expected at the server's top.
    const URL home = homePath.isEmpty() ? top : RemoteCopies::url(homePath.toStdString(), top);
    ASSERT_TRUE(waitUntil([&] { return window->pane().location().path() == home.path(); }, std::chrono::seconds(10)))
        << window->pane().location().path();
    EXPECT_TRUE(remote.services.isConnected(saved[0].id));

    // The sidebar's Edit… opens the same sheet on the saved server.
    window->sidebar()->onEditServer(saved[0].id);
    // The first sheet has been deleted by now, so this has to be a new controller, filled from the
    // saved server.
    QPointer<ConnectToServerController> editing = window->servers().sheet();
    ASSERT_TRUE(editing);
    EXPECT_EQ(editing->findChild<QLabel*>(QStringLiteral("title"))->text(),
              QStringLiteral("Edit “%1”").arg(saved[0].name));
    EXPECT_EQ(editing->connectButton()->text(), "Save");
    EXPECT_EQ(editing->address()->currentText(), saved[0].address());
    editing->cancel();
    ASSERT_TRUE(waitUntil([&] { return !editing; }));
}

} // namespace
} // namespace vf::test

namespace vf::test {
namespace {

// Covers walking a server's folders with the keyboard, and the history behind it: each step has to
// update the listing, and the crumbs have to keep the server's name in front.
TEST_F(ServerWindowTest, AServerFolderOpensWithReturnAndItsCrumbsAndBackFollow)
{
    tree.file("served/docs/notes.txt", "server notes");
    tree.file("served/readme.txt", "hello");
    const RemoteServer server = loopbackServer(tree.path("served"));
    auto window = openWindow(URL::fileURL(tree.folder("home"), true), services);
    window->page().showWindow();
    // The row appears some time after the window opens. Clicking before it is there would find
    // nothing to click.
    ASSERT_TRUE(waitUntil([&] { return SidebarRows::rowTitled(*window->sidebar(), "servers", server.name).isValid(); }));
    ASSERT_TRUE(SidebarRows::clickRow(*window->sidebar(), "servers", server.name));

    const URL top = remote.services.copies().top(server.id);
    // A server folder is addressed as a URL below the server's top in the local copy tree: the
    // server's absolute path is joined to that top.
    const URL served = RemoteCopies::url(tree.path("served"), top);
    if (!paneShows(*window, served, {"docs", "readme.txt"})) {
        const QString log = sshd.log();
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            GTEST_SKIP() << "sshd run by this account does not let it log in: " << log.trimmed().toStdString();
        FAIL() << "the server's folder is not shown: " << window->pane().location().path() << "\n" << log.toStdString();
    }
    EXPECT_EQ(crumbTitles(*window).front(), server.name);
    EXPECT_EQ(crumbTitles(*window).back(), "served");

    // A folder on the server is not measured: its size is a dash. The disk under the copy is
    // this computer's: the status line tells the space the server reports for its own disk.
    BrowserViewController& browser = window->pane().browser();
    const int sizeColumn = ListColumns::indexOf(QStringLiteral("size"));
    ASSERT_GE(sizeColumn, 0);
    // Row 0 is "docs", as folders sort before files.
    EXPECT_EQ(browser.model().index(0, sizeColumn).data().toString(), QStringLiteral("—"));
    ASSERT_TRUE(waitUntil([&] { return browser.loading().volumeSpace.has_value(); }));
    // The same folder is measured locally, which works because sshd serves this machine's disk.
    // Total bytes are blocks times fragment size: 1000 blocks of 4096 bytes make 4096000. Both
    // factors are widened to 64 bits before they are multiplied, so a large disk can't overflow a
    // narrower type.
    struct statvfs onServer {};
    ASSERT_EQ(::statvfs(tree.path("served").c_str(), &onServer), 0);
    EXPECT_EQ(browser.loading().volumeSpace->total, std::int64_t(onServer.f_blocks) * std::int64_t(onServer.f_frsize));
    EXPECT_TRUE(browser.status().text().contains(" free")) << browser.status().text().toStdString();

    // Folders come first: Down selects "docs", Return goes into it.
    browser.outline()->setFocus();
    // Focus can arrive after setFocus() returns, and the key presses are meant for an outline that
    // has it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == browser.outline(); }));
    QTest::keyClick(static_cast<QWidget*>(browser.outline()), Qt::Key_Down);
    ASSERT_EQ(browser.selectedURLs().size(), 1u);
    EXPECT_EQ(browser.selectedURLs()[0].lastPathComponent(), "docs");
    QTest::keyClick(static_cast<QWidget*>(browser.outline()), Qt::Key_Return);
    const URL docs = served.appendingPathComponent("docs", true);
    ASSERT_TRUE(paneShows(*window, docs, {"notes.txt"}));
    const QStringList crumbs = crumbTitles(*window);
    EXPECT_EQ(crumbs.front(), server.name);
    // The crumbs between the server and these two depend on where the temporary tree lies, so the
    // test compares the first crumb and the last two.
    EXPECT_EQ(crumbs.mid(crumbs.size() - 2), (QStringList {"served", "docs"}));
    EXPECT_EQ(remote.services.copies().displayPath(docs), "vf-test:" + QString::fromStdString(tree.path("served/docs")));

    // Back and Forward must bring the listings back along with the locations, so both are checked
    // by the file names shown.
    window->navigator().goBack();
    ASSERT_TRUE(paneShows(*window, served, {"docs", "readme.txt"}));
    window->navigator().goForward();
    ASSERT_TRUE(paneShows(*window, docs, {"notes.txt"}));
}

} // namespace
} // namespace vf::test

namespace vf::test {
namespace {

// The notice bar's text while it shows; empty while hidden.
QString noticeText(BrowserWindowController& window)
{
    // isVisibleTo() asks whether the bar would show if the window did, so the answer doesn't
    // depend on the window being on screen.
    NoticeBar* bar = window.split().noticeBar();
    return bar->isVisibleTo(window.window()) ? bar->label()->text() : QString();
}

// Looks through all descendants of the top-level widget and gives the first message box that is
// visible, or null. A box that was closed but not yet deleted is passed over.
QMessageBox* shownAlert(BrowserWindowController& window)
{
    for (QMessageBox* box : window.window()->window()->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// A loopback port nobody listens on.
std::int64_t closedPort()
{
    // With no port given, listen() takes a free one chosen by the system. The number is read
    // before probe is destroyed, and its destructor closes the port, so a connection to it is
    // refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Uses three saved servers that share one sshd host: one that works, one with a closed port and
// one with an unknown login. The two failures happen at different stages, before and during
// authentication, yet must reach the user in the same form.
TEST_F(ServerWindowTest, ASidebarServerConnectsBehindANoticeAndAFailureIsAnAlert)
{
    tree.file("served/readme.txt", "hello");
    RemoteServer good = loopbackServer(tree.path("served"));
    RemoteServer refused = good;
    // Copies and connections are looked up by id, so a server made from another one needs an id of
    // its own.
    refused.id = RemoteServer::newUUIDText();
    refused.name = QStringLiteral("Refused");
    refused.host = QStringLiteral("127.0.0.1");
    refused.port = closedPort();
    RemoteServer stranger = good;
    stranger.id = RemoteServer::newUUIDText();
    stranger.name = QStringLiteral("Stranger");
    stranger.user = QStringLiteral("vf-no-such-login");
    remote.setSaved({good, refused, stranger});
    const URL home = URL::fileURL(tree.folder("home"), true);
    auto window = openWindow(home, services);
    window->page().showWindow();
    ASSERT_TRUE(waitUntil([&] { return SidebarRows::rowTitled(*window->sidebar(), "servers", stranger.name).isValid(); }));

    ASSERT_TRUE(SidebarRows::clickRow(*window->sidebar(), "servers", good.name));
    // Checked without a wait: the notice has to be up as soon as the click has been handled, while
    // the connection is still being made.
    EXPECT_EQ(noticeText(*window), "Connecting to “Loopback”…");
    EXPECT_EQ(window->split().noticeBar()->button()->text(), "Cancel");
    const URL served = RemoteCopies::url(tree.path("served"), remote.services.copies().top(good.id));
    if (!paneShows(*window, served, {"readme.txt"})) {
        const QString log = sshd.log();
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            GTEST_SKIP() << "sshd run by this account does not let it log in: " << log.trimmed().toStdString();
        FAIL() << "the server's folder is not shown: " << window->pane().location().path() << "\n" << log.toStdString();
    }
    // The path bar names the server, then the server's own path: nothing of the local copy.
    QStringList crumbs {good.name};
    // For a served folder /tmp/x/served the expected crumbs are Loopback, tmp, x, served.
    // SkipEmptyParts drops the empty piece in front of the leading slash.
    crumbs += QString::fromStdString(tree.path("served")).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    EXPECT_EQ(crumbTitles(*window), crumbs);
    // The folder's own notice replaces the pending one.
    EXPECT_TRUE(noticeText(*window).startsWith("On “Loopback” (SFTP)")) << noticeText(*window).toStdString();
    EXPECT_EQ(shownAlert(*window), nullptr);

    struct Case {
        RemoteServer server;
        const char* message;
        const char* says;   // what ssh said, after the remote layer's own sentence
    } cases[] {
        {refused, "Couldn’t connect to “Refused”", "Connection refused"},
        {stranger, "Couldn’t connect to “Stranger”", "vf-no-such-login@127.0.0.1: Permission denied (publickey)."},
    };
    for (const Case& c : cases) {
        // Puts the pane back at the local home folder first, so that the check after the alert can
        // tell that a failed connection left it there.
        window->go(Destination::folder(home));
        ASSERT_TRUE(SidebarRows::clickRow(*window->sidebar(), "servers", c.server.name));
        EXPECT_EQ(noticeText(*window), QStringLiteral("Connecting to “%1”…").arg(c.server.name));
        QMessageBox* alert = nullptr;
        // The lambda stores the box it finds, so alert is valid once the wait succeeds.
        ASSERT_TRUE(waitUntil([&] { return (alert = shownAlert(*window)) != nullptr; }, std::chrono::seconds(30)))
            << c.message;
        EXPECT_EQ(alert->text(), c.message);
        const QString details = alert->informativeText();
        // The start is the program's sentence and the end is ssh's. Whatever ssh prints between
        // them, such as a warning, is allowed.
        EXPECT_TRUE(details.startsWith("The connection to the server ended: ") && details.endsWith(c.says))
            << details.toStdString();
        // The pane stays where it was and the notice is gone.
        EXPECT_EQ(window->pane().location().path(), home.path());
        EXPECT_EQ(noticeText(*window), QString());
        alert->accept();
        // The next round looks for any visible alert, so this one must be gone first or it would
        // be taken for the next server's.
        ASSERT_TRUE(waitUntil([&] { return shownAlert(*window) == nullptr; }));
    }
}

} // namespace
} // namespace vf::test

namespace vf::test {
namespace {

// The title of a pane at the top folder of a copy is the name of what the copy is of; below the
// top, a folder's own name.
TEST_F(ServerWindowTest, APaneAtTheTopOfACopyIsTitledByItsServer)
{
    const RemoteServer sftp = savedServer("T1", "Build Box", RemoteServer::Kind::sftp);
    const RemoteServer s3 = savedServer("T2", "Photos Bucket", RemoteServer::Kind::s3);
    remote.setSaved({sftp, s3});
    // Nothing connects in this test. A server's top follows from its id, so titles can be checked
    // on bare panes without a window.
    const URL sftpTop = remote.services.copies().top(sftp.id);
    const URL s3Top = remote.services.copies().top(s3.id);
    // This id is left out of the saved list on purpose, which makes the title fall back to the id
    // itself.
    const URL unsaved = remote.services.copies().top(serverID("T3"));
    struct Case {
        URL folder;
        QString title;
    } cases[] {
        {sftpTop, "Build Box"},
        {s3Top, "Photos Bucket"},
        {sftpTop.appendingPathComponent("etc", true), "etc"},
        {s3Top.appendingPathComponent("2024", true).appendingPathComponent("march", true), "march"},
        // No saved server: nothing names it.
        {unsaved, serverID("T3")},
    };
    for (const Case& c : cases) {
        Pane pane(c.folder, services);
        EXPECT_EQ(pane.title().text, c.title) << c.folder.path();
    }
    // A share mounted by gvfs is named as the desktop names it, once its name is read.
    const URL share = URL::fileURL(tree.folder("runtime/gvfs/smb-share:server=nas.local,share=docs"), true);
    // The folder is an ordinary one in the test tree whose name has the form gvfs uses for a
    // mount. The title is put together from the server and share fields in that name.
    Pane shared(share, services);
    EXPECT_TRUE(waitUntil([&] { return shared.title().text == "docs on nas.local"; })) << shared.title().text.toStdString();
}

} // namespace
} // namespace vf::test

namespace vf::test {
namespace {

// countBeep is a plain function with no object to keep a tally in, so the count is a variable of
// its own, set to zero just before it is used.
int g_beeps = 0;
void countBeep()
{
    ++g_beeps;
}

// Enclosing Folder climbs the server's folders to its top, which names the server in the window
// title and in both panes' headers, and stops there with a beep: above it lies only the
// program's copy tree.
TEST_F(ServerWindowTest, EnclosingFolderStopsAtTheServersTopWhichNamesTheServer)
{
    tree.file("served/readme.txt", "hello");
    const RemoteServer server = loopbackServer(tree.path("served"));
    auto window = openWindow(URL::fileURL(tree.folder("home"), true), services);
    window->page().showWindow();
    ASSERT_TRUE(waitUntil([&] { return SidebarRows::rowTitled(*window->sidebar(), "servers", server.name).isValid(); }));
    ASSERT_TRUE(SidebarRows::clickRow(*window->sidebar(), "servers", server.name));
    const URL top = remote.services.copies().top(server.id);
    const URL served = RemoteCopies::url(tree.path("served"), top);
    if (!paneShows(*window, served, {"readme.txt"})) {
        const QString log = sshd.log();
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            GTEST_SKIP() << "sshd run by this account does not let it log in: " << log.trimmed().toStdString();
        FAIL() << "the server's folder is not shown: " << window->pane().location().path() << "\n" << log.toStdString();
    }

    // Installed after the served folder is shown, so sounds made while connecting don't count.
    Sounds::useApplicationSounds(&countBeep);
    g_beeps = 0;
    // Paths are compared in standardized form, since two spellings of one folder, with or without
    // a trailing slash for example, would otherwise look different.
    const std::string topPath = top.lexicallyStandardized().path();
    // One step per level of the served folder's path, each read from the server.
    const auto levels = std::ranges::count(tree.path("served"), '/');
    for (std::ptrdiff_t level = 0; level < levels; ++level) {
        const std::string before = window->pane().location().lexicallyStandardized().path();
        window->commands().performCommand(CommandItem("goToEnclosingFolder:"));
        // Waits for a new location and also for its listing to finish. The path alone could change
        // before the server has answered, and the next step would then start too early.
        ASSERT_TRUE(waitUntil([&] {
            const std::string now = window->pane().location().lexicallyStandardized().path();
            return now != before && window->pane().browser().loading().isLoaded;
        }, std::chrono::seconds(20))) << before;
    }
    ASSERT_EQ(window->pane().location().lexicallyStandardized().path(), topPath);
    EXPECT_EQ(g_beeps, 0);
    EXPECT_EQ(window->window()->windowTitle(), server.name);

    CommandItem up("goToEnclosingFolder:");
    // The command stays enabled at the top. It is performing it that is refused, with a beep and
    // no change of location or destination.
    EXPECT_TRUE(window->commands().validateCommand(CommandOwner::window, up));
    window->commands().performCommand(CommandItem("goToEnclosingFolder:"));
    EXPECT_EQ(g_beeps, 1);
    EXPECT_EQ(window->pane().location().lexicallyStandardized().path(), topPath);
    EXPECT_EQ(window->pane().destination(), Destination::folder(top.lexicallyStandardized()));
    Sounds::useApplicationSounds(nullptr);

    // Both panes show the server's top: each header names the server.
    window->dualPane().toggle();
    ASSERT_EQ(window->panes().size(), 2u);
    for (const auto& pane : window->panes()) {
        // The current pane is at the top already. The other one has to be named in the call, as
        // go() is used without a pane elsewhere to move the current one.
        if (pane.get() != &window->pane())
            window->go(Destination::folder(top.lexicallyStandardized()), pane.get());
    }
    for (const auto& pane : window->panes()) {
        ASSERT_TRUE(waitUntil([&] { return pane->host().header()->label()->text() == server.name; }))
            << pane->host().header()->label()->text().toStdString();
    }
}

} // namespace
} // namespace vf::test

namespace vf::test {
namespace {

// This process's children that run ssh, from every thread's list (a child belongs to the
// thread that started it); sshd is no ssh.
std::vector<pid_t> sshChildren()
{
    // Returns what was found at the moment of the call, and an empty list if the thread folder
    // can't be opened. Processes can start or end during the scan, so callers repeat it until the
    // result fits.
    std::vector<pid_t> found;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return found;
    while (const dirent* task = ::readdir(tasks)) {
        // Skips "." and ".."; the other entries are thread ids.
        if (task->d_name[0] == '.')
            continue;
        std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
        // The file holds process ids separated by spaces. Reading stops at its end, and a file
        // that couldn't be opened gives no ids at all.
        for (long child = 0; list >> child;) {
            const int fd = ::open(("/proc/" + std::to_string(child) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
            // The child may have ended since its id was read; then there is nothing to look at.
            if (fd < 0)
                continue;
            // The buffer starts zeroed and the read leaves its last byte alone, so the text is
            // terminated even when the command line is longer than the buffer.
            char program[512] = {};
            const ssize_t got = ::read(fd, program, sizeof program - 1);
            ::close(fd);
            // Arguments in cmdline are separated by zero bytes, so building a string from the
            // buffer keeps just the program: "/usr/bin/ssh", zero, "-p" gives "/usr/bin/ssh". A
            // child that has exited but was not yet collected reads as empty and matches nothing.
            const std::string first = got > 0 ? std::string(program) : std::string();
            if (first == "ssh" || first.ends_with("/ssh"))
                found.push_back(pid_t(child));
        }
    }
    ::closedir(tasks);
    return found;
}

// Disconnecting is checked at four levels: the pane's location, the service's state, the ssh
// process itself and the mark on the sidebar row.
TEST_F(ServerWindowTest, TheNoticeBarsDisconnectEndsTheConnectionAndGoesHome)
{
    tree.file("served/readme.txt", "hello");
    const RemoteServer server = loopbackServer(tree.path("served"));
    const URL home = URL::fileURL(tree.folder("home"), true);
    auto window = openWindow(home, services);
    window->page().showWindow();
    ASSERT_TRUE(waitUntil([&] { return SidebarRows::rowTitled(*window->sidebar(), "servers", server.name).isValid(); }));
    // An ssh of an earlier test may still be on its way out: this server's is the one that is new.
    const std::vector<pid_t> earlier = sshChildren();
    // Scans again on each call and removes the earlier ids: with 40 before and 40 and 57 now, it
    // gives 57.
    const auto newSsh = [&earlier] {
        std::vector<pid_t> added;
        for (pid_t child : sshChildren()) {
            if (std::ranges::find(earlier, child) == earlier.end())
                added.push_back(child);
        }
        return added;
    };
    ASSERT_TRUE(SidebarRows::clickRow(*window->sidebar(), "servers", server.name));
    const URL served = RemoteCopies::url(tree.path("served"), remote.services.copies().top(server.id));
    if (!paneShows(*window, served, {"readme.txt"})) {
        const QString log = sshd.log();
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            GTEST_SKIP() << "sshd run by this account does not let it log in: " << log.trimmed().toStdString();
        FAIL() << "the server's folder is not shown: " << window->pane().location().path() << "\n" << log.toStdString();
    }
    // Finds the row afresh on each call, as the sidebar may replace its items when the connection
    // state changes; a pointer kept from before could then dangle. Gives null when there is no
    // such row.
    const auto serverRow = [&]() -> const SidebarItem* {
        if (const SidebarSection* section = SidebarRows::section(*window->sidebar(), "servers")) {
            for (const auto& item : section->items) {
                if (item->title == server.name)
                    return item.get();
            }
        }
        return nullptr;
    };
    EXPECT_TRUE(remote.services.isConnected(server.id));
    ASSERT_TRUE(waitUntil([&] { return serverRow() && serverRow()->tint.has_value(); }));
    // Connecting and listing the folder together use a single ssh process.
    EXPECT_EQ(newSsh().size(), 1u);

    NoticeBar* bar = window->split().noticeBar();
    ASSERT_TRUE(noticeText(*window).startsWith("On “Loopback” (SFTP)")) << noticeText(*window).toStdString();
    ASSERT_EQ(bar->button()->text(), "Disconnect");
    QTest::mouseClick(bar->button(), Qt::LeftButton, {}, bar->button()->rect().center());

    // These checks don't stop the test when one fails, so a single run shows which parts of the
    // disconnect did happen. Each has its own wait because they need not finish together.
    EXPECT_TRUE(waitUntil([&] { return window->pane().location().path() == home.path(); }, std::chrono::seconds(10)))
        << window->pane().location().path();
    EXPECT_TRUE(waitUntil([&] { return !remote.services.isConnected(server.id); }, std::chrono::seconds(10)));
    EXPECT_TRUE(waitUntil([&] { return newSsh().empty(); }, std::chrono::seconds(10)));
    // The row stays, no longer marked connected.
    EXPECT_TRUE(waitUntil([&] { return serverRow() && !serverRow()->tint.has_value(); }));
    EXPECT_EQ(noticeText(*window), QString());
}

} // namespace
} // namespace vf::test

namespace vf::test {
namespace {

// A name on the server that is not UTF-8 is a name like any other: listed (shown escaped),
// fetched byte for byte, renamed and deleted on the server by its bytes.
TEST_F(ServerWindowTest, ANameThatIsNotUTF8IsListedFetchedRenamedAndDeleted)
{
    // The length is given because a plain C string would end at the embedded zero byte, after
    // eight bytes. The 15 covers the fourteen bytes written out and the literal's closing zero.
    const std::string content("bytes \x01\xfe\x00 kept", 15);
    tree.file("served/bad\xff.txt", content);
    tree.file("served/readme.txt", "hello");
    const RemoteServer server = loopbackServer(tree.path("served"));
    auto window = openWindow(URL::fileURL(tree.folder("home"), true), services);
    window->page().showWindow();
    ASSERT_TRUE(waitUntil([&] { return SidebarRows::rowTitled(*window->sidebar(), "servers", server.name).isValid(); }));
    ASSERT_TRUE(SidebarRows::clickRow(*window->sidebar(), "servers", server.name));
    const URL served = RemoteCopies::url(tree.path("served"), remote.services.copies().top(server.id));
    // The pane shows the byte 0xFF as the four characters \xFF. This is for display: the URLs and
    // calls below use the raw byte.
    if (!paneShows(*window, served, {"bad\\xFF.txt", "readme.txt"})) {
        const QString log = sshd.log();
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            GTEST_SKIP() << "sshd run by this account does not let it log in: " << log.trimmed().toStdString();
        FAIL() << "the server's folder is not shown as expected: " << window->pane().location().path() << "\n"
               << log.toStdString();
    }

    const URL copy = served.appendingPathComponent("bad\xff.txt");
    runTask(CopyProviders::fetch(services.copies(), {copy}), std::chrono::seconds(20));
    // Reads the local copy that the fetch filled. Comparing whole contents, with the zero and
    // non-text bytes in them, shows that nothing was converted or cut short on the way.
    EXPECT_EQ(contentsOf(copy.path()), content);

    window->pane().browser().rename().commitRename(copy, "bad\xff\xfe.txt", nullptr);
    // The server renames a file by a link and an unlink: done once the old name is gone too.
    EXPECT_TRUE(waitUntil([&] { return exists(tree.path("served/bad\xff\xfe.txt")) && !exists(tree.path("served/bad\xff.txt")); },
                          std::chrono::seconds(20)));
    // Read from the served folder itself, not from the copy, so it proves that the rename reached
    // the server and kept the contents.
    EXPECT_EQ(contentsOf(tree.path("served/bad\xff\xfe.txt")), content);
    ASSERT_TRUE(paneShows(*window, served, {"bad\\xFF\\xFE.txt", "readme.txt"}));

    // Deletes through the remote file service and not through a window command. The task has
    // finished when runTask returns, so the disk is checked without a further wait.
    runTask(remote.services.files().deleteItems({served.appendingPathComponent("bad\xff\xfe.txt")}),
            std::chrono::seconds(20));
    EXPECT_FALSE(exists(tree.path("served/bad\xff\xfe.txt")));
    EXPECT_TRUE(exists(tree.path("served/readme.txt")));
    // The test asks for no reload, so the pane has to notice the deletion and drop the row by
    // itself.
    EXPECT_TRUE(paneShows(*window, served, {"readme.txt"}));
}

} // namespace
} // namespace vf::test
