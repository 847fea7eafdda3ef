/*
 * Checks the treemap from layout to wording. Sizes first become plain rectangles, then tiles,
 * where items that are too small or too many fold into one Other tile; fixed cases give exact
 * frames, and random ones check rules that hold for any layout. The text tests then cover shares,
 * descriptions and the legend, from counting what is shown to fitting it into a width. Those that
 * compare English wording set the default locale first.
 */
#include "Views/Treemap.h"
#include "Views/TreemapTexts.h"

#include "Support/Format.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace vf {
namespace {

TreemapItem item(const std::string& path, std::optional<std::int64_t> bytes, bool folder = false)
{
    TreemapItem made;
    made.url = URL::fileURL(path, folder);
    made.name = QString::fromStdString(path);
    // An empty optional stands for a size that isn't known, which is different from 0.
    made.bytes = bytes;
    made.isFolder = folder;
    return made;
}

// The path holds the position in the list, so a tile's key tells which input it came from even
// after sorting: "/f/2" is the third size.
std::vector<TreemapItem> items(const std::vector<std::optional<std::int64_t>>& sizes)
{
    std::vector<TreemapItem> made;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        made.push_back(item("/f/" + std::to_string(i), sizes[i]));
    return made;
}

void expectNear(const QRectF& actual, const QRectF& expected)
{
    // The expected values are rounded to four decimals, hence the tolerance.
    EXPECT_NEAR(actual.x(), expected.x(), 1e-4) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), 1e-4) << "y";
    EXPECT_NEAR(actual.width(), expected.width(), 1e-4) << "width";
    EXPECT_NEAR(actual.height(), expected.height(), 1e-4) << "height";
}

