// The Shortcuts pane over a store of its own menu: what the recorder makes of key presses, how a
// taken combination is asked about or refused, restoring, and the search.
#include "Settings/ShortcutSettings.h"

#include "Settings/SettingsFocus.h"
#include "Settings/ThemeTextField.h"
#include "SettingsFixture.h"
#include "Support/Sounds.h"
#include "TestSupport/AccessibilityEvents.h"
#include "TestSupport/QStringPrinting.h"
#include "TestSupport/RunTask.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace vf;

namespace vf {
// Failures show the combination as stored.
inline void PrintTo(const ShortcutStore::Combo& combo, std::ostream* out)
{
    *out << "{key " << QString::fromLatin1(combo.key.toUtf8().toPercentEncoding()).toStdString() << ", modifiers 0x"
         << std::hex << combo.modifiers << std::dec << "}";
}
} // namespace vf

namespace {

using Combo = ShortcutStore::Combo;
// These are the store's own modifier bits, not Qt's. A press with Qt::ControlModifier is expected
// as command and one with Qt::MetaModifier as control, so Ctrl+Shift+A is stored as {"a", shift |
// command}.
constexpr std::uint64_t command = VellFilesCommand::command;
constexpr std::uint64_t shift = VellFilesCommand::shift;
constexpr std::uint64_t control = VellFilesCommand::control;

// Only ever counted up and never reset between tests, so a test compares it with a value taken
// just before the key press.
int beeps = 0;
void countBeep()
{
    ++beeps;
}

// Each test gets a fresh page over the store, preferences and theme inherited from
// SettingsFixture. As base class members these outlive the page.
class ShortcutSettingsTest : public ::testing::Test, public test::SettingsFixture {
protected:
    // The counter stands in for the real beep during the whole suite. Passing nullptr at the end
    // takes it out again, so suites that run later do not count here.
    static void SetUpTestSuite() { Sounds::useApplicationSounds(&countBeep); }
    static void TearDownTestSuite() { Sounds::useApplicationSounds(nullptr); }

    // The tests send keys to QApplication::focusWidget(), which is null while no window is active,
    // so the page has to be the active window first. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override
    {
        page = std::make_unique<ShortcutSettings>(shortcuts, prefs.notifications(), theme, focus);
        page->show();
        page->activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == page.get(); }));
    }

    // Looks the row up afresh each time. Rows and their buttons may be replaced after a stored
    // change, so a pointer fetched earlier must not be used past one; ask again by id instead.
    // Null when the list has no such row.
    ShortcutRowView* row(const QString& id)
    {
        // A change rebuilds the list once the loop runs.
        QCoreApplication::processEvents();
        return page->row(id);
    }
    // Passes a missing row on as null, so that callers can report it instead of crashing.
    RecorderButton* recorder(const QString& id)
    {
        ShortcutRowView* found = row(id);
        return found ? found->recorder()->button() : nullptr;
    }
    // Clicks the command's field and presses the keys at whatever has the focus then.
    RecorderButton* record(const QString& id, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        RecorderButton* field = recorder(id);
        EXPECT_NE(field, nullptr) << id.toStdString();
        if (!field)
            return nullptr;
        // Back from an alert, the window is the active one again.
        field->window()->activateWindow();
        // Activation arrives through the event loop, and the click below would give no keyboard
        // focus in an inactive window.
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == field->window(); }));
        QTest::mouseClick(field, Qt::LeftButton);
        EXPECT_TRUE(field->recording());
        EXPECT_EQ(field->text(), "Type shortcut…");
        // Sent to the focus widget and not to the field itself, so the press only counts if the
        // click really moved the focus. If the combination gets stored, the returned field may
        // soon be replaced: callers then use it for the null check alone and fetch the current one
        // with recorder().
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        return field;
    }
    // Polls for the alert, as it may open only once the event loop runs. The object name tells the
    // question about a conflict from the plain refusal.
    static QMessageBox* alert(const char* name)
    {
        QMessageBox* box = nullptr;
        test::waitUntil([&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->objectName() == QLatin1String(name);
        });
        return box;
    }
    // Finds the button by its visible title, which thereby gets tested too. A missing title is
    // recorded as a failure without ending the test, and the alert then stays open.
    static void press(QMessageBox& box, const QString& title)
    {
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    // Declared before the page, which is constructed with it: members are destroyed in reverse
    // order, so the page goes first.
    SettingsFocus focus;
    std::unique_ptr<ShortcutSettings> page;
    const QString newFolder = QStringLiteral("newFolder:");
};

