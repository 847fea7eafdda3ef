#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/NameCellField.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneRename.h"
#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Platform/UndoManager.h"
#include "PlansView/BatchRenameController.h"
#include "Prefs/Prefs.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"
#include "TestSupport/BackgroundSettled.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

using test::exists;

QLineEdit* editorOf(BrowserViewController& pane)
{
    const auto field = std::dynamic_pointer_cast<NameCellField>(pane.nameEditor().renaming().field());
    return field ? field->editor() : nullptr;
}

// Validates the menu as it opens and answers the item's title and whether it is enabled.
std::pair<QString, bool> shown(QMenu& menu, QAction& item)
{
    Q_EMIT menu.aboutToShow();
    std::pair<QString, bool> seen {item.text(), item.isEnabled()};
    Q_EMIT menu.aboutToHide();
    return seen;
}

// Selects `from`, presses F2, types `typed` over the selected stem and presses Return.
void renameInline(BrowserViewController& pane, const URL& from, const QString& typed)
{
    pane.select({from}, true);
    QWidget* list = pane.outline();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_TRUE(test::waitUntil([&] { return editorOf(pane) != nullptr; }));
    QLineEdit* editor = editorOf(pane);
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
}

// A real window: the user selects a file, presses F2, types a name and presses Return.
TEST(AppRename, F2TypeReturnRenamesOnDiskSelectsTheNewNameAndUndoGivesTheOldOneBack)
{
    test::TempTree tree;
    const std::string odd = "caf\xE9 \xFF";   // the other item: a name that is not UTF-8
    tree.file("folder/report.txt", "contents");
    tree.file("folder/" + odd, "x");
    const URL folder = URL::fileURL(tree.path("folder"), true);
    auto delegate = std::make_unique<AppDelegate>(test::processServices());
    BrowserWindowController& window = delegate->openWindow(folder);
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 2; }));

    const URL report = URL::fileURL(tree.path("folder/report.txt"));
    pane.select({report}, true);
    QWidget* list = pane.outline();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_TRUE(test::waitUntil([&] { return editorOf(pane) != nullptr; }));
    QLineEdit* editor = editorOf(pane);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("report"));
    QTest::keyClicks(editor, QStringLiteral("final"));
    QTest::keyClick(editor, Qt::Key_Return);

    const std::string renamed = tree.path("folder/final.txt");
    const URL renamedURL = URL::fileURL(renamed);
    ASSERT_TRUE(test::waitUntil([&] { return exists(renamed) && pane.selectedURLs() == std::vector<URL>{renamedURL}; }));
    EXPECT_FALSE(exists(report.path()));
    EXPECT_EQ(ServiceAssembly::history().entries().back()->name, QStringLiteral("Rename"));
    EXPECT_EQ(delegate->undoManager().undoMenuItemTitle(), QStringLiteral("Undo Rename"));

    delegate->undoManager().undo();
    EXPECT_TRUE(test::waitUntil([&] { return exists(report.path()) && !FileOps::undoWorkPending(); }));
    EXPECT_FALSE(exists(renamed));
    EXPECT_TRUE(exists(tree.path("folder/" + odd)));
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
    OperationLog::waitForWrites();
}

