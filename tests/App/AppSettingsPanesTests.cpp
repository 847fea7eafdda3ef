// The settings window's Terminal and Shortcuts panes in the running program: Ctrl+, and a click
// on the pane's tab, then the keys a user presses. Each suite is a process of its own, so the
// one settings window is made afresh over the terminals of its own applications folders.
#include "App/ServiceAssembly.h"
#include "Commands/ShortcutStore.h"
#include "Prefs/Prefs.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/ShortcutSettings.h"
#include "Settings/TerminalSettings.h"
#include "Settings/ThemeTextField.h"
#include "Support/Sounds.h"
#include "TestSupport/TerminalEntries.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"

#include "NativeParts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;
using Combo = ShortcutStore::Combo;

// The count is never set back to zero, so a test takes its value beforehand and compares the
// difference.
int beeps = 0;
void countBeep()
{
    ++beeps;
}

// Shared ground for both panes: it opens the one settings window on a chosen pane and leaves it
// closed on its first pane around each test. The helpers work through real key and mouse events,
// so they wait for the right window to be active before they send anything.
class SettingsPanesFixture : public test::ProgramFixture {
protected:
    // A test of another fixture may have left the one window open on any pane (every menu item
    // triggered, say): a pane already shown reads nothing again when its tab is clicked.
    void SetUp() override
    {
        ProgramFixture::SetUp();
        closeOnGeneral();
    }
    void TearDown() override
    {
        // The one window comes back on its last pane: the next test starts on General.
        closeOnGeneral();
        ProgramFixture::TearDown();
    }
    static void closeOnGeneral()
    {
        // The pane is switched before the window closes, because the same window is shown again by
        // the next Ctrl+, and would otherwise come back on the pane used last. The toolbar must
        // have at least one action.
        settings().toolBar()->actions().front()->trigger();
        settings().window()->close();
    }

    static SettingsWindowController& settings() { return ServiceAssembly::settingsWindow(); }
    // The store the settings window writes.
    static Prefs& prefs() { return Prefs::shared(); }

    // A browser window, Ctrl+, in it, and a click on the tab of `page`.
    BrowserWindowController& openPane(const char* page)
    {
        BrowserWindowController& window = delegate->openWindow(a);
        // The key sequence goes to this window's handle, so the window has to be active before
        // Ctrl+, is sent.
        EXPECT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
        QTest::keySequence(window.page().group()->windowHandle(), QKeySequence(QStringLiteral("Ctrl+,")));
        QWidget* top = settings().window();
        EXPECT_TRUE(waitUntil([&] { return top->isVisible() && test::isActive(top); }));
        QAction* tab = nullptr;
        // The tab is found by the data of its action and not by its title. With no match the test
        // fails with the page's name, the click is skipped and the browser window is still
        // returned.
        for (QAction* each : settings().toolBar()->actions()) {
            if (each->data().toString() == QLatin1String(page))
                tab = each;
        }
        EXPECT_NE(tab, nullptr) << page;
        if (tab) {
            // A click on the tab's own button takes the path of a user's click, where triggering
            // the action would bypass the button.
            QWidget* button = settings().toolBar()->widgetForAction(tab);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        }
        return window;
    }
    // Keys in these tests go to QApplication::focusWidget(), which belongs to the active window.
    // Call this before sending keys whenever a dialog or another window may have taken the
    // activation.
    static void activateSettings()
    {
        QWidget* top = settings().window();
        top->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return test::isActive(top); }));
    }
    static QMessageBox* alert(const char* name)
    {
        QMessageBox* box = nullptr;
        // The box is looked for through the active modal widget, again and again until it is up.
        // The cast gives null when nothing is modal or the modal widget is no message box, so the
        // name is read from a real box only.
        waitUntil([&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->objectName() == QLatin1String(name) && box->isVisible();
        });
        return box;
    }
    static void press(QMessageBox& box, const QString& title)
    {
        // The title must match the button's text exactly. The loop is left right after the click,
        // so nothing touches the box once its button has been pressed; a missing title fails the
        // test but does not stop it.
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
};

