/*
 * Tests a treemap view on its own, its controller behind a recording pane, and the legend strip.
 * View tests feed item lists straight into the widget and read back its tiles and drawn states,
 * with a hand-moved clock deciding how far a transition has come. Controller tests enter file
 * entries and folder sizes at the controller, then watch the map, the legend, the pane's recorded
 * selections and openings, and the recorded drills. Where work waits on a real timer, waitUntil
 * runs until it has happened. Expected positions follow from an 8-point margin around the layout.
 */
#include "TreemapView/TreemapLegendView.h"
#include "TreemapView/TreemapView.h"
#include "TreemapView/TreemapViewController.h"

#include "TestSupport/RecordingPaneDelegate.h"
#include "PreviewsView/PreviewSpinner.h"
#include "Support/Format.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QApplication>
#include <QDrag>
#include <QPainter>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;

// The size argument is dropped for a directory: the entry then carries nullopt, so a folder starts
// without a size and has to get one by measurement. Callers pass 0 there as a filler.
FileEntry fileEntry(const std::string& path, std::int64_t size, bool directory = false)
{
    const URL url = URL::fileURL(path, directory);
    // For a path without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path
    // becomes the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    return FileEntry(url, name, directory, false, false, false, false, directory ? std::nullopt : std::optional(size),
                     std::nullopt, std::nullopt, std::nullopt, QString(), std::nullopt, std::nullopt);
}

// Passing nullopt for bytes means that the size is not known, which differs from a known size of
// 0: the placeholder texts tell the two apart.
TreemapItem item(const std::string& path, std::optional<std::int64_t> bytes, bool folder = false)
{
    TreemapItem made;
    made.url = URL::fileURL(path, folder);
    made.name = QString::fromStdString(path.substr(path.rfind('/') + 1));
    made.bytes = bytes;
    made.isFolder = folder;
    return made;
}

// Time that moves only when a test changes now, so a transition can be stopped at an exact
// fraction of its duration.
class ManualClock {
public:
    double now = 100;
    std::function<double()> function()
    {
        // The lambda keeps a pointer to this clock instead of a copy of the time, so later changes
        // to now are seen. The clock must therefore outlive whoever holds the function.
        return [this] { return now; };
    }
};

class TreemapViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.clock = clock.function();
        view.resize(416, 316);   // a 400 × 300 layout rectangle
        view.show();
    }

    // Searches the drawn states, which during a transition also include tiles that are fading out
    // and no longer have a place in tiles(). The pointer leads into the view's list, so tests look
    // it up again after each setItems and copy the rectangles they want to compare across one.
    const TreemapView::Drawn* drawnOf(const std::string& key) const
    {
        for (const TreemapView::Drawn& drawn : view.drawn()) {
            if (drawn.tile.key == key)
                return &drawn;
        }
        return nullptr;
    }

    // Declared before the view, and so destroyed after it, because the view's clock function
    // points here.
    ManualClock clock;
    TreemapView view {CopyProviders()};
};

TEST_F(TreemapViewTest, TheTransitionEasesInAndOut)
{
    // The first list is set without animation to give the second one a settled layout to start
    // from.
    view.setItems({item("/a", 100), item("/b", 50)}, false);
    view.setItems({item("/a", 100), item("/b", 80)}, true);
    ASSERT_TRUE(view.isAnimating());
    // The curve is a cubic: 4u³ up to the middle, so 0.25 gives 4 × 0.015625 = 0.0625, and its
    // mirror image after it, so 0.75 gives 1 − 0.0625 = 0.9375. Fractions outside 0 to 1 are
    // clamped, as the last two pairs show.
    const std::pair<double, double> cases[] = {{0.25, 0.0625}, {0.5, 0.5}, {0.75, 0.9375}, {1.2, 1}, {-0.1, 0}};
    // The clock has not moved since setItems, so clock.now is still the start of the transition
    // and u is the elapsed fraction.
    for (const auto& [u, progress] : cases)
        EXPECT_NEAR(view.currentProgress(clock.now + u * TreemapView::duration), progress, 1e-9) << u;
}

