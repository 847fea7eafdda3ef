/*
 * Opens a window on a small folder of known sizes, switches it to tiles by the key and follows the
 * view until folder sizes arrive, then checks the legend, a dark palette and a double-click into a
 * subfolder. The fixture writes the files before it opens the window, and its helpers look the
 * tile view up through the pane's modes at each call. Tiles appear as background work reports, so
 * state is polled with waitUntil before it is read.
 */
#include "App/AppDelegate.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "Commands/VellFilesCommand.h"
#include "NativeParts.h"
#include "Prefs/Prefs.h"
#include "TestSupport/RunTask.h"
#include "TreemapView/TreemapLegendView.h"
#include "TreemapView/TreemapView.h"
#include "TreemapView/TreemapViewController.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::isActive;
using test::waitUntil;

class DiskUsageWindowTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // Stored before the window opens, so that the key press is what brings the tiles.
        services.preferences().setViewMode(0);
        // A directly holds three files and three folders, the 6 rows awaited below. Projects sums
        // to 280000 bytes over two levels and Music to 200000; Empty sums to 0.
        tree.file("A/movie.mp4", std::string(400000, 'm'));
        tree.file("A/photo.jpg", std::string(150000, 'p'));
        tree.file("A/notes.txt", std::string(60000, 'n'));
        tree.file("A/Projects/src/main.cpp", std::string(250000, 's'));
        tree.file("A/Projects/README.md", std::string(30000, 'r'));
        tree.file("A/Music/song.mp3", std::string(200000, 'a'));
        tree.folder("A/Empty");
        controller = &delegate->openWindow(a);
        ASSERT_TRUE(waitUntil([&] { return isActive(controller->page().group()); }));
        ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 6; }));
    }

    BrowserViewController& browser() const { return controller->pane().browser(); }
    TreemapViewController* treemap() const
    {
        // Null when the modes hold no such controller. hasTile and shoot dereference the result
        // unchecked, so they may be called only after the switch to tiles.
        return dynamic_cast<TreemapViewController*>(browser().modes().presentations().treemapController());
    }
    bool hasTile(const std::string& path) const
    {
        return treemap()->treemapView()->tile(Treemap::pathKey(URL::fileURL(tree.path(path)))).has_value();
    }
    void shoot(const char* name) const
    {
        const QImage shot = treemap()->view()->grab().toImage();
        // By default the pictures land in the root of the temporary tree, beside A and not in it,
        // so that they do not become a seventh item.
        const QString folder = qEnvironmentVariable("VF_TREEMAP_SHOTS", QString::fromStdString(tree.path("")));
        ASSERT_TRUE(shot.save(folder + QLatin1Char('/') + QLatin1String(name)));
    }

    BrowserWindowController* controller = nullptr;
};

TEST_F(DiskUsageWindowTest, CtrlFiveShowsTheFolderAsTilesAndADoubleClickOnAFolderGoesIn)
{
    QTest::keySequence(controller->page().group(), VellFilesCommand::view(BrowserViewMode::treemap).keySequence());
    ASSERT_TRUE(waitUntil([&] { return browser().modes().currentMode() == BrowserViewMode::treemap; }));
    ASSERT_NE(treemap(), nullptr);
    TreemapView& map = *treemap()->treemapView();
    EXPECT_TRUE(map.isVisible());
    EXPECT_FALSE(browser().outline()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return map.hasFocus(); }));
    // Files come at once; folders as their sizes arrive from the background walks.
    ASSERT_TRUE(waitUntil([&] { return hasTile("A/movie.mp4"); }));
    shoot("treemap-light.png");
    ASSERT_TRUE(waitUntil([&] { return hasTile("A/Projects") && hasTile("A/Music"); }, std::chrono::seconds(10)));
    // Looked at after the two filled folders have tiles: before the walks report, a missing folder
    // tile would say nothing.
    EXPECT_FALSE(hasTile("A/Empty")) << "an empty folder takes no space";
    ASSERT_TRUE(waitUntil([&] { return !map.isAnimating(); }));
    const QString summary = treemap()->legend()->summary()->text();
    // The empty folder is counted although it has no tile: 3 files + 3 folders = 6.
    EXPECT_TRUE(summary.startsWith(QStringLiteral("6 visible items · "))) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral(" on disk"))) << "local items are sized by the space they take";
    EXPECT_TRUE(treemap()->showsAllocatedSize());
    EXPECT_FALSE(treemap()->legend()->entries().empty());

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Base, QColor(0x26, 0x26, 0x26));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    const QPalette light = treemap()->view()->palette();
    treemap()->view()->setPalette(dark);
    shoot("treemap-dark.png");
    const QImage darkShot = treemap()->view()->grab().toImage();
    // The greys set above have a lightness of 30 (0x1e) and 38 (0x26), well under the limit.
    EXPECT_LT(darkShot.pixelColor(2, 2).lightness(), 80) << "the dark palette reaches the map";
    treemap()->view()->setPalette(light);

    // A double-click on the folder tile goes into it.
    const TreemapTile projects = *map.tile(Treemap::pathKey(URL::fileURL(tree.path("A/Projects"))));
    QTest::mouseDClick(&map, Qt::LeftButton, {}, projects.frame.center().toPoint());
    const URL inside = URL::fileURL(tree.path("A/Projects"), true);
    ASSERT_TRUE(waitUntil([&] { return controller->pane().location() == inside; }));
    EXPECT_EQ(browser().modes().currentMode(), BrowserViewMode::treemap);
    EXPECT_TRUE(waitUntil([&] { return hasTile("A/Projects/README.md") && hasTile("A/Projects/src"); },
                          std::chrono::seconds(10)));
}

} // namespace
} // namespace vf
