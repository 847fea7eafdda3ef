/*
 * Drives browser windows whose panes show folders of a server and checks that commands, drags and
 * pastes there change the server itself. One fixture runs a loopback sshd serving a local folder,
 * so a test acts through the pane, then looks at both the server's disk and the pane's rows. The
 * other has only local folders in place of the servers' copies, and covers disconnecting, the
 * question before deleting and the alert after a failure. Work finishes some time after the
 * command that starts it, so steps wait for a visible result before the next one relies on it.
 */
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneCommandTopics.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneRename.h"
#include "Places/Places.h"
#include "Views/FileDrop.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/RemoteUploadJob.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteServices.h"
#include "Remote/RemoteFiles.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RemoteLayer.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Toolbar/Toolbar.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "TransfersView/TransfersViewController.h"
#include "WindowFixture.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowServers.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf::test {
namespace {

// A window's parts over the test's queue, visits and remote layer.
BrowserServices::Parts withServers(TransferQueue& queue, Frecency& visits, RemoteServices& remote)
{
    // The parts hold addresses, not copies: the queue, the visits and the remote layer must
    // outlive the services built from them. Both fixtures ensure this by declaring their services
    // after those objects.
    BrowserServices::Parts parts;
    parts.transfers = &queue;
    parts.visits = &visits;
    parts.remote = &remote;
    return parts;
}

// A window whose panes reach the loopback sshd; the server "Lab" serves the test's folder.
class ServerChangesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty string means that sshd started. Skipping in SetUp also keeps the test's body
        // from running, so no test meets a server that is not there.
        if (const QString problem = sshd.start(); !problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        lab = *RemoteServer::sftp(QString::fromLatin1(LoopbackSshd::host));
        lab.name = QStringLiteral("Lab");
        // The server is saved before any window opens; its id then names the copy that the next
        // line looks up.
        remote.services.servers().save(lab);
        // The same folder has two paths: served is where sshd reads and writes it, folder is its
        // place inside the local copy that the pane shows. Tests address rows and selections with
        // folder, and check what really happened on the server with served.
        folder = URL::fileURL(RemoteCopies::url(served, remote.services.copies().top(lab.id)).path(), true);
    }

