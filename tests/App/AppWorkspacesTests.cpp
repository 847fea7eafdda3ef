/*
 * Drives the Window ▸ Workspaces submenu of a complete program window: saving, updating, renaming,
 * deleting and reopening. The fixture opens a window on folder A and offers helpers that open the
 * menu afresh, choose an item and type into the sheet, while the tests wait on the stored
 * workspaces and on the delegate's window list. Alerts are answered by a scoped callback that
 * records them, so their wording and the effect of each button can be checked. Network shares are
 * replaced by FakeShares, whose mounts finish or hang as a test decides, and a failing server is a
 * loopback port with no listener.
 */
#include "App/AppDelegate.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "Platform/OneShot.h"
#include "Remote/RemoteCopyStore.h"
#include "Remote/RemoteServerStore.h"
#include "Remote/RemoteServices.h"
#include "Support/DiskOfPath.h"
#include "Records/Workspaces.h"
#include "Window/SavedDestinations.h"
#include "WindowSheets/SaveWorkspaceController.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowSheets/WorkspaceConnectController.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowSnapshot.h"
#include "WindowView/WindowWorkspaces.h"

#include "NativeParts.h"
#include "TestSupport/ChildRun.h"
#include "WindowView/WindowPage.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vf {
namespace {

// The whole program's window on folder A, its Window ▸ Workspaces submenu driven as a user does.
class AppWorkspaces : public ::testing::Test {
protected:
    // The workspace list is emptied first so the submenu shows nothing but what a test saves. The
    // delegate is registered before it opens a window, and the wait ends once that window is
    // active, which the focus checks in typeInto depend on.
    void SetUp() override
    {
        services.workspaces().setAll({});
        a = URL::fileURL(tree.folder("A"), true);
        b = URL::fileURL(tree.folder("B"), true);
        delegate = std::make_unique<AppDelegate>(services);
        ApplicationDelegate::set(delegate.get());
        controller = &delegate->openWindow(a);
        ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller->page().group()); }));
    }
    void TearDown() override
    {
        // Cleared before the delegate goes, because it points at a window that goes with it.
        controller = nullptr;
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(std::chrono::milliseconds(20));
    }

    // The submenu as it opens for the window in front.
    QMenu* workspacesMenu()
    {
        // Gives null when the menu or its item is missing, and callers must check for that. Each
        // call sends both aboutToShow signals again, so the items reflect the window and the
        // stored workspaces at that moment.
        QMenu* window = test::menuNamed(*controller, QStringLiteral("Window"));
        if (!window)
            return nullptr;
        Q_EMIT window->aboutToShow();
        QAction* item = test::menuItem(*window, QStringLiteral("Workspaces"));
        QMenu* menu = item ? item->menu() : nullptr;
        if (menu)
            Q_EMIT menu->aboutToShow();
        return menu;
    }
    // Separators become a dash, so one comparison covers the items, their order and their
    // grouping. A missing menu gives an empty list.
    QStringList titles()
    {
        QStringList shown;
        if (QMenu* menu = workspacesMenu()) {
            for (const QAction* item : menu->actions())
                shown.push_back(item->isSeparator() ? QStringLiteral("—") : item->text());
        }
        return shown;
    }
    // Chooses Window ▸ Workspaces ▸ `title`, or ▸ `title` ▸ `inner`.
    void choose(const QString& title, const QString& inner = {})
    {
        // An ASSERT that fails in this helper ends the helper alone and not the test that called
        // it; the failure is still recorded.
        QMenu* menu = workspacesMenu();
        ASSERT_NE(menu, nullptr);
        QAction* item = test::menuItem(*menu, title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        if (!inner.isEmpty()) {
            ASSERT_NE(item->menu(), nullptr);
            item = test::menuItem(*item->menu(), inner);
            ASSERT_NE(item, nullptr) << inner.toStdString();
        }
        // trigger() does nothing on a disabled action, so without this check a disabled item would
        // show up only later, as a wait that runs out.
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
    }
    // Types into whatever has the focus once `field` has it, then presses Return.
    static void typeInto(const QLineEdit* field, const QString& text)
    {
        // Keys go to the widget with the focus, so typing too early would send them elsewhere.
        // Ctrl+A selects the text already there, and the first typed character replaces it: a
        // field showing "Work" ends up with just the new name.
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == field; }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    static SaveWorkspaceController* saveSheet()
    {
        // Every widget is searched, not just the top-level ones, so the sheet is also found when
        // it is a child of the window. Hidden sheets do not count, so null means that none is on
        // screen.
        for (QWidget* top : QApplication::allWidgets()) {
            if (auto* sheet = qobject_cast<SaveWorkspaceController*>(top); sheet && sheet->isVisible())
                return sheet;
        }
        return nullptr;
    }
    static QLineEdit* renameField()
    {
        for (QWidget* top : QApplication::allWidgets()) {
            // The object name tells this field from other line edits that may be visible at the
            // same time.
            if (auto* field = qobject_cast<QLineEdit*>(top);
                field && field->isVisible() && field->objectName() == QLatin1String("workspaceName"))
                return field;
        }
        return nullptr;
    }
    // The window manager gives the window back its focus once its sheet has gone; the offscreen
    // platform has none.
    void backToTheWindow()
    {
        controller->page().group()->activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller->page().group()); }));
    }
    // Saves the window's tabs through the sheet under `name`.
    void saveThroughTheMenu(const QString& name)
    {
        choose(QStringLiteral("Save Workspace…"));
        ASSERT_TRUE(test::waitUntil([] { return saveSheet() != nullptr; }));
        typeInto(saveSheet()->nameField(), name);
        // The stored record is the sign that saving worked. The wait suits a new name only: for a
        // name that is already stored it would pass at once, before the sheet had done anything.
        ASSERT_TRUE(test::waitUntil([&] { return services.workspaces().named(name).has_value(); }));
        backToTheWindow();
    }

    // The order matters: services is built before the objects that use it and destroyed after
    // them. TearDown has already let go of the delegate by then.
    test::TempTree tree;
    URL a, b;
    BrowserServices services {test::nativeParts()};
    test::KeptPrefs keptPrefs {services.preferences()};
    std::unique_ptr<AppDelegate> delegate;
    BrowserWindowController* controller = nullptr;
};