// The whole window: the rename shows in Edit ▸ Undo, and the menu's items undo and redo it on disk.
TEST(AppRename, EditMenuUndoesAndRedoesAnInlineRename)
{
    test::TempTree tree;
    tree.file("folder/report.txt", "contents");
    const URL folder = URL::fileURL(tree.path("folder"), true);
    auto delegate = std::make_unique<AppDelegate>(test::processServices());
    BrowserWindowController& window = delegate->openWindow(folder);
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == window.page().group()->window(); }));
    QMenu* edit = test::menuNamed(window, QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    QAction& undo = *edit->actions().at(0);
    QAction& redo = *edit->actions().at(1);

    const URL report = URL::fileURL(tree.path("folder/report.txt"));
    renameInline(pane, report, QStringLiteral("final"));
    const std::string renamed = tree.path("folder/final.txt");
    // The undo is registered once the rename, done off the main thread, has come back.
    UndoManager& undoManager = delegate->undoManager();
    ASSERT_TRUE(test::waitUntil([&] { return exists(renamed) && undoManager.canUndo(); }));
    EXPECT_EQ(shown(*edit, undo), std::make_pair(QStringLiteral("Undo Rename"), true));
    EXPECT_EQ(shown(*edit, redo), std::make_pair(QStringLiteral("Redo"), false));

    // As a click on the item does: validated, then performed.
    Q_EMIT edit->aboutToShow();
    undo.trigger();
    Q_EMIT edit->aboutToHide();
    ASSERT_TRUE(test::waitUntil(
        [&] { return exists(report.path()) && !FileOps::undoWorkPending() && undoManager.canRedo(); }));
    EXPECT_FALSE(exists(renamed));
    EXPECT_EQ(shown(*edit, redo), std::make_pair(QStringLiteral("Redo Rename"), true));

    Q_EMIT edit->aboutToShow();
    redo.trigger();
    Q_EMIT edit->aboutToHide();
    ASSERT_TRUE(
        test::waitUntil([&] { return exists(renamed) && !FileOps::undoWorkPending() && undoManager.canUndo(); }));
    EXPECT_FALSE(exists(report.path()));
    EXPECT_EQ(shown(*edit, undo), std::make_pair(QStringLiteral("Undo Rename"), true));
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
    OperationLog::waitForWrites();
}

// F2 edits the selected item's name in a real window; a name with ":" is one Linux takes, and it
// lands on the disk as typed, selected in the list.
TEST(AppRename, F2EditsTheNameAndANameWithAColonIsRenamed)
{
    test::TempTree tree;
    tree.file("folder/notes.txt", "contents");
    const URL folder = URL::fileURL(tree.path("folder"), true);
    auto delegate = std::make_unique<AppDelegate>(test::processServices());
    BrowserWindowController& window = delegate->openWindow(folder);
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(window.page().group()); }));

    const URL notes = URL::fileURL(tree.path("folder/notes.txt"));
    pane.select({notes}, true);
    pane.outline()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return pane.outline()->hasFocus(); }));
    QTest::keySequence(window.page().group(), QKeySequence(Qt::Key_F2));
    ASSERT_TRUE(test::waitUntil([&] { return editorOf(pane) != nullptr; }));
    QLineEdit* editor = editorOf(pane);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("notes"));
    QTest::keyClicks(editor, QStringLiteral("Meeting 10:30"));
    QTest::keyClick(editor, Qt::Key_Return);

    const std::string renamed = tree.path("folder/Meeting 10:30.txt");
    const URL renamedURL = URL::fileURL(renamed);
    EXPECT_TRUE(test::waitUntil([&] { return exists(renamed) && pane.selectedURLs() == std::vector<URL>{renamedURL}; }));
    EXPECT_FALSE(exists(notes.path()));
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
    OperationLog::waitForWrites();
}

// A rename the file operations refuse comes back as an alert on the pane's window.
TEST(AppRename, ARefusedRenameShowsAnAlertAndChangesNothing)
{
    test::TempTree tree;
    tree.file("folder/a.txt", "a");
    tree.file("folder/b.txt", "b");
    const URL folder = URL::fileURL(tree.path("folder"), true);
    auto delegate = std::make_unique<AppDelegate>(test::processServices());
    BrowserWindowController& window = delegate->openWindow(folder);
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded; }));
    const std::size_t recorded = ServiceAssembly::history().entries().size();
    pane.rename().commitRename(URL::fileURL(tree.path("folder/a.txt")), "b.txt", &delegate->undoManager());
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        alert = pane.outline()->window()->findChild<QMessageBox*>();
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("The name “b.txt” is already taken. Please choose a different name."));
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    alert->close();
    EXPECT_EQ(ServiceAssembly::history().entries().size(), recorded);
    EXPECT_FALSE(delegate->undoManager().canUndo());
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
}