    // The window opens the server as the sidebar does, then goes to the served folder.
    std::unique_ptr<BrowserWindowController> openServed(bool below = true)
    {
        // The window starts in a local folder, so that reaching a path inside the copy can only
        // come from opening the server.
        auto window = openWindow(URL::fileURL(tree.folder("home"), true), services);
        window->servers().openServer(lab);
        const URL top = remote.services.copies().top(lab.id);
        // A server opens at the login's home folder inside its copy, or at its top folder.
        const auto inCopy = [&] {
            // The slash matters: with a top of "/t/lab", a plain prefix test would also take
            // "/t/lab2" for a place inside the copy.
            const std::string at = window->pane().location().path();
            return at == top.path() || at.starts_with(top.path() + "/");
        };
        if (!waitUntil(inCopy, std::chrono::seconds(30))) {
            // An sshd not run by root may refuse the login, which its log shows. That case returns
            // null without a failure, and the callers skip; any other reason for not opening is
            // recorded as a failure first.
            const QString log = sshd.log();
            if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
                return nullptr;
            ADD_FAILURE() << "the server did not open\n" << log.toStdString();
            return nullptr;
        }
        if (!below) {
            // The pane is not sent further down here, so folder is moved up to the top to keep
            // paths built from it inside the copy.
            folder = top;
            return window;
        }
        // The copy lists the way there; the pane then reads the copy.
        if (!runTask(remote.services.files().reveal(folder), std::chrono::seconds(30)))
            ADD_FAILURE() << "the served folder is not in the copy";
        window->go(Destination::folder(folder));
        // Both conditions are needed: the path alone can be right before the rows are read, and
        // the loaded state alone may still belong to the folder shown before.
        EXPECT_TRUE(waitUntil([&] { return loaded(*window) && window->pane().location().path() == folder.path(); },
                              std::chrono::seconds(20)));
        return window;
    }
    static bool loaded(BrowserWindowController& window)
    {
        // A folder that has been listed once can be read again, so the flag is not enough: no read
        // may be under way either.
        auto& loading = window.pane().browser().loading();
        return loading.isLoaded && !loading.reads().task();
    }
    static std::vector<std::string> rows(BrowserWindowController& window)
    {
        // Copies the names out, so the result stays valid when the model changes its rows.
        std::vector<std::string> names;
        for (const auto& node : window.pane().browser().model().rows())
            names.push_back(node->entry.name());
        return names;
    }
    static bool lists(BrowserWindowController& window, const std::string& name)
    {
        const auto names = rows(window);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    static void press(BrowserWindowController& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(window.page().group()->windowHandle(), key, modifiers);
        QApplication::processEvents();
    }
    static QPoint rowCentre(BrowserViewController& pane, const std::string& name)
    {
        // The centre is in the viewport's coordinates, which is what drag events sent to the
        // viewport need. If no row has the name, a failure is recorded and the point (0, 0) is
        // returned, so the caller goes on.
        for (int row = 0; row < pane.model().rowCount(); ++row) {
            const QModelIndex index = pane.model().index(row, 0);
            if (pane.model().node(index)->entry.name() == name)
                return pane.outline()->visualRect(index).center();
        }
        ADD_FAILURE() << "no row " << name;
        return {};
    }
    static QMessageBox* sheet(BrowserWindowController& window)
    {
        // Stays null if no box shows up in time, so callers assert on the result before using it.
        QMessageBox* box = nullptr;
        waitUntil([&] {
            for (QMessageBox* each : window.page().group()->findChildren<QMessageBox*>()) {
                // An answered box may remain as a hidden child of the group, so being found is not
                // enough. If several are visible, the last one found wins.
                if (each->isVisible())
                    box = each;
            }
            return box != nullptr;
        });
        return box;
    }
    // The window with its toolbar's transfers list open, and that list.
    void shootTransfers(BrowserWindowController& window, const char* name)
    {
        // Pictures are taken only when VF_SCREENSHOTS is set and there is a real display platform;
        // otherwise the toolbar is left alone.
        if (!std::getenv("VF_SCREENSHOTS") || QGuiApplication::platformName() == "offscreen")
            return;
        for (ToolbarItem* item : window.toolbar()->items()) {
            auto* transfers = dynamic_cast<TransfersToolbarItem*>(item);
            if (!transfers)
                continue;
            // The call toggles, so it is made only when the popover is closed; otherwise it would
            // hide what is about to be pictured. The toggle after the pictures leaves it closed in
            // either case.
            if (!transfers->isPopoverShown())
                transfers->togglePopover();
            QApplication::processEvents();
            shoot(window.page().group(), name);
            shoot(transfers->popover(), (std::string("popover-") + name).c_str());
            transfers->togglePopover();
        }
    }
    void shoot(QWidget* widget, const char* name)
    {
        // Under Xvfb a picture goes where VF_SCREENSHOTS says.
        if (const char* shots = std::getenv("VF_SCREENSHOTS"); shots && QGuiApplication::platformName() != "offscreen")
            widget->grab().save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + QLatin1String(name));
    }

    // Members are built in this order and destroyed in reverse, and the order counts: the tree
    // supplies the paths for the rest, the remote layer needs sshd's wrapper, the queue needs the
    // remote layer's copies, and the services hold addresses of all of these. Moving a member
    // above one it uses would have it read an object not yet built.
    TempTree tree;
    PrivateTrash trash {tree};
    std::string served = tree.folder("served");
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    UserDefaults visitsDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitsDefaults};
    LoopbackSshd sshd {tree.folder("ssh")};
    // The connector goes through the wrapper of the test's own sshd, so connections are made with
    // the settings of that daemon.
    RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers"), RemoteConnector::with({}, sshd.sshWrapper())};
    TransferQueue queue {prefs, ServiceAssembly::history(), remote.copies()};
    BrowserServices services {assembled(parts())};
    RemoteServer lab;
    URL folder;

    BrowserServices::Parts parts() { return withServers(queue, visits, remote.services); }
};

