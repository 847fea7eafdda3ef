/*
 * Checks the texts and rows the inspector shows for a single item: title, subtitle, sizes, dates,
 * folder and picture dimensions. Most tests build an entry, pass it to singleItem() with a size
 * lookup, a rule for what may be measured and the lookups of FakePlaces, and then read the rows by
 * title or position. Those lookups decide whether a path counts as local, as a copy from a
 * container or server, or as an opened archive, and with that which rows appear and what Where
 * says. One test replaces the fakes with localLookups() over an actual archive cache.
 */
#include "Inspecting/InspectorInformation.h"

#include "Containers/ContainerCopies.h"
#include "Copies/CopyProviders.h"
#include "Places/ArchiveCache.h"
#include "Places/FolderNames.h"
#include "Platform/NotificationCenter.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemotePath.h"
#include "Support/FileTime.h"
#include "Storage/SecureStorageContext.h"
#include "Support/Format.h"

#include "InspectedEntries.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/FakeCopyStores.h"
#include "TestSupport/TempTree.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace InspectorInformation;
using test::InspectedEntry;

// Sizes are written the program's one way (Format::bytes): "KB", up to two decimals, trailing zeros dropped.
const QString kExplanation = QStringLiteral("Some sizes are unavailable. “+” marks a lower bound.");

// The lookups a window makes over its stores, here over the test's fake copy trees.
struct FakePlaces {
    test::FakeContainerCopies containers;
    // Copies of a server lie under this root, in a folder named by the server's id.
    test::FakeServerCopies servers {"/servers"};
    std::optional<std::pair<URL, URL>> archive;   // (archive file, extraction's top folder)
    // Returned for whatever URL is asked about, as is archive, so a test that sets them should
    // look at one item only.
    std::optional<URL> apparent;

    // The lambdas hold a pointer to this object and read its fields when called. The object must
    // therefore outlive the result, while a field changed after this call still takes effect.
    Lookups lookups() const
    {
        Lookups made;
        made.container = [this](const URL& url) -> std::optional<Placement::Container> {
            const auto copy = containers.copy(url);
            return copy ? std::optional(Placement::Container {copy->source, copy->top}) : std::nullopt;
        };
        // The path functions are the program's own, so the tests cover how a copy's path is turned
        // into a path inside the container or on the server.
        made.containerPath = &ContainerCopies::containerPath;
        made.server = [this](const URL& url) -> std::optional<Placement::Server> {
            const auto copy = servers.store->server(url);
            return copy ? std::optional(Placement::Server {copy->server, copy->top}) : std::nullopt;
        };
        made.serverPath = &RemoteCopies::remotePath;
        made.serverParent = &RemotePath::parent;
        made.serverName = &RemotePath::name;
        made.apparent = [this](const URL&) { return apparent; };
        made.archive = [this](const URL&) { return archive; };
        made.isEngineFolder = [](const URL&) { return false; };
        // The prefix marks a name that came through this lookup, so a test can tell it from one
        // taken off the entry itself.
        made.displayName = [](const URL& url) { return QStringLiteral("named ") + url.displayName(); };
        made.isCopy = [this](const URL& url) { return containers.copy(url) || servers.store->contains(url); };
        return made;
    }
};

std::vector<QString> titles(const SingleItem& item)
{
    std::vector<QString> made;
    for (const InspectorRowText& row : item.rows)
        made.push_back(row.title);
    return made;
}

// Gives the first row with that title, or null if there is none, which tests also use to check
// that a row is absent. The pointer leads into item.rows, so the item must be kept in a variable
// while it is used.
const InspectorRowText* rowTitled(const SingleItem& item, const QString& title)
{
    for (const InspectorRowText& row : item.rows)
        if (row.title == title)
            return &row;
    return nullptr;
}

const auto kMeasurable = [](const FileEntry&) { return true; };
// No size known yet. Together with kMeasurable, a local folder then shows “Calculating…”.
const auto kNoSize = [](const URL&) { return std::optional<FolderSize>(); };

// The expected titles, units and digit grouping are English, hence the locale fixture.
class InspectorInformationTest : public test::EnglishLocaleTest {};

