/*
 * Takes one window through the gallery: entering it by key, walking the strip, renaming,
 * previewing, dropping a file on a folder with undo, going back, and returning to the list. The
 * steps form one chain over the same files, so a later step depends on what earlier ones left,
 * such as report.txt having become summary.txt. Input goes to the strip, while results are read
 * from the pane's selection, the gallery's labels and the disk. Most of these follow later than
 * the key or drop that causes them, so they are awaited before the next step.
 */
#include "App/AppDelegate.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneModes.h"
#include "Commands/VellFilesCommand.h"
#include "FileOps/FileOps.h"
#include "GalleryView/GalleryViewController.h"
#include "NativeParts.h"
#include "Platform/UndoManager.h"
#include "Prefs/Prefs.h"
#include "Previewing/PreviewCoordinator.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/RunTask.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "Window/Destination.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "TestSupport/BackgroundSettled.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::isActive;
using test::waitUntil;

class GalleryWindowTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        services.preferences().setViewMode(0);
        // With this off, Return renames in the gallery; the rename step of the test depends on it.
        services.preferences().setReturnOpens(false);
        // A folder of photos, a text file and a folder.
        const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue};
        // Writes photo1.png to photo3.png. With the text file and the folder that makes the 5 rows
        // awaited below.
        for (int i = 0; i < 3; ++i) {
            QImage photo(320, 200, QImage::Format_RGB32);
            photo.fill(colours[i]);
            photo.save(QString::fromStdString(tree.path("A/photo" + std::to_string(i + 1) + ".png")));
        }
        tree.file("A/report.txt", "a report");
        tree.folder("A/Folder");
        controller = &delegate->openWindow(a);
        controller->window()->resize(900, 640);
        ASSERT_TRUE(waitUntil([&] { return isActive(controller->page().group()); }));
        ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 5; }));
    }

    BrowserViewController& browser() const { return controller->pane().browser(); }
    GalleryViewController* gallery() const
    {
        // Null when the modes hold no gallery controller, so the test asserts it once after
        // switching and dereferences it freely from then on.
        return dynamic_cast<GalleryViewController*>(browser().modes().presentations().galleryController());
    }
    void press(const VellFilesCommand& command) const
    {
        QTest::keySequence(controller->page().group(), command.keySequence());
    }
    // Builds the URL of a file. The folder's URL is made in the test itself with the folder flag
    // set.
    URL url(const std::string& name) const { return URL::fileURL(tree.path("A/" + name)); }

    BrowserWindowController* controller = nullptr;
};

