/*
 * Checks FileEntry from two sides: entries put together in memory from literal URLs and fields,
 * and entries read from items that a TempTree makes for the test. The first side covers kind
 * texts, list names, name matching, equality, hashing and path order; the second covers links,
 * sizes, dates, mount points, opening and the asynchronous reads, which runTask drives to a
 * result. Many tests are a table run through one loop, with the row's label printed on failure. An
 * entry is a snapshot: items have to be in place before they are read, and a later change on disk
 * shows up in a new read, not in an entry already held.
 */
#include "Model/FileEntry.h"
#include "Model/KnownDocument.h"
#include "Support/PathSpelling.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::runTask;
using test::TempTree;

// An unknown name gives an invalid QMimeType rather than an error, so callers should pass names
// the installed MIME database is sure to have.
QMimeType typeNamed(const char* name)
{
    return QMimeDatabase().mimeTypeForName(QString::fromLatin1(name));
}

// The kind text rules, without the disk.
TEST(FileEntryKind, FollowsTheRulesInOrder)
{
    // A text found in none of the built-in kinds, so a result equal to it can only have come
    // through the system argument.
    const QString sys = QStringLiteral("System description");
    const std::optional<QString> none;
    // Qt's default type, the one QMimeType::isDefault() reports, which here stands for a type the
    // system does not know.
    const QMimeType dynamic = QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream"));
    const QMimeType declared = typeNamed("text/plain");
    // The fields from extension to type follow the order of kind()'s arguments. An empty type and
    // the default type are different inputs: "onepkg" without a type yields the system's text,
    // while "One" with the default type yields "OneNote section".
    struct Case {
        const char* label;
        QString extension;
        bool isDirectory;
        bool isPackage;
        std::optional<std::int64_t> size;
        std::optional<QString> system;
        std::optional<QMimeType> type;
        QString expected;
    };
    // The size limit for ts and mts is exclusive: 3'999'999 is still TypeScript, 4'000'000 falls
    // through to the system's text, or to "Document" without one. A missing size counts as below
    // the limit, and tsx has no limit. Being a directory outranks the extension: a folder "ts"
    // gives the system's text or "Folder", and a package "rs" without a description gives
    // "Document", not a source kind.
    const std::vector<Case> cases {
        {"ts just below the limit", "ts", false, false, 3'999'999, sys, {}, "TypeScript source"},
        {"ts at the limit takes the system's", "ts", false, false, 4'000'000, sys, {}, sys},
        {"ts at the limit without one", "ts", false, false, 4'000'000, none, {}, "Document"},
        {"MTS below, any case", "MTS", false, false, 3'999'999, sys, {}, "TypeScript source"},
        {"MTS at the limit", "MTS", false, false, 4'000'000, none, {}, "Document"},
        {"ts without a size", "ts", false, false, std::nullopt, sys, {}, "TypeScript source"},
        {"tsx of any size", "tsx", false, false, 9'000'000'000, sys, {}, "TypeScript JSX source"},
        {"lock", "LOCK", false, false, 10, sys, {}, "Lockfile"},
        {"proto", "proto", false, false, 10, none, {}, "Protocol Buffers definition"},
        {"folder named like a source", "ts", true, false, std::nullopt, none, {}, "Folder"},
        {"folder with a description", "ts", true, false, std::nullopt, sys, {}, sys},
        {"package without a description", "app", true, true, std::nullopt, none, {}, "Document"},
        {"package with a developer extension", "rs", true, true, std::nullopt, none, {}, "Document"},
        {"OneNote with an unknown type", "One", false, false, 10, sys, dynamic, "OneNote section"},
        {"OneNote table of contents", "onetoc2", false, false, 10, none, dynamic, "OneNote table of contents"},
        {"OneNote with a known type", "one", false, false, 10, none, declared, "Document"},
        {"OneNote without a type", "onepkg", false, false, 10, sys, {}, sys},
        {"anything else", "xyz", false, false, 10, none, dynamic, "Document"},
    };
    // The expectations do not stop the loop, so one run reports every row that fails.
    for (const Case& c : cases) {
        EXPECT_EQ(FileEntry::kind(c.extension, c.isDirectory, c.isPackage, c.size, c.system, c.type), c.expected)
            << c.label;
    }
}

// Pins the sizes of two separate tables, so a row added or dropped has to be matched by a
// deliberate change here.
TEST(FileEntryKind, DeveloperKindsHaveSixteenRows)
{
    EXPECT_EQ(FileEntry::developerKinds().size(), 16);
    // The table is keyed in lower case, although kind() also accepts "MTS". A missing key would
    // give a null string here, not a failure of its own.
    EXPECT_EQ(FileEntry::developerKinds().value(QStringLiteral("mts")), QStringLiteral("TypeScript source"));
    EXPECT_EQ(FileEntry::resourceKeys().size(), 16u);
}

// The type is passed as a callable, so its cost is paid only once the extension has matched. Both
// conditions are needed: a listed extension and a type that is present but unknown.
TEST(KnownDocumentKind, OnlyForAnUnknownType)
{
    // Counts calls of the lambda below, which holds it by reference; it has to outlive the lambda.
    int asked = 0;
    const auto unknown = [&asked]() -> std::optional<QMimeType> {
        ++asked;
        return QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream"));
    };
    EXPECT_FALSE(KnownDocument::kind(QStringLiteral("txt"), unknown));
    EXPECT_EQ(asked, 0) << "the type is asked for only for a known extension";
    // Mixed case on purpose: the extension is matched without regard to case.
    const auto kind = KnownDocument::kind(QStringLiteral("OneToc2"), unknown);
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->symbol, QStringLiteral("list.bullet"));
    // No type at all is not the same as an unknown one: the extension matches, yet there is no
    // known document.
    EXPECT_FALSE(KnownDocument::kind(QStringLiteral("onetoc2"), [] { return std::optional<QMimeType>(); }));
}