TEST_F(AppWorkspaces, SaveWorkspaceFromTheMenuStoresTheWindowAndListsIt)
{
    // With nothing saved there is no list, and no item to update, rename or delete.
    EXPECT_EQ(titles(), QStringList {"Save Workspace…"});
    saveThroughTheMenu(QStringLiteral("Team"));
    EXPECT_EQ(saveSheet(), nullptr);

    const std::optional<Workspace> saved = services.workspaces().named(QStringLiteral("Team"));
    ASSERT_TRUE(saved);
    // One tab holding one pane, written in the text form that SavedDestinations gives a path.
    EXPECT_EQ(saved->tabs, (std::vector<QStringList> {{SavedDestinations::pathText(a.path())}}));
    EXPECT_EQ(controller->state().workspaceName, QStringLiteral("Team"));
    // The Update item is there because the window now carries the workspace's name, and the same
    // link puts the check mark on its entry.
    EXPECT_EQ(titles(), (QStringList {"Save Workspace…", "Update “Team”", "—", "Team", "—", "Rename Workspace",
                                      "Delete Workspace"}));
    QAction* listed = test::menuItem(*workspacesMenu(), QStringLiteral("Team"));
    EXPECT_TRUE(listed->isChecked());
    EXPECT_EQ(listed->toolTip(), services.workspaces().help(*saved));

    // Update takes the window's folders again under the same name.
    controller->go(Destination::folder(b));
    // Update stores the folder the pane shows at that moment. Chosen before the pane has arrived,
    // it could save A a second time.
    ASSERT_TRUE(test::waitUntil([&] { return controller->pane().location() == b; }));
    choose(QStringLiteral("Update “Team”"));
    EXPECT_EQ(services.workspaces().named(QStringLiteral("Team"))->tabs,
              (std::vector<QStringList> {{SavedDestinations::pathText(b.path())}}));

    // Saved again, the sheet proposes the window's workspace and replaces it.
    controller->go(Destination::folder(a));
    choose(QStringLiteral("Save Workspace…"));
    ASSERT_TRUE(test::waitUntil([] { return saveSheet() != nullptr; }));
    EXPECT_EQ(saveSheet()->nameField()->text(), QStringLiteral("Team"));
    EXPECT_EQ(saveSheet()->saveButton()->text(), QStringLiteral("Replace"));
    // Typed in lower case on purpose: "team" has to match the stored "Team" and replace it, not
    // add a second workspace.
    typeInto(saveSheet()->nameField(), QStringLiteral("team"));
    // The name was there before, so the wait looks at the tabs, which change from B back to A when
    // the replacement is stored.
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<Workspace> now = services.workspaces().named(QStringLiteral("Team"));
        return now && now->tabs == std::vector<QStringList> {{SavedDestinations::pathText(a.path())}};
    }));
    EXPECT_EQ(services.workspaces().all().size(), 1u) << "the stored spelling is kept";
}

