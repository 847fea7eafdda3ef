/*
 * Drives the icon grid through a real browser window: files are written to a temporary tree, key,
 * drag and mouse events are sent to the widgets, and the grid's model, layout, cells and the disk
 * are then read back. The fixture opens the window in list mode, so its tests switch mode
 * themselves before they touch the grid. Models, pictures, tags and transfers are filled in after
 * the event that caused them, so most steps wait for a condition before the next one relies on it.
 * The last test builds its own services and window, because its tags have to be on disk before a
 * window opens. Environment variables named VF_GRID_..._SHOT, or VF_GRID_SHOT, choose where
 * pictures of the grid are saved.
 */
#include "App/AppDelegate.h"
#include "App/BrowserContextMenu.h"
#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneReads.h"
#include "Commands/VellFilesCommand.h"
#include "GridView/GridViewController.h"
#include "NativeParts.h"
#include "Prefs/Prefs.h"
#include "Previewing/PreviewCoordinator.h"
#include "App/ServiceAssembly.h"
#include "FileOps/FileOps.h"
#include "GalleryView/GalleryStripView.h"
#include "GalleryView/GalleryViewController.h"
#include "Platform/UndoManager.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/MediaSamples.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SyntheticDrag.h"
#include "Thumbnails/RawFixture.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "Views/SpringLoader.h"
#include "Tags/TagStore.h"
#include "Views/TagMenuView.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowDualPane.h"

#include <QAbstractScrollArea>
#include <QDrag>
#include <QFileInfo>
#include <QScrollBar>
#include <QDragEnterEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::isActive;
using test::waitUntil;

// Gives a test an active window on six items, shown as a list with hidden files on and an icon
// size of 64. The row counts in the tests build on that six: a test that adds two files to the
// folder waits for eight rows, so a change to the items made here shifts those numbers too.
class IconGridWindowTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // The preferences are set before the window opens, so that it starts as a list whatever
        // mode was stored. Pressing the grid's shortcut is then a real change of mode, after which
        // the stored value reads 1.
        services.preferences().setViewMode(0);
        services.preferences().setGridIconSize(64);
        for (const char* name : {"long name of a holiday photo taken at the sea.jpg", "very_long_snake_case_name.txt",
                                 "archive.with.many.parts.tar.gz", ".hidden", "photo.jpg"})
            tree.file(std::string("A/") + name, "x");
        tree.folder("A/Folder");
        // The name .hidden is one of the six items. Without this setting the list would stop at
        // five rows and the wait below would run out.
        services.preferences().setShowHidden(true);
        controller = &delegate->openWindow(a);
        ASSERT_TRUE(waitUntil([&] { return isActive(controller->page().group()); }));
        // Five files and one folder make six rows. A fatal failure in SetUp keeps googletest from
        // running the test body, so a test starts from a filled list and a valid controller.
        ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 6; }));
    }

    BrowserViewController& browser() const { return controller->pane().browser(); }
    // Looks the controller up again on each call and gives null while there is no grid controller
    // of this type. That is why the waits after a switch of mode test grid() first and its row
    // count second.
    GridViewController* grid() const
    {
        return dynamic_cast<GridViewController*>(browser().modes().presentations().gridController());
    }
    // Sends the command's own key sequence to the tab group, so the shortcut is tested along with
    // the command. It returns without waiting for the effect, which the caller has to wait for.
    void press(const VellFilesCommand& command) const
    {
        QTest::keySequence(controller->page().group(), command.keySequence());
    }
    // Whether the cell of that item comes to show a picture that passes, repainting meanwhile.
    bool shows(const URL& url, const std::function<bool(const QImage&)>& picture) const
    {
        // The view is fetched once, before the wait, so the grid must exist when this is called.
        QWidget* view = grid()->collectionView();
        return waitUntil(
            [&] {
                // repaint() paints at once instead of queueing an update, so the cell is looked at
                // after a fresh paint. The cell is looked up again on each turn and may be null.
                // Its image may still be null too, so a predicate has to test the size or isNull()
                // before it reads a pixel or divides by the height.
                view->repaint();
                const GridItemView* cell = grid()->itemView(url);
                return cell && picture(cell->image.toImage());
            },
            30s);
    }
    // With the variable set, the window's picture is saved there once these cells have faded in.
    void saveShotOnceFadedIn(const char* variable, const std::vector<URL>& cells) const
    {
        // An unset or empty variable ends the helper here, so an ordinary run neither waits for
        // the fade nor writes a picture.
        const QByteArray path = qgetenv(variable);
        if (path.isEmpty())
            return;
        // A cell counts as faded in when it has no progress to report or when its progress has
        // reached 1.0: at 0.4 the wait goes on. A URL without a cell has no progress either, so it
        // does not hold the picture up.
        const auto faded = [&](const URL& url) {
            const GridItemView* cell = grid()->itemView(url);
            const auto progress = cell ? cell->fadeProgress(GridItemView::Clock::now()) : std::nullopt;
            return !progress || *progress >= 1.0;
        };
        // A failed assertion in a helper returns from the helper alone: the test is marked as
        // failed, but its body goes on after the call.
        ASSERT_TRUE(waitUntil([&] { return std::ranges::all_of(cells, faded); }));
        ASSERT_TRUE(test::drainQueued());
        controller->window()->grab().save(QString::fromLocal8Bit(path));
    }

    // Set in SetUp from the reference openWindow returns. The fixture does not delete it.
    BrowserWindowController* controller = nullptr;
};