TEST_F(GalleryWindowTest, CtrlFourShowsTheGalleryWhichKeysRenamesAndDropsWorkIn)
{
    // Selected while the list still shows, so that the gallery has a selection to take over.
    browser().select({url("photo2.png")}, false);
    press(VellFilesCommand::view(BrowserViewMode::gallery));
    ASSERT_TRUE(waitUntil([&] { return browser().modes().currentMode() == BrowserViewMode::gallery; }));
    ASSERT_NE(gallery(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return gallery()->items().rowCount() == 5; }));
    // Kept for the whole test and read once more after the list is back, so the strip has to
    // survive the change of mode.
    GalleryStripView* strip = gallery()->strip();
    EXPECT_TRUE(strip->isVisible());
    EXPECT_FALSE(browser().outline()->isVisible());
    EXPECT_EQ(services.preferences().viewMode(), 4) << "remembered as the gallery";
    EXPECT_TRUE(waitUntil([&] { return strip->hasFocus(); }));

    // The selection came along; the large view shows it with its name and detail line.
    EXPECT_EQ(browser().selectedURLs(), std::vector<URL> {url("photo2.png")});
    EXPECT_TRUE(waitUntil([&] { return gallery()->nameLabel()->text() == QStringLiteral("photo2.png"); }))
        << gallery()->nameLabel()->text().toStdString();
    EXPECT_TRUE(gallery()->detailLabel()->text().startsWith(QStringLiteral("PNG image · ")))
        << gallery()->detailLabel()->text().toStdString();
    // The card comes once the selection rests.
    EXPECT_TRUE(waitUntil([&] { return !gallery()->preview()->isHidden(); }));
    EXPECT_EQ(gallery()->preview()->previewItem(), url("photo2.png"));
    if (const QByteArray path = qgetenv("VF_GALLERY_SHOT"); !path.isEmpty()) {
        ASSERT_TRUE(test::backgroundSettled());   // the card's picture is in
        controller->window()->grab().save(QString::fromLocal8Bit(path));
    }

    // Arrows walk the strip and the pane hears of it.
    QTest::keyClick(strip, Qt::Key_Right);
    EXPECT_TRUE(waitUntil([&] { return browser().selectedURLs() == std::vector<URL> {url("photo3.png")}; }));
    // The last item of the strip is report.txt, which the rename then works on.
    QTest::keyClick(strip, Qt::Key_End);
    EXPECT_TRUE(waitUntil([&] { return browser().selectedURLs() == std::vector<URL> {url("report.txt")}; }));
    EXPECT_TRUE(waitUntil([&] { return gallery()->nameLabel()->text() == QStringLiteral("report.txt"); }));

    // Return renames here (it does not open); the field sits under the preview.
    QTest::keyClick(strip, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return gallery()->renameField() != nullptr; }));
    // The selection stops before the extension: of "report.txt" only "report" is selected. The
    // setText below replaces the whole text, which is why it spells out ".txt".
    EXPECT_EQ(gallery()->renameField()->selectedText(), QStringLiteral("report"));
    EXPECT_TRUE(gallery()->nameLabel()->isHidden());
    gallery()->renameField()->setText(QStringLiteral("summary.txt"));
    QTest::keyClick(gallery()->renameField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(QString::fromStdString(tree.path("A/summary.txt"))); }));
    // The disk has the new name before the gallery's items do, so the row is awaited separately;
    // the steps below look this file up by its new URL.
    ASSERT_TRUE(waitUntil([&] { return gallery()->items().row(url("summary.txt")).has_value(); }));
    EXPECT_FALSE(gallery()->nameLabel()->isHidden());

    // Space previews the selection as in the list.
    browser().select({url("summary.txt")}, false);
    // Space is read by the strip, so it takes the focus back after the rename field had it. The
    // first press opens the preview and the second closes it.
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return services.previews().content().has_value(); }));
    QTest::keyClick(strip, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !services.previews().content(); }));

    // A file dropped onto the folder's item moves there; Ctrl+Z brings it back. The rename's undo
    // step goes first, so that only the move's step makes undo possible.
    delegate->undoManager().removeAllActions();
    const std::optional<int> folder = gallery()->items().row(URL::fileURL(tree.path("A/Folder"), true));
    ASSERT_TRUE(folder);
    // Brought into view before its rectangle is read. visualRect answers in viewport coordinates,
    // which is why both drag events are sent to the viewport and not to the strip.
    strip->reveal(*folder);
    const QPoint at = strip->visualRect(gallery()->items().index(*folder)).center();
    // The events hold a bare pointer to this data, so it has to stay alive until both have been
    // delivered.
    std::unique_ptr<QMimeData> data(FileDrop::mimeData({url("summary.txt")}, DragFacts::nextSequence()));
    // An enter comes ahead of the drop, as in a real drag. Copy and move are both offered and no
    // modifier is held, so the choice of a move is left to the target.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(strip->viewport(), &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(strip->viewport(), &dropped);
    ASSERT_TRUE(dropped.isAccepted());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(QString::fromStdString(tree.path("A/Folder/summary.txt"))); }));
    // The file can be in its new place before the undo step is registered, and Ctrl+Z pressed in
    // between would find nothing to undo.
    ASSERT_TRUE(waitUntil([&] { return delegate->undoManager().canUndo(); }));
    // The preview panel had the window's activation last; without a window manager nothing gives it back.
    controller->window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return isActive(controller->page().group()); }));
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(QString::fromStdString(tree.path("A/summary.txt"))); }));
    // The file's return does not mean that the work behind it has ended. Both the transfers and
    // the undo work must be idle before the pane moves on.
    ASSERT_TRUE(waitUntil([] { return !ServiceAssembly::transfers().hasActiveJobs() && !FileOps::undoWorkPending(); }));


    // With the strip focused and no filter text, Backspace goes back as it does from the list.
    const std::string inside = tree.path("A/Folder");
    controller->go(Destination::folder(URL::fileURL(inside, true)));
    // Compared by prefix, so a trailing slash on the location's path makes no difference.
    ASSERT_TRUE(waitUntil([&] { return controller->pane().location().path().starts_with(inside); }));
    // The folder is empty again after the undo, and the strip has to be shown for it all the same,
    // as Backspace is sent there.
    ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded && strip->isVisible(); }));
    strip->setFocus();
    ASSERT_TRUE(waitUntil([&] { return strip->hasFocus(); }));
    QTest::keyClick(strip, Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return !controller->pane().location().path().starts_with(inside); }));
    // The three photos, summary.txt and Folder make 5 again, which also shows that the undone move
    // left nothing missing.
    ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded && gallery()->items().rowCount() == 5; }));

    // Ctrl+1 goes back to the list with the selection.
    browser().select({url("photo1.png")}, false);
    press(VellFilesCommand::view(BrowserViewMode::list));
    ASSERT_TRUE(waitUntil([&] { return browser().modes().currentMode() == BrowserViewMode::list; }));
    EXPECT_TRUE(browser().outline()->isVisible());
    EXPECT_FALSE(strip->isVisible());
    EXPECT_EQ(browser().selectedURLs(), std::vector<URL> {url("photo1.png")});
}

} // namespace
} // namespace vf