// Kinds of real items: the system's description comes from the name's content type.
TEST(FileEntryKind, OfItemsOnDisk)
{
    TempTree tree;
    const std::string small = tree.file("clip.ts");
    // Growing a file with truncate sets its size without writing the bytes, so files of nearly 4
    // MB cost next to nothing. This one ends one byte below the limit, the next exactly on it.
    ASSERT_EQ(::truncate(small.c_str(), 3'999'999), 0);
    // Same file name in another folder, so size is what separates the two kinds.
    const std::string large = tree.file("big/clip.ts");
    ASSERT_EQ(::truncate(large.c_str(), 4'000'000), 0);
    tree.file("x.tsx");
    tree.folder("project.ts");

    EXPECT_EQ(FileEntry::fromURL(URL::fileURL(small))->kind(), QStringLiteral("TypeScript source"));
    const auto big = FileEntry::fromURL(URL::fileURL(large));
    ASSERT_TRUE(big && big->contentType());
    // What .ts means depends on the MIME database of the machine, so the expected text is looked
    // up instead of written down. MatchExtension goes by the name alone and does not open the
    // file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("clip.ts"), QMimeDatabase::MatchExtension);
    EXPECT_EQ(big->kind(), type.isDefault() ? QStringLiteral("Document") : type.comment());
    // Holds whichever text the line above expected: at the limit the developer kind must be gone.
    EXPECT_NE(big->kind(), QStringLiteral("TypeScript source"));
    EXPECT_EQ(FileEntry::fromURL(URL::fileURL(tree.path("x.tsx")))->kind(), QStringLiteral("TypeScript JSX source"));
    EXPECT_EQ(FileEntry::fromURL(URL::fileURL(tree.path("project.ts")))->kind(), QStringLiteral("Folder"));
}

// Builds an entry from a path without reading the disk, so the path need not exist. The three
// flags after isPackage are off, the four optional values before the kind are absent, and the kind
// is a fixed text. The name comes from the path, while displayName may differ from it, which the
// list name and match tests rely on.
FileEntry plainEntry(const std::string& path, bool isDirectory, bool isPackage, const QString& displayName)
{
    return FileEntry(URL::fileURL(path, isDirectory), URL::fileURL(path).lastPathComponent(), isDirectory, isPackage,
                     false, false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     QStringLiteral("Document"), std::nullopt, displayName);
}

