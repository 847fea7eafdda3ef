/*
 * Drives a browser window against a loopback sshd and checks what the sidebar, notice bar, path
 * bar, transfer queue and clipboard show for files on that server. The fixture saves one server
 * record and hands its queue, visits and remote layer to the services a window is opened with.
 * Tests then act through row clicks, keys and commands, and poll with waitUntil, because listings,
 * fetches and alerts arrive through the event loop. Tests that need a listing open it with
 * openServed and skip on null. One temp tree holds the served folder, the local copies and the
 * paste target, so results are also checked on disk.
 */
#include "Browser/BrowserServices.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/ListingModel.h"
#include "Desktop/Clipboard.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/CopyFetchJob.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/SidebarViewController.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/LoopbackSshd.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/PathBar.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "WindowView/WindowPathBars.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RemoteLayer.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SidebarRows.h"
#include "TestSupport/TempTree.h"
#include "WindowFixture.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/NoticeBar.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowServers.h"
#include "WindowView/WindowNavigator.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

// A window over the loopback sshd whose server "Lab" serves the test's folder; the sshd can be
// stopped while the window works with it.
class ServerTransfersWindowTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, so a machine where sshd can't start reports
    // skipped tests rather than failures. The name and path are set before the record is saved,
    // because the sidebar row is later looked up by that name.
    void SetUp() override
    {
        if (const QString problem = sshd.start(); !problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        lab = *RemoteServer::sftp(QString::fromLatin1(LoopbackSshd::host));
        lab.name = QStringLiteral("Lab");
        lab.path = QString::fromStdString(served);
        remote.services.servers().save(lab);
        // The served folder's place inside the local copy of the server, beneath that server's
        // top. Pane locations are compared with this URL, not with the path in `served`.
        folder = RemoteCopies::url(served, remote.services.copies().top(lab.id));
    }

    // The window with the served folder listed in its pane, opened from the sidebar's row.
    std::unique_ptr<BrowserWindowController> openServed(const std::vector<std::string>& names)
    {
        // The window starts in an unrelated local folder, so the served folder can appear only as
        // a result of the click on the server's row.
        auto window = openWindow(URL::fileURL(tree.folder("home"), true), services);
        window->page().showWindow();
        // The click is tried only after the row exists; if the wait runs out, the || goes straight
        // to the failure.
        if (!waitUntil([&] { return SidebarRows::rowTitled(*window->sidebar(), "servers", lab.name).isValid(); })
            || !SidebarRows::clickRow(*window->sidebar(), "servers", lab.name)) {
            ADD_FAILURE() << "no sidebar row for the server";
            return nullptr;
        }
        // Path, loaded state and names must all match in the same poll, since the location can
        // change before the rows arrive. `names` has to be passed in sorted order, because rows()
        // sorts what it returns.
        const bool shown = waitUntil(
            [&] {
                BrowserViewController& browser = window->pane().browser();
                return window->pane().location().path() == folder.path() && browser.loading().isLoaded
                    && rows(*window) == names;
            },
            std::chrono::seconds(30));
        if (!shown) {
            const QString log = sshd.log();
            // An sshd run by an ordinary account may refuse the login, which these log words
            // reveal. That case returns null without a failure, so the caller's skip stands. Other
            // causes, and any cause when running as root, record a failure first; the caller still
            // skips the rest, but the test counts as failed.
            if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
                return nullptr;
            std::string shownRows;
            for (const auto& name : rows(*window))
                shownRows += name + " ";
            ADD_FAILURE() << "the served folder is not shown: " << window->pane().location().path() << " rows: "
                          << shownRows << " loaded: " << window->pane().browser().loading().isLoaded << " notice: "
                          << noticeText(*window).toStdString() << "\n"
                          << log.toStdString();
            return nullptr;
        }
        return window;
    }
    // Sorted by name so that comparisons don't depend on the order the view happens to use.
    static std::vector<std::string> rows(BrowserWindowController& window)
    {
        std::vector<std::string> names;
        for (const auto& node : window.pane().browser().model().rows())
            names.push_back(node->entry.name());
        std::sort(names.begin(), names.end());
        return names;
    }
    static QString noticeText(BrowserWindowController& window)
    {
        // A hidden bar gives an empty string, so text left in its label isn't taken for a notice
        // on show. isVisibleTo asks about visibility relative to the window, so the answer doesn't
        // hinge on the window itself being shown.
        NoticeBar* bar = window.split().noticeBar();
        return bar->isVisibleTo(window.window()) ? bar->label()->text() : QString();
    }
    // What alerts the window shows, for a failure's message.
    static std::string alerts(BrowserWindowController& window)
    {
        std::string shown;
        // The search is recursive from the top-level window, and boxes that exist but are hidden
        // are left out.
        for (const QMessageBox* box : window.window()->window()->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                shown += "\nalert: " + (box->text() + " / " + box->informativeText()).toStdString();
        }
        return shown;
    }
    // Null while the section or the row is absent. The item stays owned by the sidebar's section,
    // so the tests ask for it again at each check instead of holding the pointer across waits.
    const SidebarItem* serverRow(BrowserWindowController& window) const
    {
        if (const SidebarSection* section = SidebarRows::section(*window.sidebar(), "servers")) {
            for (const auto& item : section->items) {
                if (item->title == lab.name)
                    return item.get();
            }
        }
        return nullptr;
    }
    // Bytes written so far into the folder where fetches are made before they take their place.
    std::uintmax_t fetching() const
    {
        // With an error code, a folder that doesn't exist yet yields an empty iteration instead of
        // an exception, so the sum is 0 before the first fetch. Sizes are file lengths, not blocks
        // on disk, and subfolders aren't entered.
        std::error_code error;
        std::uintmax_t bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(tree.path("servers/.fetching"), error)) {
            if (entry.is_regular_file(error))
                bytes += entry.file_size(error);
        }
        return bytes;
    }
    bool fetchingIsEmpty() const
    {
        std::error_code error;
        // is_empty returns false on an error, so the second operand makes a missing folder count
        // as empty. It must stay on the right: the call sets `error` before it is read.
        return std::filesystem::is_empty(tree.path("servers/.fetching"), error) || error;
    }
    // The outline has the keyboard focus with `name` selected.
    static void selectRow(BrowserWindowController& window, const URL& item)
    {
        // The ASSERT macros need a void function and return from this helper only; a failure is
        // recorded, but the calling test carries on.
        BrowserViewController& browser = window.pane().browser();
        browser.outline()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == browser.outline(); }));
        browser.select({item}, true);
        ASSERT_EQ(browser.selectedURLs(), std::vector<URL> {item});
    }

    // Declaration order is construction order, and later members depend on earlier ones: the tree
    // supplies the paths, sshd the wrapper for `remote`, and `remote` the copies for `queue`.
    // `services` comes after all of them because it is given their addresses, and it is destroyed
    // before them.
    TempTree tree;
    PrivateTrash trash {tree};
    std::string served = tree.folder("served");
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    UserDefaults visitsDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitsDefaults};
    LoopbackSshd sshd {tree.folder("ssh")};
    // The "servers" folder is the one fetching() and fetchingIsEmpty() look into, so the paths
    // have to change together.
    RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers"), RemoteConnector::with({}, sshd.sshWrapper())};
    TransferQueue queue {prefs, ServiceAssembly::history(), remote.copies()};
    BrowserServices services {assembled(parts())};
    // Both this and `folder` stay default values until SetUp has found sshd running.
    RemoteServer lab;
    URL folder;

    // Runs while the fixture is still being constructed, from the initialiser of `services`, so it
    // may touch only members declared above that one. It passes plain pointers; the fixture keeps
    // ownership.
    BrowserServices::Parts parts()
    {
        BrowserServices::Parts p;
        p.transfers = &queue;
        p.visits = &visits;
        p.remote = &remote.services;
        return p;
    }
};