// Follows one selected file from the list to the grid and back. In between it resizes the icons,
// adds a file, starts and cancels a rename and selects everything, so the return to the list is
// checked after the grid has been used and not just shown.
TEST_F(IconGridWindowTest, CtrlTwoShowsTheFolderAsIconsAndCtrlOneGoesBackToTheList)
{
    // Selected while the list is still shown, so that finding the same file selected in the grid
    // proves the selection was carried over.
    browser().select({URL::fileURL(tree.path("A/photo.jpg"))}, false);
    press(VellFilesCommand::view(BrowserViewMode::grid));
    ASSERT_TRUE(waitUntil([&] { return browser().modes().currentMode() == BrowserViewMode::grid; }));
    ASSERT_NE(grid(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return grid()->items().rowCount() == 6; }));
    EXPECT_TRUE(grid()->collectionView()->isVisible());
    EXPECT_FALSE(browser().outline()->isVisible());
    EXPECT_EQ(services.preferences().viewMode(), 1) << "a remembered switch is the default for all folders";
    // The selection came along and the grid took the focus.
    EXPECT_EQ(browser().selectedURLs(), std::vector<URL> {URL::fileURL(tree.path("A/photo.jpg"))});
    EXPECT_TRUE(waitUntil([&] { return grid()->collectionView()->hasFocus(); }));

    // Bigger and Smaller step the icon size and store it.
    press(VellFilesCommand::biggerIcons());
    // One step up from 64 is 80, and one step down from 80 is 64 again. The layout is waited for
    // first, and the stored preference is read after it.
    EXPECT_TRUE(waitUntil([&] { return grid()->layout().metrics.iconSize == 80; }));
    EXPECT_EQ(services.preferences().gridIconSize(), 80);
    press(VellFilesCommand::smallerIcons());
    EXPECT_TRUE(waitUntil([&] { return grid()->layout().metrics.iconSize == 64; }));

    // A file added to the folder shows in the grid.
    tree.file("A/late.txt", "x");
    EXPECT_TRUE(waitUntil([&] { return grid()->items().rowCount() == 7; }));

    // Rename edits the name in place; Escape ends it with nothing renamed.
    QTest::keyClick(grid()->collectionView(), Qt::Key_F2);
    ASSERT_TRUE(waitUntil([&] { return grid()->renameField() != nullptr; }));
    // The field opens with the stem selected: for photo.jpg that is "photo", so typing would
    // replace the name and leave the extension.
    EXPECT_EQ(grid()->renameField()->selectedText(), QStringLiteral("photo"));
    QTest::keyClick(grid()->renameField(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return grid()->renameField() == nullptr; }));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(tree.path("A/photo.jpg"))));
    QTest::keySequence(controller->page().group(), QKeySequence::SelectAll);
    // Seven is the six items of SetUp, .hidden among them, and late.txt.
    EXPECT_TRUE(waitUntil([&] { return browser().selectedURLs().size() == 7; }));
    // Back to a single file before the switch. With seven items still selected, the comparison
    // after the return to the list could not hold.
    browser().select({URL::fileURL(tree.path("A/photo.jpg"))}, false);

    press(VellFilesCommand::view(BrowserViewMode::list));
    ASSERT_TRUE(waitUntil([&] { return browser().modes().currentMode() == BrowserViewMode::list; }));
    EXPECT_TRUE(browser().outline()->isVisible());
    EXPECT_FALSE(grid()->collectionView()->isVisible());
    EXPECT_EQ(browser().selectedURLs(), std::vector<URL> {URL::fileURL(tree.path("A/photo.jpg"))});
}