TEST_F(AppWorkspaces, RenameAndDeleteFromTheMenuMoveTheWindowAlong)
{
    saveThroughTheMenu(QStringLiteral("Work"));
    Workspace photos;
    photos.name = QStringLiteral("Photos");
    photos.tabs = {{SavedDestinations::pathText(b.path())}};
    services.workspaces().save(photos);

    std::vector<Alert> told;
    // The callback captures this by reference, so later assignments change the reply. The value is
    // the index of the button: for "Delete, Cancel" 0 deletes and 1 cancels.
    std::optional<int> answer = 0;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        told.push_back(alert);
        return answer;
    });

    choose(QStringLiteral("Rename Workspace"), QStringLiteral("Work"));
    ASSERT_TRUE(test::waitUntil([] { return renameField() != nullptr; }));
    EXPECT_EQ(renameField()->text(), QStringLiteral("Work"));
    // The blanks around the name are typed on purpose. The stored name has to be "Home" without
    // them.
    typeInto(renameField(), QStringLiteral("  Home "));
    ASSERT_TRUE(test::waitUntil([&] { return services.workspaces().all().front().name == QStringLiteral("Home"); }));
    backToTheWindow();
    EXPECT_EQ(controller->state().workspaceName, QStringLiteral("Home"));
    EXPECT_TRUE(told.empty());

    choose(QStringLiteral("Rename Workspace"), QStringLiteral("Home"));
    ASSERT_TRUE(test::waitUntil([] { return renameField() != nullptr; }));
    // The clash is found without regard to case: "photos" collides with the stored "Photos", and
    // the message quotes the name as it was typed.
    typeInto(renameField(), QStringLiteral("photos"));
    ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told.front().message, QStringLiteral("There’s already a workspace named “photos”"));
    EXPECT_EQ(told.front().informativeText, QStringLiteral("Pick another name, or delete that workspace first."));
    EXPECT_TRUE(services.workspaces().named(QStringLiteral("Home")));
    // Emptied so that the next wait cannot pass on this old alert and front() is the new one.
    told.clear();
    backToTheWindow();

    // Cancelled, then confirmed.
    answer = 1;
    choose(QStringLiteral("Delete Workspace"), QStringLiteral("Home"));
    ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told.front().message, QStringLiteral("Delete the workspace “Home”?"));
    EXPECT_EQ(told.front().informativeText, QStringLiteral("Its folders stay where they are; only the saved setup goes."));
    EXPECT_EQ(told.front().buttons, (QStringList {"Delete", "Cancel"}));
    // The first round was answered with Cancel, so the workspace must still be there before the
    // second round deletes it.
    EXPECT_TRUE(services.workspaces().named(QStringLiteral("Home")));
    answer = 0;
    choose(QStringLiteral("Delete Workspace"), QStringLiteral("Home"));
    ASSERT_TRUE(test::waitUntil([&] { return !services.workspaces().named(QStringLiteral("Home")); }));
    // The window loses its link when the workspace is deleted, which is also why the list below
    // has no Update item any more.
    EXPECT_EQ(controller->state().workspaceName, std::nullopt);
    EXPECT_FALSE(controller->isClosed()) << "its window stays";
    EXPECT_EQ(titles(), (QStringList {"Save Workspace…", "—", "Photos", "—", "Rename Workspace", "Delete Workspace"}));
}

