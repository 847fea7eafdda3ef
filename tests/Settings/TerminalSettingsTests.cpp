// The Terminal pane over applications folders of its own: which entries the picker offers for
// what is stored, what a choice stores, and which picked entries are refused or dropped.
#include "Settings/TerminalSettings.h"

#include "Settings/SettingsFocus.h"
#include "SettingsFixture.h"
#include "TestSupport/QStringPrinting.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TerminalEntries.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace vf;

namespace vf {
// Lets gtest print both fields when a comparison fails. It has to be in the namespace of the type
// to be found.
inline void PrintTo(const TerminalApplication& application, std::ostream* out)
{
    *out << "{" << application.bundleID.toStdString() << ", " << application.name.toStdString() << "}";
}
} // namespace vf

namespace {

// The key under which the choice is kept in the defaults. Looking at it directly tells a removed
// choice from one stored as empty text.
const QString terminalKey = QStringLiteral("terminalApp");

// Gives each test its own desktop entries on disk and preferences. A test stores a choice, opens
// the pane with pane(), and then compares the picker with the stored value.
class TerminalSettingsTest : public ::testing::Test, public test::SettingsFixture {
protected:
    // The pane on screen once its lookups have landed.
    std::unique_ptr<TerminalSettings> pane()
    {
        // Both spies are connected before show(), so that no signal of the lookups can be missed.
        // The wait needs both but assumes no order between them.
        auto made = std::make_unique<TerminalSettings>(prefs, shortcut, focus);
        QSignalSpy installed(made.get(), &TerminalSettings::installedChanged);
        QSignalSpy named(made.get(), &TerminalSettings::selectedNameChanged);
        made->show();
        EXPECT_TRUE(test::waitUntil([&] { return !installed.isEmpty() && !named.isEmpty(); }));
        return made;
    }
    // The picker's texts from top to bottom, so that comparing the lists also checks the order.
    static QStringList entries(const TerminalSettings& terminal)
    {
        QStringList shown;
        for (int i = 0; i < terminal.picker()->count(); ++i)
            shown.append(terminal.picker()->itemText(i));
        return shown;
    }
    // The known terminals' names in the table's order, those given by id.
    static QStringList known(const QStringList& ids)
    {
        // Goes through the table and not through the ids. The order is thus the table's, an id
        // given twice yields one name, and an id the table does not know yields none.
        QStringList names;
        for (const Prefs::Terminal& row : Prefs::terminals()) {
            if (ids.contains(row.bundleID))
                names.append(row.name);
        }
        return names;
    }
    // "Other…", then the file picked in the chooser.
    static void pick(TerminalSettings& terminal, const std::string& path)
    {
        terminal.otherButton()->click();
        // Fetched after the click, which is what opens the chooser. The ASSERT leaves only this
        // helper, so a test notices a missing chooser again when its own wait fails.
        QFileDialog* chooser = terminal.chooser();
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->directory().absolutePath(), "/usr/share/applications");
        // accept() is protected in QFileDialog, so the call below goes by name through the
        // meta-object.
        chooser->selectFile(QString::fromStdString(path));
        // Its Open button.
        QMetaObject::invokeMethod(chooser, "accept");
    }

    test::TerminalEntries entriesOnDisk;
    SettingsFocus focus;
    // Read by the function below at each call, so a test changes the shortcut by assigning here.
    QString openInTerminal = QStringLiteral("Ctrl+Meta+T");
    // Knows the one command the caption needs. An empty string for other ids means that they have
    // no shortcut.
    std::function<QString(const QString&)> shortcut = [this](const QString& id) {
        return id == QLatin1String("openInTerminal:") ? openInTerminal : QString();
    };
};

