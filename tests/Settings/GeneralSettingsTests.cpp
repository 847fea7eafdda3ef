// The General pane over a store of its own: rows write through, the extension field keeps bad
// text without storing it, and toggles re-read their preference each time they show.
#include "Settings/GeneralSettings.h"

#include "Prefs/NotificationNames.h"
#include "Settings/NewFileExtensionField.h"
#include "Settings/NewWindowFolderSettings.h"
#include "Settings/PrefToggle.h"
#include "Settings/PrefsColorTheme.h"
#include "Settings/SettingsFocus.h"
#include "Settings/ThemeTextField.h"
#include "Settings/ViewOptionsView.h"
#include "SettingsFixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace vf;

namespace {

// The inherited SettingsFixture supplies the store, the theme, the temporary tree and the records
// of posted notifications and quick search calls. Each test gets a new instance, so nothing stored
// by one test reaches the next.
class GeneralSettingsTest : public ::testing::Test, public test::SettingsFixture {
protected:
    // Builds a new pane over the fixture's parts and shows it, since the toggles take their stored
    // values when they come on screen. The caller owns the pane; as a local of the test it is gone
    // before focus and the store it uses.
    std::unique_ptr<GeneralSettings> pane()
    {
        auto made = std::make_unique<GeneralSettings>(parts(), focus);
        made->show();
        return made;
    }
    // Replaces the field's text in one edit, as pasting does (typing would store each valid
    // prefix on the way).
    static void pasteInto(ThemeTextField& field, const QString& text)
    {
        field.setFocus();
        field.selectAll();
        // Pasting an empty clipboard would leave the selected text in place, so an empty text is
        // entered by deleting the selection instead.
        if (text.isEmpty()) {
            QTest::keyClick(&field, Qt::Key_Backspace);
            return;
        }
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    }

