/*
 * Presses desktop key chords on an open browser window and checks what each one does to it. The
 * fixture creates a few files, opens a window and waits until it is active and its folder fully
 * listed; a test then selects a row, sends keys to the window and polls for the effect. The first
 * test runs a table of keys against one window, so an entry has to undo its own effect before the
 * next one starts. The second test searches actions and menus for a chord that must be bound
 * nowhere, then presses it. Alerts are answered with their cancel button, so b.txt must still
 * exist at the end.
 */
#include "BrowserView/BrowserViewController.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/NameCellField.h"
#include "BrowserView/PaneNameEditor.h"
#include "Commands/CommandMenuItem.h"
#include "NativeParts.h"
#include "Prefs/Prefs.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace vf {
namespace {

using test::isActive;
using test::waitUntil;

// The keys of a Linux desktop in a real window, pressed as the window system delivers them (to
// the window, which passes them to the focused list or to its shortcuts).
class LinuxKeysTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        tree.folder("A/sub");
        tree.file("A/b.txt", "b");
        tree.file("A/.dot", "d");
        sub = URL::fileURL(tree.path("A/sub"), true);
        file = URL::fileURL(tree.path("A/b.txt"));
        controller = &delegate->openWindow(a);
        ASSERT_TRUE(waitUntil([&] { return isActive(controller->page().group()); }));
        ASSERT_TRUE(waitUntil([&] { return listedAt(a); }));
    }

    BrowserViewController& browser() const { return controller->pane().browser(); }

    // True only when the pane's destination, the loader's directory and a complete, non-partial
    // listing agree on the folder. A poll therefore cannot succeed on a folder that was entered
    // but not yet read, or on rows left from the previous one.
    bool listedAt(const URL& folder) const
    {
        BrowserViewController& list = browser();
        return controller->pane().destination() == Destination::folder(folder) && list.loading().isLoaded
            && !list.loading().hasPartialListing && list.loading().directory == folder;
    }

    // Compares the text shown in the first column, so a hidden file counts as absent while the
    // model filters it out, although it exists on disk.
    bool lists(const QString& name) const
    {
        const QAbstractItemModel& model = browser().model();
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row, 0).data().toString() == name)
                return true;
        }
        return false;
    }

    // The cast gives null when no rename is running or the field is of another type. Focus is
    // required too, because an editor without it would not receive typed keys.
    bool renaming() const
    {
        const auto field = std::dynamic_pointer_cast<NameCellField>(browser().nameEditor().renaming().field());
        return field && field->editor() && field->editor()->hasFocus();
    }

    void selectInList(const URL& url)
    {
        browser().select({url}, true);
        browser().outline()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return browser().outline()->hasFocus(); }));
    }

    // A widget has no windowHandle() before its native window is created, so keys can be pressed
    // only after the waits in SetUp.
    void press(const QKeySequence& keys) const { QTest::keySequence(controller->page().group()->windowHandle(), keys); }

    URL sub;
    URL file;
    BrowserWindowController* controller = nullptr;
};

