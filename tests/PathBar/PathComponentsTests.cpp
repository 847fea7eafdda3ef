/*
 * Checks how a folder's path is cut into the crumbs of a path bar, each with a title, a URL and a
 * symbol name. The fixture feeds the code under test with fixed lookups for home, user, trash and
 * root name, so expected trails do not depend on the machine. A test takes a fresh set of lookups,
 * overrides the one it is about, runs a path through it and compares the trail crumb by crumb,
 * from the outermost folder inwards. Tables of cases cover the usual locations, while servers,
 * containers, the applications place and nested archives get lookups of their own.
 */
#include "PathBar/PathComponents.h"

#include "Copies/CopyProviders.h"
#include "Places/FolderNames.h"
#include "Platform/NotificationCenter.h"
#include "Storage/SecureStorageContext.h"

#include <gtest/gtest.h>

#include <set>

namespace vf {
namespace {

// Every name is read as the folder's own name, so nothing is announced.
FolderNames::Names plainNames(std::vector<std::string> paths)
{
    FolderNames::Names names;
    // Goes through displayString because a folder name is raw bytes and need not be valid UTF-8;
    // the map key keeps the bytes as they are.
    for (const std::string& path : paths)
        names.emplace(path, displayString(URL::fileURL(path).lastPathComponent()));
    return names;
}

// An empty title or symbol is a real expectation, not a wildcard. The home crumb, for instance,
// has no title when folders follow it but reads "ann" when it is the last one, and a plain folder
// has no symbol.
struct Expected {
    QString title;
    std::string path;
    QString symbol;
};

// One row of a table test. The name is printed with each failed check, as the rows share a single
// loop.
struct Case {
    const char* name;
    std::string path;
    std::vector<Expected> crumbs;
};

class PathComponentsTest : public ::testing::Test {
protected:
    FolderNames names {NotificationCenter::shared(), &plainNames, [](std::string_view) { return std::string("disk"); }};
    CopyProviders copies;
    const ArchiveCache archives {SecureStorage::Context::shared()};
    // Matched as whole paths, so neither a folder above a trash nor one inside it counts as the
    // trash itself. The three entries are the home trash and the two layouts a volume's trash can
    // have.
    std::set<std::string> trashFolders = {"/home/ann/.local/share/Trash/files", "/media/ann/Data/.Trash/1000/files",
                                          "/media/ann/Data/.Trash-1000/files"};

    // Returns a new value on each call, so a test's overrides do not reach another test. The trash
    // lambda holds this, so the result must not outlive the fixture. Server, container, archive
    // and applications lookups are left at their defaults.
    PathComponents::Lookups lookups()
    {
        PathComponents::Lookups l;
        l.home = "/home/ann";
        l.user = "ann";
        l.isTrash = [this](const URL& url) { return trashFolders.contains(url.path()); };
        l.rootName = [] { return QStringLiteral("Computer"); };
        return l;
    }

    // Marks the path as a directory whether or not it ends in a slash, and hands over the
    // fixture's providers, cache and names together with the lookups given.
    std::vector<PathComponent> of(const std::string& path, const PathComponents::Lookups& l)
    {
        return PathComponents::components(URL::fileURL(path, true), 0, copies, archives, names, l);
    }

    static void expectCrumbs(const std::vector<PathComponent>& got, const std::vector<Expected>& expected, const char* name)
    {
        // Stops before the loop when the counts differ, because the loop indexes both lists by the
        // size of the first. ASSERT leaves just this helper, so the calling test goes on with its
        // next row.
        ASSERT_EQ(got.size(), expected.size()) << name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].title, expected[i].title) << name << " #" << i;
            EXPECT_EQ(got[i].url.path(), expected[i].path) << name << " #" << i;
            // Each crumb must be a directory URL, even where its title is that of an archive file.
            EXPECT_TRUE(got[i].url.hasDirectoryPath()) << name << " #" << i;
            EXPECT_EQ(got[i].symbol, expected[i].symbol) << name << " #" << i;
        }
    }
};