class AppTerminalPaneTest : public SettingsPanesFixture {
protected:
    // Built with the fixture object, so the entries are in place before SetUp runs and stay until
    // after TearDown.
    test::TerminalEntries entries;
};

TEST_F(AppTerminalPaneTest, ThePickerListsTheInstalledTerminalsAndStoresOrRemovesTheChoice)
{
    // Clears a choice stored earlier, so that the picker opens on Automatic.
    prefs().setTerminal(std::nullopt);
    openPane("terminal");
    TerminalSettings* terminal = settings().terminal();
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(settings().window()->windowTitle(), "Terminal");
    // Automatic comes first, then the installed terminals in the order of Prefs::terminals(). Rows
    // with other identifiers are left out, so a terminal listed without being installed makes the
    // comparison fail.
    QStringList expected {QStringLiteral("Automatic")};
    for (const Prefs::Terminal& row : Prefs::terminals()) {
        if (row.bundleID == QLatin1String("org.gnome.Terminal") || row.bundleID == QLatin1String("org.kde.konsole"))
            expected.append(row.name);
    }
    QComboBox& picker = *terminal->picker();
    // Waits for the number of rows first; the texts are then compared as whole lists, so a failure
    // prints both.
    ASSERT_TRUE(waitUntil([&] { return picker.count() == expected.size(); }));
    QStringList shown;
    for (int i = 0; i < picker.count(); ++i)
        shown.append(picker.itemText(i));
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(picker.currentText(), "Automatic");
    EXPECT_TRUE(terminal->captionLabel()->text().endsWith(". Meta+Ctrl+T opens the current folder."))
        << terminal->captionLabel()->text().toStdString();

    // Keys on the picker, as the user moves through it.
    picker.setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    // What is stored is the data of the row, not the name it shows.
    EXPECT_EQ(prefs().terminal(), picker.currentData().toString());
    EXPECT_EQ(picker.currentText(), expected.last());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_FALSE(prefs().defaults().contains(QStringLiteral("terminalApp"))) << "Automatic removes the key";

    // "Other…" on an entry outside the applications folders: refused, nothing changes.
    QSignalSpy checked(terminal, &TerminalSettings::choiceChecked);
    QTest::mouseClick(terminal->otherButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return terminal->chooser() && terminal->chooser()->isVisible(); }));
    terminal->chooser()->selectFile(QString::fromStdString(entries.outside));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(terminal->chooser(), "accept");
    QMessageBox* refused = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (refused = terminal->refusal()) && refused->isVisible(); }));
    EXPECT_EQ(refused->text(), "This application couldn’t be selected.");
    // The signal comes for a refused choice too. The spy is not cleared, so the second pick
    // further down brings the count to 2.
    EXPECT_EQ(checked.size(), 1);
    press(*refused, QStringLiteral("OK"));
    EXPECT_FALSE(prefs().defaults().contains(QStringLiteral("terminalApp")));
    EXPECT_EQ(picker.currentText(), "Automatic");

    // A pick overtaken by a choice in the picker before its check is back: dropped.
    activateSettings();
    QTest::mouseClick(terminal->otherButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return terminal->chooser() && terminal->chooser()->isVisible(); }));
    terminal->chooser()->selectFile(QString::fromStdString(entries.konsole));
    QMetaObject::invokeMethod(terminal->chooser(), "accept");
    // There is no wait for choiceChecked between accepting the file and pressing End: the new
    // choice in the picker has to be made while the check of the file may still be running.
    activateSettings();
    picker.setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    // Read before the wait, so that a late result that changed the picker or the store would show
    // as a difference below.
    const QString chosen = picker.currentData().toString();
    ASSERT_TRUE(waitUntil([&] { return checked.size() == 2; }));
    EXPECT_EQ(terminal->refusal(), nullptr);
    EXPECT_EQ(prefs().terminal(), chosen);
}

