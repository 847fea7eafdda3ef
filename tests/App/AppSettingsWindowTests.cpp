// The settings window in the running program: Ctrl+, opens it on General, and the palette's
// setting rows open it at their row, ringed.
#include "App/ServiceAssembly.h"
#include "Palette/CommandPalette.h"
#include "Prefs/Prefs.h"
#include "Settings/GeneralSettings.h"
#include "Settings/LanguageSection.h"
#include "Settings/PrefToggle.h"
#include "Settings/SettingsFocus.h"
#include "Settings/SettingsWindowController.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowPalette.h"

#include "LanguagePicking.h"
#include "NativeParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;

class AppSettingsWindowTest : public test::ProgramFixture {
protected:
    void TearDown() override
    {
        settings().window()->close();
        ProgramFixture::TearDown();
    }

    static SettingsWindowController& settings() { return ServiceAssembly::settingsWindow(); }

    BrowserWindowController& openOnA()
    {
        BrowserWindowController& window = delegate->openWindow(a);
        EXPECT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
        return window;
    }
    static void press(BrowserWindowController& window, const QKeySequence& keys)
    {
        QTest::keySequence(window.page().group()->windowHandle(), keys);
    }
    static bool ringed(SettingID id)
    {
        const auto* row = settings().window()->findChild<QWidget*>(SettingsFocus::objectName(id));
        const auto* ring = row ? row->findChild<QWidget*>("VellFiles.SettingRing") : nullptr;
        return ring && ring->isVisible();
    }
    // Ctrl+K, the words, and Return on the first row, which must be `title`.
    static void runFromPalette(BrowserWindowController& window, const QString& words, const QString& title)
    {
        window.page().group()->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
        CommandPalette& palette = window.palette().commandPalette();
        press(window, QKeySequence(Qt::CTRL | Qt::Key_K));
        ASSERT_TRUE(waitUntil([&] { return palette.isVisible() && palette.field()->hasFocus(); }));
        for (const QChar ch : words)
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        ASSERT_TRUE(waitUntil([&] { return palette.ranker().query == words && palette.model()->rowCount() > 0; }));
        EXPECT_EQ(palette.model()->index(0, 0).data().toString(), title);
        QTest::keyClick(palette.field(), Qt::Key_Return);
    }
};

TEST_F(AppSettingsWindowTest, CtrlCommaOpensGeneralAndThePalettesSettingRowsOpenItAtTheirRowRinged)
{
    BrowserWindowController& window = openOnA();
    press(window, QKeySequence(QStringLiteral("Ctrl+,")));
    QWidget* top = settings().window();
    ASSERT_TRUE(waitUntil([&] { return top->isVisible(); }));
    EXPECT_EQ(top->windowTitle(), "General");
    EXPECT_FALSE(settings().settingsFocus().request()) << "opened plainly, nothing ringed";

    runFromPalette(window, QStringLiteral("hidden"), QStringLiteral("Show hidden files"));
    ASSERT_TRUE(waitUntil([&] { return ringed(SettingID::hiddenFiles); }));
    EXPECT_TRUE(top->isVisible());

    // The row writes through to the store the browser windows read.
    QCheckBox* hidden = settings().general()->hiddenFilesToggle()->toggle();
    const bool before = services.preferences().showHidden();
    QTest::mouseClick(hidden, Qt::LeftButton, {}, QPoint(6, hidden->height() / 2));
    EXPECT_EQ(services.preferences().showHidden(), !before);

    top->close();
    EXPECT_FALSE(settings().settingsFocus().request());
    runFromPalette(window, QStringLiteral("reopen windows"), QStringLiteral("Reopen windows from last time"));
    ASSERT_TRUE(waitUntil([&] { return top->isVisible(); })) << "a closed window comes back at the row";
    EXPECT_TRUE(waitUntil([&] { return ringed(SettingID::reopenWindows); }));
    EXPECT_FALSE(ringed(SettingID::hiddenFiles));
    EXPECT_EQ(top->windowTitle(), "General");
}

// The language row heads the pane: a choice is stored at once and asks to restart; "Later"
// keeps the program running with the choice stored for its next start.
TEST_F(AppSettingsWindowTest, TheLanguageRowStoresTheChoiceAndAsksToRestart)
{
    Prefs& prefs = services.preferences();
    prefs.setLanguage(QString());
    BrowserWindowController& window = openOnA();
    press(window, QKeySequence(QStringLiteral("Ctrl+,")));
    QWidget* top = settings().window();
    ASSERT_TRUE(waitUntil([&] { return top->isVisible(); }));
    auto* row = top->findChild<LanguageSection*>(SettingsFocus::objectName(SettingID::language));
    ASSERT_NE(row, nullptr) << "the language row carries its anchor";
    EXPECT_EQ(row, settings().general()->languageSection());
    // Nothing ships beside the test program: English alone, the texts' own language.
    EXPECT_EQ(test::languageEntries(*row), (QStringList {"System Default", "English"}));
    EXPECT_EQ(row->picker()->currentText(), "System Default");

    ASSERT_TRUE(test::chooseLanguage(*row, QStringLiteral("English")));
    EXPECT_EQ(prefs.language(), "en");
    EXPECT_EQ(row->restartAlert()->text(), "Restart VellFiles to switch languages?");
    ASSERT_TRUE(test::answerRestart(*row, QStringLiteral("Later")));
    ASSERT_TRUE(waitUntil([&] { return !row->restartAlert(); }));
    EXPECT_FALSE(delegate->relaunchAtQuit());
    EXPECT_TRUE(top->isVisible()) << "the program goes on";

    ASSERT_TRUE(test::chooseLanguage(*row, QStringLiteral("System Default")));
    EXPECT_FALSE(prefs.defaults().persistentDomain(prefs.domainName())
                     .contains(QStringLiteral("AppleLanguages")));
    ASSERT_TRUE(test::answerRestart(*row, QStringLiteral("Later")));
    ASSERT_TRUE(waitUntil([&] { return !row->restartAlert(); }));
    EXPECT_EQ(prefs.language(), "");
}

} // namespace
} // namespace vf