const QString house = QStringLiteral("house.fill");
const QString drive = QStringLiteral("externaldrive.fill");
const QString disk = QStringLiteral("internaldrive.fill");
const QString trash = QStringLiteral("trash");

TEST_F(PathComponentsTest, LinuxLocations)
{
    // A trail starts at the innermost known place, not at the root: home, a volume of the current
    // user or, failing both, the root. /media/ann/Data starts at Data because the user is ann,
    // while /media/bob/Disk gives four crumbs from Computer down. A trash crumb stands for the
    // folders between it and that start, so .local, share and Trash vanish above the home trash.
    // In /home/ann/./x//y/.. the dot and the empty piece drop out and ".." cancels y, leaving home
    // and x.
    const std::vector<Case> cases = {
        {"home itself", "/home/ann", {{"ann", "/home/ann", house}}},
        {"two levels below home", "/home/ann/Documents/Work",
         {{"", "/home/ann", house}, {"Documents", "/home/ann/Documents", {}}, {"Work", "/home/ann/Documents/Work", {}}}},
        {"folder on a volume", "/media/ann/Data/Projects",
         {{"Data", "/media/ann/Data", drive}, {"Projects", "/media/ann/Data/Projects", {}}}},
        {"volume under /run/media", "/run/media/ann/USB", {{"USB", "/run/media/ann/USB", drive}}},
        {"another user's volume is a plain path", "/media/bob/Disk",
         {{"Computer", "/", disk}, {"media", "/media", {}}, {"bob", "/media/bob", {}}, {"Disk", "/media/bob/Disk", {}}}},
        {"the volumes folder itself", "/media/ann", {{"Computer", "/", disk}, {"media", "/media", {}}, {"ann", "/media/ann", {}}}},
        {"the root", "/", {{"Computer", "/", disk}}},
        {"dots and doubled slashes fold", "/home/ann/./x//y/..", {{"", "/home/ann", house}, {"x", "/home/ann/x", {}}}},
        {"home trash", "/home/ann/.local/share/Trash/files/a",
         {{"", "/home/ann", house}, {"Trash", "/home/ann/.local/share/Trash/files", trash},
          {"a", "/home/ann/.local/share/Trash/files/a", {}}}},
        {"volume trash in .Trash/UID", "/media/ann/Data/.Trash/1000/files",
         {{"Data", "/media/ann/Data", drive}, {"Trash", "/media/ann/Data/.Trash/1000/files", trash}}},
        {"volume trash in .Trash-UID", "/media/ann/Data/.Trash-1000/files/b",
         {{"Data", "/media/ann/Data", drive}, {"Trash", "/media/ann/Data/.Trash-1000/files", trash},
          {"b", "/media/ann/Data/.Trash-1000/files/b", {}}}},
        {"another user's trash is a plain folder", "/media/ann/Data/.Trash-1001",
         {{"Data", "/media/ann/Data", drive}, {".Trash-1001", "/media/ann/Data/.Trash-1001", {}}}},
        {"the folders above a trash stay plain", "/home/ann/.local/share",
         {{"", "/home/ann", house}, {".local", "/home/ann/.local", {}}, {"share", "/home/ann/.local/share", {}}}},
        {"a name that is not UTF-8 shows escaped and keeps its bytes", "/home/ann/caf\xE9",
         {{"", "/home/ann", house}, {displayString("caf\xE9"), "/home/ann/caf\xE9", {}}}},
    };
    for (const Case& c : cases)
        expectCrumbs(of(c.path, lookups()), c.crumbs, c.name);
}