class AppShortcutsPaneTest : public SettingsPanesFixture {
protected:
    // Google Test calls this once for the suite, without a fixture object, which is why the
    // counter is a plain function. The sounds are set back with a null pointer when the suite
    // ends.
    static void SetUpTestSuite() { Sounds::useApplicationSounds(&countBeep); }
    static void TearDownTestSuite() { Sounds::useApplicationSounds(nullptr); }

    void TearDown() override
    {
        // The menus are the process's: they get their own shortcuts back before the next test.
        ServiceAssembly::shortcuts().setOverrides({});
        SettingsPanesFixture::TearDown();
    }

    static ShortcutSettings& pane()
    {
        EXPECT_NE(settings().shortcuts(), nullptr);
        return *settings().shortcuts();
    }
    // Runs the pending events first, so that queued changes to the list are done before the row is
    // looked up. Tests call this again after a recording instead of keeping the earlier pointer.
    // Null means that the list has no row for the command.
    static RecorderButton* recorder(const QString& id)
    {
        QCoreApplication::processEvents();
        ShortcutRowView* row = pane().row(id);
        return row ? row->recorder()->button() : nullptr;
    }
    // A click on the command's field, then the keys, sent where the focus is.
    static void record(const QString& id, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // The steps depend on each other: the window must be active for the click to give the
        // field the focus, and the field must be recording before the key arrives. A failed
        // assertion here leaves this helper only; the calling test goes on.
        activateSettings();
        RecorderButton* field = recorder(id);
        ASSERT_NE(field, nullptr) << id.toStdString();
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->recording());
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // Gives the real menu action, so a test can compare its shortcut with what the pane shows;
    // null when the menu or the item is not found.
    static QAction* item(BrowserWindowController& window, const QString& menu, const QString& title)
    {
        QMenu* found = test::menuNamed(window, menu);
        return found ? test::menuItem(*found, title) : nullptr;
    }
    static ShortcutStore& store() { return ServiceAssembly::shortcuts(); }
};

TEST_F(AppShortcutsPaneTest, TheRecorderTableWithAUSKeyboard)
{
    openPane("shortcuts");
    const QString updates = QStringLiteral("checkForUpdates:");  // no shortcut of its own
    constexpr auto command = VellFilesCommand::command;
    constexpr auto shift = VellFilesCommand::shift;
    // Ctrl is stored as command. A letter is stored in lower case with its Shift kept, so
    // Ctrl+Shift+A becomes "a" with shift and command; for Ctrl+Shift+/ the character is already
    // "?", so Shift is dropped and command alone remains. Keypad Enter is stored like Return. An
    // empty Combo is a stored value, shown as "None", and differs from nullopt, where nothing is
    // stored.
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Combo> stored;  // none: refused, still recording, with a beep
        const char* shown;
    } cases[] = {
        {"A alone", Qt::Key_A, Qt::NoModifier, std::nullopt, "Add Ctrl or Meta"},
        {"Shift+A", Qt::Key_A, Qt::ShiftModifier, std::nullopt, "Add Ctrl or Meta"},
        {"F5", Qt::Key_F5, Qt::NoModifier, Combo {QString(QChar(0xF708)), 0}, "F5"},
        {"Ctrl+Shift+A", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, Combo {"a", shift | command},
         "Ctrl+Shift+A"},
        {"Ctrl+Shift+/", Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier, Combo {"?", command}, "Ctrl+?"},
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, Combo {"\b", command}, "Ctrl+Backspace"},
        {"Backspace alone", Qt::Key_Backspace, Qt::NoModifier, Combo {}, "None"},
        {"Ctrl+Escape", Qt::Key_Escape, Qt::ControlModifier, Combo {"\x1b", command}, "Ctrl+Esc"},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, Combo {"\r", command}, "Ctrl+Return"},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, Combo {"\r", command},
         "Ctrl+Return"},
    };
    for (const auto& c : cases) {
        // Each case starts from the default shortcuts, so a combination recorded by an earlier
        // case can't stand in the way.
        store().setOverrides({});
        // The combination is freed first, so that it is recorded without a question.
        if (c.stored) {
            if (const auto holder = store().conflict(*c.stored, updates))
                store().set(Combo {}, holder->id);
        }
        // Taken after the holder was freed, so that the comparisons below see only what the
        // recording itself changed.
        const QMap<QString, Combo> before = store().overrides();
        const int beepsBefore = beeps;
        record(updates, c.key, c.modifiers);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.what;
        RecorderButton* field = recorder(updates);
        ASSERT_NE(field, nullptr) << c.what;
        // A refused key leaves the field waiting with a hint as its text. Escape without a
        // modifier then ends the recording and stores nothing, unlike Ctrl+Escape, which is a
        // combination of its own in the table. Ending it also matters for the next case, where
        // record() clicks the field and expects recording to begin.
        if (!c.stored) {
            EXPECT_TRUE(field->recording()) << c.what;
            EXPECT_EQ(field->text(), c.shown) << c.what;
            EXPECT_EQ(beeps, beepsBefore + 1) << c.what;
            EXPECT_EQ(store().overrides(), before) << c.what;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_FALSE(field->recording()) << c.what << ": Escape alone keeps it";
            EXPECT_EQ(store().overrides(), before) << c.what;
            continue;
        }
        EXPECT_EQ(beeps, beepsBefore) << c.what;
        EXPECT_FALSE(field->recording()) << c.what;
        EXPECT_TRUE(store().combo(updates) == *c.stored) << c.what;
        EXPECT_EQ(field->text(), c.shown) << c.what;
    }
}

