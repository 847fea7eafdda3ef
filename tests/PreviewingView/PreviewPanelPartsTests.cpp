#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Previewing/PreviewListing.h"
#include "PreviewingView/PreviewOutlineModel.h"
#include "PreviewingView/PreviewOutlineView.h"
#include "PreviewingView/PreviewSplitViewController.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

namespace vf {
namespace {

// Rows are 22, 26 or 32 high by density, plus what the name text is above 13 points; a density
// outside 0 to 2 takes the nearest.
TEST(PreviewOutlineRows, HeightsFollowDensityAndNameSize)
{
    const struct {
        qint64 density;
        double nameSize;
        int height;
    } cases[] = {{1, 13, 26}, {2, 15, 34}, {0, 13, 22}, {5, 13, 32}, {-1, 14.5, 24}};
    for (const auto& c : cases)
        EXPECT_EQ(PreviewOutlineView::rowHeight(c.density, c.nameSize), c.height) << c.density << " " << c.nameSize;
}

std::shared_ptr<PreviewItem> outlineItem(const std::string& name, bool folder, bool hidden,
                                         const std::shared_ptr<PreviewItem>& parent = nullptr)
{
    const std::string path = parent ? parent->entry()->url().path() + "/" + name : "/outline/" + name;
    return std::make_shared<PreviewItem>(
        FileEntry(URL::fileURL(path, folder), name, folder, false, hidden, false, false,
                  folder ? std::nullopt : std::optional<std::int64_t>(4), std::nullopt, std::nullopt, std::nullopt,
                  folder ? QStringLiteral("Folder") : QStringLiteral("Document"), std::nullopt, std::nullopt),
        parent);
}

QIcon filled(QColor colour)
{
    QPixmap pixmap(18, 18);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The icons a test lookup hands out: folders blue, files red.
const QColor folderColour(0, 0, 255);
const QColor fileColour(255, 0, 0);

QIcon testIcon(const PreviewItem& item)
{
    return filled(item.isFolder() ? folderColour : fileColour);
}

// A folder with a loaded hidden child beside a hidden folder, a hidden file and a plain one.
struct OutlineFixture {
    OutlineFixture()
    {
        const auto src = outlineItem("src", true, false);
        src->children = PreviewItem::List {outlineItem(".keep", false, true, src)};
        roots = {src, outlineItem(".git", true, true), outlineItem(".env", false, true),
                 outlineItem("notes.txt", false, false)};
        listing.rebuild(roots, true);
        model.reload();
    }

    PreviewItem::List roots;
    PreviewListing listing;
    PreviewOutlineModel model {listing, &testIcon};
};

// Every row's name shows its item's icon, files and folders alike, and no other cell shows one;
// a hidden item is dimmed in every cell, any other in none.
TEST(PreviewOutlineModelRows, NamesCarryTheirIconAndHiddenItemsAreDimmed)
{
    OutlineFixture fixture;
    PreviewOutlineModel& model = fixture.model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex src = model.indexOf(fixture.roots[0].get());
    ASSERT_TRUE(src.isValid());
    const struct {
        QModelIndex row;
        const char* name;
        bool dimmed;
        QColor icon;
    } cases[] = {
        {model.index(0, 0, src), ".keep", true, fileColour},
        {model.indexOf(fixture.roots[0].get()), "src", false, folderColour},
        {model.indexOf(fixture.roots[1].get()), ".git", true, folderColour},
        {model.indexOf(fixture.roots[2].get()), ".env", true, fileColour},
        {model.indexOf(fixture.roots[3].get()), "notes.txt", false, fileColour},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.row.isValid()) << c.name;
        EXPECT_EQ(c.row.data().toString(), QString::fromLatin1(c.name));
        const QIcon icon = c.row.data(Qt::DecorationRole).value<QIcon>();
        ASSERT_FALSE(icon.isNull()) << c.name;
        EXPECT_EQ(icon.pixmap(18, 18).toImage().pixelColor(9, 9), c.icon) << c.name;
        for (int column = 0; column < PreviewOutlineModel::columns; ++column) {
            const QModelIndex cell = c.row.siblingAtColumn(column);
            EXPECT_EQ(cell.data(PreviewOutlineModel::dimmedRole).toBool(), c.dimmed) << c.name << " " << column;
            if (column != PreviewOutlineModel::name) {
                EXPECT_FALSE(cell.data(Qt::DecorationRole).isValid()) << c.name << " " << column;
            }
        }
    }
}

// The icons of a hidden row are painted faint, at 0.45 over the row's background; a plain row's
// at full strength.
TEST(PreviewOutlineModelRows, AHiddenRowPaintsItsIconFaint)
{
    OutlineFixture fixture;
    PreviewOutlineView view;
    view.setModel(&fixture.model);
    view.resize(400, 300);
    view.show();
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The share of a row's pixels that are exactly its icon's colour, and those that are the
    // icon's colour at 0.45 over the row's background at its right end.
    const auto count = [&](const PreviewItem* item) {
        const QRect row = view.visualRect(fixture.model.indexOf(item)).intersected(shot.rect());
        const QColor background = shot.pixelColor(view.viewport()->width() - 2, row.center().y());
        const auto faint = [&](int full, int under) { return int(std::lround(full * 0.45 + under * 0.55)); };
        const QColor expected(faint(fileColour.red(), background.red()), faint(fileColour.green(), background.green()),
                              faint(fileColour.blue(), background.blue()));
        int solid = 0;
        int dim = 0;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                solid += pixel == fileColour;
                dim += std::abs(pixel.red() - expected.red()) <= 3 && std::abs(pixel.green() - expected.green()) <= 3
                       && std::abs(pixel.blue() - expected.blue()) <= 3;
            }
        }
        return std::pair {solid, dim};
    };
    const auto [plainSolid, plainDim] = count(fixture.roots[3].get());
    const auto [hiddenSolid, hiddenDim] = count(fixture.roots[2].get());
    EXPECT_GE(plainSolid, 18 * 18);
    EXPECT_EQ(plainDim, 0);
    EXPECT_EQ(hiddenSolid, 0);
    EXPECT_GE(hiddenDim, 18 * 18);
}

// The browser side takes its share of the width within 280 and the detail's 320; hiding it gives
// the detail everything; the panel's own layout never saves a share.
TEST(PreviewSplit, TheBrowserTakesItsShareWithinTheMinimumsAndLayoutSavesNothing)
{
    QTemporaryDir folder;
    NotificationCenter notifications;
    Prefs preferences(std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("defaults"))),
                      QStringLiteral("vf.previewsplit.test"), &notifications);
    auto* browser = new QWidget;
    auto* detail = new QWidget;
    PreviewSplitViewController split(browser, detail, preferences);
    split.show();
    const double saved = preferences.previewBrowserFraction();
    const struct {
        int width;   // one more than the space beside the 1-pixel divider
        bool browserShown;
        int browserWidth;
        int detailWidth;
    } cases[] = {
        {1001, true, 400, 600},
        {501, true, 280, 220},    // the detail may go below 320 in a narrow panel
        {2001, true, 800, 1200},
        {1001, false, 0, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        split.setBrowserVisible(c.browserShown);
        split.resize(c.width, 300);
        if (c.browserShown) {
            EXPECT_EQ(browser->width(), c.browserWidth);
        }
        EXPECT_EQ(detail->width(), c.detailWidth);
        EXPECT_EQ(split.fraction(), 0.4);
        EXPECT_EQ(preferences.previewBrowserFraction(), saved);
    }
}

} // namespace
} // namespace vf