TEST_F(ServerTransfersWindowTest, ThePathBarOfAServersCopyStartsAtTheServerNotAtTheCacheFolders)
{
    // Made before the window opens, so the first listing already contains it.
    tree.folder("served/inner");
    auto window = openServed({"inner"});
    if (!window)
        GTEST_SKIP() << "sshd run by this account does not let it log in";
    const URL top = remote.services.copies().top(lab.id);
    // Each crumb becomes a pair of "text|symbol" and its standardised path. A crumb without a
    // symbol ends in a bare bar, as in "served|", while the server's reads "Lab|server.rack". A
    // missing path bar gives an empty list, which the waits below treat as not ready yet.
    const auto crumbs = [&] {
        std::vector<std::pair<QString, std::string>> shown;
        if (PathBar* bar = window->pathBars().windowPathBar()) {
            for (const CrumbButton* crumb : bar->crumbs()->buttons()) {
                shown.emplace_back(crumb->text() + QLatin1Char('|') + crumb->symbol(), crumb->destination.value_or(URL()).lexicallyStandardized().path());
            }
        }
        return shown;
    };
    const std::string topPath = top.lexicallyStandardized().path();
    // The emptiness test comes first because back() on an empty vector is undefined. Waiting for
    // the last crumb means the bar has caught up with the pane before the first crumb is judged.
    ASSERT_TRUE(waitUntil([&] { return !crumbs().empty() && crumbs().back().second == folder.lexicallyStandardized().path(); }))
        << (crumbs().empty() ? std::string("no crumbs") : crumbs().front().first.toStdString() + " … " + crumbs().back().second);
    EXPECT_EQ(crumbs().front(), std::make_pair(QStringLiteral("Lab|server.rack"), topPath));
    EXPECT_EQ(crumbs().back().first, "served|");
    for (const auto& [shown, path] : crumbs()) {
        // The added slash matters: with a top of "/x/lab", the path "/x/lab2" begins with the same
        // characters but isn't inside it.
        EXPECT_TRUE(path == topPath || path.starts_with(topPath + "/")) << shown.toStdString() << " leads to " << path;
    }

    // Going down keeps the server at the start.
    BrowserViewController& browser = window->pane().browser();
    browser.outline()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == browser.outline(); }));
    // "inner" is the only row, so one Down reaches it and Return opens it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const URL inner = folder.appendingPathComponent("inner", true);
    ASSERT_TRUE(waitUntil([&] { return window->pane().location().path() == inner.path(); }, std::chrono::seconds(30)));
    // The pane's location and the bar are waited for separately, as the bar may be updated later
    // than the location.
    ASSERT_TRUE(waitUntil([&] { return !crumbs().empty() && crumbs().back().second == inner.lexicallyStandardized().path(); }));
    EXPECT_EQ(crumbs().front().first, "Lab|server.rack");
    EXPECT_EQ(crumbs().back().first, "inner|");
}