    // The pane registers its rows here, and the anchor test looks them up again by their
    // SettingID.
    SettingsFocus focus;
};

TEST_F(GeneralSettingsTest, TheExtensionFieldStoresOnlyAcceptedTextAndSaysWhatNewFileMakes)
{
    // What is stored can differ from what is typed: " .md " loses its outer spaces and its leading
    // dot and is stored as "md", while the field goes on showing " .md ". A dot inside, as in
    // "tar.gz", is refused. The last text has 26 letters and 7 digits, 33 characters in all, and
    // is refused although each character is allowed, so length counts too.
    const struct {
        const char* typed;
        const char* stored;  // after typing, from "txt"
        const char* caption; // empty: the red message
    } cases[] = {
        {" .md ", "md", "File ▸ New File makes an empty “untitled.md”. Leave the extension empty for none."},
        {"", "", "File ▸ New File makes an empty “untitled”. Leave the extension empty for none."},
        {"c++", "c++", "File ▸ New File makes an empty “untitled.c++”. Leave the extension empty for none."},
        {"x_y-z", "x_y-z", "File ▸ New File makes an empty “untitled.x_y-z”. Leave the extension empty for none."},
        {"tar.gz", "txt", ""},
        {"a b", "txt", ""},
        {"abcdefghijklmnopqrstuvwxyz0123456", "txt", ""},
    };
    for (const auto& c : cases) {
        // Each case starts from "txt" with a new field, so a refused text is recognised by "txt"
        // still being stored.
        prefs.setNewFileExtension(QStringLiteral("txt"));
        NewFileExtensionField field(prefs, theme);
        field.show();
        EXPECT_EQ(field.field()->text(), "txt");
        const QString typed = QString::fromUtf8(c.typed);
        pasteInto(*field.field(), typed);
        EXPECT_EQ(prefs.newFileExtension(), QString::fromUtf8(c.stored)) << c.typed;
        // Both the field's own record and the line edit have to keep the raw text; writing the
        // cleaned form back would change the text under the user's hands.
        EXPECT_EQ(field.text(), typed) << "the typed text is kept: " << c.typed;
        EXPECT_EQ(field.field()->text(), typed) << c.typed;
        const QString caption = QString::fromUtf8(c.caption);
        // An empty caption in the table marks a refused text, for which the message replaces the
        // caption about New File.
        if (caption.isEmpty()) {
            EXPECT_TRUE(field.rejected()) << c.typed;
            EXPECT_EQ(field.captionLabel()->text(), "An extension can only have letters, numbers, “-”, “_” and “+”.");
        } else {
            EXPECT_FALSE(field.rejected()) << c.typed;
            EXPECT_EQ(field.captionLabel()->text(), caption) << c.typed;
        }
    }
}

TEST_F(GeneralSettingsTest, AToggleShowsTheStoredValueEachTimeItComesOnScreen)
{
    auto general = pane();
    PrefToggle& hidden = *general->hiddenFilesToggle();
    EXPECT_FALSE(hidden.toggle()->isChecked());
    hidden.toggle()->click();
    EXPECT_TRUE(prefs.showHidden()) << "writes through";

    general->hide();
    // The preference is changed directly, not through the toggle, so the box is now out of step
    // with the store on purpose.
    prefs.setShowHidden(false);  // elsewhere, while the window is closed
    EXPECT_TRUE(hidden.toggle()->isChecked()) << "does not follow while away";
    general->show();
    // Showing the pane again makes the toggle read the store, which turns the box from on to off
    // without a click.
    EXPECT_FALSE(hidden.toggle()->isChecked());
    // The toggle's own value has to follow along with the box, or the next click would start from
    // the old state.
    EXPECT_FALSE(hidden.value());
    ASSERT_NE(hidden.captionLabel(), nullptr);
    EXPECT_EQ(hidden.captionLabel()->text(), "Also Ctrl+Shift+. in any window.") << "the live shortcut";
}

TEST_F(GeneralSettingsTest, TheQuickSearchToggleStoresThenSwitchesTheTrayIconOnceEachWay)
{
    auto general = pane();
    QCheckBox& box = *general->quickSearchToggle()->toggle();
    EXPECT_TRUE(general->quickSearchToggle()->captionLabel()->text().startsWith(
        "A VellFiles icon in the panel opens a search box that finds apps, files and folders as you type."));
    box.click();
    EXPECT_TRUE(prefs.dockSearch());
    // The whole vector is compared, so a second call for the same click would fail here as well as
    // a wrong value. After both clicks it has to read true, false.
    EXPECT_EQ(quickSearchCalls, std::vector<bool>{true});
    box.click();
    EXPECT_FALSE(prefs.dockSearch());
    EXPECT_EQ(quickSearchCalls, (std::vector<bool>{true, false}));
}

// Return opens by default on Linux (rename is F2).
TEST_F(GeneralSettingsTest, TheReturnKeyPickerShowsTheStoredChoiceAndStoresTheOther)
{
    auto general = pane();
    QComboBox& picker = *general->returnKeyPicker();
    EXPECT_EQ(picker.currentText(), "Opens the selection");
    picker.setFocus();
    // Renaming is the entry above opening in the list, so Up picks it and Down goes back.
    QTest::keyClick(&picker, Qt::Key_Up);
    EXPECT_EQ(picker.currentText(), "Renames the selection");
    EXPECT_FALSE(general->returnOpens());
    EXPECT_FALSE(prefs.returnOpens());
    // returnOpens() also gives an answer when nothing is stored, so the key itself is looked up to
    // prove that the choice was written.
    EXPECT_TRUE(prefs.defaults().contains("returnOpens"));
    QTest::keyClick(&picker, Qt::Key_Down);
    EXPECT_TRUE(prefs.returnOpens());
}

TEST_F(GeneralSettingsTest, EveryRowCarriesItsSettingsAnchor)
{
    auto general = pane();
    // A row added to the pane has to be listed here by hand to be covered by this test.
    for (const SettingID id : {SettingID::hiddenFiles, SettingID::foldersFirst, SettingID::addressBars,
                               SettingID::reopenWindows, SettingID::archives, SettingID::returnKey,
                               SettingID::newWindowFolder, SettingID::newFileExtension, SettingID::updates,
                               SettingID::verifyCopies, SettingID::dockSearch, SettingID::commandLine}) {
        // anchor() gives null for a setting that has no row registered, and the assert stops the
        // test before the pointer is used.
        QWidget* anchor = focus.anchor(id);
        ASSERT_NE(anchor, nullptr) << SettingIDs::rawValue(id).toStdString();
        // The anchor must lie inside this pane, not merely exist somewhere, or revealing the
        // setting would lead to the wrong place.
        EXPECT_TRUE(general->isAncestorOf(anchor));
        EXPECT_EQ(anchor->objectName(), SettingsFocus::objectName(id));
    }
}

// The pane reads the desktop's folders from the environment, pointed here at the test's own.
class ScopedVariable {
public:
    // The old value is read in the initialisers, before the body overwrites it. Whether the
    // variable was set is kept apart, because qgetenv gives an empty array both for an unset
    // variable and for one set to nothing.
    ScopedVariable(const char* name, const std::string& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QByteArray::fromStdString(value));
    }
    // Puts the old value back, or removes the variable if there was none, so later tests in the
    // same process see the environment they started with.
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass string
    // literals.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

TEST_F(GeneralSettingsTest, TheFileBrowserToggleNeedsOurEntryAndShowsWhatTheDesktopDoesAfterTheSwitch)
{
    // Both the user's folders and the system-wide ones are redirected. If one were left alone, the
    // desktop entries and defaults of the machine running the test would decide the result.
    const ScopedVariable config("XDG_CONFIG_HOME", tree.folder("xdg/config"));
    const ScopedVariable data("XDG_DATA_HOME", tree.folder("xdg/data"));
    const ScopedVariable dataDirs("XDG_DATA_DIRS", tree.folder("xdg/share"));
    const ScopedVariable configDirs("XDG_CONFIG_DIRS", tree.folder("xdg/etc"));
    // With no desktop named, no desktop-specific list such as gnome-mimeapps.list takes part until
    // the test asks for one.
    const ScopedVariable desktop("XDG_CURRENT_DESKTOP", "");
    {
        // The block ends the first pane before the desktop entries are written, so the second pane
        // starts with a reading of its own.
        auto general = pane();
        // The pane learns the current default only some time after it is shown, so the test waits
        // for that reading before it looks at the toggle.
        ASSERT_TRUE(QTest::qWaitFor([&] { return general->fileViewerRead(); }));
        EXPECT_FALSE(general->fileViewerToggle()->isEnabled());
        EXPECT_EQ(general->fileViewerProblem()->text(), "Install VellFiles to make it the default file browser.");
    }
    // Our entry has to exist and claim inode/directory before the toggle can be used.
    tree.file("xdg/data/applications/vellfiles.desktop",
              "[Desktop Entry]\nType=Application\nName=VellFiles\nExec=true %U\nMimeType=inode/directory;\n");
    tree.file("xdg/share/applications/other.desktop",
              "[Desktop Entry]\nType=Application\nName=Other\nExec=true %U\nMimeType=inode/directory;\n");
    // The system-wide list names the other program and the user has no list yet, so the toggle
    // starts off although our entry is installed.
    tree.file("xdg/etc/mimeapps.list", "[Default Applications]\ninode/directory=other.desktop\n");
    auto general = pane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return general->fileViewerRead(); }));
    QCheckBox& toggle = *general->fileViewerToggle();
    ASSERT_TRUE(toggle.isEnabled());
    EXPECT_FALSE(toggle.isChecked());
    toggle.click();
    // The toggle is disabled while the switch runs, so being enabled again is the sign that its
    // result can be checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle.isEnabled(); })) << "the switch ends";
    EXPECT_TRUE(general->isFileViewer());
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_FALSE(general->fileViewerProblem()->isVisible());

    // A desktop list that wins over ours: the toggle goes back and says why.
    tree.file("xdg/config/mimeapps.list", "[Default Applications]\ninode/directory=other.desktop\n");
    // This hides the empty value set above. Locals are destroyed in reverse order, so this one
    // puts the empty value back first and desktop then restores what was there before the test.
    const ScopedVariable gnome("XDG_CURRENT_DESKTOP", "GNOME");
    // A list carrying the desktop's name is consulted before the plain mimeapps.list in the same
    // folder, so this entry wins over whatever the toggle writes there.
    tree.file("xdg/config/gnome-mimeapps.list", "[Default Applications]\ninode/directory=other.desktop\n");
    // The toggle is on from the first part, so this click turns it off and only the next one asks
    // for VellFiles again. That second request cannot win against the GNOME list, and the box
    // returns to off.
    toggle.click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle.isEnabled(); }));
    toggle.click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle.isEnabled(); }));
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(general->fileViewerProblem()->text(), "Another setting of your desktop overrides this choice.");
}

