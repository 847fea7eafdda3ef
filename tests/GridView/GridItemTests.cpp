/*
 * Checks a grid cell and its item model: where a name breaks, what is painted, what the rename
 * field commits and which model signals a new listing sends. Paint tests render the cell into an
 * image off screen and compare whole images or single pixels, with the time passed in so that a
 * fade needs no waiting. The model test keeps applying listings to one collection, so each step
 * builds on the rows the step before it left.
 */
#include "GridView/FileItemCollection.h"
#include "GridView/GridItemView.h"
#include "GridView/InlineRenameField.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(GridItemView, FriendlierBreaks)
{
    struct Case {
        const char* name;
        int suggested;
        int expected;
    };
    // Both numbers count the characters put on the first line. A suggested 19 would split "the",
    // so the break goes back to 17, behind "holiday photo at ". In the long name without
    // separators, 25 leaves "Verylongnamewithoutbreaks" on top and the extension below. For
    // "a.bcdefghijklmnopqrs" the period would leave one character of a possible 18, so the
    // suggestion stands.
    const Case cases[] = {
        {"holiday photo at the sea.jpg", 19, 17},             // after the last space
        {"holiday photo at the sea.jpg", 17, 17},             // already after a space
        {"very_long_snake_case_name.txt", 20, 16},            // after the last underscore
        {"quarterly-report-final.pdf", 22, 17},               // after the last hyphen
        {"Verylongnamewithoutbreaks.pdf", 27, 25},            // before the extension
        {"Verylongnamewithoutbreaksatallx.p", 27, 27},        // the period lies beyond the break
        {"a.bcdefghijklmnopqrs", 18, 18},                     // the period lies before a third
        {"ab", 1, 1},
        {"word next", 5, 5},                                  // already after a space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GridItemView::friendlierBreak(QString::fromUtf8(c.name), c.suggested), c.expected);
    }
}

TEST(GridItemView, ShortNamesTakeOneLineAndLongOnesTwo)
{
    GridItemView view;
    view.metrics = GridMetrics(64);
    // Metrics and width decide where a name wraps, so both are set before the lines are asked for.
    view.setWidth(128);
    view.name = QStringLiteral("a.txt");
    EXPECT_EQ(view.lines(), std::vector<QString> {QStringLiteral("a.txt")});
    view.name = QStringLiteral("a long name made of many words that never ends at all.txt");
    const std::vector<QString> lines = view.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].back().isSpace()) << "the first line never ends with white space";
    EXPECT_TRUE(lines[1].contains(QChar(0x2026))) << "the rest is cut in its middle";
    view.name.clear();
    // An empty name still gives one empty line, so the first line can be read without checking for
    // an empty list.
    EXPECT_EQ(view.lines(), std::vector<QString> {QString()});
}

// Uses fixed colours on an opaque white canvas, so the result does not depend on the desktop's
// theme. Two calls with equal state give equal images, which the tests compare directly.
QImage drawn(const GridItemView& view, GridItemView::Clock::time_point now = GridItemView::Clock::now())
{
    QImage canvas(int(view.width()), 160, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QPalette palette;
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, Qt::blue);
    view.paint(painter, palette, now);
    return canvas;
}

QPixmap filled(QColor colour)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(colour);
    return pixmap;
}