// A big sparse file on the server: quick to make, long enough to fetch that sshd can be
// stopped while it comes.
constexpr std::uintmax_t bigSize = std::uintmax_t(8) << 30;

TEST_F(ServerTransfersWindowTest, SshdStoppedMidFetchShowsTheLossInTheWindowAndLeavesNoHalfFile)
{
    // Extending the file sets its length to 8 << 30 = 8,589,934,592 bytes without writing that
    // much data.
    std::filesystem::resize_file(tree.file("served/big.bin"), bigSize);
    auto window = openServed({"big.bin"});
    if (!window)
        GTEST_SKIP() << "sshd run by this account does not let it log in";
    // Fixes the connected state first, so that the changed notice and symbol after the stop are
    // known to come from the loss.
    ASSERT_TRUE(noticeText(*window).startsWith("On “Lab” (SFTP)")) << noticeText(*window).toStdString();
    ASSERT_TRUE(serverRow(*window));
    EXPECT_EQ(serverRow(*window)->symbol, "server.rack");

    // Copy, then Paste in a local folder: a job of the transfer queue fetches the file.
    const URL big = folder.appendingPathComponent("big.bin");
    selectRow(*window, big);
    // Edit ▸ Copy, as the menu (not part of this window) performs it.
    window->pane().browser().performCommand(CommandItem("copy:"));
    const URL local = URL::fileURL(tree.folder("home/Pasted"), true);
    window->go(Destination::folder(local));
    // The paste goes to the folder the pane shows, so the local folder must be in place and loaded
    // before the command is given.
    ASSERT_TRUE(waitUntil([&] {
        return window->pane().location().path() == local.path() && window->pane().browser().loading().isLoaded;
    }));
    window->pane().browser().outline()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == window->pane().browser().outline(); }));
    window->pane().browser().performCommand(CommandItem("paste:"));
    std::shared_ptr<CopyFetchJob> job;
    ASSERT_TRUE(waitUntil([&] {
        // The queue holds jobs of several kinds, so the cast picks out the fetch. The shared
        // pointer keeps the job readable for the checks after it has ended.
        for (const auto& each : queue.jobs()) {
            if (auto fetch = std::dynamic_pointer_cast<CopyFetchJob>(each))
                job = fetch;
        }
        return job != nullptr;
    }));
    // Back to the server's folder while it comes.
    window->navigator().goBack();
    ASSERT_TRUE(waitUntil([&] {
        return window->pane().location().path() == folder.path() && window->pane().browser().loading().isLoaded;
    }, std::chrono::seconds(20)));
    // More than 0 bytes and fewer than bigSize together prove that sshd is stopped during the
    // transfer, not before or after it.
    ASSERT_TRUE(waitUntil([&] { return fetching() > 0; }, std::chrono::seconds(30))) << "the download never began";
    ASSERT_LT(fetching(), bigSize) << "the download ended before sshd could be stopped";

    sshd.stop();
    ASSERT_TRUE(waitUntil([&] { return noticeText(*window) == "The connection to “Lab” was lost."; }))
        << noticeText(*window).toStdString();
    EXPECT_EQ(window->split().noticeBar()->button()->text(), "Reconnect");
    EXPECT_FALSE(remote.services.isConnected(lab.id));
    ASSERT_TRUE(waitUntil([&] { return serverRow(*window) && serverRow(*window)->symbol == "exclamationmark.triangle"; }));
    EXPECT_EQ(serverRow(*window)->help, "The connection to “Lab” was lost.");

    // The fetch's row shows the failure; no half file takes the file's place.
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, std::chrono::seconds(10)));
    // The wait above ends for any inactive state, including finished, so the outcome needs its own
    // check.
    EXPECT_EQ(job->state(), TransferState::failed);
    ASSERT_TRUE(job->errorMessage());
    EXPECT_FALSE(job->errorMessage()->isEmpty());
    EXPECT_TRUE(remote.copies().containsPlaceholder({big})) << "the copy still waits for the whole file";
    EXPECT_FALSE(std::filesystem::exists(local.appendingPathComponent("big.bin").path())) << "nothing pasted";
    // Polled rather than checked once, because the clean-up may come after the job's change of
    // state.
    EXPECT_TRUE(waitUntil([&] { return fetchingIsEmpty(); })) << "the partial download is removed";

    // Reconnect, with sshd back: the folder is listed afresh and the notice is the server's own.
    ASSERT_TRUE(sshd.resume().isEmpty());
    // Without a new file, rows left from before the loss would look the same as a fresh listing.
    // Seeing "new.txt" proves the folder was read again.
    tree.file("served/new.txt", "made while the server was away");
    QPushButton* reconnect = window->split().noticeBar()->button();
    QTest::mouseClick(reconnect, Qt::LeftButton, {}, reconnect->rect().center());
    ASSERT_TRUE(waitUntil([&] { return rows(*window) == std::vector<std::string> {"big.bin", "new.txt"}; },
                          std::chrono::seconds(30)))
        << noticeText(*window).toStdString() << " rows: " << ::testing::PrintToString(rows(*window))
        << " at: " << window->pane().location().path() << alerts(*window) << "\nsshd: " << sshd.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return noticeText(*window).startsWith("On “Lab” (SFTP)"); }, std::chrono::seconds(10)))
        << noticeText(*window).toStdString();
    EXPECT_TRUE(remote.services.isConnected(lab.id));
    EXPECT_EQ(serverRow(*window)->symbol, "server.rack");
}

