/*
 * Drives the main menu by its items and its keys, and checks who answers a command and when it is
 * enabled. The fixture opens a window on a folder with one file and then installs a Recorder as
 * application delegate; record() can also make it the direct target of chosen items, so a test
 * sees an action arrive without its being carried out. Emitting aboutToShow validates a menu's
 * items as opening it would, and aboutToHide makes them take keys again, so the two are emitted
 * around a check. The menus are shared between windows and the recorder dies with the fixture, so
 * TearDown detaches it from the items and restores the real delegate.
 */
#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/NameCellField.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneReads.h"
#include "Commands/CommandMenuItem.h"
#include "Commands/VellFilesCommand.h"
#include "NativeParts.h"
#include "Platform/ApplicationDelegate.h"
#include "Platform/UndoManager.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace vf {
namespace {

using test::isActive;
using test::waitUntil;

// Stands in for the performers not built yet: answers the actions it is given, enabled unless
// listed as refused, and records what it performs.
class Recorder final : public QObject, public CommandResponder {
public:
    std::set<QByteArray> answers;
    // Actions that are answered but reported as disabled. This lets a test tell a command that is
    // refused from one that nobody answers.
    std::set<QByteArray> refused;
    // Kept in order and with duplicates, so two presses of a key leave two entries.
    std::vector<QByteArray> performed;

    bool respondsTo(const QByteArray& action) const override { return answers.contains(action); }
    bool validateCommand(CommandItem& item) override { return !refused.contains(item.action); }
    void performCommand(const CommandItem& item) override { performed.push_back(item.action); }
};

class MainMenuTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        tree.file("A/sub/b.txt", "b");
        sub = URL::fileURL(tree.path("A/sub"), true);
        controller = &delegate->openWindow(sub);
        ASSERT_TRUE(waitUntil([&] { return isActive(controller->page().group()); }));
        // One row is exactly b.txt, so the count also shows that the listing has arrived.
        ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() == 1; }));
        // Replaces the real delegate only after that one has opened the window.
        ApplicationDelegate::set(&recorder);
    }

    void TearDown() override
    {
        // The QPointers turn null when their action is destroyed, so only surviving items are
        // reset. Without this an item could keep a target that no longer exists.
        for (QAction* item : targeted) {
            if (item)
                CommandMenuItem::setTarget(item, nullptr);
        }
        // Has to come before the recorder is destroyed, and before the base fixture takes the
        // program down.
        ApplicationDelegate::set(delegate.get());
        ProgramFixture::TearDown();
    }

    BrowserViewController& browser() const { return controller->pane().browser(); }

    // The recorder answers these actions, also in front of the pane, which performs some of them.
    void record(const std::set<QByteArray>& actions)
    {
        // Replaces the earlier answers instead of adding to them: after record({"compress:"}) and
        // then record({"toggleQuickLook:"}) only the second is answered. Items targeted by an
        // earlier call keep their target until TearDown, and refused and performed are left as
        // they were.
        recorder.answers = actions;
        const std::function<void(QMenu&)> visit = [&](QMenu& menu) {
            for (QAction* item : menu.actions()) {
                if (QMenu* inner = item->menu())
                    visit(*inner);
                else if (actions.contains(CommandMenuItem::action(item))) {
                    CommandMenuItem::setTarget(item, &recorder);
                    targeted.push_back(item);
                    // An item may have a hidden second action for the same command. It gets the
                    // same target, or a key arriving through it could still reach the pane.
                    if (QAction* hidden = CommandMenuItem::hiddenFollower(item)) {
                        CommandMenuItem::setTarget(hidden, &recorder);
                        targeted.push_back(hidden);
                    }
                }
            }
        };
        visit(MainMenu::application());
    }

    void focusList() const
    {
        browser().outline()->setFocus();
        EXPECT_TRUE(waitUntil([&] { return browser().outline()->hasFocus(); }));
    }
    QWidget* window() const { return controller->page().group(); }

    QMenu* menu(const QString& title) const { return test::menuNamed(*controller, title); }
    static QAction* item(QMenu& menu, const QString& text) { return test::menuItem(menu, text); }

    // Starts renaming b.txt and waits until its editor has the focus. The field is fetched again
    // on each poll because the editor may not exist yet; if none appears the result is null, which
    // callers check before using it.
    QLineEdit* beginRename()
    {
        browser().nameEditor().beginRename(URL::fileURL(tree.path("A/sub/b.txt")));
        QLineEdit* editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const auto field = std::dynamic_pointer_cast<NameCellField>(browser().nameEditor().renaming().field());
            editor = field ? field->editor() : nullptr;
            return editor && editor->hasFocus();
        }));
        return editor;
    }

    URL sub;
    BrowserWindowController* controller = nullptr;
    Recorder recorder;
    std::vector<QPointer<QAction>> targeted;
};

