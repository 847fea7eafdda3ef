/*
 * Checks which favorites, visited folders, lookup roots and volumes are offered, given what the
 * last check found. The PlacesTest fixture builds a PlaceChecks around a fake check that answers
 * from a table: a test fills fake.folders, calls check() to run it to the end, then looks at
 * Places, the saved list or the snapshot. HOME and the config folder point into a temporary tree,
 * so the user's own folders and settings stay out of it. The tests at the end parse a fixed mount
 * table, name a plain folder and run the real PlaceChecks::read on disk.
 */
#include "Places/PlaceChecks.h"
#include "Places/Places.h"

#include "Places/ArchiveCache.h"
#include "Places/FolderNames.h"

#include "Copies/CopyProviders.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserFolders.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QObject>

#include <set>
#include <utility>


#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vf {
namespace {

using test::TempTree;
using test::waitUntil;

std::vector<QString> titles(const std::vector<Place>& places)
{
    std::vector<QString> out;
    for (const Place& place : places)
        out.push_back(place.title);
    return out;
}

std::vector<std::string> paths(const std::vector<Place>& places)
{
    std::vector<std::string> out;
    for (const Place& place : places)
        out.push_back(place.url.path());
    return out;
}

// A check that answers from a table of folders, counting its runs; it can be held open.
struct FakeCheck {
    // The paths that count as folders; a path asked for that is not in here is answered as
    // missing.
    std::set<std::string> folders;
    std::vector<Place> volumes;
    int runs = 0;
    std::vector<std::vector<std::string>> asked;
    // While set, a check that has started waits here until it is released; null lets checks run
    // straight through.
    std::shared_ptr<Waiters> gate;

    // The closure keeps a plain pointer to this object, so the FakeCheck has to outlive the
    // PlaceChecks that was given it.
    PlaceChecks::Read read()
    {
        return [this](std::vector<std::string> paths) { return answer(this, std::move(paths)); };
    }
    // Static, with everything passed as parameters, because a coroutine copies its parameters into
    // its own frame. A coroutine lambda would reach its captures through the lambda object, which
    // may be gone once the gate has suspended it.
    static QCoro::Task<PlaceChecks::Snapshot> answer(FakeCheck* self, std::vector<std::string> paths)
    {
        // Counted before the gate, so a test can see that a held check has begun.
        ++self->runs;
        self->asked.push_back(paths);
        if (self->gate)
            co_await self->gate->waitForRelease();
        // Filled after the gate, so a held check answers from the table as it stands on release.
        PlaceChecks::Snapshot snapshot;
        snapshot.volumes = self->volumes;
        for (const auto& path : paths) {
            // Each path asked for lands in exactly one of folders and missing, and only folders
            // get a name.
            if (self->folders.contains(path)) {
                snapshot.folders.insert(path);
                snapshot.names[path] = QString::fromStdString(URL::fileURL(path).lastPathComponent());
            } else {
                snapshot.missing.insert(path);
            }
        }
        co_return snapshot;
    }
};

class PlacesTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so this order matters: the tree outlasts what is
    // stored in it, the variables are set before anything that could read them is built, and
    // checks goes before the fake, prefs and visits it uses.
    TempTree tree;
    test::ScopedVariable home {"HOME", tree.folder("home")};
    test::ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("config")};
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.places.tests")};
    UserDefaults visitDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitDefaults};
    FakeCheck fake;
    std::unique_ptr<PlaceChecks> checks;
    QObject receiver;
    int favoritesChanged = 0;
    int placesChecked = 0;

    void SetUp() override
    {
        // Changes to favorites are posted on the center that belongs to prefs, finished checks on
        // the shared one, so each counter needs its own observer.
        prefs.notifications().observe(QStringLiteral("VellFilesFavoritesChanged"), &receiver,
                                      [this](const Notification&) { ++favoritesChanged; });
        NotificationCenter::shared().observe(QLatin1String(PlaceChecks::placesChecked), &receiver,
                                             [this](const Notification&) { ++placesChecked; });
        makeChecks();
    }
    // Replaces the current object with one that has checked nothing yet. Tests that rewrite
    // user-dirs.dirs call it again so the new file counts.
    void makeChecks() { checks = std::make_unique<PlaceChecks>(prefs, visits, NotificationCenter::shared(), fake.read(), false); }
    // An empty argument gives home itself without a trailing slash, so the result can be compared
    // with a place's path.
    std::string inHome(const std::string& relative) const { return tree.path("home") + (relative.empty() ? "" : "/" + relative); }
    // Runs one check to its end. A timeout marks the test as failed, but the ASSERT leaves only
    // this helper and the test body goes on.
    void check()
    {
        checks->refresh();
        ASSERT_TRUE(waitUntil([&] { return !checks->isChecking(); }));
    }
    // Favorites as plain paths. A list that was never saved reads as empty here, so it looks the
    // same as a saved empty one.
    std::vector<std::string> saved() const
    {
        std::vector<std::string> out;
        for (const QString& text : prefs.favoritePaths().value_or(QStringList {}))
            out.push_back(Places::pathOfStored(text));
        return out;
    }
    // The counterpart of saved(): paths go through storedPath() on the way in and pathOfStored()
    // on the way out.
    void save(const std::vector<std::string>& list)
    {
        QStringList stored;
        for (const auto& path : list)
            stored.push_back(Places::storedPath(path));
        prefs.setFavoritePaths(stored);
    }
};