TEST(GridItemView, MatchedCharactersAreDrawnBoldOnEitherLine)
{
    GridItemView view;
    view.metrics = GridMetrics(64);
    view.setWidth(128);
    view.name = QStringLiteral("report.txt");
    const QImage plain = drawn(view);
    view.matches = {0, 1};
    EXPECT_NE(drawn(view), plain);
    // The name has 10 characters, so 40 and 41 lie beyond it and must change nothing.
    view.matches = {40, 41};
    EXPECT_EQ(drawn(view), plain) << "positions past the name are ignored";

    // On the second line of a wrapped name too.
    view.name = QStringLiteral("holiday photos.jpg");
    view.matches.clear();
    ASSERT_EQ(view.lines().size(), 2u);
    // The space at the break belongs to neither line, so the joined lines lack it. The comparison
    // also proves that nothing was cut from the second line.
    ASSERT_EQ(view.lines()[0] + view.lines()[1], QStringLiteral("holidayphotos.jpg")) << "a second line that fits";
    const QImage wrapped = drawn(view);
    // Matches are positions in the full name, not in a line: 7 characters of "holiday" plus the
    // dropped space make 8, the "p" of "photos".
    const int secondLine = int(view.lines()[0].size()) + 1;
    view.matches = {secondLine, secondLine + 1};
    const QImage bold = drawn(view);
    // The name begins below the top padding, the picture's square and a gap. The strip compared
    // next reaches one line further down, so it holds the picture and the whole first line.
    const double lineTop = view.metrics.topPad + view.metrics.squareSide() + view.metrics.nameGap;
    EXPECT_EQ(bold.copy(0, 0, bold.width(), int(lineTop + view.metrics.lineHeight)),
              wrapped.copy(0, 0, wrapped.width(), int(lineTop + view.metrics.lineHeight)))
        << "the first line is untouched";
    EXPECT_NE(bold, wrapped);
}

TEST(GridItemView, APictureFadesInOverTheOneItReplaces)
{
    GridItemView view;
    view.metrics = GridMetrics(64);
    view.setWidth(128);
    const QPoint centre = view.imageFrame().center().toPoint();
    // One fixed time serves every call, so each point of the fade is computed from it and none
    // depends on how long the test takes.
    const auto start = GridItemView::Clock::now();
    view.setImage(filled(Qt::red), true, start);
    EXPECT_EQ(view.fadeProgress(start), std::nullopt) << "the first picture comes at once";
    view.setImage(filled(Qt::blue), true, start);
    // At the very start of the fade the old picture still covers the new one completely.
    EXPECT_EQ(drawn(view, start).pixelColor(centre), QColor(Qt::red));
    const QColor half = drawn(view, start + GridItemView::fadeDuration / 2).pixelColor(centre);
    EXPECT_GT(half.blue(), 128) << "eased out: more than half way at half the time";
    EXPECT_GT(half.red(), 0);
    EXPECT_EQ(drawn(view, start + GridItemView::fadeDuration).pixelColor(centre), QColor(Qt::blue));
    // Once its duration has passed the fade reports no progress at all, the same as a cell that
    // never faded.
    EXPECT_EQ(view.fadeProgress(start + GridItemView::fadeDuration), std::nullopt);
    // Without animation the new picture shows at the same instant it is set.
    view.setImage(filled(Qt::green), false, start);
    EXPECT_EQ(drawn(view, start).pixelColor(centre), QColor(Qt::green));
}

TEST(GridItemView, TheCloudBadgeSitsOnThePicturesCornerAndTakesNoRoomWhenHidden)
{
    GridItemView view;
    view.metrics = GridMetrics(64);
    view.setWidth(128);
    EXPECT_TRUE(view.cloud.drawsBacking);
    EXPECT_EQ(view.cloudBadgeFrame().width(), 0);
    view.cloud.setStatus(CloudStatus::downloading);
    // The badge sticks out 3 points to the left of and above the picture's top left corner.
    EXPECT_EQ(view.cloudBadgeFrame(),
              QRectF(view.imageFrame().topLeft() - QPointF(3, 3), QSizeF(22, 18)));
}