bool overlaps(const QRectF& a, const QRectF& b)
{
    // Half-open: rectangles that only share an edge do not overlap; empty ones never do.
    return a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0 && a.left() < b.right()
        && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

TEST(Treemap, SquarifyGivesTheWorkedExample)
{
    // The sizes add up to 24, the area of 6 by 4, so each size is its own area. 6 + 6 fill a
    // column 12 / 4 = 3 wide. In the 3 by 4 left over, 4 + 3 make a row 7 / 3 = 2.3333 high. The
    // last 5 fill 3 by 1.6667 as columns of 1.2, 1.2 and 0.6.
    const std::vector<QRectF> rects = Treemap::squarify({6, 6, 4, 3, 2, 2, 1}, QRectF(0, 0, 6, 4));
    const std::vector<QRectF> expected = {
        {0, 0, 3, 2},
        {0, 2, 3, 2},
        {3, 0, 1.7143, 2.3333},
        {4.7143, 0, 1.2857, 2.3333},
        {3, 2.3333, 1.2, 1.6667},
        {4.2, 2.3333, 1.2, 1.6667},
        {5.4, 2.3333, 0.6, 1.6667},
    };
    ASSERT_EQ(rects.size(), expected.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        SCOPED_TRACE(i);
        expectNear(rects[i], expected[i]);
    }
}

TEST(Treemap, SmallItemsFoldIntoTheOtherTileUnlessOnlyOneWouldFold)
{
    // Of 10000 units of area, 10, 5 and 1 out of 1016 would get about 98, 49 and 10, all below
    // 884. Together they are 16, which gives a width of 100 * 16 / 1016 = 1.5748.
    const std::vector<TreemapTile> folded = Treemap::tiles(items({1000, 10, 5, 1}), QRectF(0, 0, 100, 100), 884, 300);
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_EQ(folded[0].bytes, 1000);
    EXPECT_EQ(folded[0].key, "/f/0");
    expectNear(folded[0].frame, {0, 0, 98.4252, 100});
    EXPECT_TRUE(folded[1].isOther());
    // The length is given because a plain literal would end at the zero byte. No path can contain
    // that byte, so the key can't clash with a file's.
    EXPECT_EQ(folded[1].key, std::string("\0other", 6));
    EXPECT_EQ(folded[1].key.size(), 6u);
    EXPECT_EQ(folded[1].bytes, 16);
    EXPECT_EQ(folded[1].otherCount, 3);
    expectNear(folded[1].frame, {98.4252, 0, 1.5748, 100});

    // The unknown size and the 0 get no tile and don't count as folded. That leaves 10 as the only
    // small item.
    const std::vector<TreemapTile> single =
        Treemap::tiles(items({1000, 10, std::nullopt, 0}), QRectF(0, 0, 100, 100), 884, 300);
    ASSERT_EQ(single.size(), 2u);
    EXPECT_FALSE(single[1].isOther()) << "one folded item keeps its own tile";
    expectNear(single[0].frame, {0, 0, 99.0099, 100});
    expectNear(single[1].frame, {99.0099, 0, 0.9901, 100});
}

TEST(Treemap, EdgeCases)
{
    struct Case {
        const char* name;
        std::vector<std::optional<std::int64_t>> sizes;
        QRectF rect;
        std::size_t tiles;
        std::size_t otherAt;   // index of the other tile, or npos
        int otherCount;
    };
    // No tile has this index, so a case that uses it demands that no tile is the Other tile.
    const std::size_t none = std::string::npos;
    // Four of these come to about twice the largest 64-bit value, so a plain sum would overflow.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() / 2;
    std::vector<std::optional<std::int64_t>> equal300(300, 7);
    std::vector<std::optional<std::int64_t>> equal301(301, 7);
    // A side of exactly 4 gives no tiles, while 4.5 does. With 301 equal items one tile must be
    // kept free for Other, so 299 stay and 2 fold, which makes 300 again.
    const Case cases[] = {
        {"no items", {}, {0, 0, 100, 100}, 0, none, 0},
        {"no positive sizes", {std::nullopt, 0, -5}, {0, 0, 100, 100}, 0, none, 0},
        {"height 4", {10, 20}, {0, 0, 1000, 4}, 0, none, 0},
        {"height 4.5", {10, 20}, {0, 0, 1000, 4.5}, 2, none, 0},
        {"width 4", {10}, {0, 0, 4, 100}, 0, none, 0},
        {"infinite width", {10}, {0, 0, std::numeric_limits<double>::infinity(), 10}, 0, none, 0},
        {"one item", {42}, {3, 5, 50, 20}, 1, none, 0},
        {"300 equal", equal300, {0, 0, 1000, 800}, 300, none, 0},
        {"301 equal", equal301, {0, 0, 1000, 800}, 300, 0, 2},
        {"two below the threshold", {1000, 1, 1}, {0, 0, 100, 100}, 2, 1, 2},
        {"saturating total", {big, big, big, big}, {0, 0, 200, 100}, 4, none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TreemapTile> tiles = Treemap::tiles(items(c.sizes), c.rect, 884, 300);
        ASSERT_EQ(tiles.size(), c.tiles);
        double area = 0;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i].isOther(), i == c.otherAt) << i;
            if (i == c.otherAt) {
                EXPECT_EQ(tiles[i].otherCount, c.otherCount);
            }
            area += tiles[i].frame.width() * tiles[i].frame.height();
        }
        if (!tiles.empty()) {
            // The tolerance grows with the rectangle, as the rounding errors do.
            EXPECT_NEAR(area, c.rect.width() * c.rect.height(), 1e-6 * c.rect.width() * c.rect.height())
                << "the frames cover the rectangle";
        }
    }
    const std::vector<TreemapTile> one = Treemap::tiles(items({42}), QRectF(3, 5, 50, 20), 884, 300);
    EXPECT_EQ(one[0].frame, QRectF(3, 5, 50, 20));
    const std::vector<TreemapTile> many = Treemap::tiles(items(equal301), QRectF(0, 0, 1000, 800), 884, 300);
    // The two folded items of 7 together outweigh each single item of 7.
    EXPECT_EQ(many[0].bytes, 14) << "twice the item size, first because it is the largest";
}

TEST(Treemap, EqualSizesKeepTheirOrderAndAnEqualOtherTileComesAfter)
{
    // Two items of 2 fold (total 4), after the kept item of the same size 4.
    const std::vector<TreemapTile> tiles = Treemap::tiles(items({4, 4, 4000, 2, 2}), QRectF(0, 0, 100, 100), 1, 4);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0].key, "/f/2");
    EXPECT_EQ(tiles[1].key, "/f/0");
    EXPECT_EQ(tiles[2].key, "/f/1");
    EXPECT_TRUE(tiles[3].isOther());
    EXPECT_EQ(tiles[3].bytes, 4);
}