// Checks the grid in two ways: through the text lines and icon that the cells report, and through
// the pixels of a grabbed picture.
TEST_F(IconGridWindowTest, TheGridAtSixtyFourPointsDrawsWrappedNames)
{
    press(VellFilesCommand::view(BrowserViewMode::grid));
    ASSERT_TRUE(waitUntil([&] { return grid() && grid()->items().rowCount() == 6; }));
    QWidget* view = grid()->collectionView();
    // The picture is grabbed before the cells are asked for their lines, so what they report
    // belongs to a grid that has been drawn.
    const QImage shot = view->grab().toImage();
    // Without the variable the picture goes into the temporary tree. It is written to the tree's
    // root and not to A, so it adds no row to the grid.
    const QString saved = qEnvironmentVariable("VF_GRID_SHOT", QString::fromStdString(tree.path("grid.png")));
    ASSERT_TRUE(shot.save(saved));
    EXPECT_FALSE(shot.isNull());
    // Every item was drawn, and the long names wrap where a reader expects.
    const GridItemView* snake = grid()->itemView(URL::fileURL(tree.path("A/very_long_snake_case_name.txt")));
    ASSERT_NE(snake, nullptr);
    const std::vector<QString> lines = snake->lines();
    ASSERT_EQ(lines.size(), 2u);
    // A name broken at an underscore keeps the underscore at the end of its first line. A name
    // broken at a dot, checked next, carries the dot over to the start of its second line, so that
    // the rest still reads like an extension.
    EXPECT_TRUE(lines[0].endsWith(QLatin1Char('_'))) << lines[0].toStdString();
    const GridItemView* parts = grid()->itemView(URL::fileURL(tree.path("A/archive.with.many.parts.tar.gz")));
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->lines().size(), 2u);
    EXPECT_TRUE(parts->lines()[1].startsWith(QLatin1Char('.'))) << parts->lines()[1].toStdString();
    const GridItemView* folder = grid()->itemView(URL::fileURL(tree.path("A/Folder"), true));
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->image.isNull()) << "items show their icon";
    // Some pixels differ from the background: the cells were painted.
    const QRgb background = shot.pixel(2, 2);
    bool painted = false;
    // Both loops stop at the first pixel that differs. They have to, because the flag is assigned
    // anew for each sample, and a later background pixel would set it back to false.
    for (int y = 0; y < shot.height() && !painted; y += 3)
        for (int x = 0; x < shot.width() && !painted; x += 3)
            painted = shot.pixel(x, y) != background;
    EXPECT_TRUE(painted);
}