TEST_F(TreemapViewTest, NewTilesGrowAndFadeInKeptOnesMoveAndVanishedOnesFadeBeneath)
{
    view.setItems({item("/a", 100), item("/b", 50), item("/gone", 50)}, false);
    // Copied before the next setItems replaces the drawn states these rectangles are read from.
    const QRectF oldA = drawnOf("/a")->to;
    const QRectF oldGone = drawnOf("/gone")->to;
    view.setItems({item("/a", 100), item("/b", 50), item("/new", 100)}, true);
    ASSERT_TRUE(view.isAnimating());

    const TreemapView::Drawn* a = drawnOf("/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->from, oldA) << "a kept tile moves from where it is on screen";
    EXPECT_EQ(a->to, view.tile(std::string("/a"))->frame);

    const TreemapView::Drawn* added = drawnOf("/new");
    ASSERT_NE(added, nullptr);
    const QRectF to = added->to;
    // A new tile starts at 84% of its final width and height around the same centre, so it grows
    // evenly on all sides.
    EXPECT_DOUBLE_EQ(added->from.width(), to.width() * 0.84);
    EXPECT_DOUBLE_EQ(added->from.height(), to.height() * 0.84);
    EXPECT_EQ(added->from.center(), to.center());
    EXPECT_EQ(added->fromAlpha, 0);

    // A vanished tile keeps its old rectangle at both ends and only its alpha falls to 0. It has
    // to come first in the list, since later entries are painted over it.
    ASSERT_EQ(view.drawn().front().tile.key, "/gone") << "painted first, beneath the others";
    EXPECT_EQ(view.drawn().front().from, oldGone);
    EXPECT_EQ(view.drawn().front().to, oldGone);
    EXPECT_EQ(view.drawn().front().toAlpha, 0);

    // Half way through, an interruption starts from the on-screen state.
    clock.now += TreemapView::duration / 2;
    // The easing maps half the duration to progress 0.5, so this is the rectangle on screen at
    // this moment. It has to be taken before the interrupting setItems, which makes it the new
    // starting point.
    const QRectF halfway = TreemapView::frameAt(*drawnOf("/new"), 0.5);
    view.setItems({item("/a", 100), item("/b", 50), item("/new", 100), item("/c", 30)}, true);
    EXPECT_EQ(drawnOf("/new")->from, halfway);
    EXPECT_NEAR(drawnOf("/new")->fromAlpha, 0.5, 1e-9);

    // The timer ends it on the first tick past the duration, and then is gone.
    clock.now += 1;
    // Moving the manual clock past the end is not enough: the view finishes on a timer tick, so
    // the event loop has to run until one arrives.
    EXPECT_TRUE(waitUntil([&] { return !view.isAnimating(); }));
    // Equal counts show that the faded-out tiles were dropped when the transition ended.
    EXPECT_EQ(view.drawn().size(), view.tiles().size());
    for (const TreemapView::Drawn& drawn : view.drawn())
        EXPECT_EQ(drawn.from, drawn.tile.frame);
}

TEST_F(TreemapViewTest, ResizingOrHidingSettlesAtOnceAndEqualItemsWhileIdleChangeNothing)
{
    const std::vector<TreemapItem> first = {item("/a", 100), item("/b", 50)};
    view.setItems(first, false);
    view.setItems({item("/a", 100), item("/b", 70)}, true);
    ASSERT_TRUE(view.isAnimating());
    view.resize(500, 400);
    EXPECT_FALSE(view.isAnimating());
    // Both tiles stand side by side over the full layout width, so together they measure 500 − 2 ×
    // 8 = 484 in the new size.
    EXPECT_EQ(view.tiles().front().frame.width() + view.tiles().back().frame.width(), 484);

    view.setItems({item("/a", 100), item("/b", 90)}, true);
    ASSERT_TRUE(view.isAnimating());
    view.hide();
    EXPECT_FALSE(view.isAnimating()) << "no timer outlives the shown view";
    view.show();

    // A copy, to be compared with the tiles after the equal update below.
    const std::vector<TreemapTile> tiles = view.tiles();
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(map, nullptr);
    // The accessible children have to exist before the equal update, otherwise finding them
    // afterwards would not show that they were kept.
    ASSERT_EQ(map->childCount(), 2);
    view.setItems({item("/a", 100), item("/b", 90)}, true);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_TRUE(view.hasAccessibilityTiles()) << "equal items while idle keep everything";
    EXPECT_EQ(view.tiles(), tiles);

    // A folder with no key in common appears at once.
    view.setItems({item("/other/x", 10)}, true);
    // Only /other/x is in the new list and neither /a nor /b, so there is nothing to move from.
    // The accessible children of the former tiles go as well.
    EXPECT_FALSE(view.isAnimating());
    EXPECT_FALSE(view.hasAccessibilityTiles());
}

TEST_F(TreemapViewTest, ArrowsMoveToTheNearestTileInTheirDirection)
{
    // One large tile on the left, two stacked on the right.
    view.resize(416, 416);
    // Sizes 2, 1 and 1 share 400 × 400: the first takes half the area as a 200 × 400 column, and
    // the other two split the remaining column into 200 × 200 squares.
    view.setItems({item("/big", 2), item("/top", 1), item("/bottom", 1)}, false);
    ASSERT_EQ(view.tile(std::string("/big"))->frame, QRectF(8, 8, 200, 400));
    ASSERT_EQ(view.tile(std::string("/top"))->frame, QRectF(208, 8, 200, 200));
    view.setFocus();
    // Each call starts from the selection the previous one left, so the expectations below form
    // one walk and their order matters.
    const auto after = [&](Qt::Key key) {
        QTest::keyClick(&view, key);
        return view.selectedKeys;
    };
    using Keys = std::set<std::string>;
    EXPECT_EQ(after(Qt::Key_Left), Keys {"/big"}) << "nothing selected: the largest tile";
    // The centre of /big is at (108, 208), those of /top and /bottom at (308, 108) and (308, 308).
    // Both lie 200 across and 100 up or down, so layout order breaks the tie.
    EXPECT_EQ(after(Qt::Key_Right), Keys {"/top"}) << "equally near: the earlier in layout order";
    EXPECT_EQ(after(Qt::Key_Down), Keys {"/bottom"});
    EXPECT_EQ(after(Qt::Key_Right), Keys {"/bottom"}) << "no tile ahead";
    EXPECT_EQ(after(Qt::Key_Left), Keys {"/big"});
    EXPECT_EQ(after(Qt::Key_Left), Keys {"/big"}) << "nothing further left";
    // The centre of /top has y = 108, above 208 for /big, although both frames begin at y = 8. The
    // direction is judged by centres, not by edges.
    EXPECT_EQ(after(Qt::Key_Up), Keys {"/top"}) << "its centre lies above the large one's";
}

TEST_F(TreemapViewTest, TilesArePaintedBySize)
{
    // An inset of 1 on every side leaves nothing of a 2 × 2 frame, so there is no rectangle to
    // paint.
    EXPECT_FALSE(TreemapView::paintedRect(QRectF(0, 0, 2, 2), 1));
    EXPECT_FALSE(TreemapView::paintedRect(QRectF(0, 0, 100, 100), 0.01));
    // Of the painted rectangle, inset by 1 from the tile's frame.
    EXPECT_EQ(TreemapView::cornerRadius(*TreemapView::paintedRect(QRectF(0, 0, 100, 40), 1)), 6);
    // The radius is a third of the shorter painted side, at most 6: 10 × 10 is painted as 8 × 8
    // and gets 8 / 3, while 100 × 40 is painted as 98 × 38, where a third would be over 12.
    EXPECT_DOUBLE_EQ(TreemapView::cornerRadius(*TreemapView::paintedRect(QRectF(0, 0, 10, 10), 1)), 8.0 / 3);

    // The default locale holds for the whole process, and the formatted numbers compared below
    // depend on it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const TreemapTile folder {"/a/f", item("/a/f", 500, true), 500, 0, {}};
    const auto inset = [](double w, double h) { return *TreemapView::paintedRect(QRectF(0, 0, w, h), 1); };
    // A frame 102 wide is painted 100 wide, which still gets an icon. One point less, in the check
    // that follows, keeps the label but loses the icon.
    const std::optional<TreemapView::LabelLayout> wide = TreemapView::labelLayout(folder, inset(102, 40), 1000);
    ASSERT_TRUE(wide);
    ASSERT_TRUE(wide->icon);
    EXPECT_EQ(wide->icon->width(), 14);
    EXPECT_FALSE(TreemapView::labelLayout(folder, inset(101, 40), 1000)->icon);
    EXPECT_FALSE(TreemapView::labelLayout(folder, inset(50, 20), 1000)) << "a 38 × 10 label area";

    const std::optional<TreemapView::LabelLayout> large = TreemapView::labelLayout(folder, inset(300, 100), 1190);
    ASSERT_TRUE(large && large->large && large->icon);
    EXPECT_EQ(large->icon->width(), 18);
    // 500 of 1190 is 42.02%, shown as a whole percentage.
    EXPECT_EQ(large->size, Format::bytes(500) + QStringLiteral("  ·  42%"));

    // The tile that gathers small items has no item of its own, so its name is built from the
    // count of 12 and it gets no icon.
    const TreemapTile other {Treemap::otherKey(), std::nullopt, 60, 12, {}};
    const std::optional<TreemapView::LabelLayout> otherLabels = TreemapView::labelLayout(other, inset(300, 100), 1190);
    ASSERT_TRUE(otherLabels);
    EXPECT_EQ(otherLabels->name, QStringLiteral("Other · 12 items"));
    EXPECT_FALSE(otherLabels->icon);
    EXPECT_FALSE(otherLabels->size.contains(QLatin1Char('+')));

    EXPECT_EQ(TreemapView::folderShade("/home", false), QColor::fromHsvF(0.635f, 0.72f, 0.85f));
    // The flag changes only the brightness, from 0.85 to 0.95; hue and saturation stay the same.
    EXPECT_EQ(TreemapView::folderShade("/home", true), QColor::fromHsvF(0.635f, 0.72f, 0.95f));

    TreemapItem unavailable = item("/u", std::nullopt, true);
    unavailable.sizeUnavailable = true;
    EXPECT_FALSE(TreemapView::placeholderText({}));
    // One item still waiting for its size outweighs one whose size is unavailable. An unavailable
    // size in turn outweighs a known 0, and an empty list gets no text.
    EXPECT_EQ(TreemapView::placeholderText({unavailable, item("/m", std::nullopt, true)}),
              QStringLiteral("Calculating sizes…"));
    EXPECT_EQ(TreemapView::placeholderText({unavailable, item("/z", 0)}), QStringLiteral("Sizes unavailable"));
    EXPECT_EQ(TreemapView::placeholderText({item("/z", 0)}), QStringLiteral("Nothing here takes up space"));
}

// Paints the view into an image once per strip, so one strip covering the whole view and many thin
// ones can be compared pixel by pixel.
QImage rendered(TreemapView& view, const std::vector<QRect>& strips)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    // render() places the top left of the source region at the given offset. Passing the strip's
    // own corner puts each strip back where it belongs instead of stacking them all at the top.
    for (const QRect& strip : strips)
        view.render(&painter, strip.topLeft(), QRegion(strip));
    return image;
}