TEST_F(PathComponentsTest, TheRootTakesItsNameFromTheLookupOnlyWhileNoDisplayNameIsKnown)
{
    auto l = lookups();
    // A name different from the fixture's "Computer" shows that the title comes from this callback
    // and is not fixed in the code.
    l.rootName = [] { return QStringLiteral("system-disk"); };
    const auto crumbs = of("/usr", l);
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[0].title, QStringLiteral("system-disk"));
    // Reads the real machine, so nothing more than a non-empty name can be expected.
    EXPECT_FALSE(PathComponents::computerName().isEmpty());
}

TEST_F(PathComponentsTest, ServerAndContainerCopies)
{
    const URL top = URL::fileURL("/cache/servers/S1", true);
    auto l = lookups();
    for (const bool s3 : {false, true}) {
        // Captures s3 by reference, which is valid just for this pass of the loop; each pass
        // installs a new callback before asking for crumbs. The flag changes the symbol of the top
        // crumb and nothing else.
        l.server = [&](const URL& url) -> std::optional<PathComponents::ServerCopy> {
            if (url.path().starts_with("/cache/servers/S1"))
                return PathComponents::ServerCopy {QStringLiteral("build box"), s3, top};
            return std::nullopt;
        };
        // The top crumb takes the server's title instead of the folder name S1, and the cache
        // folders above it are not shown. The byte FF stays in the URL while the title is its
        // displayable form.
        expectCrumbs(of("/cache/servers/S1/srv/www\xFF", l),
                     {{"build box", "/cache/servers/S1",
                       s3 ? QStringLiteral("externaldrive.connected.to.line.below") : QStringLiteral("server.rack")},
                      {"srv", "/cache/servers/S1/srv", {}},
                      {displayString("www\xFF"), "/cache/servers/S1/srv/www\xFF", {}}},
                     s3 ? "s3" : "sftp");
    }
    // Clears the server lookup so that the container lookup alone answers from here on.
    l.server = {};
    // Returns just the top folder; the "Containers" title and its symbol are not supplied by the
    // lookup.
    l.containersFolder = [](const URL& url) -> std::optional<URL> {
        if (url.path().starts_with("/cache/containers/E"))
            return URL::fileURL("/cache/containers/E", true);
        return std::nullopt;
    };
    expectCrumbs(of("/cache/containers/E/web/etc", l),
                 {{"Containers", "/cache/containers/E", QStringLiteral("shippingbox")},
                  {"web", "/cache/containers/E/web", {}},
                  {"etc", "/cache/containers/E/web/etc", {}}},
                 "container");
}

TEST_F(PathComponentsTest, TheApplicationsPlaceIsOneCrumbNotThePathOfTheInstalledFolder)
{
    auto l = lookups();
    // A ready-made crumb rather than a callback: paths at or below its URL begin with it,
    // replacing the crumbs from the root.
    l.applications = PathComponent {QStringLiteral("Applications"), URL::fileURL("/usr/share/applications", true),
                                    QStringLiteral("square.grid.2x2")};
    const QString grid = QStringLiteral("square.grid.2x2");
    // The match is by whole path components after folding, so "applications/." is the place itself
    // while "applications-old" falls back to the full path from the root.
    const std::vector<Case> cases = {
        {"the place", "/usr/share/applications", {{"Applications", "/usr/share/applications", grid}}},
        {"spelled with a trailing dot", "/usr/share/applications/.", {{"Applications", "/usr/share/applications", grid}}},
        {"a folder of it", "/usr/share/applications/kde4",
         {{"Applications", "/usr/share/applications", grid}, {"kde4", "/usr/share/applications/kde4", {}}}},
        {"a name that only begins the same", "/usr/share/applications-old",
         {{"Computer", "/", disk}, {"usr", "/usr", {}}, {"share", "/usr/share", {}}, {"applications-old", "/usr/share/applications-old", {}}}},
        {"the user's own entries folder is where it is", "/home/ann/.local/share/applications",
         {{"", "/home/ann", house}, {".local", "/home/ann/.local", {}}, {"share", "/home/ann/.local/share", {}},
          {"applications", "/home/ann/.local/share/applications", {}}}},
    };
    for (const Case& c : cases)
        expectCrumbs(of(c.path, l), c.crumbs, c.name);
    // Checks the lookups built for real use too, but just the title and symbol, as these are what
    // the table above took for granted.
    const PathComponents::Lookups live = PathComponents::live(archives);
    ASSERT_TRUE(live.applications);
    EXPECT_EQ(live.applications->title, "Applications");
    EXPECT_EQ(live.applications->symbol, grid);
}