// Home and the applications folder always; a user folder once the check found it a folder.
TEST_F(PlacesTest, UserFoldersAreListedOnlyWhenTheyExist)
{
    struct Case {
        const char* name;
        std::set<std::string> folders;
        std::vector<QString> titles;
    };
    const Case cases[] = {
        {"before any check", {}, {"home", "Applications"}},
        {"all three", {inHome("Desktop"), inHome("Documents"), inHome("Downloads")},
         {"home", "Desktop", "Documents", "Downloads", "Applications"}},
        {"no Documents", {inHome("Desktop"), inHome("Downloads")}, {"home", "Desktop", "Downloads", "Applications"}},
        {"none", {}, {"home", "Applications"}},
    };
    bool checked = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.folders = c.folders;
        // exchange() returns false the first time round, so the first case sees the state before
        // any check and the later ones each run one. The last case also shows that folders found
        // earlier disappear again.
        if (std::exchange(checked, true))
            check();
        const auto shown = Places::favorites(prefs, *checks);
        EXPECT_EQ(titles(shown), c.titles);
        const std::vector<std::string> shownPaths = paths(shown);
        EXPECT_EQ(shownPaths.front(), inHome(""));
        EXPECT_EQ(shown.front().symbol, "house");
        EXPECT_EQ(shownPaths.back(), "/usr/share/applications");
        EXPECT_EQ(shown.back().symbol, "square.grid.2x2");
    }
}

