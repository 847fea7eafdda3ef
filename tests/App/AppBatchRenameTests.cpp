// Renaming several items in a real window, as a user does it with the keyboard: select them, F2,
// a rule typed into the sheet, Return; then Edit ▸ Undo names the change and Ctrl+Z takes it back.
#include "App/AppDelegate.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Platform/UndoManager.h"
#include "PlansView/BatchRenameController.h"
#include "PlansView/RenameRuleControls.h"
#include "Queue/FileCommands.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"
#include "TestSupport/FileContents.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace vf {
namespace {

using test::exists;
using test::waitUntil;

class AppBatchRename : public test::ProgramFixture {
protected:
    // Keys as a keyboard sends them: to the widget with the focus.
    static void press(const QKeySequence& keys)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keySequence(focus, keys);
    }
    static void type(const QString& text)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClicks(focus, text);
    }
    // A click where the widget shows in its window, delivered through the window.
    static void click(QWidget* widget)
    {
        QWidget* window = widget->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
    }

    // The title the Edit menu gives its first item as it opens, and whether it is on.
    static std::pair<QString, bool> undoItem(BrowserWindowController& window)
    {
        QMenu* edit = test::menuNamed(window, QStringLiteral("Edit"));
        if (!edit)
            return {};
        QAction* undo = edit->actions().at(0);
        Q_EMIT edit->aboutToShow();
        std::pair<QString, bool> shown {undo->text(), undo->isEnabled()};
        Q_EMIT edit->aboutToHide();
        return shown;
    }
};

TEST_F(AppBatchRename, F2OnSeveralFilesRenamesThemByARuleAsOneUndoableChange)
{
    const std::vector<std::string> before {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"};
    const std::vector<std::string> after {"Photo_1.jpg", "Photo_2.jpg", "Photo_3.jpg"};
    for (const std::string& name : before)
        tree.file("A/" + name, name);
    tree.file("A/notes.txt", "n");
    BrowserWindowController& window = delegate->openWindow(a);
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
    ASSERT_TRUE(waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 4; }));
    OperationLog& history = services.files().history();
    const std::size_t recorded = history.entries().size();

    // Every item is selected; the rule changes the three pictures' names.
    pane.outline()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return pane.outline()->hasFocus(); }));
    press(QKeySequence::SelectAll);
    ASSERT_TRUE(waitUntil([&] { return pane.selectedURLs().size() == 4; }));
    press(QKeySequence(Qt::Key_F2));
    BatchRenameController* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.page().group()->findChild<BatchRenameController*>();
        return sheet && test::isActive(sheet) && sheet->plan();
    }));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Rename 4 Items"));
    ASSERT_EQ(QApplication::focusWidget(), sheet->controls().find());
    type(QStringLiteral("IMG"));
    click(sheet->controls().replacement());
    ASSERT_EQ(QApplication::focusWidget(), sheet->controls().replacement());
    type(QStringLiteral("Photo"));
    ASSERT_TRUE(waitUntil([&] { return sheet->summary()->text() == QStringLiteral("3 items will be renamed"); }));
    press(QKeySequence(Qt::Key_Return));

    const auto renamed = [&](const std::vector<std::string>& names) {
        return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return exists(tree.path("A/" + name)); });
    };
    const auto gone = [&](const std::vector<std::string>& names) {
        return std::none_of(names.begin(), names.end(), [&](const std::string& name) { return exists(tree.path("A/" + name)); });
    };
    ASSERT_TRUE(waitUntil([&] { return renamed(after) && gone(before); }));
    EXPECT_TRUE(exists(tree.path("A/notes.txt")));
    // The sheet went and the pane selects the renamed items.
    std::vector<URL> renamedURLs;
    for (const std::string& name : after)
        renamedURLs.push_back(URL::fileURL(tree.path("A/" + name)));
    EXPECT_TRUE(waitUntil([&] {
        std::vector<URL> selected = pane.selectedURLs();
        std::sort(selected.begin(), selected.end());
        return selected == renamedURLs;
    }));
    EXPECT_EQ(window.page().group()->findChild<BatchRenameController*>(), nullptr);

    UndoManager& undo = delegate->undoManager();
    ASSERT_TRUE(waitUntil([&] { return undo.canUndo(); }));
    EXPECT_EQ(undoItem(window), std::make_pair(QStringLiteral("Undo Rename 3 Items"), true));
    ASSERT_EQ(history.entries().size(), recorded + 1);
    EXPECT_EQ(history.entries().back()->name, QStringLiteral("Rename"));

    // The window manager gives the window back its focus once its sheet has gone; the offscreen
    // platform has none.
    window.page().group()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
    press(QKeySequence::Undo);
    EXPECT_TRUE(waitUntil([&] { return renamed(before) && gone(after) && !FileOps::undoWorkPending(); }));
    for (const std::string& name : before)
        EXPECT_EQ(test::contentsOf(tree.path("A/" + name)), name);
}

} // namespace
} // namespace vf
