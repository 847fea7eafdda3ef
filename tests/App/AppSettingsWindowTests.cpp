// The settings window in the running program: Ctrl+, opens it on General, and the palette's
// setting rows open it at their row, ringed.
#include "App/AppTheme.h"
#include "App/ServiceAssembly.h"
#include "Index/FileIndex.h"
#include "Platform/DesktopAppearance.h"
#include "Palette/CommandPalette.h"
#include "Prefs/Prefs.h"
#include "Settings/AppearanceSettings.h"
#include "Settings/GeneralSettings.h"
#include "Settings/IndexSettings.h"
#include "Settings/LanguageSection.h"
#include "Settings/PrefToggle.h"
#include "Settings/SettingsFocus.h"
#include "Settings/SettingsPaneView.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/ThemePreview.h"
#include "Theme/ColorTheme.h"
#include "Theme/NativePalette.h"
#include "Theme/ThemeStyle.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowPalette.h"

#include "LanguagePicking.h"
#include "NativeParts.h"

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QToolBar>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;

// Drives the settings window that ServiceAssembly hands out for the whole program, so its pane,
// size and state carry over from one test to the next and TearDown has to put it back. The helpers
// reach it as a user does: by keys sent to a browser window, by rows of the palette and by tabs of
// the toolbar.
class AppSettingsWindowTest : public test::ProgramFixture {
protected:
    void TearDown() override
    {
        // The one window comes back on its last pane: the next test starts on General.
        settings().toolBar()->actions().front()->trigger();
        // Closed before the base fixture takes its own parts down, since the window does not
        // belong to the fixture and would still be showing when the next test begins.
        settings().window()->close();
        ProgramFixture::TearDown();
    }

    static SettingsWindowController& settings() { return ServiceAssembly::settingsWindow(); }