TEST_F(InspectorInformationTest, OneFileShowsItsSizesDatesAndFolder)
{
    const FakePlaces places;
    // The two sizes differ so that swapped rows would be noticed: 4096 allocated bytes show as 4
    // KB, 1000 logical bytes as 1 KB.
    const FileEntry entry = InspectedEntry {.path = "/home/u/notes.txt", .size = 1000, .allocated = 4096}.make();
    const SingleItem item = singleItem(entry, kNoSize, kMeasurable, places.lookups(), {}, kExplanation);
    EXPECT_EQ(item.title, QStringLiteral("notes.txt"));
    // The subtitle carries the size on disk, not the logical size; for copies it is the other way
    // round, as the container test below shows.
    EXPECT_EQ(item.subtitle, QStringLiteral("Plain Text · 4 KB"));
    EXPECT_EQ(titles(item), (std::vector<QString> {QStringLiteral("Size on disk"), QStringLiteral("Logical size"),
                                                   QStringLiteral("Created"), QStringLiteral("Modified"),
                                                   QStringLiteral("Where")}));
    EXPECT_EQ(item.rows[0].value, QStringLiteral("4 KB"));
    EXPECT_EQ(item.rows[0].toolTip, kExplanation);
    EXPECT_EQ(item.rows[1].value, QStringLiteral("1 KB (1,000 bytes)"));
    EXPECT_EQ(item.rows[2].value, Format::longDate(dateTime(fileTime(1'600'000'000, 0))));
    EXPECT_EQ(item.rows[3].value, Format::longDate(dateTime(fileTime(1'700'000'000, 0))));
    ASSERT_TRUE(item.rows[4].where);
    // For a local file the folder and the shown folder are the same, and name and location stay
    // empty because just copies need them.
    EXPECT_EQ(*item.rows[4].where, (InspectorWhere {URL::fileURL("/home/u/"), entry.url(), URL::fileURL("/home/u/"),
                                                    std::nullopt, std::nullopt, true}));
    // No dimensions were announced in the fifth argument, so no place is kept for them.
    EXPECT_FALSE(item.dimensionsRowIndex);
}

// A disk that keeps no birth time: no Created row, rather than a dash or the epoch.
TEST_F(InspectorInformationTest, WithoutABirthTimeThereIsNoCreatedRow)
{
    const FakePlaces places;
    const FileEntry entry =
        InspectedEntry {.path = "/home/u/notes.txt", .size = 1000, .allocated = 4096, .created = std::nullopt}.make();
    const SingleItem item = singleItem(entry, kNoSize, kMeasurable, places.lookups(), {}, kExplanation);
    EXPECT_EQ(titles(item), (std::vector<QString> {QStringLiteral("Size on disk"), QStringLiteral("Logical size"),
                                                   QStringLiteral("Modified"), QStringLiteral("Where")}));
}

TEST_F(InspectorInformationTest, LogicalSizeNamesTheExactCountFromAThousandBytes)
{
    const struct {
        // Below 1000 the short form is already exact and stands alone. From 1000 on it can lose
        // digits, as 1,234,567 does when shown as 1.2 MB, so the exact count follows in brackets.
        std::int64_t size;
        const char* shown;
    } cases[] = {{999, "999 bytes"}, {1000, "1 KB (1,000 bytes)"}, {1'234'567, "1.2 MB (1,234,567 bytes)"}};
    for (const auto& c : cases) {
        const FileEntry entry = InspectedEntry {.path = "/f", .size = c.size}.make();
        const std::optional<InspectorRowText> row = sizeRow(entry, std::nullopt, false, true);
        ASSERT_TRUE(row) << c.size;
        EXPECT_EQ(row->value, QString::fromUtf8(c.shown)) << c.size;
    }
    // An unset size gives no row at all, which differs from a file of zero bytes.
    EXPECT_FALSE(sizeRow(InspectedEntry {.path = "/f"}.make(), std::nullopt, false, true));
}

TEST_F(InspectorInformationTest, ANameThatIsNotUtf8ShowsEscaped)
{
    const FakePlaces places;
    // The byte E9 followed by a dot is not valid UTF-8, as it would have to start a longer
    // sequence. The path holds raw bytes, so it reaches the entry unchanged.
    const FileEntry entry = InspectedEntry {.path = "/home/u/caf\xE9.txt", .size = 3, .allocated = 4096}.make();
    const SingleItem item = singleItem(entry, kNoSize, kMeasurable, places.lookups(), {}, kExplanation);
    EXPECT_EQ(item.title, displayString("caf\xE9.txt"));
    // Neither a replacement character nor a dropped byte will do: with either, files whose names
    // differ just in such bytes could look alike.
    EXPECT_FALSE(item.title.contains(QChar::ReplacementCharacter));
    EXPECT_NE(item.title, QStringLiteral("caf.txt"));
}

TEST_F(InspectorInformationTest, AFolderWaitsForItsSizeThenShowsItWithALowerBound)
{
    const FakePlaces places;
    const FileEntry folder = test::folderEntry("/home/u/Photos");
    const SingleItem waiting = singleItem(folder, kNoSize, kMeasurable, places.lookups(), {}, kExplanation);
    EXPECT_EQ(waiting.subtitle, QStringLiteral("Folder"));
    // The logical size says that a result is on its way, while the size on disk shows a dash and
    // the subtitle leaves the size out until there is one.
    EXPECT_EQ(rowTitled(waiting, QStringLiteral("Logical size"))->value, QStringLiteral("Calculating…"));
    EXPECT_EQ(rowTitled(waiting, QStringLiteral("Size on disk"))->value, QStringLiteral("—"));

    // 1.2 GB logical in 3,456 files and 1.3 GB on disk. With false as the last member, the size on
    // disk gets the “+” in both its row and the subtitle, and the logical size does not.
    const FolderSize measured {1'200'000'000, 3'456, 1'300'000'000, false};
    // Answers for this folder's exact URL alone, so a lookup made with another form of the URL
    // would leave the rows waiting.
    const auto size = [&](const URL& url) { return url == folder.url() ? std::optional(measured) : std::nullopt; };
    const SingleItem shown = singleItem(folder, size, kMeasurable, places.lookups(), {}, kExplanation);
    EXPECT_EQ(rowTitled(shown, QStringLiteral("Logical size"))->value, QStringLiteral("1.2 GB · 3,456 files"));
    EXPECT_EQ(rowTitled(shown, QStringLiteral("Size on disk"))->value, QStringLiteral("1.3 GB+"));
    EXPECT_EQ(shown.subtitle, QStringLiteral("Folder · 1.3 GB+"));

    // In search results the pane may not measure: a dash, no size looked up, no prompt named.
    bool asked = false;
    // Would return a usable size, so the dashes below show that the rule against measuring wins,
    // and the flag shows that the lookup was not even called.
    const auto counting = [&](const URL&) {
        asked = true;
        return std::optional(measured);
    };
    const SingleItem found = singleItem(folder, counting, [](const FileEntry&) { return false; }, places.lookups(), {},
                                        kExplanation);
    EXPECT_EQ(rowTitled(found, QStringLiteral("Logical size"))->value, QStringLiteral("—"));
    EXPECT_EQ(rowTitled(found, QStringLiteral("Size on disk"))->value, QStringLiteral("—"));
    EXPECT_FALSE(asked);
}

TEST_F(InspectorInformationTest, ItemsOfAContainerCopyAreNamedByThePathInside)
{
    FakePlaces places;
    // The key is the folder that holds the copy; what follows it in a path is the path inside the
    // container.
    places.containers.containers["/copies/web"] = test::namedSource(QStringLiteral("web"), QStringLiteral("podman"));
    // Name and location describe the parent folder inside the container. For /app/src/main.c the
    // parent is /app/src, so the name is “src” and the location “web:/app”. For /hosts the parent
    // is the container's root, which goes by the container's name, with “podman” as its location
    // and leadsHere false.
    const struct {
        const char* path;
        const char* name;
        const char* location;
        bool leadsHere;
    } cases[] = {{"/copies/web/etc/hosts", "etc", "web:/", true},
                 {"/copies/web/app/src/main.c", "src", "web:/app", true},
                 {"/copies/web/hosts", "web", "podman", false}};
    for (const auto& c : cases) {
        const FileEntry entry = InspectedEntry {.path = c.path, .size = 120, .allocated = 4096}.make();
        const SingleItem item = singleItem(entry, kNoSize, kMeasurable, places.lookups(), {}, kExplanation);
        // The entry does have an allocated size and a creation date, but these belong to the local
        // copy, so neither gets a row.
        EXPECT_EQ(titles(item), (std::vector<QString> {QStringLiteral("Logical size"), QStringLiteral("Modified"),
                                                       QStringLiteral("Where")}))
            << c.path;
        // Uses the logical 120 bytes, not the 4096 allocated for the copy.
        EXPECT_EQ(item.subtitle, QStringLiteral("Plain Text · 120 bytes")) << c.path;
        const InspectorRowText* where = rowTitled(item, QStringLiteral("Where"));
        ASSERT_TRUE(where && where->where) << c.path;
        EXPECT_EQ(where->where->name, QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(where->where->location, QString::fromUtf8(c.location)) << c.path;
        EXPECT_EQ(where->where->leadsHere, c.leadsHere) << c.path;
    }
}

TEST_F(InspectorInformationTest, ServerCopiesAreTitledByTheServerAndLocatedOnIt)
{
    FakePlaces places;
    RemoteServer server;
    server.id = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    server.name = QStringLiteral("files");
    server.host = QStringLiteral("files.example");
    places.servers.save(server);
    // The server's root folder in the store, built from the same id that was saved; with another
    // id the path would not belong to this server.
    const std::string top = "/servers/" + server.id.toStdString();

    const SingleItem root = singleItem(test::folderEntry(top), kNoSize, kMeasurable, places.lookups(), {}, kExplanation);
    EXPECT_EQ(root.title, QStringLiteral("files"));
    // The root has no parent on the server to point to, so there is no Where row.
    EXPECT_FALSE(rowTitled(root, QStringLiteral("Where")));
    EXPECT_FALSE(rowTitled(root, QStringLiteral("Size on disk")));
    // A dash and not “Calculating…”, although kMeasurable allows it and no size is known: a folder
    // copied from a server is not measured like a local one.
    EXPECT_EQ(rowTitled(root, QStringLiteral("Logical size"))->value, QStringLiteral("—"));

    const FileEntry inRoot = InspectedEntry {.path = top + "/readme", .size = 10}.make();
    const SingleItem direct = singleItem(inRoot, kNoSize, kMeasurable, places.lookups(), {}, kExplanation);
    // The parent of /readme is the server's root, which is named by the server and located by its
    // address instead of a path.
    EXPECT_EQ(rowTitled(direct, QStringLiteral("Where"))->where->name, QStringLiteral("files"));
    EXPECT_EQ(rowTitled(direct, QStringLiteral("Where"))->where->location, server.address());

    const FileEntry deep = InspectedEntry {.path = top + "/srv/www/index.html", .size = 10}.make();
    const SingleItem inside = singleItem(deep, kNoSize, kMeasurable, places.lookups(), {}, kExplanation);
    const InspectorRowText* where = rowTitled(inside, QStringLiteral("Where"));
    // For /srv/www/index.html the parent is /srv/www: “www” is its name, and “files:/srv” says
    // where that folder lies.
    EXPECT_EQ(where->where->name, QStringLiteral("www"));
    EXPECT_EQ(where->where->location, QStringLiteral("files:/srv"));
}

TEST_F(InspectorInformationTest, AnOpenedArchivesTopFolderLeadsToTheArchive)
{
    FakePlaces places;
    const URL archive = URL::fileURL("/home/u/Downloads/set.zip");
    const URL top = URL::fileURL("/cache/Archives/ab12/contents", true);
    // Both are needed: archive ties the extraction's top folder to its file, and apparent gives
    // the URL that stands for that folder.
    places.archive = std::pair(archive, top);
    places.apparent = archive;
    const FileEntry entry = test::folderEntry(top.path());
    const SingleItem item = singleItem(entry, kNoSize, kMeasurable, places.lookups(), {}, kExplanation);
    // The title is the archive's name passed through displayName, not “contents”, the name of the
    // extraction's folder.
    EXPECT_EQ(item.title, QStringLiteral("named set.zip"));
    EXPECT_FALSE(rowTitled(item, QStringLiteral("Size on disk")));
    const InspectorRowText* where = rowTitled(item, QStringLiteral("Where"));
    ASSERT_TRUE(where && where->where);
    // Folder, item and shown folder all refer to the archive on disk, so nothing in the row leads
    // into the cache.
    EXPECT_EQ(where->where->folder, URL::fileURL("/home/u/Downloads/"));
    EXPECT_EQ(where->where->item, archive);
    EXPECT_EQ(where->where->shownFolder, URL::fileURL("/home/u/Downloads/"));
}

TEST_F(InspectorInformationTest, TheProgramsOwnStoresPlaceArchivesAndContainerCopies)
{
    test::TempTree tree;
    // Not deleted, so it lives until the process ends and no destructor runs at exit.
    static const ArchiveCache* const archives = new ArchiveCache(SecureStorage::Context::shared());
    const URL archive = URL::fileURL(tree.file("photos.zip", "zip"));
    // Nothing is unpacked here. The lookup names the folder for this archive, the folder is then
    // created by hand, and finish() is called on it last, so that the later lookup meets an
    // extraction that is in place.
    const auto found = archives->lookup(archive);
    ASSERT_TRUE(found);
    std::filesystem::create_directories(found->folder.path());
    archives->finish(found->folder, archive);
    auto containers = std::make_shared<test::FakeContainerCopies>();
    containers->containers["/copies/web"] = test::namedSource(QStringLiteral("web"), QStringLiteral("podman"));
    // The empty first argument leaves just the container store to be consulted.
    const CopyProviders copies({}, containers);
    FolderNames names(NotificationCenter::shared(), &FolderNames::read);
    // Declared after copies and names, so it is destroyed before them and cannot outlast what it
    // may refer to.
    Lookups lookups = localLookups(copies, *archives, names);
    // Set by hand to the function that FakePlaces uses as well, so /copies/web/etc/hosts is read
    // as /etc/hosts inside the container.
    lookups.containerPath = &ContainerCopies::containerPath;

    const SingleItem top =
        singleItem(test::folderEntry(found->folder.path()), kNoSize, kMeasurable, lookups, {}, kExplanation);
    // The plain file name here, without the “named ” prefix, because the names come from
    // FolderNames and not from the fake.
    EXPECT_EQ(top.title, QStringLiteral("photos.zip"));
    const InspectorRowText* where = rowTitled(top, QStringLiteral("Where"));
    ASSERT_TRUE(where && where->where);
    EXPECT_EQ(where->where->folder.path(), archive.deletingLastPathComponent().path());
    EXPECT_EQ(where->where->item, archive);

    const FileEntry hosts = InspectedEntry {.path = "/copies/web/etc/hosts", .size = 120}.make();
    // Takes the two steps one at a time: placement() finds the container and the path inside it,
    // then copyLocation() turns these into the parent's name and location, here “etc” in “web:/”.
    const Placement place = placement(hosts.url(), lookups);
    ASSERT_TRUE(place.container);
    EXPECT_EQ(place.containerPath, "/etc/hosts");
    EXPECT_EQ(copyLocation(place, lookups), (CopyLocation {QStringLiteral("etc"), QStringLiteral("web:/"), true}));
}

TEST_F(InspectorInformationTest, APictureKeepsThePlaceOfItsDimensionsRow)
{
    const FakePlaces places;
    const FileEntry entry =
        InspectedEntry {.path = "/p/a.jpg", .size = 5000, .allocated = 8192, .kind = "JPEG image", .mime = "image/jpeg"}
            .make();
    // True announces that dimensions will come, while the empty second member says they have not
    // been read yet.
    const SingleItem early = singleItem(entry, kNoSize, kMeasurable, places.lookups(), {true, std::nullopt}, kExplanation);
    // Index 2 comes right after the two size rows. No Dimensions row exists yet, so the index only
    // tells where it will go.
    EXPECT_EQ(early.dimensionsRowIndex, 2u);
    EXPECT_FALSE(rowTitled(early, QStringLiteral("Dimensions")));
    const SingleItem read =
        singleItem(entry, kNoSize, kMeasurable, places.lookups(), {true, QStringLiteral("4032 × 3024")}, kExplanation);
    // Once read, the row stands at the index announced before, so a caller can insert it there
    // without rearranging the other rows.
    EXPECT_EQ(read.rows[2].title, QStringLiteral("Dimensions"));
    EXPECT_EQ(read.rows[2].value, QStringLiteral("4032 × 3024"));
}

} // namespace
} // namespace vf