TEST_F(AppShortcutsPaneTest, CtrlQAndCtrlWRecordInsteadOfQuittingOrClosingAndUseHereRebindsTheMenus)
{
    bool quitting = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [&quitting] { quitting = true; });
    BrowserWindowController& window = openPane("shortcuts");
    EXPECT_EQ(settings().window()->windowTitle(), "Shortcuts");
    EXPECT_FALSE(pane().restoreDefaultsButton()->isEnabled()) << "no overrides yet";
    const QString newFile = QStringLiteral("newFile:");

    // Both combinations belong to menu items that would end the program or close a window. While a
    // field records, the key has to reach the recorder, which asks about the conflict; the checks
    // after each key show that the menu item did not run.
    const struct {
        Qt::Key key;
        const char* question;
    } held[] = {{Qt::Key_Q, "Ctrl+Q is used by “Quit VellFiles”."}, {Qt::Key_W, "Ctrl+W is used by “Close Window”."}};
    for (const auto& c : held) {
        record(newFile, c.key, Qt::ControlModifier);
        QMessageBox* asked = alert("VellFiles.ShortcutConflict");
        ASSERT_NE(asked, nullptr) << c.question;
        EXPECT_EQ(asked->text(), c.question);
        EXPECT_TRUE(settings().window()->isVisible()) << c.question;
        EXPECT_FALSE(quitting) << c.question;
        EXPECT_TRUE(window.page().group()->isVisible()) << c.question;
        // Closes the modal question, which would otherwise block the click of the next recording.
        press(*asked, QStringLiteral("Cancel"));
    }
    EXPECT_TRUE(store().overrides().isEmpty()) << "Cancel changes nothing";

    // New Folder's combination for New File: New Folder is left without one, in the menu too.
    record(newFile, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QMessageBox* asked = alert("VellFiles.ShortcutConflict");
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->text(), "Ctrl+Shift+N is used by “New Folder”.");
    EXPECT_EQ(asked->informativeText(), "Use it for “New File” instead? “New Folder” will have no shortcut.");
    press(*asked, QStringLiteral("Use Here"));
    // The two actions are kept and read again after Restore Defaults, so the menu items must be
    // updated in place and not be made anew.
    QAction* newFolderItem = item(window, QStringLiteral("File"), QStringLiteral("New Folder"));
    QAction* newFileItem = item(window, QStringLiteral("File"), QStringLiteral("New File"));
    ASSERT_NE(newFolderItem, nullptr);
    ASSERT_NE(newFileItem, nullptr);
    // Checked before any further events are processed here: the menus have already followed the
    // store, while the rows of the pane are read after the next processEvents().
    EXPECT_TRUE(newFolderItem->shortcut().isEmpty());
    EXPECT_EQ(newFileItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    QCoreApplication::processEvents();
    ShortcutRowView* newFolder = pane().row(QStringLiteral("newFolder:"));
    ASSERT_NE(newFolder, nullptr);
    // A row has a restore button only while its command is overridden, and having no shortcut
    // counts as an override. The button is gone again once the defaults are back.
    ASSERT_NE(newFolder->restoreButton(), nullptr);
    EXPECT_EQ(newFolder->restoreButton()->toolTip(), "Back to Ctrl+Shift+N");
    EXPECT_EQ(recorder(QStringLiteral("newFolder:"))->text(), "None");
    EXPECT_EQ(recorder(newFile)->text(), "Ctrl+Shift+N");

    // Restore Defaults puts both back, in the menu as in the list.
    activateSettings();
    ASSERT_TRUE(pane().restoreDefaultsButton()->isEnabled());
    QTest::mouseClick(pane().restoreDefaultsButton(), Qt::LeftButton);
    EXPECT_EQ(newFolderItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    // New File had a combination of its own, Ctrl+Alt+N, before it took over Ctrl+Shift+N.
    EXPECT_EQ(newFileItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane().row(QStringLiteral("newFolder:"))->restoreButton(), nullptr);
    EXPECT_FALSE(pane().restoreDefaultsButton()->isEnabled());
}

TEST_F(AppShortcutsPaneTest, TheCombinationOfAMenuItemOutsideTheCommandsIsRefusedAndTheSearchTrims)
{
    openPane("shortcuts");
    // Move to Trash moves to a free combination; Delete Immediately, its Alt form, follows it.
    const Combo free {QStringLiteral("k"), VellFilesCommand::shift | VellFilesCommand::command};
    // If another command held the combination, the recording below would stop at the conflict
    // question and store nothing.
    ASSERT_FALSE(store().conflict(free, QStringLiteral("moveToTrash:"))) << "the fixture's combination is taken";
    record(QStringLiteral("moveToTrash:"), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(store().combo(QStringLiteral("moveToTrash:")), free);
    const QMap<QString, Combo> before = store().overrides();

    // With Move to Trash on Ctrl+Shift+K, its Alt form is Ctrl+Alt+Shift+K. That item is not among
    // the commands that can be changed, so the pane refuses with a message and does not offer to
    // take the shortcut over.
    record(QStringLiteral("newFile:"), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QMessageBox* refused = alert("VellFiles.ShortcutRefusal");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->text(), "Ctrl+Alt+Shift+K belongs to “Delete Immediately…”.");
    EXPECT_EQ(refused->informativeText(), "That shortcut can’t be changed here. Choose another one.");
    press(*refused, QStringLiteral("OK"));
    EXPECT_EQ(store().overrides(), before) << "nothing changed";

    // Typed into the search field with spaces and capitals.
    activateSettings();
    pane().searchField()->setFocus();
    // The expected titles come from the pane's own grouping for the plain word "file", so the
    // comparison holds only if spaces and capitals make no difference.
    const QStringList file = [] {
        QStringList titles;
        for (const auto& group : ShortcutSettings::groups(store(), QStringLiteral("file")))
            titles.append(group.first);
        return titles;
    }();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" FILE "));
    // The query keeps the text as typed; spaces and case are ignored only when matching.
    EXPECT_EQ(pane().query(), " FILE ");
    EXPECT_EQ(pane().sections(), file);
    // Guards against both lists being empty, which would also compare as equal.
    EXPECT_TRUE(pane().sections().contains("File"));
    EXPECT_NE(pane().row(QStringLiteral("newFile:")), nullptr);
}

} // namespace
} // namespace vf
