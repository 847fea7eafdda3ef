/*
 * Checks the git badge from data to pixels: which badge a path gets from a status snapshot, how it
 * is worded for accessibility, which colours it takes, and what is painted. The snapshot is built
 * by hand, so git is not run. Painting tests draw one badge into a small image through painted(),
 * then compare chosen pixels with colours that over() computes by blending. The fixed pixel
 * positions depend on the cell size and the tile size together, so a change to either means new
 * coordinates. The last test saves a sheet of badges for viewing and compares no pixels.
 */
#include "Dev/GitStatusBadge.h"

#include "TestSupport/ScreenshotFolder.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf::test {
namespace {

using Staging = std::optional<GitStaging>;

// Builds a tracked entry from the two status letters git prints, the first for the index and the
// second for the work tree, where '.' means unchanged. For example 'R' with 'M' is a file renamed
// in the index and then edited again, which the badge reports as partially staged.
GitPathStatus tracked(std::string path, char index, char worktree, std::optional<std::string> from = std::nullopt)
{
    GitPathStatus status;
    status.path = std::move(path);
    status.kind = GitPathStatus::Kind::tracked;
    status.index = gitChange(index);
    status.worktree = gitChange(worktree);
    status.originalPath = std::move(from);
    return status;
}

// A work tree with a renamed, partly staged file, a modified folder, an untracked folder and an
// ignored file.
GitStatusSnapshot snapshot()
{
    GitStatusSnapshot s;
    // The loop takes each status by value because the elements of a braced list are const and
    // could not be moved from.
    for (GitPathStatus status : {tracked("src/new.txt", 'R', 'M', "src/old.txt"), tracked("src/b.txt", '.', 'M'),
                                 tracked("added.txt", 'A', '.')}) {
        // Counted before the next line moves the status into the map, after which its contents can
        // no longer be relied on.
        s.counts.add(status);
        s.entries.emplace(status.path, std::move(status));
    }
    GitPathStatus build;
    build.path = "build";
    build.kind = GitPathStatus::Kind::untracked;
    build.isDirectory = true;
    s.entries.emplace(build.path, build);
    // The folder is recorded here as well as in the entries. A file inside it, such as
    // build/out.o, has no entry of its own and still has to come out as untracked.
    s.untrackedDirectories.insert("build");
    s.ignoredFiles.insert("debug.log");
    // Folder states are set by hand rather than worked out from the entries above, so they must be
    // kept in step when an entry changes. Here src holds a renamed and a modified file and shows
    // as renamed.
    s.directoryStates.emplace("src", GitFileState::renamed);
    s.directoryStates.emplace("", GitFileState::renamed);
    return s;
}

// Unchanged and ignored items are expected to have no badge at all, not one with a clean or
// ignored state.
TEST(GitBadge, ItemsGetTheirBadgeFromTheSnapshot)
{
    const GitStatusSnapshot s = snapshot();
    struct Case {
        std::string path;
        bool isDirectory;
        std::optional<GitBadge> badge;
    };
    // Staging follows from which side changed: src/b.txt has '.' and 'M', so it is unstaged;
    // added.txt has 'A' and '.', so it is staged; src/new.txt changed on both sides, so it is
    // partially staged and the index's rename gives its state. Folders and untracked items carry
    // no staging.
    const std::vector<Case> cases {
        {"README.md", false, std::nullopt},
        {"debug.log", false, std::nullopt},
        {"docs", true, std::nullopt},
        {"build/out.o", false, GitBadge {GitFileState::untracked, std::nullopt, false, std::nullopt}},
        {"build", true, GitBadge {GitFileState::untracked, std::nullopt, true, std::nullopt}},
        {"src", true, GitBadge {GitFileState::renamed, std::nullopt, true, std::nullopt}},
        {"src/new.txt", false, GitBadge {GitFileState::renamed, GitStaging::partiallyStaged, false, "src/old.txt"}},
        {"src/b.txt", false, GitBadge {GitFileState::modified, GitStaging::unstaged, false, std::nullopt}},
        {"added.txt", false, GitBadge {GitFileState::added, GitStaging::staged, false, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GitBadge::make(s, c.path, c.isDirectory), c.badge) << c.path;
}

TEST(GitBadge, LabelsNameTheStateThePreviousPathAndTheStaging)
{
    using S = GitFileState;
    struct Case {
        GitBadge badge;
        const char* label;
    };
    // The previous path is named only for renamed and copied files, so the modified file drops
    // "ignored.txt". A folder drops both staging and previous path. A path that is not valid UTF-8
    // still gets a label: the lone byte E9 turns into U+FFFD, written here as its three UTF-8
    // bytes.
    const std::vector<Case> cases {
        {{S::renamed, GitStaging::staged, false, "old/x.txt"}, "Renamed from old/x.txt, staged"},
        {{S::copied, std::nullopt, false, std::nullopt}, "Copied"},
        {{S::copied, GitStaging::staged, false, "a.txt"}, "Copied from a.txt, staged"},
        {{S::added, std::nullopt, false, std::nullopt}, "Added"},
        {{S::modified, GitStaging::unstaged, false, "ignored.txt"}, "Modified, not staged"},
        {{S::modified, GitStaging::partiallyStaged, false, std::nullopt}, "Modified, partially staged"},
        {{S::renamed, std::nullopt, false, "caf\xE9.txt"}, "Renamed from caf\xEF\xBF\xBD.txt"},
        {{S::modified, GitStaging::staged, true, "old"}, "Contains modified files"},
        {{S::untracked, std::nullopt, true, std::nullopt}, "Untracked folder"},
        {{S::ignored, std::nullopt, true, std::nullopt}, "Ignored"},
        {{S::clean, std::nullopt, true, std::nullopt}, "Contains unmodified files"},
        {{S::clean, std::nullopt, false, std::nullopt}, "Unmodified"},
        {{S::conflicted, std::nullopt, false, std::nullopt}, "Conflicted"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.badge.accessibilityLabel(), QString::fromUtf8(c.label)) << c.label;
    EXPECT_EQ(gitLetter(S::clean), QString());
    EXPECT_EQ(gitLetter(S::ignored), QStringLiteral("!"));
    EXPECT_EQ(gitLetter(S::untracked), QStringLiteral("?"));
    EXPECT_EQ(gitLetter(S::conflicted), QStringLiteral("U"));
}

TEST(GitColors, StatesTakeTheirNamedColours)
{
    const QPalette palette = QGuiApplication::palette();
    // Renamed and copied share one colour on purpose of this table, so the colour alone does not
    // tell them apart; the letter and the label have to.
    const std::vector<std::pair<GitFileState, const char*>> light {
        {GitFileState::modified, "#cc7800"}, {GitFileState::added, "#299940"},   {GitFileState::deleted, "#d9332e"},
        {GitFileState::renamed, "#1f73e0"},  {GitFileState::copied, "#1f73e0"},  {GitFileState::untracked, "#008f9e"},
        {GitFileState::conflicted, "#9e40d9"},
    };
    for (const auto& [state, name] : light)
        EXPECT_EQ(GitColors::color(state, false, palette).name(), QLatin1String(name)) << name;
    EXPECT_EQ(GitColors::solid(GitFileState::added, false, palette).name(), QStringLiteral("#299940"));
    EXPECT_EQ(GitColors::modified().name, QLatin1String("gitModified"));
    // Dark appearances are brighter for tints and darker for solid tiles.
    EXPECT_GT(GitColors::color(GitFileState::modified, true, palette).lightness(),
              GitColors::color(GitFileState::modified, false, palette).lightness());
    // Lightness is compared rather than exact values, so the dark shades can be tuned as long as
    // solid tiles stay darker than in the light appearance.
    EXPECT_LT(GitColors::solid(GitFileState::added, true, palette).lightness(),
              GitColors::solid(GitFileState::added, false, palette).lightness());
    // Clean and ignored have no colour of their own and use the palette's text colour at 30
    // percent. Since rgb() leaves the alpha out, it is checked on its own line.
    for (GitFileState state : {GitFileState::clean, GitFileState::ignored}) {
        const QColor faint = GitColors::color(state, false, palette);
        EXPECT_EQ(faint.rgb(), palette.color(QPalette::Text).rgb());
        EXPECT_NEAR(faint.alphaF(), 0.3, 0.01);
    }
}

// The width of 21 is a gap of 6 plus a tile of 15. Without a badge the width drops to 0 but the
// height stays 14. The tile keeps to the right edge: a rectangle from x 10 with width 30 ends at
// 40, so the tile starts at 25.
TEST(GitBadgePainter, ItemsWithABadgeTakeTheGapAndTheTile)
{
    EXPECT_EQ(GitBadgePainter::intrinsicSize(GitBadge {GitFileState::modified, {}, false, {}}), QSizeF(21, 14));
    EXPECT_EQ(GitBadgePainter::intrinsicSize(std::nullopt), QSizeF(0, 14));
    // An odd spare pixel goes below the tile.
    EXPECT_EQ(GitBadgePainter::tileRect(QRectF(10, 0, 30, 17)), QRectF(25, 2, 15, 14));
}

// Cells of 60 x 20: the tile stands at x 45 to 60, y 3 to 17; x 46 on the middle row is clear of
// the letter and of an outline.
constexpr QRectF cell(0, 0, 60, 20);
// One column inside the tile's left edge, so it shows the fill whether or not there is an outline.
constexpr QPoint fillPixel(46, 10);
// The tile's first column, where an outline would be drawn; comparing it with fillPixel tells an
// outlined tile from a plain one.
constexpr QPoint edgePixel(45, 10);
constexpr QPoint centre(52, 10);

// Draws a badge into a cell of its own and returns the image. Each call also checks the size that
// paint reports, so folders and files alike must take 21 x 14.
QImage painted(const GitBadge& badge, bool emphasized, bool backing = false, QColor background = Qt::white)
{
    QImage image(cell.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and translucent tints blend with whatever lies beneath,
    // so the expected colours hold only over a known background.
    image.fill(background);
    QPainter painter(&image);
    GitBadgePainter::Style style;
    style.emphasized = emphasized;
    style.backing = backing;
    style.palette = QGuiApplication::palette();
    const QSizeF size = GitBadgePainter::paint(painter, cell, badge, style);
    // The painter has to let go of the image before it is read or returned, since a QImage must
    // outlive a painter active on it.
    painter.end();
    EXPECT_EQ(size, QSizeF(21, 14));
    return image;
}

// Gives the opaque colour that results from laying top over below at the given alpha, channel by
// channel: 204 at 0.15 over 255 is 30.6 + 216.75, which rounds to 247.
QColor over(const QColor& top, double alpha, const QColor& below)
{
    const auto mix = [alpha](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance)
{
    // Each channel is compared separately and alpha is left out. Returning an AssertionResult
    // instead of a bool lets a failed EXPECT_TRUE print both colours.
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString()
                                         << " within " << tolerance;
}

// Letters are antialiased and depend on the font, so no single pixel can be relied on to lie
// within one; the tests look for a number of matching pixels instead.
int pixelsNear(const QImage& image, const QColor& colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += bool(near(image.pixelColor(x, y), colour, tolerance));
    return count;
}

TEST(GitBadgePainter, TilesAreSolidTintedOrOutlinedByStaging)
{
    const QPalette palette = QGuiApplication::palette();
    const QColor orange = GitColors::color(GitFileState::modified, false, palette);
    const QColor tint = over(orange, 0.15, Qt::white);
    // Guards the blending helper itself before other checks build on it: #cc7800 at 0.15 over
    // white gives 247, 235, 217. If this fails, the later tint comparisons would mean nothing, so
    // the test stops.
    ASSERT_TRUE(near(tint, QColor(247, 235, 217), 1));

    const QImage staged = painted({GitFileState::added, GitStaging::staged, false, {}}, false);
    EXPECT_TRUE(near(staged.pixelColor(fillPixel), GitColors::solid(GitFileState::added, false, palette), 1));
    EXPECT_GT(pixelsNear(staged, Qt::white, 8), 0) << "the letter of a staged tile is white";

    const QImage unstaged = painted({GitFileState::modified, GitStaging::unstaged, false, {}}, false);
    EXPECT_TRUE(near(unstaged.pixelColor(fillPixel), tint, 2));
    EXPECT_TRUE(near(unstaged.pixelColor(edgePixel), tint, 2)) << "only a partly staged file is outlined";
    // The wide tolerance accepts antialiased letter edges and still excludes the tile, whose blue
    // channel of 217 is far from the letter colour's 0.
    EXPECT_GT(pixelsNear(unstaged, orange, 40), 0) << "the letter takes the state's colour";

    const QImage partly = painted({GitFileState::modified, GitStaging::partiallyStaged, false, {}}, false);
    EXPECT_TRUE(near(partly.pixelColor(fillPixel), tint, 2));
    // Same badge as above apart from the staging, so the full colour in the first column comes
    // from the outline alone.
    EXPECT_TRUE(near(partly.pixelColor(edgePixel), orange, 2));

    // Untracked files have no staging: tinted, never solid.
    const QImage untracked = painted({GitFileState::untracked, std::nullopt, false, {}}, false);
    EXPECT_TRUE(near(untracked.pixelColor(fillPixel),
                     over(GitColors::color(GitFileState::untracked, false, palette), 0.15, Qt::white), 2));
}

TEST(GitBadgePainter, SelectedRowsDrawWhiteWithoutOutline)
{
    const QPalette palette = QGuiApplication::palette();
    const QColor selection = palette.color(QPalette::Highlight);
    // Fills the background with the highlight colour as a selected row would, because the white
    // tile is translucent and its result depends on what lies below.
    const auto selected = [&](const GitBadge& badge) { return painted(badge, true, false, selection); };

    const QImage partly = selected({GitFileState::modified, GitStaging::partiallyStaged, false, {}});
    const QColor faintWhite = over(Qt::white, 0.24, selection);
    // Both pixels must have the same blended value, although the same partially staged badge has
    // an outline when it is not selected.
    EXPECT_TRUE(near(partly.pixelColor(fillPixel), faintWhite, 2));
    EXPECT_TRUE(near(partly.pixelColor(edgePixel), faintWhite, 2)) << "no outline on a selected row";
    EXPECT_GT(pixelsNear(partly, Qt::white, 8), 0) << "a white letter";

    const QImage staged = selected({GitFileState::added, GitStaging::staged, false, {}});
    EXPECT_TRUE(near(staged.pixelColor(fillPixel), over(Qt::white, 0.9, selection), 2));
    // The letter takes the accent colour on the near-white tile.
    const QRect tile(45, 3, 15, 14);
    // Only the tile is searched, because the cell around it is filled with the selection colour
    // and would match everywhere.
    EXPECT_GT(pixelsNear(staged.copy(tile), selection, 30), 0);
}

TEST(GitBadgePainter, FoldersAreADotWhiteWhenSelected)
{
    const QPalette palette = QGuiApplication::palette();
    // The staging is set here although a folder's dot does not show it: the expected colour is the
    // plain state colour, not the solid one a staged file would get.
    const GitBadge folder {GitFileState::modified, GitStaging::staged, true, {}};
    const QImage normal = painted(folder, false);
    EXPECT_TRUE(near(normal.pixelColor(centre), GitColors::color(GitFileState::modified, false, palette), 2));
    EXPECT_TRUE(near(normal.pixelColor(fillPixel), Qt::white, 0)) << "the dot is 7 px, not a tile";
    const QImage selected = painted(folder, true, false, palette.color(QPalette::Highlight));
    EXPECT_TRUE(near(selected.pixelColor(centre), Qt::white, 2));
}

TEST(GitBadgePainter, TheTileIsFlushRightAfterAnEmptyGap)
{
    const QPalette palette = QGuiApplication::palette();
    // One badge with staging and one without, so the placement is checked for both.
    for (const GitBadge& badge : {GitBadge {GitFileState::deleted, GitStaging::staged, false, {}},
                                  GitBadge {GitFileState::conflicted, std::nullopt, false, {}}}) {
        const QImage image = painted(badge, false);
        // The badge takes 21 of the 60 pixels, so its gap covers x 39 to 44 and the tile starts at
        // 45. ASSERT stops at the first wrong pixel instead of reporting up to 120 of them.
        for (int x = 39; x < 45; ++x)
            for (int y = 0; y < 20; ++y)
                ASSERT_TRUE(near(image.pixelColor(x, y), Qt::white, 0)) << "gap pixel " << x << "," << y;
        EXPECT_FALSE(near(image.pixelColor(59, 10), Qt::white, 8)) << "the tile reaches the right edge";
        EXPECT_TRUE(near(image.pixelColor(52, 1), Qt::white, 0)) << "centred in the height";
        EXPECT_TRUE(near(image.pixelColor(52, 18), Qt::white, 0));
    }
    // A grid item's plate: the window colour two pixels around the tile.
    const QImage backed = painted({GitFileState::modified, GitStaging::unstaged, false, {}}, false, true, Qt::black);
    // With the tile at x 45, a plate two pixels wider covers 43 and 44, so 44 shows the window
    // colour and 42 keeps the black background. Black is used to make the plate stand out from
    // what surrounds it.
    EXPECT_TRUE(near(backed.pixelColor(44, 10), palette.color(QPalette::Window), 1));
    EXPECT_TRUE(near(backed.pixelColor(42, 10), Qt::black, 0));
}

TEST(GitBadgePainter, Screenshot)
{
    using S = GitFileState;
    const std::vector<GitBadge> rows {
        {S::modified, GitStaging::unstaged, false, {}},   {S::added, GitStaging::staged, false, {}},
        {S::modified, GitStaging::partiallyStaged, false, {}}, {S::modified, std::nullopt, true, {}},
        {S::renamed, GitStaging::staged, false, {}},     {S::deleted, GitStaging::unstaged, false, {}},
        {S::untracked, std::nullopt, false, {}},         {S::conflicted, std::nullopt, false, {}},
        {S::copied, GitStaging::staged, false, {}},
    };
    const QPalette palette = QGuiApplication::palette();
    const int rowHeight = 20;
    // Two columns of 220 pixels: normal rows on the left, the same badges as selected rows on the
    // right.
    QImage sheet(2 * 220, int(rows.size()) * rowHeight, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(palette.color(QPalette::Base));
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (bool emphasized : {false, true}) {
            const QRectF row(emphasized ? 220 : 0, double(i) * rowHeight, 220, rowHeight);
            if (emphasized)
                painter.fillRect(row, palette.color(QPalette::Highlight));
            painter.setPen(palette.color(emphasized ? QPalette::HighlightedText : QPalette::Text));
            painter.drawText(row.adjusted(6, 0, 0, 0), Qt::AlignVCenter, rows[i].accessibilityLabel());
            GitBadgePainter::Style style {emphasized, false, false, palette};
            // The row is narrowed by 2 pixels on the right, which keeps the flush-right tile off
            // the edge of its column.
            GitBadgePainter::paint(painter, row.adjusted(0, 0, -2, 0), rows[i], style);
        }
    }
    painter.end();
    // The user id in the name keeps users who share a folder from writing to the same file. Only a
    // failed save fails this test; how the sheet looks is left to the eye.
    const QString out = screenshotFolder() + QStringLiteral("/vf-git-badges-%1.png").arg(::getuid());
    EXPECT_TRUE(sheet.save(out)) << out.toStdString();
}

} // namespace
} // namespace vf::test