TEST_F(ServerChangesWindowTest, NewFolderRenameUploadAndDeleteThroughThePane)
{
    tree.file("served/note.txt", "on the server");
    auto window = openServed();
    if (!window)
        GTEST_SKIP() << "sshd run by this account does not let it log in";
    BrowserViewController& pane = window->pane().browser();
    ASSERT_TRUE(pane.topics().servers.showsServerFolder());

    // File ▸ New Folder: made on the server, listed, then renamed in place.
    CommandItem newFolder("newFolder:");
    ASSERT_TRUE(pane.validateCommand(newFolder));
    pane.performCommand(newFolder);
    // The folder is looked for first on the server's disk and then in the pane: the change and the
    // refreshed listing arrive one after the other.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::is_directory(served + "/untitled folder"); },
                          std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] { return lists(*window, "untitled folder"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] { return pane.nameEditor().renaming().isEditing(); }));
    // A new folder opens its name for editing. The editor is closed before the rename is made
    // directly, so that the two do not both act on the same row.
    pane.nameEditor().cancel();
    const URL made = folder.appendingPathComponent("untitled folder", true);
    pane.rename().renameItem(made, "Drop");
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::is_directory(served + "/Drop"); }, std::chrono::seconds(20)));
    // The old name has to be gone as well: a listing that showed both would mean the pane had
    // added a row without dropping the other.
    ASSERT_TRUE(waitUntil([&] { return lists(*window, "Drop") && !lists(*window, "untitled folder"); },
                          std::chrono::seconds(20)));

    // A local 20 MB file dropped onto the folder: an upload job with byte progress, then listed.
    QByteArray big(20 * 1024 * 1024, '\0');
    // Gives varied bytes in place of zeros: i = 1 gives 7919 >> 8 = 30, and i = 100 gives 3093,
    // whose low byte is 21. The product reaches about 166 billion, too much for 32 bits, so the
    // index has to stay a 64-bit type.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 8);
    const URL local = URL::fileURL(tree.file("local/big.bin", std::string_view(big.constData(), std::size_t(big.size()))));
    const URL drop = folder.appendingPathComponent("Drop", true);
    std::unique_ptr<QMimeData> data(FileDrop::mimeData({local}, 0));
    // The list is up before the upload starts, so that a picture can catch it sending.
    TransfersViewController list(queue);
    list.view()->resize(TransfersViewController::width, 200);
    list.view()->show();
    // The position is read only now, when the row "Drop" is listed; a later change of the rows
    // could move it.
    const QPoint at = rowCentre(pane, "Drop");
    QWidget* viewport = pane.outline()->viewport();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // The events go out in the order a real drag has: enter, move, drop. They only point to the
    // mime data, which therefore has to live until the last one is handled. sendEvent returns
    // after delivery, so the accepted state can be read straight away.
    QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    EXPECT_TRUE(move.isAccepted()) << "a server folder takes drops";
    QDropEvent dropped(QPointF(at), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &dropped);
    ASSERT_TRUE(dropped.isAccepted());
    ASSERT_TRUE(waitUntil([&] { return !queue.jobs().empty(); }));
    // The job just queued is the last one. The cast also checks its kind: any other sort of job
    // gives null and ends the test.
    const auto job = std::dynamic_pointer_cast<RemoteUploadJob>(queue.jobs().back());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->title(), "Copying to “Lab”");
    // Lets the pictures be taken once, at the first status that shows bytes. It is not asserted,
    // as a fast upload may finish between two looks at the status.
    bool sawBytes = false;
    ASSERT_TRUE(waitUntil([&] {
        const QString status = job->statusText();
        // Byte progress reads "… of 21 MB" (decimal megabytes) while it sends.
        if (status.contains(QStringLiteral(" of 21")) && !sawBytes) {
            sawBytes = true;
            shoot(list.view(), "server-upload.png");
            shootTransfers(*window, "server-upload-window.png");
        }
        // Any end stops the wait, a failure included, so that the state check below can report the
        // job's status text instead of a timeout.
        return !isActive(job->state());
    }, std::chrono::seconds(60)));
    EXPECT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
    EXPECT_EQ(job->totalBytes(), big.size());
    EXPECT_EQ(std::filesystem::file_size(served + "/Drop/big.bin"), std::uintmax_t(big.size()));
    // The job reports the new item by its path in the local copy, the one the pane knows, not by
    // its path on the server.
    EXPECT_EQ(job->createdItems(), std::vector<URL> {drop.appendingPathComponent("big.bin")});
    EXPECT_EQ(::access(local.path().c_str(), F_OK), 0) << "the source stays";

    // Delete (Move to Trash on a server): asked first; Return answers Cancel.
    ASSERT_TRUE(waitUntil([&] { return lists(*window, "Drop"); }));
    pane.select({drop}, true);
    ASSERT_EQ(pane.selectedURLs(), std::vector<URL> {drop});
    CommandItem trashItem("moveToTrash:");
    ASSERT_TRUE(pane.validateCommand(trashItem));
    // Validation also writes to the item it is given: the same command reads "Delete…" when the
    // pane shows a server's folder.
    EXPECT_EQ(trashItem.title, "Delete…");
    pane.performCommand(trashItem);
    QMessageBox* asked = sheet(*window);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->text(), "Delete “Drop” from “Lab”?");
    shoot(window->window(), "server-delete-confirmation.png");
    // Holding the earlier task keeps it alive, so a new task could not turn up at the same address
    // and look like the old one.
    const std::shared_ptr<PaneTask> before = pane.topics().commandWork;
    // Answered, the box may be deleted, and the next alert made at its address.
    const QPointer<QMessageBox> question(asked);
    QTest::keyClick(asked, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !question || !question->isVisible(); }));
    EXPECT_EQ(pane.topics().commandWork, before) << "Return cancels: no work starts";
    EXPECT_TRUE(std::filesystem::is_directory(served + "/Drop"));

    // The question is asked again each time; the cancelled one leaves no answer behind.
    pane.performCommand(trashItem);
    asked = sheet(*window);
    ASSERT_TRUE(asked);
    QPushButton* remove = nullptr;
    for (QAbstractButton* button : asked->buttons()) {
        // The button is looked up by its text, so the test does not depend on the order in which
        // the box lays out its buttons.
        if (button->text() == "Delete")
            remove = qobject_cast<QPushButton*>(button);
    }
    ASSERT_TRUE(remove);
    // Return presses the default button, so Delete must not be it.
    EXPECT_FALSE(remove->isDefault());
    remove->click();
    ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(served + "/Drop"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] { return !lists(*window, "Drop"); }, std::chrono::seconds(20)));

    // Copy of a server file: other programs get a staged file they can read.
    const URL note = folder.appendingPathComponent("note.txt");
    pane.select({note}, true);
    ASSERT_EQ(pane.selectedURLs(), std::vector<URL> {note});
    // With an empty clipboard to begin with, any URL seen below must come from this Copy.
    QGuiApplication::clipboard()->clear();
    pane.performCommand(CommandItem("copy:"));
    QList<QUrl> copied;
    ASSERT_TRUE(waitUntil([&] {
        // Asked for anew on every look, as the clipboard's data is replaced when the file has been
        // staged. A null result counts as no URLs yet.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        copied = data ? data->urls() : QList<QUrl> {};
        return !copied.isEmpty();
    }, std::chrono::seconds(20)));
    ASSERT_EQ(copied.size(), 1);
    const std::string staged = copied.front().toLocalFile().toStdString();
    EXPECT_NE(staged, note.path()) << "a staged file, not the copy's own";
    EXPECT_EQ(contentsOf(staged), "on the server");
}