// The extension to drop is the URL's, but it is cut from the shown name, and the two need not
// agree.
TEST(FileEntryListName, DropsTheExtensionOfTheURL)
{
    struct Case {
        const char* path;
        bool isDirectory;
        bool isPackage;
        const char* displayName;
        bool showing;
        const char* expected;
    };
    // "Report.PDF" loses its ending although the URL says ".pdf", so case is ignored. "Report" has
    // no such ending and stays whole. ".pdf" stays too, even for "x.pdf", as nothing would be left
    // of it. "archive.tar.gz" loses just the last part, and "notes." has nothing after its dot to
    // drop. A plain folder keeps "Photos.2024", while a package drops ".app". With showing set,
    // the shown name comes back untouched.
    const std::vector<Case> cases {
        {"/d/Report.pdf", false, false, "Report.PDF", false, "Report"},
        {"/d/Report.pdf", false, false, "Report.PDF", true, "Report.PDF"},
        {"/d/.pdf", false, false, ".pdf", false, ".pdf"},
        {"/d/x.pdf", false, false, ".pdf", false, ".pdf"},
        {"/d/Photos.2024", true, false, "Photos.2024", false, "Photos.2024"},
        {"/d/Example.app", true, true, "Example.app", false, "Example"},
        {"/d/Report.pdf", false, false, "Report", false, "Report"},
        {"/d/archive.tar.gz", false, false, "archive.tar.gz", false, "archive.tar"},
        {"/d/notes.", false, false, "notes.", false, "notes."},
        {"/d/README", false, false, "README", false, "README"},
    };
    for (const Case& c : cases) {
        const FileEntry entry = plainEntry(c.path, c.isDirectory, c.isPackage, QString::fromUtf8(c.displayName));
        EXPECT_EQ(entry.listName(c.showing), QString::fromUtf8(c.expected)) << c.path << " shown as " << c.displayName;
    }
}

TEST(FileEntryNameMatch, FallsBackToTheNameWithoutPositions)
{
    // The two names are chosen so that a query can hit one and miss the other: "brt" runs through
    // Bericht but Quarterly.txt has no b, and "qrt" runs through Quarterly.txt but Bericht has no
    // q.
    const FileEntry entry = plainEntry("/d/Quarterly.txt", false, false, QStringLiteral("Bericht"));
    const auto shown = entry.nameMatch(QStringLiteral("brt"));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->indices.empty());
    const auto named = entry.nameMatch(QStringLiteral("qrt"));
    ASSERT_TRUE(named);
    // Positions refer to the shown name. A match on the real name has none to give, so code that
    // marks letters must cope with an empty list on a successful match.
    EXPECT_TRUE(named->indices.empty());
    // The fallback carries the plain score of the real name, with no penalty for not being the
    // shown one.
    EXPECT_EQ(named->score, Fuzzy::match(QStringLiteral("qrt"), QStringLiteral("Quarterly.txt"))->score);
    EXPECT_FALSE(entry.nameMatch(QStringLiteral("zzz")));
}

TEST(FileEntryFields, FieldByFieldFillsTheGaps)
{
    const FileEntry file = plainEntry("/d/a.txt", false, false, QString());
    EXPECT_TRUE(file.isRegular());
    EXPECT_TRUE(file.isListed());
    EXPECT_FALSE(file.isAlias());
    // The fourth flag marks a symbolic link. The shown name is absent, so displayName() falls back
    // to the name, and the "." step in the URL is there to show that the location key leaves it
    // out.
    const FileEntry named(URL::fileURL("/d/./b.txt"), "b.txt", false, false, false, true, false, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, QString(), std::nullopt, std::nullopt);
    EXPECT_EQ(named.displayName(), QStringLiteral("b.txt"));
    EXPECT_FALSE(named.isRegular()) << "a symbolic link is not a regular file";
    EXPECT_EQ(named.locationKey(), "/d/b.txt");
    // An empty argument to with() means "keep what is there", not "clear it": the kind changes and
    // the shown name stays.
    const FileEntry renamed = named.with(QStringLiteral("Kind"), std::nullopt);
    EXPECT_EQ(renamed.kind(), QStringLiteral("Kind"));
    EXPECT_EQ(renamed.displayName(), QStringLiteral("b.txt"));
    // Nothing but the kind text differs, so the kind has to take part in equality.
    EXPECT_NE(renamed, named);
}