// Runs one table of key presses through the same field. A press is either refused, with a beep, a
// hint and the recording going on, or it ends the recording and is stored.
TEST_F(ShortcutSettingsTest, TheRecorderTurnsKeyPressesIntoCombinationsOrRefusesThem)
{
    // The combination without overrides, which is what a refused press must leave in place.
    const Combo before = shortcuts.combo(newFolder);
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool recording;                 // still recording afterwards, with a beep
        std::optional<Combo> stored;    // none: unchanged
        const char* shown;
    } cases[] = {
        {"A alone", Qt::Key_A, Qt::NoModifier, true, std::nullopt, "Add Ctrl or Meta"},
        {"Shift+A", Qt::Key_A, Qt::ShiftModifier, true, std::nullopt, "Add Ctrl or Meta"},
        {"F5", Qt::Key_F5, Qt::NoModifier, false, Combo {QString(QChar(0xF708)), 0}, "F5"},
        {"Ctrl+Shift+A", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, false, Combo {"a", shift | command},
         "Ctrl+Shift+A"},
        {"Ctrl+Shift+/ (US)", Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier, false, Combo {"?", command},
         "Ctrl+?"},
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, false, Combo {"\b", command}, "Ctrl+Backspace"},
        {"Backspace alone", Qt::Key_Backspace, Qt::NoModifier, false, Combo {}, "None"},
        // The longest of the usual combinations is shown whole in its field.
        {"Ctrl+Shift+Backspace", Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, false,
         Combo {"\b", command | shift}, "Ctrl+Shift+Backspace"},
        {"Ctrl+Escape", Qt::Key_Escape, Qt::ControlModifier, false, Combo {"\x1b", command}, "Ctrl+Esc"},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false, Combo {"\r", command}, "Ctrl+Return"},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, false, Combo {"\r", command},
         "Ctrl+Return"},
        {"Meta+Shift+K", Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier, false, Combo {"k", shift | control},
         "Meta+Shift+K"},
    };
    for (const auto& c : cases) {
        // Drops what the previous case stored, so that "before" is the right expectation for a
        // refused press again.
        shortcuts.setOverrides({});
        const int beepsBefore = beeps;
        RecorderButton* field = record(newFolder, c.key, c.modifiers);
        ASSERT_NE(field, nullptr);
        if (c.recording) {
            EXPECT_TRUE(field->recording()) << c.what;
            // Exactly one beep for the press: the count is compared with the one taken in this
            // round.
            EXPECT_EQ(beeps, beepsBefore + 1) << c.what;
            EXPECT_EQ(field->text(), c.shown) << c.what;
            // Ends the recording that the refusal left open. Otherwise the click of the next round
            // would end it instead of starting a new one.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_FALSE(field->recording()) << c.what;
        } else {
            EXPECT_EQ(beeps, beepsBefore) << c.what;
        }
        // No combination in the table is held by another menu item, so an alert here would mean a
        // conflict was found where there is none.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.what << ": nothing to ask";
        // An empty optional means unchanged, while Combo {} is a real expectation. For "Backspace
        // alone" value_or therefore yields the empty combination and not "before": the shortcut
        // was removed.
        EXPECT_EQ(shortcuts.combo(newFolder), c.stored.value_or(before)) << c.what;
        // Fetched again because a stored combination rebuilds the list, which leaves the earlier
        // field out of date.
        RecorderButton* now = recorder(newFolder);
        ASSERT_NE(now, nullptr);
        EXPECT_FALSE(now->recording()) << c.what;
        if (!c.recording) {
            EXPECT_EQ(now->text(), c.shown) << c.what;
        }
    }
}

