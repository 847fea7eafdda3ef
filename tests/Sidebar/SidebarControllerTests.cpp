/*
 * Builds real sidebar controllers over the fixture's stores and checks the sections and rows they
 * derive, the row they highlight and the choices they report. A test puts state into a store
 * (preferences, visits, saved searches, servers, containers, workspaces or the Trash), gets a
 * controller from sidebar(), and reads it back through ids, titles, section and selected. State
 * set before sidebar() tests the first load; state set after it tests the notices or an explicit
 * reload. A reload replaces the section objects, so comparing their addresses shows whether one
 * took place, and a pointer or reference to a row must not be used across it.
 */
#include "Sidebar/SidebarFixture.h"

#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/SavedSearches.h"
#include "Queue/FileCommands.h"
#include "Index/SpotlightQuery.h"
#include "Trash/Trash.h"

#include <QAbstractItemModelTester>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QStackedWidget>

#include <filesystem>
#include <fstream>

namespace vf {
namespace {

using test::SidebarFixture;
using test::waitUntil;
using test::savedServer;
using test::serverID;

using SidebarReloadTest = SidebarFixture;

TEST_F(SidebarReloadTest, WithNothingSavedOnlyTheFixedSectionsShow)
{
    auto bar = sidebar();
    // The order counts, because the whole list is compared; tags come last and are expected only
    // if the store has suggestions.
    std::vector<QString> expected {"favorites", "insights", "locations"};
    // The standard tags are always offered.
    if (!tags.suggestions().empty())
        expected.push_back("tags");
    EXPECT_EQ(ids(*bar), expected);
    // Only the first five rows are compared, so further favourites after Downloads do not fail the
    // test.
    EXPECT_EQ(titles(*bar, "favorites").mid(0, 5), (QStringList {"Recents", "home", "Desktop", "Documents", "Downloads"}));
    EXPECT_EQ(titles(*bar, "insights"), (QStringList {"Large Files", "Duplicates"}));
    // The rows before the Trash are left open here; only its place at the end is fixed.
    EXPECT_EQ(titles(*bar, "locations").last(), "Trash");
    const SidebarItem& recents = *section(*bar, "favorites")->items.front();
    EXPECT_EQ(recents.target, SidebarTarget::recents());
    EXPECT_EQ(recents.symbol, "clock");
    // Recents stands in the favourites section but is a built-in row, not a stored favourite.
    EXPECT_FALSE(bar->isFavorite(recents));
    EXPECT_EQ(section(*bar, "locations")->items.back()->target, SidebarTarget::folder(Trash::home()));
}

// Each excluded folder gets more visits than any of f0 to f5, so one that slipped through the
// filter would show up near the top of the list.
TEST_F(SidebarReloadTest, FrequentKeepsFiveFoldersThatAreNoFavouriteHomeRootOrTrash)
{
    const auto visit = [&](const URL& folder, int times) {
        for (int i = 0; i < times; ++i)
            visits.record(folder);
    };
    // Visited most first, so the ranking is the order written here.
    visit(URL::fileURL(trash.home(), true), 40);
    visit(URL::fileURL("/", true), 39);
    visit(Trash::home(), 38);
    // Documents has a row among the favourites already, so it must not be repeated under Frequent.
    visit(homeFolder("Documents"), 37);
    // The path is named but never created, and the check below finds that out; 36 visits would
    // otherwise put it first.
    visit(URL::fileURL(tree.path("missing"), true), 36);
    // f0 gets 30 visits, f1 29 and so on down to 25 for f5: six candidates, more than the section
    // has room for.
    for (int i = 0; i < 6; ++i)
        visit(URL::fileURL(tree.folder("often/f" + std::to_string(i)), true), 30 - i);
    // Must run after "missing" is recorded and before "unseen" is: the two differ only in whether
    // the check has looked at them.
    checkPlaces();
    // Not seen by the check: counts as a folder, though it does not exist.
    visit(URL::fileURL(tree.path("unseen"), true), 35);
    auto bar = sidebar();
    // By visits: unseen 35, f0 30, f1 29, f2 28, f3 27. That makes five, so f4 with 26 and f5 with
    // 25 are cut.
    EXPECT_EQ(titles(*bar, "frequent"), (QStringList {"unseen", "f0", "f1", "f2", "f3"}));
    for (const auto& item : section(*bar, "frequent")->items)
        EXPECT_TRUE(bar->isFrequent(*item));
}

TEST_F(SidebarReloadTest, TagRowsAreSearchesAtMostTwelve)
{
    // Twenty recent tags are more than the section may show, so the limit is what decides the
    // number of rows.
    QStringList recent;
    for (int i = 0; i < 20; ++i)
        recent.push_back(QStringLiteral("Project %1").arg(i));
    // Written straight to the defaults, before the sidebar exists, so the first load has to pick
    // them up.
    defaults->set(QLatin1String(TagStore::recentTagsKey), QVariant(recent));
    auto bar = sidebar();
    const SidebarSection* rows = section(*bar, "tags");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->items.size(), SidebarViewController::maxTags);
    // Guards against an empty proof: if no "Project" tag were among the rows, the branch for plain
    // tags would never run and the loop would still pass.
    bool sawPlain = false;
    for (const auto& item : rows->items) {
        // The optional is dereferenced in the next expectation, so the test must stop here if it
        // is empty.
        ASSERT_TRUE(item->tagName);
        EXPECT_EQ(item->target, SidebarTarget::search(SavedSearch {*item->tagName, SpotlightQuery::term(*item->tagName),
                                                                   std::nullopt}));
        ASSERT_TRUE(item->tint);
        // A tag without a colour of its own gets the hollow circle in the palette's placeholder
        // colour; the others get the filled one.
        if (item->tagName->startsWith("Project")) {
            sawPlain = true;
            EXPECT_EQ(item->symbol, "circle");
            EXPECT_EQ(*item->tint, bar->palette().color(QPalette::Active, QPalette::PlaceholderText));
        } else {
            EXPECT_EQ(item->symbol, "circle.fill");
        }
    }
    EXPECT_TRUE(sawPlain);
}

TEST_F(SidebarReloadTest, ServersShowTheirConnectionAndFollowItsNotice)
{
    remote.setSaved({savedServer("S1", "Bucket", RemoteServer::Kind::s3), savedServer("S2", "Box", RemoteServer::Kind::sftp)});
    // Reported before the sidebar is built, so the tint must come from reading the current status
    // at load, not from a notice.
    remote.services.status().changed(serverID("S1"), true);
    auto bar = sidebar();
    const SidebarSection* servers = section(*bar, "servers");
    ASSERT_NE(servers, nullptr);
    // These references are good only until the status change below, which reloads the section;
    // after it the row is looked up anew.
    const SidebarItem& bucket = *servers->items[0];
    const SidebarItem& box = *servers->items[1];
    EXPECT_EQ(bucket.symbol, "externaldrive.connected.to.line.below");
    EXPECT_EQ(box.symbol, "server.rack");
    EXPECT_EQ(bucket.help, "s3://bucket (s3.example)");
    // The tint is what marks a connection: the connected server has one, the other has none at
    // all.
    EXPECT_EQ(bucket.tint, QColor(0x34, 0xC7, 0x59));
    EXPECT_FALSE(box.tint);

    remote.services.status().changed(serverID("S1"), false);
    EXPECT_FALSE(section(*bar, "servers")->items[0]->tint) << "reloaded on the sessions notice";
}

TEST_F(SidebarReloadTest, ContainersStandBeforeTheTrashAndOnlyAChangeOfEngineReloads)
{
    auto bar = sidebar();
    // The engine is found only after the sidebar was built, so the Containers row can come only
    // from the notice posted next.
    containers.setFound("podman");
    NotificationCenter::shared().post(QLatin1String(ContainerStore::containersChanged));
    // Takes the last two titles, since the number of rows before them is not fixed: with five
    // rows, mid(3) gives the fourth and fifth.
    EXPECT_EQ(titles(*bar, "locations").mid(titles(*bar, "locations").size() - 2), (QStringList {"Containers", "Trash"}));
    EXPECT_EQ(section(*bar, "locations")->items[titles(*bar, "locations").size() - 2]->help, "podman");
    // Kept for its address alone. A reload would put another section object in its place, so an
    // equal pointer means that the second notice was ignored.
    const SidebarSection* before = section(*bar, "locations");
    NotificationCenter::shared().post(QLatin1String(ContainerStore::containersChanged));
    EXPECT_EQ(section(*bar, "locations"), before) << "the same engine does not reload";
}

TEST_F(SidebarReloadTest, SavedStoresAddTheirSectionsInOrder)
{
    // The three shapes a workspace row's symbol depends on: one group of two paths, two groups of
    // one path each, and a single group with a single path.
    workspaces.saved = {{"Dev", {{"/a", "/b"}}}, {"Photos", {{"/p"}, {"/q"}}}, {"Mail", {{"/m"}}}};
    services.savedSearches().setAll({{"PDFs", "kind:pdf", std::nullopt}});
    remote.setSaved({savedServer("S2", "Box", RemoteServer::Kind::sftp)});
    // One visit is enough to bring up the Frequent section.
    visits.record(URL::fileURL(tree.folder("often"), true));
    auto bar = sidebar();
    std::vector<QString> expected {"favorites", "workspaces", "searches", "frequent", "insights", "locations", "servers", "tags"};
    EXPECT_EQ(ids(*bar), expected);
    std::vector<QString> symbols;
    for (const auto& item : section(*bar, "workspaces")->items)
        symbols.push_back(item->symbol);
    // In the order saved: two paths side by side give the split, several groups the stack, and a
    // lone path the plain window.
    EXPECT_EQ(symbols, (std::vector<QString> {"rectangle.split.2x1", "rectangle.stack", "macwindow"}));
    EXPECT_EQ(section(*bar, "searches")->items.front()->target,
              SidebarTarget::search({"PDFs", "kind:pdf", std::nullopt}));
    // A store's notice rebuilds the sections.
    services.savedSearches().setAll({});
    // A section left without rows is dropped altogether rather than shown empty, so the lookup
    // finds nothing.
    EXPECT_EQ(section(*bar, "searches"), nullptr);
}

TEST_F(SidebarReloadTest, TheOutlineModelKeepsItsContractAcrossReloads)
{
    auto bar = sidebar();
    // The tester listens to the model's signals and aborts the run at the first breach, so it has
    // to be attached before the changes that cause reloads.
    QAbstractItemModelTester tester(bar->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    workspaces.saved = {{"Dev", {{"/a"}}}};
    services.savedSearches().setAll({{"PDFs", "kind:pdf", std::nullopt}});
    bar->reload();
    const QModelIndex favorites = bar->model()->index(0, 0);
    EXPECT_FALSE(bar->model()->flags(favorites) & Qt::ItemIsSelectable) << "sections are never selected";
    EXPECT_TRUE(bar->model()->flags(bar->model()->index(0, 0, favorites)) & Qt::ItemIsSelectable);
    // An index out of range must come back invalid, both under a section and at the top level.
    EXPECT_FALSE(bar->model()->index(99, 0, favorites).isValid());
    EXPECT_FALSE(bar->model()->index(99, 0).isValid());
}

TEST_F(SidebarReloadTest, EmptyingTheTrashChangesOnlyItsRowsSymbol)
{
    std::ofstream(trash.home() + "/junk.txt") << "x";
    auto bar = sidebar();
    test::runTask(services.files().trash({URL::fileURL(trash.home() + "/junk.txt")}, nullptr));
    bar->trashMayHaveChanged();
    // This pointer is held over both symbol changes below, which works only because the row is
    // altered in place and not rebuilt.
    const SidebarItem* trashRow = section(*bar, "locations")->items.back().get();
    // The state of the Trash is read in the background, so the symbol changes some time after the
    // call returns.
    ASSERT_TRUE(waitUntil([&] { return trashRow->symbol == "trash.fill"; }));
    // Emptied directly on disk, so the sidebar learns of it only through the calls below. The
    // folder is made again so that the Trash is there but empty.
    std::filesystem::remove_all(trash.trashRoot() + "/files");
    std::filesystem::create_directories(trash.trashRoot() + "/files");
    // Two reads: only the later one counts.
    bar->trashMayHaveChanged();
    bar->trashMayHaveChanged();
    ASSERT_TRUE(waitUntil([&] { return trashRow->symbol == "trash"; }));
    EXPECT_EQ(section(*bar, "locations")->items.back().get(), trashRow) << "no full reload";
    EXPECT_EQ(bar->trashSymbol(), "trash");
}

// A check of the places that lands while the pointer is over the list leaves its rows where they
// are until the pointer leaves: no row moves under it.
TEST_F(SidebarReloadTest, ACheckOfThePlacesWaitsForThePointerToLeaveTheList)
{
    auto view = sidebar();
    // The address of the first section serves as a mark: it changes when the list is rebuilt.
    const auto firstSection = [&] { return view->sections().front().get(); };
    const SidebarSection* before = firstSection();
    // No real pointer is involved; the attribute is what Qt sets on a widget while the pointer is
    // over it.
    view->outline()->setAttribute(Qt::WA_UnderMouse, true);
    services.notifications().post(QLatin1String(PlaceChecks::placesChecked), &services.places());
    // Lets queued work run first, so that an unchanged list means the update was held back and not
    // merely still pending.
    QApplication::processEvents();
    EXPECT_EQ(firstSection(), before);

    view->outline()->setAttribute(Qt::WA_UnderMouse, false);
    QEvent leave(QEvent::Leave);
    // The event is delivered synchronously and no turn of the event loop follows, so leaving must
    // itself apply the waiting update.
    QApplication::sendEvent(view->outline(), &leave);
    EXPECT_NE(firstSection(), before);
}

using SidebarCollapseTest = SidebarFixture;

TEST_F(SidebarCollapseTest, ACollapseInOneWindowFollowsInTheOthersAndSurvivesARestart)
{
    services.savedSearches().setAll({{"PDFs", "kind:pdf", std::nullopt}});
    // An identifier that matches no section, to show that it is harmless and that later changes
    // leave it in the stored set.
    prefs.setCollapsedSidebarSections({"nothing-here"});
    auto a = sidebar();
    auto b = sidebar();
    int posted = 0;
    QObject receiver;
    // Counts the notices and checks their sender. Only the window where the user acted may post; a
    // window that merely follows must not post again.
    prefs.notifications().observe(QLatin1String(NotificationName::sidebarSectionsCollapsed), &receiver,
                                  [&](const Notification& notification) {
                                      ++posted;
                                      EXPECT_EQ(notification.object, a.get());
                                  });
    // Taken once and used again for expand below, which relies on a collapse not rebuilding the
    // model of this window.
    const QModelIndex searchesInA = a->model()->indexOf(section(*a, "searches"));
    EXPECT_TRUE(a->outline()->isExpanded(searchesInA)) << "an unknown identifier collapses nothing";
    b->highlight(SidebarTarget::search({"PDFs", "kind:pdf", std::nullopt}));
    EXPECT_EQ(selected(*b), "searches/PDFs");

    a->outline()->collapse(searchesInA);
    // One notice although two windows changed: b followed without sending its own.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(defaults->stringArray("collapsedSidebarSections"), (QStringList {"nothing-here", "searches"}));
    EXPECT_FALSE(b->outline()->isExpanded(b->model()->indexOf(section(*b, "searches"))));
    EXPECT_EQ(selected(*b), "") << "the highlight was applied again: its only row is hidden";

    // A new controller over the same defaults stands for the restart: it knows of the collapse
    // only through what was stored.
    auto restarted = sidebar();
    EXPECT_FALSE(restarted->outline()->isExpanded(restarted->model()->indexOf(section(*restarted, "searches"))));
    a->outline()->expand(searchesInA);
    EXPECT_EQ(posted, 2);
    EXPECT_TRUE(b->outline()->isExpanded(b->model()->indexOf(section(*b, "searches"))));
    // No new highlight call was made: b remembers its target and selects the row again once it can
    // be seen.
    EXPECT_EQ(selected(*b), "searches/PDFs");
    // Expanding takes out just its own identifier; the unknown one stays.
    EXPECT_EQ(prefs.collapsedSidebarSections(), (QSet<QString> {"nothing-here"}));
}

TEST_F(SidebarCollapseTest, ThePreferenceChoosesTheFaceAndTheFocusMovesAlong)
{
    auto bar = sidebar();
    // Handed over to the controller below, which also disposes of it when another face replaces
    // it, so it is not deleted here.
    auto* tree = new QWidget;
    tree->setFocusPolicy(Qt::StrongFocus);
    bar->setTreeFace(tree);
    // A widget has the keyboard focus only in an active window, so the window is activated before
    // the focus is set.
    bar->window()->activateWindow();
    bar->outline()->setFocus();
    // The focus must really be on the outline first, or there would be nothing to move along when
    // the face changes.
    ASSERT_TRUE(waitUntil([&] { return bar->outline()->hasFocus(); }));
    prefs.setSidebarShowsTree(true);
    EXPECT_EQ(bar->faces()->currentWidget(), tree);
    EXPECT_TRUE(waitUntil([&] { return tree->hasFocus(); }));
    prefs.setSidebarShowsTree(false);
    EXPECT_EQ(bar->faces()->currentWidget(), bar->outline());
    EXPECT_TRUE(waitUntil([&] { return bar->outline()->hasFocus(); }));
    // Put in again, the old face goes.
    QPointer<QWidget> old(tree);
    // The QPointer turns null when its widget is destroyed, which makes the disposal of the old
    // face visible.
    bar->setTreeFace(new QWidget);
    // Deferred deletions are not run by merely carrying on in the test, so they are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    // The outline and the new tree face; a replaced face left behind would make three.
    EXPECT_EQ(bar->faces()->count(), 2);
}

using SidebarHighlightTest = SidebarFixture;

TEST_F(SidebarHighlightTest, HighlightFollowsMatchingAndTheUsersChoice)
{
    // With the root as a favourite, "/" has two rows, one here and one under Locations, which the
    // second half of the test needs.
    prefs.setFavoritePaths(QStringList {QString::fromStdString(trash.home() + "/Documents"), "/"});
    checkPlaces();
    remote.setSaved({savedServer("S1", "Bucket", RemoteServer::Kind::s3)});
    containers.setFound("podman");
    auto bar = sidebar();
    std::vector<SidebarTarget> chosen;
    bar->onSelect = [&](const SidebarTarget& target) { chosen.push_back(target); };

    struct Case {
        const char* name;
        SidebarTarget target;
        QString selected;
    };
    // The expected text is section identifier, slash, row title, so "favorites//" is the row
    // titled "/" among the favourites. Paths are matched after normalising, and a folder inside a
    // server's or container's local copy selects the row of that server or of Containers. An empty
    // text means no row is selected.
    const std::vector<Case> cases {
        {"Documents with a slash", SidebarTarget::folder(URL::fileURL(trash.home() + "/Documents/", false)), "favorites/Documents"},
        {"Documents through a dot", SidebarTarget::folder(URL::fileURL(trash.home() + "/./Documents", true)), "favorites/Documents"},
        {"a volume that is a favourite", SidebarTarget::folder(URL::fileURL("/", true)), "favorites//"},
        {"inside a server's copy", SidebarTarget::folder(URL::fileURL(serverRoot + "/" + serverID("S1").toStdString() + "/docs", true)), "servers/Bucket"},
        {"the server itself", SidebarTarget::server(serverID("S1")), "servers/Bucket"},
        {"inside a container's copy", SidebarTarget::folder(URL::fileURL(containerRoot + "/podman/web/etc", true)), "locations/Containers"},
        {"recents", SidebarTarget::recents(), "favorites/Recents"},
        {"a folder without a row", SidebarTarget::folder(URL::fileURL(tree.folder("elsewhere"), true)), ""},
        {"nothing", SidebarTarget::largeFiles(), "insights/Large Files"},
    };
    for (const Case& c : cases) {
        bar->highlight(c.target);
        EXPECT_EQ(selected(*bar), c.selected) << c.name;
    }
    bar->highlight(std::nullopt);
    EXPECT_EQ(selected(*bar), "");
    // The recorder would have caught any selection change taken for the user's; a highlight
    // reported that way would make the pane navigate by itself.
    EXPECT_TRUE(chosen.empty()) << "highlighting is never reported as a choice";

    // The user chooses the root under Locations: later highlights keep to that section.
    bar->outline()->selectionModel()->setCurrentIndex(rowTitled(*bar, "locations", "File System"),
                                                       QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front(), SidebarTarget::folder(URL::fileURL("/", true)));
    // Going elsewhere first makes the next highlight choose afresh between the two rows for "/".
    // In the table above the favourite won; now the section the user last chose from does.
    bar->highlight(SidebarTarget::folder(URL::fileURL(trash.home() + "/Documents", true)));
    bar->highlight(SidebarTarget::folder(URL::fileURL("/", true)));
    EXPECT_EQ(selected(*bar), "locations/File System");
    bar->reload();
    EXPECT_EQ(selected(*bar), "locations/File System") << "kept across a reload";

    // With Locations collapsed, the Trash has no shown row.
    bar->outline()->collapse(bar->model()->indexOf(section(*bar, "locations")));
    bar->highlight(SidebarTarget::folder(Trash::home()));
    EXPECT_EQ(selected(*bar), "");
    // Still the one choice made by hand: the highlights, the reload and the collapse added none.
    EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(SidebarHighlightTest, AWorkspaceRowOpensItAndLeavesTheSelectionOnWhatThePaneShows)
{
    workspaces.saved = {{"Dev", {{"/a"}}}};
    auto bar = sidebar();
    std::vector<SidebarTarget> chosen;
    bar->onSelect = [&](const SidebarTarget& target) { chosen.push_back(target); };
    // Gives the selection a place to return to once the workspace row has been clicked.
    bar->highlight(SidebarTarget::folder(homeFolder("Documents")));
    const QModelIndex dev = rowTitled(*bar, "workspaces", "Dev");
    bar->outline()->selectionModel()->setCurrentIndex(dev, QItemSelectionModel::ClearAndSelect);
    // Selecting the row and clicking it together open the workspace once, as the single recorded
    // call shows.
    Q_EMIT bar->outline()->clicked(dev);
    EXPECT_EQ(workspaces.calls, std::vector<QString> {"open Dev"});
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(selected(*bar), "favorites/Documents");
    // Return on a workspace row opens it too; on another row it is the outline's own.
    bar->outline()->selectionModel()->setCurrentIndex(dev, QItemSelectionModel::ClearAndSelect);
    // The Enter key of the keypad, which has to act like Return.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    QApplication::sendEvent(bar->outline(), &enter);
    EXPECT_EQ(workspaces.calls, (std::vector<QString> {"open Dev", "open Dev"}));
    // The store changes but no reload follows, so the old row is still there to be clicked; the
    // click has to look the workspace up again.
    workspaces.saved.clear();
    Q_EMIT bar->outline()->clicked(dev);
    EXPECT_EQ(workspaces.calls.size(), 2u) << "a workspace gone meanwhile is not opened";
}

} // namespace
} // namespace vf