// Items of the server dragged in the pane onto a folder of the same server move there on the
// server: no question, no upload.
TEST_F(ServerChangesWindowTest, DraggingServerItemsOntoAFolderOfTheSameServerMovesThemThere)
{
    // The files are put on the server's disk before the window opens, so the first listing of the
    // folder already has them.
    tree.file("served/note.txt", "on the server");
    tree.file("served/plan.txt", "plan");
    tree.folder("served/Shelf");
    auto window = openServed();
    if (!window)
        GTEST_SKIP() << "sshd run by this account does not let it log in";
    BrowserViewController& pane = window->pane().browser();
    ASSERT_TRUE(waitUntil([&] { return lists(*window, "Shelf") && lists(*window, "plan.txt"); },
                          std::chrono::seconds(20)));
    const URL note = folder.appendingPathComponent("note.txt");
    const URL plan = folder.appendingPathComponent("plan.txt");
    pane.select({note, plan}, false);
    ASSERT_EQ(pane.selectedURLs().size(), 2u);

    std::unique_ptr<QMimeData> data;
    Qt::DropActions offered;
    // Stands in for the blocking drag loop: it records what is offered and returns at once. The
    // data is copied format by format because the original belongs to the drag and goes away with
    // it. IgnoreAction tells the source that nothing was dropped, which leaves the whole move to
    // the drop event sent below.
    pane.outline()->execDrag = [&](QDrag& drag, Qt::DropActions mask) {
        offered = mask;
        data.reset(new QMimeData);
        for (const QString& format : drag.mimeData()->formats())
            data->setData(format, drag.mimeData()->data(format));
        return Qt::IgnoreAction;
    };
    pane.outline()->beginDrag();
    ASSERT_TRUE(data) << "server items start a drag";
    EXPECT_EQ(offered, Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(data->urls().isEmpty()) << "other programs are offered nothing unread";

    const QPoint at = rowCentre(pane, "Shelf");
    QWidget* viewport = pane.outline()->viewport();
    // The recorded data and actions are replayed here, so the drop sees just what the pane's own
    // drag offered.
    QDragEnterEvent enter(at, offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    EXPECT_TRUE(move.isAccepted());
    // No modifier key is held, so Move is the pane's own choice for items already on that server.
    EXPECT_EQ(move.dropAction(), Qt::MoveAction);
    QDropEvent dropped(QPointF(at), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &dropped);
    ASSERT_TRUE(dropped.isAccepted());

    // sshd's plain rename links the new name before it unlinks the old one: wait for both ends.
    ASSERT_TRUE(waitUntil([&] {
        return std::filesystem::exists(served + "/Shelf/plan.txt") && !std::filesystem::exists(served + "/plan.txt");
    }, std::chrono::seconds(20)));
    EXPECT_TRUE(std::filesystem::exists(served + "/Shelf/note.txt"));
    EXPECT_FALSE(std::filesystem::exists(served + "/note.txt"));
    EXPECT_FALSE(std::filesystem::exists(served + "/plan.txt"));
    EXPECT_EQ(contentsOf(served + "/Shelf/note.txt"), "on the server");
    ASSERT_TRUE(waitUntil([&] { return !lists(*window, "note.txt") && !lists(*window, "plan.txt"); },
                          std::chrono::seconds(20)));
    // An upload would have put a job in the queue; a rename on the server needs none.
    EXPECT_TRUE(queue.jobs().empty()) << "nothing was uploaded";
    for (QMessageBox* box : window->page().group()->findChildren<QMessageBox*>())
        EXPECT_FALSE(box->isVisible()) << box->text().toStdString();
}

// Copy, then Move Item Here into another folder of the same server: the item moves there on the
// server, once, and nothing is uploaded.
TEST_F(ServerChangesWindowTest, CopyThenMoveItemHereWithinTheServerMovesTheItemThere)
{
    tree.file("served/note.txt", "on the server");
    tree.folder("served/Shelf");
    auto window = openServed();
    if (!window)
        GTEST_SKIP() << "sshd run by this account does not let it log in";
    BrowserViewController& pane = window->pane().browser();
    ASSERT_TRUE(waitUntil([&] { return lists(*window, "note.txt") && lists(*window, "Shelf"); },
                          std::chrono::seconds(20)));
    const URL note = folder.appendingPathComponent("note.txt");
    pane.select({note}, true);
    QGuiApplication::clipboard()->clear();
    // Edit ▸ Copy and Edit ▸ Move Item Here, as the menu (not part of this window) performs them.
    pane.performCommand(CommandItem("copy:"));

    const URL shelf = folder.appendingPathComponent("Shelf", true);
    // The same pane moves on to the target folder, so the paste must work from what was copied,
    // not from the current selection.
    window->go(Destination::folder(shelf));
    ASSERT_TRUE(waitUntil([&] { return loaded(*window) && window->pane().location().path() == shelf.path(); },
                          std::chrono::seconds(20)));
    // Copy may still be at work when the pane arrives, so the command is validated again and
    // again, each time with a fresh item, until it is allowed.
    ASSERT_TRUE(waitUntil([&] {
        CommandItem move("pasteAndMove:");
        return pane.validateCommand(move);
    }, std::chrono::seconds(20)));
    pane.performCommand(CommandItem("pasteAndMove:"));
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(served + "/note.txt"); }, std::chrono::seconds(20)))
        << "the original stays on the server";
    EXPECT_EQ(contentsOf(served + "/Shelf/note.txt"), "on the server");
    std::vector<std::string> shelved;
    // Listing the whole folder shows that the item arrived once: a second copy under another name
    // would make the list longer.
    for (const auto& entry : std::filesystem::directory_iterator(served + "/Shelf"))
        shelved.push_back(entry.path().filename().string());
    EXPECT_EQ(shelved, std::vector<std::string> {"note.txt"});
    EXPECT_TRUE(waitUntil([&] { return lists(*window, "note.txt"); }, std::chrono::seconds(20)));
    EXPECT_TRUE(queue.jobs().empty()) << "nothing was fetched or uploaded";
}