// Covers the two ways to leave a recording without storing anything, Escape and a second click,
// and a modifier key that must not end it by itself.
TEST_F(ShortcutSettingsTest, EscapeKeepsTheShortcutAndModifierKeysAloneWaitForTheRest)
{
    const Combo before = shortcuts.combo(newFolder);
    RecorderButton* field = record(newFolder, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_NE(field, nullptr);
    // A lone modifier is neither stored nor refused: the prompt stays as it was, with no "Add Ctrl
    // or Meta".
    EXPECT_TRUE(field->recording()) << "Ctrl pressed on its way to a combination";
    EXPECT_EQ(field->text(), "Type shortcut…");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(field->recording());
    EXPECT_EQ(shortcuts.combo(newFolder), before);
    // Stricter than comparing the combination: storing the built-in one again as an override would
    // pass the check above but not this one.
    EXPECT_TRUE(shortcuts.overrides().isEmpty());
    EXPECT_EQ(field->text(), before.display());
    EXPECT_EQ(field->accessibleName(), "Shortcut for New Folder");
    // The text has changed from combination to prompt and back, and the field must not have grown
    // or shrunk with it.
    EXPECT_EQ(field->size(), QSize(RecorderButton::width, RecorderButton::height));

    // Clicking again ends a recording as it is.
    QTest::mouseClick(field, Qt::LeftButton);
    // The first click starts a recording, the second one ends it.
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_FALSE(field->recording());
}

// A screen reader hears what to press when the recording starts: an alert from the field that
// it reads the field's description for; the field's combination is its description again after.
TEST_F(ShortcutSettingsTest, StartingARecordingAnnouncesWhatToPressToScreenReaders)
{
    // Two commands, so that a title fixed in the announcement would be noticed.
    const struct {
        QString id;
        const char* title;
    } cases[] = {{newFolder, "New Folder"}, {QStringLiteral("getInfo:"), "Get Info"}};
    for (const auto& c : cases) {
        RecorderButton* field = recorder(c.id);
        ASSERT_NE(field, nullptr) << c.title;
        // Taken before the click, since the description is replaced by the instructions while the
        // recording lasts.
        const QString shown = field->accessibleDescription();
        // Created after the field has been looked up and just before the click, so that it gathers
        // the events of this recording only.
        test::AccessibilityEvents events;
        ASSERT_TRUE(events.available());
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->recording()) << c.title;
        const auto alerts = events.of(QAccessible::Alert, field);
        // An ASSERT, as the first element is read right below.
        ASSERT_EQ(alerts.size(), 1u) << c.title;
        EXPECT_EQ(alerts[0].description, QStringLiteral("Type the new shortcut for %1. Escape keeps it, Delete removes it.")
                                             .arg(QLatin1String(c.title)));
        EXPECT_EQ(alerts[0].name, QStringLiteral("Shortcut for %1").arg(QLatin1String(c.title)));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(field->recording()) << c.title;
        EXPECT_EQ(field->accessibleDescription(), shown) << c.title;
        // The events are still those gathered since before the click, so a count of one means that
        // Escape added no second alert.
        EXPECT_EQ(events.of(QAccessible::Alert, field).size(), 1u) << c.title << ": ending says nothing more";
    }
}

// The field has a fixed width, so a combination with all four modifiers cannot fit. The store must
// still hold it whole, and the tool tip and the accessible description must give it uncut.
TEST_F(ShortcutSettingsTest, ALongCombinationIsCutToTheFieldAndShownWholeInItsToolTip)
{
    ASSERT_NE(record(newFolder, Qt::Key_Backspace,
                     Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier),
              nullptr);
    // The combination has been stored by now, so the field is fetched again from the rebuilt list.
    RecorderButton* field = recorder(newFolder);
    ASSERT_NE(field, nullptr);
    const QString whole = QStringLiteral("Meta+Ctrl+Alt+Shift+Backspace");
    EXPECT_EQ(shortcuts.combo(newFolder).display(), whole);
    EXPECT_NE(field->text(), whole);
    // The character is the ellipsis that marks the cut.
    EXPECT_TRUE(field->text().contains(QChar(0x2026))) << field->text().toStdString();
    // Measured with the field's own font, so the check holds whatever font the machine has.
    EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), RecorderButton::width - 12);
    EXPECT_EQ(field->toolTip(), whole);
    EXPECT_EQ(field->accessibleDescription(), whole);
}

// Qt looks for a matching shortcut before it delivers a key press, so the recorder has to claim
// the key first. The test tries this with one shortcut that reaches across the application and one
// of the window alone.
TEST_F(ShortcutSettingsTest, WhileRecordingNoShortcutOfTheWindowOrTheApplicationFires)
{
    int quits = 0;
    QAction quit(QStringLiteral("Quit"));
    quit.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit.setShortcutContext(Qt::ApplicationShortcut);
    // Counts instead of quitting, which would end the test run.
    QObject::connect(&quit, &QAction::triggered, [&quits] { ++quits; });
    page->addAction(&quit);
    auto* close = new QAction(QStringLiteral("Close Window"), page.get());
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QObject::connect(close, &QAction::triggered, page.get(), &QWidget::close);
    page->addAction(close);
    // Without recording, the keys reach them.
    QTest::keyClick(page->searchField(), Qt::Key_Q, Qt::ControlModifier);
    // Shows that the action is live. Without this the later check that the count is still 1 would
    // prove nothing, hence the ASSERT.
    ASSERT_EQ(quits, 1);

    // This action belongs to the page and not to the store's menu, so the store sees no conflict
    // and takes Ctrl+W without a question.
    ASSERT_NE(record(newFolder, Qt::Key_W, Qt::ControlModifier), nullptr);
    EXPECT_TRUE(page->isVisible()) << "the window stays";
    EXPECT_EQ(shortcuts.combo(newFolder), (Combo {"w", command}));

    ASSERT_NE(record(newFolder, Qt::Key_Q, Qt::ControlModifier), nullptr);
    // Still the one from the search field above.
    EXPECT_EQ(quits, 1) << "the program does not quit";
    QMessageBox* asked = alert("VellFiles.ShortcutConflict");
    ASSERT_NE(asked, nullptr) << "recorded, and held by the menu's Quit";
    EXPECT_EQ(asked->text(), "Ctrl+Q is used by “Quit VellFiles”.");
    press(*asked, QStringLiteral("Cancel"));
    EXPECT_TRUE(page->isVisible());
}