// A server whose host key changed is refused in words the user can read, with both keys in the
// alert's details; ssh's own warning is not shown.
TEST_F(ServerTransfersWindowTest, AChangedHostKeyIsAReadableAlertWithBothKeysInItsDetails)
{
    // Has to come before the row is clicked, since host keys are compared while connecting.
    sshd.forgetRealHostKey();
    // openServed isn't used here: it waits for a listing, which a refused connection never gives,
    // and would record a failure.
    auto window = openWindow(URL::fileURL(tree.folder("home"), true), services);
    window->page().showWindow();
    ASSERT_TRUE(waitUntil([&] { return SidebarRows::rowTitled(*window->sidebar(), "servers", lab.name).isValid(); }));
    ASSERT_TRUE(SidebarRows::clickRow(*window->sidebar(), "servers", lab.name));
    QMessageBox* alert = nullptr;
    // The alert is found by polling, so the click above must return while the box is still open.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QMessageBox* box : window->window()->window()->findChildren<QMessageBox*>()) {
                if (box->isVisible())
                    alert = box;
            }
            return alert != nullptr;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(alert->text(), "Couldn’t connect to “Lab”");
    EXPECT_EQ(alert->informativeText(), "“Lab” presents a different host key than before. Someone may be intercepting "
                                        "the connection, or the server was reinstalled.");
    const QString details = alert->detailedText();
    EXPECT_TRUE(details.contains("Host key now: SHA256:")) << details.toStdString();
    EXPECT_TRUE(details.contains("Host key before: SHA256:")) << details.toStdString();
    // ssh frames its changed-key warning with rows of @ signs, so three in a row would betray its
    // raw output.
    EXPECT_FALSE(details.contains("@@@")) << "ssh's own warning stays out";
    EXPECT_FALSE(remote.services.isConnected(lab.id));
    // Closes the box before the window is destroyed at the end of the test.
    alert->accept();
}