// Entries keep their folder apart from their name; whatever the URL, it and the location key
// read back as given.
TEST(FileEntryFields, KeepsTheURLAndTheKeyAsGiven)
{
    // The name is passed beside the URL and need not be its last component, as the row "another
    // name" shows.
    struct Case {
        URL url;
        std::string name;
    };
    // Joining a folder and a name with one slash would not give back several of these: a "." step,
    // a doubled slash, a name of "..", two trailing slashes, the root, a name unlike the URL's,
    // and a URL that is no file at all. Such URLs must still come back exactly as given.
    const std::vector<Case> cases {
        {URL::fileURL("/d/a.txt"), "a.txt"},
        {URL::fileURL("/d/sub", true), "sub"},
        {URL::fileURL("/d/./b.txt"), "b.txt"},
        {URL::fileURL("/d//x"), "x"},
        {URL::fileURL("/d/x/.."), ".."},
        {URL::fileURL("/d/x//"), "x"},
        {URL::fileURL("/", true), "/"},
        {URL::fileURL("/d/a.txt"), "another name"},
        {URL::fileURL("/d/caf\xE9", true), "caf\xE9"},
        {URL::fromString(QStringLiteral("sftp://host/a/b.txt")), "b.txt"},
    };
    for (const Case& c : cases) {
        // The sftp URL has no raw path, so its label is taken from the whole URL.
        const std::string label = c.url.rawPath().empty() ? c.url.toQUrl().toString().toStdString() : c.url.rawPath();
        const FileEntry entry(c.url, c.name, c.url.hasDirectoryPath(), false, false, false, false, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Document"), std::nullopt,
                              std::nullopt);
        EXPECT_EQ(entry.url(), c.url) << label;
        // Compares the bytes of the path too: "/d//x" has to return with both slashes.
        EXPECT_EQ(entry.url().rawPath(), c.url.rawPath()) << label;
        EXPECT_EQ(entry.locationKey(), PathSpelling::shortSpelling(c.url)) << label;
        EXPECT_TRUE(entry.hasLocationKey(PathSpelling::shortSpelling(c.url))) << label;
        // The test for a key must compare to the end; a key that merely starts with the entry's
        // own is a different one.
        EXPECT_FALSE(entry.hasLocationKey(PathSpelling::shortSpelling(c.url) + "x")) << label;
        EXPECT_EQ(entry.name(), c.name) << label;
        EXPECT_EQ(entry.displayName(), displayString(c.name)) << label;
        // Sets the kind and shown name the entry already has. Giving the default shown name
        // explicitly must equal giving none, or two entries for the same item could differ merely
        // by how they were built.
        const FileEntry same = entry.with(QStringLiteral("Document"), displayString(c.name));
        EXPECT_EQ(same, entry) << label;
        EXPECT_EQ(same.hash(), entry.hash()) << label;
        EXPECT_NE(entry.with(std::nullopt, QStringLiteral("Shown")), entry) << label;
    }
}

