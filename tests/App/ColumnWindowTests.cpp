/*
 * Walks a real window through its column view with the keyboard and checks what the columns, the
 * preview, the path bar and the pane report. The fixture writes a small tree, opens a window on
 * its top folder and leaves it out of column mode; each test then switches mode with the command's
 * own shortcut. Loading and focus changes arrive later, so a key is sent once the column it needs
 * is loaded or focused. Throughout, the pane's location and the folder of the active column are
 * separate values that can differ.
 */
#include "App/AppDelegate.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneModes.h"
#include "ColumnView/ColumnBrowserViewController.h"
#include "ColumnView/ColumnPreviewPane.h"
#include "PathBarView/PathBar.h"
#include "Commands/VellFilesCommand.h"
#include "NativeParts.h"
#include "Prefs/Prefs.h"
#include "App/ServiceAssembly.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/Pane.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace vf {
namespace {

using test::isActive;
using test::waitUntil;

// Folder A holds L1 and zz.txt, and L1 leads through L2 to L3, where a text file comes before a
// picture. Tests count rows and key presses against this tree, so an added file can shift them.
class ColumnWindowTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        services.preferences().setViewMode(0);
        tree.folder("A/L1/L2/L3");
        // A name that is not valid UTF-8, so listing L1 also has to cope with a name that does not
        // convert cleanly to text.
        tree.folder("A/L1/odd\xff\xfe");
        tree.file("A/L1/other.txt", "o");
        tree.file("A/zz.txt", "z");
        tree.file("A/L1/L2/L3/notes.txt", "n");
        // A real image, so that the preview has something to make a thumbnail from.
        QImage picture(640, 400, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        picture.save(QString::fromStdString(tree.path("A/L1/L2/L3/photo.png")));
        // Opened after the tree is written, so the first listing can already hold both rows that
        // the wait below expects.
        controller = &delegate->openWindow(a);
        ASSERT_TRUE(waitUntil([&] { return isActive(controller->page().group()); }));
        ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 2; }));
    }

    BrowserViewController& browser() const { return controller->pane().browser(); }
    // Null until a column controller exists, so a wait that may run before that tests columns()
    // first.
    ColumnBrowserViewController* columns() const
    {
        return dynamic_cast<ColumnBrowserViewController*>(browser().modes().presentations().columnController());
    }
    // Shortcuts are sent to the window's tab group, whereas key() sends to the focus widget.
    void press(const VellFilesCommand& command) const { QTest::keySequence(controller->page().group(), command.keySequence()); }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // The key goes where the keyboard focus is, as a user's would.
    void key(Qt::Key k) const { QTest::keyClick(focused(), k); }
    // The size is tested before the index, as columns come and go with the selection. columns()
    // itself must not be null here.
    bool columnLoaded(std::size_t i) const
    {
        return columns()->panes().size() > i && columns()->panes()[i]->isLoaded();
    }

    BrowserWindowController* controller = nullptr;
};