// Tags are written to the file after the window has listed it, so the grid learns of them through
// a refresh. The second half sends drag events by hand and reads which row the view marks as its
// drop target.
TEST_F(IconGridWindowTest, TaggedItemsShowTheirDotsAndAFolderItemItsDropRing)
{
    const std::string tagged = tree.path("A/photo.jpg");
    // O_PATH gives a descriptor that names the file without opening its contents, and O_NOFOLLOW
    // keeps it from following a symbolic link at the end of the path. The descriptor is closed on
    // both ways out: in the catch block before the skip, which returns from the test, and after a
    // successful write.
    const int fd = ::open(tagged.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    try {
        TagStore::write({{"Red", 6}, {"Work", 0}, {"Blue", 4}}, fd);
    } catch (const Error&) {
        ::close(fd);
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    ::close(fd);
    press(VellFilesCommand::view(BrowserViewMode::grid));
    ASSERT_TRUE(waitUntil([&] { return grid() && grid()->items().rowCount() == 6; }));
    // The listing was read before the tags were written, so the pane is asked to read again. The
    // cell below must then carry the three tags written above.
    browser().reads().refresh(false);
    const URL photo = URL::fileURL(tagged);
    browser().select({photo}, false);
    // The cells read the tags as they draw; the dots come once the folder's tags are read.
    ASSERT_TRUE(waitUntil([&] {
        grid()->collectionView()->viewport()->repaint();
        const GridItemView* cell = grid()->itemView(photo);
        return cell && cell->tags.size() == 3;
    }));
    // A file dragged over the folder's item rings it.
    const std::optional<int> folder = grid()->items().row(URL::fileURL(tree.path("A/Folder"), true));
    ASSERT_TRUE(folder);
    // The layout's frames are in the coordinates of the whole content, while drag events are in
    // those of the viewport, so the scroll offset is taken off. An item centred at y 300 in a grid
    // scrolled by 120 is hit at y 180.
    const QPoint at = grid()->layout().frame(*folder).center().toPoint()
                      - QPoint(0, grid()->collectionView()->verticalScrollBar()->value());
    // The test owns the data through this pointer, and the events borrow it. It therefore has to
    // outlive the enter and move events and the leave at the end.
    std::unique_ptr<QMimeData> data(FileDrop::mimeData({URL::fileURL(tree.path("A/.hidden"))}, DragFacts::nextSequence()));
    QWidget* viewport = grid()->collectionView()->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    // Once the drag's facts are in.
    EXPECT_TRUE(waitUntil([&] {
        // A new move is sent on each turn, because one that arrives before the facts cannot set
        // the target yet. The view's target is a row number, compared with the folder's own row.
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        return grid()->collectionView()->dropTarget == folder;
    }));
    viewport->repaint();
    // The picture is taken before the drag leaves, while the ring is still drawn.
    if (const QByteArray path = qgetenv("VF_GRID_TAGS_SHOT"); !path.isEmpty())
        controller->window()->grab().save(QString::fromLocal8Bit(path));
    test::leaveDrag(viewport);
}

// Takes one file, report.txt, through filtering, arrows, renaming, previewing and a drop. The
// steps share the window, so each one first brings it back to a known state: the filter is ended,
// the rename field is closed, the preview is shut.
TEST_F(IconGridWindowTest, KeysAndADragWorkInTheGrid)
{
    // With this preference off, Return starts a rename, which the test expects further down.
    services.preferences().setReturnOpens(false);
    tree.file("A/report.txt", "r");
    ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 7; }));
    press(VellFilesCommand::view(BrowserViewMode::grid));
    ASSERT_TRUE(waitUntil([&] { return grid() && grid()->items().rowCount() == 7; }));
    QWidget* view = grid()->collectionView();
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
    const URL report = URL::fileURL(tree.path("A/report.txt"));

    // Typing filters the grid; Backspace takes a letter back, Escape ends the filter.
    QTest::keyClicks(view, "re");
    // Fewer than seven rows shows that the filter has taken effect, and a row for report.txt shows
    // that the right item survived it. Either condition alone could hold for a wrong result.
    ASSERT_TRUE(waitUntil([&] { return grid()->items().rowCount() < 7 && grid()->items().row(report); }));
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return browser().filtering().currentText() == QStringLiteral("r"); }));
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return grid()->items().rowCount() == 7; }));

    // Arrows move the selection; Return renames (Return does not open here); Space previews.
    browser().select({report}, false);
    // Left and then Right ends on the item it began with, so the test need not know which
    // neighbour lies between.
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return browser().selectedURLs() == std::vector<URL> {report}; }));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return grid()->renameField() != nullptr; }));
    EXPECT_EQ(grid()->renameField()->selectedText(), QStringLiteral("report"));
    QTest::keyClick(grid()->renameField(), Qt::Key_Escape);
    // Closing the field is not enough: the focus has to be back on the grid before the next keys
    // are sent to it.
    ASSERT_TRUE(waitUntil([&] { return grid()->renameField() == nullptr && view->hasFocus(); }));
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return services.previews().content().has_value(); }));
    EXPECT_EQ(services.previews().content()->url(), report);
    // The same key closes the preview it opened, and the content is empty again afterwards.
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !services.previews().content(); }));

    // A file dropped onto a folder item moves there through the transfer queue; Ctrl+Z brings it back.
    const std::optional<int> folder = grid()->items().row(URL::fileURL(tree.path("A/Folder"), true));
    ASSERT_TRUE(folder);
    const QPoint at = grid()->layout().frame(*folder).center().toPoint()
                      - QPoint(0, grid()->collectionView()->verticalScrollBar()->value());
    std::unique_ptr<QMimeData> data(FileDrop::mimeData({report}, DragFacts::nextSequence()));
    QWidget* viewport = grid()->collectionView()->viewport();
    // Counted before the drop, because the queue may already hold jobs. The check after the drop
    // is for exactly one more.
    const std::size_t jobs = ServiceAssembly::transfers().jobs().size();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &dropped);
    ASSERT_TRUE(dropped.isAccepted());
    // In Qt the drop action goes back to the drag's source, and a source that is told "move" may
    // remove its original. The queue moves the file itself, so the answer is a copy although the
    // file does leave its old place.
    EXPECT_EQ(dropped.dropAction(), Qt::CopyAction) << "the other side never deletes for our move";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(QString::fromStdString(tree.path("A/Folder/report.txt"))); }));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(tree.path("A/report.txt"))));
    EXPECT_EQ(ServiceAssembly::transfers().jobs().size(), jobs + 1);
    // The file can be in its new place before its undo step is registered, so Ctrl+Z waits for the
    // undo manager.
    ASSERT_TRUE(waitUntil([&] { return delegate->undoManager().canUndo(); }));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(QString::fromStdString(tree.path("A/report.txt"))); }));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(tree.path("A/Folder/report.txt"))));
    // Waits for the queue and the undo work to finish, so that neither is still handling files
    // when the test ends.
    ASSERT_TRUE(waitUntil([] { return !ServiceAssembly::transfers().hasActiveJobs() && !FileOps::undoWorkPending(); }));
}