// What `xdg-mime query default inode/directory` answers in the environment the test set.
QString xdgMimeFolderDefault()
{
    // The child process inherits the variables set through ScopedVariable, so it answers for the
    // test's folders and not for those of the user running it.
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
    // This also covers a program that could not be started. The text returned matches no desktop
    // entry, so the comparison fails with a readable reason.
    if (!query.waitForFinished())
        return QStringLiteral("(did not finish)");
    // The answer ends with a line break, which has to go before it is compared with a file name.
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

TEST_F(GeneralSettingsTest, TheFileBrowserToggleShowsWhatXdgMimeNamesAndEachClickFlipsTheUsersEntry)
{
    const ScopedVariable config("XDG_CONFIG_HOME", tree.folder("xdg/config"));
    const ScopedVariable data("XDG_DATA_HOME", tree.folder("xdg/data"));
    const ScopedVariable dataDirs("XDG_DATA_DIRS", tree.folder("xdg/share"));
    const ScopedVariable configDirs("XDG_CONFIG_DIRS", tree.folder("xdg/etc"));
    const ScopedVariable desktop("XDG_CURRENT_DESKTOP", "");
    tree.file("xdg/data/applications/vellfiles.desktop",
              "[Desktop Entry]\nType=Application\nName=VellFiles\nExec=true %U\nMimeType=inode/directory;\n");
    // Shown only on another desktop, yet what xdg-mime (and so the desktop's "open folder") starts.
    tree.file("xdg/share/applications/other.desktop",
              "[Desktop Entry]\nType=Application\nName=Other\nExec=true %U\nMimeType=inode/directory;\nOnlyShowIn=XFCE;\n");
    // Kept in a variable because the same bytes are compared with the file again at the end.
    const std::string theirs = "[Default Applications]\ninode/directory=other.desktop\n";
    const std::string list = tree.file("xdg/config/mimeapps.list", theirs);
    // Checks the starting point with the outside tool first: if it did not name other.desktop
    // here, the results after the clicks would prove nothing.
    ASSERT_EQ(xdgMimeFolderDefault(), "other.desktop");

    auto general = pane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return general->fileViewerRead(); }));
    QCheckBox& toggle = *general->fileViewerToggle();
    ASSERT_TRUE(toggle.isEnabled());
    EXPECT_FALSE(toggle.isChecked()) << "off while xdg-mime names another program";
    QStyleOptionButton option;
    option.initFrom(&toggle);
    // Asks the style where the indicator is drawn and clicks its middle, so the mouse event lands
    // on the box whatever style is in use.
    const QPoint box = toggle.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &toggle).center();
    // Starting from off, four clicks go on, off, on, off. The second round shows that switching
    // can be repeated, and ending on off is what allows the file to be compared with its first
    // content.
    for (const bool on : {true, false, true, false}) {
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, box);
        ASSERT_TRUE(QTest::qWaitFor([&] { return toggle.isEnabled(); })) << "the switch ends";
        EXPECT_EQ(toggle.isChecked(), on);
        // The toggle's state and the tool's answer are checked after each click, so a box that
        // only looks switched does not pass.
        EXPECT_EQ(xdgMimeFolderDefault(), on ? "vellfiles.desktop" : "other.desktop");
        EXPECT_FALSE(general->fileViewerProblem()->isVisible()) << general->fileViewerProblem()->text().toStdString();
    }
    QFile written(QString::fromStdString(list));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The comparison is byte for byte: switching back has to restore the other program's line and
    // leave nothing extra behind.
    EXPECT_EQ(written.readAll().toStdString(), theirs) << "the user's entry as it was";
}