// The largest difference of a colour channel between two pictures of one size. The raster engine
// rounds coverage at a clip's edge by up to one level, wherever that edge lies.
int largestDifference(const QImage& a, const QImage& b)
{
    // Channels differ by 255 at most, so 256 can't be taken for a real difference and fails any
    // tolerance the tests use.
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// The frame is painted in bands on other threads: it is the same picture as one painted strip by
// strip (each strip one band), with the tiles, their labels and icons where the layout puts them.
TEST_F(TreemapViewTest, AFramePaintedInBandsIsTheSamePictureAsOnePaintedStripByStrip)
{
    QPixmap red(32, 32);
    red.fill(Qt::red);
    // One plain red icon for every item makes the icon's pixel recognisable further down.
    view.iconOf = [icon = QIcon(red)](const TreemapItem&) { return icon; };
    std::vector<TreemapItem> before, after;
    for (int i = 0; i < 30; ++i) {
        const std::string path = "/f/item" + std::to_string(i);
        // Item 0 is far larger than the rest, which reach 1000 + 97 × 29 = 3813, and it is a
        // folder, so its tile has room for a label with an icon.
        before.push_back(item(path, i == 0 ? 40000 : 1000 + 97 * i, i % 3 == 0));
        // Leaves out items 1, 5, 9 and so on, which then fade away. The sizes of the others now
        // fall with the index where they rose before, so the kept tiles change places during the
        // transition.
        if (i % 4 != 1)
            after.push_back(item(path, 5000 - 61 * i, i % 3 == 0));
    }
    view.selectedKeys = {"/f/item3", "/f/item8"};
    view.setItems(before, false);

    const QRect whole = view.rect();
    std::vector<QRect> strips;
    // The view is 316 high, which makes five strips of 60 and a last one of 16. The minimum keeps
    // that one inside the view.
    for (int y = 0; y < whole.height(); y += 60)
        strips.push_back(QRect(0, y, whole.width(), std::min(60, whole.height() - y)));
    const QImage settled = rendered(view, {whole});
    EXPECT_LE(largestDifference(settled, rendered(view, strips)), 1);

    const TreemapTile largest = view.tiles().front();
    const QColor base = view.palette().color(QPalette::Base);
    EXPECT_NE(settled.pixelColor(largest.frame.center().toPoint()), base) << "the tile is tinted";
    // The point (2, 2) lies in the 8-point margin, which no tile reaches.
    EXPECT_EQ(settled.pixelColor(2, 2), base) << "outside every tile";
    const TreemapTile folder = *view.tile(std::string("/f/item0"));
    const std::optional<QRectF> icon =
        TreemapView::labelLayout(folder, *TreemapView::paintedRect(folder.frame, 1), view.totalBytes)->icon;
    ASSERT_TRUE(icon);
    EXPECT_EQ(settled.pixelColor(icon->center().toPoint()), QColor(Qt::red)) << "the icon where the layout puts it";

    view.setItems(after, true);
    // The clock then stands still, so both renderings show the same moment of the transition.
    clock.now += TreemapView::duration / 2;
    EXPECT_LE(largestDifference(rendered(view, {whole}), rendered(view, strips)), 1) << "half way through a transition";
}

// Drives the controller through its map widget and its public calls. The pane records selections
// and openings, and onDrill appends to drilled, so a test can tell which way an activation went.
class TreemapControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.fileDelegate = &pane;
        controller.onDrill = [this](const URL& url) { drilled.push_back(url); };
        controller.view()->resize(600, 430);
        controller.view()->show();
    }

    FileCollectionContent content(std::vector<FileEntry> entries)
    {
        FileCollectionContent made;
        made.directory = URL::fileURL("/A", true);
        made.entries = std::move(entries);
        return made;
    }
    TreemapView& map() { return *controller.treemapView(); }
    // Frames are in the widget's own coordinates, so the result can be used directly as a mouse
    // position. The key must have a tile at that time.
    QPoint centreOf(const std::string& key) { return map().tile(key)->frame.center().toPoint(); }

    test::RecordingPaneDelegate pane;
    std::vector<URL> drilled;
    // Declared last and so destroyed first, while the pane and the drilled list it refers to still
    // exist.
    TreemapViewController controller {test::processServices(), nullptr};
};