// Panes on the copies of saved servers, with no server to reach: the copies are folders of the test's.
class ServerPanesWindowTest : public ::testing::Test, protected OwnSettings {
protected:
    // The tree, the queue and the visits come from the OwnSettings base, which is built before
    // these members. No connector is given, and the tests lean on that when they expect a change
    // to fail.
    RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers")};
    BrowserServices services {assembled(parts())};
    RemoteServer lab = savedServer("S1", "Lab", RemoteServer::Kind::sftp);
    RemoteServer other = savedServer("S2", "Other", RemoteServer::Kind::sftp);

    BrowserServices::Parts parts() { return withServers(queue, visits, remote.services); }
    URL copyFolder(const RemoteServer& server, const std::string& path)
    {
        // tree.folder takes a path relative to the tree's root, so the root and the slash after it
        // are cut off. With a root of "/t" and a top of "/t/servers/x", the path "/srv/data" gives
        // "servers/x/srv/data". The copies must therefore lie inside the tree. An empty path gives
        // the copy's top folder.
        const URL top = remote.services.copies().top(server.id);
        return URL::fileURL(tree.folder(top.path().substr(tree.root().size() + 1) + path), true);
    }
};

TEST_F(ServerPanesWindowTest, ADisconnectedServerSendsItsPanesHomeAndTheyRememberWhere)
{
    remote.setSaved({lab, other});
    const URL sub = copyFolder(lab, "/srv/data");
    const URL labTop = copyFolder(lab, "");
    const URL otherTop = copyFolder(other, "");
    auto window = openWindow(sub, services);
    // The toggle opens the second pane on the server's top folder, so one window has two panes in
    // different places of the same copy.
    window->dualPane().toggle(labTop);
    ASSERT_EQ(window->panes().size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return window->panes()[1]->location().path() == labTop.path(); }));

    // Posts what a real disconnect would announce, with the server named only in the info map. The
    // checks read the panes straight after each post, without waiting.
    const auto post = [](const QVariantMap& info) {
        NotificationCenter::shared().post(QLatin1String(RemoteServices::serverDisconnected), nullptr, info);
    };
    // A number under the right key and a map without the key must both be passed over, not read as
    // some server's id.
    post({{QStringLiteral("serverID"), 42}});
    post({});
    EXPECT_EQ(window->panes()[0]->location().path(), sub.path()) << "no string id: ignored";
    post({{QStringLiteral("serverID"), other.id}});
    EXPECT_EQ(window->panes()[0]->location().path(), sub.path()) << "another server: untouched";

    post({{QStringLiteral("serverID"), lab.id}});
    // Both sides are put into standard form before they are compared, so a different spelling of
    // the same home path does not matter.
    const std::string home = Places::home().lexicallyStandardized().path();
    for (const auto& [index, path] : {std::pair {0, sub}, std::pair {1, labTop}}) {
        const Pane& pane = *window->panes()[std::size_t(index)];
        EXPECT_EQ(pane.location().lexicallyStandardized().path(), home) << index;
        // The note is optional, so it is asserted before the checks below reach into it.
        ASSERT_TRUE(pane.waiting) << index;
        EXPECT_EQ(pane.waiting->path, QString::fromStdString(path.path())) << index;
        EXPECT_EQ(pane.waiting->server, lab.id) << index;
        // The view mode is remembered next to the path and the server, so that the pane could be
        // put back as it was.
        EXPECT_EQ(pane.waiting->mode, qint64(pane.browser().modes().currentMode())) << index;
    }

    // A pane on another server stays where it is.
    window->go(Destination::folder(otherTop), window->panes()[1].get());
    post({{QStringLiteral("serverID"), lab.id}});
    EXPECT_EQ(window->panes()[1]->location().path(), otherTop.path());
}

