/*
 * Drives a gallery controller in a shown window with key, wheel, context menu and drag events,
 * then reads back selection, scroll position, preview and labels. A test first hands over a
 * listing with apply(); selections are then made by URL and checked as rows of the item model. The
 * recording pane is the controller's delegate and keeps the menus, selections and drops it is told
 * of. Preview cards, clipboard changes and drag facts arrive later through the event loop, so
 * those checks poll instead of looking once.
 */
#include "GalleryView/GalleryViewController.h"

#include "Browser/BrowserServices.h"
#include "Desktop/Clipboard.h"
#include "GridView/DropHighlightView.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RecordingPaneDelegate.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScreenshotFolder.h"
#include "TestSupport/SyntheticDrag.h"
#include "TestSupport/TempTree.h"
#include "Views/DragFacts.h"
#include "WindowSheets/ElidedLabel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;

// Size 1, no dates and an empty kind: enough for tests that look only at names, order and
// selection.
FileEntry entry(const std::string& path, bool folder = false)
{
    const URL url = URL::fileURL(path, folder);
    return FileEntry(url, url.lastPathComponent(), folder, false, false, false, false, 1, std::nullopt, std::nullopt,
                     std::nullopt, QString(), std::nullopt, std::nullopt);
}

// Builds the half-open range from `from` to `to`, so 0 and 5 give m000 to m004. The three digits
// keep name order equal to number order. A listing that is not complete stands for one still
// streaming in.
FileCollectionContent content(const std::string& folder, int from, int to, bool complete)
{
    FileCollectionContent made;
    made.complete = complete;
    made.directory = URL::fileURL(folder, true);
    for (int i = from; i < to; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m%03d", i);
        made.entries.push_back(entry(folder + "/" + name));
    }
    return made;
}

// The window has a fixed size and is really shown, since scroll ranges, item positions and
// visibility checks all depend on a laid-out view.
class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gallery.fileDelegate = &pane;
        gallery.view()->resize(800, 500);
        gallery.view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery.view()));
    }

    // Dereferences the row without a check: each selected entry has to be in the model, which is
    // itself part of what the tests rely on.
    std::vector<int> selectedRows() const
    {
        std::vector<int> rows;
        for (const FileEntry& selected : gallery.selectedEntries())
            rows.push_back(*gallery.items().row(selected.url()));
        return rows;
    }
    void selectRow(int row) { gallery.select({gallery.items().entry(row).url()}, false); }
    int scroll() const { return gallery.strip()->horizontalScrollBar()->value(); }

    // Declared before the gallery, which holds a pointer to it: members are destroyed in reverse
    // order, so the pane outlives its user.
    test::RecordingPaneDelegate pane;
    GalleryViewController gallery {test::processServices(), nullptr};
};

TEST_F(GalleryTest, StripKeysStepThroughTheItemsAndShiftExtendsFromTheAnchor)
{
    gallery.apply(content("/d", 0, 5, true), {}, false);
    struct Case {
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> selected;
        int lead;
    };
    // In the Shift and Home row, anchor and lead both start at 3; the anchor stays and the lead
    // goes to 0, which selects 0 to 3. Up and Down step like Left and Right, since the strip has a
    // single row.
    const Case cases[] = {
        {4, Qt::Key_Right, Qt::NoModifier, {4}, 4},          // the last item stays: no wrap
        {0, Qt::Key_Left, Qt::NoModifier, {0}, 0},
        {2, Qt::Key_Down, Qt::NoModifier, {3}, 3},
        {2, Qt::Key_Up, Qt::NoModifier, {1}, 1},
        {1, Qt::Key_End, Qt::ControlModifier, {4}, 4},       // Home and End move whatever the modifiers
        {3, Qt::Key_Home, Qt::ShiftModifier, {0, 1, 2, 3}, 0},
        {3, Qt::Key_Left, Qt::ShiftModifier, {2, 3}, 2},
        {1, Qt::Key_Right, Qt::ControlModifier, {1}, 1},     // Ctrl+arrow is no move
    };
    for (const Case& c : cases) {
        // Selecting afresh puts anchor and lead on one row, so no case inherits a range from the
        // one before.
        selectRow(c.from);
        QTest::keyClick(gallery.strip(), c.key, c.modifiers);
        EXPECT_EQ(selectedRows(), c.selected) << c.from << " key " << c.key;
        EXPECT_EQ(gallery.lead(), std::optional<int>(c.lead)) << c.from << " key " << c.key;
    }
    // Selecting nothing listed keeps one item: the lead's, else the first.
    selectRow(3);
    // The URL is not in the listing, so the request falls back to the item that has the lead, row
    // 3.
    gallery.select({URL::fileURL("/elsewhere")}, false);
    EXPECT_EQ(selectedRows(), std::vector<int> {3});
    gallery.apply(content("/e", 0, 0, true), {}, false);
    // With no items there is nothing to keep selected, so lead and anchor must become empty too
    // and not point at a row that is gone.
    EXPECT_TRUE(gallery.selectedEntries().empty());
    EXPECT_EQ(gallery.lead(), std::nullopt);
    EXPECT_EQ(gallery.anchor(), std::nullopt);
    // A folder asked with or without its trailing slash is found.
    FileCollectionContent folders;
    folders.directory = URL::fileURL("/f", true);
    folders.entries = {entry("/f/a"), entry("/f/Sub", true)};
    gallery.apply(folders, {}, false);
    // Built from a string with a slash and no folder flag, unlike the listed entry, yet both must
    // resolve to row 1.
    gallery.select({URL::fileURL(std::string("/f/Sub/"))}, false);
    EXPECT_EQ(selectedRows(), std::vector<int> {1});
}

