/*
 * Drives real browser windows on a temporary home and checks that sidebar and pane stay in step: a
 * clicked row changes the pane, and navigation in the pane moves the highlight. The fixture
 * prepares the folders and configuration first, then start() builds the preferences, transfer
 * queue and services that open() hands to a window. Windows borrow those services, so they have to
 * go before the program is replaced. Clicks and drops are sent as Qt events, and results that
 * arrive later are polled with waitUntil. The disk test stands apart from the fixture, since it
 * needs mounts of its own.
 */
#include "WindowView/BrowserWindowController.h"

#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "History/OperationLog.h"
#include "Places/PlaceChecks.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Sidebar/FolderTreeController.h"
#include "Sidebar/SidebarModel.h"
#include "Sidebar/SidebarViewController.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/OwnMountsProcess.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScreenshotFolder.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"
#include "Trash/Trash.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/Pane.h"
#include "TestSupport/SidebarRows.h"
#include "Search/SpotlightSearch.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/PaneSearch.h"
#include "WindowView/SearchScopeBar.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/WindowNavigator.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// A window on a home of the test's own with the user folders, and services that can be made
// again over the same preferences, as a restart would.
class WindowSidebarTest : public ::testing::Test {
protected:
    // The order matters: the trash and the config variable are set up from the tree, so the tree
    // is made first and removed last.
    test::TempTree tree;
    test::PrivateTrash trash {tree};
    test::ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("config")};

    struct Program {
        // Members are initialised in the order they are declared, not in the order written here.
        // Services come last because parts() takes the addresses of the queue and the visits,
        // which must exist by then.
        explicit Program(const QString& suite, const std::string& visitsFile)
            : defaults(std::make_shared<UserDefaults>(suite)), prefs(defaults, suite), visitsDefaults(QString::fromStdString(visitsFile)),
              visits(visitsDefaults), queue(prefs, ServiceAssembly::history(), CopyProviders()), services(test::assembled(parts()))
        {
        }
        std::shared_ptr<UserDefaults> defaults;
        Prefs prefs;
        UserDefaults visitsDefaults;
        Frecency visits;
        TransferQueue queue;
        BrowserServices services;

    private:
        BrowserServices::Parts parts()
        {
            // The pointers are borrowed. Queue and visits are declared before services and so
            // outlive them on destruction.
            BrowserServices::Parts p;
            p.transfers = &queue;
            p.visits = &visits;
            return p;
        }
    };

    // Declared after the tree and the config variable, so the program is destroyed while its files
    // and environment are still in place.
    std::unique_ptr<Program> program;

    void SetUp() override
    {
        for (const char* name : {"Desktop", "Documents", "Downloads", "Music"})
            tree.folder(std::string("home/") + name);
        // The folder locations are spelled with $HOME, so they resolve against whichever home is
        // in force. Written before start(), because the services look the places up while
        // starting.
        tree.file("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                                           "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
        start();
    }

    void start()
    {
        // The new program is built before the old one is released by the assignment. A test that
        // needs the old one gone first must reset it itself.
        program = std::make_unique<Program>(QString::fromStdString(tree.path("prefs")), tree.path("visits"));
        PlaceChecks& checks = program->services.places();
        ASSERT_TRUE(waitUntil([&] { return !checks.isChecking(); }));
        // A check begun during construction is allowed to end first. The explicit refresh then
        // looks at the folders as they are now, and the second wait makes its result ready for the
        // window.
        checks.refresh();
        ASSERT_TRUE(waitUntil([&] { return !checks.isChecking(); }));
    }

    std::unique_ptr<BrowserWindowController> open(const URL& location)
    {
        auto window = std::make_unique<BrowserWindowController>(location, std::nullopt, std::nullopt, program->services);
        window->page().showWindow();
        // Handles the events that showing the window has queued, so rows have their geometry
        // before a test clicks on them.
        QApplication::processEvents();
        return window;
    }

    URL home(const std::string& relative) const { return URL::fileURL(trash.home() + "/" + relative, true); }

    static const SidebarSection* section(const SidebarViewController& sidebar, const QString& id)
    {
        return test::SidebarRows::section(sidebar, id);
    }
    static QModelIndex rowTitled(const SidebarViewController& sidebar, const QString& id, const QString& title)
    {
        return test::SidebarRows::rowTitled(sidebar, id, title);
    }
    static bool clickRow(SidebarViewController& sidebar, const QString& id, const QString& title)
    {
        return test::SidebarRows::clickRow(sidebar, id, title);
    }
    // Gives the title of the first selected row, or an empty string when none is selected.
    // Comparing with "" thus tests for no highlight.
    static QString selected(const SidebarViewController& sidebar)
    {
        const QModelIndexList rows = sidebar.outline()->selectionModel()->selectedIndexes();
        return rows.isEmpty() ? QString() : rows.front().data().toString();
    }
    static bool dropOn(SidebarViewController& sidebar, const QPoint& at, const std::vector<URL>& urls)
    {
        // The events keep just a pointer to this data, so it must live until the drop has been
        // delivered.
        const std::unique_ptr<QMimeData> data(FileDrop::mimeData(urls, DragFacts::nextSequence()));
        QWidget* viewport = sidebar.outline()->viewport();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // Enter, move and drop are sent in the order a real drag delivers them. The view gets the
        // chance to accept the drag and work out the position before the drop, and the drop's
        // acceptance is the result.
        QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent dropped(QPointF(at), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropped);
        return dropped.isAccepted();
    }
};