TEST_F(AppWorkspaces, ASavedWorkspaceOpensFromTheMenuByteForByte)
{
    // A folder whose name is not UTF-8.
    const URL odd = URL::fileURL(tree.folder(std::string("caf\xE9 \xFF")), true);
    controller->go(Destination::folder(odd));
    // Both the save and the later comparison depend on the pane having reached this folder, so the
    // test waits for it before opening the sheet.
    ASSERT_TRUE(test::waitUntil([&] { return controller->pane().location() == odd; }));
    saveThroughTheMenu(QStringLiteral("Odd"));
    const std::optional<Workspace> saved = services.workspaces().named(QStringLiteral("Odd"));
    ASSERT_TRUE(saved);
    // The first line of the help text writes bytes that are not valid UTF-8 as escapes: the single
    // byte E9 becomes the four characters \xE9.
    EXPECT_EQ(services.workspaces().help(*saved).section(QLatin1Char('\n'), 0, 0), QStringLiteral("caf\\xE9 \\xFF"));

    // The workspace's window has to be gone first. While it is open, choosing the workspace brings
    // it forward and would not read the stored path back.
    controller->close();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().empty(); }));
    controller = &delegate->openWindow(a);
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller->page().group()); }));
    choose(QStringLiteral("Odd"));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().size() == 2; }));
    BrowserWindowController* opened = delegate->windowControllers().back();
    // The paths are compared as bytes, so a stored name that had passed through a lossy text
    // conversion would fail here.
    EXPECT_EQ(opened->pane().location().path(), odd.path());
    EXPECT_EQ(opened->state().workspaceName, QStringLiteral("Odd"));

    // Open already and chosen from another window: it comes forward, and nothing is planned for
    // a second copy.
    backToTheWindow();
    choose(QStringLiteral("Odd"));
    // Checked straight after the choice, with no turn of the event loop between, so a plan that
    // had been started would still be seen.
    EXPECT_FALSE(dynamic_cast<WindowWorkspaces&>(services.workspaces()).isPlanning(QStringLiteral("Odd")));
    EXPECT_TRUE(test::waitUntil([&] { return test::isActive(opened->page().group()); }));
    EXPECT_EQ(delegate->windowControllers().size(), 2u);
}

// The saved frame needs a screen larger than the offscreen platform's 800 by 600; the child has
// one.
TEST(AppWorkspaceSize, ASavedWorkspaceComesBackAtTheSizeTheWindowWasSavedAt)
{
    test::TempTree tree;
    // The screen of 2560 by 1600 leaves room for the 1600 by 975 window that the child saves. On a
    // smaller screen the size could be cut down, and the comparison would tell nothing.
    const std::string config = tree.file("screen.json", R"({"screens": [{"name": "large", "x": 0, "y": 0,
        "width": 2560, "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    QProcessEnvironment env;
    env.insert(QStringLiteral("VF_TEST_PLATFORM"), QStringLiteral("offscreen:configfile=") + QString::fromStdString(config));
    // The platform is fixed when the application starts, so another screen needs another process.
    // The DISABLED_ prefix keeps the inner test out of ordinary runs, and it is named here
    // explicitly.
    const test::ChildResult child =
        test::runChild(QStringLiteral("AppWorkspaces.DISABLED_SizeInChild"), QStringLiteral("workspace-size"), env);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST_F(AppWorkspaces, DISABLED_SizeInChild)
{
    // Also covers a run that includes disabled tests: without the scenario there is no large
    // screen, so the test steps aside.
    if (test::childScenario() != QLatin1String("workspace-size"))
        GTEST_SKIP() << "runs in the child process of AppWorkspaceSize";
    const QSize saved(1600, 975);
    // If the chosen size were the default one, a window that ignored the saved size would pass as
    // well.
    ASSERT_NE(saved, WindowPage::contentSize);
    controller->page().group()->resize(saved);
    saveThroughTheMenu(QStringLiteral("Big"));
    EXPECT_EQ(services.workspaces().named(QStringLiteral("Big"))->size, saved);
    controller->close();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().empty(); }));

    // Another window, of another size, holds the saved window frame meanwhile.
    controller = &delegate->openWindow(b);
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller->page().group()); }));
    // A third size, neither the default nor the saved one. If the reopened window took its size
    // from the window in front, it would come up at 1000 by 700 and fail below.
    controller->page().group()->resize(1000, 700);
    choose(QStringLiteral("Big"));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().size() == 2; }));
    BrowserWindowController* opened = delegate->windowControllers().back();
    EXPECT_EQ(opened->pane().location().path(), a.path());
    // The size is read only once the window is on screen, since a window can still be resized
    // until it is shown.
    ASSERT_TRUE(test::waitUntil([&] { return opened->page().group()->isVisible(); }));
    EXPECT_EQ(opened->page().group()->size(), saved);
    EXPECT_NE(opened->page().group()->pos(), controller->page().group()->pos()) << "placed apart, cascaded";
}

