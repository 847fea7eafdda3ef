/*
 * Puts the clean-up question for two small folders on a real window, checks the box's texts and
 * buttons, saves a picture of it, then answers with Escape. The answer comes back through a
 * callback that fills an optional list of URLs, and the test ends by looking at the disk and the
 * undo manager for traces of a move. The preferences, the log and the folders are made on
 * temporary trees. Order matters: the picture has to be taken while the box is still open, so the
 * key press comes after it.
 */
#include "BrowserView/WidgetAlertWindow.h"
#include "Dev/ProjectClean.h"
#include "History/OperationLog.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferQueue.h"
#include "Support/Format.h"

#include "PaneViewFixtures.h"
#include "TestSupport/PrivateHistory.h"
#include "TestSupport/ScreenshotFolder.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vf::test {
namespace {

// The clean-up question as the pane's window shows it: a warning sheet whose destructive button
// is never the default, Escape cancelling and moving nothing.
TEST(ProjectCleanSheet, AWarningSheetOnTheWindowWhereEscapeCancels)
{
    TempTree tree;
    tree.file("app/node_modules/x.js", "1\n");
    tree.file("app/.next/page", "2\n");
    const QString suite = QString::fromStdString(tree.path("prefs"));
    // Locals are destroyed in reverse order, so the preferences and the log outlive the queue
    // built on them, and the queue outlives the file commands.
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    TempTree storageFolder;
    auto log = privateLog(storageFolder);
    TransferQueue queue {prefs, *log, CopyProviders()};
    FileCommands files {queue};
    UndoManager undo;

    QWidget window;
    window.resize(640, 420);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The alert window gets a child widget, not the window itself, so the parent check below shows
    // that the sheet finds its way up to the top-level window.
    auto alerts = std::make_shared<WidgetAlertWindow>(new QWidget(&window));

    // The sizes are stated here, not measured: the files on disk hold a few bytes, while the
    // sheet's text must show 412'000'000 formatted.
    auto made = [&tree](std::string name, std::int64_t bytes, ProjectArtifact::Role role) {
        ProjectArtifact artifact;
        artifact.urls = {URL::fileURL(tree.path("app/" + name), true)};
        artifact.name = std::move(name);
        artifact.kind = ProjectKind::node;
        artifact.role = role;
        artifact.bytes = bytes;
        return artifact;
    };
    // Empty means no answer yet; an answer of "move nothing" is a present but empty list. The wait
    // after Escape depends on that difference.
    std::optional<std::vector<URL>> moved;
    ProjectActions::confirmClean({made("node_modules", 412'000'000, ProjectArtifact::Role::dependencies),
                                  made(".next", 96'000'000, ProjectArtifact::Role::build)},
                                 alerts, files, &undo, [&moved](std::vector<URL> urls) { moved = std::move(urls); });

    QMessageBox* box = activeMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), QStringLiteral("Move 2 build folders to the Trash?"));
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("• node_modules — ") + Format::bytes(412'000'000)));
    QPushButton* trash = nullptr;
    QPushButton* cancel = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Move to Trash"))
            trash = qobject_cast<QPushButton*>(button);
        if (button->text() == QStringLiteral("Cancel"))
            cancel = qobject_cast<QPushButton*>(button);
    }
    ASSERT_NE(trash, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(trash->isDefault());
    // In a Qt dialog an auto-default button becomes the default once it has focus, so checking
    // isDefault alone would not be enough.
    EXPECT_FALSE(trash->autoDefault());
    EXPECT_EQ(box->defaultButton(), cancel);
    EXPECT_EQ(box->escapeButton(), cancel);

    // The window with its sheet over it, as the user sees the two.
    ASSERT_TRUE(waitUntil([&] { return box->isVisible() && box->width() > 0; }));
    // Takes the larger width and height of the two, so neither is cut off. A box 400 wide on a 640
    // wide picture is drawn at x = 120.
    QImage picture(window.size().expandedTo(box->size()), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
        // The inner scope ends the painter before the picture is saved.
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, window.grab());
        painter.drawPixmap((picture.width() - box->width()) / 2, 0, box->grab());
    }
    const QString saved = screenshotFolder() + QStringLiteral("/project-clean-sheet.png");
    EXPECT_TRUE(picture.save(saved)) << saved.toStdString();

    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return moved.has_value(); }));
    EXPECT_TRUE(moved->empty());
    struct stat status {};
    EXPECT_EQ(::lstat(tree.path("app/node_modules").c_str(), &status), 0);
    EXPECT_EQ(::lstat(tree.path("app/.next").c_str(), &status), 0);
    EXPECT_FALSE(undo.canUndo());
    // Pending log writes are waited for while the temporary folders still exist; they are removed
    // when the test returns.
    OperationLog::waitForWrites();
}

} // namespace
} // namespace vf::test