TEST_F(PlacesTest, UserFoldersNamedInAnotherLanguage)
{
    tree.file("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                       "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    makeChecks();
    // Documents and Desktop exist too, but the file names other folders for these roles, so they
    // must not show up.
    fake.folders = {inHome("Schreibtisch"), inHome("Dokumente"), inHome("Downloads"), inHome("Documents"),
                    inHome("Desktop")};
    check();
    EXPECT_EQ(titles(Places::favorites(prefs, *checks)),
              (std::vector<QString> {"home", "Schreibtisch", "Dokumente", "Downloads", "Applications"}));
    // A folder the file points at home itself is switched off: home is listed once.
    tree.file("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
    // The new file says nothing of Documents and Downloads, so these fall back to their usual
    // names, both in the table. Desktop is in the table as well, yet stays away because its entry
    // points at home.
    makeChecks();
    check();
    EXPECT_EQ(titles(Places::favorites(prefs, *checks)),
              (std::vector<QString> {"home", "Documents", "Downloads", "Applications"}));
}

TEST_F(PlacesTest, DeveloperFoldersShowOnlyWhenChecked)
{
    fake.folders = {inHome("Code"), inHome("code"), inHome("repos"), inHome("Downloads")};
    check();
    const auto shown = Places::favorites(prefs, *checks);
    // Code and code are both in the table, but only the first spelling is listed. Developer
    // folders come after Applications.
    EXPECT_EQ(titles(shown), (std::vector<QString> {"home", "Downloads", "Applications", "Code", "repos"}));
    EXPECT_EQ(shown[3].symbol, "chevron.left.forwardslash.chevron.right");
}

TEST_F(PlacesTest, SavedFavoritesFollowTheLastCheck)
{
    const std::string work = tree.folder("home/Work");
    save({inHome("Downloads"), work, inHome("Gone")});
    // Before the first check nothing is known to be missing, so all saved favorites are shown, in
    // saved order. After it, Gone is hidden because it was tested and not found.
    EXPECT_EQ(titles(Places::favorites(prefs, *checks)), (std::vector<QString> {"Downloads", "Work", "Gone"}));
    fake.folders = {inHome("Downloads"), work};
    check();
    const auto shown = Places::favorites(prefs, *checks);
    EXPECT_EQ(titles(shown), (std::vector<QString> {"Downloads", "Work"}));
    EXPECT_EQ(shown[0].symbol, "arrow.down.circle");
    EXPECT_EQ(shown[1].symbol, "folder");
    EXPECT_EQ(saved().size(), 3u);   // the missing one stays saved
}

TEST_F(PlacesTest, AddingMovesAnExistingFavorite)
{
    const std::string x = tree.folder("home/X"), b = tree.folder("home/B"), c = tree.folder("home/C");
    fake.folders = {x, b, c};
    check();
    struct Case {
        std::optional<int> at;
        std::vector<std::string> expected;
    };
    // The position counts in the list as it was before the move. With x, b, c and position 2, x
    // goes in front of c, giving b, x, c; position 1 is in front of b, where x already stands. No
    // position means the end.
    for (const Case& c2 : {Case {2, {b, x, c}}, Case {1, {x, b, c}}, Case {std::nullopt, {b, c, x}}}) {
        save({x, b, c});
        test::runTask(Places::addFavorites({URL::fileURL(x, true)}, c2.at, prefs, *checks));
        // -1 in the failure message stands for no position.
        EXPECT_EQ(saved(), c2.expected) << (c2.at ? *c2.at : -1);
    }
    // Nothing that exists as a folder: nothing changes, nothing is posted.
    const int before = favoritesChanged;
    // The first path exists but is a file, the second does not exist at all.
    test::runTask(Places::addFavorites({URL::fileURL(tree.file("home/file", "x")), URL::fileURL(inHome("none"))},
                                       std::nullopt, prefs, *checks));
    EXPECT_EQ(favoritesChanged, before);
}

TEST_F(PlacesTest, RemovingStoresTheShownListMinusOne)
{
    fake.folders = {inHome("Desktop"), inHome("Documents"), inHome("Downloads")};
    check();
    // Nothing was saved before, so removing one place writes down the whole default list without
    // it: home, Desktop, Downloads and the applications folder. From then on the saved list
    // counts.
    Places::removeFavorite(URL::fileURL(inHome("Documents"), true), prefs, *checks);
    EXPECT_EQ(saved(), (std::vector<std::string> {inHome(""), inHome("Desktop"), inHome("Downloads"),
                                                   "/usr/share/applications"}));
    const int before = favoritesChanged;
    // Removing a path that is not in the list still saves and posts once, but leaves the same four
    // entries.
    Places::removeFavorite(URL::fileURL(inHome("Elsewhere"), true), prefs, *checks);
    EXPECT_EQ(favoritesChanged, before + 1);
    EXPECT_EQ(saved().size(), 4u);
}

TEST_F(PlacesTest, RefreshesDuringACheckFoldIntoOne)
{
    fake.gate = std::make_shared<Waiters>();
    checks->refresh();
    // These arrive while the first check is held, and together they ask for just one more.
    for (int i = 0; i < 5; ++i)
        checks->refresh();
    EXPECT_EQ(fake.runs, 1);
    // The gate is taken out before it is released, so the second check finds none and runs
    // through. The local pointer keeps the Waiters alive during release().
    auto gate = std::exchange(fake.gate, nullptr);
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return fake.runs == 2 && !checks->isChecking(); }));
    // A third check would start from this thread's queue once the second ended.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(fake.runs, 2);
    // The first answer differs from the empty start and is posted; the same answer again is not.
    EXPECT_EQ(placesChecked, 1);
}

TEST_F(PlacesTest, AtMostFourHundredVisitedFoldersAreTested)
{
    // One folder more than the limit, so exactly the lowest ranked one should go untested.
    for (int i = 0; i < 401; ++i)
        visits.record(URL::fileURL(tree.path("v" + std::to_string(i)), true));
    check();
    const auto ranked = visits.ranked();
    ASSERT_EQ(ranked.size(), 401u);
    const std::string last = ranked.back().path();
    const auto& asked = fake.asked.back();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), last), 0);
    // No value means not tested, which is different from false for a path that was found missing.
    EXPECT_EQ(checks->isFolder(last), std::nullopt);
    // Only folders known to be missing are left out. The fake table is empty, so tested folders
    // are all missing, while the untested last one is still offered.
    EXPECT_EQ(checks->visited(1000).size(), 0u + std::count_if(ranked.begin(), ranked.end(), [&](const URL& u) {
                                                    return !checks->snapshot().missing.contains(u.path());
                                                }));
    EXPECT_NE(std::find(checks->visited(1000).begin(), checks->visited(1000).end(), ranked.back()),
              checks->visited(1000).end());
}