// A loopback port on which nothing listens.
int closedPort()
{
    // The port in the address stays zero, so bind lets the kernel pick a free one and getsockname
    // reads back which it was. The socket never listens and is closed again, so a connection to
    // that port is refused at once and the test need not sit through a timeout.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    // The kernel fills in the port in network byte order, and callers expect an ordinary number.
    return ntohs(address.sin_port);
}

// Covers both ways a folder can be missing. B is deleted from a disk that is present, so it counts
// as gone and may be removed from the workspace; the third folder is on a disk that is absent, so
// it only counts as away and has to be kept.
TEST_F(AppWorkspaces, ReopeningReportsGoneAndAwayFoldersAndRemovesTheGoneOnes)
{
    controller->openTab(b);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().size() == 2; }));
    // Brings A's tab to the front, whichever tab openTab left there, so the menu is used from the
    // window that controller points to.
    controller->page().group()->setCurrentPage(controller->window());
    saveThroughTheMenu(QStringLiteral("Work"));
    // A third tab on a disk that is not connected.
    const QString away = QString::fromStdString(DiskOfPath::removableRoots().front()) + QStringLiteral("VfAway/x");
    Workspace stored = *services.workspaces().named(QStringLiteral("Work"));
    stored.tabs.push_back({away});
    // The modes run parallel to the tabs, so a new tab needs its own row here. The 2 is followed
    // through the rest of the test.
    stored.modes->push_back({2});
    services.workspaces().save(stored);
    std::filesystem::remove_all(tree.path("B"));

    std::vector<Alert> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        told.push_back(alert);
        // Index 1 is the second button, "Remove from Workspace".
        return std::optional<int>(1);
    });
    // Chosen in one of its own windows, the workspace opens again in their place.
    const QRect frame = controller->page().group()->geometry();
    choose(QStringLiteral("Work"));
    ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }));
    const QString home = QStringLiteral("Those panes show your home folder for now. Connect the disk, then open the "
                                        "workspace again.");
    EXPECT_EQ(told.front().message, QStringLiteral("Some folders in “Work” aren’t there anymore"));
    // The gone folders come first, then a blank line, then the away folders, with the note about
    // the home folder directly under them.
    EXPECT_EQ(told.front().informativeText,
              services.workspaces().list({SavedDestinations::pathText(b.path())}) + "\n\n"
                  + services.workspaces().list({away}) + "\n" + home);
    EXPECT_EQ(told.front().buttons, (QStringList {"OK", "Remove from Workspace"}));
    // Both kinds of missing folder are told in a single alert.
    ASSERT_EQ(told.size(), 1u);

    // Only the gone folder leaves the saved workspace; the away one stays, with its mode.
    ASSERT_TRUE(test::waitUntil([&] { return services.workspaces().named(QStringLiteral("Work"))->tabs.size() == 2; }));
    const std::optional<Workspace> after = services.workspaces().named(QStringLiteral("Work"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->tabs, (std::vector<QStringList> {{SavedDestinations::pathText(a.path())}, {away}}));
    // Removing B's tab moves the away tab from index 2 to index 1, and its mode has to move with
    // it. If only the tabs were shortened, this would read B's mode instead.
    EXPECT_EQ(after->mode(1, 0), 2);

    // The old windows went; the new ones belong to the workspace, in the old window's place.
    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().size() == 2; }));
    BrowserWindowController* first = delegate->windowControllers().front();
    BrowserWindowController* waiting = delegate->windowControllers().back();
    EXPECT_EQ(first->state().workspaceName, QStringLiteral("Work"));
    EXPECT_EQ(first->pane().location(), a);
    EXPECT_EQ(first->page().group()->size(), frame.size());
    // The pane keeps the stored path and mode 2 while it shows the home folder, so a later
    // reopening can still put the right folder there.
    EXPECT_EQ(waiting->pane().waiting, (WaitingFolder {away, 2, std::nullopt, std::nullopt, std::nullopt}));
    // The window that controller pointed to was closed when the workspace reopened, so the pointer
    // moves on to a living one.
    controller = first;
}

