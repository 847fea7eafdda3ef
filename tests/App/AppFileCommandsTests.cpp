#include "App/AppDelegate.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/NameCellField.h"
#include "BrowserView/PaneNameEditor.h"
#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Platform/CommandDispatcher.h"
#include "Platform/UndoManager.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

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

// A real window: New Folder, the inline rename that follows it, and Move to Trash all land on
// disk and in the shared history through the window's file commands.
TEST(AppFileCommands, NewFolderRenameAndTrashFromThePane)
{
    test::TempTree tree;
    test::PrivateTrash trash(tree);
    tree.file("folder/a.txt", "a");
    const URL folder = URL::fileURL(tree.path("folder"), true);
    auto delegate = std::make_unique<AppDelegate>(test::processServices());
    BrowserWindowController& window = delegate->openWindow(folder);
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 1; }));

    // The folder is made off the GUI thread, recorded, and renamed inline once the list shows it.
    pane.performCommand(CommandItem("newFolder:"));
    ASSERT_TRUE(test::waitUntil([&] { return editorOf(pane) != nullptr; }));
    EXPECT_TRUE(exists(tree.path("folder/untitled folder")));
    EXPECT_EQ(ServiceAssembly::history().entries().back()->name, QStringLiteral("New Folder"));
    EXPECT_EQ(delegate->undoManager().undoMenuItemTitle(), QStringLiteral("Undo New Folder"));
    QLineEdit* editor = editorOf(pane);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Plans"));
    QTest::keyClick(editor, Qt::Key_Return);
    const std::string plans = tree.path("folder/Plans");
    const URL plansURL = URL::fileURL(plans, true);
    ASSERT_TRUE(test::waitUntil([&] {
        return exists(plans) && pane.selectedURLs().size() == 1 && pane.selectedURLs().front().path() == plans;
    }));
    EXPECT_FALSE(exists(tree.path("folder/untitled folder")));
    EXPECT_EQ(ServiceAssembly::history().entries().back()->name, QStringLiteral("Rename"));

    pane.select({plansURL}, true);
    pane.performCommand(CommandItem("moveToTrash:"));
    ASSERT_TRUE(test::waitUntil([&] { return !exists(plans) && delegate->undoManager().canUndo(); }));
    EXPECT_TRUE(exists(trash.trashRoot() + "/files/Plans"));
    EXPECT_TRUE(exists(trash.trashRoot() + "/info/Plans.trashinfo"));
    EXPECT_TRUE(exists(tree.path("folder/a.txt")));
    ASSERT_TRUE(test::waitUntil([] { return !FileOps::undoWorkPending(); }));
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(20ms);
    OperationLog::waitForWrites();
}

} // namespace
} // namespace vf