TEST_F(WindowSidebarTest, ClickingAFavouriteShowsItInTheActivePaneAndHighlightsIt)
{
    auto window = open(home("Music"));
    SidebarViewController* sidebar = window->sidebar();
    ASSERT_NE(sidebar, nullptr);
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_EQ(window->split().sidebar(), sidebar);
    EXPECT_EQ(selected(*sidebar), "") << "Music is no favourite";

    const QModelIndex documents = rowTitled(*sidebar, "favorites", "Documents");
    ASSERT_TRUE(documents.isValid());
    QTest::mouseClick(sidebar->outline()->viewport(), Qt::LeftButton, {},
                      sidebar->outline()->visualRect(documents).center());
    // The destination changes before the folder has loaded, so the highlight is checked in between
    // and loading is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return window->pane().destination() == Destination::folder(home("Documents")); }));
    EXPECT_EQ(selected(*sidebar), "Documents");
    ASSERT_TRUE(waitUntil([&] { return window->pane().browser().loading().directory == home("Documents"); }));

    // Back to Music: the highlight follows what the pane shows.
    window->navigator().goBack();
    EXPECT_EQ(selected(*sidebar), "");
}

// Recents, Large Files, a tag's search and Duplicates are searches the pane runs.
TEST_F(WindowSidebarTest, SearchRowsSendThePaneToTheirSearch)
{
    auto window = open(home("Documents"));
    SidebarViewController* sidebar = window->sidebar();
    // Each row is clicked from wherever the previous one left the pane, so the table also covers
    // going from one search to another.
    const struct {
        const char* section;
        const char* row;
        Destination destination;
    } rows[] = {
        {"favorites", "Recents", Destination::recents()},
        {"insights", "Large Files", Destination::search("kind:file size:>500mb")},
        {"tags", "Red", Destination::search("tag:\"Red\"")},
        {"insights", "Duplicates", Destination::duplicates()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        ASSERT_TRUE(clickRow(*sidebar, row.section, row.row));
        EXPECT_EQ(window->pane().destination(), row.destination);
    }
}

// A tag's row lists the files that carry the tag, whichever program wrote it; the metadata search
// probes every file of the home here.
TEST_F(WindowSidebarTest, ATagRowListsTheFilesTaggedWithIt)
{
    const std::string homePath = trash.home();
    // One file has Red in a list and one has it in lower case, and both must match. The Blue file
    // shows that others are left out.
    const std::pair<const char*, const char*> tagged[] {
        {"Documents/plan.txt", "Red,Work"}, {"Music/hymn.txt", "red"}, {"Documents/other.txt", "Blue"}};
    for (const auto& [name, tags] : tagged) {
        const std::string path = homePath + "/" + name;
        QFile made(QString::fromStdString(path));
        ASSERT_TRUE(made.open(QIODevice::WriteOnly)) << path;
        made.close();
        // The length comes from strlen, so the attribute holds the text without a closing zero
        // byte.
        ASSERT_EQ(::setxattr(path.c_str(), "user.xdg.tags", tags, std::strlen(tags), 0), 0) << path;
    }
    auto window = open(home("Documents"));
    // Replaces the source of metadata candidates with a walk of the file tree, so the result does
    // not depend on an index. A search without a scope walks the whole test home.
    window->search().makeSearch = [this, homePath](Pane& pane) {
        PaneSearch::Sources sources;
        sources.metadataCandidates = [homePath](std::optional<URL> scope, CancelToken token)
            -> QCoro::Task<std::optional<std::vector<MetadataCandidate>>> {
            co_return SpotlightSearch::walk(scope ? scope->path() : homePath, token);
        };
        return std::make_unique<PaneSearch>(pane, program->services, std::move(sources), PaneSearch::Wait(),
                                            PaneSearch::Wait());
    };
    ASSERT_TRUE(clickRow(*window->sidebar(), "tags", "Red"));
    SearchScopeBar* bar = window->search().scopeBar();
    ASSERT_NE(bar, nullptr);
    const QString summary = QString::fromUtf8("2 results on this computer · Tagged “Red”");
    // The summary with its count of 2 is the sign that the search has finished. The longer limit
    // allows for probing each file.
    ASSERT_TRUE(waitUntil([&] { return bar->summaryLabel()->text() == summary; }, 20s))
        << bar->summaryLabel()->text().toStdString();
    EXPECT_TRUE(bar->isVisible());
    const QAbstractItemModel& listed = window->pane().browser().model();
    std::vector<QString> names;
    for (int row = 0; row < listed.rowCount(); ++row)
        names.push_back(listed.index(row, 0).data().toString());
    // Sorted because the order of the results is not what is being tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString> {"hymn.txt", "plan.txt"}));
}

// Desktop, Documents and Downloads are rows only while they exist; home always is.
TEST_F(WindowSidebarTest, UserFoldersAreRowsOnlyWhenTheyExist)
{
    // The services made in SetUp have already seen Desktop. Starting again makes them look afresh,
    // so the row is really decided by the folder's absence.
    ASSERT_EQ(::rmdir(home("Desktop").path().c_str()), 0);
    start();
    auto window = open(home("Music"));
    SidebarViewController* sidebar = window->sidebar();
    QStringList favorites;
    for (const auto& item : section(*sidebar, "favorites")->items)
        favorites << item->title;
    // The row "home" carries the name of the home folder. Music exists and is in user-dirs.dirs,
    // yet it gets no row.
    EXPECT_EQ(favorites, (QStringList {"Recents", "home", "Documents", "Downloads", "Applications"}));

    const QModelIndex downloads = rowTitled(*sidebar, "favorites", "Downloads");
    QTest::mouseClick(sidebar->outline()->viewport(), Qt::LeftButton, {},
                      sidebar->outline()->visualRect(downloads).center());
    ASSERT_TRUE(waitUntil([&] { return window->pane().browser().loading().directory == home("Downloads"); }));
}

TEST_F(WindowSidebarTest, AFolderDroppedBelowTheFirstRowBecomesAFavouriteThatSurvivesARestart)
{
    const std::string projects = tree.folder("Projects");
    {
        auto window = open(home("Music"));
        SidebarViewController* sidebar = window->sidebar();
        const QRect first = sidebar->outline()->visualRect(sidebar->model()->indexOf(section(*sidebar, "favorites")->items[0].get()));
        // A point just inside the lower edge of the first row counts as between rows, so the
        // folder is inserted at index 1. The centre of the row would mean dropping onto it.
        EXPECT_TRUE(dropOn(*sidebar, QPoint(first.center().x(), first.bottom() - 1), {URL::fileURL(projects, true)}));
        ASSERT_TRUE(waitUntil([&] { return section(*sidebar, "favorites")->items[1]->title == "Projects"; }));
        window->close();
    }
    // The window is already gone at the end of the block. Dropping the old program before start()
    // means that the new one can learn of Projects just from what was stored.
    program.reset();
    start();
    auto window = open(home("Music"));
    EXPECT_EQ(section(*window->sidebar(), "favorites")->items[1]->title, "Projects");
    window->go(Destination::folder(URL::fileURL(projects, true)));
    EXPECT_EQ(selected(*window->sidebar()), "Projects");
}

TEST_F(WindowSidebarTest, AFileDroppedOnTheTrashRowGoesToTheTrash)
{
    const std::string file = tree.file("home/Music/old song.mp3", "x");
    auto window = open(home("Music"));
    SidebarViewController* sidebar = window->sidebar();
    // Trash is expected to be the last row of its section. The check on the title stops the test
    // if another row takes that place, before a file is dropped on it.
    const QModelIndex trashRow = sidebar->model()->indexOf(section(*sidebar, "locations")->items.back().get());
    ASSERT_EQ(trashRow.data().toString(), "Trash");
    EXPECT_TRUE(dropOn(*sidebar, sidebar->outline()->visualRect(trashRow).center(), {URL::fileURL(file)}));
    // The move happens after the drop event returns, so the test waits for the file. Its info
    // entry is then checked without a wait and must already be there.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(trash.trashRoot() + "/files/old song.mp3"); }));
    EXPECT_TRUE(std::filesystem::exists(trash.trashRoot() + "/info/old song.mp3.trashinfo"));
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(waitUntil([&] { return sidebar->trashSymbol() == "trash.fill"; }));
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False covers a program that could not start, ran longer than a minute, crashed or returned a
    // code other than 0. Callers use that to skip when a tool is absent.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TEST(WindowSidebarMounts, AMountedDiskShowsInLocationsAndEjectsFromItsMenu)
{
    // The name must match the disabled test below exactly. That test does the work in a process
    // with its own mounts, and this one reports its skip reason or its output.
    const auto outcome = test::runWithOwnMounts("WindowSidebarMounts.DISABLED_LoopDisk");
    if (!outcome)
        GTEST_SKIP() << "mounting a disk of its own needs root and unshare -m";
    if (const auto why = outcome->skipped())
        GTEST_SKIP() << *why;
    EXPECT_TRUE(outcome->passed()) << outcome->output.toStdString();
}

// Runs only inside runWithOwnMounts: an ext4 image mounted at /media/$USER/Data shows in the
// window's Locations after the mount table's next change, and its menu's Eject unmounts it.
TEST(WindowSidebarMounts, DISABLED_LoopDisk)
{
    // Running disabled tests directly would otherwise mount over the /media of the machine itself.
    if (!test::mountsOwned())
        GTEST_SKIP();
    test::TempTree tree;
    const std::string image = tree.path("disk.img");
    // The image is an ordinary file, so -F is needed to make mkfs.ext4 accept something that is
    // not a block device.
    if (!run("truncate", {"-s", "16M", QString::fromStdString(image)})
        || !run("mkfs.ext4", {"-q", "-F", QString::fromStdString(image)}))
        GTEST_SKIP() << "Skipped: no mkfs.ext4";
    // An empty tmpfs covers whatever is under /media within this process's mounts, so the mkdir
    // calls below start from nothing and leave nothing on the disk.
    ASSERT_EQ(::mount("tmpfs", "/media", "tmpfs", 0, "mode=0755"), 0);
    const std::string user = ::getpwuid(::geteuid())->pw_name;
    const std::string point = "/media/" + user + "/Data";
    ASSERT_EQ(::mkdir(("/media/" + user).c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);

    test::PrivateTrash trash(tree);
    const QString suite = QString::fromStdString(tree.path("prefs"));
    // Built in the same order as in the fixture's Program: the queue and visits must exist before
    // services take pointers to them, and the window comes last.
    auto defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    UserDefaults visitsDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitsDefaults};
    TransferQueue queue {prefs, ServiceAssembly::history(), CopyProviders()};
    BrowserServices::Parts parts;
    parts.transfers = &queue;
    parts.visits = &visits;
    BrowserServices services {test::assembled(parts)};
    ASSERT_TRUE(waitUntil([&] { return !services.places().isChecking(); }));
    BrowserWindowController window(URL::fileURL(trash.home(), true), std::nullopt, std::nullopt, services);
    window.page().showWindow();
    SidebarViewController& sidebar = *window.sidebar();
    // The row is looked up anew on each call, because mounting and ejecting change the rows and an
    // index kept from before could be stale. An invalid index means the disk has no row.
    const auto dataRow = [&] {
        const SidebarSection* locations = nullptr;
        for (const auto& section : sidebar.sections())
            locations = section->id == "locations" ? section.get() : locations;
        for (const auto& item : locations->items) {
            // Targets that are not folders give a null URL and are passed over.
            if (const URL* url = item->target.folderURL(); url && url->path() == point)
                return sidebar.model()->indexOf(item.get());
        }
        return QModelIndex();
    };
    // The mount point already exists as a plain folder, so this shows that a folder there is not
    // enough to make a row.
    ASSERT_FALSE(dataRow().isValid());

    if (!run("mount", {"-o", "loop", QString::fromStdString(image), QString::fromStdString(point)}))
        GTEST_SKIP() << "Skipped: no loop device";
    ASSERT_TRUE(waitUntil([&] { return dataRow().isValid(); }, 20s));
    EXPECT_EQ(dataRow().data().toString(), "Data");
    EXPECT_EQ(dataRow().data(SidebarModel::SymbolRole).toString(), "externaldrive");

    QMenu menu;
    sidebar.menuNeedsUpdate(menu, dataRow());
    QAction* eject = nullptr;
    // The action is found by its full label, which includes the volume's title, so an entry for
    // another volume would not be triggered.
    for (QAction* action : menu.actions())
        eject = action->text() == QString::fromUtf8("Eject “Data”") ? action : eject;
    ASSERT_NE(eject, nullptr);
    eject->trigger();
    // Ejecting goes on after trigger() returns. The row's disappearance shows both that the
    // unmount happened and that the sidebar noticed it.
    EXPECT_TRUE(waitUntil([&] { return !dataRow().isValid(); }, 30s));
    // The window is closed before the last unmount, which is a cleanup for the case where ejecting
    // failed. Its result is ignored, since there may be nothing left to unmount.
    window.close();
    ::umount2(point.c_str(), MNT_DETACH);
}

TEST_F(WindowSidebarTest, TheTreeFaceFollowsThePaneAndOpensTheFolderChosenInIt)
{
    tree.folder("home/Documents/Letters/2024");
    // Set before the window opens, so the sidebar begins with the tree and does not have to switch
    // to it.
    program->prefs.setSidebarShowsTree(true);
    auto window = open(home("Documents/Letters/2024"));
    window->window()->resize(900, 520);
    SidebarViewController* sidebar = window->sidebar();
    FolderTreeController* folders = sidebar->folderTree();
    ASSERT_NE(folders, nullptr);
    EXPECT_TRUE(folders->isActive());
    EXPECT_EQ(sidebar->faces()->currentWidget(), folders->view());

    // The pane's folder is walked to and selected, three levels below home.
    auto selectedPath = [&] {
        // An empty string stands for no selection and also for several rows, so a match below
        // proves that exactly one folder is selected.
        const QModelIndexList rows = folders->view()->selectionModel()->selectedRows();
        return rows.size() == 1 ? folders->nodeAt(rows.front())->url.path() : std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return selectedPath() == home("Documents/Letters/2024").path(); }));
    // The user's id is in the name so that runs by different users do not write to the same
    // picture.
    const QString shot = test::screenshotFolder() + QStringLiteral("/vf-window-tree-%1.png").arg(::getuid());
    EXPECT_TRUE(window->window()->grab().save(shot));

    // Choosing a folder in the tree shows it in the pane.
    const auto music = folders->node(home("Music"));
    // Music can be found because the walk down to 2024 passed through home, whose folders are then
    // in the tree.
    ASSERT_TRUE(music);
    QTest::mouseClick(folders->view()->viewport(), Qt::LeftButton, {},
                      folders->view()->visualRect(folders->indexOf(music.get())).center());
    ASSERT_TRUE(waitUntil([&] { return window->pane().destination() == Destination::folder(home("Music")); }));
    EXPECT_EQ(selectedPath(), home("Music").path());

    // Back to the places: the tree stops working and the places outline shows again.
    program->prefs.setSidebarShowsTree(false);
    EXPECT_FALSE(folders->isActive());
    EXPECT_EQ(sidebar->faces()->currentWidget(), sidebar->outline());
}

} // namespace
} // namespace vf