TEST_F(AppWorkspaces, AServerThatDoesNotConnectIsReportedWithNothingToRemove)
{
    RemoteServer server;
    server.id = RemoteServer::newUUIDText();
    server.name = QStringLiteral("build-box");
    server.host = QStringLiteral("127.0.0.1");
    server.user = QStringLiteral("me");
    // A port that refuses at once makes the connection fail quickly and without any login.
    server.port = closedPort();
    services.remote().servers().save(server);
    // The workspace names a folder inside the local copy of the server. That path is how a pane is
    // recognised as belonging to this server.
    const QString docs = SavedDestinations::pathText(services.remote().copies().top(server.id).path()) + "/docs";
    Workspace work;
    work.name = QStringLiteral("Work");
    work.tabs = {{docs}};
    services.workspaces().save(work);

    std::vector<Alert> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        told.push_back(alert);
        return std::optional<int>(0);
    });
    choose(QStringLiteral("Work"));
    ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told.front().message, QStringLiteral("Some servers in “Work” didn’t connect"));
    EXPECT_TRUE(told.front().informativeText.startsWith(QStringLiteral("build-box: "))) << told.front().informativeText.toStdString();
    // A single line: one server failed, and neither a gone nor an away folder is listed with it.
    EXPECT_FALSE(told.front().informativeText.contains(QLatin1Char('\n')));
    // With no folder gone there is nothing to take out of the workspace, so the alert has no
    // second button.
    EXPECT_EQ(told.front().buttons, QStringList {"OK"});
    // The pane shows the home folder and still waits for its server.
    BrowserWindowController* opened = delegate->windowControllers().back();
    ASSERT_NE(opened, controller);
    // The pane remembers the server by its id, which is what the second attempt below goes by.
    EXPECT_EQ(opened->pane().waiting->server, server.id);

    // Asked again from another window, the open workspace comes forward and tries its server
    // once more instead of opening a second copy.
    auto& workspaces = dynamic_cast<WindowWorkspaces&>(services.workspaces());
    // The first attempt has to be over before the workspace is chosen again. Otherwise the second
    // choice would meet a window that is still busy, and the second alert would not prove a new
    // attempt.
    ASSERT_TRUE(test::waitUntil([&] { return !workspaces.isBusy(opened); }));
    backToTheWindow();
    choose(QStringLiteral("Work"));
    // A second alert can only come from a second attempt, as the first one has ended. The window
    // count below then shows that the attempt used the open window.
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told.back().message, QStringLiteral("Some servers in “Work” didn’t connect"));
    EXPECT_EQ(delegate->windowControllers().size(), 2u);
    EXPECT_EQ(opened->pane().waiting->server, server.id);
    // Taken out again so that the record does not stay in the server list after the test.
    services.remote().servers().forget(server);
}

// Shares that mount where the test says, each when the test lets it; what the connection sheet
// said at each mount is kept.
struct FakeShares {
    std::map<QString, URL> mountsAt;   // address → the folder it mounts at
    bool held = false;                 // mounts wait until cancelled
    // One address for each call to mount, in order, so a test can see which shares were tried and
    // that none was tried twice.
    QStringList asked;
    QStringList lines;
    // Kept here and not in the coroutine, so the registrations last as long as this object does.
    std::vector<CancelToken::Registration> registrations;

