/*
 * Checks how palette rows spell their kind, tell each other apart, and are made from search hits
 * or typed paths. The first tests build items by hand and compare kind strings and ids. The later
 * ones let contentMatches and lookupRows produce the rows; the callback passed in is reached only
 * when the test calls run() on a row. The lookup test works in a temporary folder tree with its
 * own defaults and visit stores, and drives the coroutine to its end with runTask.
 */
#include "Palette/PaletteItem.h"

#include "Index/SemanticRecords.h"
#include "Places/PlaceChecks.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace vf {
namespace {

using Kind = PaletteItem::Kind;

// The enumerator names do not predict the strings: Kind::file is spelled "Here" while "File"
// belongs to Kind::match. Only Kind::setting has a label that differs from its raw value.
TEST(PaletteItemKind, RawValuesAndLabelsFollowTheTable)
{
    const struct {
        Kind kind;
        const char* raw;
        const char* label;
    } cases[] = {
        {Kind::folder, "Folder", "Folder"},       {Kind::file, "Here", "Here"},
        {Kind::action, "Command", "Command"},     {Kind::path, "Go to", "Go to"},
        {Kind::match, "File", "File"},            {Kind::workspace, "Workspace", "Workspace"},
        {Kind::app, "Application", "Application"}, {Kind::setting, "Setting", "Settings"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaletteItem::rawValue(c.kind), c.raw);
        EXPECT_EQ(PaletteItem::kindFromRawValue(c.raw), c.kind) << c.raw;
        EXPECT_EQ(PaletteItem::label(c.kind), c.label) << c.raw;
    }
    // Parsing is exact. A label is not accepted in place of a raw value, case counts, and an empty
    // string gives no kind.
    for (const char* other : {"Settings", "folder", "", "Go To"})
        EXPECT_FALSE(PaletteItem::kindFromRawValue(other)) << other;
}

TEST(PaletteItemID, IdentityFollowsItsPrecedence)
{
    PaletteItem both;
    both.settingID = SettingID::hiddenFiles;
    both.url = URL::fileURL("/a/b");
    // The number is the position of the held alternative in the id's variant, so reordering those
    // alternatives breaks this check and the one for content rows.
    EXPECT_EQ(both.id().value.index(), 3u) << "a setting before its URL";

    PaletteItem command;
    command.url = URL::fileURL("/a/b");
    command.commandID = QStringLiteral("newWindow:");
    EXPECT_EQ(command.id(), PaletteItem::ID::location(URL::fileURL("/a/b")));

    // Dot segments are resolved before comparing: /a/./b and /a/c/../b both become /a/b. The
    // hashes must agree as well, or an unordered_set would keep both.
    PaletteItem dotted;
    dotted.url = URL::fileURL("/a/./b");
    PaletteItem parent;
    parent.url = URL::fileURL("/a/c/../b");
    EXPECT_EQ(dotted.id(), parent.id());
    EXPECT_EQ(dotted.id().hash(), parent.id().hash());

    // Path keys are bytes: a name that is not UTF-8 keeps its own identity.
    PaletteItem raw;
    raw.url = URL::fileURL(std::string("/a/\xff"));
    PaletteItem other;
    other.url = URL::fileURL(std::string("/a/\xfe"));
    EXPECT_NE(raw.id(), other.id());

    PaletteItem one;
    one.kind = Kind::workspace;
    one.title = QStringLiteral("Work");
    // The copy differs only in its instanceID, which must not count for a workspace row. Two items
    // with nothing set, further down, must still differ from each other.
    PaletteItem two = one;
    two.instanceID = QUuid::createUuid();
    EXPECT_EQ(one.id(), two.id());

    PaletteItem plain;
    PaletteItem another;
    EXPECT_NE(plain.id(), another.id());
    PaletteItem named;
    named.commandID = QStringLiteral("Work");
    EXPECT_NE(named.id(), one.id()) << "a command and a workspace of one name differ";

    // Five ids collapse to three: dotted with parent, one with two, and both alone.
    std::unordered_set<PaletteItem::ID> ids {dotted.id(), parent.id(), one.id(), two.id(), both.id()};
    EXPECT_EQ(ids.size(), 3u);
}

TEST(PaletteItemContent, ContentHitsBecomeRowsWithPagesAndScores)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Scores become hundredths, rounded to the nearest: 0.834 gives 83 and 0.125 gives 12.5, hence
    // 13. NaN and negatives give 0, and 250 would be 25000 but stops at 10000.
    const std::pair<float, int> scores[] = {{nan, 0}, {-1.f, 0}, {0.f, 0}, {0.834f, 83}, {1.f, 100},
                                            {0.125f, 13}, {250.f, 10000}};
    for (const auto& [score, fixed] : scores)
        EXPECT_EQ(PaletteItem::contentScore(score), fixed) << score;

