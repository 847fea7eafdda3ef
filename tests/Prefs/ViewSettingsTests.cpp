#include "Platform/UserDefaults.h"
#include "Prefs/BookFormat.h"
#include "Prefs/GridValue.h"
#include "Prefs/IconViewOptions.h"
#include "Prefs/ListColumn.h"
#include "Prefs/NewWindowLocation.h"
#include "Prefs/PreviewLayout.h"
#include "Prefs/PreviewViewMode.h"
#include "Prefs/SortKey.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using namespace vf;
using vf::test::TempTree;

namespace {

QSet<QString> set(std::initializer_list<const char*> names)
{
    QSet<QString> out;
    for (const char* n : names)
        out.insert(QString::fromLatin1(n));
    return out;
}

QStringList list(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out.append(QString::fromLatin1(n));
    return out;
}

} // namespace

TEST(SortKey, RawValuesAndMediaKeys)
{
    QStringList raw;
    for (SortKey key : SortKey::allCases()) {
        raw.append(key.rawValue());
        EXPECT_EQ(SortKey::fromRawValue(key.rawValue()), key);
    }
    EXPECT_EQ(raw, list({"name", "modified", "created", "added", "size", "kind", "tags", "dimensions", "width",
                         "height", "duration", "extension"}));
    EXPECT_EQ(SortKey::fromRawValue(QStringLiteral("extension")), SortKey::fileExtension);
    EXPECT_FALSE(SortKey::fromRawValue(QStringLiteral("fileExtension")));
    EXPECT_FALSE(SortKey::fromRawValue(QStringLiteral("Name")));
    QStringList media;
    for (SortKey key : SortKey::allCases())
        if (key.isMedia())
            media.append(key.rawValue());
    EXPECT_EQ(media, list({"dimensions", "width", "height", "duration"}));
}

TEST(ListColumn, RawValuesDirectionsAndMedia)
{
    QStringList raw, ascending, media;
    for (ListColumn column : ListColumn::allCases()) {
        raw.append(column.rawValue());
        if (column.ascending())
            ascending.append(column.rawValue());
        if (column.isMedia())
            media.append(column.rawValue());
        EXPECT_EQ(ListColumn::fromRawValue(column.rawValue()), column);
    }
    EXPECT_EQ(raw, list({"modified", "created", "added", "size", "kind", "tags", "extension", "dimensions", "width",
                         "height", "duration"}));
    EXPECT_EQ(ascending, list({"kind", "tags", "extension"}));
    EXPECT_EQ(media, list({"dimensions", "width", "height", "duration"}));
    EXPECT_FALSE(ListColumn::fromRawValue(QStringLiteral("fileExtension")));
    EXPECT_EQ(ListColumn::initiallyHidden(),
              set({"tags", "created", "added", "extension", "dimensions", "width", "height", "duration"}));
}