TEST_F(TreemapControllerTest, FolderSizesArrivingTogetherMakeOneRelayout)
{
    std::vector<FileEntry> entries {fileEntry("/A/file", 1000)};
    for (int i = 0; i < 10; ++i)
        entries.push_back(fileEntry("/A/d" + std::to_string(i), 0, true));
    FileCollectionMetadata metadata;
    metadata.canMeasure = [](const FileEntry&) { return true; };
    controller.apply(content(entries), metadata, false);
    // The ten folders have no size yet, so the file alone gets a tile.
    EXPECT_EQ(map().tiles().size(), 1u);
    // The expected text is 21 characters long; the comparison leaves out whatever the summary says
    // after it.
    EXPECT_EQ(controller.legend()->summary()->text().left(21), QStringLiteral("Measuring 10 folders…"));
    EXPECT_TRUE(controller.legend()->spinner()->isAnimating());

    const std::size_t before = map().itemListsReceived();
    // Ten sizes arrive without the event loop running in between, so they all fall within one
    // delay.
    for (int i = 0; i < 10; ++i)
        controller.updateFolderSize(FolderSize {100 + i, 1, std::nullopt, true}, URL::fileURL("/A/d" + std::to_string(i)));
    EXPECT_TRUE(controller.relayoutPending());
    EXPECT_EQ(map().itemListsReceived(), before) << "nothing moves before the delay";
    ASSERT_TRUE(waitUntil([&] { return !controller.relayoutPending(); }));
    // Ten updates reached the map as a single item list.
    EXPECT_EQ(map().itemListsReceived(), before + 1);
    EXPECT_EQ(map().tiles().size(), 11u);
    EXPECT_FALSE(controller.legend()->spinner()->isAnimating());

    // The same values again schedule nothing; "/A/d1/" is the item "/A/d1".
    controller.updateFolderSize(FolderSize {101, 1, std::nullopt, true}, URL::fileURL("/A/d1/", true));
    EXPECT_FALSE(controller.relayoutPending());
    controller.updateFolderSize(FolderSize {5, 1, std::nullopt, true}, URL::fileURL("/elsewhere"));
    // The URL names no item in the shown folder, so its size is ignored.
    EXPECT_FALSE(controller.relayoutPending());
    controller.updateFolderSize(FolderSize {7, 1, std::nullopt, true}, URL::fileURL("/A/d1/", true));
    EXPECT_TRUE(controller.relayoutPending());
    // Items keep the order of the entries: the file is 0, d0 is 1 and d1 is 2. The new size is
    // already stored there while the relayout is still pending.
    EXPECT_EQ(controller.items()[2].bytes, 7);
}

