#include "App/AppDelegate.h"
#include "App/AppTheme.h"
#include "App/Launch.h"
#include "App/OnboardingSheetController.h"
#include "Platform/DesktopAppearance.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/NotificationNames.h"
#include "Platform/WindowTitleBar.h"
#include "Prefs/Prefs.h"
#include "Theme/ColorTheme.h"
#include "Theme/NativePalette.h"
#include "Theme/ThemeStyle.h"
#include "TestSupport/ChildRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "TestSupport/TestPortal.h"
#include "TestSupport/TitleBarProperties.h"
#include "WindowView/BrowserWindowController.h"

#include <QApplication>
#include <QImage>
#include <QStandardPaths>

#include <gio/gio.h>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// The colour the window paints behind its content, without its children (which bind surfaces
// of their own), as "#rrggbb".
QString background(QWidget& window)
{
    QImage image(window.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image.pixelColor(image.width() / 2, image.height() / 2).name();
}

QString themed(bool dark)
{
    return ColorTheme::blue().surface(ThemeSurfaceRole::content, dark).name();
}

QString native()
{
    return NativePalette::startup().color(QPalette::Window).name();
}

bool gnomeContrastInstalled()
{
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* a11y = schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.a11y.interface", TRUE) : nullptr;
    if (!a11y)
        return false;
    g_settings_schema_unref(a11y);
    return true;
}

// As another program (the desktop's settings) would: GSettings runs in memory for the test.
void setHighContrast(bool on)
{
    GSettings* settings = g_settings_new("org.gnome.desktop.a11y.interface");
    g_settings_set_boolean(settings, "high-contrast", on);
    g_settings_sync();
    g_object_unref(settings);
}

bool listed(const AppDelegate& delegate, std::size_t windows)
{
    if (delegate.windowControllers().size() != windows)
        return false;
    for (const BrowserWindowController* controller : delegate.windowControllers())
        if (!controller->window() || !controller->window()->isVisible())
            return false;
    return true;
}

TEST(AppThemeInChild, DISABLED_Window)
{
    if (test::childScenario() != QLatin1String("window"))
        GTEST_SKIP() << "runs in a child of AppTheme.StoredThemeFollowsTheDesktopAndTheChoice";
    test::ServedPortal portal(2);
    ASSERT_TRUE(portal.served());
    Launch::useApplicationStores();
    UserDefaults& defaults = Prefs::shared().defaults();
    // The welcome sheet would sit on the first window.
    defaults.setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    defaults.setString(QStringLiteral("colorTheme"), QStringLiteral("blue"));
    Launch::configure(*qApp);
    std::unique_ptr<AppDelegate> delegate = Launch::start();
    ASSERT_TRUE(test::waitUntil([&] { return listed(*delegate, 1); }, 30s));
    ASSERT_FALSE(ColorTheme::blue().isSystem()) << "the shipped catalogue has a blue theme";
    QWidget& first = *delegate->windowControllers().front()->window();

    // The stored choice, light: the window's background and the application's selection.
    EXPECT_EQ(ThemeStyle::options().palette, ColorTheme::blue());
    EXPECT_FALSE(delegate->theme()->appearance().isDark);
    EXPECT_EQ(background(first), themed(false));
    EXPECT_NE(background(first), native());
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), ThemeStyle::selection(true).resolve());

    // The desktop turns dark: the open window follows, and a new one is dark from the start.
    portal.change(1);
    ASSERT_TRUE(test::waitUntil([&] { return background(first) == themed(true); }, 10s));
    delegate->newWindow();
    ASSERT_TRUE(test::waitUntil([&] { return listed(*delegate, 2); }, 30s));
    EXPECT_EQ(background(*delegate->windowControllers().back()->window()), themed(true));

    // GNOME's high contrast turns on: no theme colour, the native dark background; and off again.
    // Without GNOME's schemas (gsettings-desktop-schemas) there is no such switch.
    if (gnomeContrastInstalled()) {
        const QString nativeDark = NativePalette::of(Appearance {true, true}).color(QPalette::Window).name();
        setHighContrast(true);
        ASSERT_TRUE(test::waitUntil([&] { return background(first) == nativeDark; }, 10s));
        EXPECT_TRUE(ThemeStyle::highContrast());
        setHighContrast(false);
        ASSERT_TRUE(test::waitUntil([&] { return background(first) == themed(true); }, 10s));
    }

    // The program's own "theme" preference wins over the desktop, also in the window opened dark.
    Prefs::shared().setTheme(1);
    for (BrowserWindowController* controller : delegate->windowControllers())
        EXPECT_EQ(background(*controller->window()), themed(false));

    // The settings saved the system theme: every window gets its native background back.
    defaults.setString(QStringLiteral("colorTheme"), QStringLiteral("system"));
    Prefs::shared().notifications().post(QString::fromLatin1(NotificationName::colorThemeChanged));
    for (BrowserWindowController* controller : delegate->windowControllers())
        EXPECT_EQ(background(*controller->window()), native());
    delegate.reset();
    // Not a condition: the closed windows' deferred deletions leave nothing to watch;
    // a few turns run them before the next test.
    test::spin(50ms);
}

