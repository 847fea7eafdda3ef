/*
 * Checks how a window's places become values that can be stored, and how stored values become
 * places again. It starts with single destinations, goes on to the panes of a window with their
 * modes, histories and waiting folders, and ends with workspaces and the plan for reopening one.
 * Saving yields nothing for a place that could not be reopened; restoring checks the value anew
 * and refuses what does not fit. The fixtures keep server, container and provider copies under one
 * temporary tree, so an ordinary local path can belong to one of them.
 */
#include "Browser/BrowserServices.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "Copies/CopyProviders.h"
#include "History/OperationLog.h"
#include "Places/ArchiveCache.h"
#include "Places/Places.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Records/Workspaces.h"
#include "Remote/RemoteServices.h"
#include "TestSupport/RemoteLayer.h"
#include "Support/DiskOfPath.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/FakeCopyStores.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Window/SavedDestinations.h"
#include "WindowFixture.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WorkspaceWindows.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowSnapshot.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace vf {
namespace {

using test::waitUntil;

const QString serverID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const QString deletedID = QStringLiteral("0B9B5E3E-6E6A-4C8A-9C58-3A1D2B7C4E11");

// The server copies below one root, a server's copy in the folder named by its id; `ids` are
// the saved servers (all named "files").
struct ServerCopies {
    explicit ServerCopies(URL root)
        : ids(std::make_shared<std::vector<QString>>())
        , store(std::make_shared<RemoteCopyStore>(root, [ids = ids](const QString& id) -> std::optional<RemoteServer> {
            // The list is read at each lookup, through a shared pointer, so ids put in after the
            // store is made count too. The fixture relies on this, as it fills the list in its
            // constructor's body.
            if (std::ranges::find(*ids, id) == ids->end())
                return std::nullopt;
            return RemoteServer {id, RemoteServer::Kind::sftp, QStringLiteral("files")};
        }))
    {
    }
    URL top(const QString& id) const { return store->top(id); }
    // Declared before store, whose initializer captures it; members are built in the order of
    // declaration.
    std::shared_ptr<std::vector<QString>> ids;
    std::shared_ptr<RemoteCopyStore> store;
};

// Container copies below one root.
class ContainerCopies final : public ContainerCopyStore {
public:
    explicit ContainerCopies(URL root) : m_root(std::move(root)) {}
    bool contains(const URL& url) const override { return test::isWithin(url, m_root); }
    std::optional<URL> root() const override { return m_root; }

private:
    URL m_root;
};

// Services whose copies lie in the test's tree: server copies under "servers" (one saved
// server), container copies under "containers", a provider's copy under "provider".
class SavedStateTest : public ::testing::Test {
protected:
    SavedStateTest()
    {
        *serverCopies->ids = {serverID, deletedID};
        // The services learn of one server here; deletedID is left out, so values that name it are
        // refused on restore.
        remote.setSaved({RemoteServer {serverID, RemoteServer::Kind::sftp, QStringLiteral("files"), QStringLiteral("h"), QStringLiteral("u")}});
    }

    // Declared first, so it is there before the members that make folders in it and goes after
    // them.
    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    UserDefaults visitsDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitsDefaults};
    std::shared_ptr<ServerCopies> serverCopies = std::make_shared<ServerCopies>(folder("servers"));
    std::shared_ptr<ContainerCopies> containers = std::make_shared<ContainerCopies>(folder("containers"));
    std::shared_ptr<test::FakeCopyProvider> provider = std::make_shared<test::FakeCopyProvider>(tree.folder("provider"));
    // The provider's and the containers' copies reach the services through this queue, as parts()
    // hands over no other member that was given them.
    TransferQueue queue {prefs, ServiceAssembly::history(), CopyProviders({provider}, containers)};
    // Over the same servers folder as serverCopies, so a path made with serverCopies->top is one
    // the services see as that server's copy.
    test::RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers")};
    // Declared last, because parts() hands out plain pointers to queue, visits and remote: those
    // must be built before the services and outlive them.
    BrowserServices services {test::assembled(parts())};