// Whether two files hold the same bytes on disk once: one inode, or extents the file system
// shares between them (a clone).
bool sharesBytes(const std::string& one, const std::string& other)
{
    struct stat a {}, b {};
    if (::stat(one.c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0)
        return false;
    // Inode numbers are unique only within one device, so both numbers have to match.
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return true;
    const int fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fiemap ends in an array of extents without a size of its own, so the buffer holds the header
    // plus room for one extent, aligned for the header. Zeroing it also sets the start offset and
    // the request flags to 0.
    alignas(fiemap) char buffer[sizeof(fiemap) + sizeof(fiemap_extent)] {};
    auto* map = reinterpret_cast<fiemap*>(buffer);
    // From offset 0, this length covers the whole file.
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = 1;
    // The ioctl must run first, as it fills the fields tested after it. A file system that doesn't
    // support the request, or a file without mapped extents, gives false. The result is kept in a
    // variable so that the descriptor is closed on either outcome.
    const bool shared = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1
        && (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED);
    ::close(fd);
    return shared;
}

// A server file of 256 MiB (sparse on the server) is on the clipboard the moment it is copied;
// Paste in a local folder fetches it with a job of the transfer queue and pastes that
// very file. Staged for another program, it shares the fetched copy's bytes.
TEST_F(ServerTransfersWindowTest, ACopiedServerFileIsOnTheClipboardAtOnceAndPastesThatFile)
{
    // 256 << 20 is 268,435,456 bytes, the length both the pasted and the staged file are compared
    // with.
    constexpr std::uintmax_t size = std::uintmax_t(256) << 20;
    std::filesystem::resize_file(tree.file("served/big.bin"), size);
    const URL local = URL::fileURL(tree.folder("home/Pasted"), true);
    auto window = openServed({"big.bin"});
    if (!window)
        GTEST_SKIP() << "sshd run by this account does not let it log in";
    // What the clipboard held before: a paste must never give this.
    services.clipboard().write({URL::fileURL(tree.file("home/previous.txt", "before"))}, false);
    const URL big = folder.appendingPathComponent("big.bin");
    selectRow(*window, big);
    // Edit ▸ Copy, as the menu (not part of this window) performs it.
    window->pane().browser().performCommand(CommandItem("copy:"));
    // At once: no fetch has run, yet the program reads the server file back.
    EXPECT_EQ(services.clipboard().read().urls, std::vector<URL> {big});
    // Still a placeholder after the copy command, which shows that the clipboard was filled
    // without the file's contents.
    EXPECT_TRUE(remote.copies().containsPlaceholder({big}));

    window->go(Destination::folder(local));
    ASSERT_TRUE(waitUntil([&] {
        return window->pane().location().path() == local.path() && window->pane().browser().loading().isLoaded;
    }));
    BrowserViewController& browser = window->pane().browser();
    browser.outline()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == browser.outline(); }));
    // Jobs from this index on were added by the paste, so an earlier job can't be mistaken for it.
    const std::size_t before = queue.jobs().size();
    window->pane().browser().performCommand(CommandItem("paste:"));
    std::shared_ptr<CopyFetchJob> fetch;
    ASSERT_TRUE(waitUntil([&] {
        for (std::size_t i = before; i < queue.jobs().size(); ++i) {
            if (auto job = std::dynamic_pointer_cast<CopyFetchJob>(queue.jobs()[i]))
                fetch = job;
        }
        return fetch != nullptr;
    })) << "a transfer row fetches the file";
    EXPECT_EQ(fetch->urls(), std::vector<URL> {big});
    const std::string pasted = local.appendingPathComponent("big.bin").path();
    ASSERT_TRUE(waitUntil(
        [&] {
            // For a file that doesn't exist yet, file_size returns the largest value of its type,
            // which never equals `size`, so polling simply goes on. The other jobs must be
            // inactive too, so that the folder is final when its names are read. If the fetch
            // fails, the wait runs out and its status text explains why.
            std::error_code error;
            return !isActive(fetch->state()) && std::filesystem::file_size(pasted, error) == size
                && std::all_of(queue.jobs().begin(), queue.jobs().end(),
                               [](const auto& job) { return !isActive(job->state()); });
        },
        std::chrono::seconds(120)))
        << fetch->statusText().toStdString();
    EXPECT_EQ(fetch->state(), TransferState::finished);
    std::vector<std::string> names;
    // Reads the folder on disk instead of the view's rows; a paste of the older clipboard would
    // show up as "previous.txt".
    for (const auto& entry : std::filesystem::directory_iterator(local.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> {"big.bin"}) << "the server file, not what was there before";

    // Another program asks for the files: it gets a staged file holding the same bytes once.
    std::vector<QUrl> given;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The clipboard is asked anew on each poll. No data, or data without URLs, means the
            // staged file isn't ready yet.
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            const QList<QUrl> urls = data ? data->urls() : QList<QUrl> {};
            given.assign(urls.begin(), urls.end());
            return !given.empty();
        },
        std::chrono::seconds(60)));
    // Stops the test here if the count is wrong, since front() below needs an element.
    ASSERT_EQ(given.size(), 1u);
    const std::string staged = given.front().toLocalFile().toStdString();
    // The three checks belong together: a different path, the same length, and storage shared with
    // the fetched copy.
    EXPECT_NE(staged, big.path());
    EXPECT_EQ(std::filesystem::file_size(staged), size);
    EXPECT_TRUE(sharesBytes(big.path(), staged)) << "the staged file is no second copy of the fetched one";
}

} // namespace
} // namespace vf::test