// For a user who turned "Return opens" off, Return edits the name with the stem selected (a
// folder's and a dot file's whole name); Escape puts it back and renames nothing; a typed name
// is used without the spaces around it and the renamed item is selected once the folder is read
// again. Two items are not renamed inline.
TEST(AppRename, ReturnEditsTheStemEscapeRenamesNothingAndTheTypedNameIsTrimmed)
{
    test::TempTree tree;
    tree.file("folder/report.final.pdf", "%PDF");
    tree.file("folder/.bashrc", "x");
    tree.folder("folder/a.b");
    tree.file("folder/other.txt", "o");
    const URL folder = URL::fileURL(tree.path("folder"), true);
    Prefs& prefs = test::processServices().preferences();
    const bool showedHidden = prefs.showHidden();
    prefs.setShowHidden(true);
    const bool returnOpened = prefs.returnOpens();
    prefs.setReturnOpens(false);
    auto delegate = std::make_unique<AppDelegate>(test::processServices());
    BrowserWindowController& window = delegate->openWindow(folder);
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 4; }));
    const std::size_t recorded = ServiceAssembly::history().entries().size();

    const struct {
        const char* name;
        bool folder;
        const char* selected;
    } stems[] {{"report.final.pdf", false, "report.final"}, {".bashrc", false, ".bashrc"}, {"a.b", true, "a.b"}};
    for (const auto& stem : stems) {
        const URL url = URL::fileURL(tree.path(std::string("folder/") + stem.name), stem.folder);
        pane.select({url}, true);
        pane.outline()->setFocus();
        QTest::keyClick(pane.outline(), Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return editorOf(pane) != nullptr; })) << stem.name;
        QLineEdit* editor = editorOf(pane);
        EXPECT_EQ(editor->text(), QString::fromUtf8(stem.name));
        EXPECT_EQ(editor->selectedText(), QString::fromUtf8(stem.selected));
        QTest::keyClicks(editor, QStringLiteral("changed"));
        QTest::keyClick(editor, Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !pane.nameEditor().renaming().isEditing(); })) << stem.name;
        ASSERT_TRUE(test::backgroundSettled()) << stem.name;
        EXPECT_TRUE(exists(url.path())) << stem.name;
    }
    EXPECT_EQ(ServiceAssembly::history().entries().size(), recorded);

    const URL report = URL::fileURL(tree.path("folder/report.final.pdf"));
    pane.select({report}, true);
    pane.outline()->setFocus();
    QTest::keyClick(pane.outline(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return editorOf(pane) != nullptr; }));
    QLineEdit* editor = editorOf(pane);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("  new.pdf "));
    QTest::keyClick(editor, Qt::Key_Return);
    const URL renamed = URL::fileURL(tree.path("folder/new.pdf"));
    ASSERT_TRUE(test::waitUntil([&] { return exists(renamed.path()) && pane.selectedURLs() == std::vector<URL> {renamed}; }));
    EXPECT_FALSE(exists(report.path()));
    EXPECT_EQ(pane.model().rowCount(), 4);

    // Two items: the command's title counts them, and Return opens the batch rename sheet for
    // both instead of an editor.
    const URL other = URL::fileURL(tree.path("folder/other.txt"));
    pane.select({renamed, other}, false);
    CommandItem rename("renameSelection:");
    EXPECT_TRUE(pane.validateCommand(rename));
    EXPECT_EQ(rename.title, QStringLiteral("Rename 2 Items…"));
    pane.outline()->setFocus();
    QTest::keyClick(pane.outline(), Qt::Key_Return);
    BatchRenameController* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = pane.outline()->window()->findChild<BatchRenameController*>();
        return sheet && sheet->isVisible();
    }));
    std::vector<URL> named = sheet->urls();
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<URL> {renamed, other}));
    EXPECT_EQ(editorOf(pane), nullptr);
    const QPointer<BatchRenameController> shown(sheet);
    sheet->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return !shown || !shown->isVisible(); }));
    delegate.reset();
    prefs.setShowHidden(showedHidden);
    prefs.setReturnOpens(returnOpened);
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
    OperationLog::waitForWrites();
}

} // namespace
} // namespace vf