    SemanticHit paged;
    paged.url = URL::fileURL("/d/report.pdf");
    paged.title = QStringLiteral("Quarterly report");
    // The %1 has to come out untouched. Filling in the page number with QString::arg after the
    // snippet was inserted would replace it.
    paged.snippet = QStringLiteral("revenue %1 grew");
    paged.page = 3;
    paged.score = 0.834f;
    SemanticHit untitled;
    untitled.url = URL::fileURL("/d/notes.txt");
    untitled.snippet = QStringLiteral("just text");
    // Infinity ends up as 0, not at the upper limit that a large finite score gets.
    untitled.score = std::numeric_limits<float>::infinity();

    std::vector<URL> opened;
    const auto rows = PaletteItem::contentMatches({paged, untitled}, [&](const URL& url) { opened.push_back(url); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Quarterly report");
    EXPECT_EQ(rows[0].subtitle, QString::fromUtf8("p. 3 · revenue %1 grew"));
    EXPECT_EQ(rows[0].fixedScore, 83);
    EXPECT_EQ(rows[0].kind, Kind::match);
    EXPECT_FALSE(rows[0].url) << "content rows are never merged with name rows";
    EXPECT_EQ(rows[0].id().value.index(), 4u);
    EXPECT_EQ(rows[1].title, "notes.txt");
    EXPECT_EQ(rows[1].subtitle, "just text");
    EXPECT_EQ(rows[1].fixedScore, 0);
    // The row carries no url of its own, so this shows that its action holds on to the hit's
    // location.
    rows[1].run();
    EXPECT_EQ(opened, std::vector<URL> {URL::fileURL("/d/notes.txt")});
}

TEST(PaletteItemIcons, TypeIconsComeFromTheExtensionAlone)
{
    // No such files exist here; the name is all there is to go by. A name without an extension and
    // one with an unknown extension both get the generic icon.
    EXPECT_EQ(PaletteItem::typeIconName("fifo"), "application-octet-stream");
    EXPECT_EQ(PaletteItem::typeIconName("archive.nosuchextension"), "application-octet-stream");
    EXPECT_NE(PaletteItem::typeIconName("notes.txt"), "application-octet-stream");
}

// Takes the place of the real check of places and answers at once with an empty snapshot, so the
// lookup does not depend on mounted volumes or network folders.
QCoro::Task<PlaceChecks::Snapshot> nothingChecked(std::vector<std::string>)
{
    co_return PlaceChecks::Snapshot {};
}

TEST(PaletteItemLookup, OnlyRelativePathsAreLookedUp)
{
    test::TempTree tree;
    auto defaults = std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.palette.tests")};
    UserDefaults visitDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitDefaults};
    tree.folder("Code/github/acme");
    // The visit makes the folder a starting point for the lookup, which is how "github/acme" can
    // find it without any favourites set up here.
    visits.record(URL::fileURL(tree.path("Code/github/acme"), true));
    PlaceChecks checks(prefs, visits, NotificationCenter::shared(), &nothingChecked, false);
    std::vector<std::pair<URL, bool>> opened;
    const auto open = [&opened](const URL& url, bool folder) { opened.emplace_back(url, folder); };
    // Absolute and home-relative texts are left alone, and so is a single name without a slash.
    for (const char* text : {"/x/acme", "~/x/acme", "acme", "github"})
        EXPECT_TRUE(test::runTask(PaletteItem::lookupRows(text, checks, open, CancelToken())).empty()) << text;
    const auto rows = test::runTask(PaletteItem::lookupRows("github/acme", checks, open, CancelToken()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "acme");
    EXPECT_EQ(rows[0].kind, Kind::folder);
    // The positions cover all four letters of "acme", counted in the title and not in the typed
    // text "github/acme".
    EXPECT_EQ(rows[0].titleMatches, (std::vector<int> {0, 1, 2, 3}));
    EXPECT_EQ(rows[0].fixedScore, 208);
    rows[0].run();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first.path(), tree.path("Code/github/acme"));
    EXPECT_TRUE(opened[0].second);
}

} // namespace
} // namespace vf