// Follows one conflict all the way: New Folder takes Ctrl+Z from Undo, Undo tries to get it back,
// and Restore Defaults finally undoes everything.
TEST_F(ShortcutSettingsTest, UseHereTakesTheCombinationFromTheOtherCommandWhichThenOffersItsRestore)
{
    EXPECT_FALSE(page->restoreDefaultsButton()->isEnabled()) << "nothing to restore";
    const QString undo = QStringLiteral("undo:");
    ASSERT_NE(record(newFolder, Qt::Key_Z, Qt::ControlModifier), nullptr);
    QMessageBox* asked = alert("VellFiles.ShortcutConflict");
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->text(), "Ctrl+Z is used by “Undo”.");
    EXPECT_EQ(asked->informativeText(), "Use it for “New Folder” instead? “Undo” will have no shortcut.");
    EXPECT_EQ(asked->parentWidget(), page.get()) << "a sheet on the window";
    press(*asked, QStringLiteral("Use Here"));

    EXPECT_EQ(shortcuts.combo(newFolder), (Combo {"z", command}));
    // Undo is left with an explicit empty combination rather than its built-in one; otherwise both
    // commands would answer to Ctrl+Z.
    EXPECT_EQ(shortcuts.combo(undo), Combo {});
    // The restore button exists only on rows that differ from their built-in state, so both
    // pointers are checked before use.
    ASSERT_NE(row(undo), nullptr);
    ASSERT_NE(row(undo)->restoreButton(), nullptr);
    EXPECT_EQ(row(undo)->restoreButton()->toolTip(), "Back to Ctrl+Z");
    EXPECT_EQ(row(undo)->restoreButton()->accessibleName(), "Restore the built-in shortcut");
    EXPECT_EQ(recorder(undo)->text(), "None");
    EXPECT_EQ(recorder(undo)->accessibleDescription(), "No shortcut");
    EXPECT_TRUE(page->restoreDefaultsButton()->isEnabled());

    // Restoring Undo now asks, as New Folder holds its shortcut; Cancel keeps both.
    row(undo)->restoreButton()->click();
    // Restoring goes through the same question as recording does, now with the roles of the two
    // commands swapped.
    QMessageBox* again = alert("VellFiles.ShortcutConflict");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), "Ctrl+Z is used by “New Folder”.");
    press(*again, QStringLiteral("Cancel"));
    EXPECT_EQ(shortcuts.combo(newFolder), (Combo {"z", command}));
    EXPECT_EQ(shortcuts.combo(undo), Combo {});

    // A command whose built-in state has no shortcut goes back to none at once.
    const QString getInfo = QStringLiteral("getInfo:");
    ASSERT_NE(record(getInfo, Qt::Key_F7, Qt::NoModifier), nullptr);
    ASSERT_NE(row(getInfo)->restoreButton(), nullptr);
    EXPECT_EQ(row(getInfo)->restoreButton()->toolTip(), "Back to no shortcut");
    row(getInfo)->restoreButton()->click();
    EXPECT_EQ(shortcuts.combo(getInfo), Combo {});

    // Unlike the single restore above, this asks nothing although New Folder holds Ctrl+Z: all
    // overrides go together, so no conflict can remain.
    page->restoreDefaultsButton()->click();
    EXPECT_TRUE(shortcuts.overrides().isEmpty());
    EXPECT_EQ(shortcuts.combo(undo), (Combo {"z", command}));
    // rows() is read directly here, without the row() helper that runs the loop, so the pending
    // rebuild has to be let through first.
    QCoreApplication::processEvents();
    for (ShortcutRowView* each : page->rows())
        EXPECT_EQ(each->restoreButton(), nullptr) << each->command().id.toStdString();
    EXPECT_FALSE(page->restoreDefaultsButton()->isEnabled());
}