TEST_F(ColumnWindowTest, CtrlThreeShowsColumnsThatTheArrowsWalkIntoDownToAPreview)
{
    press(VellFilesCommand::view(BrowserViewMode::columns));
    ASSERT_TRUE(waitUntil([&] { return browser().modes().currentMode() == BrowserViewMode::columns; }));
    ASSERT_NE(columns(), nullptr);
    // Waits for both entries as well, so that Down has rows to move through.
    ASSERT_TRUE(waitUntil([&] { return columnLoaded(0) && columns()->panes()[0]->entries().size() == 2; }));
    EXPECT_TRUE(columns()->view()->isVisible());
    EXPECT_FALSE(browser().outline()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return focused() == columns()->panes()[0]->tableView(); }));

    // Down picks L1 and opens its column; each Right enters the next column once it has loaded.
    key(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return columnLoaded(1); }));
    // Levels 1, 2 and 3 are the columns of L1, L2 and L3. Entering a column picks its first row;
    // in L1 and L2 that is a folder, whose column must load before the next Right. In L3 it is a
    // file, so no further column is waited for.
    for (std::size_t level = 1; level <= 3; ++level) {
        key(Qt::Key_Right);
        ASSERT_TRUE(waitUntil([&] { return focused() == columns()->panes()[level]->tableView(); })) << level;
        if (level < 3) {
            ASSERT_TRUE(waitUntil([&] { return columnLoaded(level + 1); })) << level;
        }
    }
    // One column each for A, L1, L2 and L3; the preview is not counted among the panes.
    ASSERT_EQ(columns()->panes().size(), 4u);
    EXPECT_EQ(columns()->panes()[3]->folder.path(), tree.path("A/L1/L2/L3"));
    // The first row of L3 is a file: the preview column follows it, and Down moves to the picture.
    ASSERT_NE(columns()->preview(), nullptr);
    key(Qt::Key_Down);
    // Both the preview and its entry may be null while the selection changes, so each is tested
    // before the name is read.
    ASSERT_TRUE(waitUntil([&] {
        return columns()->preview() && columns()->preview()->entry()
               && columns()->preview()->entry()->name() == "photo.png";
    }));
    EXPECT_EQ(browser().selectedURLs(), std::vector<URL> {URL::fileURL(tree.path("A/L1/L2/L3/photo.png"))});
    // New and dropped items go to the active column's folder, which the window shows as its location.
    ASSERT_TRUE(browser().targetDirectory().has_value());
    EXPECT_EQ(browser().targetDirectory()->path(), tree.path("A/L1/L2/L3"));
    ASSERT_TRUE(controller->pane().columnLocation.has_value());
    EXPECT_EQ(controller->pane().columnLocation->path(), tree.path("A/L1/L2/L3"));

    // The thumbnail arrives after the entry is set, so it is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return columns()->preview()->showsThumbnail(); }));
    // The strip scrolled the preview column into view.
    QScrollBar* strip = columns()->scrollView()->horizontalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return strip->value() == strip->maximum(); }));
    // The cast drops any fraction of the stored width, so the comparison is made in whole pixels.
    EXPECT_GE(columns()->preview()->width(), int(columns()->previewColumnWidth));
    const QImage shot = controller->page().group()->grab().toImage();
    // Without the variable the picture goes to the top of the temporary tree, outside A, so it
    // adds no row to the listed folders.
    const QString saved = qEnvironmentVariable("VF_COLUMN_SHOT", QString::fromStdString(tree.path("columns.png")));
    ASSERT_TRUE(shot.save(saved));

    // New Folder makes the folder in the active column and edits its name there.
    press(VellFilesCommand::newFolder());
    ASSERT_TRUE(waitUntil([&] { return columns()->renameField() != nullptr; }));
    // The name is read while the field exists; the Escape below ends the editing and removes it.
    const QString made = columns()->renameField()->text();
    EXPECT_TRUE(QFileInfo(QString::fromStdString(tree.path("A/L1/L2/L3")) + QStringLiteral("/") + made).isDir());
    QTest::keyClick(columns()->renameField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return columns()->renameField() == nullptr; }));

    // Left goes back a column, and so does Enclosing Folder, which leaves the pane where it is.
    key(Qt::Key_Left);
    // Left from L3 makes the column of L2 active, and the preview goes with the file selection.
    EXPECT_EQ(columns()->activeFolder()->path(), tree.path("A/L1/L2"));
    EXPECT_EQ(columns()->preview(), nullptr);
    press(VellFilesCommand::goToEnclosingFolder());
    EXPECT_EQ(columns()->activeFolder()->path(), tree.path("A/L1"));
    EXPECT_EQ(controller->pane().columnLocation->path(), tree.path("A/L1"));
    EXPECT_EQ(browser().modes().currentMode(), BrowserViewMode::columns);
    // Only the column's location moved up to L1; the pane itself has been at A the whole time.
    EXPECT_EQ(controller->pane().location().path(), tree.path("A"));
    press(VellFilesCommand::view(BrowserViewMode::list));
    ASSERT_TRUE(waitUntil([&] { return browser().modes().currentMode() == BrowserViewMode::list; }));
    EXPECT_TRUE(browser().outline()->isVisible());
    // Back in the list, new items go to the pane's own folder again, not to the last active
    // column.
    EXPECT_EQ(browser().targetDirectory()->path(), tree.path("A"));
}