TEST_F(TreemapControllerTest, SizesComeFromTheFileOrTheDiskAndFoldersThatCannotBeMeasuredAreUnavailable)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A server copy's folder: no disk sizes, and its subfolders can never be measured.
    FileCollectionMetadata logical;
    // Folders that can't be measured count as unavailable from the start. Treated as pending, they
    // would keep the spinner turning for sizes that never arrive.
    logical.canMeasure = [](const FileEntry&) { return false; };
    controller.apply(content({fileEntry("/A/x", 10), fileEntry("/A/s1", 0, true), fileEntry("/A/s2", 0, true)}),
                     logical, false);
    EXPECT_FALSE(controller.showsAllocatedSize());
    const QString summary = controller.legend()->summary()->text();
    EXPECT_TRUE(summary.endsWith(QStringLiteral("2 sizes unavailable"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("Measuring")));
    EXPECT_FALSE(summary.contains(QStringLiteral("Full Disk Access")));
    EXPECT_FALSE(controller.legend()->spinner()->isAnimating());

    FileCollectionMetadata allocated;
    // Providing a disk size lookup is what switches the controller to allocated sizes; the first
    // half of the test had none.
    allocated.diskSize = [](const FileEntry& entry) {
        const std::string name = entry.url().path();
        if (name == "/A/m")
            return DiskSizeMeasurement::measured(4096);
        if (name == "/A/p")
            return DiskSizeMeasurement::partial(8192);
        if (name == "/A/w")
            return DiskSizeMeasurement::measuring();
        return DiskSizeMeasurement::unavailable();
    };
    controller.apply(content({fileEntry("/A/m", 1), fileEntry("/A/p", 0, true), fileEntry("/A/w", 0, true),
                              fileEntry("/A/u", 0, true)}),
                     allocated, false);
    ASSERT_TRUE(controller.showsAllocatedSize());
    const std::vector<TreemapItem>& items = controller.items();
    // The disk's 4096 is used although the entry itself says 1.
    EXPECT_EQ(items[0].bytes, 4096);
    EXPECT_TRUE(items[1].sizeIncomplete);
    // A measurement in progress has no bytes but is not unavailable either, so the two have to be
    // told apart.
    EXPECT_FALSE(items[2].bytes);
    EXPECT_FALSE(items[2].sizeUnavailable);
    EXPECT_TRUE(items[3].sizeUnavailable);
    // A folder size without allocation leaves the folder unavailable.
    controller.updateFolderSize(FolderSize {100, 1, std::nullopt, true}, URL::fileURL("/A/w"));
    EXPECT_TRUE(controller.items()[2].sizeUnavailable);
}