// In the grid a comic shows its first page and a film one of its frames; typed letters filter
// the grid and are drawn bold in the names they matched.
TEST_F(IconGridWindowTest, BooksShowTheirCoversFilmsAFrameAndTypedLettersAreBold)
{
    test::ArchiveRuntime runtime;   // the archive service this test starts stops with it
    // The page is made in a folder beside A, so just the finished comic adds a row there.
    tree.folder("pages");
    QImage page(300, 200, QImage::Format_RGB32);
    page.fill(Qt::blue);
    ASSERT_TRUE(page.save(QString::fromStdString(tree.path("pages/01.png"))));
    // zip runs inside the folder, so the entry in the archive is plainly 01.png, without a path in
    // front.
    ASSERT_TRUE(test::shell("cd '" + tree.path("pages") + "' && zip -q ../A/comic.cbz 01.png"));
    const std::string film = test::chapteredWebM(tree, "A/film.webm");
    ASSERT_FALSE(film.empty());
    ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 8; }));
    press(VellFilesCommand::view(BrowserViewMode::grid));
    ASSERT_TRUE(waitUntil([&] { return grid() && grid()->items().rowCount() == 8; }));
    QWidget* view = grid()->collectionView();
    const URL comic = URL::fileURL(tree.path("A/comic.cbz"));
    EXPECT_TRUE(shows(comic, [](const QImage& image) {
        // A 300 by 200 page fitted into 64 points is 64 wide and about 43 high. The width is
        // tested first, which keeps a null image from being asked for a pixel. PNG loses nothing,
        // so the blue can be compared exactly.
        return image.width() == 64 && image.pixelColor(image.rect().center()) == QColor(Qt::blue);
    })) << "the comic's first page, read at the grid's size";
    EXPECT_TRUE(shows(URL::fileURL(film), [](const QImage& image) {
        // 16:9 is about 1.78, so a frame of 64 by 36 passes and a square icon at 1.0 does not. The
        // null test comes first because a null image has a height of zero.
        return !image.isNull() && std::abs(double(image.width()) / image.height() - 16.0 / 9) < 0.05;
    })) << "a frame of the 16:9 film instead of its icon";
    saveShotOnceFadedIn("VF_GRID_COVERS_SHOT", {comic, URL::fileURL(film)});

    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
    QTest::keyClicks(view, "com");
    ASSERT_TRUE(waitUntil([&] { return grid()->items().rowCount() == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        view->repaint();
        const GridItemView* cell = grid()->itemView(comic);
        // The numbers are positions in the name: "com" matches the first three letters of
        // comic.cbz.
        return cell && cell->matches == QList<int> {0, 1, 2};
    }));
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return grid()->items().rowCount() == 8; }));
}

// A raw photo shows the preview its camera stored, turned as the photo is, and a film with a cover
// shows the cover rather than a frame.
TEST_F(IconGridWindowTest, ARawPhotoShowsItsPreviewAndAFilmItsCoverInTheGrid)
{
    if (!test::shell("command -v ffmpeg > /dev/null"))
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    test::ArchiveRuntime runtime;   // the archive service this test starts stops with it
    const QColor orange(0xff, 0x80, 0x00), blue(0x33, 0x66, 0xcc);
    // The four quarters have the same colour, so the middle is orange whichever way the picture is
    // turned. The turn is proved by the picture's size alone.
    const test::Quadrants plain {orange, orange, orange, orange};
    const QByteArray raw =
        test::rawPhoto({true, 42, 6, test::quadrantJpeg({640, 480}, plain), {640, 480}, {}}).bytes;
    // The length is passed explicitly, because raw bytes may contain zeros and a string built from
    // the pointer alone would end at the first one.
    tree.file("A/camera.dng", std::string(raw.constData(), std::size_t(raw.size())));
    const std::string film = test::coverMP4(tree, "A/song.mp4", 400, "0x3366cc");
    ASSERT_FALSE(film.empty());
    ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 8; }));
    press(VellFilesCommand::view(BrowserViewMode::grid));
    ASSERT_TRUE(waitUntil([&] { return grid() && grid()->items().rowCount() == 8; }));
    // Adds up the differences of the three channels, because lossy pictures do not return the
    // exact colour. Seen as (250, 130, 6), the orange (255, 128, 0) is off by 5 + 2 + 6 = 13 and
    // passes; a sum of 25 does not.
    const auto near = [](QColor seen, QColor want) {
        return std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green())
                   + std::abs(seen.blue() - want.blue())
            <= 24;
    };
    const URL photo = URL::fileURL(tree.path("A/camera.dng"));
    EXPECT_TRUE(shows(photo, [&](const QImage& image) {
        // The stored preview is 640 by 480. Turned upright it is 480 by 640, and fitted to a
        // height of 64 it is 48 wide. Unturned it would be 64 by 48 and fail here.
        return image.size() == QSize(48, 64) && near(image.pixelColor(image.rect().center()), orange);
    })) << "the camera's preview, turned upright";
    EXPECT_TRUE(shows(URL::fileURL(film), [&](const QImage& image) {
        // The cover is square and fills 64 by 64, while a 16:9 frame would be 36 high. The colour
        // wanted is the one given to the film's cover above, 0x3366cc.
        return image.size() == QSize(64, 64) && near(image.pixelColor(image.rect().center()), blue);
    })) << "the film's square blue cover, not a 16:9 frame";
    saveShotOnceFadedIn("VF_GRID_RAW_SHOT", {photo, URL::fileURL(film)});
}