TEST_F(GeneralSettingsTest, NewWindowsFollowTheLegacyKeyAndTheCustomFolderIsKeptAcrossChoices)
{
    // Only the older key is set, and newWindowLocation is left out, so the row has to derive its
    // first choice from the older one.
    prefs.defaults().setBool(QStringLiteral("newWindowsAtHome"), true);
    NewWindowFolderSettings row(prefs);
    row.show();
    EXPECT_EQ(row.picker()->currentText(), "Your home folder");
    EXPECT_FALSE(row.folderRow()->isVisible());

    row.picker()->setFocus();
    QTest::keyClick(row.picker(), Qt::Key_Down);
    EXPECT_EQ(row.picker()->currentText(), "Custom folder");
    EXPECT_EQ(prefs.defaults().string("newWindowLocation"), "custom") << "stored at once";
    EXPECT_TRUE(row.folderRow()->isVisible());
    EXPECT_TRUE(row.folderCaption()->isVisible());
    EXPECT_EQ(row.folderCaption()->text(), "If the folder is unavailable, VellFiles opens your home folder.");
    EXPECT_EQ(prefs.customWindowFolder(), std::nullopt) << "the dialog does not open by itself";

    const QString folder = QString::fromStdString(tree.folder("Projects"));
    row.chooseButton()->click();
    ASSERT_NE(row.dialog(), nullptr);
    EXPECT_FALSE(row.dialog()->isModal()) << "free-standing";
    row.dialog()->selectFile(folder);
    // QFileDialog declares accept() as protected while QDialog has it public, hence the cast. The
    // call is virtual, so the file dialog's own handling still runs.
    static_cast<QDialog*>(row.dialog())->accept();
    EXPECT_EQ(prefs.customWindowFolder(), URL::fileURL(folder, true));
    EXPECT_EQ(row.folderPath()->text(), folder);

    row.chooseButton()->click();
    ASSERT_NE(row.dialog(), nullptr);
    static_cast<QDialog*>(row.dialog())->reject();
    // A cancelled dialog must neither clear nor replace the folder stored by the first one.
    EXPECT_EQ(prefs.customWindowFolder(), URL::fileURL(folder, true)) << "cancelling keeps the folder";

    // Choosing home changes only the location. The custom folder is stored on its own, which is
    // why its path is there again after the Down key below.
    QTest::keyClick(row.picker(), Qt::Key_Up);
    EXPECT_EQ(prefs.defaults().string("newWindowLocation"), "home");
    EXPECT_FALSE(row.folderRow()->isVisible());
    QTest::keyClick(row.picker(), Qt::Key_Down);
    EXPECT_TRUE(row.folderRow()->isVisible());
    EXPECT_EQ(row.folderPath()->text(), folder) << "the earlier folder shows again";
}