    // The wait is an EXPECT because a failed ASSERT returns without a value, which a function that
    // returns a reference cannot do. Keys pressed later count on the window being active by then.
    BrowserWindowController& openOnA()
    {
        BrowserWindowController& window = delegate->openWindow(a);
        EXPECT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
        return window;
    }
    static void press(BrowserWindowController& window, const QKeySequence& keys)
    {
        // The keys go to the native window, so Qt passes them on to shortcuts and the focus widget
        // as it does typed ones. windowHandle() is null until the native window exists, so the
        // window must have been shown before.
        QTest::keySequence(window.page().group()->windowHandle(), keys);
    }
    // A missing row, a row without a ring and a hidden ring all give false. isVisible() is also
    // false for a child of a closed window, so a ring counts only while the settings window shows.
    static bool ringed(SettingID id)
    {
        const auto* row = settings().window()->findChild<QWidget*>(SettingsFocus::objectName(id));
        const auto* ring = row ? row->findChild<QWidget*>("VellFiles.SettingRing") : nullptr;
        return ring && ring->isVisible();
    }
    // Ctrl+K, the words, and Return on the first row, which must be `title`.
    static void runFromPalette(BrowserWindowController& window, const QString& words, const QString& title)
    {
        // The settings window may have taken the activation in an earlier step, and Ctrl+K has to
        // be pressed in the browser window.
        window.page().group()->activateWindow();
        // A failed ASSERT leaves this helper but not the test that called it, so callers still
        // have to wait for the result themselves.
        ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
        CommandPalette& palette = window.palette().commandPalette();
        press(window, QKeySequence(Qt::CTRL | Qt::Key_K));
        // Being visible is not enough: the characters below go to whichever widget has the focus,
        // and would land elsewhere if the field had not taken it yet.
        ASSERT_TRUE(waitUntil([&] { return palette.isVisible() && palette.field()->hasFocus(); }));
        // toLatin1() gives 0 for a character outside Latin-1, so the words passed in must stay
        // within it.
        for (const QChar ch : words)
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        // Waiting for rows alone could accept the result of a shorter text: the list for "hidde"
        // has rows before the one for "hidden" is ranked. The query must equal all the words
        // before row 0 is read.
        ASSERT_TRUE(waitUntil([&] { return palette.ranker().query == words && palette.model()->rowCount() > 0; }));
        EXPECT_EQ(palette.model()->index(0, 0).data().toString(), title);
        QTest::keyClick(palette.field(), Qt::Key_Return);
    }
    // Ctrl+, in the browser window, then a click on the toolbar's tab of the page.
    static void openTab(BrowserWindowController& window, const QString& page, const QString& title)
    {
        press(window, QKeySequence(QStringLiteral("Ctrl+,")));
        QWidget* top = settings().window();
        ASSERT_TRUE(waitUntil([&] { return top->isVisible(); }));
        QAction* tab = nullptr;
        // The tab is found by the page name in the action's data, not by its text, so that a wrong
        // title shows up as a failed check below and not as a missing tab.
        for (QAction* action : settings().toolBar()->actions())
            if (action->data().toString() == page)
                tab = action;
        ASSERT_NE(tab, nullptr) << page.toStdString();
        EXPECT_EQ(tab->text(), title);
        // Clicks the button that the toolbar made for the action instead of triggering the action,
        // so the path from the mouse is tested too.
        QTest::mouseClick(settings().toolBar()->widgetForAction(tab), Qt::LeftButton);
        // Read without a wait: the window has to switch page and title within the click itself.
        EXPECT_EQ(top->windowTitle(), title);
    }
    // The row lies wholly in the visible part of its pane.
    static bool inView(SettingID id)
    {
        QWidget* row = settings().settingsFocus().anchor(id);
        SettingsPaneView* pane = nullptr;
        // Climbs from the row to the nearest enclosing pane. A null row never enters the loop,
        // leaves pane null and ends in false below.
        for (QWidget* w = row; w && !pane; w = w->parentWidget())
            pane = qobject_cast<SettingsPaneView*>(w);
        if (!pane || !pane->isVisible())
            return false;
        // In viewport coordinates a row scrolled off the top has a negative y. A row 30 high at y
        // 280 in a viewport 300 high ends at 310, so it is cut off and does not count as in view.
        const QPoint at = row->mapTo(pane->viewport(), QPoint(0, 0));
        return at.y() >= 0 && at.y() + row->height() <= pane->viewport()->height();
    }
    static void click(QWidget* widget)
    {
        // Has to come before the next line, which reads the widget's rect().
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
};

// The colour the window paints behind its content, without its children, as "#rrggbb".
QString background(QWidget& window)
{
    // The image starts out magenta, so a window that paints no background gives "#ff00ff" and not
    // a leftover value that might resemble a theme colour. Only DrawWindowBackground is passed,
    // without DrawChildren, so the centre pixel is the window's own even where a child covers it.
    QImage image(window.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image.pixelColor(image.width() / 2, image.height() / 2).name();
}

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
    // The stored value is read first and only its reversal is checked, so the test does not depend
    // on the default.
    const bool before = services.preferences().showHidden();
    // A check box answers to clicks on its indicator and label, not on empty space beside them, so
    // the click lands 6 pixels from the left edge and not in the middle of a possibly wide widget.
    QTest::mouseClick(hidden, Qt::LeftButton, {}, QPoint(6, hidden->height() / 2));
    EXPECT_EQ(services.preferences().showHidden(), !before);

    top->close();
    // Closing has to drop the request at once, or the next plain opening would ring the old row
    // again.
    EXPECT_FALSE(settings().settingsFocus().request());
    runFromPalette(window, QStringLiteral("reopen windows"), QStringLiteral("Reopen windows from last time"));
    ASSERT_TRUE(waitUntil([&] { return top->isVisible(); })) << "a closed window comes back at the row";
    EXPECT_TRUE(waitUntil([&] { return ringed(SettingID::reopenWindows); }));
    // The ring moves: asking for a new row must take it off the row that had it before.
    EXPECT_FALSE(ringed(SettingID::hiddenFiles));
    EXPECT_EQ(top->windowTitle(), "General");
}

TEST_F(AppSettingsWindowTest, SearchAndIndexShowsTheIndexAndThePalettesSyntaxRowRingsItsHeader)
{
    BrowserWindowController& window = openOnA();
    openTab(window, QStringLiteral("search"), QStringLiteral("Search & Index"));
    auto* pane = settings().window()->findChild<IndexSettings*>();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isVisible());
    FileIndex& index = ServiceAssembly::index();
    // The index may be in whichever phase the program has reached, so the expected text is worked
    // out from its present state and not written here.
    EXPECT_EQ(pane->statusLabel()->text(), IndexSettings::statusText(index.phase(), index.itemCount()));
    // The comparison above would also hold if both texts were empty.
    EXPECT_FALSE(pane->statusLabel()->text().isEmpty());