// The menu also has items that the store cannot change. Their combinations cannot be taken over,
// so the user gets a refusal with a single button in place of the question.
TEST_F(ShortcutSettingsTest, AMenuItemThatIsNoCommandKeepsItsCombinationAndNothingChanges)
{
    const Combo before = shortcuts.combo(newFolder);
    ASSERT_NE(record(newFolder, Qt::Key_E, Qt::ControlModifier | Qt::MetaModifier), nullptr);
    QMessageBox* refused = alert("VellFiles.ShortcutRefusal");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->text(), "Meta+Ctrl+E belongs to “Character Viewer”.");
    EXPECT_EQ(refused->informativeText(), "That shortcut can’t be changed here. Choose another one.");
    EXPECT_EQ(refused->buttons().size(), 1);
    refused->buttons().front()->click();
    EXPECT_EQ(shortcuts.combo(newFolder), before);
    // The refusal must leave no trace, not even an override equal to the built-in combination.
    EXPECT_TRUE(shortcuts.overrides().isEmpty());

    // Without a window the refusal is the application's, and a conflict is applied at once.
    ShortcutChange::apply(Combo {"e", control | command}, newFolder, QStringLiteral("New Folder"), nullptr, false,
                          shortcuts);
    // With nullptr for the window there is nothing to attach a sheet to, so the alert has to block
    // the whole application.
    QMessageBox* modal = alert("VellFiles.ShortcutRefusal");
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
    modal->buttons().front()->click();
    // No alert is waited for here: New Folder has Ctrl+Z and Undo has lost it as soon as the call
    // returns.
    ShortcutChange::apply(Combo {"z", command}, newFolder, QStringLiteral("New Folder"), nullptr, false, shortcuts);
    EXPECT_EQ(shortcuts.combo(newFolder), (Combo {"z", command}));
    EXPECT_EQ(shortcuts.combo(QStringLiteral("undo:")), Combo {});
}

// Checks the filter first through the static groups(), which needs no page, and then through the
// search field of the page.
TEST_F(ShortcutSettingsTest, TheSearchTrimsSpacesAndMatchesTitlesMenusAndShortcuts)
{
    // Flattens the groups to "Menu/Title", for example "Edit/Undo", so that one list comparison
    // covers the matches, their menus and their order.
    const auto titles = [](const std::vector<ShortcutSettings::Group>& groups) {
        QStringList shown;
        for (const auto& [menu, commands] : groups) {
            for (const ShortcutStore::Command& each : commands)
                shown.append(menu + QLatin1Char('/') + each.title);
        }
        return shown;
    };
    const QStringList file = titles(ShortcutSettings::groups(shortcuts, QStringLiteral("file")));
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(file.isEmpty());
    for (const QString& each : file)
        EXPECT_TRUE(each.startsWith("File/") || each.contains("file", Qt::CaseInsensitive)) << each.toStdString();
    EXPECT_EQ(titles(ShortcutSettings::groups(shortcuts, QStringLiteral(" FILE \t"))), file);
    // Found by its shown combination "Ctrl+Z", in spite of the different case; neither the title
    // nor the menu contains the text.
    EXPECT_EQ(titles(ShortcutSettings::groups(shortcuts, QStringLiteral("ctrl+z"))), QStringList {"Edit/Undo"});
    EXPECT_EQ(titles(ShortcutSettings::groups(shortcuts, QStringLiteral("zzz"))), QStringList {});
    // A line break is no space to trim.
    EXPECT_EQ(titles(ShortcutSettings::groups(shortcuts, QStringLiteral("file\n"))), QStringList {});

    // Typed into the field: the sections follow, in menu order.
    EXPECT_EQ(page->sections(), (QStringList {"VellFiles", "File", "Edit"}));
    page->searchField()->setFocus();
    QTest::keyClicks(page->searchField(), QStringLiteral(" UNDO "));
    // The text is kept as typed. Trimming happens only in the matching, so a space at the end does
    // not vanish under the user's hands.
    EXPECT_EQ(page->query(), " UNDO ");
    EXPECT_EQ(page->sections(), QStringList {"Edit"});
    ASSERT_EQ(page->rows().size(), 1u);
    EXPECT_EQ(page->rows().front()->command().title, "Undo");
    // One row is left, yet the list keeps its full height, so the pane does not jump while the
    // user types.
    EXPECT_EQ(page->list()->height(), ShortcutSettings::listHeight);
}

} // namespace
