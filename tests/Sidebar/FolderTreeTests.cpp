/*
 * Drives the folder tree's model and view over real folders, from building the roots through
 * loading, refreshing and revealing to drops and menus. Most tests follow one pattern: make
 * folders, call make(), trigger an action, wait for the state it should lead to, then assert.
 * Where the moment in between matters, the folder's read is held and released later. Nodes are
 * compared as shared pointers, which tells a node that was kept from a new one with the same
 * title, and recorded watches show which folders the tree still follows.
 */
#include "FolderTreeFixture.h"

#include "Browser/BrowserServices.h"
#include "Places/Places.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/ScreenshotFolder.h"
#include "Trash/Trash.h"
#include "Views/DragFacts.h"
#include "Views/SpringLoader.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>

namespace vf::test {
namespace {

using Kind = FolderNode::Kind;

// Separators become dashes, so a comparison covers the grouping as well as the texts.
std::vector<QString> menuTexts(QMenu& menu)
{
    std::vector<QString> out;
    for (QAction* action : menu.actions())
        out.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// Gives null when no item has the text; the callers trigger the result directly, so the text has
// to be in the menu.
QAction* menuItem(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// --- roots

TEST_F(FolderTreeTest, RootsComeInTheirOrderWithoutDuplicatePaths)
{
    const std::string data = tree.folder("media/Data");
    tree.folder("home/a");
    fakePlaces.volumes = {volume("Data", data, "externaldrive")};
    remote.setSaved({savedServer("S1", "Alpha", RemoteServer::Kind::sftp), savedServer("S2", "Bucket", RemoteServer::Kind::s3)});
    containers.setKnown(true);
    auto& model = make(false);
    // Two of these repeat the paths of home and of the Data volume and must vanish, leaving
    // "Cloud" as the single new root. They are set before activation, so the first build of the
    // roots has them.
    model.setCloudFolders({{URL::fileURL(pathIn("cloud"), true), QStringLiteral("Cloud")},
                           {URL::fileURL(home(), true), QStringLiteral("Home again")},
                           {URL::fileURL(data, true), QStringLiteral("Data again")}});
    model.setActive(true);
    waitLoaded(model.roots().front());

    EXPECT_EQ(titles(model.roots()),
              (std::vector<QString> {QStringLiteral("home"), QStringLiteral("Data"), QStringLiteral("Cloud"),
                                     QStringLiteral("Alpha"), QStringLiteral("Bucket"), QStringLiteral("Containers"),
                                     QStringLiteral("Trash")}));
    std::vector<std::pair<Kind, QString>> kinds;
    // The two servers have the same kind of node but different symbols, depending on the kind of
    // server.
    for (const auto& root : model.roots())
        kinds.emplace_back(root->kind, root->symbol);
    EXPECT_EQ(kinds, (std::vector<std::pair<Kind, QString>> {
                         {Kind::folder, QStringLiteral("house")},
                         {Kind::folder, QStringLiteral("externaldrive")},
                         {Kind::folder, QStringLiteral("icloud")},
                         {Kind::server, QStringLiteral("server.rack")},
                         {Kind::server, QStringLiteral("externaldrive.connected.to.line.below")},
                         {Kind::containers, QStringLiteral("shippingbox")},
                         {Kind::trash, QStringLiteral("trash")}}));
    // A server's root points to the folder named by the server's ID under the servers folder.
    EXPECT_EQ(model.roots()[3]->url.path(), pathIn("servers/" + serverID("S1").toStdString()));
    EXPECT_EQ(model.roots()[6]->url.path(), Trash::homePath());
    // Home is read and expanded on every rebuild; the others wait.
    EXPECT_TRUE(expanded(model.roots()[0]));
    EXPECT_FALSE(model.roots()[1]->children.has_value());
}

TEST_F(FolderTreeTest, ServersAndContainersComeAndGoAsSingleRows)
{
    tree.folder("home/a/inner");
    auto& model = make();
    const auto home = model.roots().front();
    ASSERT_TRUE(waitUntil([&] { return expanded(home); }));
    ASSERT_TRUE(watching->watched.contains(this->home()));
    // The spies start once home has opened, so its own rows are not counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // The two changes travel by different centres: servers by the one of the remote services,
    // containers by the shared one.
    auto serversChanged = [&] { remote.services.notifications().post(QLatin1String(RemoteServices::serversChanged)); };
    auto containersChanged = [&] { NotificationCenter::shared().post(QStringLiteral("VellFilesContainersChanged")); };

    remote.setSaved({savedServer("S1", "Alpha", RemoteServer::Kind::sftp)});
    serversChanged();
    // Checked straight after the post, without waiting: the row is inserted while the notification
    // is being delivered.
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);   // before the Trash
    const auto alpha = model.roots()[1];
    EXPECT_EQ(alpha->title, QStringLiteral("Alpha"));

    containers.setKnown(true);
    containersChanged();
    ASSERT_EQ(inserted.size(), 2);
    // The second argument of rowsInserted is the first new row: home is 0 and Alpha 1, so the
    // containers get 2.
    EXPECT_EQ(inserted[1][1].toInt(), 2);
    EXPECT_EQ(model.roots()[2]->kind, Kind::containers);

    // A renamed server is a new row in the same place.
    RemoteServer renamed = savedServer("S1", "Alpha", RemoteServer::Kind::sftp);
    renamed.name = QStringLiteral("Beta");
    remote.setSaved({renamed});
    serversChanged();
    EXPECT_EQ(model.roots()[1]->title, QStringLiteral("Beta"));
    // The test still holds the old node, so its address can't have been reused and the comparison
    // is sound.
    EXPECT_NE(model.roots()[1], alpha);

    containers.setKnown(false);
    containersChanged();
    EXPECT_EQ(titles(model.roots()),
              (std::vector<QString> {QStringLiteral("home"), QStringLiteral("Beta"), QStringLiteral("Trash")}));
    // A model reset would make the view forget what is expanded; changes among the roots have to
    // be single insertions and removals.
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(model.roots().front(), home);
    EXPECT_TRUE(expanded(home));
    EXPECT_TRUE(watching->watched.contains(this->home()));
    // One removal for the renamed server's old row and one for the containers.
    EXPECT_EQ(removed.size(), 2);
}

TEST_F(FolderTreeTest, AVolumeLeavingTheChecksStopsEveryWatchBelowIt)
{
    // The "y" is there so that "x" can open: a folder without subfolders beeps instead.
    const std::string data = tree.folder("media/Data/x/y");
    tree.folder("home/a");
    fakePlaces.volumes = {volume("Data", tree.path("media/Data"), "externaldrive")};
    auto& model = make();
    const auto volume = model.roots()[1];
    model.expand(volume);
    ASSERT_TRUE(waitUntil([&] { return expanded(volume); }));
    const auto x = child(volume, QStringLiteral("x"));
    model.expand(x);
    ASSERT_TRUE(waitUntil([&] { return expanded(x); }));
    ASSERT_TRUE(watching->watched.contains(pathIn("media/Data/x")));

    // The volume leaves the check's answer while its folder stays on disk, so the root goes
    // because of the check and not because of a failed read.
    fakePlaces.volumes.clear();
    checkPlaces();
    EXPECT_EQ(titles(model.roots()), (std::vector<QString> {QStringLiteral("home"), QStringLiteral("Trash")}));
    EXPECT_FALSE(watching->watched.contains(pathIn("media/Data")));
    // The watch on "x" has to go with its root, although "x" was expanded and watched separately.
    EXPECT_FALSE(watching->watched.contains(pathIn("media/Data/x")));
    EXPECT_TRUE(watching->watched.contains(home()));
}

// --- loading

TEST_F(FolderTreeTest, ExpandingAnUnreadFolderDeclinesThenOpensOnceRead)
{
    tree.folder("home/a/inner");
    tree.folder("home/empty");
    auto& model = make();
    const auto home = model.roots().front();
    const auto a = child(home, QStringLiteral("a"));
    ASSERT_TRUE(a);
    // Held before the expansion, so the state between the request and the end of the read can be
    // examined.
    counting.hold(a->url.path());
    model.view()->expand(model.indexOf(a.get()));
    // The view's request is turned down while the children are unknown, but it starts the read,
    // and the folder opens by itself once that is done.
    EXPECT_FALSE(expanded(a));
    EXPECT_TRUE(a->isLoading);
    counting.release(a->url.path());
    ASSERT_TRUE(waitUntil([&] { return expanded(a); }));
    EXPECT_EQ(titles(*a->children), (std::vector<QString> {QStringLiteral("inner")}));
    EXPECT_EQ(beeps, 0);

    // An empty folder beeps instead of opening.
    const auto empty = child(home, QStringLiteral("empty"));
    model.expand(empty);
    ASSERT_TRUE(waitUntil([&] { return beeps == 1; }));
    EXPECT_FALSE(expanded(empty));
    // Once the folder is known to be empty, the model no longer claims children for it, so the row
    // loses its expander.
    EXPECT_FALSE(model.hasChildren(model.indexOf(empty.get())));
}

TEST_F(FolderTreeTest, AFolderThatCannotBeListedLoadsEmptyAndBeeps)
{
    // Permission bits don't stop root, so the read would succeed and the test would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists every folder";
    // The locked folder does have a subfolder, so an empty result can only come from the failed
    // read.
    const std::string locked = tree.folder("home/locked/inner");
    ASSERT_EQ(::chmod(pathIn("home/locked").c_str(), 0), 0);
    auto& model = make();
    const auto node = child(model.roots().front(), QStringLiteral("locked"));
    ASSERT_TRUE(node);
    model.expand(node);
    ASSERT_TRUE(waitUntil([&] { return beeps == 1; }));
    // A failed read is stored as an empty list, so the node counts as read rather than as still
    // waiting.
    EXPECT_TRUE(node->children && node->children->empty());
    EXPECT_EQ(node->hasSubfolders, std::optional<bool>(false));
    EXPECT_FALSE(expanded(node));
}

struct LookAheadCase {
    int subfolders;
    bool looksAhead;
};

class FolderTreeLookAhead : public FolderTreeTest, public ::testing::WithParamInterface<LookAheadCase> {};

TEST_P(FolderTreeLookAhead, LooksOneLevelAheadOnlyUpToTheLimit)
{
    const int count = GetParam().subfolders;
    tree.folder("home/big");
    for (int i = 0; i < count; ++i)
        tree.folder("home/big/f" + std::to_string(i));
    // Only "f0" gets a subfolder, so the look ahead has to give different answers for "f0" and
    // "f1". The new folder lies one level deeper and doesn't change the count in "big".
    tree.folder("home/big/f0/deeper");
    auto& model = make();
    const auto big = child(model.roots().front(), QStringLiteral("big"));
    model.expand(big);
    ASSERT_TRUE(waitUntil([&] { return expanded(big); }));
    ASSERT_EQ(big->children->size(), static_cast<std::size_t>(count));
    const auto first = child(big, QStringLiteral("f0"));
    const auto second = child(big, QStringLiteral("f1"));
    // Already set when the folder has opened; the answers for the single children come later and
    // are waited for below.
    EXPECT_EQ(big->lookedAhead, GetParam().looksAhead);
    if (GetParam().looksAhead) {
        ASSERT_TRUE(waitUntil([&] {
            return std::ranges::all_of(*big->children, [](const auto& c) { return c->hasSubfolders.has_value(); });
        }));
        EXPECT_EQ(first->hasSubfolders, std::optional<bool>(true));
        EXPECT_EQ(second->hasSubfolders, std::optional<bool>(false));
        EXPECT_FALSE(model.hasChildren(model.indexOf(second.get())));
    } else {
        EXPECT_FALSE(second->hasSubfolders.has_value());
        // Not having looked, the model claims children for a folder it knows nothing about, so the
        // row can still be expanded and read.
        EXPECT_TRUE(model.hasChildren(model.indexOf(second.get())));
    }
    EXPECT_TRUE(model.hasChildren(model.indexOf(first.get())));
}

// 500 and 501 lie on either side of the limit: the first is still looked into, the second is not.
INSTANTIATE_TEST_SUITE_P(Limit, FolderTreeLookAhead,
                         ::testing::Values(LookAheadCase {500, true}, LookAheadCase {501, false}),
                         [](const auto& info) { return std::to_string(info.param.subfolders); });

TEST_F(FolderTreeTest, AReadFromBeforeARebuildIsDroppedWithItsWaiters)
{
    tree.folder("home/a/inner");
    auto& model = make();
    const auto a = child(model.roots().front(), QStringLiteral("a"));
    counting.hold(a->url.path());
    bool ran = false;
    // The callback waits for a read that can't finish yet because of the hold.
    model.load(a, [&] { ran = true; });
    // Switching off and on builds new roots, so the held read now belongs to a node of the old
    // tree.
    model.setActive(false);
    model.setActive(true);
    counting.release(a->url.path());
    ASSERT_TRUE(waitUntil([&] { return !a->isLoading; }));
    // The late result is thrown away together with its callback, and the old node stays unread.
    EXPECT_FALSE(ran);
    EXPECT_FALSE(a->children.has_value());
    // The old node's parent is either gone or the old home; in both cases it is not the new root.
    EXPECT_NE(model.roots().front(), a->parent.lock());
}

// --- refresh

TEST_F(FolderTreeTest, ARefreshKeepsUnchangedNodesTheirSubtreesAndExpansion)
{
    tree.folder("home/x/inner/deep");
    tree.folder("home/y/sub");
    auto& model = make();
    const auto home = model.roots().front();
    const auto x = child(home, QStringLiteral("x"));
    const auto y = child(home, QStringLiteral("y"));
    model.expand(x);
    model.expand(y);
    ASSERT_TRUE(waitUntil([&] { return expanded(x) && expanded(y); }));
    const auto inner = child(x, QStringLiteral("inner"));
    model.expand(inner);
    ASSERT_TRUE(waitUntil([&] { return expanded(inner); }));
    // Makes sure the watch on "y" was really there, since its absence is checked at the end.
    ASSERT_TRUE(watching->watched.contains(pathIn("home/y")));

    tree.folder("home/z");
    ASSERT_EQ(std::rename(pathIn("home/y").c_str(), pathIn("home/w").c_str()), 0);
    // Plays the watch's change for home: one call covers both the new folder and the rename.
    watching->watched.at(this->home())();
    ASSERT_TRUE(waitUntil([&] { return !home->isRefreshing && home->children->size() == 3; }));

    EXPECT_EQ(titles(*home->children), (std::vector<QString> {QStringLiteral("w"), QStringLiteral("x"), QStringLiteral("z")}));
    // The same object as before, not just the same title; this is how its subtree and expansion
    // survive.
    EXPECT_EQ(child(home, QStringLiteral("x")), x);
    EXPECT_EQ(child(x, QStringLiteral("inner")), inner);
    EXPECT_TRUE(expanded(x));
    EXPECT_TRUE(expanded(inner));
    const auto w = child(home, QStringLiteral("w"));
    // A rename looks like one folder leaving and another arriving, so "w" starts unread and closed
    // although "y" was open.
    EXPECT_FALSE(w->children.has_value());
    EXPECT_FALSE(expanded(w));
    // The watch on the old path is dropped, while the one deeper in the unchanged "x" stays.
    EXPECT_FALSE(watching->watched.contains(pathIn("home/y")));
    EXPECT_TRUE(watching->watched.contains(pathIn("home/x/inner")));
}

TEST_F(FolderTreeTest, ChangesDuringARefreshReadGiveExactlyOneMoreRead)
{
    tree.folder("home/a");
    auto& model = make();
    const auto home = model.roots().front();
    ASSERT_TRUE(waitUntil([&] { return watching->watched.contains(this->home()); }));
    const int before = counting.reads(this->home());
    counting.hold(this->home());
    model.refresh(home);
    // A read is counted before it is held, so this shows that the first refresh is now waiting at
    // the gate.
    ASSERT_TRUE(waitUntil([&] { return counting.reads(this->home()) == before + 1; }));
    // Two requests during the read only set one flag, so they lead to a single further read.
    model.refresh(home);
    model.refresh(home);
    EXPECT_TRUE(home->refreshAgain);
    tree.folder("home/b");
    counting.release(this->home());
    // One held read and one more: three refresh calls end in two reads.
    ASSERT_TRUE(waitUntil([&] { return counting.reads(this->home()) == before + 2 && !home->isRefreshing; }));
    EXPECT_FALSE(home->refreshAgain);
    EXPECT_EQ(home->refreshes, 2);
    EXPECT_EQ(titles(*home->children), (std::vector<QString> {QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(FolderTreeTest, AWatchedFolderThatChangesOnDiskIsReadAgain)
{
    tree.folder("home/a");
    // The real watching over the process's inotify hub.
    places = std::make_unique<PlaceChecks>(prefs, visits, NotificationCenter::shared(), fakePlaces.read(), false);
    checkPlaces();
    // Static because the controller lives until TearDown, after this body's local variables are
    // gone.
    static WatchBudget budget(BrowserServices::sidebarWatchLimit);
    // Put together by hand, since make() installs the recording watching, which never sees a
    // change on disk.
    controller = std::make_unique<FolderTreeController>(
        FolderTreeController::Services {prefs, queue.get(), remote.services, copies(), containers, *places, &clipboard,
                                        NotificationCenter::shared(), icons},
        FolderTreeController::folderWatching(processServices().watchHub(), budget));
    tester = std::make_unique<QAbstractItemModelTester>(controller.get(),
                                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    controller->view()->show();
    controller->setActive(true);
    const auto home = controller->roots().front();
    ASSERT_TRUE(waitUntil([&] { return expanded(home); }));
    const auto a = child(home, QStringLiteral("a"));
    // The folder may still be opening for its watch when the first change comes: a few tries.
    bool seen = false;
    // Each try adds a folder with a new name, "n0" to "n4", so there is a fresh change to notice
    // each time.
    for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
        tree.folder("home/n" + std::to_string(attempt));
        seen = waitUntil([&] { return home->children->size() > 1; }, 2s);
    }
    EXPECT_TRUE(seen);
    // The refresh set off by the watch keeps the node of the unchanged folder as well.
    EXPECT_EQ(child(home, QStringLiteral("a")), a);
}

// --- reveal

TEST_F(FolderTreeTest, RevealWalksFiveLevelsDownWithoutTellingTheSidebar)
{
    const std::string deep = tree.folder("home/l1/l2/l3/l4/l5");
    auto& model = make();
    model.reveal(URL::fileURL(deep, true));
    ASSERT_TRUE(waitUntil([&] { return selectedPath() == deep; }));
    std::string level = home();
    // The levels above the target are opened; the target itself is only selected.
    for (const char* name : {"l1", "l2", "l3", "l4"}) {
        level += std::string("/") + name;
        const auto node = model.node(URL::fileURL(level, true));
        ASSERT_TRUE(node) << level;
        EXPECT_TRUE(expanded(node)) << level;
        // The walk uses each level's first read and doesn't ask again.
        EXPECT_EQ(counting.reads(level), 1) << level;
    }
    // Selecting a row by reveal must not run onSelect, which is kept for rows that were chosen.
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(model.current()->path(), deep);
}

TEST_F(FolderTreeTest, ANewRevealStopsTheWalkInProgressAtItsNextStep)
{
    tree.folder("home/l1/l2/l3");
    const std::string other = tree.folder("home/other/deep");
    auto& model = make();
    counting.hold(pathIn("home/l1/l2"));
    model.reveal(URL::fileURL(pathIn("home/l1/l2/l3"), true));
    // The count shows that the first walk has reached "l2" and is stuck there.
    ASSERT_TRUE(waitUntil([&] { return counting.reads(pathIn("home/l1/l2")) == 1; }));
    model.reveal(URL::fileURL(other, true));
    // The second walk finishes while the read of the first is still held, so one doesn't wait for
    // the other.
    ASSERT_TRUE(waitUntil([&] { return selectedPath() == other; }));
    const auto l2 = model.node(URL::fileURL(pathIn("home/l1/l2"), true));
    ASSERT_TRUE(l2);
    counting.release(pathIn("home/l1/l2"));
    // The late read still delivers its children, but the old walk ends there: "l2" stays closed,
    // "l3" stays unread and the selection doesn't move.
    ASSERT_TRUE(waitUntil([&] { return l2->children.has_value(); }));
    EXPECT_FALSE(expanded(l2));
    EXPECT_FALSE(child(l2, QStringLiteral("l3"))->children.has_value());
    EXPECT_EQ(selectedPath(), other);
}

TEST_F(FolderTreeTest, TheLongestRootHoldingAFolderWinsAndHiddenFoldersSelectTheirParent)
{
    const std::string x = tree.folder("media/Data/x");
    tree.folder("home/.secret/inner");
    // Both volumes hold "x", one as "/" and one as its parent folder. The longer path wins, so the
    // walk starts at "Data" and "/" is never read.
    fakePlaces.volumes = {volume("Computer", "/", "internaldrive"),
                          volume("Data", pathIn("media/Data"), "externaldrive")};
    auto& model = make();
    model.reveal(URL::fileURL(x, true));
    ASSERT_TRUE(waitUntil([&] { return selectedPath() == x; }));
    EXPECT_EQ(model.node(URL::fileURL(x, true))->parent.lock(), model.roots()[2]);
    EXPECT_FALSE(model.roots()[1]->children.has_value());

    model.reveal(URL::fileURL(pathIn("home/.secret/inner"), true));
    // Hidden folders are off, so neither "inner" nor ".secret" has a row and the selection stops
    // at home, the nearest folder that has one.
    ASSERT_TRUE(waitUntil([&] { return selectedPath() == home(); }));
    EXPECT_TRUE(selected.empty());
}

TEST_F(FolderTreeTest, PlacesInsideTheTrashAServerOrTheContainersSelectTheirRoot)
{
    remote.setSaved({savedServer("S1", "Alpha", RemoteServer::Kind::sftp)});
    containers.setKnown(true);
    const std::string trashed = tree.folder("home/.local/share/Trash/files/old");
    const std::string onServer = tree.folder("servers/" + serverID("S1").toStdString() + "/a/b");
    const std::string inContainer = tree.folder("containers/podman/c1/etc");
    auto& model = make();
    // The trashed folder also lies below home, yet it has to select the Trash root and not home.
    const std::vector<std::pair<std::string, Kind>> cases = {
        {trashed, Kind::trash}, {Trash::homePath(), Kind::trash}, {onServer, Kind::server}, {inContainer, Kind::containers}};
    for (const auto& [path, kind] : cases) {
        model.reveal(URL::fileURL(path, true));
        // Looked up without waiting: selecting a root needs no folder to be read first.
        const QModelIndexList rows = model.view()->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1) << path;
        EXPECT_EQ(model.nodeAt(rows.front())->kind, kind) << path;
    }
    EXPECT_TRUE(selected.empty());
    // Revealing nothing clears both the selection and the recorded folder, again without a call to
    // onSelect.
    model.reveal(std::nullopt);
    EXPECT_TRUE(model.view()->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(model.current());
    EXPECT_TRUE(selected.empty());
}

TEST_F(FolderTreeTest, RevealingWhileInactiveOnlyRecordsUntilActivation)
{
    const std::string a = tree.folder("home/a/b");
    auto& model = make(false);
    model.reveal(URL::fileURL(a, true));
    EXPECT_TRUE(model.roots().empty());
    // The folder is remembered while there are no roots; activation then builds them and walks to
    // it.
    EXPECT_EQ(model.current()->path(), a);
    model.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return selectedPath() == a; }));
}

TEST_F(FolderTreeTest, AFolderWithANameThatIsNotUTF8IsShownEscapedAndStaysReachable)
{
    const std::string odd = "odd\xff";
    const std::string deep = tree.folder("home/" + odd + "/deeper");
    auto& model = make();
    model.reveal(URL::fileURL(deep, true));
    ASSERT_TRUE(waitUntil([&] { return selectedPath() == deep; }));
    const auto node = model.node(URL::fileURL(home() + "/" + odd, true));
    ASSERT_TRUE(node);
    // The display text has the odd byte escaped, while the URL checked below still has the byte
    // itself.
    EXPECT_EQ(model.data(model.indexOf(node.get())).toString(), QStringLiteral("odd\\xFF"));

    // Moves the selection the way a click would, so unlike reveal it has to report the choice.
    model.view()->selectionModel()->setCurrentIndex(model.indexOf(node.get()),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(selected.size(), 1u);
    ASSERT_TRUE(selected[0].folderURL());
    EXPECT_EQ(selected[0].folderURL()->path(), home() + "/" + odd);
}

TEST_F(FolderTreeTest, ChoosingARowTellsTheSidebarWhatItOpens)
{
    remote.setSaved({savedServer("S1", "Alpha", RemoteServer::Kind::sftp)});
    containers.setKnown(true);
    auto& model = make();
    // The roots are home, the server, the containers and the Trash, and the reported targets must
    // come in that order.
    for (const auto& root : model.roots())
        model.view()->selectOnly(model.indexOf(root.get()));
    ASSERT_EQ(selected.size(), 4u);
    EXPECT_EQ(selected[0], SidebarTarget::folder(URL::fileURL(home(), true)));
    EXPECT_EQ(selected[1], SidebarTarget::server(serverID("S1")));
    EXPECT_EQ(selected[2], SidebarTarget::containers());
    ASSERT_TRUE(selected[3].folderURL());
    EXPECT_EQ(selected[3].folderURL()->path(), Trash::homePath());
    EXPECT_EQ(model.current()->path(), Trash::homePath());
}

TEST_F(FolderTreeTest, ShowingHiddenFilesRebuildsAndRevealsAgain)
{
    const std::string inner = tree.folder("home/.config-ish/inner");
    tree.folder("home/a");
    auto& model = make();
    const auto oldHome = model.roots().front();
    model.reveal(URL::fileURL(inner, true));
    // With hidden files off, the reveal gets no further than home; the folder asked for is still
    // remembered.
    ASSERT_TRUE(waitUntil([&] { return selectedPath() == home(); }));
    prefs.setShowHidden(true);
    // The rebuild happens within the setting's change, so there is nothing to wait for. The old
    // home is held above, which keeps the comparison sound.
    ASSERT_NE(model.roots().front(), oldHome);
    // The remembered folder is revealed again and is now within reach.
    ASSERT_TRUE(waitUntil([&] { return selectedPath() == inner; }));
    EXPECT_TRUE(expanded(model.roots().front()));
}

TEST_F(FolderTreeTest, TheTrashRootShowsWhetherTheTrashHoldsAnything)
{
    auto& model = make();
    const auto trashRoot = model.roots().back();
    ASSERT_EQ(trashRoot->kind, Kind::trash);
    // Waits for the empty state first, so the filled symbol later is certain to come from the file
    // added below.
    ASSERT_TRUE(waitUntil([&] { return model.trashSymbol() == QStringLiteral("trash"); }));
    tree.file("home/.local/share/Trash/files/gone.txt", "x");
    // The file is written straight into the Trash's folder, so the change has to be announced by
    // hand.
    NotificationCenter::shared().post(QLatin1String(Trash::kTrashChanged));
    ASSERT_TRUE(waitUntil([&] { return trashRoot->symbol == QStringLiteral("trash.fill"); }));
    EXPECT_EQ(model.data(model.indexOf(trashRoot.get()), FolderTreeController::SymbolRole).toString(),
              QStringLiteral("trash.fill"));
}

// --- drags, drops and menus

class FolderTreeDrops : public FolderTreeTest {
protected:
    // The sequence number marks one drag: data with the same number belongs to the same drag,
    // however often it is validated.
    std::unique_ptr<QMimeData> dragOf(const std::vector<std::string>& paths, int sequence)
    {
        std::vector<URL> urls;
        for (const auto& path : paths)
            urls.push_back(URL::fileURL(path));
        return std::unique_ptr<QMimeData>(FileDrop::mimeData(urls, sequence));
    }
    // Offers both copy and move, so the tree's own rules and the modifier keys decide between
    // them.
    static FileDrop::DragInfo info(const QMimeData* data, Qt::KeyboardModifiers modifiers = {})
    {
        return {data, Qt::CopyAction | Qt::MoveAction, modifiers, DragFacts::sequenceOf(data)};
    }
};

TEST_F(FolderTreeDrops, OnlySubfoldersAreDraggedAndAsTheirFileURLs)
{
    tree.folder("home/a");
    remote.setSaved({savedServer("S1", "Alpha", RemoteServer::Kind::sftp)});
    auto& model = make();
    for (const auto& root : model.roots())
        EXPECT_FALSE(model.flags(model.indexOf(root.get())) & Qt::ItemIsDragEnabled) << root->title.toStdString();
    const auto a = child(model.roots().front(), QStringLiteral("a"));
    // QAbstractItemModel::mimeData hands its result to the caller, so the test has to free it.
    std::unique_ptr<QMimeData> data(model.mimeData({model.indexOf(a.get())}));
    ASSERT_TRUE(data);
    const std::vector<URL> urls = FileDrop::urls(data.get());
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].path(), pathIn("home/a"));
}

TEST_F(FolderTreeDrops, TheTrashAsksOncePerDragAndTrashesWhatWasDropped)
{
    const std::string file = tree.file("home/f.txt", "x");
    auto& model = make();
    int asked = 0;
    std::vector<URL> trashed;
    model.canTrash = [&](const std::vector<URL>&) {
        ++asked;
        return true;
    };
    model.onTrash = [&](const std::vector<URL>& urls) { trashed = urls; };
    const QModelIndex trashRow = model.indexOf(model.roots().back().get());
    const auto data = dragOf({file}, DragFacts::nextSequence());
    // Dragging over a row validates again and again; the answer from canTrash is kept for the
    // whole drag, so three validations ask once.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model.validateDrop(info(data.get()), trashRow, true), Qt::MoveAction);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(model.acceptDrop(info(data.get()), trashRow));
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed[0].path(), file);

    // A new sequence number is a new drag, so the question is asked again, and this time the no
    // has to be respected.
    const auto next = dragOf({file}, DragFacts::nextSequence());
    model.canTrash = [&](const std::vector<URL>&) {
        ++asked;
        return false;
    };
    EXPECT_EQ(model.validateDrop(info(next.get()), trashRow, true), Qt::IgnoreAction);
    EXPECT_EQ(asked, 2);
}

TEST_F(FolderTreeDrops, AFolderNeverTakesItselfAndNeverSpringsOpenForIt)
{
    tree.folder("home/a/inner");
    auto& model = make();
    const auto a = child(model.roots().front(), QStringLiteral("a"));
    model.expand(a);
    ASSERT_TRUE(waitUntil([&] { return expanded(a); }));
    const auto inner = child(a, QStringLiteral("inner"));
    const auto data = dragOf({pathIn("home/a")}, DragFacts::nextSequence());
    // Dropping "a" on itself or on its own subfolder would put the folder inside itself.
    for (const auto& target : {a, inner}) {
        EXPECT_EQ(model.validateDrop(info(data.get()), model.indexOf(target.get()), true), Qt::IgnoreAction);
        // A target that refuses the drop must not start the timer that opens it either.
        EXPECT_FALSE(model.springLoader().folder().has_value());
    }
    // Between rows, or onto a server or the containers, nothing is taken.
    EXPECT_EQ(model.validateDrop(info(data.get()), model.indexOf(model.roots().front().get()), false), Qt::IgnoreAction);
}

struct DropCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    TransferMode mode;
};

class FolderTreeDropModes : public FolderTreeDrops, public ::testing::WithParamInterface<DropCase> {};

TEST_P(FolderTreeDropModes, DropsEnqueueTheTransferTheKeysAskFor)
{
    const std::string file = tree.file("home/f.txt", "x");
    tree.folder("home/into");
    std::vector<TransferMode> modes;
    queue->setJobFactory([&](TransferQueue::TransferRequest request, TransferQueue& on) {
        // Notes the mode and then passes the request on to the real job, so the file is really
        // transferred.
        modes.push_back(request.mode);
        return TransferQueue::makeTransferJob(std::move(request), on);
    });
    auto& model = make();
    const auto into = child(model.roots().front(), QStringLiteral("into"));
    const auto data = dragOf({file}, DragFacts::nextSequence());
    const QModelIndex row = model.indexOf(into.get());
    // The first validations may still refuse, so the test asks until an action is offered.
    ASSERT_TRUE(waitUntil([&] { return model.validateDrop(info(data.get(), GetParam().modifiers), row, true) != Qt::IgnoreAction; }));
    EXPECT_TRUE(model.acceptDrop(info(data.get(), GetParam().modifiers), row));
    // An idle queue also has no active jobs, so the recorded mode is needed to know that the
    // transfer had started.
    ASSERT_TRUE(waitUntil([&] { return modes.size() == 1 && !queue->hasActiveJobs(); }));
    EXPECT_EQ(modes[0], GetParam().mode);
    struct stat status {};
    EXPECT_EQ(::stat(pathIn("home/into/f.txt").c_str(), &status), 0);
    // The source file is still there after a copy and gone after a move.
    EXPECT_EQ(::stat(file.c_str(), &status) == 0, GetParam().mode == TransferMode::copy);
}

INSTANTIATE_TEST_SUITE_P(Keys, FolderTreeDropModes,
                         ::testing::Values(DropCase {"Plain", Qt::NoModifier, TransferMode::move},
                                           DropCase {"Ctrl", Qt::ControlModifier, TransferMode::copy},
                                           DropCase {"Shift", Qt::ShiftModifier, TransferMode::move}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderTreeDrops, HoveringAFolderLongEnoughSpringsItOpen)
{
    const std::string file = tree.file("home/f.txt", "x");
    tree.folder("home/closed/inner");
    UserDefaults springing(QString::fromStdString(pathIn("springing")));
    // A delay of zero in the test's own defaults opens the folder without a real hover time.
    springing.set(QStringLiteral("com.apple.springing.delay"), 0.0);
    auto& model = make();
    model.springLoader().settings = &springing;
    const auto closed = child(model.roots().front(), QStringLiteral("closed"));
    const auto data = dragOf({file}, DragFacts::nextSequence());
    const QModelIndex row = model.indexOf(closed.get());
    FolderTreeView* view = model.view();
    // Replaces the pointer's position with the middle of the row, in global coordinates, so the
    // result doesn't depend on where the real pointer is.
    model.springLoader().cursor = [view, row] { return view->viewport()->mapToGlobal(view->visualRect(row).center()); };
    ASSERT_TRUE(waitUntil([&] {
        // Validation is repeated inside the wait, as it would be during a real drag over the row.
        model.validateDrop(info(data.get()), row, true);
        return model.springLoader().folder().has_value();
    }));
    ASSERT_TRUE(waitUntil([&] { return expanded(closed); }));
    // Springing open also counts as choosing: the sidebar is told to show the folder.
    ASSERT_FALSE(selected.empty());
    ASSERT_TRUE(selected.back().folderURL());
    EXPECT_EQ(selected.back().folderURL()->path(), pathIn("home/closed"));
}

TEST_F(FolderTreeDrops, ContextMenusDependOnTheRowClicked)
{
    tree.folder("home/a");
    remote.setSaved({savedServer("S1", "Alpha", RemoteServer::Kind::sftp)});
    containers.setKnown(true);
    auto& model = make();
    const auto a = child(model.roots().front(), QStringLiteral("a"));
    const QString open = QStringLiteral("Open in New Tab");
    const QString copy = QStringLiteral("Copy Path");
    const QString dash = QStringLiteral("-");
    // The roots are home, the server, the containers and the Trash. The server's and the
    // containers' rows get no items at all.
    const std::vector<std::pair<std::shared_ptr<FolderNode>, std::vector<QString>>> cases = {
        {model.roots()[0], {open, copy}},   // home is a favourite
        {a, {open, copy, dash, QStringLiteral("Add to Favorites")}},
        {model.roots()[1], {}},
        {model.roots()[2], {}},
        {model.roots()[3], {open, dash, QStringLiteral("Empty Trash…")}},
    };
    for (const auto& [node, texts] : cases) {
        QMenu menu;
        model.fillMenu(menu, model.indexOf(node.get()));
        EXPECT_EQ(menuTexts(menu), texts) << node->title.toStdString();
    }

    QByteArray sent;
    model.sendCommand = [&](const QByteArray& action) { sent = action; };
    URL opened;
    model.onOpenInNewTab = [&](const URL& url) { opened = url; };
    QMenu trashMenu;
    model.fillMenu(trashMenu, model.indexOf(model.roots()[3].get()));
    // The menu doesn't empty the Trash itself; it sends the command's name through the hook.
    menuItem(trashMenu, QStringLiteral("Empty Trash…"))->trigger();
    EXPECT_EQ(sent, QByteArrayLiteral("emptyTrash:"));

    QMenu folderMenu;
    model.fillMenu(folderMenu, model.indexOf(a.get()));
    menuItem(folderMenu, open)->trigger();
    EXPECT_EQ(opened.path(), pathIn("home/a"));
    menuItem(folderMenu, copy)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(pathIn("home/a")));
    EXPECT_EQ(model.data(model.indexOf(a.get()), Qt::ToolTipRole).toString(), QStringLiteral("~/a"));

    menuItem(folderMenu, QStringLiteral("Add to Favorites"))->trigger();
    // A menu is filled afresh on each try, because the new favourite may take a moment to
    // register; the offer to add it must then be gone, separator included.
    ASSERT_TRUE(waitUntil([&] {
        QMenu again;
        model.fillMenu(again, model.indexOf(a.get()));
        return menuTexts(again) == std::vector<QString> {open, copy};
    }));
}

// --- the picture

TEST_F(FolderTreeTest, TheTreeFaceDrawsHomeExpandedAndTheTrashLast)
{
    for (const char* name : {"Desktop", "Documents/Letters", "Documents/Taxes", "Downloads", "Music", "Pictures"})
        tree.folder(std::string("home/") + name);
    tree.folder(std::string("home/odd\xff name"));
    auto& model = make();
    // Revealing "Taxes" opens home and "Documents", so the picture shows two levels below the
    // root.
    model.reveal(URL::fileURL(pathIn("home/Documents/Taxes"), true));
    ASSERT_TRUE(waitUntil([&] { return selectedPath() == pathIn("home/Documents/Taxes"); }));
    model.view()->resize(240, 400);
    const QImage shot = model.view()->grab().toImage();
    // A grab is measured in device pixels: at a ratio of 2, the 240 by 400 view gives 480 by 800.
    ASSERT_EQ(shot.size(), QSize(240, 400) * shot.devicePixelRatio());
    // The user ID in the name keeps several users' pictures apart if they share the folder.
    const QString out = screenshotFolder() + QStringLiteral("/vf-folder-tree-%1.png").arg(::getuid());
    EXPECT_TRUE(shot.save(out));
    // The child rows sit one indentation step right of their parent.
    const auto documents = child(model.roots().front(), QStringLiteral("Documents"));
    const auto taxes = child(documents, QStringLiteral("Taxes"));
    EXPECT_EQ(model.view()->visualRect(model.indexOf(taxes.get())).left()
                  - model.view()->visualRect(model.indexOf(documents.get())).left(),
              FolderTreeView::indentationPerLevel);
}

} // namespace
} // namespace vf::test