    // Closed so that the palette's row has to bring the window back, and on this page.
    settings().window()->close();
    runFromPalette(window, QStringLiteral("search syntax"), QStringLiteral("Search Syntax"));
    QWidget* top = settings().window();
    ASSERT_TRUE(waitUntil([&] { return top->isVisible(); }));
    EXPECT_EQ(top->windowTitle(), "Search & Index");
    ASSERT_TRUE(waitUntil([&] { return ringed(SettingID::searchSyntax); }));
    EXPECT_TRUE(inView(SettingID::searchSyntax));
    QWidget* header = settings().settingsFocus().anchor(SettingID::searchSyntax);
    // The anchor is the header inside the group box, so the section's title is read from its
    // parent.
    auto* box = qobject_cast<QGroupBox*>(header->parentWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), "Search Syntax");
}

TEST_F(AppSettingsWindowTest, AppearanceTilesRethemeTheOpenWindowAndTheTextSizeFollowsTheViewMenu)
{
    BrowserWindowController& window = openOnA();
    QWidget& browser = *window.window();
    // The shell's theme, as the program runs it; no desktop bus, so the desktop is light.
    AppTheme theme(services.preferences(), services.preferences().notifications(),
                   std::make_unique<DesktopAppearance>(QDBusConnection(QStringLiteral("none"))),
                   [&] { return QList<QWidget*> {&browser, settings().window()}; });
    // Taken after the theme is built and before a tile is clicked: this is the colour the system
    // tile has to bring back.
    const QString native = background(browser);
    ASSERT_FALSE(ColorTheme::blue().isSystem()) << "the shipped catalogue has a blue theme";
    // The expected colour is looked up for the light or dark look the theme has settled on, as the
    // same theme has a surface for either.
    const QString blue = ColorTheme::blue().surface(ThemeSurfaceRole::content, theme.appearance().isDark).name();
    // If the two colours were equal, the waits below would pass without the window having changed.
    ASSERT_NE(native, blue);

    openTab(window, QStringLiteral("appearance"), QStringLiteral("Appearance"));
    auto* pane = settings().window()->findChild<AppearanceSettings*>();
    ASSERT_NE(pane, nullptr);
    ThemePreview* blueTile = settings().window()->findChild<ThemePreview*>(QStringLiteral("VellFiles.ThemePreview.blue"));
    ThemePreview* systemTile = settings().window()->findChild<ThemePreview*>(QStringLiteral("VellFiles.ThemePreview.system"));
    ASSERT_NE(blueTile, nullptr);
    ASSERT_NE(systemTile, nullptr);
    click(blueTile);
    EXPECT_TRUE(waitUntil([&] { return background(browser) == blue; })) << background(browser).toStdString();
    EXPECT_EQ(ThemeStyle::options().palette, ColorTheme::blue());
    // The tint row can be used under a colour theme and is disabled again once the system theme
    // returns, as checked after the next click.
    EXPECT_TRUE(pane->tintRow()->isEnabled());

    click(systemTile);
    EXPECT_TRUE(waitUntil([&] { return background(browser) == native; }));
    EXPECT_FALSE(pane->tintRow()->isEnabled());
    EXPECT_TRUE(ThemeStyle::options().palette.isSystem());

    // The palette's row for the tint rings it, disabled as it is under the system theme.
    settings().window()->close();
    runFromPalette(window, QStringLiteral("window tint"), QStringLiteral("Window tint"));
    ASSERT_TRUE(waitUntil([&] { return settings().window()->isVisible() && ringed(SettingID::windowTint); }));
    EXPECT_EQ(settings().window()->windowTitle(), "Appearance");
    EXPECT_TRUE(inView(SettingID::windowTint));
    EXPECT_FALSE(settings().settingsFocus().anchor(SettingID::windowTint)->isEnabled());

    // The View menu's text size command, in the browser window: the open pane follows.
    Prefs& prefs = services.preferences();
    // A known starting size: one step up from 13 must give 14 in the store, the slider, the label
    // and the sample.
    prefs.setNameTextSize(13);
    // No wait here, since the open pane has to follow the store within the call that changes it.
    ASSERT_EQ(pane->textSizeSlider()->value(), 13);
    EXPECT_EQ(pane->textSizeLabel()->text(), "13 pt");
    // The command belongs to the browser window's menu, while the settings window was the last one
    // brought up.
    window.page().group()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
    QMenu* view = test::menuNamed(window, QStringLiteral("View"));
    ASSERT_NE(view, nullptr);
    {
        test::OpenedMenu opened(*view, window.page().group());
        QAction* bigger = test::menuItem(*view, QStringLiteral("Bigger Text"));
        ASSERT_NE(bigger, nullptr);
        ASSERT_TRUE(bigger->isEnabled());
        bigger->trigger();
    }
    EXPECT_EQ(prefs.nameTextSize(), 14);
    EXPECT_EQ(pane->textSizeSlider()->value(), 14);
    EXPECT_EQ(pane->textSizeLabel()->text(), "14 pt");
    EXPECT_EQ(pane->sample()->font().pointSizeF(), 14);
    // The window outlives the test: leave it as the store will be again.
    prefs.setNameTextSize(13);
}