    static QString sheetLine()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* sheet = qobject_cast<WorkspaceConnectController*>(top); sheet && sheet->isVisible())
                return sheet->label()->text();
        }
        return {};
    }
    // A static function with its arguments by value, because a coroutine outlives the call that
    // starts it: the parameters are kept in its frame, while the captures of a lambda coroutine
    // would go with the lambda. The object behind the shares pointer still has to live until the
    // mount ends.
    static QCoro::Task<std::optional<ServerConnection::Outcome>> mount(FakeShares* shares, QUrl url,
                                                                       std::shared_ptr<ServerConnection::Request> request)
    {
        shares->asked.push_back(url.toString());
        shares->lines.push_back(sheetLine());
        if (shares->held) {
            // Shared by the cancel callback and the waiting coroutine, as either may finish last.
            // Cancelling answers it, the wait below resumes, and the mount ends with no outcome,
            // which stands for "cancelled" and not for a failure.
            auto stopped = std::make_shared<OneShot<bool>>();
            shares->registrations.push_back(request->token().onCancel([stopped] { stopped->answer(true); }));
            auto nothing = [] {};
            co_await OneShot<bool>::wait(stopped, std::move(nothing));
            co_return std::nullopt;
        }
        // at() throws for an address the test did not list, so an unexpected share cannot pass as
        // mounted.
        co_return ServerConnection::Outcome(shares->mountsAt.at(url.toString()));
    }
    // Says that no share is mounted yet, so each one has to go through the mount above, and the
    // gvfs state of the machine running the test plays no part.
    static QCoro::Task<std::optional<URL>> notMounted(QUrl) { co_return std::nullopt; }

    // Replaces both hooks together. The lambda holds this object's address, so the object must
    // outlive any reconnection that is still running.
    void install(WindowWorkspaces& workspaces)
    {
        workspaces.reconnection.mount = [this](QUrl url, std::shared_ptr<ServerConnection::Request> request) {
            return mount(this, std::move(url), std::move(request));
        };
        workspaces.reconnection.mounted = &notMounted;
    }
};

TEST_F(AppWorkspaces, ASharedFolderComesBackWhereTheShareMountsNowAndAGoneOneIsRemoved)
{
    // Remembered at one mount point, the share mounts at another.
    const QString remembered = QStringLiteral("/run/vf-no-such-user/gvfs/smb-share:server=nas,share=projects");
    const URL now = URL::fileURL(tree.folder("projects-1"), true);
    tree.folder("projects-1/docs");
    tree.folder("projects-1/src");
    FakeShares shares;
    shares.mountsAt = {{QStringLiteral("smb://nas/projects"), now}};
    auto& workspaces = dynamic_cast<WindowWorkspaces&>(services.workspaces());
    shares.install(workspaces);
    Workspace work;
    work.name = QStringLiteral("Work");
    // Three panes are on the share and one is local. Only docs and src exist at the new mount
    // point, so "gone" is the one folder that can be missing after a successful mount.
    work.tabs = {{remembered + "/docs", remembered + "/src"}, {remembered + "/gone", SavedDestinations::pathText(a.path())}};
    work.modes = std::vector<std::vector<qint64>> {{1, 2}, {1, 0}};
    work.shares = std::map<QString, QString> {{remembered, QStringLiteral("smb://nas/projects")}};
    services.workspaces().save(work);

    std::vector<Alert> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        told.push_back(alert);
        return std::optional<int>(1);
    });
    choose(QStringLiteral("Work"));
    ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }));
    // Asked once although three panes need the share: the address is mounted once and its panes
    // are placed from that single result.
    EXPECT_EQ(shares.asked, QStringList {"smb://nas/projects"});
    EXPECT_EQ(shares.lines, QStringList {"Connecting to smb://nas/projects…"});
    EXPECT_EQ(told.front().message, QStringLiteral("Some folders in “Work” aren’t there anymore"));
    // The alert names the folder by its remembered path and not by the new mount point, so it
    // agrees with what the workspace has stored.
    EXPECT_EQ(told.front().informativeText, services.workspaces().list({remembered + "/gone"}));

    // Index 0 is the window the fixture opened; the two tabs of the workspace follow in order.
    ASSERT_EQ(delegate->windowControllers().size(), 3u);
    BrowserWindowController* first = delegate->windowControllers()[1];
    BrowserWindowController* second = delegate->windowControllers()[2];
    // The remembered mount point at the front of the path is exchanged for the present one:
    // ".../share=projects/docs" becomes ".../projects-1/docs".
    EXPECT_EQ(first->panes()[0]->location(), URL::fileURL(now.path() + "/docs", true));
    EXPECT_EQ(first->panes()[1]->location(), URL::fileURL(now.path() + "/src", true));
    EXPECT_EQ(first->panes()[0]->browser().modes().mode(), BrowserViewMode::grid);
    EXPECT_EQ(first->panes()[1]->browser().modes().mode(), BrowserViewMode::columns);
    EXPECT_FALSE(first->panes()[0]->waiting);

    // "Remove from Workspace" finds the gone folder by the path the workspace stores.
    ASSERT_TRUE(test::waitUntil([&] { return services.workspaces().named(QStringLiteral("Work"))->tabs[1].size() == 1; }));
    const Workspace after = *services.workspaces().named(QStringLiteral("Work"));
    EXPECT_EQ(after.tabs[1], QStringList {SavedDestinations::pathText(a.path())});
    // Reopening at another mount point does not rewrite the stored paths. They stay under the
    // remembered point, which is the key by which the share's address is found next time.
    EXPECT_EQ(after.tabs[0], work.tabs[0]);
    // Only the second tab lost a pane, so the mode of the first tab's second pane is still 2.
    EXPECT_EQ(after.mode(0, 1), 2);
    // With the gone folder only reported, its pane is not left waiting: a mounted share has
    // nothing more to deliver.
    EXPECT_FALSE(second->panes()[0]->waiting);
}