// What few entries have (another URL, a shown name, a date added) is held apart from what all have;
// each survives copies, the entry it was copied from going, and changes of the others, and counts in
// equality and hashing.
TEST(FileEntryFields, UnusualPartsSurviveCopiesAndChanges)
{
    using Date = FileEntry::Date;
    struct Case {
        const char* label;
        URL url;
        std::string name;
        std::optional<Date> added;
        std::optional<QString> shown;
    };
    // 1'700'000'000 seconds after the epoch, written in microseconds.
    const Date day(std::chrono::microseconds(1'700'000'000'000'000));
    // The epoch row holds a date that is present but zero, which must not be taken for an absent
    // one. Other rows combine the date, the shown name and an unusual URL, so that storing one of
    // them cannot push out another.
    const std::vector<Case> cases {
        {"plain", URL::fileURL("/d/a.txt"), "a.txt", std::nullopt, std::nullopt},
        {"bytes that are not UTF-8", URL::fileURL("/d/caf\xE9\xFF"), "caf\xE9\xFF", std::nullopt, std::nullopt},
        {"added", URL::fileURL("/d/a.txt"), "a.txt", day, std::nullopt},
        {"added at the epoch", URL::fileURL("/d/a.txt"), "a.txt", Date(), std::nullopt},
        {"shown", URL::fileURL("/d/a.txt"), "a.txt", std::nullopt, QStringLiteral("Shown")},
        {"added and shown", URL::fileURL("/d/b\xFE"), "b\xFE", day, QStringLiteral("Shown")},
        {"added, another URL", URL::fileURL("/d/./x/../c"), "c", day, std::nullopt},
        {"added, another name", URL::fileURL("/d/c"), "not c", day, QStringLiteral("Shown")},
    };
    for (const Case& c : cases) {
        // Held in an optional so that the source can be destroyed at a chosen moment while its
        // copy lives on.
        std::optional<FileEntry> first;
        first.emplace(c.url, c.name, false, false, false, false, false, std::int64_t(3), std::nullopt, std::nullopt,
                      c.added, QStringLiteral("Document"), std::nullopt, c.shown);
        const FileEntry copy = *first;
        // Taken before the source goes, to compare with the copy's hash afterwards.
        const std::size_t hash = first->hash();
        // From here on the copy has to stand by itself: anything it merely pointed to inside the
        // source would now dangle.
        first.reset();
        EXPECT_EQ(copy.url(), c.url) << c.label;
        EXPECT_EQ(copy.name(), c.name) << c.label;
        EXPECT_EQ(copy.added(), c.added) << c.label;
        EXPECT_EQ(copy.displayName(), c.shown.value_or(displayString(c.name))) << c.label;
        EXPECT_EQ(copy.hash(), hash) << c.label;

        // Replaces the kind and the shown name together; the date and the URL must come through,
        // also in rows where the entry had no shown name before.
        const FileEntry renamed = copy.with(QStringLiteral("Other"), QStringLiteral("Renamed"));
        EXPECT_EQ(renamed.added(), c.added) << c.label;
        EXPECT_EQ(renamed.url(), c.url) << c.label;
        EXPECT_EQ(renamed.displayName(), QStringLiteral("Renamed")) << c.label;
        // Guards against changing shared parts in place: giving the new entry a name must not
        // rename the one it came from.
        EXPECT_EQ(copy.displayName(), c.shown.value_or(displayString(c.name))) << c.label << ": the copy is apart";

        // Turns presence around: a row with a date loses it, and a row without one gets day. The
        // other fields stay the same, so the date alone has to make the difference.
        const std::optional<Date> otherDate = c.added ? std::nullopt : std::optional<Date>(day);
        const FileEntry otherAdded(c.url, c.name, false, false, false, false, false, std::int64_t(3), std::nullopt,
                                   std::nullopt, otherDate, QStringLiteral("Document"), std::nullopt, c.shown);
        EXPECT_NE(otherAdded, copy) << c.label;
        // Unequal values may share a hash in general. Expecting different ones for these fixed
        // inputs shows that the date is mixed into the hash.
        EXPECT_NE(otherAdded.hash(), copy.hash()) << c.label;
        // Moves the date by one second instead of dropping it, so the value counts and not just
        // its presence. A row without a date gets day plus one second.
        const FileEntry laterAdded(c.url, c.name, false, false, false, false, false, std::int64_t(3), std::nullopt,
                                   std::nullopt, c.added.value_or(day) + std::chrono::seconds(1),
                                   QStringLiteral("Document"), std::nullopt, c.shown);
        EXPECT_NE(laterAdded, copy) << c.label;
        EXPECT_NE(laterAdded.hash(), copy.hash()) << c.label;
    }
}

// Sorting's last comparison, on the path in pieces, orders as the paths do.
TEST(FileEntryFields, PathPiecesOrderAsThePaths)
{
    // Comparing folder first and name second would go wrong here: "/d" sorts before "/d/a", which
    // would put "/d/ab" ahead of "/d/a/b", yet "/" (0x2F) comes before "b" (0x62) in the whole
    // path. The space (0x20) in "/d/a b" sorts before the slash, and the bytes above 0x7F must
    // compare as unsigned.
    const std::vector<URL> urls {
        URL::fileURL("/d/a"),   URL::fileURL("/d/a b"),      URL::fileURL("/d/ab"), URL::fileURL("/d/a", true),
        URL::fileURL("/d/A"),   URL::fileURL("/d/\xFF"),     URL::fileURL("/e"),    URL::fileURL("/d/./z"),
        URL::fileURL("/d/a/b"), URL::fileURL("/d/a\xC3\xA9"), URL::fileURL("/", true),
    };
    // Flags stay off even for URLs with a directory path, as the order under test depends on the
    // path alone.
    const auto entryAt = [](const URL& url) {
        return FileEntry(url, url.lastPathComponent(), false, false, false, false, false, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, QString(), std::nullopt, std::nullopt);
    };
    for (const URL& x : urls) {
        const FileEntry a = entryAt(x);
        EXPECT_EQ(a.pathPieces().joined(), x.path()) << x.rawPath();
        // Runs over ordered pairs, so both directions are checked, and an entry against itself
        // must not be less.
        for (const URL& y : urls) {
            const FileEntry b = entryAt(y);
            EXPECT_EQ(a.pathPieces() < b.pathPieces(), x.path() < y.path()) << x.rawPath() << " " << y.rawPath();
        }
    }
}

TEST(FileEntryFields, HiddenFromTheValueElseFromTheName)
{
    // With no hidden value set, the leading dot of the name decides; a value that is set wins in
    // either direction, as false for ".env" and true for "shown" show.
    FileEntry::ResourceValues values;
    values.name = ".env";
    EXPECT_TRUE(FileEntry(URL::fileURL("/d/.env"), values).isHidden());
    values.isHidden = false;
    EXPECT_FALSE(FileEntry(URL::fileURL("/d/.env"), values).isHidden());
    FileEntry::ResourceValues plain;
    plain.isHidden = true;
    const FileEntry fromURL(URL::fileURL("/d/shown"), plain);
    EXPECT_TRUE(fromURL.isHidden());
    EXPECT_EQ(fromURL.name(), "shown") << "an absent name is the URL's last component";
    // Both flags are set at once, and the link flag has to win.
    FileEntry::ResourceValues alias;
    alias.isAliasFile = true;
    alias.isSymbolicLink = true;
    EXPECT_FALSE(FileEntry(URL::fileURL("/nonexistent/link"), alias).isAlias()) << "a symbolic link is never an alias";
}

TEST(FileEntryRead, LinksTakeTheTargetsDirectoryFlag)
{
    TempTree tree;
    tree.file("target/inner.txt", "x");
    // The link's target is relative, so it is resolved from the folder that holds the link.
    tree.symlink("toFolder", "target");
    tree.symlink("dangling", "gone");
    tree.file("file.txt", "hello");

    const auto link = FileEntry::fromURL(URL::fileURL(tree.path("toFolder")));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymlink());
    EXPECT_FALSE(link->isAlias());
    EXPECT_TRUE(link->isDirectory());
    EXPECT_TRUE(link->isFolder());
    EXPECT_FALSE(link->size());
    // lstat does not follow the link, so these are the blocks of the link itself and not of the
    // folder it leads to.
    struct stat own {};
    ASSERT_EQ(::lstat(tree.path("toFolder").c_str(), &own), 0);
    // st_blocks counts units of 512 bytes whatever the block size of the disk, so 8 blocks are
    // 4096 bytes. The result can be 0 where the link is stored in its inode; the entry must then
    // hold 0, not an absent value.
    EXPECT_EQ(link->allocatedSize(), std::int64_t(own.st_blocks) * 512);

    // A link whose target is missing is still an item: the read succeeds, with the directory flag
    // off.
    const auto dangling = FileEntry::fromURL(URL::fileURL(tree.path("dangling")));
    ASSERT_TRUE(dangling);
    EXPECT_TRUE(dangling->isSymlink());
    EXPECT_FALSE(dangling->isDirectory());

    const auto folder = FileEntry::fromURL(URL::fileURL(tree.path("target")));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory());
    EXPECT_FALSE(folder->size());
    EXPECT_FALSE(folder->allocatedSize()) << "only a link to a folder carries an allocation";

    const auto file = FileEntry::fromURL(URL::fileURL(tree.path("file.txt")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 5);
    EXPECT_TRUE(file->isRegular());
    EXPECT_TRUE(file->modified());
    EXPECT_EQ(file->name(), "file.txt");
    EXPECT_EQ(file->contentType()->name(), QStringLiteral("text/plain"));

    EXPECT_FALSE(FileEntry::fromURL(URL::fileURL(tree.path("missing"))));
}

TEST(FileEntryRead, KeepsNamesThatAreNotUTF8)
{
    TempTree tree;
    // 0xE9 opens a three-byte sequence in UTF-8, and the dot after it cannot continue one, so the
    // name is not valid text.
    const std::string name = "caf\xE9.txt";
    tree.file(name, "x");
    const auto entry = FileEntry::fromURL(URL::fileURL(tree.path(name)));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name(), name);
    EXPECT_EQ(entry->url().lastPathComponent(), name);
    EXPECT_EQ(entry->displayName(), displayString(name));
    // The shown name spells the odd byte as an escape, so it cannot be used to find the file
    // again; name() and url() keep the bytes.
    EXPECT_TRUE(entry->displayName().contains(QStringLiteral("\\xE9"), Qt::CaseInsensitive));
}

