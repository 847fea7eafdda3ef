#include "Files/FileInfoEditing.h"
#include "Inspector/InfoEditor.h"
#include "Inspector/InfoEditorOpenWith.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorViewController.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/SystemMimeTypes.h"
#include "WindowView/MainSplitViewController.h"

#include "PreviewKeyFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace vf {
namespace {

class AppInspectorEditing : public AppPreviewKey {
protected:
    // Finds out by trying: sets a one-byte attribute on the existing file and removes it again, so
    // later readings see nothing of the probe. False leads the tests to skip, not to fail.
    static bool userAttributesWork(const std::string& path)
    {
        if (::lsetxattr(path.c_str(), "user.vf-probe", "1", 1, 0) != 0)
            return false;
        ::lremovexattr(path.c_str(), "user.vf-probe");
        return true;
    }
    // A missing attribute gives nullopt, an empty one an empty string; the tests rely on that
    // difference.
    static std::optional<std::string> attribute(const std::string& path, const char* name)
    {
        char buffer[4096];
        const ssize_t size = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
        // The kernel returns a length and no closing NUL, so the string is built from pointer and
        // count.
        return size < 0 ? std::nullopt : std::optional(std::string(buffer, std::size_t(size)));
    }
    // Clicks the row of `url` in the pane's list, as a user selects it.
    static void clickRow(BrowserViewController& pane, const URL& url)
    {
        const auto node = pane.listing().node(url);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(node);
        FileOutlineView* list = pane.outline();
        // visualRect() answers in viewport coordinates, which is why the click goes to the
        // viewport and not to the list.
        const QPoint at = list->visualRect(pane.model().indexOf(node.get(), 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    // Opens the inspector with Ctrl+I and waits for the editing cards of the one selected item.
    InfoEditor& inspectWithControlI()
    {
        press(Qt::Key_I, Qt::ControlModifier);
        InspectorViewController& inspector = *m_window->split().inspector();
        // EXPECT, as ASSERT returns without a value and cannot stand in a function that returns a
        // reference.
        EXPECT_FALSE(m_window->split().isInspectorCollapsed());
        EXPECT_TRUE(test::waitUntil([&] {
            return inspector.infoEditor() && inspector.commentsCard()->isVisibleTo(&inspector)
                && inspector.infoEditor()->isLoaded();
        }));
        return *inspector.infoEditor();
    }
    // Brings the widget into the inspector's view and clicks it.
    void click(QWidget* widget)
    {
        m_window->split().inspector()->scrollView()->ensureWidgetVisible(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
};

// A comment typed into the inspector lands on the file it was typed for once another file is
// selected, and the card then shows the other file's (empty) comment.
TEST_F(AppInspectorEditing, ACommentTypedForOneFileIsWrittenWhenAnotherIsSelected)
{
    const URL first = URL::fileURL(tree.file("work/a.txt", "first"));
    const URL second = URL::fileURL(tree.file("work/b.txt", "second"));
    if (!userAttributesWork(first.path()))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    BrowserViewController& pane = open(tree.path("work"), 2);
    pane.select({first}, true);
    InfoEditor& editor = inspectWithControlI();
    EXPECT_TRUE(m_window->split().inspector()->permissionsCard()->isVisibleTo(m_window->split().inspector()));
    EXPECT_TRUE(m_window->split().inspector()->openWithCard()->isVisibleTo(m_window->split().inspector()));
    click(editor.comments()->viewport());
    // The keys below go to focusWidget(), which has to be the comment field by then.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == editor.comments(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Read before Monday"));

    // Nothing saves the comment explicitly: the change of selection alone has to write it.
    clickRow(pane, second);
    ASSERT_TRUE(test::waitUntil([&] {
        return attribute(first.path(), FileInfoEditing::commentAttribute) == "Read before Monday";
    }));
    // The same editor object now serves the second file; its text counts only once both the URL
    // and the loading are through.
    ASSERT_TRUE(test::waitUntil([&] { return editor.url() == second && editor.isLoaded(); }));
    EXPECT_EQ(editor.comments()->toPlainText(), QString());
    EXPECT_EQ(attribute(second.path(), FileInfoEditing::commentAttribute), std::nullopt);
}

// The app chosen in the inspector for one file is the one the pane's Open starts for it.
TEST_F(AppInspectorEditing, TheAppChosenForAFileIsTheOneThePanesOpenStarts)
{
    // Set before the window opens. The XDG rules look for .desktop files in applications/ under
    // XDG_DATA_HOME, where the two apps below are put.
    test::ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
    test::ScopedVariable dirs("XDG_DATA_DIRS", tree.path("system") + ":" + test::lastingSystemMimeData());
    // Started with "beta" and the file's path, the script appends the line "beta <path>" to
    // "started" in its own folder.
    const std::string recorder = tree.file("bin/record", "#!/bin/sh\necho \"$1 $2\" >> \"$(dirname \"$0\")/started\"\n");
    ::chmod(recorder.c_str(), 0755);
    for (const char* name : {"alpha", "beta"})
        tree.file(std::string("data/applications/") + name + ".desktop",
                  std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + recorder + " " + name
                      + " %f\nMimeType=text/plain;\n");
    const URL notes = URL::fileURL(tree.file("work/notes.txt", "some words\n"));
    if (!userAttributesWork(notes.path()))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    BrowserViewController& pane = open(tree.path("work"), 1);
    pane.select({notes}, true);
    InfoEditor& editor = inspectWithControlI();
    QComboBox* menu = editor.openWith().menu();
    ASSERT_TRUE(menu->isEnabled());
    click(menu);
    ASSERT_TRUE(test::waitUntil([&] { return editor.openWith().isComplete() && menu->count() == 2; }));
    // The list opened on the default; the next entry is the other app.
    ASSERT_EQ(menu->currentText(), QStringLiteral("alpha"));
    ASSERT_TRUE(test::waitUntil([&] { return menu->view()->isVisible(); }));
    // An open pop-up takes the keys: its list has them.
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    // The pop-up may have no focus widget; the keys then go to the list view itself. Down moves
    // from alpha to beta, Return picks it.
    QWidget* keys = QApplication::activePopupWidget()->focusWidget();
    QTest::keyClick(keys ? keys : menu->view(), Qt::Key_Down);
    QTest::keyClick(keys ? keys : menu->view(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return attribute(notes.path(), FileInfoEditing::openWithAttribute) == "beta.desktop"; }))
        << menu->currentText().toStdString() << " / " << editor.openWith().message()->text().toStdString() << " / "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");

    pane.outline()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
    press(Qt::Key_Return);
    const QString started = QString::fromStdString(tree.path("bin/started"));
    // A fresh QFileInfo each time, as one object caches what it read; a file not yet there has
    // size 0.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(started).size() > 0; }));
    QFile record(started);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // Appending makes this strict: a start of alpha or a second start of beta would leave another
    // line and break the equality.
    EXPECT_EQ(record.readAll().trimmed().toStdString(), "beta " + notes.path());
}

} // namespace
} // namespace vf