TEST_F(PlacesTest, LookupRootsLeaveOutServersUnlessAsked)
{
    // Both can be ejected; the "network" symbol is what sets the server apart from the disk.
    fake.volumes = {Place {"Share", URL::fileURL("/mnt/share", true), "network", true, std::nullopt},
                    Place {"Data", URL::fileURL("/media/u/Data", true), "externaldrive", true, std::nullopt}};
    check();
    const auto without = checks->lookupRoots({}, false);
    const auto with = checks->lookupRoots({}, true);
    EXPECT_EQ(std::count(without.begin(), without.end(), URL::fileURL("/mnt/share", true)), 0);
    EXPECT_EQ(std::count(with.begin(), with.end(), URL::fileURL("/mnt/share", true)), 1);
    // Home is expected twice: the roots are not reduced to distinct ones, so callers have to cope
    // with repeats.
    EXPECT_EQ(std::count(with.begin(), with.end(), Places::home()), 2);
}

TEST(PlacesVolumes, FromTheMountTable)
{
    // Lines in the form of /proc/self/mountinfo: the fifth field is the mount point, and the file
    // system type follows the lone dash. A space in a path is written as \040, octal for 32, and
    // has to be decoded.
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw - proc proc rw\n"
        "24 22 0:21 / /run rw - tmpfs tmpfs rw\n"
        "30 22 8:17 / /media/ann/My\\040Disk rw - vfat /dev/sdb1 rw\n"
        "31 22 8:33 / /run/media/ann/Stick rw - exfat /dev/sdc1 rw\n"
        "32 22 0:50 / /mnt/share rw - cifs //server/music rw\n"
        "33 22 0:51 / /home/ann/remote rw - fuse.sshfs ann@box:/srv rw\n"
        "34 22 0:52 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "35 22 8:49 / /media/bob/Other rw - ext4 /dev/sdd1 rw\n"
        "36 22 0:53 / /home/ann/.hidden rw - fuse.sshfs x:/y rw\n"
        "37 22 0:54 / /srv/nfs rw - nfs4 host:/export rw\n";
    const auto places = Places::volumes(table, "ann");
    // Left out are the system mounts /proc and /run, the gvfs mount, the disk of another user,
    // bob, and the mount in a hidden folder of home.
    EXPECT_EQ(paths(places), (std::vector<std::string> {"/", "/media/ann/My Disk", "/run/media/ann/Stick",
                                                         "/mnt/share", "/home/ann/remote", "/srv/nfs"}));
    EXPECT_EQ(titles(places)[1], "My Disk");
    std::vector<std::pair<QString, bool>> kinds;
    for (const Place& place : places)
        kinds.emplace_back(place.symbol, place.isEjectable);
    // The root is internal and cannot be ejected. The cifs, sshfs and nfs4 mounts count as network
    // wherever they are mounted.
    EXPECT_EQ(kinds, (std::vector<std::pair<QString, bool>> {{"internaldrive", false},
                                                             {"externaldrive", true},
                                                             {"externaldrive", true},
                                                             {"network", true},
                                                             {"network", true},
                                                             {"network", true}}));
}

TEST(PlacesOwnNames, TrashAndContainersAreNamedByTheProgram)
{
    const CopyProviders copies;
    const ArchiveCache archives(SecureStorage::Context::shared());
    FolderNames names(NotificationCenter::shared(), &FolderNames::read);
    // No read is awaited, so the name has to come from the path alone: its last component.
    EXPECT_EQ(Places::displayName(URL::fileURL("/srv/some/folder", true), copies, archives, names), "folder");
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// The default check: files and dangling links are missing, a link to a folder is a folder named
// by the link, and the root volume is always listed and never ejectable.
TEST(PlaceChecksRead, TestsEachPathOnceOnTheDisk)
{
    test::TempTree tree;
    const std::string folder = tree.folder("folder");
    const std::string file = tree.file("file", "x");
    // The target is never created, so the link itself exists but leads nowhere.
    const std::string dangling = tree.symlink("dangling", tree.path("nowhere"));
    const std::string link = tree.symlink("link", folder);
    // folder is passed twice, and the result must still hold it once.
    const auto snapshot =
        test::runTask(PlaceChecks::read({folder, file, dangling, link, folder, tree.path("absent")}));
    // The link is reported under its own path, not under that of the folder it leads to.
    EXPECT_EQ(snapshot.folders, (std::set<std::string> {folder, link}));
    EXPECT_EQ(snapshot.missing, (std::set<std::string> {file, dangling, tree.path("absent")}));
    EXPECT_EQ(snapshot.names.at(link), "link");
    ASSERT_TRUE(snapshot.userFolders);
    const auto root = std::find_if(snapshot.volumes.begin(), snapshot.volumes.end(),
                                   [](const Place& place) { return place.url.path() == "/"; });
    // Must come before the line below, which would otherwise dereference the end iterator.
    ASSERT_NE(root, snapshot.volumes.end());
    EXPECT_FALSE(root->isEjectable);
}

} // namespace
} // namespace vf