    // Also makes the folder, as path() does through it, so a test that wants it missing has to
    // remove it afterwards.
    URL folder(std::string_view relative) { return URL::fileURL(tree.folder(relative), true); }
    QString path(std::string_view relative) { return QString::fromStdString(folder(relative).path()); }

    std::optional<SavedDestination> capture(const Destination& destination)
    {
        return SavedDestinations::capture(destination, services);
    }
    std::optional<Destination> restore(const SavedDestination& saved)
    {
        return SavedDestinations::destination(saved, services);
    }

    // Arguments left out or given as {} stay absent, which differs from empty: saved("search") has
    // no query, while QString() as the last argument gives an empty one.
    static SavedDestination saved(const char* kind, std::optional<QString> path = {}, std::optional<QString> server = {},
                                  std::optional<QString> query = {})
    {
        return SavedDestination {QString::fromLatin1(kind), std::move(path), std::move(server), std::move(query)};
    }

private:
    BrowserServices::Parts parts()
    {
        BrowserServices::Parts p;
        p.transfers = &queue;
        p.visits = &visits;
        p.remote = &remote.services;
        return p;
    }
};

TEST_F(SavedStateTest, DestinationsAreCapturedByKind)
{
    const URL local = folder("work");
    // One slash and 4,095 letters make 4,096 bytes, the longest path that is saved.
    const std::string longest = "/" + std::string(4095, 'a');
    // The limit counts bytes in UTF-8: 4,097 characters of two bytes make 8,194 and are over it,
    // though 8,192 of one byte are not.
    const QString atLimit(8192, QLatin1Char('q'));
    // An expected value of nullopt means the place is not saved. A folder in a server's copy is
    // saved by the server's id and the path below its top, such as /docs/2024, and not by where
    // the copy lies on this disk, so the value does not depend on the local tree.
    const struct {
        const char* name;
        Destination destination;
        std::optional<SavedDestination> expected;
    } cases[] = {
        {"recents", Destination::recents(), saved("recents")},
        {"duplicates", Destination::duplicates(), saved("duplicates")},
        {"a search everywhere", Destination::search(QStringLiteral("report")), saved("search", {}, {}, QStringLiteral("report"))},
        {"a search in a folder", Destination::search(QStringLiteral("report"), local),
         saved("search", path("work"), {}, QStringLiteral("report"))},
        {"an empty query", Destination::search(QString()), std::nullopt},
        {"a query of 8,192 bytes", Destination::search(atLimit), saved("search", {}, {}, atLimit)},
        {"a query of 8,193 bytes", Destination::search(atLimit + QLatin1Char('q')), std::nullopt},
        {"a query of 4,097 two-byte characters", Destination::search(QString(4097, QChar(0xE9))), std::nullopt},
        {"a search in an archive's copy",
         Destination::search(QStringLiteral("report"), services.archiveCache().root().appendingPathComponent("key", true)), std::nullopt},
        {"a local folder", Destination::folder(local), saved("folder", path("work"))},
        {"a path of 4,096 bytes", Destination::folder(URL::fileURL(longest, true)),
         saved("folder", QString::fromStdString(longest))},
        {"a path of 4,097 bytes", Destination::folder(URL::fileURL(longest + "a", true)), std::nullopt},
        // The byte that is not UTF-8 is kept as a lone surrogate, so the folder comes back.
        {"a path that is not UTF-8", Destination::folder(URL::fileURL(std::string("/tmp/caf\xE9"), true)),
         saved("folder", SavedDestinations::pathText("/tmp/caf\xE9"))},
        {"a folder of a server's copy",
         Destination::folder(serverCopies->top(serverID).appendingPathComponent("docs", true).appendingPathComponent("2024", true)),
         saved("folder", QStringLiteral("/docs/2024"), serverID)},
        {"a server's top folder", Destination::folder(serverCopies->top(serverID)), saved("folder", QStringLiteral("/"), serverID)},
        {"a search in a server's folder",
         Destination::search(QStringLiteral("x"), serverCopies->top(serverID).appendingPathComponent("docs", true)),
         saved("search", QStringLiteral("/docs"), serverID, QStringLiteral("x"))},
        {"the server copy root outside any server", Destination::folder(folder("servers/stray")), std::nullopt},
        {"a container's copy", Destination::folder(folder("containers/web/etc")), std::nullopt},
        {"a provider's copy", Destination::folder(folder("provider/a")), std::nullopt},
        {"an address that is not a file", Destination::folder(URL::fromString(QStringLiteral("sftp://h/x"))), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(capture(c.destination), c.expected);
    }
}

TEST_F(SavedStateTest, SavedValuesAreRestoredOrRefused)
{
    const URL top = serverCopies->top(serverID);
    const QString query(8192, QLatin1Char('q'));
    // An unknown kind, or a field the kind does not use, makes the whole value refused: recents
    // with a path is not trimmed to recents. Limits hold here as on saving: a slash and 4,096
    // letters make 4,097 bytes, one too many. The lone surrogate from pathText turns back into the
    // byte E9, while the lone surrogate DC41 is refused. The path /docs/../../etc would climb out
    // of the server's folder.
    const struct {
        const char* name;
        SavedDestination saved;
        std::optional<Destination> expected;
    } cases[] = {
        {"a local folder", saved("folder", path("work")), Destination::folder(folder("work"))},
        {"a path that is not UTF-8", saved("folder", SavedDestinations::pathText("/tmp/caf\xE9")),
         Destination::folder(URL::fileURL(std::string("/tmp/caf\xE9"), true))},
        {"a lone surrogate that stands for no byte", saved("folder", QStringLiteral("/tmp/a") + QChar(0xDC41)), std::nullopt},
        {"a folder without a path", saved("folder"), std::nullopt},
        {"a relative path", saved("folder", QStringLiteral("work")), std::nullopt},
        {"a path of 4,097 bytes", saved("folder", QStringLiteral("/") + QString(4096, QLatin1Char('a'))), std::nullopt},
        {"a path with a zero byte", saved("folder", QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b")), std::nullopt},
        {"a local path inside a provider's copy", saved("folder", path("provider/a")), std::nullopt},
        {"a local path inside a container's copy", saved("folder", path("containers/web")), std::nullopt},
        {"a local path inside the server copies", saved("folder", path("servers")), std::nullopt},
        // The copy tree of the server need not exist: the server is still saved.
        {"a server folder", saved("folder", QStringLiteral("/docs/2024"), serverID),
         Destination::folder(top.appendingPathComponent("docs", true).appendingPathComponent("2024", true))},
        {"a server's top", saved("folder", QStringLiteral("/"), serverID), Destination::folder(top)},
        {"a server that was deleted", saved("folder", QStringLiteral("/docs"), deletedID), std::nullopt},
        {"a server id in lower case", saved("folder", QStringLiteral("/docs"), serverID.toLower()), std::nullopt},
        {"a server id that is no id", saved("folder", QStringLiteral("/docs"), QStringLiteral("files")), std::nullopt},
        {"a server path with ..", saved("folder", QStringLiteral("/docs/../../etc"), serverID), std::nullopt},
        {"a relative server path", saved("folder", QStringLiteral("docs"), serverID), std::nullopt},
        {"a search everywhere", saved("search", {}, {}, QStringLiteral("report")), Destination::search(QStringLiteral("report"))},
        {"a search in a folder", saved("search", path("work"), {}, QStringLiteral("report")),
         Destination::search(QStringLiteral("report"), folder("work"))},
        {"a search in a server's folder", saved("search", QStringLiteral("/docs"), serverID, QStringLiteral("x")),
         Destination::search(QStringLiteral("x"), top.appendingPathComponent("docs", true))},
        {"a search in a relative folder", saved("search", QStringLiteral("work"), {}, QStringLiteral("x")), std::nullopt},
        {"a search without a query", saved("search"), std::nullopt},
        {"a search with an empty query", saved("search", {}, {}, QString()), std::nullopt},
        {"a query of 8,192 bytes", saved("search", {}, {}, query), Destination::search(query)},
        {"a query of 8,193 bytes", saved("search", {}, {}, query + QLatin1Char('q')), std::nullopt},
        {"recents", saved("recents"), Destination::recents()},
        {"recents with a path", saved("recents", QStringLiteral("/tmp")), std::nullopt},
        {"duplicates", saved("duplicates"), Destination::duplicates()},
        {"duplicates with a query", saved("duplicates", {}, {}, QStringLiteral("x")), std::nullopt},
        {"duplicates with a server", saved("duplicates", {}, serverID), std::nullopt},
        {"an empty kind", saved("", path("work")), std::nullopt},
        {"an unknown kind", saved("trash", path("work")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restore(c.saved), c.expected);
    }
}

// A shown window on these services, listed.
class SavedWindowTest : public SavedStateTest {
protected:
    void SetUp() override
    {
        tree.file("A/x", "x");
        tree.file("B/y", "y");
        window = test::openWindow(folder("A"), services);
        // The first listing must be done, or it could still be running while a test changes modes,
        // histories and places.
        ASSERT_TRUE(waitUntil([&] { return window->pane().browser().loading().isLoaded; }));
    }

    // at() throws for a pane that is not open instead of reading past the end.
    Pane& pane(std::size_t i) const { return *window->panes().at(i); }

    // A member of the derived fixture, so the window is destroyed before the services and
    // preferences it uses.
    std::unique_ptr<BrowserWindowController> window;
};

TEST_F(SavedWindowTest, TheSnapshotSavesWaitingFoldersAndContainerCopiesAsHome)
{
    window->dualPane().toggle(folder("containers/web/etc"));
    ASSERT_EQ(window->panes().size(), 2u);
    // A container's copy cannot be saved, so the second pane is written as the home folder, which
    // keeps one entry for each pane.
    EXPECT_EQ(window->state().snapshot(), (QStringList {path("A"), QString::fromStdString(Places::home().path())}));
    EXPECT_EQ(window->state().snapshotModes(), (std::vector<qint64> {0, 0}));

    // The fields are, in order, the folder's path, its view mode, the mount point, the share's
    // address and the server's id. While a pane waits, its waiting path is saved in place of the
    // folder it shows.
    pane(0).waiting = WaitingFolder {QStringLiteral("/media/u/Backup/x"), 2, std::nullopt, std::nullopt, std::nullopt};
    pane(1).waiting = WaitingFolder {QStringLiteral("/mnt/share/y"), std::nullopt, QStringLiteral("/mnt/share"),
                                     QStringLiteral("smb://h/share"), std::nullopt};
    EXPECT_EQ(window->state().snapshot(), (QStringList {QStringLiteral("/media/u/Backup/x"), QStringLiteral("/mnt/share/y")}));
    // A waiting pane without a recorded mode gives its view's mode.
    EXPECT_EQ(window->state().snapshotModes(), (std::vector<qint64> {2, 0}));
    EXPECT_EQ(window->state().waitingShares(), (std::map<QString, QString> {{QStringLiteral("/mnt/share"), QStringLiteral("smb://h/share")}}));

    // A later pane on the same mount point wins; a waiting folder without an address gives no share.
    pane(0).waiting = WaitingFolder {QStringLiteral("/mnt/share/z"), std::nullopt, QStringLiteral("/mnt/share"),
                                     QStringLiteral("smb://other/share"), std::nullopt};
    EXPECT_EQ(window->state().waitingShares(), (std::map<QString, QString> {{QStringLiteral("/mnt/share"), QStringLiteral("smb://h/share")}}));
    pane(1).waiting = WaitingFolder {QStringLiteral("/mnt/share/y"), std::nullopt, QStringLiteral("/mnt/share"),
                                     std::nullopt, std::nullopt};
    EXPECT_EQ(window->state().waitingShares(), (std::map<QString, QString> {{QStringLiteral("/mnt/share"), QStringLiteral("smb://other/share")}}));

    // Going anywhere ends the wait.
    window->go(Destination::folder(folder("B")), &pane(1));
    EXPECT_FALSE(pane(1).waiting.has_value());
}

TEST_F(SavedWindowTest, NavigationKeepsTheLatestHundredCapturableEntriesInOrder)
{
    std::vector<Destination> back;
    for (int i = 0; i < 150; ++i)
        back.push_back(Destination::folder(URL::fileURL("/tmp/f" + std::to_string(i), true)));
    // Entries that cannot be saved are left out where they stood.
    back[120] = Destination::search(QString());
    back[130] = Destination::folder(folder("provider/a"));
    pane(0).history.back = back;
    pane(0).history.forward = {Destination::recents(), Destination::folder(folder("containers/x")), Destination::folder(folder("B"))};

    const std::vector<SavedNavigation> navigation = window->state().snapshotNavigation();
    ASSERT_EQ(navigation.size(), 1u);
    EXPECT_EQ(navigation[0].current, saved("folder", path("A")));
    // The cut to a hundred comes before unsavable entries are dropped: f50 to f149 are 100
    // entries, and without 120 and 130 there are 98. Older ones are not brought in to fill the
    // gaps.
    ASSERT_EQ(navigation[0].back.size(), 98u);
    EXPECT_EQ(navigation[0].back.front(), saved("folder", QStringLiteral("/tmp/f50")));
    EXPECT_EQ(navigation[0].back[69], saved("folder", QStringLiteral("/tmp/f119")));
    // Index 69 is f119 (50 + 69); f120 is left out, so index 70 is f121.
    EXPECT_EQ(navigation[0].back[70], saved("folder", QStringLiteral("/tmp/f121")));
    EXPECT_EQ(navigation[0].back.back(), saved("folder", QStringLiteral("/tmp/f149")));
    EXPECT_EQ(navigation[0].forward, (std::vector<SavedDestination> {saved("recents"), saved("folder", path("B"))}));

    // A current destination that cannot be saved is left out.
    window->go(Destination::folder(folder("provider/a")));
    // The pane still gets its entry in the list, with the current place absent.
    EXPECT_FALSE(window->state().snapshotNavigation()[0].current.has_value());
}

TEST_F(SavedWindowTest, ModesApplyPaneByPaneAndUnknownNumbersAreIgnored)
{
    window->dualPane().toggle(folder("B"));
    ASSERT_EQ(window->panes().size(), 2u);
    const auto modes = [&] {
        return std::pair {pane(0).browser().modes().mode(), pane(1).browser().modes().mode()};
    };
    using M = BrowserViewMode;
    // The numbers stand for 0 list, 1 grid, 2 columns, 3 treemap and 4 gallery. A list shorter
    // than the panes leaves the rest as they are.
    window->state().applyModes({1});
    EXPECT_EQ(modes(), std::pair(M::grid, M::list));
    // 7 is no mode, so the first pane stays on grid while the second still gets its own number.
    window->state().applyModes({7, 2});
    EXPECT_EQ(modes(), std::pair(M::grid, M::columns));
    window->state().applyModes({std::nullopt, -1});
    EXPECT_EQ(modes(), std::pair(M::grid, M::columns));
    // The third number has no pane and is ignored.
    window->state().applyModes({4, 3, 0});
    EXPECT_EQ(modes(), std::pair(M::gallery, M::treemap));
    window->state().applyModes({0});
    EXPECT_EQ(modes(), std::pair(M::list, M::treemap));
    // A restore does not change the preferred mode.
    EXPECT_EQ(prefs.viewMode(), 0);
    EXPECT_EQ(window->state().snapshotModes(), (std::vector<qint64> {0, 3}));
}

TEST_F(SavedWindowTest, RestoringNavigationReplacesHistoriesAndShowsSavedResults)
{
    window->dualPane().toggle(folder("B"));
    ASSERT_EQ(window->panes().size(), 2u);
    const URL top = serverCopies->top(serverID);
    // The fields are the path, the mode, the waiting folder, the navigation and whether the pane
    // is active.
    WorkspacePlan::Pane left {path("A"), std::nullopt, std::nullopt, SavedNavigation {}, false};
    left.navigation->current = saved("recents");
    // Two of the four come back: the second names a deleted server and the last has a relative
    // path.
    left.navigation->back = {saved("folder", QStringLiteral("/tmp/one")), saved("folder", QStringLiteral("/x"), deletedID),
                             saved("folder", QStringLiteral("/docs"), serverID), saved("folder", QStringLiteral("relative"))};
    left.navigation->forward = {saved("duplicates", QStringLiteral("/extra")), saved("search", {}, {}, QStringLiteral("q"))};
    // The right pane is opened at its folder already: a saved folder takes it nowhere.
    WorkspacePlan::Pane right {path("B"), std::nullopt, std::nullopt, SavedNavigation {saved("folder", path("A")), {}, {}}, false};
    right.navigation->back = {saved("folder", QStringLiteral("/tmp/two"))};

    window->state().restoreNavigation({left, right});
    // Restoring does not add the place that is left, as an ordinary visit does: A is not in the
    // list, though the pane moves from A to recents.
    EXPECT_EQ(pane(0).history.back, (std::vector<Destination> {Destination::folder(URL::fileURL("/tmp/one", true)),
                                                                Destination::folder(top.appendingPathComponent("docs", true))}));
    EXPECT_EQ(pane(0).history.forward, (std::vector<Destination> {Destination::search(QStringLiteral("q"))}));
    EXPECT_EQ(pane(0).destination(), Destination::recents());
    EXPECT_EQ(pane(1).history.back, (std::vector<Destination> {Destination::folder(URL::fileURL("/tmp/two", true))}));
    EXPECT_EQ(pane(1).destination(), Destination::folder(folder("B")));
    // No pane was marked active: the active pane stays.
    EXPECT_EQ(&window->pane(), &pane(0));
}

TEST_F(SavedWindowTest, AWaitingPaneGetsItsHistoryButStaysWhereItIs)
{
    pane(0).waiting = WaitingFolder {QStringLiteral("/media/u/Backup"), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // The saved current is recents, which would move a pane that does not wait, as the test above
    // shows.
    WorkspacePlan::Pane plan {QStringLiteral("/media/u/Backup"), std::nullopt, pane(0).waiting,
                              SavedNavigation {saved("recents"), {saved("folder", path("B"))}, {}}, true};
    window->state().restoreNavigation({plan});
    EXPECT_EQ(pane(0).history.back, (std::vector<Destination> {Destination::folder(folder("B"))}));
    EXPECT_EQ(pane(0).destination(), Destination::folder(folder("A")));
    EXPECT_TRUE(pane(0).waiting.has_value());

    // A saved current destination on a server is left to the server's connection.
    pane(0).waiting.reset();
    plan.navigation->current = saved("search", QStringLiteral("/docs"), serverID, QStringLiteral("x"));
    window->state().restoreNavigation({plan});
    EXPECT_EQ(pane(0).destination(), Destination::folder(folder("A")));
}

TEST_F(SavedWindowTest, ThePaneMarkedActiveIsFocused)
{
    window->dualPane().toggle(folder("B"));
    ASSERT_EQ(window->panes().size(), 2u);
    ASSERT_EQ(&window->pane(), &pane(0));
    // No navigation at all, so the calls below can change nothing but which pane is active.
    const WorkspacePlan::Pane plain {path("A"), std::nullopt, std::nullopt, std::nullopt, false};
    WorkspacePlan::Pane active = plain;
    active.active = true;

    // An index beyond the window's panes moves nothing.
    window->state().restoreNavigation({plain, plain, active});
    EXPECT_EQ(&window->pane(), &pane(0));
    window->state().restoreNavigation({plain, active});
    // The active pane is read at once; keyboard focus may come later through the event loop, so
    // that check waits.
    EXPECT_EQ(&window->pane(), &pane(1));
    EXPECT_TRUE(waitUntil([&] { return pane(1).browser().modes().focusView()->hasFocus(); }));
    // The first pane marked active wins.
    window->state().restoreNavigation({active, active});
    EXPECT_EQ(&window->pane(), &pane(0));
}

TEST_F(SavedWindowTest, NavigatingAPaneToAFolderThatCameBack)
{
    window->dualPane().toggle(folder("A"));
    ASSERT_EQ(window->panes().size(), 2u);
    pane(1).waiting = WaitingFolder {path("B"), 1, std::nullopt, std::nullopt, std::nullopt};

    // With two panes, positions 0 and 1 are valid; 2 and -1 are ignored.
    window->state().navigatePane(2, folder("B"), std::nullopt);
    window->state().navigatePane(-1, folder("B"), std::nullopt);
    EXPECT_EQ(pane(1).destination(), Destination::folder(folder("A")));

    // The address ends in /./ and still has to come out as plain B. The last argument is the mode,
    // 1 for grid, and applies to this pane alone.
    window->state().navigatePane(1, URL::fileURL(path("B") + QStringLiteral("/./"), true), 1);
    EXPECT_EQ(pane(1).destination(), Destination::folder(folder("B")));
    // The folder the pane showed while waiting is not added to its history.
    EXPECT_TRUE(pane(1).history.back.empty());
    EXPECT_FALSE(pane(1).waiting.has_value());
    EXPECT_EQ(pane(1).browser().modes().mode(), BrowserViewMode::grid);
    EXPECT_EQ(pane(0).browser().modes().mode(), BrowserViewMode::list);

    window->close();
    // The controller is still there after close, but a closed window takes no navigation.
    window->state().navigatePane(0, folder("B"), std::nullopt);
    EXPECT_EQ(pane(0).destination(), Destination::folder(folder("A")));
}

TEST_F(SavedWindowTest, AWorkspaceTakesTheTabsOfAWindow)
{
    window->dualPane().toggle(folder("B"));
    window->dualPane().focusOtherPane();
    pane(0).history.back = {Destination::folder(folder("B"))};
    window->state().applyModes({std::nullopt, 1});
    const Workspace taken = WorkspaceWindows::workspace(QStringLiteral("Work"), {window.get()}, true);
    EXPECT_EQ(taken.name, QStringLiteral("Work"));
    // One window gives one tab, and the tab lists its panes' folders; modes and navigation are
    // nested the same way, by tab and then by pane.
    EXPECT_EQ(taken.tabs, (std::vector<QStringList> {{path("A"), path("B")}}));
    EXPECT_EQ(taken.modes, (std::vector<std::vector<qint64>> {{0, 1}}));
    EXPECT_EQ(taken.activePanes, (std::vector<qint64> {1}));
    EXPECT_EQ(taken.selectedTab, 0);
    ASSERT_TRUE(taken.navigation.has_value());
    ASSERT_EQ(taken.navigation->size(), 1u);
    ASSERT_EQ(taken.navigation->front().size(), 2u);
    EXPECT_EQ(taken.navigation->front()[0].back, (std::vector<SavedDestination> {saved("folder", path("B"))}));
    // No pane waits for a share, so the list of shares is absent, not empty.
    EXPECT_FALSE(taken.shares.has_value());
    ASSERT_TRUE(taken.saved.has_value());
    // The time is compared in UTC, and a minute either way allows for a slow run.
    EXPECT_LE(std::abs(taken.saved->secsTo(QDateTime::currentDateTimeUtc())), 60);
    // The last argument asks for navigation; with false it is left out entirely.
    EXPECT_FALSE(WorkspaceWindows::workspace(QString(), {window.get()}, false).navigation.has_value());
}

TEST_F(SavedWindowTest, AFolderThatWouldNotComeBackIsTakenAsHomeOnlyWithNavigation)
{
    const URL copied = URL::fileURL(tree.folder("provider/inside"), true);
    window->dualPane().toggle(copied);
    ASSERT_EQ(window->panes().size(), 2u);
    // Guards the premise: if this folder could be saved, both forms below would be the same.
    ASSERT_FALSE(capture(Destination::folder(copied))) << "a copy that cannot be reopened";
    const QString home = SavedDestinations::pathText(Places::home().path());
    const QString inside = SavedDestinations::pathText(copied.path());

    // Without navigation the path is taken as it stands, even though it could not be reopened, and
    // the active pane and selected tab are left out too.
    const Workspace plain = WorkspaceWindows::workspace(QStringLiteral("Work"), {window.get()}, false);
    EXPECT_EQ(plain.tabs, (std::vector<QStringList> {{path("A"), inside}}));
    EXPECT_FALSE(plain.activePanes.has_value());
    EXPECT_FALSE(plain.selectedTab.has_value());
    EXPECT_EQ(WorkspaceWindows::workspace(QStringLiteral("Work"), {window.get()}, true).tabs,
              (std::vector<QStringList> {{path("A"), home}}));

    // A waiting pane keeps its waiting folder either way.
    pane(1).waiting = WaitingFolder {inside, 1, std::nullopt, std::nullopt, std::nullopt};
    // The same path that was replaced by home above is kept here because the pane waits for it.
    EXPECT_EQ(WorkspaceWindows::workspace(QStringLiteral("Work"), {window.get()}, true).tabs,
              (std::vector<QStringList> {{path("A"), inside}}));
    EXPECT_EQ(WorkspaceWindows::workspace(QString(), {}, true).selectedTab, 0);
}

// Saved workspaces the test lists.
class ListedWorkspaces final : public Workspaces {
public:
    using Workspaces::Workspaces;
    std::vector<Workspace> listed;
    std::vector<Workspace> all() const override { return listed; }
};

TEST_F(SavedStateTest, AWorkspaceIsFoundByItsNameIgnoringCase)
{
    ListedWorkspaces workspaces {services.preferences()};
    workspaces.listed.resize(2);
    workspaces.listed[0].name = QStringLiteral("Home");
    workspaces.listed[1].name = QStringLiteral("work");
    ASSERT_TRUE(workspaces.named(QStringLiteral("Work")).has_value());
    // The name comes back as stored, not as asked for.
    EXPECT_EQ(workspaces.named(QStringLiteral("Work"))->name, QStringLiteral("work"));
    // The whole name has to match; a stored name that is just its beginning does not.
    EXPECT_FALSE(workspaces.named(QStringLiteral("Works")).has_value());
}

TEST_F(SavedStateTest, APlanWaitsForServersAndDisksAndDropsWhatIsGone)
{
    // A disk name below the first folder where removable disks appear, with no such disk there:
    // its folders count as offline, not as missing.
    const QString disk = QString::fromStdString(DiskOfPath::removableRoots().front()) + QStringLiteral("VfNoSuchDisk");
    const QString onServer = QString::fromStdString(serverCopies->top(serverID).path()) + QStringLiteral("/docs");
    Workspace workspace;
    // path() makes each folder it names, so gone is removed again below, before the plan looks.
    // The tabs then hold one live and one missing folder, one missing folder, and two that have to
    // wait.
    workspace.tabs = {{path("A"), path("gone")}, {path("gone")}, {onServer, disk + QStringLiteral("/x")}};
    std::filesystem::remove(tree.path("gone"));
    // Modes, like tabs, are held by tab and then by pane, and activePanes has one position for
    // each tab.
    workspace.modes = std::vector<std::vector<qint64>> {{0, 0}, {0}, {1, 2}};
    workspace.activePanes = std::vector<qint64> {0, 0, 1};
    workspace.selectedTab = 2;

    const WorkspaceWindows windows(services);
    EXPECT_EQ(windows.patience(), std::chrono::seconds(2));
    const WorkspacePlan plan = test::runTask(windows.plan(workspace));
    // The second tab had nothing but a missing folder, so it goes as a whole and three tabs become
    // two.
    ASSERT_EQ(plan.tabs.size(), 2u);
    EXPECT_EQ(plan.tabs[0], (std::vector<WorkspacePlan::Pane> {{path("A"), 0, std::nullopt, std::nullopt, true}}));
    ASSERT_EQ(plan.tabs[1].size(), 2u);
    // A server's folder waits for its server, whose id is noted, and takes its mode of 1 along,
    // though the path itself lies in the local tree.
    EXPECT_EQ(plan.tabs[1][0].waiting, (WaitingFolder {onServer, 1, std::nullopt, std::nullopt, serverID}));
    EXPECT_EQ(plan.tabs[1][1].waiting, (WaitingFolder {disk + QStringLiteral("/x"), 2, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(plan.tabs[1][1].active);
    // Tab 2 was selected; with tab 1 dropped before it, the selection moves to 1 so that it still
    // means the same tab.
    EXPECT_EQ(plan.selectedTab, 1);
    // Listed once for each pane that wanted it, so the same path stands twice.
    EXPECT_EQ(plan.missing, (QStringList {path("gone"), path("gone")}));
    // The server's folder waits too but is not counted as offline.
    EXPECT_EQ(plan.offline, (QStringList {disk + QStringLiteral("/x")}));
}

} // namespace
} // namespace vf
