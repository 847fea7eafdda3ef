// The language section: the offered languages are English and the translations found (a real
// .qm made by lrelease), each named in its own language and the user's; a choice is stored at
// once and offers a restart.
#include "Settings/LanguageSection.h"

#include "Prefs/Prefs.h"
#include "SettingsFixture.h"
#include "TestSupport/ChildRun.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace vf;

namespace {

// Paths from the temporary tree arrive as std::string bytes. They are decoded as file names, so a
// path means the same file to Qt as to the code that created it.
QString qs(const std::string& text)
{
    return QFile::decodeName(QByteArray::fromStdString(text));
}

// Qt's lrelease: beside Qt's own programs, else on the PATH.
QString lrelease()
{
    // The copy that belongs to the Qt in use is tried first. The PATH lookup gives an empty string
    // when it finds nothing, and SetUp() takes that as the sign to skip.
    const QString beside = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lrelease");
    if (QFile::exists(beside))
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("lrelease"));
}

// A German translation of two of the section's texts.
constexpr char germanSource[] = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>vf::LanguageSection</name>
    <message><source>Language</source><translation>Sprache</translation></message>
    <message><source>System Default</source><translation>Systemstandard</translation></message>
</context>
</TS>
)";

// Sets the user's locale for one test.
class UserLocale {
public:
    // The members are initialised before this body runs, so m_before already holds the earlier
    // default locale when the new one is set. QLocale::setDefault() works for the whole process,
    // so without the destructor the locale would leak into the next test.
    explicit UserLocale(const QString& name) { QLocale::setDefault(QLocale(name)); }
    ~UserLocale() { QLocale::setDefault(m_before); }

private:
    QLocale m_before;
};