TEST_F(PathComponentsTest, ArchivesShowAsAChainDownToTheDepthLimit)
{
    // Level k is unpacked in /cache/k/contents; its archive lies in level k - 1, the first one in
    // the Downloads folder.
    const auto archiveOf = [](const URL& url) -> std::optional<ArchiveCache::Containing> {
        const std::string path = url.path();
        if (!path.starts_with("/cache/"))
            return std::nullopt;
        // "/cache/" is seven characters long, so index 7 is the first one after it. A single digit
        // is read: /cache/8/contents/x gives level 8.
        const int level = path[7] - '0';
        // Level 0 leads out of the cache to Downloads, which ends the chain. Level 3 lies in
        // /cache/2/contents, so its archive is /cache/2/contents/a3.zip.
        const std::string holder = level == 0 ? "/home/ann/Downloads" : "/cache/" + std::to_string(level - 1) + "/contents";
        return ArchiveCache::Containing {URL::fileURL(holder + "/a" + std::to_string(level) + ".zip"),
                                         URL::fileURL("/cache/" + std::to_string(level) + "/contents", true)};
    };
    auto l = lookups();
    l.archive = archiveOf;
    // The archive's crumb has the name of the zip but the URL of its unpacked folder, and the
    // crumbs before it come from where the zip itself lies.
    expectCrumbs(of("/cache/0/contents/inner", l),
                 {{"", "/home/ann", house},
                  {"Downloads", "/home/ann/Downloads", {}},
                  {"a0.zip", "/cache/0/contents", QStringLiteral("archivebox")},
                  {"inner", "/cache/0/contents/inner", {}}},
                 "one archive");

    // Nine levels: the outermost is past the limit and shows as the path of its cache folder.
    const auto deep = of("/cache/8/contents/x", l);
    // Hides the fixture's member of the same name within this test; the of() helper still uses the
    // member.
    std::vector<QString> archives;
    for (const auto& crumb : deep) {
        if (crumb.symbol == QStringLiteral("archivebox"))
            archives.push_back(crumb.title);
    }
    // Eight archives, outermost first; a0.zip is the ninth and is missing.
    EXPECT_EQ(archives, (std::vector<QString> {"a1.zip", "a2.zip", "a3.zip", "a4.zip", "a5.zip", "a6.zip", "a7.zip",
                                               "a8.zip"}));
    // Guards the fixed indexes below. The trail is Computer, cache, 0 and contents, then the eight
    // archives and x, thirteen crumbs in all.
    ASSERT_GE(deep.size(), 4u);
    EXPECT_EQ(deep[0].title, QStringLiteral("Computer"));
    EXPECT_EQ(deep[1].url.path(), "/cache");
    EXPECT_EQ(deep[3].url.path(), "/cache/0/contents");
    EXPECT_EQ(deep.back().url.path(), "/cache/8/contents/x");
}

TEST(PathComponentSteps, SplitTheBytesBelowTheTop)
{
    // The slash after \x80 also ends the hex escape, which would otherwise swallow a following hex
    // digit such as c. Below /t the path yields a, b\x80 and c: the top itself, the doubled slash
    // and the trailing slash give no step.
    const auto steps = PathComponents::steps(URL::fileURL("/t/a//b\x80/c/", true), URL::fileURL("/t", true));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].url.path(), "/t/a/b\x80");
    EXPECT_EQ(steps[1].title, displayString("b\x80"));
    EXPECT_TRUE(steps[2].symbol.isEmpty());
}

} // namespace
} // namespace vf
