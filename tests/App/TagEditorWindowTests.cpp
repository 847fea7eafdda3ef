#include "App/AppDelegate.h"
#include "App/BrowserContextMenu.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "Commands/VellFilesCommand.h"
#include "NativeParts.h"
#include "Platform/UndoManager.h"
#include "Tags/TagStore.h"
#include "TestSupport/RunTask.h"
#include "Views/TagEditorController.h"
#include "Views/TagMenuView.h"
#include "Views/TagPicker.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace vf {
namespace {

using test::waitUntil;

QStringList namesOn(const std::string& path)
{
    QStringList names;
    for (const FinderTag& tag : TagStore::read(path, FinderTag::systemLabels()))
        names << tag.name;
    return names;
}

// The whole window: the context menu's tag row tags a file, and its Tags… item opens the editor,
// in which a typed name is written to the file.
TEST(TagEditorWindowTest, TheMenusTagRowAndTheTagEditorTagTheSelection)
{
    test::TempTree tree;
    const std::string a = tree.file("folder/a.txt", "a");
    tree.file("folder/b.txt", "b");
    if (::lsetxattr(a.c_str(), "user.vellfiles.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    ::lremovexattr(a.c_str(), "user.vellfiles.probe");
    BrowserServices::Parts parts;
    parts.windows = nativeBrowserWindows();
    parts.contextMenus = BrowserContextMenu::forPanes();
    BrowserServices services(test::assembled(std::move(parts)));
    auto delegate = std::make_unique<AppDelegate>(services);
    BrowserWindowController& window = delegate->openWindow(URL::fileURL(tree.path("folder"), true));
    window.window()->resize(760, 420);
    window.window()->show();
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 2; }));

    // The red circle of the menu's row: the menu closes, then the tag is written.
    QMenu* menu = test::rightClick(pane, URL::fileURL(a));
    ASSERT_NE(menu, nullptr);
    auto* row = menu->findChild<TagMenuView*>();
    ASSERT_NE(row, nullptr);
    if (const QByteArray path = qgetenv("VF_TAG_ROW_SHOT"); !path.isEmpty()) {
        QMouseEvent hover(QEvent::MouseMove, TagMenuView::circle(2).center(), row->mapToGlobal(TagMenuView::circle(2).center()),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(row, &hover);
        menu->grab().save(QString::fromLocal8Bit(path));
    }
    QPointer<QMenu> shown(menu);
    // Near the right edge of the red circle's hit area, level with the circles under the caption.
    const QPointF at(39, TagMenuView::circle(0).center().y());
    QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, row->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(row, &release);
    EXPECT_TRUE(!shown || !shown->isVisible());
    ASSERT_TRUE(waitUntil([&] { return namesOn(a) == QStringList {"Red"}; }));
    // The next gesture comes once the event loop has run, as it would for a user: the closed
    // menu's queued window events (the app's deactivation) would otherwise arrive while the
    // editor is open, and a deactivated app closes its popups.
    ASSERT_TRUE(waitUntil([&] { return shown.isNull(); }));

    // Tags… opens the editor below the file; a typed name is written when it closes.
    menu = test::rightClick(pane, URL::fileURL(a));
    ASSERT_NE(menu, nullptr);
    QAction* edit = test::menuItem(*menu, QStringLiteral("Tags…"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());
    edit->trigger();
    menu->close();
    TagEditorController* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = qobject_cast<TagEditorController*>(QApplication::activePopupWidget());
        return editor && editor->picker()->field()->hasFocus();
    }));
    EXPECT_EQ(editor->picker()->field()->accessibleName(), QStringLiteral("Tags for “a.txt”"));
    EXPECT_TRUE(waitUntil([&] { return editor->picker()->field()->shown() == QStringList {"Red"}; }));
    QTest::keyClicks(editor->picker()->field(), "Trip");
    if (const QByteArray path = qgetenv("VF_TAG_EDITOR_SHOT"); !path.isEmpty()) {
        // The window with the popup where it stands on the screen.
        QImage shot = window.window()->grab().toImage();
        QPainter painter(&shot);
        painter.drawPixmap(editor->pos() - window.window()->mapToGlobal(QPoint(0, 0)), editor->grab());
        painter.end();
        shot.save(QString::fromLocal8Bit(path));
    }
    QPointer<TagEditorController> open(editor);
    editor->close();
    EXPECT_TRUE(waitUntil([&] { return open.isNull(); }));
    ASSERT_TRUE(waitUntil([&] { return namesOn(a) == QStringList({"Red", "Trip"}); }));
    // One undo step names the change.
    EXPECT_EQ(delegate->undoManager().undoActionName(), QStringLiteral("Tags"));
}

} // namespace
} // namespace vf