TEST_F(GeneralSettingsTest, TheColourChoiceIsAnnouncedOnlyWhenItChanges)
{
    const ColorThemeOptions stored = PrefsColorTheme::colorThemeOptions(prefs);
    // Writes back exactly what was just read, so a setter that announced every call would be
    // caught here.
    PrefsColorTheme::setColorThemeOptions(prefs, stored);
    EXPECT_TRUE(posted.empty()) << "the same choice posts nothing";

    // Only the tint is flipped and the palette stays, so a change in one of the two parts has to
    // be enough for an announcement.
    const ColorThemeOptions untinted(stored.palette, !stored.tintsWindow);
    PrefsColorTheme::setColorThemeOptions(prefs, untinted);
    EXPECT_EQ(posted, std::vector<QString>{NotificationName::colorThemeChanged});
    EXPECT_EQ(PrefsColorTheme::colorThemeOptions(prefs), untinted);

    const ColorThemeOptions teal(ColorTheme::teal(), untinted.tintsWindow);
    PrefsColorTheme::setColorThemeOptions(prefs, teal);
    PrefsColorTheme::setColorThemeOptions(prefs, teal);
    // The tint change gave the first notification and the first teal call the second; the repeated
    // teal call adds none.
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(GeneralSettingsTest, TheThemedFieldLeavesACompositionAndAnEqualTextAlone)
{
    // Collects what the field reports through its callback, which is how an edit leaves the field.
    std::vector<QString> edits;
    ThemeTextField field(QStringLiteral("Extension"), false, [&](const QString& text) { edits.push_back(text); },
                         theme);
    field.show();
    EXPECT_EQ(field.placeholderText(), "Extension");
    field.updateValue(QStringLiteral("markdown"));
    field.setCursorPosition(3);
    // Setting a line edit's text moves the insertion point to the end, here 8. It stays at 3 only
    // if an equal text is not set again.
    field.updateValue(QStringLiteral("markdown"));
    EXPECT_EQ(field.cursorPosition(), 3) << "equal text: the insertion point stays";

    // An input method event with preedit text and no commit string starts a composition: "ka" is
    // displayed but is not yet part of text().
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(&field, &composing);
    ASSERT_TRUE(field.composing());
    // The new value has to be passed over while composing, because replacing the text would break
    // off what the user is entering.
    field.updateValue(QStringLiteral("txt"));
    EXPECT_EQ(field.text(), "markdown") << "an input method composes";
    // No preedit text together with a commit string ends the composition and inserts the
    // character.
    QInputMethodEvent done;
    done.setCommitString(QStringLiteral("か"));
    QCoreApplication::sendEvent(&field, &done);
    EXPECT_FALSE(field.composing());
    QTest::keyClick(&field, Qt::Key_A);
    ASSERT_FALSE(edits.empty());
    // The last report has to equal the whole text of the field, not just the character typed.
    EXPECT_EQ(edits.back(), field.text()) << "each keystroke reaches the page";
}

} // namespace