TEST_F(TreemapControllerTest, ActivatingDrillsIntoFoldersOpensFilesAndIgnoresTheOtherTile)
{
    controller.apply(content({fileEntry("/A/file.txt", 100), fileEntry("/A/Folder", 0, true), fileEntry("/A/t1", 1),
                              fileEntry("/A/t2", 1), fileEntry("/A/t3", 1)}),
                     {}, false);
    controller.updateFolderSize(FolderSize {300, 1, std::nullopt, true}, URL::fileURL("/A/Folder"));
    // The folder's size enters the layout only after the relayout delay. Then /A/Folder and
    // /A/file.txt have tiles of their own and the three 1-byte files share one.
    ASSERT_TRUE(waitUntil([&] { return map().tiles().size() == 3; }));
    ASSERT_TRUE(map().tile(Treemap::otherKey()));

    // A double-click on a folder tile drills into it.
    QTest::mouseDClick(&map(), Qt::LeftButton, {}, centreOf("/A/Folder"));
    ASSERT_EQ(drilled.size(), 1u);
    EXPECT_EQ(Treemap::pathKey(drilled[0]), "/A/Folder");
    // The double-click also selects the folder, and the pane is told.
    EXPECT_EQ(pane.selections.back(), std::vector<URL> {URL::fileURL("/A/Folder", true)});

    // Return with one file selected opens it through the pane.
    map().setFocus();
    controller.select({URL::fileURL("/A/file.txt")}, false);
    QTest::keyClick(&map(), Qt::Key_Return);
    ASSERT_EQ(pane.opened.size(), 1u);
    EXPECT_EQ(pane.opened[0][0].url().path(), "/A/file.txt");

    // Only the other tile selected: handled, nothing opens. Two tiles: not handled.
    map().selectedKeys = {Treemap::otherKey()};
    // Calling handleKey directly shows its return value, which says whether the key was used: true
    // for the other tile even though nothing opens.
    EXPECT_TRUE(controller.handleKey({FileViewKey::returnKey, {}}));
    map().selectedKeys = {"/A/file.txt", "/A/Folder"};
    EXPECT_FALSE(controller.handleKey({FileViewKey::returnKey, {}}));
    EXPECT_EQ(pane.opened.size(), 1u);
    EXPECT_EQ(drilled.size(), 1u);
}