// The language row heads the pane: a choice is stored at once and asks to restart; "Later"
// keeps the program running with the choice stored for its next start.
TEST_F(AppSettingsWindowTest, TheLanguageRowStoresTheChoiceAndAsksToRestart)
{
    Prefs& prefs = services.preferences();
    // An empty language stands for the system's choice. Setting it first makes "System Default"
    // the current entry whatever was stored before.
    prefs.setLanguage(QString());
    BrowserWindowController& window = openOnA();
    press(window, QKeySequence(QStringLiteral("Ctrl+,")));
    QWidget* top = settings().window();
    ASSERT_TRUE(waitUntil([&] { return top->isVisible(); }));
    auto* row = top->findChild<LanguageSection*>(SettingsFocus::objectName(SettingID::language));
    ASSERT_NE(row, nullptr) << "the language row carries its anchor";
    // The anchor's name must sit on the very widget the General pane hands out, or the palette
    // would ring something else.
    EXPECT_EQ(row, settings().general()->languageSection());
    // Nothing ships beside the test program: English alone, the texts' own language.
    EXPECT_EQ(test::languageEntries(*row), (QStringList {"System Default", "English"}));
    EXPECT_EQ(row->picker()->currentText(), "System Default");

    ASSERT_TRUE(test::chooseLanguage(*row, QStringLiteral("English")));
    // Checked before the question is answered: the choice is stored by choosing, not by agreeing
    // to restart.
    EXPECT_EQ(prefs.language(), "en");
    EXPECT_EQ(row->restartAlert()->text(), "Restart VellFiles to switch languages?");
    ASSERT_TRUE(test::answerRestart(*row, QStringLiteral("Later")));
    // The alert has to be gone before the next choice, so that the second question cannot be
    // mistaken for the first.
    ASSERT_TRUE(waitUntil([&] { return !row->restartAlert(); }));
    EXPECT_FALSE(delegate->relaunchAtQuit());
    EXPECT_TRUE(top->isVisible()) << "the program goes on";

    ASSERT_TRUE(test::chooseLanguage(*row, QStringLiteral("System Default")));
    // Going back to the system's choice must remove the key, not store an empty list. The
    // program's own domain is asked, so a value from another domain cannot hide the difference.
    EXPECT_FALSE(prefs.defaults().persistentDomain(prefs.domainName())
                     .contains(QStringLiteral("AppleLanguages")));
    ASSERT_TRUE(test::answerRestart(*row, QStringLiteral("Later")));
    ASSERT_TRUE(waitUntil([&] { return !row->restartAlert(); }));
    EXPECT_EQ(prefs.language(), "");
}

} // namespace
} // namespace vf