// The expected list is "Automatic", then the known terminals that are installed or stored, then at
// most one entry for a stored id the table does not know.
TEST_F(TerminalSettingsTest, ThePickerOffersAutomaticTheInstalledKnownTerminalsInTableOrderAndOneEntryForAnUnknownChoice)
{
    // An entry that is installed but not in the table. It may appear only while it is the stored
    // choice, so the other cases check that it stays out.
    entriesOnDisk.tree.file("data-dir/applications/org.example.Extra.desktop",
                            test::TerminalEntries::entry("Extra Term", "extra-term"));
    const QStringList installed {QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.kde.konsole")};
    const struct {
        const char* stored;  // nullptr: nothing
        QStringList extra;   // after the known ones
        const char* selected;
    } cases[] = {
        {nullptr, {}, "Automatic"},
        {"org.kde.konsole", {}, "Konsole"},
        // A known terminal that is not installed stays listed, at its place in the table.
        {"xfce4-terminal", {}, "Xfce Terminal"},
        {"com.example.Gone", {QStringLiteral("com.example.Gone")}, "com.example.Gone"},
        {"org.example.Extra", {QStringLiteral("Extra Term")}, "Extra Term"},
    };
    for (const auto& c : cases) {
        if (c.stored)
            prefs.setTerminal(QString::fromLatin1(c.stored));
        else
            prefs.setTerminal(std::nullopt);
        auto terminal = pane();
        // The stored id joins the installed ones. For xfce4-terminal this adds a name at its place
        // in the table, for org.kde.konsole it changes nothing, and com.example.Gone is skipped by
        // known() and expected through "extra".
        QStringList ids = installed;
        if (c.stored)
            ids.append(QString::fromLatin1(c.stored));
        const QStringList expected = QStringList {QStringLiteral("Automatic")} + known(ids) + c.extra;
        EXPECT_EQ(entries(*terminal), expected) << (c.stored ? c.stored : "nothing stored");
        EXPECT_EQ(terminal->picker()->currentText(), c.selected);
        // The empty selection stands for Automatic, which is not a stored value of its own.
        EXPECT_EQ(terminal->selection(), c.stored ? c.stored : "");
    }
}

// The pane lives as long as the settings window: shown again, it shows what is stored now.
TEST_F(TerminalSettingsTest, ShownAgainItShowsTheChoiceStoredWhileItWasHidden)
{
    // An id that has no entry on disk, so that the picker first carries an extra entry which must
    // be gone later.
    prefs.setTerminal(QStringLiteral("com.example.Gone"));
    auto terminal = pane();
    ASSERT_EQ(terminal->picker()->currentText(), "com.example.Gone");
    terminal->hide();
    prefs.setTerminal(std::nullopt);
    // Made only now, after the lookups of the first showing, so that the wait below is for the new
    // lookup.
    QSignalSpy installed(terminal.get(), &TerminalSettings::installedChanged);
    terminal->show();
    ASSERT_TRUE(test::waitUntil([&] { return !installed.isEmpty(); }));
    // The whole list is compared, so the entry for com.example.Gone must be gone and not merely
    // deselected.
    EXPECT_EQ(entries(*terminal), QStringList {QStringLiteral("Automatic")}
                                      + known({QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.kde.konsole")}));
    EXPECT_EQ(terminal->picker()->currentText(), "Automatic");
    EXPECT_EQ(terminal->selection(), "");
}

// Drives the picker by keyboard: Home goes to the first entry and End to the last, and each change
// must be stored at once.
TEST_F(TerminalSettingsTest, AutomaticRemovesTheStoredChoiceAndAKnownTerminalIsStoredByItsID)
{
    prefs.setTerminal(QStringLiteral("org.kde.konsole"));
    auto terminal = pane();
    QComboBox& picker = *terminal->picker();
    picker.setFocus();
    QTest::keyClick(&picker, Qt::Key_Home);
    EXPECT_EQ(picker.currentText(), "Automatic");
    EXPECT_FALSE(prefs.defaults().contains(terminalKey)) << "removed, not stored empty";
    EXPECT_EQ(terminal->selection(), "");

    QTest::keyClick(&picker, Qt::Key_End);
    // No unknown choice is stored any more, so the last entry is a known terminal, the later of
    // the two in the table.
    const QString last = known({QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.kde.konsole")}).last();
    EXPECT_EQ(picker.currentText(), last);
    // The entry shows a name but carries the id as its data, and the id is what gets stored.
    EXPECT_EQ(prefs.terminal(), picker.currentData().toString());
}

// Three picks on one pane: two are refused and leave the stored choice alone, the third is
// accepted.
TEST_F(TerminalSettingsTest, OtherAcceptsOnlyAnEntryTheApplicationsFoldersKnowByItsID)
{
    prefs.setTerminal(QStringLiteral("org.gnome.Terminal"));
    auto terminal = pane();
    // Emitted once for each finished check, whatever its result. The count grows through the test,
    // so the waits below are for 1, 2 and 3.
    QSignalSpy checked(terminal.get(), &TerminalSettings::choiceChecked);

    // Outside the folders: nothing is copied there, and nothing changes.
    pick(*terminal, entriesOnDisk.outside);
    ASSERT_TRUE(test::waitUntil([&] { return checked.size() == 1; }));
    ASSERT_NE(terminal->refusal(), nullptr);
    EXPECT_EQ(terminal->refusal()->text(), "This application couldn’t be selected.");
    EXPECT_EQ(terminal->refusal()->buttons().size(), 1);
    EXPECT_EQ(prefs.terminal(), "org.gnome.Terminal");
    // The picker has to agree with the store after a refusal and must not be left on "Other…" or
    // on the refused entry.
    EXPECT_EQ(terminal->picker()->currentText(), "GNOME Terminal");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(entriesOnDisk.dataHome + "/applications/org.example.Term.desktop")));
    // Closes the alert, so that the next refusal is a new one.
    terminal->refusal()->button(QMessageBox::Ok)->click();

    // A file that is no desktop entry, though in the folder.
    const std::string text = entriesOnDisk.tree.file("data-home/applications/notes.txt", "[Desktop Entry]\n");
    pick(*terminal, text);
    ASSERT_TRUE(test::waitUntil([&] { return checked.size() == 2; }));
    ASSERT_NE(terminal->refusal(), nullptr);
    terminal->refusal()->button(QMessageBox::Ok)->click();
    EXPECT_EQ(prefs.terminal(), "org.gnome.Terminal");

    // Konsole's own entry picked from disk: the known terminal, no extra entry.
    pick(*terminal, entriesOnDisk.konsole);
    ASSERT_TRUE(test::waitUntil([&] { return checked.size() == 3; }));
    EXPECT_EQ(terminal->refusal(), nullptr);
    EXPECT_EQ(prefs.terminal(), "org.kde.konsole");
    EXPECT_EQ(terminal->picker()->currentText(), "Konsole");
    // Being picked from disk must not add a second Konsole beside the one the table gives.
    EXPECT_EQ(entries(*terminal).count("Konsole"), 1);
}

// The check of a picked file ends later than the pick itself. A choice made in between is the
// newer one and must win, with no alert about the older.
TEST_F(TerminalSettingsTest, APickOvertakenByAChoiceInThePickerIsDroppedSilently)
{
    auto terminal = pane();
    QSignalSpy checked(terminal.get(), &TerminalSettings::choiceChecked);
    pick(*terminal, entriesOnDisk.konsole);
    // Before the check is back: the user chooses in the picker.
    QComboBox& picker = *terminal->picker();
    picker.setFocus();
    QTest::keyClick(&picker, Qt::Key_End);
    const QString chosen = picker.currentData().toString();
    // The signal comes for a dropped pick too, which lets the test wait for the moment when the
    // late result could have overwritten the choice.
    ASSERT_TRUE(test::waitUntil([&] { return checked.size() == 1; }));
    EXPECT_EQ(terminal->refusal(), nullptr);
    EXPECT_EQ(prefs.terminal(), chosen);
    EXPECT_EQ(terminal->selection(), chosen);
}

// The caption is built from the terminal table and from the shortcut function, so it has to follow
// both.
TEST_F(TerminalSettingsTest, TheCaptionNamesTheTableAndTheLiveShortcutOfOpenInTerminal)
{
    auto terminal = pane();
    const QString caption = terminal->captionLabel()->text();
    EXPECT_TRUE(caption.startsWith("Automatic picks the first installed of ")) << caption.toStdString();
    EXPECT_TRUE(caption.endsWith(". Ctrl+Meta+T opens the current folder.")) << caption.toStdString();
    const auto table = Prefs::terminals();
    // The check below reads the last two rows by index.
    ASSERT_GE(table.size(), 2u);
    EXPECT_TRUE(caption.contains(table[table.size() - 2].name + " and " + table.back().name + ". "))
        << "the last two joined by “and”, whatever the locale: " << caption.toStdString();
    // The search for each name starts where the previous one was found, so a name that comes too
    // early is missed.
    qsizetype at = 0;
    for (const Prefs::Terminal& row : table) {
        const qsizetype found = caption.indexOf(row.name, at);
        EXPECT_GE(found, at) << row.name.toStdString() << " in table order";
        // A name not found gives -1, which fails the check above. The larger value keeps the
        // position: with at = 50 it stays 50, and the following names are still checked in order.
        at = std::max(found, at);
    }

    // Changed on the Shortcuts page, then removed: the caption follows when shown again.
    for (const QString& now : {QStringLiteral("Ctrl+Shift+T"), QString()}) {
        openInTerminal = now;
        // The caption is read straight after show(), with no wait, so it must be renewed during
        // showing and not by the later lookups.
        terminal->hide();
        terminal->show();
        const QString shown = terminal->captionLabel()->text();
        if (now.isEmpty()) {
            // Without a shortcut the whole sentence goes, rather than staying with a gap in it.
            EXPECT_FALSE(shown.contains("opens the current folder")) << shown.toStdString();
        } else {
            EXPECT_TRUE(shown.endsWith(". Ctrl+Shift+T opens the current folder.")) << shown.toStdString();
        }
    }
}

// Calls the reading of entries directly, without a pane. A path is accepted only if it is the
// entry that its id leads to in the applications folders.
TEST(TerminalApplication, AnEntryIsReadByItsIDWithTheFileNameForABlankName)
{
    test::TerminalEntries entries;
    // The file then holds \s\s, which the desktop entry format reads as two spaces. The name is
    // thus blank without being empty, and the id org.example.Blank is expected in its place.
    const std::string blank = entries.tree.file("data-dir/applications/org.example.Blank.desktop",
                                                test::TerminalEntries::entry("\\s\\s", "blank"));  // two escaped spaces
    // Has the same file name as Konsole's entry, and so the same id, but lies in another
    // applications folder.
    const std::string shadowed = entries.tree.file("data-dir/applications/org.kde.konsole.desktop",
                                                   test::TerminalEntries::entry("Old Konsole", "konsole"));
    // Taken after the entries above have been written, and shared by all the cases.
    const MimeApplications::Environment environment = MimeApplications::Environment::current();
    const struct {
        std::string path;
        // Empty when the path must not be accepted.
        std::optional<TerminalApplication> read;
    } cases[] = {
        {entries.konsole, TerminalApplication {QStringLiteral("org.kde.konsole"), QStringLiteral("Konsole")}},
        {blank, TerminalApplication {QStringLiteral("org.example.Blank"), QStringLiteral("org.example.Blank")}},
        // The user's entry of the same id is the one that counts.
        {shadowed, std::nullopt},
        {entries.outside, std::nullopt},
        {entries.dataDir + "/applications", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalApplication::entry(c.path, environment), c.read) << c.path;
}

} // namespace