// The whole program in a child process on a bus of its own, with the test portal answering for
// the desktop.
TEST(AppTheme, StoredThemeFollowsTheDesktopAndTheChoice)
{
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (session.isEmpty())
        GTEST_SKIP() << "dbus-run-session is needed (scripts/setup installs it)";
    test::TempTree tree;
    tree.file("home/a.txt", "a");
    QProcessEnvironment env = test::privateFolders(tree, true);
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    const test::ChildResult child =
        test::runChild(QStringLiteral("AppThemeInChild.DISABLED_Window"), QStringLiteral("window"), env,
                       {session, QStringLiteral("--config-file=") + test::privateBusConfig(tree), QStringLiteral("--")});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(AppThemeInChild, DISABLED_TitleBars)
{
    if (test::childScenario() != QLatin1String("titlebars"))
        GTEST_SKIP() << "runs in a child of AppTheme.TitleBarsFollowTheAppearanceAndTheTheme";
    ASSERT_TRUE(WindowTitleBar::isX11()) << "the parent starts this under Xvfb";
    test::ServedPortal portal(2);
    ASSERT_TRUE(portal.served());
    Launch::useApplicationStores();
    UserDefaults& defaults = Prefs::shared().defaults();
    defaults.setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    defaults.setString(QStringLiteral("colorTheme"), QStringLiteral("blue"));
    Launch::configure(*qApp);
    std::unique_ptr<AppDelegate> delegate = Launch::start();
    ASSERT_TRUE(test::waitUntil([&] { return listed(*delegate, 1); }, 30s));
    // The browser window's page sits in its tab group, the top-level window.
    QWidget& window = *delegate->windowControllers().front()->window()->window();
    ASSERT_TRUE(window.isWindow());
    const auto seen = [&] { return test::titleBarProperties(window.winId()); };
    const QString schemes = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VellFiles/color-schemes/");
    const auto expect = [&](const char* variant, const char* scheme) {
        const test::TitleBarProperties wanted {QString::fromLatin1(variant),
                                               *scheme ? schemes + QString::fromLatin1(scheme) : QString()};
        EXPECT_TRUE(test::waitUntil([&] { return seen() == wanted; }, 10s))
            << "wanted " << wanted.described() << ", seen " << seen().described();
    };

    // The stored theme in the desktop's light appearance.
    expect("light", "VellFiles-blue-light.colors");
    // Dark chosen in the settings ("theme" 2), then another theme saved.
    Prefs::shared().setTheme(2);
    expect("dark", "VellFiles-blue-dark.colors");
    defaults.setString(QStringLiteral("colorTheme"), QStringLiteral("green"));
    Prefs::shared().notifications().post(QString::fromLatin1(NotificationName::colorThemeChanged));
    expect("dark", "VellFiles-green-dark.colors");
    const QString written = schemes + QStringLiteral("VellFiles-green-dark.colors");
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QColor content = ColorTheme::green().surface(ThemeSurfaceRole::content, true);
    EXPECT_TRUE(file.readAll().contains("activeBackground=" + QByteArray::number(content.red()) + ','
                                        + QByteArray::number(content.green()) + ',' + QByteArray::number(content.blue())));
    // A second window opens with the look; the system theme gives the colours back to the desktop.
    delegate->newWindow();
    ASSERT_TRUE(test::waitUntil([&] { return listed(*delegate, 2); }, 30s));
    QWidget& second = *delegate->windowControllers().back()->window()->window();
    ASSERT_NE(&second, &window);
    EXPECT_TRUE(test::waitUntil([&] {
        return test::titleBarProperties(second.winId()) == test::TitleBarProperties {QStringLiteral("dark"), written};
    }, 10s)) << test::titleBarProperties(second.winId()).described();
    defaults.setString(QStringLiteral("colorTheme"), QStringLiteral("system"));
    Prefs::shared().notifications().post(QString::fromLatin1(NotificationName::colorThemeChanged));
    expect("dark", "");
    // Back to following the desktop, which is light.
    Prefs::shared().setTheme(0);
    expect("light", "");
    delegate.reset();
    test::spin(50ms);
}

// The program's windows on a real X server (Xvfb), their properties read by xprop.
TEST(AppTheme, TitleBarsFollowTheAppearanceAndTheTheme)
{
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (session.isEmpty() || xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "dbus-run-session, xvfb-run and xprop are needed (scripts/setup installs them)";
    test::TempTree tree;
    tree.file("home/a.txt", "a");
    QProcessEnvironment env = test::privateFolders(tree, true);
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(QStringLiteral("VF_TEST_PLATFORM"), QStringLiteral("xcb"));
    const test::ChildResult child = test::runChild(
        QStringLiteral("AppThemeInChild.DISABLED_TitleBars"), QStringLiteral("titlebars"), env,
        {xvfb, QStringLiteral("-a"), session, QStringLiteral("--config-file=") + test::privateBusConfig(tree), QStringLiteral("--")});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

} // namespace
} // namespace vf