TEST(Treemap, PathKeysDropOneTrailingSlashAndStayLiteral)
{
    // The root keeps its slash, since dropping it would leave an empty key.
    EXPECT_EQ(Treemap::pathKey(URL::fileURL("/", true)), "/");
    EXPECT_EQ(Treemap::pathKey(URL::fileURL("/A/B/", true)), "/A/B");
    EXPECT_EQ(Treemap::pathKey(URL::fileURL("/A/B")), "/A/B");
    // The percent sign isn't read as an escape, and the byte 0xff below passes unchanged although
    // it isn't valid UTF-8.
    EXPECT_EQ(Treemap::pathKey(URL::fileURL("/a b/100%")), "/a b/100%");
    EXPECT_EQ(Treemap::pathKey(URL::fileURL(std::string("/x/\xff"))), std::string("/x/\xff"));
}

TEST(Treemap, RandomLayoutsStayInsideNeverOverlapAndRepeat)
{
    // A fixed seed lets a failing round be run again.
    std::mt19937_64 random(20261216);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::uniform_int_distribution<int> count(1, 400);
        // The sizes spread over many orders of magnitude around a median of about 22000, so large
        // tiles and folded items meet in one layout. Values below 1 are cut to 0.
        std::lognormal_distribution<double> size(10, 3);
        std::vector<std::optional<std::int64_t>> sizes;
        const int n = count(random);
        for (int i = 0; i < n; ++i)
            sizes.push_back(std::int64_t(size(random)));
        // Starts at 5 to stay above the side length at which no tiles are made. The offset of
        // -1000 also gives negative origins.
        std::uniform_real_distribution<double> extent(5, 2000);
        const QRectF rect(extent(random) - 1000, extent(random) - 1000, extent(random), extent(random));
        const std::vector<TreemapItem> input = items(sizes);
        const std::vector<TreemapTile> tiles = Treemap::tiles(input, rect, 884, 300);
        EXPECT_EQ(tiles, Treemap::tiles(input, rect, 884, 300));
        ASSERT_LE(tiles.size(), 300u);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const QRectF& f = tiles[i].frame;
            ASSERT_GE(f.left(), rect.left()) << i;
            ASSERT_GE(f.top(), rect.top()) << i;
            // Right and bottom are sums and may exceed the border by a rounding error; left and
            // top get no such allowance.
            ASSERT_LE(f.right(), rect.right() + 1e-9 * rect.width()) << i;
            ASSERT_LE(f.bottom(), rect.bottom() + 1e-9 * rect.height()) << i;
            // Compared without tolerance, so neighbours have to meet at the very same edge value.
            for (std::size_t j = i + 1; j < tiles.size(); ++j)
                ASSERT_FALSE(overlaps(f, tiles[j].frame)) << i << " and " << j;
        }
    }
}

TEST(Treemap, HalfOpenContainmentGivesAnEdgePointToOneSide)
{
    const QRectF left(0, 0, 10, 10);
    const QRectF right(10, 0, 10, 10);
    // x = 10 is the right edge of one and the left edge of the other, and only the rectangle that
    // starts there has the point.
    EXPECT_FALSE(Treemap::contains(left, {10, 5}));
    EXPECT_TRUE(Treemap::contains(right, {10, 5}));
    EXPECT_TRUE(Treemap::contains(left, {0, 0}));
    EXPECT_FALSE(Treemap::contains(left, {5, 10}));
}

TEST(Treemap, FolderShadesComeFromTheKeyBytes)
{
    // The shade depends on the key alone, so a folder keeps it when sizes or positions change.
    // These pairs pin the mapping.
    const std::pair<std::string, int> cases[] = {
        {"", 3}, {"/", 4}, {"/home", 6}, {"/home/user/Documents", 2}, {"/tmp/a", 4},
    };
    for (const auto& [key, index] : cases)
        EXPECT_EQ(Treemap::folderShadeIndex(key), index) << key;
}

TEST(TreemapTexts, SharesAndDescriptions)
{
    // Decimal and percent signs follow the default locale, so it is fixed before texts are
    // compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(TreemapTexts::share(0.42), QStringLiteral("42%"));
    // A small share gets one decimal, a larger one such as 42% none.
    EXPECT_EQ(TreemapTexts::share(0.05), QStringLiteral("5.0%"));
    EXPECT_EQ(TreemapTexts::otherLabel(12), QStringLiteral("Other · 12 items"));

    TreemapItem folder = item("/A/Photos", 500, true);
    folder.name = QStringLiteral("Photos");
    folder.sizeIncomplete = true;
    // 500 of 1000 makes 50%. The plus marks a size that is still incomplete, and the separator
    // passed below stands between all the parts.
    const TreemapTile tile {"/A/Photos", folder, 500, 0, {}};
    EXPECT_EQ(TreemapTexts::description(tile, 1000, QStringLiteral("\n")),
              QStringLiteral("Photos\n") + Format::bytes(500) + QStringLiteral("+ — 50% of this folder\nFolder"));
    // With a total of 0 there is nothing to take a share of, so the percentage is left out.
    const TreemapTile other {Treemap::otherKey(), std::nullopt, 30, 3, {}};
    EXPECT_EQ(TreemapTexts::description(other, 0, QStringLiteral(", ")),
              QStringLiteral("3 smaller items, ") + Format::bytes(30));
}