TEST_F(TreemapControllerTest, PressesSelectAndGapsClearUnlessAModifierIsHeld)
{
    controller.apply(content({fileEntry("/A/a", 500), fileEntry("/A/b", 300), fileEntry("/A/c", 200)}), {}, false);
    QTest::mouseClick(&map(), Qt::LeftButton, {}, centreOf("/A/a"));
    EXPECT_EQ(map().selectedKeys, (std::set<std::string> {"/A/a"}));
    QTest::mouseClick(&map(), Qt::LeftButton, Qt::ShiftModifier, centreOf("/A/b"));
    EXPECT_EQ(map().selectedKeys, (std::set<std::string> {"/A/a", "/A/b"}));
    QTest::mouseClick(&map(), Qt::LeftButton, Qt::ControlModifier, centreOf("/A/a"));
    EXPECT_EQ(map().selectedKeys, (std::set<std::string> {"/A/b"}));
    // The point (3, 3) lies in the margin, so the press hits no tile.
    QTest::mouseClick(&map(), Qt::LeftButton, Qt::ShiftModifier, QPoint(3, 3));
    EXPECT_EQ(map().selectedKeys, (std::set<std::string> {"/A/b"})) << "the margin with Shift keeps the selection";
    QTest::mouseClick(&map(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(map().selectedKeys.empty());
    EXPECT_TRUE(pane.selections.back().empty());

    // Arrows walk the layout; with nothing selected the largest tile is chosen.
    QTest::keyClick(&map(), Qt::Key_Right);
    EXPECT_EQ(map().selectedKeys, (std::set<std::string> {"/A/a"}));
    QTest::keyClick(&map(), Qt::Key_Right);
    EXPECT_EQ(map().selectedKeys.size(), 1u);
    // Which of the two smaller tiles is next depends on the layout, so the test only asks that the
    // selection moved to a single other tile.
    EXPECT_NE(*map().selectedKeys.begin(), "/A/a");
    QTest::keyClick(&map(), Qt::Key_Left);
    EXPECT_EQ(map().selectedKeys, (std::set<std::string> {"/A/a"}));
    QTest::keyClick(&map(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(map().selectedKeys, (std::set<std::string> {"/A/a"})) << "Ctrl+Right is not a move";

    // A drag starts only past 4 points, and carries the selection.
    std::vector<std::vector<URL>> dragged;
    // Stands in for running the drag, which would otherwise block in its own event loop. The URLs
    // are copied out during the call.
    map().execDrag = [&](QDrag& drag, Qt::DropActions) {
        std::vector<URL> urls;
        for (const QUrl& url : drag.mimeData()->urls())
            urls.push_back(URL::fileURL(url.toLocalFile()));
        dragged.push_back(urls);
    };
    controller.select({URL::fileURL("/A/a"), URL::fileURL("/A/b")}, false);
    const QPoint start = centreOf("/A/a");
    // Shift adds to the selection, and /A/a is already in it, so both files stay selected for the
    // drag.
    QTest::mousePress(&map(), Qt::LeftButton, Qt::ShiftModifier, start);
    // The move reports the left button as held and ends exactly 4 points from the press, the limit
    // itself, so no drag starts. The next event, at 5 points, is past it.
    QMouseEvent near(QEvent::MouseMove, QPointF(start + QPoint(4, 0)), map().mapToGlobal(QPointF(start + QPoint(4, 0))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&map(), &near);
    EXPECT_TRUE(dragged.empty());
    QMouseEvent far(QEvent::MouseMove, QPointF(start + QPoint(5, 0)), map().mapToGlobal(QPointF(start + QPoint(5, 0))),
                    Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&map(), &far);
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged[0].size(), 2u);
    QApplication::sendEvent(&map(), &far);
    EXPECT_EQ(dragged.size(), 1u) << "one press starts one drag";
    QTest::mouseRelease(&map(), Qt::LeftButton, {}, start);
}

TEST_F(TreemapControllerTest, EscapeAndRightClicksFollowThePaneAndTheTileUnderThePointer)
{
    controller.apply(content({fileEntry("/A/a", 500), fileEntry("/A/b", 300)}), {}, false);
    map().setFocus();
    controller.select({URL::fileURL("/A/a")}, false);
    // The pane is offered the key first. While it takes it, the map must leave its selection
    // alone.
    pane.takesKeys = true;
    QTest::keyClick(&map(), Qt::Key_Escape);
    EXPECT_EQ(map().selectedKeys.size(), 1u) << "the pane used the Escape";
    pane.takesKeys = false;
    const std::size_t reports = pane.selections.size();
    QTest::keyClick(&map(), Qt::Key_Escape);
    EXPECT_TRUE(map().selectedKeys.empty());
    // Clearing is reported once, and a second Escape with nothing selected adds no report.
    EXPECT_EQ(pane.selections.size(), reports + 1);
    QTest::keyClick(&map(), Qt::Key_Escape);
    EXPECT_EQ(pane.selections.size(), reports + 1) << "nothing more to clear";

    const auto rightClick = [&](QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, map().mapToGlobal(at));
        QApplication::sendEvent(&map(), &event);
    };
    rightClick(centreOf("/A/b"));
    // A right-click on a tile outside the selection selects that tile first, so a menu would apply
    // to what is under the pointer.
    EXPECT_EQ(map().selectedKeys, (std::set<std::string> {"/A/b"}));
    map().selectedKeys = {"/A/a", "/A/b"};
    rightClick(centreOf("/A/a"));
    EXPECT_EQ(map().selectedKeys.size(), 2u) << "a right-click on the selection keeps it";
    rightClick(QPoint(2, 2));
    // A right-click on the margin clears even a selection of several tiles.
    EXPECT_TRUE(map().selectedKeys.empty());
    EXPECT_TRUE(pane.selections.back().empty());
}

TEST_F(TreemapControllerTest, TooltipsAndAccessibilityDescribeEachTile)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::vector<FileEntry> entries {fileEntry("/A/big.bin", 100000)};
    for (int i = 0; i < 3; ++i)
        entries.push_back(fileEntry("/A/tiny" + std::to_string(i), 1));
    controller.apply(content(entries), {}, false);
    // The three 1-byte files are too small beside 100000 bytes to get tiles, so they are gathered
    // into one.
    ASSERT_EQ(map().tiles().size(), 2u);
    // Two line breaks mean three lines for a file; the gathered tile has two.
    EXPECT_EQ(map().toolTipText(map().tiles()[0].frame.center()).count(QLatin1Char('\n')), 2);
    const QString other = map().toolTipText(map().tiles()[1].frame.center());
    EXPECT_EQ(other.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(other.startsWith(QStringLiteral("3 smaller items\n"))) << other.toStdString();
    EXPECT_TRUE(map().toolTipText(QPointF(2, 2)).isEmpty());

    QAccessibleInterface* mapInterface = QAccessible::queryAccessibleInterface(&map());
    ASSERT_NE(mapInterface, nullptr);
    ASSERT_EQ(mapInterface->childCount(), 2);
    QAccessibleInterface* first = mapInterface->child(0);
    EXPECT_EQ(first->role(), QAccessible::Button);
    // 100000 of 100003 bytes is 99.997%, which rounds to 100% although other files exist.
    EXPECT_EQ(first->text(QAccessible::Name),
              QStringLiteral("big.bin, ") + Format::bytes(100000) + QStringLiteral(" — 100% of this folder, Other"));
    controller.select({URL::fileURL("/A/big.bin")}, false);
    EXPECT_TRUE(mapInterface->child(0)->state().selected);
    // The same pointer means that the child was kept, so whoever holds it sees the new state
    // without asking for it again.
    EXPECT_EQ(mapInterface->child(0), first) << "a selection change does not rebuild the children";
}

TEST(TreemapLegend, AnIdenticalUpdateKeepsTheSameEntriesAndNarrowWidthsDropFromTheEnd)
{
    TreemapLegendView legend;
    legend.resize(900, 30);
    legend.show();
    legend.update(std::vector<TreemapItem> {}, 0, 0, false);
    EXPECT_TRUE(legend.entries().empty());
    EXPECT_EQ(legend.summary()->text(), QStringLiteral("0 visible items · ") + Format::bytes(0) + QStringLiteral(" file size"));
    EXPECT_FALSE(legend.spinner()->isAnimating());
    EXPECT_TRUE(legend.summary()->toolTip().contains(DiskSizeMeasurement::partialExplanation() + QLatin1Char('\n')));
    EXPECT_TRUE(legend.summary()->toolTip().endsWith(QStringLiteral("may count toward more than one file.")));

    TreemapItem picture = item("/p.png", 3000);
    picture.contentType = ContentType::named(QStringLiteral("image/png"));
    TreemapItem text = item("/t.txt", 2000);
    text.contentType = ContentType::named(QStringLiteral("text/plain"));
    // Four items of four different kinds, one of them without a content type, so each gets its own
    // legend entry. Their sizes add up to the 11000 passed below.
    const std::vector<TreemapItem> items = {item("/f", 5000, true), picture, text, item("/o", 1000)};
    legend.update(items, 11000, 0, false);
    ASSERT_EQ(legend.entries().size(), 4u);
    const LegendEntry* firstEntry = legend.entries()[0];
    EXPECT_EQ(firstEntry->group, FileKindGroup::folders);
    legend.update(items, 11000, 0, false);
    EXPECT_EQ(legend.entries()[0].data(), firstEntry) << "nothing rebuilt";
    EXPECT_EQ(legend.shownEntries(), 4u);

    const int first = legend.entries()[0]->sizeHint().width();
    const int summary = legend.summary()->sizeHint().width();
    // The width fits the first entry and the complete summary with 10 to spare, too little for a
    // second entry. Entries give way before the summary is shortened.
    legend.resize(36 + first + summary + 10, 30);
    EXPECT_EQ(legend.shownEntries(), 1u) << "the first entry never goes";
    EXPECT_TRUE(legend.entries()[0]->isVisible());
    EXPECT_FALSE(legend.entries()[3]->isVisible());
    EXPECT_EQ(legend.summary()->shownText(), legend.summary()->text());
    // Now the summary gets about 60, less than its text needs. With just the first entry left,
    // which stays, the summary is shortened instead.
    legend.resize(36 + first + 60, 30);
    EXPECT_TRUE(legend.summary()->shownText().startsWith(QStringLiteral("…"))) << "cut at its head";
}

} // namespace
} // namespace vf
