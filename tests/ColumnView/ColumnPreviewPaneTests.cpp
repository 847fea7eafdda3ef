/*
 * Checks the column preview pane from two sides. Its static size functions are compared with
 * worked numbers, without a widget. A live pane is given file entries, some of them read from real
 * PNG files in a temporary tree, and its rows and picture are watched. The picture and the
 * dimensions arrive after show returns, so the tests wait for them and then look again for late
 * results.
 */
#include "ColumnView/ColumnPreviewPane.h"
#include "Inspecting/InspectedEntries.h"

#include "Browser/BrowserServices.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;

TEST(ColumnPreviewPaneTest, PictureSidesAndTitleColumnsFollowTheWidth)
{
    struct Case {
        double width;
        int side;
        int title;
    };
    // Widths 100 and 120 expect the same 96 and 40, which pins the lower limit of both sizes; at
    // 212 they have grown to 156 and 70.
    for (const Case c : {Case {100, 96, 40}, Case {120, 96, 40}, Case {212, 156, 70}, Case {400, 260, 146}}) {
        EXPECT_EQ(ColumnPreviewPane::imageSideFor(c.width), c.side) << c.width;
        EXPECT_EQ(ColumnPreviewPane::titleColumnWidthFor(c.width), c.title) << c.width;
    }
}

TEST(ColumnPreviewPaneTest, PictureAreasFitTheirPictures)
{
    struct Case {
        QSizeF picture;
        bool exact;
        int height;
    };
    // At width 200 a 400 × 200 picture scales to a height of 100. 1000 × 100 would come to 20 but
    // gets 90, and 100 × 300 would come to 600 but stops at 200. The exact 30 × 30 picture gets
    // 64, and an empty size, which has no ratio to scale by, gets 200.
    for (const Case c : {Case {{400, 200}, false, 100}, Case {{1000, 100}, false, 90}, Case {{100, 300}, false, 200},
                         Case {{30, 30}, true, 64}, Case {{}, false, 200}})
        EXPECT_EQ(ColumnPreviewPane::imageHeightFor(200, c.picture, c.exact), c.height) << c.picture.width();
}

// One URL goes in, so the front item is its result. The optional is dereferenced at once, so the
// file must exist before this is called.
FileEntry read(const URL& url)
{
    const std::vector<std::optional<FileEntry>> items = test::runTask(DirectoryReader(CopyProviders()).readItems({url}));
    return *items.front();
}

TEST(ColumnPreviewPaneTest, ShowsRowsThenDimensionsAndNeverAnEarlierFilesPicture)
{
    test::TempTree tree;
    QImage red(1920, 1080, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(tree.path("wide.png"))));
    QImage blue(300, 300, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(QString::fromStdString(tree.path("square.png"))));
    const FileEntry wide = read(URL::fileURL(tree.path("wide.png")));
    const FileEntry square = read(URL::fileURL(tree.path("square.png")));
    BrowserServices& services = test::processServices();
    ColumnPreviewPane preview(services.thumbnails(), services.itemInfo(), nullptr);
    // The qualified call picks the widget's own show, not the pane's show that takes an entry.
    preview.QWidget::show();
    for (const int width : {100, 212, 400}) {
        preview.resize(width, 600);
        EXPECT_EQ(preview.imageSide(), ColumnPreviewPane::imageSideFor(width));
    }

    preview.show(wide);
    EXPECT_EQ(preview.nameLabel()->text(), QStringLiteral("wide.png"));
    const auto rows = preview.rows();
    ASSERT_EQ(rows.size(), 3u) << "Created, Modified and Dimensions: Linux keeps no date added";
    EXPECT_EQ(rows[0].first, QStringLiteral("Created"));
    EXPECT_EQ(rows[1].first, QStringLiteral("Modified"));
    // The row is there from the start with an ellipsis in place of the size. The waits below look
    // at the last row, so Dimensions has to stay last.
    EXPECT_EQ(rows[2], (std::pair {QStringLiteral("Dimensions"), QStringLiteral("…")}));
    // Another file before the first one's picture came: only its own picture is ever shown.
    preview.show(square);
    ASSERT_TRUE(waitUntil([&] { return preview.showsThumbnail(); }));
    // Both pictures are of one plain colour, so the centre pixel is enough to tell whose picture
    // is on show.
    const auto colour = [&] {
        const QImage shown = preview.picture().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    EXPECT_EQ(colour(), QColor(Qt::blue));
    ASSERT_TRUE(waitUntil([&] { return preview.rows().back().second != QStringLiteral("…"); }));
    EXPECT_EQ(preview.rows().back().second, QStringLiteral("300 × 300"));
    // The first file's picture is made on its thread and would land through this thread's queue.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(colour(), QColor(Qt::blue));

    preview.show(wide);
    ASSERT_TRUE(waitUntil([&] { return preview.rows().back().second == QStringLiteral("1920 × 1080"); }));
}

// An item on a disk that keeps no birth time has no Created row, rather than a dash or the epoch.
TEST(ColumnPreviewPaneTest, WithoutABirthTimeThereIsNoCreatedRow)
{
    const FileEntry entry = test::InspectedEntry {.path = "/home/u/notes.txt", .size = 10, .created = std::nullopt}.make();
    BrowserServices& services = test::processServices();
    ColumnPreviewPane preview(services.thumbnails(), services.itemInfo(), nullptr);
    preview.QWidget::show();
    preview.show(entry);
    const auto rows = preview.rows();
    ASSERT_FALSE(rows.empty());
    // With Created left out, Modified moves up to the first place.
    EXPECT_EQ(rows.front().first, QStringLiteral("Modified"));
    EXPECT_TRUE(std::ranges::none_of(rows, [](const auto& row) { return row.first == QStringLiteral("Created"); }));
}

} // namespace
} // namespace vf