TEST_F(MainMenuTest, EveryWindowHasTheSevenMenusInOrder)
{
    QStringList titles;
    // The ampersand marks the mnemonic letter and is not part of the visible title.
    for (QAction* item : controller->page().group()->menuBar()->actions())
        titles << item->text().remove(QLatin1Char('&'));
    EXPECT_EQ(titles, (QStringList {"VellFiles", "File", "Edit", "View", "Go", "Window", "Help"}));

    // A second window shows the same menus.
    BrowserWindowController& other = delegate->openWindow(sub);
    ASSERT_TRUE(waitUntil([&] { return isActive(other.page().group()); }));
    ASSERT_NE(other.page().group(), controller->page().group());
    const QList<QAction*> first = controller->page().group()->menuBar()->actions();
    const QList<QAction*> second = other.page().group()->menuBar()->actions();
    ASSERT_EQ(first.size(), second.size());
    // Compares the menu pointers, so both windows have to hold the very same menus and not just
    // equal titles. A target set on an item is therefore seen from either window.
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i]->menu(), second[i]->menu());

    QStringList modes;
    for (QAction* item : menu(QStringLiteral("View"))->actions().mid(0, 5))
        modes << item->text();
    EXPECT_EQ(modes, (QStringList {"as List", "as Icons", "as Columns", "as Gallery", "as Disk Usage"}));
    // The number follows the position in the menu: index 0 has Ctrl+1, index 1 has Ctrl+2 and
    // index 4 has Ctrl+5.
    EXPECT_EQ(menu(QStringLiteral("View"))->actions().at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(menu(QStringLiteral("View"))->actions().at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    EXPECT_EQ(menu(QStringLiteral("View"))->actions().at(4)->shortcut(), QKeySequence(QStringLiteral("Ctrl+5")))
        << "Disk Usage is the fifth although its stored value is 3";
}

TEST_F(MainMenuTest, BiggerIconsAnswersCtrlPlusAndCtrlEqualWithOneVisibleItem)
{
    record({"biggerIcons:"});
    int shown = 0;
    for (QAction* candidate : menu(QStringLiteral("View"))->actions())
        // By its built title: in the list the item is retitled "Bigger Text" once validated.
        shown += candidate->property("vfTitle").toString() == QStringLiteral("Bigger Icons") && candidate->isVisible();
    EXPECT_EQ(shown, 1);

    // Each chord has to arrive exactly once. Qt triggers neither action when two enabled ones
    // share a shortcut in the same context, so a duplicate binding would leave an entry missing.
    QTest::keySequence(window(), QKeySequence(Qt::ControlModifier | Qt::Key_Plus));
    QTest::keySequence(window(), QKeySequence(Qt::ControlModifier | Qt::Key_Equal));
    EXPECT_EQ(recorder.performed, (std::vector<QByteArray> {"biggerIcons:", "biggerIcons:"}));
}

// Answered by the pane or the window and kept off: Share… is not built, and with nothing selected
// nor an ejectable disk shown the others have nothing to act on.
TEST_F(MainMenuTest, CommandsOfPartsNotBuiltArePresentAndDisabled)
{
    QMenu* file = menu(QStringLiteral("File"));
    // As the menu opens.
    Q_EMIT file->aboutToShow();
    for (const char* title : {"Compress", "Quick Look", "Share…", "Eject"}) {
        QAction* found = item(*file, QString::fromUtf8(title));
        ASSERT_NE(found, nullptr) << title;
        EXPECT_FALSE(found->isEnabled()) << title;
        // A disabled item alone could also mean that nobody answers its action; a target that is
        // not null rules that out.
        EXPECT_NE(MainMenu::dispatcher(window()).target(CommandMenuItem::action(found)), nullptr)
            << title << ": answered, and kept off by its validation";
    }
    for (const char* title : {"New Tab", "Close Window"})
        EXPECT_TRUE(item(*file, QString::fromUtf8(title))->isEnabled()) << title;
    // Once a performer answers, the same item is enabled.
    record({"compress:"});
    Q_EMIT file->aboutToShow();
    EXPECT_TRUE(item(*file, QStringLiteral("Compress"))->isEnabled());
    EXPECT_FALSE(item(*file, QStringLiteral("Quick Look"))->isEnabled());
    // Closed, every item takes its keys again, to be validated when pressed.
    Q_EMIT file->aboutToHide();
    EXPECT_TRUE(item(*file, QStringLiteral("Quick Look"))->isEnabled());

    // A disabled command's key does nothing.
    record({"toggleQuickLook:"});
    // The menu is closed here, so the item itself looks enabled and the refusal has to come from
    // validation at the moment the key is pressed. The same key works once the refusal is lifted,
    // which shows that the binding itself is intact.
    recorder.refused = {"toggleQuickLook:"};
    QTest::keySequence(window(), QKeySequence(QStringLiteral("Ctrl+Y")));
    EXPECT_TRUE(recorder.performed.empty());
    recorder.refused.clear();
    QTest::keySequence(window(), QKeySequence(QStringLiteral("Ctrl+Y")));
    EXPECT_EQ(recorder.performed, (std::vector<QByteArray> {"toggleQuickLook:"}));
}

TEST_F(MainMenuTest, ThePaneAnswersItsCommandsAsItsStateAllows)
{
    QMenu* file = menu(QStringLiteral("File"));
    QMenu* view = menu(QStringLiteral("View"));
    // Reads the state between opening and closing the menu. The order matters, because aboutToHide
    // enables the items again and a later read would give true for a disabled command.
    const auto enabled = [&](QMenu& in, const char* title) {
        Q_EMIT in.aboutToShow();
        QAction* found = item(in, QString::fromUtf8(title));
        EXPECT_NE(found, nullptr) << title;
        const bool on = found && found->isEnabled();
        Q_EMIT in.aboutToHide();
        return on;
    };
    // Commands that share one rule: on while the pane is idle with a file selected, off during a
    // rename and off while a folder is being read.
    const char* const fileCommands[] = {"Open", "Rename", "Move to Trash", "New Folder", "New File"};
    browser().select({URL::fileURL(tree.path("A/sub/b.txt"))}, true);
    focusList();
    for (const char* title : fileCommands)
        EXPECT_TRUE(enabled(*file, title)) << title;
    EXPECT_TRUE(enabled(*file, "Duplicate"));
    EXPECT_TRUE(enabled(*view, "Reload"));

    // While the name is edited the pane's file commands are off.
    ASSERT_NE(beginRename(), nullptr);
    for (const char* title : fileCommands)
        EXPECT_FALSE(enabled(*file, title)) << title;
    browser().nameEditor().cancel();
    // The rename has to be over before the loading case, or the commands would be off for the
    // wrong reason.
    ASSERT_TRUE(waitUntil([&] { return !browser().nameEditor().renaming().isEditing(); }));

    // A folder being read: file commands wait, Reload does not.
    browser().select({URL::fileURL(tree.path("A/sub/b.txt"))}, true);
    focusList();
    // Nothing waits between load() and the checks, so the read must still be running when they are
    // made; the assertion below stops the test if it is not.
    browser().reads().load(URL::fileURL(tree.path("A"), true));
    ASSERT_TRUE(browser().loading().isLoadingFolder);
    for (const char* title : fileCommands)
        EXPECT_FALSE(enabled(*file, title)) << title;
    EXPECT_TRUE(enabled(*view, "Reload"));
    // Lets the read finish before the fixture is taken down.
    ASSERT_TRUE(waitUntil([&] { return !browser().loading().isLoadingFolder; }));
}

TEST_F(MainMenuTest, SelectAllSelectsEveryRowOfTheList)
{
    focusList();
    QMenu* edit = menu(QStringLiteral("Edit"));
    Q_EMIT edit->aboutToShow();
    QAction* selectAll = item(*edit, QStringLiteral("Select All"));
    ASSERT_NE(selectAll, nullptr);
    EXPECT_TRUE(selectAll->isEnabled());
    // QAction::trigger() does nothing on a disabled action, so the item is validated and found
    // enabled first.
    selectAll->trigger();
    Q_EMIT edit->aboutToHide();
    EXPECT_EQ(static_cast<int>(browser().selectedURLs().size()), browser().model().rowCount());
    // An empty list would pass the comparison above with 0 equal to 0.
    EXPECT_GT(browser().model().rowCount(), 0);
}

TEST_F(MainMenuTest, NewFolderFromTheMenuMakesTheFolderAndEditsItsName)
{
    focusList();
    QMenu* file = menu(QStringLiteral("File"));
    Q_EMIT file->aboutToShow();
    QAction* newFolder = item(*file, QStringLiteral("New Folder"));
    ASSERT_NE(newFolder, nullptr);
    newFolder->trigger();
    Q_EMIT file->aboutToHide();
    // The folder appearing on disk and its name entering the editor are separate results, so both
    // are awaited together.
    EXPECT_TRUE(waitUntil([&] {
        return QFileInfo(QString::fromStdString(tree.path("A/sub/untitled folder"))).isDir()
            && browser().nameEditor().renaming().isEditing();
    }));
    // Ends the edit so that no rename is open when the window is torn down.
    browser().nameEditor().cancel();
}

TEST_F(MainMenuTest, CtrlBackspaceInAnInlineRenameEditsTheNameAndNeverTrashes)
{
    // The item for moveToTrash: gets the recorder as its direct target, while copy: is only added
    // to the answers, so the recorder can be reached for it solely as application delegate.
    record({"moveToTrash:"});
    // Behind the text field in the chain, as a pane that copies files would be.
    recorder.answers.insert("copy:");
    QLineEdit* editor = beginRename();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("first second"));
    // Puts the cursor at the end without selecting. Ctrl+Backspace then deletes the word before
    // it, and "first second" becomes "first " with the space kept.
    editor->end(false);
    QTest::keyClick(editor, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("first "));
    EXPECT_TRUE(recorder.performed.empty());

    // Ctrl+C copies the field's text, not the files.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first "));
    // Edit ▸ Copy asks the field too.
    editor->setText(QStringLiteral("menu"));
    // The text has changed to "menu", so the clipboard check below cannot pass on what Ctrl+C left
    // there.
    editor->selectAll();
    ASSERT_TRUE(MainMenu::perform(*item(*menu(QStringLiteral("Edit")), QStringLiteral("Copy"))));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("menu"));
    EXPECT_TRUE(recorder.performed.empty());

    // Out of the field the key reaches the command.
    browser().nameEditor().cancel();
    ASSERT_TRUE(waitUntil([&] { return !browser().nameEditor().renaming().isEditing(); }));
    focusList();
    // The same chord as in the field, now sent to the focused list. The single entry also confirms
    // that the earlier press was not recorded late.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(recorder.performed, (std::vector<QByteArray> {"moveToTrash:"}));
}