// Each key's effect on the window, and how the window is put back before the next key.
TEST_F(LinuxKeysTest, ReturnEnterF2CtrlHF3AndShiftDeleteDoWhatTheDesktopDoes)
{
    Prefs& prefs = services.preferences();
    std::vector<QString> alerts;
    // Returning the cancel button keeps the deletion from going ahead, while the message is kept
    // for comparison. The lambda holds alerts by reference, so alerts has to be declared first and
    // outlive the answerer.
    SheetPresenter::ScopedAnswerer answerer([&alerts](const Alert& alert, SheetPresenter::Presentation) {
        alerts.push_back(alert.message);
        return alert.cancelButton;
    });
    // One row of the table: selected and returnOpens are set up before the key is pressed, effect
    // is polled until it holds, and putBack restores the window for the next row.
    struct Key {
        const char* name;
        QKeySequence keys;
        URL selected;
        bool returnOpens;
        std::function<bool()> effect;
        std::function<void()> putBack;
    };
    const auto backToA = [&] {
        controller->go(Destination::folder(a));
        ASSERT_TRUE(waitUntil([&] { return listedAt(a); }));
    };
    const auto endRename = [&] {
        browser().nameEditor().cancel();
        ASSERT_TRUE(waitUntil([&] { return !browser().nameEditor().renaming().isEditing(); }));
    };
    // Return and keypad Enter are different key codes in Qt, so each has its own row. Return
    // appears twice because its result depends on returnOpens: it opens sub when that is on and
    // renames b.txt when it is off.
    const Key keys[] = {
        {"Return opens the selected folder", QKeySequence(Qt::Key_Return), sub, true, [&] { return listedAt(sub); },
         backToA},
        {"keypad Enter opens it too", QKeySequence(Qt::KeypadModifier | Qt::Key_Enter), sub, true,
         [&] { return listedAt(sub); }, backToA},
        {"F2 renames", QKeySequence(Qt::Key_F2), file, true, [&] { return renaming(); }, endRename},
        {"Return renames for a user who turned Return opens off", QKeySequence(Qt::Key_Return), file, false,
         [&] { return renaming(); }, endRename},
        {"Ctrl+H shows hidden files", QKeySequence(Qt::ControlModifier | Qt::Key_H), file, true,
         [&] { return prefs.showHidden() && lists(QStringLiteral(".dot")); }, [&] {
             // The same key toggles back. Both the preference and the row are awaited, since a
             // changed preference alone does not show that the list has dropped .dot again.
             QTest::keySequence(controller->page().group()->windowHandle(), QKeySequence(Qt::ControlModifier | Qt::Key_H));
             ASSERT_TRUE(waitUntil([&] { return !prefs.showHidden() && !lists(QStringLiteral(".dot")); }));
         }},
        {"F3 splits the window into two panes", QKeySequence(Qt::Key_F3), file, true,
         [&] { return controller->panes().size() == 2; }, [&] {
             // The pane count is compared right after the key with no wait, so the second pane has
             // to be gone when keySequence returns.
             QTest::keySequence(controller->page().group()->windowHandle(), QKeySequence(Qt::Key_F3));
             ASSERT_EQ(controller->panes().size(), 1u);
         }},
        {"Shift+Delete asks to delete immediately", QKeySequence(Qt::ShiftModifier | Qt::Key_Delete), file, true,
         [&] { return alerts == std::vector<QString> {QStringLiteral("Delete “b.txt” immediately?")}; },
         [&] { alerts.clear(); }},
    };
    // The Ctrl+H row proves a change from hidden to shown, which means nothing unless .dot is
    // hidden at the start.
    ASSERT_FALSE(prefs.showHidden());
    ASSERT_FALSE(lists(QStringLiteral(".dot")));
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        // Set for each row, because the preference would otherwise stay off after the row that
        // turns it off.
        prefs.setReturnOpens(key.returnOpens);
        selectInList(key.selected);
        press(key.keys);
        ASSERT_TRUE(waitUntil(key.effect));
        key.putBack();
    }
    EXPECT_TRUE(test::exists(tree.path("A/b.txt")));
}

// Ctrl+Alt+Backspace ends the X session where the server allows it: no command of the window
// answers it, and Delete Immediately's menu item holds Shift+Delete.
TEST_F(LinuxKeysTest, CtrlAltBackspaceIsNoCommandAndDeleteImmediatelyIsShiftDelete)
{
    const QKeySequence sessionChord(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Backspace);
    QMenu* fileMenu = test::menuNamed(*controller, QStringLiteral("File"));
    ASSERT_NE(fileMenu, nullptr);
    QAction* deleteImmediately = test::menuItem(*fileMenu, QStringLiteral("Delete Immediately…"));
    ASSERT_NE(deleteImmediately, nullptr);
    EXPECT_EQ(deleteImmediately->shortcut(), QKeySequence(Qt::ShiftModifier | Qt::Key_Delete));
    // findChildren searches the window's descendants at any depth. Menus shared between windows
    // need not be among them, so the menus are also walked below.
    for (QAction* action : controller->page().group()->findChildren<QAction*>())
        EXPECT_FALSE(action->shortcuts().contains(sessionChord)) << action->objectName().toStdString();
    // A named std::function, because the lambda calls itself for submenus. The item that opens a
    // submenu is checked as well as the items inside it.
    const std::function<void(QMenu&)> visit = [&](QMenu& menu) {
        for (QAction* item : menu.actions()) {
            if (item->menu())
                visit(*item->menu());
            EXPECT_FALSE(item->shortcuts().contains(sessionChord)) << item->text().toStdString();
        }
    };
    for (QAction* top : controller->page().group()->menuBar()->actions()) {
        if (top->menu())
            visit(*top->menu());
    }

    std::vector<QString> alerts;
    SheetPresenter::ScopedAnswerer answerer([&alerts](const Alert& alert, SheetPresenter::Presentation) {
        alerts.push_back(alert.message);
        return alert.cancelButton;
    });
    // With b.txt selected, a chord that did reach a delete command would have something to ask
    // about.
    selectInList(file);
    press(sessionChord);
    // The key asks nothing: a Delete pressed after it is answered first.
    press(QKeySequence(Qt::ShiftModifier | Qt::Key_Delete));
    ASSERT_TRUE(waitUntil([&] { return !alerts.empty(); }));
    // Exactly one message: an alert raised by the session chord would stand in front of this one
    // and make the lists differ.
    EXPECT_EQ(alerts, std::vector<QString> {QStringLiteral("Delete “b.txt” immediately?")});
    EXPECT_TRUE(test::exists(tree.path("A/b.txt")));
}

} // namespace
} // namespace vf