// An item listed from its folder is the same value as the item read alone.
TEST(FileEntryRead, ListedAndReadAloneAreEqual)
{
    TempTree tree;
    tree.file("a.txt", "x");
    tree.folder("sub");
    tree.file("caf\xE9", "y");
    tree.symlink("link", "sub");
    // Items are read relative to this descriptor by name, and O_DIRECTORY makes the open fail on
    // anything but a folder.
    const int descriptor = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // Made once and passed for each item, so it must describe the same folder as the descriptor.
    const FileEntry::FolderItems folder(URL::fileURL(tree.root(), true));
    // The flag says whether the URL of the item read alone is spelled as a directory. It is false
    // for the link although its target is a folder: the listed URL of "sub" ends in a slash, that
    // of "link" does not.
    const std::pair<std::string, bool> items[] {{"a.txt", false}, {"sub", true}, {"caf\xE9", false}, {"link", false}};
    for (const auto& [name, isDirectory] : items) {
        const auto listed = FileEntry::fromFolderItem(descriptor, folder, name);
        const auto alone = FileEntry::fromURL(URL::fileURL(tree.path(name), isDirectory));
        ASSERT_TRUE(listed && alone) << name;
        EXPECT_EQ(*listed, *alone) << name;
        EXPECT_EQ(listed->hash(), alone->hash()) << name;
        EXPECT_EQ(listed->url().rawPath(), tree.path(name) + (isDirectory ? "/" : "")) << name;
        // The location key has no trailing slash, even for "sub", whose URL has one.
        EXPECT_EQ(listed->locationKey(), tree.path(name)) << name;
        EXPECT_EQ(listed->name(), name);
    }
    ::close(descriptor);
}