// Through the pane's menu items: Move to Trash on a server pane asks with Return on Cancel,
// and a change the server cannot make is one alert naming the server.
TEST_F(ServerPanesWindowTest, DeleteAsksFirstAndAFailedChangeNamesTheServer)
{
    remote.setSaved({lab});
    const URL data = copyFolder(lab, "/srv/data");
    // Makes the file inside the copy itself, which is all the pane needs to show a row without a
    // connection.
    tree.file(data.path().substr(tree.root().size() + 1) + "/report.txt", "r");
    auto window = openWindow(data, services);
    BrowserViewController& pane = window->pane().browser();
    ASSERT_TRUE(waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 1; }));
    ASSERT_TRUE(pane.topics().servers.showsServerFolder());
    const URL report = data.appendingPathComponent("report.txt");
    pane.select({report}, true);
    pane.outline()->setFocus();

    CommandItem trashItem("moveToTrash:");
    ASSERT_TRUE(pane.validateCommand(trashItem));
    EXPECT_EQ(trashItem.title, "Delete…");
    pane.performCommand(trashItem);
    QMessageBox* asked = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Keeps the box already found when a later child is hidden, so the order of the children
        // does not matter.
        for (QMessageBox* box : window->page().group()->findChildren<QMessageBox*>())
            asked = box->isVisible() ? box : asked;
        return asked != nullptr;
    }));
    EXPECT_EQ(asked->text(), "Delete “report.txt” from “Lab”?");
    EXPECT_EQ(asked->informativeText(), "There’s no Trash on a server: this can’t be undone.");
    if (const char* shots = std::getenv("VF_SCREENSHOTS"); shots && QGuiApplication::platformName() != "offscreen") {
        window->window()->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/server-folder.png"));
        asked->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/server-delete-confirmation.png"));
    }
    const std::shared_ptr<PaneTask> before = pane.topics().commandWork;
    // Answered, the box may be deleted, and the next alert made at its address.
    const QPointer<QMessageBox> question(asked);
    QTest::keyClick(asked, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !question || !question->isVisible(); }));
    EXPECT_EQ(pane.topics().commandWork, before) << "Return answers Cancel: nothing starts";

    // New Folder on a server that cannot be reached: one alert with the server's name.
    CommandItem newFolder("newFolder:");
    ASSERT_TRUE(pane.validateCommand(newFolder));
    pane.performCommand(newFolder);
    QMessageBox* failed = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The first question may still exist, so it is left out by address. If it has been
        // deleted, the QPointer is null and excludes nothing, and a new box at the old address is
        // still found.
        for (QMessageBox* box : window->page().group()->findChildren<QMessageBox*>())
            failed = box->isVisible() && box != question ? box : failed;
        return failed != nullptr;
    }, std::chrono::seconds(10)));
    EXPECT_EQ(failed->text(), "“Lab” couldn’t make that change");
    EXPECT_FALSE(failed->informativeText().isEmpty());
    // The failed change must not leave a folder in the local copy that the server does not have.
    EXPECT_EQ(::access((data.path() + "/untitled folder").c_str(), F_OK), -1);
}

} // namespace
} // namespace vf::test