// An EPUB book shows its cover picture, found through the book's own package, in the grid.
TEST_F(IconGridWindowTest, AnEPUBBookShowsItsCoverInTheGrid)
{
    test::ArchiveRuntime runtime;   // the archive service this test starts stops with it
    // The cover and the text are made outside A, so the book alone brings the count from six to
    // seven.
    tree.folder("making");
    QImage cover(300, 400, QImage::Format_RGB32);
    cover.fill(Qt::red);
    ASSERT_TRUE(cover.save(QString::fromStdString(tree.path("making/cover.png"))));
    tree.file("making/book.md", "# Chapter One\n\nText.\n");
    ASSERT_TRUE(test::shell("cd '" + tree.path("making") + "' && pandoc -o ../A/book.epub --metadata title='Probe Book' "
                            "--epub-cover-image=cover.png book.md"));
    ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 7; }));
    press(VellFilesCommand::view(BrowserViewMode::grid));
    ASSERT_TRUE(waitUntil([&] { return grid() && grid()->items().rowCount() == 7; }));
    QWidget* view = grid()->collectionView();
    const URL book = URL::fileURL(tree.path("A/book.epub"));
    EXPECT_TRUE(waitUntil(
        [&] {
            view->repaint();
            const GridItemView* cell = grid()->itemView(book);
            if (!cell)
                return false;
            const QImage image = cell->image.toImage();
            // The cover of 300 by 400 fitted to a height of 64 is 48 wide. The size is compared
            // before the pixel is read, so an image that has not arrived yet simply fails the test
            // for this turn.
            return image.size() == QSize(48, 64) && image.pixelColor(image.rect().center()) == QColor(Qt::red);
        },
        30s))
        << "the book's cover, read at the grid's size";
    if (const QByteArray path = qgetenv("VF_GRID_BOOK_SHOT"); !path.isEmpty()) {
        ASSERT_TRUE(waitUntil([&] {
            const GridItemView* cell = grid()->itemView(book);
            const auto progress = cell ? cell->fadeProgress(GridItemView::Clock::now()) : std::nullopt;
            return !progress || *progress >= 1.0;
        }));
        ASSERT_TRUE(test::drainQueued());
        controller->window()->grab().save(QString::fromLocal8Bit(path));
    }
}

// A drag held still over a folder item springs the folder open: no drag update comes while the
// pointer rests, so the grid asks again when the folder's facts arrive.
TEST_F(IconGridWindowTest, AFileHeldStillOverAFolderItemSpringsItOpen)
{
    press(VellFilesCommand::view(BrowserViewMode::grid));
    ASSERT_TRUE(waitUntil([&] { return grid() && grid()->items().rowCount() == 6; }));
    const URL folder = URL::fileURL(tree.path("A/Folder"), true);
    const std::optional<int> row = grid()->items().row(folder);
    ASSERT_TRUE(row);
    const QPoint at = grid()->layout().frame(*row).center().toPoint()
                      - QPoint(0, grid()->collectionView()->verticalScrollBar()->value());
    std::unique_ptr<QMimeData> data(FileDrop::mimeData({URL::fileURL(tree.path("A/photo.jpg"))}, DragFacts::nextSequence()));
    QWidget* viewport = grid()->collectionView()->viewport();
    // The offscreen screen has no pointer: the loader is told where the drag's pointer is.
    grid()->springLoader().cursor = [viewport, at] { return viewport->mapToGlobal(at); };
    // One enter event is sent and no move after it, so the folder can open only if the grid acts
    // without further drag events.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<URL> shown = browser().targetDirectory();
        // Both paths are standardized before they are compared, so a different spelling of the
        // same folder does not count as a difference.
        return shown && shown->lexicallyStandardized().path() == folder.lexicallyStandardized().path();
    }));
    test::leaveDrag(viewport);
}

// Icons shown with Ctrl+2 follow the folder while other programs change it: the items come and go
// in place, in the list's order, and the selected item stays selected.
TEST_F(IconGridWindowTest, IconsFollowAFolderThatChangesWhileShown)
{
    const URL photo = URL::fileURL(tree.path("A/photo.jpg"));
    browser().select({photo}, false);
    press(VellFilesCommand::view(BrowserViewMode::grid));
    ASSERT_TRUE(waitUntil([&] { return grid() && grid()->items().rowCount() == 6; }));
    // Created after the grid has filled, so the first load is not counted. A reset from here on
    // would mean that the items were rebuilt instead of changed in place.
    QSignalSpy reloads(&grid()->items(), &QAbstractItemModel::modelReset);
    const auto shown = [&] {
        std::vector<URL> urls;
        for (int row = 0; row < grid()->items().rowCount(); ++row)
            urls.push_back(grid()->items().entry(row).url());
        return urls;
    };
    // Read from the pane's own listing model, in its order. Comparing it with the grid's rows
    // checks the order as well as the items.
    const auto listed = [&] {
        std::vector<URL> urls;
        for (const auto& node : browser().model().rows())
            urls.push_back(node->entry.url());
        return urls;
    };

    tree.file("A/aaa first.txt", "x");
    tree.file("A/middle.txt", "x");
    tree.file("A/zzz last.txt", "x");
    // The removal and the rename below are direct system calls, so the window can learn of them
    // only by watching or reading the folder.
    ASSERT_EQ(::unlink(tree.path("A/very_long_snake_case_name.txt").c_str()), 0);
    ASSERT_EQ(::rename(tree.path("A/archive.with.many.parts.tar.gz").c_str(), tree.path("A/renamed.tar.gz").c_str()), 0);
    // Six and three new files less one removed make eight. The rename does not change the count,
    // so its new name is looked for separately.
    EXPECT_TRUE(waitUntil([&] { return grid()->items().rowCount() == 8 && grid()->items().row(URL::fileURL(tree.path("A/renamed.tar.gz"))); }));
    EXPECT_TRUE(waitUntil([&] { return shown() == listed(); }));
    EXPECT_TRUE(reloads.empty()) << "the changes went in place";
    EXPECT_EQ(browser().selectedURLs(), std::vector<URL> {photo});
    EXPECT_EQ(grid()->layout().itemCount, 8);
    EXPECT_TRUE(grid()->collectionView()->isVisible());
}