// A file without a thumbnail shows its dates in the preview column at once: no thumbnail comes
// to lay the column out again.
TEST_F(ColumnWindowTest, ThePreviewOfATextFileShowsItsDates)
{
    press(VellFilesCommand::view(BrowserViewMode::columns));
    ASSERT_TRUE(waitUntil([&] { return columns() && columnLoaded(0) && columns()->panes()[0]->entries().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return focused() == columns()->panes()[0]->tableView(); }));
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    // The first Down picks L1 and the second zz.txt, so the wait ends only when the preview has
    // moved on to the file.
    ASSERT_TRUE(waitUntil([&] {
        return columns()->preview() && columns()->preview()->entry() && columns()->preview()->entry()->name() == "zz.txt";
    }));
    ColumnPreviewPane* preview = columns()->preview();
    // A label with no height still counts as visible in Qt, so the visible region is tested too.
    // Returns false if no label has the title.
    const auto shown = [&](const QString& title) {
        for (QLabel* label : preview->findChildren<QLabel*>()) {
            if (label->text() == title)
                return label->isVisible() && !label->visibleRegion().isEmpty();
        }
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("Created")) && shown(QStringLiteral("Modified")); }))
        << "the rows are laid out with a height";
    const std::vector<std::pair<QString, QString>> rows = preview->rows();
    // Exactly the two date rows. A dash as the value would stand for a date that was not found.
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& [title, value] : rows)
        EXPECT_NE(value, QStringLiteral("—")) << title.toStdString() << " has a date";
    EXPECT_FALSE(preview->showsThumbnail());
    // The picture is saved only when the variable names a path; the test's result does not depend
    // on it.
    if (const QByteArray path = qgetenv("VF_COLUMN_TEXT_SHOT"); !path.isEmpty())
        controller->page().group()->grab().save(QString::fromLocal8Bit(path));
}

// The path bar follows the pane after the columns: the strip of the folder left behind never
// reports its place over the folder the pane went to.
TEST_F(ColumnWindowTest, ThePathBarFollowsThePaneAfterMovesInTheColumns)
{
    press(VellFilesCommand::view(BrowserViewMode::columns));
    ASSERT_TRUE(waitUntil([&] { return columns() && columnLoaded(0) && columns()->panes()[0]->entries().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return focused() == columns()->panes()[0]->tableView(); }));
    key(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return columnLoaded(1); }));
    key(Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return focused() == columns()->panes()[1]->tableView(); }));
    PathBar* bar = controller->pathBars().windowPathBar();
    ASSERT_NE(bar, nullptr);
    // Entering L1's column picks its first row, L2, and the bar shows that path rather than the
    // pane's A.
    ASSERT_TRUE(waitUntil([&] { return bar->url() && bar->url()->path() == tree.path("A/L1/L2"); }))
        << (bar->url() ? bar->url()->path() : std::string("none"));

    // Guarded pointers to the old columns, which turn null as the columns are destroyed; that is
    // how the wait below knows they are gone.
    std::vector<QPointer<ColumnPane>> leftBehind(columns()->panes().begin(), columns()->panes().end());
    QTest::keySequence(focused(), QKeySequence(Qt::ControlModifier | Qt::Key_L));
    ASSERT_TRUE(waitUntil([&] { return bar->isEditing() && focused() == bar->field(); }));
    // The field may already hold the current path, so it is selected for the typed one to replace
    // it.
    bar->field()->selectAll();
    QTest::keyClicks(focused(), QString::fromStdString(tree.path("B")));
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return controller->pane().location().path() == tree.path("B"); }));
    // The strip starts over with a single column for B instead of keeping those of A.
    ASSERT_TRUE(waitUntil([&] { return columns()->panes().size() == 1 && columns()->panes()[0]->folder.path() == tree.path("B"); }));
    // The strip left behind is gone: whatever it still had to say has been said.
    ASSERT_TRUE(waitUntil([&] { return std::ranges::all_of(leftBehind, [](const auto& pane) { return pane.isNull(); }); }));
    ASSERT_TRUE(bar->url());
    EXPECT_EQ(bar->url()->path(), tree.path("B"));
    // The column location may be empty or B after the move; a path below A would be left over from
    // the old strip.
    EXPECT_TRUE(!controller->pane().columnLocation || controller->pane().columnLocation->path() == tree.path("B"));
}

} // namespace
} // namespace vf