TEST(InlineRenameField, SelectsTheBaseAndCommitsTrimmedNames)
{
    struct Case {
        const char* name;
        bool folder;
        int base;
    };
    // The base ends before the last period: 12 characters for "Report.final". A folder has no
    // extension, so all 11 characters count, and the leading period of ".profile" does not start
    // one.
    const Case cases[] = {
        {"Report.final.pdf", false, 12}, {"Photos.2024", true, 11}, {".profile", false, 8}, {"plain", false, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InlineRenameField field(QString::fromUtf8(c.name), c.folder, true);
        EXPECT_EQ(field.baseLength(), c.base);
        field.selectBase();
        EXPECT_EQ(field.selectedText().size(), c.base);
    }

    struct Edit {
        const char* typed;
        bool escape;
        std::optional<QString> committed;
    };
    // Typed names are trimmed, and one that is blank after trimming commits nothing, as does
    // Escape. The end is reported in all three cases.
    const Edit edits[] = {
        {"  x  ", false, QStringLiteral("x")},
        {"   ", false, std::nullopt},
        {"y", true, std::nullopt},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.typed);
        auto* field = new InlineRenameField(QStringLiteral("old"), false, true);
        std::optional<QString> committed;
        int ends = 0;
        field->onCommit = [&](const QString& name) { committed = name; };
        field->onEnd = [&] { ++ends; };
        field->setText(QString::fromUtf8(e.typed));
        QTest::keyClick(field, e.escape ? Qt::Key_Escape : Qt::Key_Return);
        // The key has already ended the field, so this second call must neither commit nor report
        // an end again.
        field->finish();
        EXPECT_EQ(committed, e.committed);
        EXPECT_EQ(ends, 1) << "a field ends once";
        // The callbacks refer to locals of this loop, so the field is deleted before they go out
        // of scope.
        delete field;
    }
}

FileEntry entry(const std::string& name)
{
    const URL url = URL::fileURL("/d/" + name);
    return FileEntry(url, name, false, false, false, false, false, 1, std::nullopt, std::nullopt, std::nullopt,
                     QString(), std::nullopt, std::nullopt);
}

// Takes the half-open range with a step, so 0, 600 and 2 give the 300 even names. Five padded
// digits keep the names in number order, as in f00200.
std::vector<FileEntry> entries(int from, int to, int step = 1)
{
    std::vector<FileEntry> made;
    for (int i = from; i < to; i += step)
        made.push_back(entry(QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0')).toStdString()));
    return made;
}

TEST(FileItemCollection, LaterListingsOfAFolderInsertWithoutAReset)
{
    FileItemCollection items;
    // Watches the model's signals and calls from here on and aborts at the first one that breaks
    // Qt's rules for item models.
    QAbstractItemModelTester tester(&items, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&items, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&items, &QAbstractItemModel::rowsInserted);
    // The result tells how the listing was taken in: true for a reset, false when rows were
    // inserted or removed in place.
    EXPECT_TRUE(items.apply(entries(0, 300), true));
    EXPECT_EQ(resets.size(), 1);
    // 300 more after them, then some between.
    EXPECT_FALSE(items.apply(entries(0, 600), false));
    EXPECT_EQ(resets.size(), 1);
    // The 300 added rows are adjacent and so arrive as a single insertion.
    EXPECT_EQ(inserts.size(), 1);
    EXPECT_EQ(items.rowCount(), 600);
    // A run gone from the middle.
    std::vector<FileEntry> fewer = entries(0, 100);
    for (FileEntry& kept : entries(200, 600))
        fewer.push_back(kept);
    // Created only now, so it counts the removals of the next listing alone.
    QSignalSpy removals(&items, &QAbstractItemModel::rowsRemoved);
    EXPECT_FALSE(items.apply(fewer, false));
    EXPECT_EQ(removals.size(), 1);
    EXPECT_EQ(items.rowCount(), 500);
    // Rows 0 to 99 stay and f00100 to f00199 are gone, so f00200 moves up to row 100.
    EXPECT_EQ(items.row(URL::fileURL("/d/f00200")), 100);
    EXPECT_FALSE(items.apply(entries(0, 600), false)) << "the run comes back in place";
    // Changes scattered all over come as one reload rather than hundreds of moves.
    const std::vector<FileEntry> halves = entries(0, 600, 2);
    // Dropping each odd name would mean 300 separate removals of one row, so the model resets
    // instead.
    EXPECT_TRUE(items.apply(halves, false));
    EXPECT_EQ(resets.size(), 2);
    // Another order is a reload.
    std::vector<FileEntry> reversed(halves.rbegin(), halves.rend());
    // The same 300 files in descending order: nothing is added or removed, and the changed order
    // alone calls for a reset.
    EXPECT_TRUE(items.apply(reversed, false));
    EXPECT_EQ(resets.size(), 3);
}

} // namespace
} // namespace vf