// A birth time is one only when the disk reports a real one: inodes made without one report the
// epoch itself, and that is no date the item was made.
TEST(FileEntryRead, ABirthTimeOfZeroIsNone)
{
    TempTree tree;
    tree.file("a.txt", "x");
    struct statx read {};
    // A real status serves as the base, so the fields that the cases leave alone keep plausible
    // values.
    ASSERT_EQ(::statx(AT_FDCWD, tree.path("a.txt").c_str(), AT_SYMLINK_NOFOLLOW, FileEntry::folderItemMask(), &read), 0);
    const FileEntry::FolderItems folder(URL::fileURL(tree.root(), true));
    // None is right when the birth time is not reported or when seconds and nanoseconds are both
    // zero. One nanosecond after the epoch and one second before it are real dates, so testing the
    // seconds alone, or for a positive value, would be wrong.
    const struct {
        bool reported;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        std::optional<FileEntry::Date> created;
    } cases[] = {{false, 1'600'000'000, 0, std::nullopt},
                 {true, 0, 0, std::nullopt},
                 {true, 1'600'000'000, 5, fileTime(1'600'000'000, 5)},
                 {true, 0, 1, fileTime(0, 1)},
                 {true, -1, 0, fileTime(-1, 0)}};
    for (const auto& c : cases) {
        struct statx status = read;
        // Sets or clears just the birth time bit, so the cases do not depend on whether the disk
        // under the temporary folder records birth times.
        status.stx_mask = c.reported ? status.stx_mask | STATX_BTIME : status.stx_mask & ~unsigned(STATX_BTIME);
        status.stx_btime.tv_sec = c.seconds;
        status.stx_btime.tv_nsec = c.nanoseconds;
        const FileEntry entry = FileEntry::fromFolderItemStatus(folder, "a.txt", status, std::nullopt);
        EXPECT_EQ(entry.created(), c.created) << c.reported << " " << c.seconds << "." << c.nanoseconds;
        EXPECT_TRUE(entry.modified()) << "the other dates stay";
    }
}