TEST_F(AppWorkspaces, CancellingTheSheetStopsTheMountAndTriesNothingElse)
{
    FakeShares shares;
    // A held mount does not finish by itself, so the sheet stays up and the test can cancel while
    // the first share is surely still under way.
    shares.held = true;
    auto& workspaces = dynamic_cast<WindowWorkspaces&>(services.workspaces());
    shares.install(workspaces);
    Workspace work;
    work.name = QStringLiteral("Work");
    std::map<QString, QString> remembered;
    // The names are in alphabetical order, so the order of the tabs and that of the map's keys
    // agree, and alpha is first either way.
    for (const char* name : {"alpha", "beta", "gamma"}) {
        const QString point = QStringLiteral("/run/vf-no-such-user/gvfs/smb-share:server=nas,share=") + name;
        remembered.emplace(point, QStringLiteral("smb://nas/") + name);
        work.tabs.push_back({point + "/docs"});
    }
    work.shares = remembered;
    services.workspaces().save(work);

    std::vector<Alert> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        told.push_back(alert);
        return std::optional<int>(0);
    });
    choose(QStringLiteral("Work"));
    // The first mount is held, so the count stays at one until Cancel. The sheet is looked for
    // only after this, when it must be on screen.
    ASSERT_TRUE(test::waitUntil([&] { return shares.asked.size() == 1; }));
    WorkspaceConnectController* sheet = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<WorkspaceConnectController*>(top); found && found->isVisible())
            sheet = found;
    }
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return FakeShares::sheetLine().isEmpty(); })) << "the sheet goes";
    // Still just alpha after the cancel: beta and gamma are never asked for, so Cancel ends the
    // whole reconnection and not only the mount in progress.
    EXPECT_EQ(shares.asked, QStringList {"smb://nas/alpha"});
    // The reconnection has ended once its windows are no longer busy.
    ASSERT_EQ(delegate->windowControllers().size(), 4u);
    // One starting window and one for each of the three shares. The starting one has no part in
    // the workspace and is passed over.
    for (BrowserWindowController* opened : delegate->windowControllers()) {
        if (opened == controller)
            continue;
        EXPECT_TRUE(test::waitUntil([&] { return !workspaces.isBusy(opened); }));
        EXPECT_TRUE(opened->pane().waiting.has_value());
    }
    EXPECT_TRUE(told.empty()) << "nothing gone, nothing away, and no problem once cancelled";
}

TEST_F(AppWorkspaces, TwoQuickRequestsOpenTheWorkspaceOnce)
{
    Workspace work;
    work.name = QStringLiteral("Work");
    work.tabs = {{SavedDestinations::pathText(b.path())}};
    services.workspaces().save(work);
    auto& workspaces = dynamic_cast<WindowWorkspaces&>(services.workspaces());
    choose(QStringLiteral("Work"));
    // The second choice comes before the event loop has had a chance to finish the first one's
    // plan. It has to find that plan by name and add nothing.
    choose(QStringLiteral("Work"));
    EXPECT_TRUE(workspaces.isPlanning(QStringLiteral("Work")));
    // The plan ends in a later turn of the event loop, so windows are counted only after it. A
    // second copy would make three: the starting window and two for the workspace.
    ASSERT_TRUE(test::waitUntil([&] { return !workspaces.isPlanning(QStringLiteral("Work")); }));
    ASSERT_EQ(delegate->windowControllers().size(), 2u);
    BrowserWindowController* opened = delegate->windowControllers().back();
    EXPECT_EQ(opened->pane().location(), b);
    EXPECT_EQ(opened->state().workspaceName, QStringLiteral("Work"));
}

} // namespace
} // namespace vf