// A press on an item and a move past the drag distance start a drag of the selection, which the
// other pane takes as a copy with Ctrl held; Home and End select the first and the last item.
TEST_F(IconGridWindowTest, APressAndMoveDragsTheSelectionAndHomeAndEndSelectTheEnds)
{
    press(VellFilesCommand::view(BrowserViewMode::grid));
    ASSERT_TRUE(waitUntil([&] { return grid() && grid()->items().rowCount() == 6; }));
    FileCollectionView* view = grid()->collectionView();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view; }));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    // Row 5 is the last of the six items, and Home below goes to row 0.
    ASSERT_TRUE(waitUntil([&] { return browser().selectedURLs() == std::vector<URL> {grid()->items().entry(5).url()}; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    ASSERT_TRUE(waitUntil([&] { return browser().selectedURLs() == std::vector<URL> {grid()->items().entry(0).url()}; }));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);

    controller->dualPane().toggle(b);
    ASSERT_EQ(controller->panes().size(), 2u);
    Pane& other = *controller->panes().back();
    // The second pane loads on its own. The drop waits until the pane is loaded and shows the
    // expected directory, so that the files have a known place to go.
    ASSERT_TRUE(waitUntil([&] {
        return other.browser().loading().isLoaded && other.browser().loading().directory
               && other.browser().loading().directory->path() == b.path();
    }));
    const URL photo = URL::fileURL(tree.path("A/photo.jpg"));
    const std::optional<int> row = grid()->items().row(photo);
    ASSERT_TRUE(row);
    QWidget* viewport = view->viewport();
    const QPoint at = grid()->layout().frame(*row).center().toPoint() - QPoint(0, view->verticalScrollBar()->value());
    std::vector<URL> dragged;
    bool dropped = false;
    // Stands in for running the drag: the view calls it with the drag it has built, and it plays
    // the other side by sending enter and drop straight to the second pane. It captures local
    // variables by reference, which holds because the mouse events that trigger it are sent from
    // this same function.
    view->execDrag = [&](QDrag& drag, Qt::DropActions mask) {
        dragged = FileDrop::urls(drag.mimeData());
        // The other pane's files, where the pointer would let go.
        QWidget* target = other.browser().modes().focusView();
        // For a scroll area the drop goes to its viewport, the widget under the pointer.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(target))
            target = area->viewport();
        const QPoint there = target->rect().center();
        QDragEnterEvent enter(there, mask, drag.mimeData(), Qt::LeftButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(there), mask, drag.mimeData(), Qt::LeftButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(target, &drop);
        dropped = drop.isAccepted();
        return drop.dropAction();
    };
    const auto mouse = [&](QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The event carries the point twice, in viewport and in screen coordinates, and both have
        // to name the same place.
        QMouseEvent event(type, point, viewport->mapToGlobal(point), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // Home left the first item selected, so the press itself must have selected the photo before
    // the drag can take it along.
    ASSERT_EQ(browser().selectedURLs(), std::vector<URL> {photo});
    // Two pixels more than the distance at which Qt takes a press for a drag. If that distance is
    // 10, the moves go to 12 and 24 pixels from the press.
    const int step = QApplication::startDragDistance() + 2;
    mouse(QEvent::MouseMove, at + QPoint(step, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, at + QPoint(2 * step, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at + QPoint(2 * step, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dragged, std::vector<URL> {photo}) << "the press and move started a drag of the item, not a rubber band";
    EXPECT_TRUE(dropped);
    // The drop is answered at once, but the queue writes the file afterwards, so its arrival is
    // waited for. The original is checked next, because with Ctrl held it has to stay.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(QString::fromStdString(tree.path("B/photo.jpg"))); }));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(tree.path("A/photo.jpg")))) << "copied, not moved";
    ASSERT_TRUE(waitUntil([] { return !ServiceAssembly::transfers().hasActiveJobs() && !FileOps::undoWorkPending(); }));
}

// The grid and the gallery select the first item that matches what is typed, and Return opens it.
TEST_F(IconGridWindowTest, TypingSelectsTheFirstMatchAndReturnOpensIt)
{
    tree.folder("A/Folder/inside");
    for (const BrowserViewMode mode : {BrowserViewMode::grid, BrowserViewMode::gallery}) {
        SCOPED_TRACE(int(mode));
        // The round before ended inside the folder it opened, so each round goes back to the start
        // and waits for its six rows.
        controller->go(Destination::folder(a));
        ASSERT_TRUE(waitUntil([&] { return browser().loading().directory == a && browser().model().rowCount() == 6; }));
        // Another item is selected first, so the folder can become the selection only through the
        // typed letters.
        browser().select({URL::fileURL(tree.path("A/photo.jpg"))}, false);
        press(VellFilesCommand::view(mode));
        QWidget* view = nullptr;
        // The grid and the gallery have different views to type into. The view is fetched again on
        // each turn, since its controller may not exist right after the switch, and it must have
        // the focus before keys are sent.
        ASSERT_TRUE(waitUntil([&] {
            if (mode == BrowserViewMode::grid)
                view = grid() ? grid()->collectionView() : nullptr;
            else if (auto* gallery =
                         dynamic_cast<GalleryViewController*>(browser().modes().presentations().galleryController()))
                view = gallery->strip();
            return view && QApplication::focusWidget() == view;
        }));
        for (const char* typed : {"f", "o", "l"})
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(typed));
        // Typing f, o, l leads to the item named Folder. Its path is compared rather than the
        // whole URL.
        const URL folder = URL::fileURL(tree.path("A/Folder"), true);
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<URL> selected = browser().selectedURLs();
            return selected.size() == 1 && selected.front().path() == folder.path();
        })) << "the first match is selected in the mode shown";
        if (mode == BrowserViewMode::grid && !qEnvironmentVariableIsEmpty("VF_GRID_TYPED_SHOT"))
            controller->window()->grab().save(qEnvironmentVariable("VF_GRID_TYPED_SHOT"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] {
            return browser().loading().directory && browser().loading().directory->path() == folder.path();
        })) << "Return opened the match";
    }
}

// Tags another program set before the window opened show at first sight, without Reload: as
// dots in the grid and as ticked circles in the context menu's tag row.
TEST(GridFirstSightTest, TagsSetBeforeTheWindowOpensShowAsDotsAndTickedCircles)
{
    // The tree is declared first and so destroyed last, after the services and the window that use
    // its files.
    test::TempTree tree;
    const URL a = URL::fileURL(tree.folder("A"), true);
    const std::string tagged = tree.file("A/tagged.txt", "t");
    tree.file("A/plain.txt", "p");
    // The tags are written by a separate program before any window or service of this test exists,
    // so nothing in the process has seen the change. The test is skipped if the command fails.
    if (!test::shell("setfattr -n user.xdg.tags -v Red,Work '" + tagged + "' 2>/dev/null"))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    BrowserServices::Parts parts;
    parts.windows = nativeBrowserWindows();
    parts.contextMenus = BrowserContextMenu::forPanes();
    BrowserServices services(test::assembled(std::move(parts)));
    test::KeptPrefs keptPrefs {services.preferences()};
    auto delegate = std::make_unique<AppDelegate>(services);
    services.preferences().setViewMode(int(BrowserViewMode::grid));
    BrowserWindowController& window = delegate->openWindow(a);
    ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
    BrowserViewController& pane = window.pane().browser();
    // The controller may be missing or empty at this point, so the wait below looks it up again
    // until it holds both files.
    auto* grid = dynamic_cast<GridViewController*>(pane.modes().presentations().gridController());
    ASSERT_TRUE(waitUntil([&] {
        grid = dynamic_cast<GridViewController*>(pane.modes().presentations().gridController());
        return grid && grid->items().rowCount() == 2;
    }));
    const URL file = URL::fileURL(tagged);
    ASSERT_TRUE(waitUntil([&] {
        grid->collectionView()->viewport()->repaint();
        const GridItemView* cell = grid->itemView(file);
        // Two tags were written, Red and Work. Their order is kept, so Red is expected in front.
        return cell && cell->tags.size() == 2;
    })) << "the dots show without Reload";
    EXPECT_EQ(grid->itemView(file)->tags.front().name, QStringLiteral("Red"));

    const std::optional<int> row = grid->items().row(file);
    ASSERT_TRUE(row);
    QWidget* viewport = grid->collectionView()->viewport();
    const QPoint at =
        grid->layout().frame(*row).center().toPoint() - QPoint(0, grid->collectionView()->verticalScrollBar()->value());
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &click);
    QMenu* menu = nullptr;
    // The menu is opened as a popup, so it is taken from the application as soon as one is active;
    // the pointer stays null until then.
    ASSERT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    auto* circles = menu->findChild<TagMenuView*>();
    ASSERT_NE(circles, nullptr);
    // Compares both ways: a circle named Red has to be ticked, and a circle with another name must
    // not be.
    for (std::size_t i = 0; i < circles->tags().size(); ++i)
        EXPECT_EQ(circles->isApplied(i), circles->tags()[i].name == QStringLiteral("Red")) << circles->tags()[i].name.toStdString();
    menu->close();
    // The menu is closed first and the delegate then destroyed by hand, while the services it
    // refers to still exist.
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(std::chrono::milliseconds(20));
}

} // namespace
} // namespace vf