TEST(FileEntryRead, MountPointsAreVolumes)
{
    struct statx status {};
    // An attribute bit means something only if the mask says it is supported, so both are tested.
    // Without them the kernel gives no answer to check against, and the test is skipped.
    if (::statx(AT_FDCWD, "/proc", AT_SYMLINK_NOFOLLOW, STATX_TYPE, &status) != 0
        || !(status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) || !(status.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        GTEST_SKIP() << "the kernel does not mark /proc as a mount root";
    const auto proc = FileEntry::fromURL(URL::fileURL("/proc"));
    ASSERT_TRUE(proc);
    EXPECT_TRUE(proc->isVolume());
    TempTree tree;
    EXPECT_FALSE(FileEntry::fromURL(URL::fileURL(tree.file("plain")))->isVolume());
}

TEST(FileEntryRead, TwoReadsAroundAChangeDiffer)
{
    TempTree tree;
    const std::string path = tree.file("a.txt", "one");
    const auto first = FileEntry::fromURL(URL::fileURL(path));
    const auto again = FileEntry::fromURL(URL::fileURL(path));
    ASSERT_TRUE(first && again);
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(first->hash(), again->hash());
    // Leaves the access time alone and sets the modification time to 1'000'000 seconds after the
    // epoch. Setting a fixed old time avoids a second write that could land in the same clock
    // tick, and the size stays at 3 bytes, so the dates must tell the reads apart.
    const timespec times[2] {{0, UTIME_OMIT}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const auto changed = FileEntry::fromURL(URL::fileURL(path));
    ASSERT_TRUE(changed);
    EXPECT_NE(*first, *changed);
    EXPECT_NE(first->hash(), changed->hash());
}

TEST(FileEntryOpening, WhatAPathOpensAs)
{
    TempTree tree;
    tree.folder("folder");
    tree.file("file.txt");
    tree.symlink("toFolder", "folder");
    tree.symlink("toFile", "file.txt");
    tree.symlink("dangling", "gone");
    // Made and then removed, so this name is known to lead to nothing.
    tree.file("gone.txt");
    ::unlink(tree.path("gone.txt").c_str());

    struct Case {
        const char* name;
        FileEntry::Opening opening;
        bool navigable;
        const char* opened;   // the folder opening it shows, relative to the tree
    };
    // A link to a folder opens as the folder it leads to, yet does not count as navigable itself.
    // A link to a file keeps its own path. A dangling link is an item, since the link is there;
    // missing is kept for names with nothing behind them.
    const std::vector<Case> cases {
        {"folder", FileEntry::Opening::folder, true, "folder"},
        {"file.txt", FileEntry::Opening::item, false, "file.txt"},
        {"toFolder", FileEntry::Opening::folder, false, "folder"},
        {"toFile", FileEntry::Opening::item, false, "toFile"},
        {"dangling", FileEntry::Opening::item, false, "dangling"},
        {"gone.txt", FileEntry::Opening::missing, false, "gone.txt"},
    };
    for (const Case& c : cases) {
        const URL url = URL::fileURL(tree.path(c.name));
        EXPECT_EQ(FileEntry::readOpening(url), c.opening) << c.name;
        EXPECT_EQ(FileEntry::isNavigableFolder(url), c.navigable) << c.name;
        EXPECT_EQ(FileEntry::openedFolder(url).path(), tree.path(c.opened)) << c.name;
        // The asynchronous form has to agree with readOpening() on the same URL.
        EXPECT_EQ(runTask(FileEntry::opening(url)), c.opening) << c.name;
    }
    // The "." and "folder/.." steps drop out of the located URL, but the link stays: the result is
    // toFolder, not the folder it opens.
    const auto located = runTask(FileEntry::locate(URL::fileURL(tree.root() + "/./folder/../toFolder")));
    EXPECT_EQ(located.opening, FileEntry::Opening::folder);
    EXPECT_EQ(located.url.path(), tree.path("toFolder"));
}

TEST(FileEntryRead, AsynchronousReadsAndLocalizedNames)
{
    TempTree tree;
    tree.folder("folder");
    tree.file("file.txt");
    const auto read = runTask(FileEntry::read(URL::fileURL(tree.path("folder"))));
    ASSERT_TRUE(read);
    const auto file = runTask(FileEntry::read(URL::fileURL(tree.path("file.txt"))));
    ASSERT_TRUE(file);
    EXPECT_FALSE(runTask(FileEntry::read(URL::fileURL(tree.path("missing")))));

    // Fakes an entry whose shown name is out of date; the rest is as read, so a refresh has just
    // the name to put right.
    const FileEntry stale = read->with(std::nullopt, QStringLiteral("Old name"));
    const FileEntry staleFile = file->with(std::nullopt, QStringLiteral("Old file name"));
    // Claims to be a folder at a path that was not made, to reach the case where the refresh
    // cannot read it.
    const FileEntry gone = plainEntry(tree.path("gone"), true, false, QStringLiteral("Gone"));
    const auto refreshed = runTask(FileEntry::localizedNames({stale, staleFile, gone}));
    // One entry comes back for each given, in the same order, also for those left as they were.
    ASSERT_EQ(refreshed.size(), 3u);
    EXPECT_EQ(refreshed[0].displayName(), QStringLiteral("folder"));
    EXPECT_EQ(refreshed[1], staleFile) << "files are not looked at";
    EXPECT_EQ(refreshed[2], gone) << "a folder that cannot be read keeps its entry";

    // Cancelled before the call starts. The result is still complete, with the old names in it, so
    // callers do not lose entries to a cancellation.
    CancelSource cancelled;
    cancelled.cancel();
    const auto unchanged = runTask(FileEntry::localizedNames({stale}, cancelled.token()));
    ASSERT_EQ(unchanged.size(), 1u);
    EXPECT_EQ(unchanged[0], stale);
}

} // namespace
} // namespace vf