TEST(TreemapTexts, LegendSummaries)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    using TreemapTexts::legendShown;
    using TreemapTexts::legendSummary;
    EXPECT_EQ(legendSummary(legendShown({}, 0, 0, true)),
              QStringLiteral("0 visible items · ") + Format::bytes(0) + QStringLiteral(" on disk"));

    // Folders without a size count as still being measured, and with no bytes known no group
    // appears in the legend.
    const std::vector<TreemapItem> measuring = {item("/a", std::nullopt, true), item("/b", std::nullopt, true),
                                                item("/c", std::nullopt, true)};
    const TreemapTexts::LegendShown pending = legendShown(measuring, 0, 0, true);
    EXPECT_EQ(pending.pending, 3);
    EXPECT_TRUE(pending.groups.empty());
    EXPECT_TRUE(legendSummary(pending).startsWith(QStringLiteral("Measuring 3 folders…  3 visible items")));

    TreemapItem unavailable = item("/d", std::nullopt, true);
    // This flag moves a folder without a size from pending to unavailable, so the summary no
    // longer says it is being measured.
    unavailable.sizeUnavailable = true;
    const TreemapTexts::LegendShown twoUnavailable =
        legendShown({unavailable, unavailable, item("/f", 10)}, 10, 0, false);
    EXPECT_EQ(twoUnavailable.pending, 0);
    EXPECT_EQ(legendSummary(twoUnavailable),
              QStringLiteral("3 visible items · ") + Format::bytes(10) + QStringLiteral(" file size · 2 sizes unavailable"));

    // Folders privacy keeps out are not "unavailable" as well; the size is then a lower bound.
    const QString privacy = legendSummary(legendShown({item("/f", 10)}, 10, 2, true));
    EXPECT_EQ(privacy, QStringLiteral("1 visible item · ") + Format::bytes(10)
                           + QStringLiteral("+ on disk · 2 folders need Full Disk Access to be measured"));

    // The folders add up to 5 + 7 = 12. "/b.png" falls under other because item() sets no content
    // type and the name alone doesn't decide.
    const TreemapTexts::LegendShown kinds =
        legendShown({item("/a", 5, true), item("/b.png", 50), item("/c", 7, true)}, 62, 0, true);
    ASSERT_EQ(kinds.groups.size(), 2u);
    EXPECT_EQ(kinds.groups[0].group, FileKindGroup::other);
    EXPECT_EQ(kinds.groups[1].group, FileKindGroup::folders);
    EXPECT_EQ(kinds.groups[1].bytes, 12);
}

TEST(TreemapTexts, TheLegendDropsEntriesFromTheEndBeforeCuttingTheSummary)
{
    using TreemapTexts::fitLegend;
    using Fit = TreemapTexts::LegendFit;
    const std::vector<double> entries = {80, 60, 50};
    // 12 + 80 + 14 + 60 + 14 + 50 + 12 + 200 + 12 = 454.
    EXPECT_EQ(fitLegend(entries, 200, 0, 454), (Fit {3, 200}));
    // One pixel short, so the last entry goes with its gap: 454 - 50 - 14 = 390, which is the next
    // boundary below.
    EXPECT_EQ(fitLegend(entries, 200, 0, 453), (Fit {2, 200}));
    EXPECT_EQ(fitLegend(entries, 200, 0, 390), (Fit {2, 200}));
    EXPECT_EQ(fitLegend(entries, 200, 0, 389), (Fit {1, 200}));
    // The first entry stays; the summary gives way at its head.
    EXPECT_EQ(fitLegend(entries, 200, 0, 200), (Fit {1, 84}));
    // The spinner's 16 would bring three entries to at least 470, so one has to go.
    EXPECT_EQ(fitLegend(entries, 200, 16, 454), (Fit {2, 200})) << "the spinner takes its room";
    // The three margins are taken off even without entries: 100 - 36 = 64.
    EXPECT_EQ(fitLegend({}, 200, 0, 100), (Fit {0, 64}));
}

} // namespace
} // namespace vf