TEST_F(GalleryTest, AVerticalWheelScrollsTheStripSidewaysWithinIt)
{
    gallery.apply(content("/d", 0, 60, true), {}, false);
    QScrollBar* bar = gallery.strip()->horizontalScrollBar();
    // The strip has to overflow by enough, or the bar would clamp the start value of 100 before
    // any wheel event is sent.
    ASSERT_GT(bar->maximum(), 100);
    struct Case {
        int start;
        QPoint pixels;
        QPoint angle;
        int expected;
    };
    // A notch is 120 units in Qt and moves a tenth of that: 100 - 12 is 88 and 100 + 12 is 112.
    // When pixel deltas are present they win over the angle, so 30 pixels give 70. Three points
    // before the end, 12 more stop at the maximum.
    const Case cases[] = {
        {100, {}, {0, 120}, 88},         // one notch towards the start: 12 points
        {100, {}, {0, -120}, 112},
        {100, {0, 30}, {0, 120}, 70},    // pixel deltas as they are
        {5, {}, {0, 120}, 0},            // never before the start
        {bar->maximum() - 3, {}, {0, -120}, bar->maximum()},
    };
    for (const Case& c : cases) {
        bar->setValue(c.start);
        const QPointF at(50, 40);
        QWheelEvent wheel(at, gallery.strip()->viewport()->mapToGlobal(at), c.pixels, c.angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Goes to the viewport, where a Qt scroll area receives its wheel events.
        QApplication::sendEvent(gallery.strip()->viewport(), &wheel);
        EXPECT_EQ(bar->value(), c.expected) << c.start << " " << c.angle.y();
    }
}

TEST_F(GalleryTest, ListingsInsertWhileStreamingAndReloadsKeepOneSelectedItem)
{
    QSignalSpy resets(&gallery.items(), &QAbstractItemModel::modelReset);
    // Only m100 to m159 at first, so that the rest of the listing later goes in ahead of the
    // selected item.
    gallery.apply(content("/d", 100, 160, false), {}, false);
    const URL chosen = URL::fileURL("/d/m150");
    gallery.select({chosen}, true);
    const int scrolled = scroll();
    ASSERT_GT(scrolled, 0);
    // The first listing may reset the model, so only resets after this point count.
    const int resetsBefore = int(resets.size());
    // More of the same listing comes in, all of it before the shown items.
    FileCollectionContent more = content("/d", 0, 160, true);
    gallery.apply(more, {}, false);
    // The 60 shown rows plus m000 to m099 in front of them. The selection is held by URL and so
    // survives its row moving from 50 to 150.
    EXPECT_EQ(gallery.items().rowCount(), 160);
    EXPECT_EQ(int(resets.size()), resetsBefore) << "inserted, not reloaded";
    EXPECT_EQ(gallery.selectedURLs(), std::vector<URL> {chosen});
    EXPECT_EQ(scroll(), scrolled);

    // A reload without the selected item selects the first and scrolls it in with room to spare.
    gallery.select({URL::fileURL("/d/m159")}, true);
    // m159 is not among m000 to m099, so the selected item disappears with this reload.
    gallery.apply(content("/d", 0, 100, true), {}, false);
    EXPECT_EQ(selectedRows(), std::vector<int> {0});
    EXPECT_EQ(gallery.lead(), std::optional<int>(0));
    EXPECT_EQ(scroll(), 0);

    // Listings during a rename wait for its end, then come all at once.
    ASSERT_TRUE(gallery.beginRename(URL::fileURL("/d/m003")));
    gallery.apply(content("/d", 0, 120, true), {}, false);
    // The finished listing is held back, so the row being renamed cannot move or vanish under the
    // open field.
    EXPECT_EQ(gallery.items().rowCount(), 100);
    gallery.cancelRename();
    EXPECT_EQ(gallery.items().rowCount(), 120);
}

TEST_F(GalleryTest, ACutItemDimsOnAClipboardChangeWithoutNewPictures)
{
    gallery.apply(content("/d", 0, 4, true), {}, false);
    // Painted once before the lookup, so the item and picture compared below are the ones already
    // on screen.
    gallery.strip()->viewport()->repaint();
    const URL cut = URL::fileURL("/d/m001");
    ASSERT_NE(gallery.item(cut), nullptr);
    const GalleryThumbnailItem* before = gallery.item(cut);
    // Qt gives an image a new key when its pixels change, so an equal key later proves the picture
    // was not made again.
    const qint64 picture = before->image.cacheKey();
    EXPECT_FALSE(before->dimmed);
    Clipboard& clipboard = test::processServices().clipboard();
    clipboard.write({cut}, true);
    // The dimming follows from the clipboard's change notice, which may come only once the event
    // loop runs.
    EXPECT_TRUE(waitUntil([&] { return gallery.item(cut)->dimmed; }));
    EXPECT_EQ(gallery.item(cut), before) << "the same item, not a new one";
    EXPECT_EQ(gallery.item(cut)->image.cacheKey(), picture);
    EXPECT_FALSE(gallery.item(URL::fileURL("/d/m000"))->dimmed);
    // Ends the cut and then writes an empty clipboard. The clipboard belongs to the shared
    // services, so this also keeps the cut from reaching later tests.
    clipboard.clearCut();
    clipboard.write({}, false);
    EXPECT_TRUE(waitUntil([&] { return !gallery.item(cut)->dimmed; }));
}

// Adds real picture files, because its tests wait for a preview that has actually been decoded.
class GalleryPreviewTest : public GalleryTest {
protected:
    void SetUp() override
    {
        // Runs first, since it sets the delegate and shows the window that the listing below is
        // laid out in.
        GalleryTest::SetUp();
        QImage photo(300, 200, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        for (const char* name : {"a.png", "b.png", "c.png"})
            photo.save(QString::fromStdString(tree.path(name)));
        tree.folder("Sub");
        FileCollectionContent shown;
        shown.directory = URL::fileURL(tree.path(""), true);
        // The order matters to the tests: Sub is row 0 and the pictures are rows 1 to 3, so two
        // presses of Right lead from a.png to c.png.
        shown.entries = {entry(tree.path("Sub"), true), entry(tree.path("a.png")), entry(tree.path("b.png")),
                         entry(tree.path("c.png"))};
        gallery.apply(shown, {}, false);
    }
    test::TempTree tree;
};

TEST_F(GalleryPreviewTest, TheCardFollowsOnlyARestingSelection)
{
    // A folder: its icon, and neither a picture nor a card is asked for.
    gallery.select({URL::fileURL(tree.path("Sub"), true)}, false);
    EXPECT_EQ(gallery.nameLabel()->text(), QStringLiteral("Sub"));
    EXPECT_FALSE(gallery.previewRequested());
    EXPECT_FALSE(gallery.previewPending());
    EXPECT_TRUE(gallery.preview()->isHidden());

    // A file: the card waits for the selection to rest; quick moves put it off to the last item.
    gallery.select({URL::fileURL(tree.path("a.png"))}, false);
    EXPECT_TRUE(gallery.previewPending());
    // Checks the full delay while the timer is pending, so the test does not depend on how fast it
    // reaches this line.
    EXPECT_EQ(gallery.previewWait(), GalleryViewController::previewDelay);
    QTest::keyClick(gallery.strip(), Qt::Key_Right);
    QTest::keyClick(gallery.strip(), Qt::Key_Right);
    EXPECT_EQ(gallery.previewed()->url(), URL::fileURL(tree.path("c.png")));
    EXPECT_TRUE(gallery.preview()->isHidden()) << "no card while moving";
    EXPECT_FALSE(gallery.iconView()->isHidden()) << "the large picture or icon meanwhile";
    ASSERT_TRUE(waitUntil([&] { return !gallery.preview()->isHidden(); }));
    EXPECT_EQ(gallery.preview()->previewItem(), URL::fileURL(tree.path("c.png")));
    // Had a card been made for a.png or b.png, it would have been closed on the way to c.png and
    // counted here.
    EXPECT_EQ(gallery.preview()->closedCards(), 0) << "the cards of the items passed were never made";
    EXPECT_TRUE(gallery.iconView()->isHidden());

    // `now` skips the wait.
    gallery.select({URL::fileURL(tree.path("a.png"))}, false);
    // The selection alone would start the usual wait; this second call replaces it with a wait of
    // zero.
    gallery.schedulePreview(true, true);
    EXPECT_EQ(gallery.previewWait(), 0);
    ASSERT_TRUE(waitUntil([&] { return gallery.preview()->previewItem() == URL::fileURL(tree.path("a.png")); }));
}

// The card under the strip shows the picture; the name and the details are told once, by the
// gallery's own lines under it.
TEST_F(GalleryPreviewTest, TheNameAndDetailsAreShownOnceUnderThePicture)
{
    gallery.select({URL::fileURL(tree.path("b.png"))}, false);
    gallery.schedulePreview(true, true);
    // A visible card is not enough: its picture is decoded later, so the card's own state is
    // polled as well. The card may still be null on the first rounds.
    ASSERT_TRUE(waitUntil([&] {
        const FallbackPreview* card = gallery.preview()->card();
        return gallery.preview()->isVisible() && card && card->picture() == FallbackPreview::Picture::decoded;
    }));
    EXPECT_EQ(gallery.preview()->card()->nameText(), QStringLiteral("b.png")) << "the card knows its file";
    // Label texts are searched in the whole view, card included, in two passes because the name
    // may sit in either label class. A total of 1 means one caption and no second copy.
    int names = 0;
    for (const QLabel* label : gallery.view()->findChildren<QLabel*>())
        names += label->isVisible() && label->text() == QStringLiteral("b.png") ? 1 : 0;
    for (const ElidedLabel* label : gallery.view()->findChildren<ElidedLabel*>())
        names += label->isVisible() && label->text() == QStringLiteral("b.png") ? 1 : 0;
    EXPECT_EQ(names, 1);
    // Nor its kind, size and date: the card's only visible line is its picture.
    for (const QLabel* label : gallery.preview()->card()->findChildren<QLabel*>())
        EXPECT_TRUE(!label->isVisible() || label->text().isEmpty()) << label->text().toStdString();
    EXPECT_TRUE(gallery.nameLabel()->isVisible());
    EXPECT_TRUE(gallery.detailLabel()->isVisible());
    gallery.view()->grab().save(test::screenshotFolder() + QStringLiteral("/vf-gallery-caption.png"));
}

TEST_F(GalleryPreviewTest, TheDetailLineNamesKindSizeAndDate)
{
    const URL url = URL::fileURL(tree.path("a.png"));
    FileEntry photo(url, "a.png", false, false, false, false, false, 2000, FileTime {}, std::nullopt, std::nullopt,
                    QStringLiteral("PNG image"), std::nullopt, std::nullopt);
    const QString line = gallery.detailText(photo);
    // Only the start is compared, so the wording of the date is left open.
    EXPECT_TRUE(line.startsWith(QStringLiteral("PNG image · 2 KB · "))) << line.toStdString();
    FileEntry folder(URL::fileURL(tree.path("Sub"), true), "Sub", true, false, false, false, false, 4096, std::nullopt,
                     std::nullopt, std::nullopt, QStringLiteral("Folder"), std::nullopt, std::nullopt);
    // The folder entry has a size of 4096, yet neither that nor a date may appear in its line.
    EXPECT_EQ(gallery.detailText(folder), QStringLiteral("Folder"));
}

TEST_F(GalleryTest, RenameSitsUnderThePreviewAndMenusKeepTheSelection)
{
    FileCollectionContent shown;
    shown.directory = URL::fileURL("/d", true);
    shown.entries = {entry("/d/Report.final.pdf"), entry("/d/b.txt"), entry("/d/c.txt")};
    gallery.apply(shown, {}, false);
    ASSERT_TRUE(gallery.beginRename(URL::fileURL("/d/Report.final.pdf")));
    // Only the last extension is left out of the selection, so the earlier period in the name
    // stays part of it.
    EXPECT_EQ(gallery.renameField()->selectedText(), QStringLiteral("Report.final"));
    EXPECT_TRUE(gallery.nameLabel()->isHidden());
    // The label is hidden while the field is open, but a hidden widget keeps its geometry, and the
    // field is sized from it: 6 points taller and as wide as renameFieldWidth allows.
    const QRect label = gallery.nameLabel()->geometry();
    EXPECT_EQ(gallery.renameField()->height(), label.height() + 6);
    EXPECT_EQ(gallery.renameField()->width(), int(GalleryViewController::renameFieldWidth(label.width())));
    // Dragging out is refused while the field is open.
    gallery.cancelRename();
    EXPECT_FALSE(gallery.nameLabel()->isHidden());
    // A label of 300 gives a field of 240, one of 500 stops at 300, and one of 200 is used in
    // full.
    for (const auto& [labelWidth, field] : std::vector<std::pair<double, double>> {{300, 240}, {500, 300}, {200, 200}})
        EXPECT_EQ(GalleryViewController::renameFieldWidth(labelWidth), field) << labelWidth;

    // A right click on empty strip space keeps the selection; on an unselected item selects it alone.
    gallery.select({URL::fileURL("/d/b.txt"), URL::fileURL("/d/c.txt")}, false);
    QWidget* viewport = gallery.strip()->viewport();
    // Three items end near 12 + 2 * 82 + 76 = 252 points, so a spot 10 points from the right edge
    // of an 800 point window hits none of them.
    const QPoint empty(viewport->width() - 10, 40);
    QContextMenuEvent onEmpty(QContextMenuEvent::Mouse, empty, viewport->mapToGlobal(empty));
    QApplication::sendEvent(viewport, &onEmpty);
    EXPECT_EQ(selectedRows(), (std::vector<int> {1, 2}));
    EXPECT_EQ(pane.menus, 1);
    // visualRect is already in viewport coordinates, which is what the event's local position
    // needs.
    const QPoint first = gallery.strip()->visualRect(gallery.items().index(0)).center();
    QContextMenuEvent onItem(QContextMenuEvent::Mouse, first, viewport->mapToGlobal(first));
    QApplication::sendEvent(viewport, &onItem);
    EXPECT_EQ(selectedRows(), std::vector<int> {0});
    ASSERT_FALSE(pane.selections.empty());
    EXPECT_EQ(pane.selections.back(), std::vector<URL> {URL::fileURL("/d/Report.final.pdf")})
        << "the pane hears of it before it builds its menu";
}

TEST_F(GalleryTest, ACtrlDragOntoTheBackgroundProposesCopyIntoTheShownFolder)
{
    test::TempTree tree;
    tree.file("d/a.txt", "a");
    tree.file("elsewhere/b.txt", "b");
    FileCollectionContent shown;
    shown.directory = URL::fileURL(tree.path("d"), true);
    shown.entries = {entry(tree.path("d/a.txt"))};
    gallery.apply(shown, {}, false);
    pane.targetDirectory = shown.directory;
    // Qt's drag events only point to the data, so it must live until the last event has been
    // handled.
    std::unique_ptr<QMimeData> data(
        FileDrop::mimeData({URL::fileURL(tree.path("elsewhere/b.txt"))}, DragFacts::nextSequence()));
    QWidget* root = gallery.view();
    const QPoint at(root->width() / 2, 60);   // over the large preview
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(root, &enter);
    // Ctrl forces a copy, whatever the disk says, once the drag's facts are in.
    ASSERT_TRUE(waitUntil([&] {
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(root, &move);
        return move.isAccepted() && move.dropAction() == Qt::CopyAction;
    }));
    EXPECT_TRUE(gallery.dropHighlight()->isVisible());
    QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(root, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    // The highlight must go with the drop itself, as no leave event follows it here.
    EXPECT_FALSE(gallery.dropHighlight()->isVisible());
    ASSERT_EQ(pane.drops.size(), 1u);
    EXPECT_EQ(pane.drops[0].second, std::nullopt) << "into the pane's own folder";
}

TEST_F(GalleryTest, TheStripIsTallerByTheBarsThatStayOnScreen)
{
    // Transient scroll bars float over the items and take no height; bars that stay on screen add
    // their thickness to the 104 points of the strip.
    const QStyle* style = gallery.strip()->style();
    const double expected = style->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, gallery.strip())
                                ? 104
                                : 104 + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, gallery.strip());
    EXPECT_EQ(gallery.stripHeight(), expected);
    EXPECT_EQ(gallery.strip()->height(), int(expected));
    EXPECT_EQ(gallery.previewBox()->geometry().topLeft(), QPoint(24, 16));
    // 24 points are left free on both sides, so a view 800 wide leaves a box of 752.
    EXPECT_EQ(gallery.previewBox()->width(), gallery.view()->width() - 48);
    // Items are 76 points wide and start 82 apart, a gap of 6, after a margin of 12: item 1 begins
    // at 94.
    EXPECT_EQ(gallery.stripLayout().frame(1), QRectF(12 + 82, 8, 76, 76));
}

} // namespace
} // namespace vf