// Builds a real German .qm in the temporary tree before each test. The tests then make a section
// over the fixture's own preference store, drive it through its picker and its restart alert, and
// read the results back from the store and the relaunch counter.
class LanguageSectionTest : public ::testing::Test, public test::SettingsFixture {
protected:
    void SetUp() override
    {
        const QString tool = lrelease();
        // A skip in SetUp() also skips the test body, so the tests can count on folder being set
        // and the .qm being there.
        if (tool.isEmpty())
            GTEST_SKIP() << "lrelease is not installed (Debian package qt6-l10n-tools)";
        folder = qs(tree.folder("translations"));
        // The source is written beside the translations folder and not into it, so the folder
        // starts with the .qm as its single file.
        const QString source = qs(tree.file("vellfiles_de.ts", germanSource));
        QProcess made;
        made.start(tool, {QStringLiteral("-silent"), source, QStringLiteral("-qm"), folder + QStringLiteral("/vellfiles_de.qm")});
        // waitForFinished() is false when the tool did not start as well as when it overran the
        // minute. The exit code has a meaning only after this has passed.
        ASSERT_TRUE(made.waitForFinished(60'000));
        ASSERT_EQ(made.exitCode(), 0) << made.readAllStandardError().toStdString();
    }

    std::unique_ptr<LanguageSection> section()
    {
        // The relaunch callback just counts, so "Restart Now" can be pressed without ending the
        // test process. It captures the fixture, which outlives the section because each test
        // holds the section in a local variable.
        auto made = std::make_unique<LanguageSection>(prefs, LanguageSection::availableLanguages(folder),
                                                      [this] { ++relaunches; });
        made->show();
        return made;
    }
    static QStringList entries(const LanguageSection& shown)
    {
        QStringList texts;
        for (int i = 0; i < shown.picker()->count(); ++i)
            texts << shown.picker()->itemText(i);
        return texts;
    }
    // The stored entry as the store holds it, not as the getter reads it.
    std::optional<QVariant> storedEntry() const
    {
        // Reads the suite's own domain, which keeps "no entry" (nullopt) apart from an entry with
        // some value. The tests for the system default rely on that difference.
        const QVariantMap domain = prefs.defaults().persistentDomain(suite);
        const auto found = domain.find(QStringLiteral("AppleLanguages"));
        return found == domain.end() ? std::nullopt : std::optional<QVariant>(*found);
    }
    // The entry picked with the keys, from the one shown.
    static void pick(LanguageSection& shown, int index)
    {
        // A key press moves the closed picker by one entry, so going from 0 to 2 takes two Down
        // presses and passes entry 1 on the way. The position is counted in "at" and not read back
        // from the picker.
        QComboBox* picker = shown.picker();
        picker->setFocus();
        int at = picker->currentIndex();
        // The index is -1 when the stored language is not offered. Home then lands on entry 0, and
        // the loops below go on from there: for entry 1 that is Home and one Down.
        if (at < 0) {
            QTest::keyClick(picker, Qt::Key_Home);
            at = 0;
            if (index == 0)
                return;
        }
        for (; at < index; ++at)
            QTest::keyClick(picker, Qt::Key_Down);
        for (; at > index; --at)
            QTest::keyClick(picker, Qt::Key_Up);
    }
    // The entry clicked in the picker's open list.
    static void clickInList(LanguageSection& shown, int index)
    {
        // Unlike the keys, a click can choose the entry that is already current. The click goes to
        // the list's viewport because item views take their mouse events there, and visualRect()
        // is in viewport coordinates.
        QComboBox* picker = shown.picker();
        picker->showPopup();
        QAbstractItemView* list = picker->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
        const QRect row = list->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        // Waits for the list to close, so that the caller looks at the section after the click has
        // been handled.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }));
    }
    static void answer(LanguageSection& shown, const QString& button)
    {
        // Buttons are found by their text. A failed assertion here ends just this helper; the
        // calling test carries on with the failure recorded.
        QMessageBox* alert = shown.restartAlert();
        ASSERT_NE(alert, nullptr);
        for (QAbstractButton* b : alert->buttons()) {
            if (b->text() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no button " << button.toStdString();
    }

    QString folder;
    // Raised by the callback given to the section in section(); stays 0 as long as no restart is
    // asked for.
    int relaunches = 0;
};

TEST_F(LanguageSectionTest, OffersTheSystemDefaultEnglishAndEachShippedTranslationByItsNames)
{
    // Set before the section is made, because the entries' names depend on the user's locale: with
    // German as the user's language, entry 2 would read "Deutsch" alone.
    UserLocale english(QStringLiteral("en_US"));
    const auto shown = section();
    EXPECT_EQ(entries(*shown), (QStringList {"System Default", "English", "Deutsch (German)"}));
    EXPECT_EQ(shown->picker()->itemData(1).toString(), "en");
    EXPECT_EQ(shown->picker()->itemData(2).toString(), "de");
    EXPECT_EQ(shown->picker()->currentIndex(), 0) << "nothing stored is the system's default";
}

TEST_F(LanguageSectionTest, EnglishComesFirstAndTheOthersByNameIgnoringCase)
{
    UserLocale english(QStringLiteral("en_US"));
    // "català" sorts before "Deutsch" only when case is ignored; the rest are not translations.
    const QString german = folder + QStringLiteral("/vellfiles_de.qm");
    // The code is taken from the file name, so copies of the German file serve as other languages.
    // The English copy checks that "en" is not listed a second time.
    for (const char* name : {"vellfiles_ca.qm", "vellfiles_fr.qm", "vellfiles_en.qm"})
        ASSERT_TRUE(QFile::copy(german, folder + QLatin1Char('/') + QLatin1String(name)));
    // Each name breaks the pattern in one place: no code, another suffix, another prefix, a space
    // in the code. The .ts file must not add a second "de" either.
    for (const char* other : {"vellfiles_.qm", "vellfiles_de.ts", "qtbase_it.qm", "vellfiles_x y.qm"})
        tree.file("translations/" + std::string(other), "x");
    EXPECT_EQ(LanguageSection::availableLanguages(folder), (QStringList {"en", "ca", "de", "fr"}));
    // English needs no file, so it is offered even for an empty folder name or a folder that does
    // not exist.
    EXPECT_EQ(LanguageSection::availableLanguages(QString()), QStringList {"en"});
    EXPECT_EQ(LanguageSection::availableLanguages(qs(tree.path("missing"))), QStringList {"en"});
}

TEST_F(LanguageSectionTest, NamesAreNativeThenInTheUsersLocaleUnlessTheyAreTheSame)
{
    // The language's own name comes first and the user's name for it follows in brackets, which
    // are dropped when both are equal: "de" is "Deutsch (German)" for en_US but plain "Deutsch"
    // for de_DE. A territory is kept in both names, with "_" and "-" accepted alike, and a code
    // without a known language, "qq", is shown as it is.
    const struct {
        const char* user;
        const char* code;
        const char* name;
    } cases[] = {
        {"en_US", "de", "Deutsch (German)"},
        {"en_US", "en", "English"},
        {"en_US", "fr", "français (French)"},
        {"en_US", "pt_BR", "português (Brasil) (Portuguese (Brazil))"},
        {"en_US", "pt-BR", "português (Brasil) (Portuguese (Brazil))"},
        {"de_DE", "de", "Deutsch"},
        {"de_DE", "en", "English (Englisch)"},
        {"en_US", "qq", "qq"},
    };
    for (const auto& c : cases) {
        UserLocale user(QString::fromLatin1(c.user));
        EXPECT_EQ(LanguageSection::name(QString::fromLatin1(c.code)), QString::fromUtf8(c.name)) << c.user << " " << c.code;
    }
}

TEST_F(LanguageSectionTest, AChoiceIsStoredAtOnceAndOffersARestart)
{
    UserLocale english(QStringLiteral("en_US"));
    const auto shown = section();
    pick(*shown, 2);
    EXPECT_EQ(prefs.language(), "de");
    // The store holds a list with one code and not a bare string, which is why the raw entry is
    // compared as well as the getter's value.
    EXPECT_EQ(storedEntry(), QVariant(QVariantList {QStringLiteral("de")}));
    QMessageBox* alert = shown->restartAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(alert->text(), "Restart VellFiles to switch languages?");
    EXPECT_EQ(alert->informativeText(), "The new language is used when VellFiles starts again.");
    QStringList buttons;
    for (QAbstractButton* b : alert->buttons())
        buttons << b->text();
    EXPECT_EQ(buttons, (QStringList {"Restart Now", "Later"}));
    EXPECT_EQ(alert->defaultButton()->text(), "Restart Now");
    EXPECT_EQ(alert->escapeButton()->text(), "Later");

    // "Later" keeps the choice for the next start and restarts nothing.
    answer(*shown, QStringLiteral("Later"));
    // The alert goes away through the event loop after the click, so its end is waited for and not
    // checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown->restartAlert() == nullptr; }));
    EXPECT_EQ(relaunches, 0);
    EXPECT_EQ(prefs.language(), "de");

    // The chosen entry again, clicked in the open list: nothing asked, nothing written.
    prefs.defaults().remove(QStringLiteral("AppleLanguages"));
    // The stored entry has just been removed directly from the store while the picker still shows
    // German. A write by the section would bring "de" back, so finding no entry proves that
    // nothing was written.
    clickInList(*shown, 2);
    EXPECT_EQ(shown->restartAlert(), nullptr);
    EXPECT_EQ(storedEntry(), std::nullopt);

    pick(*shown, 1);
    EXPECT_EQ(storedEntry(), QVariant(QVariantList {QStringLiteral("en")}));
    answer(*shown, QStringLiteral("Restart Now"));
    // The relaunch is expected as soon as the click returns; the alert's disappearance is what
    // needs the wait below.
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown->restartAlert() == nullptr; }));
}

TEST_F(LanguageSectionTest, TheSystemDefaultRemovesTheStoredLanguage)
{
    UserLocale english(QStringLiteral("en_US"));
    // Stored before the section exists, so that the picker has to take its first entry from the
    // store: German is entry 2, after the system default and English.
    prefs.setLanguage(QStringLiteral("de"));
    const auto shown = section();
    EXPECT_EQ(shown->picker()->currentIndex(), 2);
    pick(*shown, 0);
    // Choosing the system default takes the entry out of the store and does not leave an empty one
    // there; chosen() reports it as an empty code.
    EXPECT_EQ(storedEntry(), std::nullopt);
    EXPECT_EQ(shown->chosen(), "");
    ASSERT_NE(shown->restartAlert(), nullptr);
    answer(*shown, QStringLiteral("Later"));
    EXPECT_EQ(relaunches, 0);
}

TEST_F(LanguageSectionTest, AStoredLanguageThatIsNotOfferedShowsNoEntryChosen)
{
    prefs.setLanguage(QStringLiteral("ja"));
    const auto shown = section();
    // No entry is selected, but chosen() still gives the stored "ja", so opening the section does
    // not lose a language that is missing from the list.
    EXPECT_EQ(shown->picker()->currentIndex(), -1);
    EXPECT_EQ(shown->chosen(), "ja");
    pick(*shown, 1);
    EXPECT_EQ(prefs.language(), "en");
    EXPECT_NE(shown->restartAlert(), nullptr);
    answer(*shown, QStringLiteral("Later"));
}

TEST_F(LanguageSectionTest, TheChosenLanguageIsLoadedWithItsLocaleAndNamesStayUntranslated)
{
    UserLocale english(QStringLiteral("en_US"));
    {
        // The returned translators keep the language loaded and must stay alive while its texts
        // are used. The inner block ends their life on purpose, so that the text after it can be
        // checked.
        const auto translators = LanguageSection::useLanguage(QStringLiteral("de"), folder);
        ASSERT_FALSE(translators.empty());
        EXPECT_EQ(QLocale().language(), QLocale::German);
        EXPECT_EQ(QCoreApplication::translate("vf::LanguageSection", "Language"), "Sprache");
        const auto shown = section();
        EXPECT_EQ(shown->picker()->itemText(0), "Systemstandard");
        // Names are not translated: each comes from the language's own and the user's locale.
        EXPECT_EQ(shown->picker()->itemText(1), "English (Englisch)");
        EXPECT_EQ(shown->picker()->itemText(2), "Deutsch");
        // Qt's own texts are checked just when a second translator was returned, so the test also
        // passes where that one is not found.
        if (translators.size() == 2) {
            EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen") << "Qt's own texts too";
        }
    }
    EXPECT_EQ(QCoreApplication::translate("vf::LanguageSection", "Language"), "Language") << "gone with its translators";

    // English is the texts' own language: nothing to load.
    EXPECT_TRUE(LanguageSection::useLanguage(QStringLiteral("en"), folder).empty());
    // Nothing is loaded for English, yet the call leaves English as the default locale.
    EXPECT_EQ(QLocale().language(), QLocale::English);
    // This second guard saves the English default and is destroyed before the first one, so the
    // locales are put back in reverse order and the earliest one returns last.
    UserLocale german(QStringLiteral("de_DE"));
    EXPECT_TRUE(LanguageSection::useLanguage(QStringLiteral("fr"), folder).empty()) << "not shipped";
    // German was set just above, so a locale taken from the unshipped "fr" would show here.
    EXPECT_EQ(QLocale().language(), QLocale::German) << "nor is its locale taken";
}

// The system's default follows the system's languages in order (a process's own, as Qt reads
// them at start): the first one shipped wins, and an English one before it keeps the texts'
// own language.
TEST_F(LanguageSectionTest, TheSystemDefaultTakesTheFirstShippedOfTheSystemsLanguagesUnlessEnglishComesFirst)
{
    // Just German is shipped here. "fr_FR:de" skips French and loads German; "en_GB:de" stops at
    // English although German follows; "pt_BR:it" finds neither language and keeps the texts as
    // written.
    const struct {
        const char* languages;
        const char* shown;  // "Language" in the language loaded
    } cases[] = {
        {"de_DE:en", "Sprache"},
        {"fr_FR:de", "Sprache"},
        {"en_GB:de", "Language"},
        {"pt_BR:it", "Language"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.languages);
        QProcessEnvironment env;
        // The translations are beside the child's home.
        env.insert(QStringLiteral("HOME"), qs(tree.folder("home")));
        // LANGUAGE carries the list under test, and LANG gives the process an ordinary locale to
        // go with it. An empty LC_ALL or LC_MESSAGES counts as unset, so neither outranks LANG.
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QString());
        env.insert(QStringLiteral("LC_MESSAGES"), QString());
        env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(c.languages));
        // The child runs the one test named here and gets the expected word as its scenario.
        // Renaming that test means changing this string too.
        const test::ChildResult child = test::runChild(QStringLiteral("LanguageSectionInChild.DISABLED_LoadsTheSystemsLanguage"),
                                                       QString::fromLatin1(c.shown), env);
        EXPECT_TRUE(child.passed()) << child.output.toStdString();
    }
}

// The DISABLED_ prefix keeps this out of ordinary runs, and without a scenario from a parent it
// skips itself, so it is never judged against this process's own languages.
TEST(LanguageSectionInChild, DISABLED_LoadsTheSystemsLanguage)
{
    const QString shown = test::childScenario();
    if (shown.isEmpty())
        GTEST_SKIP() << "runs in the child processes of LanguageSectionTest";
    const QLocale before;
    // The empty code asks for the system default. The parent makes "home" and "translations" side
    // by side in its tree, hence the step up from HOME. The result is held in a variable because
    // the translation lasts only as long as the translators do.
    const auto translators = LanguageSection::useLanguage(QString(), qEnvironmentVariable("HOME") + QStringLiteral("/../translations"));
    // A failure prints the languages Qt read from the environment, which tells a wrong list from a
    // wrong choice.
    EXPECT_EQ(QCoreApplication::translate("vf::LanguageSection", "Language"), shown) << QLocale::system().uiLanguages().join(u' ').toStdString();
    EXPECT_EQ(QLocale(), before) << "the system's locale stays";
}

} // namespace