namespace vf::test {
namespace {

// What a new file of this process gets: 0666 less the umask the kernel reports.
mode_t usualFileMode()
{
    // Read from /proc because umask() can only tell the mask by setting a new one, which would
    // affect files made by other threads meanwhile.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "Umask: 0022". Dropping the six characters of the label leaves the
        // number, whose leading blanks stoul skips; it is read as octal, and 0666 & ~0022 gives
        // 0644.
        if (line.starts_with("Umask:"))
            return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    // Used when there is no such line to read; it is the result for the common mask 022.
    return 0644;
}

// A server file copied and pasted into a local folder is an ordinary file of the user's: the
// usual mode, not the copy's read-only one, and no mark of the download.
TEST_F(ServerChangesWindowTest, AServerFilePastedIntoALocalFolderIsAnOrdinaryFile)
{
    tree.file("served/note.txt", "on the server");
    const std::string local = tree.folder("local");
    auto window = openServed();
    if (!window)
        GTEST_SKIP() << "sshd run by this account does not let it log in";
    BrowserViewController& pane = window->pane().browser();
    ASSERT_TRUE(waitUntil([&] { return lists(*window, "note.txt"); }, std::chrono::seconds(20)));
    const URL note = folder.appendingPathComponent("note.txt");
    pane.select({note}, true);
    QGuiApplication::clipboard()->clear();
    pane.performCommand(CommandItem("copy:"));

    window->go(Destination::folder(URL::fileURL(local, true)));
    // The paste goes to the folder the pane shows, so the pane has to have arrived before the
    // command is validated.
    ASSERT_TRUE(waitUntil([&] { return loaded(*window) && window->pane().location().path() == local; }));
    // Paste, too, becomes available only when the copied file is ready, hence the repeated
    // validation.
    ASSERT_TRUE(waitUntil([&] {
        CommandItem paste("paste:");
        return pane.validateCommand(paste);
    }, std::chrono::seconds(20)));
    pane.performCommand(CommandItem("paste:"));
    const std::string pasted = local + "/note.txt";
    const mode_t usual = usualFileMode();
    struct stat status {};
    // The copy takes its mode before it loses the mark (removing a user attribute needs write
    // permission), so both are waited for: the mode alone can be seen with the mark still on.
    ssize_t marked = 0;
    // The error number is saved right after the call, before anything else can overwrite it, and
    // is reported if the wait fails.
    int why = 0;
    const auto unmarked = [&] {
        // A size of 0 asks only how long the attribute is, so no buffer is needed. A result of 0
        // or more means the mark is there, even if it is empty.
        marked = ::lgetxattr(pasted.c_str(), "user.com.apple.quarantine", nullptr, 0);
        why = marked < 0 ? errno : 0;
        // ENODATA means no such attribute, and ENOTSUP a file system without them. Other errors,
        // such as ENOENT for a file not yet made, do not count as unmarked.
        return marked < 0 && (why == ENODATA || why == ENOTSUP);
    };
    EXPECT_TRUE(waitUntil([&] {
        // stat comes first, so nothing else is judged before the file exists. The mask drops the
        // file type and keeps the permission bits: 0100644 becomes 0644.
        return ::stat(pasted.c_str(), &status) == 0 && (status.st_mode & 07777) == usual && unmarked();
    }, std::chrono::seconds(20)))
        << std::oct << (status.st_mode & 07777) << " where " << usual << " was expected; mark of " << std::dec
        << marked << " bytes, " << std::strerror(why);
    EXPECT_EQ(contentsOf(pasted), "on the server");
}

} // namespace
} // namespace vf::test