TEST_F(MainMenuTest, EditUndoAndRedoReadTheUndoManagerWithItsActionNames)
{
    QMenu* edit = menu(QStringLiteral("Edit"));
    // Taken by position, because the titles change with the action name and a lookup by "Undo"
    // would miss "Undo Rename".
    QAction* undo = edit->actions().at(0);
    QAction* redo = edit->actions().at(1);
    Q_EMIT edit->aboutToShow();
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    EXPECT_FALSE(undo->isEnabled());

    // A name that an undo step sets back and forth, as a rename does.
    UndoManager undoManager;
    MainMenu::setUndoManager(&undoManager);
    QString name = QStringLiteral("new");
    // Sets the name and registers the opposite step. Undoing to "old" saves "new" in from and
    // registers a step back to it, which the manager offers as redo because it was registered
    // during an undo. The value is captured by copy since name changes again, and step by
    // reference, so step has to outlive the calls.
    std::function<void(UndoManager&, QString)> step = [&](UndoManager& manager, QString to) {
        const QString from = name;
        name = to;
        manager.registerUndo(nullptr, [&step, from](UndoManager& m) { step(m, from); });
        manager.setActionName(QStringLiteral("Rename"));
    };
    // Registers the first step as if name had just been changed from "old" to "new". The explicit
    // group closes at once, so the step is ready to undo without waiting for the event loop.
    undoManager.beginUndoGrouping();
    undoManager.registerUndo(nullptr, [&step](UndoManager& m) { step(m, QStringLiteral("old")); });
    undoManager.setActionName(QStringLiteral("Rename"));
    undoManager.endUndoGrouping();

    Q_EMIT edit->aboutToShow();
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Rename"));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("Redo"));
    EXPECT_FALSE(redo->isEnabled());
    Q_EMIT edit->aboutToHide();

    // Undo runs the registered step, so name goes from "new" to "old" and the redo title takes
    // over the action name.
    ASSERT_TRUE(MainMenu::perform(*undo));
    EXPECT_EQ(name, QStringLiteral("old"));
    Q_EMIT edit->aboutToShow();
    EXPECT_EQ(redo->text(), QStringLiteral("Redo Rename"));
    EXPECT_TRUE(redo->isEnabled());
    Q_EMIT edit->aboutToHide();

    // Ctrl+Shift+Z redoes.
    focusList();
    QTest::keySequence(window(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    EXPECT_EQ(name, QStringLiteral("new"));

    // In a text field the field's own undo answers.
    QLineEdit* editor = beginRename();
    ASSERT_NE(editor, nullptr);
    // After the redo the manager has a step to undo again, which would read "Undo Rename". The
    // plain title shows that the focused field is asked instead.
    Q_EMIT edit->aboutToShow();
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    Q_EMIT edit->aboutToHide();
    // The menu holds a pointer to a local object, so it is cleared before that object goes out of
    // scope.
    MainMenu::setUndoManager(nullptr);
}

TEST_F(MainMenuTest, SecondBindingsReachTheirCommandOnlyWhenEnabledAndNotWhileEditing)
{
    struct Case {
        QKeySequence keys;
        QByteArray action;
        // A text field being edited keeps the key: its text from "ab" with the cursor in front.
        const char* edited;
    };
    // From "ab" with the cursor in front, Delete removes the "a" and leaves "b", while a cut
    // without a selection leaves "ab". A null text skips the editing part for that key.
    const Case cases[] = {
        {QKeySequence(Qt::Key_Delete), "moveToTrash:", "b"},
        // Cut in a field: nothing is selected.
        {QKeySequence(Qt::ShiftModifier | Qt::Key_Delete), "deleteImmediately:", "ab"},
        {QKeySequence(Qt::Key_F2), "renameSelection:", nullptr},
        {QKeySequence(Qt::ControlModifier | Qt::Key_H), "toggleHiddenFiles:", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.toString().toStdString());
        record({c.action});
        // record() leaves this list alone, so entries from the previous case are dropped here.
        recorder.performed.clear();
        recorder.refused = {c.action};
        focusList();
        QTest::keySequence(window(), c.keys);
        EXPECT_TRUE(recorder.performed.empty());
        recorder.refused.clear();
        // The first press was refused and must leave nothing; this one is allowed and must leave
        // exactly one entry.
        QTest::keySequence(window(), c.keys);
        EXPECT_EQ(recorder.performed, std::vector<QByteArray> {c.action});

        if (c.edited) {
            QLineEdit* editor = beginRename();
            ASSERT_NE(editor, nullptr);
            editor->setText(QStringLiteral("ab"));
            // Moves to the front without selecting, as the expected texts assume.
            editor->home(false);
            QTest::keySequence(editor, c.keys);
            EXPECT_EQ(editor->text(), QString::fromLatin1(c.edited));
            // Still the one entry from the press in the list: the key typed into the field added
            // none.
            EXPECT_EQ(recorder.performed.size(), 1u);
            browser().nameEditor().cancel();
            ASSERT_TRUE(waitUntil([&] { return !browser().nameEditor().renaming().isEditing(); }));
        }
    }

    // Window commands: Alt+Up goes up, Alt+Left back, Alt+Right forward.
    const URL parent = URL::fileURL(tree.path("A"), true);
    focusList();
    // The history grows from sub to sub, A. Back returns to sub and forward to A again, and the
    // location is compared right after each key without waiting for the listing.
    QTest::keySequence(window(), QKeySequence(Qt::AltModifier | Qt::Key_Up));
    EXPECT_EQ(controller->pane().location(), parent);
    QTest::keySequence(window(), QKeySequence(Qt::AltModifier | Qt::Key_Left));
    EXPECT_EQ(controller->pane().location(), sub);
    QTest::keySequence(window(), QKeySequence(Qt::AltModifier | Qt::Key_Right));
    EXPECT_EQ(controller->pane().location(), parent);
    // Nothing ahead: refused.
    QTest::keySequence(window(), QKeySequence(Qt::AltModifier | Qt::Key_Right));
    EXPECT_EQ(controller->pane().location(), parent);

    // Backspace in the list: the filter's while it has text, then Back.
    focusList();
    QWidget* list = browser().outline();
    QTest::keyClick(list, Qt::Key_S);
    ASSERT_EQ(browser().filtering().currentText(), QStringLiteral("s"));
    // The letter typed before it made the filter "s", so this Backspace empties the filter and the
    // pane stays in A. Only the next one, with no filter text left, goes back to sub.
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(browser().filtering().currentText(), QString());
    EXPECT_EQ(controller->pane().location(), parent);
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(controller->pane().location(), sub);
    // Nothing behind: refused.
    ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded; }));
    // The list must be loaded and focused again, so that the last Backspace is tested on a settled
    // list at the start of the history.
    focusList();
    QTest::keyClick(browser().outline(), Qt::Key_Backspace);
    EXPECT_EQ(controller->pane().location(), sub);

    // F10 goes to the menu bar.
    QMenuBar* bar = controller->page().group()->menuBar();
    // No title is active beforehand, so the one found after F10 was activated by that key.
    EXPECT_EQ(bar->activeAction(), nullptr);
    QTest::keyClick(window(), Qt::Key_F10);
    EXPECT_EQ(bar->activeAction(), bar->actions().constFirst());
}

} // namespace
} // namespace vf