TEST(ListColumn, HiddenColumnsFromStoredAndKnownLists)
{
    QStringList all;
    for (ListColumn column : ListColumn::allCases())
        all.append(column.rawValue());
    const struct {
        std::optional<QStringList> stored;
        std::optional<QStringList> known;
        QSet<QString> hidden;
    } cases[] = {
        {std::nullopt, std::nullopt, ListColumn::initiallyHidden()},
        {QStringList(), std::nullopt, set({"tags", "added", "extension", "dimensions", "width", "height", "duration"})},
        {QStringList(), all, {}},
        {list({"kind"}), list({"modified", "created", "added", "size", "kind", "tags", "extension"}),
         set({"kind", "dimensions", "width", "height", "duration"})},
        // A stored name of no column stays; the list view ignores it.
        {list({"fileExtension"}), all, set({"fileExtension"})},
        // A known column is hidden only when the stored list says so.
        {list({"modified"}), all, set({"modified"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListColumn::hidden(c.stored, c.known), c.hidden);
}

TEST(PreviewViewMode, RawValues)
{
    EXPECT_EQ(PreviewViewMode::fromRawValue(0), PreviewViewMode::list);
    EXPECT_EQ(PreviewViewMode::fromRawValue(1), PreviewViewMode::icons);
    EXPECT_FALSE(PreviewViewMode::fromRawValue(2));
    EXPECT_FALSE(PreviewViewMode::fromRawValue(-1));
    EXPECT_EQ(PreviewViewMode(PreviewViewMode::icons).rawValue(), 1);
}

TEST(IconViewOptions, ReadsOnlyItsOwnKindsAndSavesBothKeys)
{
    TempTree tree;
    UserDefaults defaults(QString::fromStdString(tree.path("icons")));
    EXPECT_EQ(IconViewOptions::read(defaults), (IconViewOptions{true, FolderIconInfo::itemCount}));

    const struct {
        QVariant showsInfo;
        QVariant folderInfo;
        IconViewOptions expected;
    } cases[] = {
        {false, QStringLiteral("size"), {false, FolderIconInfo::size}},
        {QVariant(qint64(0)), QStringLiteral("Size"), {true, FolderIconInfo::itemCount}},
        {QStringLiteral("NO"), QStringLiteral("itemCount"), {true, FolderIconInfo::itemCount}},
        {true, QByteArray("size"), {true, FolderIconInfo::itemCount}},
    };
    for (const auto& c : cases) {
        defaults.set(QStringLiteral("iconShowsItemInfo"), c.showsInfo);
        defaults.set(QStringLiteral("iconFolderInfo"), c.folderInfo);
        EXPECT_EQ(IconViewOptions::read(defaults), c.expected) << c.folderInfo.toString().toStdString();
    }

    IconViewOptions{false, FolderIconInfo::size}.save(defaults);
    EXPECT_EQ(defaults.object(QStringLiteral("iconShowsItemInfo")), QVariant(false));
    EXPECT_EQ(defaults.string(QStringLiteral("iconFolderInfo")), QStringLiteral("size"));
    EXPECT_EQ(FolderIconInfo::fromRawValue(QStringLiteral("itemCount")), FolderIconInfo::itemCount);
    EXPECT_FALSE(FolderIconInfo::fromRawValue(QStringLiteral("ItemCount")));
}

TEST(PreviewLayout, ContentSize)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::optional<QSizeF> requested;
        QSizeF available;
        QSizeF expected;
    } cases[] = {
        {std::nullopt, {1440, 900}, {1000, 640}},
        {QSizeF(500, 300), {1440, 900}, {720, 420}},
        {QSizeF(2000, 2000), {1440, 900}, {1440, 900}},
        {QSizeF(2000, 2000), {600, 400}, {600, 400}},
        {QSizeF(2000, 2000), {0, 900}, {1000, 640}},
        {QSizeF(inf, 700), {1440, 900}, {1000, 640}},
        {QSizeF(800, -1), {1440, 900}, {1000, 640}},
        {QSizeF(720, 420), {1440, 900}, {720, 420}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewLayout::contentSize(c.requested, c.available), c.expected);
    EXPECT_FALSE(PreviewLayout::validSize(QSizeF(std::nan(""), 1)));
    EXPECT_TRUE(PreviewLayout::validSize(QSizeF(0.5, 0.5)));
}

TEST(PreviewLayout, BrowserWidthAndColumns)
{
    EXPECT_EQ(PreviewLayout::browserWidth(1000, 0.4), 400);
    EXPECT_EQ(PreviewLayout::browserWidth(500, 0.4), 280);
    EXPECT_EQ(PreviewLayout::browserWidth(1000, 0.9), 680);
    EXPECT_EQ(PreviewLayout::browserWidth(100, 0.9), 280);

    using C = PreviewLayout::Columns;
    // date fits at 4*8 + 80 + 140 + 220 = 472; kind too at 5*8 + 100 + 80 + 140 + 260 = 620.
    const struct {
        double width;
        C expected;
    } cases[] = {
        {300, C{196, 80, std::nullopt, std::nullopt}},
        {471, C{367, 80, std::nullopt, std::nullopt}},
        {472, C{220, 80, std::nullopt, 140}},
        {619, C{367, 80, std::nullopt, 140}},
        {620, C{260, 80, 100, 140}},
        {100, C{120, 80, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewLayout::columns(c.width, 8, 80, 100, 140), c.expected) << c.width;
}

TEST(BookFormat, Covers)
{
    EXPECT_TRUE(BookFormat::hasCover(URL::fileURL("/b/Book.EPUB")));
    EXPECT_TRUE(BookFormat::hasCover(URL::fileURL("/b/x.cbz")));
    EXPECT_TRUE(BookFormat::hasCover(URL::fileURL("/b/x.CB7")));
    EXPECT_FALSE(BookFormat::hasCover(URL::fileURL("/b/x.zip")));
    EXPECT_FALSE(BookFormat::hasCover(URL::fileURL("/b/x.jpg")));
    EXPECT_FALSE(BookFormat::hasCover(URL::fileURL("/b/cbz")));
    EXPECT_EQ(BookFormat::comics().size(), 4);
    EXPECT_EQ(BookFormat::images().size(), 11);
    EXPECT_TRUE(BookFormat::images().contains(QStringLiteral("heic")));
}

TEST(GridValue, Equality)
{
    EXPECT_EQ(GridValue::blob(10), GridValue::blob(10));
    EXPECT_NE(GridValue::blob(10), GridValue::text(QStringLiteral("10")));
    EXPECT_NE(GridValue::blob(10), GridValue::blob(11));
    EXPECT_EQ(GridValue::null(), GridValue::null());
    EXPECT_NE(GridValue::null(), GridValue::text(QString()));
    EXPECT_EQ(GridValue::text(QStringLiteral("a")), GridValue::text(QStringLiteral("a")));
    EXPECT_EQ(GridValue::blob(7).bytes(), 7);
    EXPECT_EQ(GridValue::text(QStringLiteral("a")).kind(), GridValue::Case::text);
}

TEST(NewWindowLocation, RawValues)
{
    QStringList raw;
    for (NewWindowLocation location : NewWindowLocation::allCases())
        raw.append(location.rawValue());
    EXPECT_EQ(raw, list({"lastVisited", "home", "custom"}));
    EXPECT_EQ(NewWindowLocation::fromRawValue(QStringLiteral("home")), NewWindowLocation::home);
    EXPECT_FALSE(NewWindowLocation::fromRawValue(QStringLiteral("Home")));
}

TEST(NewWindowLocation, ChoosesAnAvailableFolderOrHome)
{
    TempTree tree;
    const URL home = URL::fileURL(tree.folder("home"), true);
    const URL custom = URL::fileURL(tree.folder("custom"), true);
    const URL last = URL::fileURL(tree.folder("last"), true);
    const URL current = URL::fileURL(tree.folder("current"), true);
    const URL file = URL::fileURL(tree.file("file.txt", "x"));
    const URL gone = URL::fileURL(tree.path("gone"), true);
    const URL linked = URL::fileURL(tree.symlink("link", tree.path("custom")), true);
    const URL server = URL::fromString(QStringLiteral("sftp://host/srv"));
    const std::string locked = tree.folder("locked");
    ::chmod(locked.c_str(), 0600);

    using L = NewWindowLocation;
    const struct {
        L location;
        std::optional<URL> custom, last, current;
        URL expected;
    } cases[] = {
        {L::home, custom, last, current, home},
        {L::custom, custom, last, current, custom},
        {L::custom, std::nullopt, last, current, home},
        {L::custom, gone, last, current, home},
        {L::custom, file, last, current, home},
        {L::custom, linked, last, current, linked},
        {L::lastVisited, custom, last, current, current},
        {L::lastVisited, custom, last, std::nullopt, last},
        {L::lastVisited, custom, std::nullopt, std::nullopt, home},
        {L::lastVisited, std::nullopt, last, gone, home},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewWindowLocation(c.location).folder(c.custom, c.last, c.current, home), c.expected)
            << c.expected.path();

    // A folder that cannot be entered; root can enter anything, so only an ordinary user sees it.
    if (::geteuid() != 0) {
        EXPECT_EQ(NewWindowLocation(L::custom).folder(URL::fileURL(locked, true), {}, {}, home), home);
    }

    // An address that is not a file location never reaches the availability test.
    bool asked = false;
    const auto available = [&](const URL&) {
        asked = true;
        return true;
    };
    EXPECT_EQ(NewWindowLocation(L::lastVisited).folder({}, {}, server, home, available), home);
    EXPECT_FALSE(asked);
}
