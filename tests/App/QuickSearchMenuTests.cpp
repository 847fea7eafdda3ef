// The program's menu outside its windows (the tray icon's, the launcher's actions) and the
// command line that reaches the quick search.
#include "App/AppQuickSearch.h"
#include "App/Launch.h"
#include "App/LaunchArguments.h"
#include "NativeParts.h"
#include "Palette/DockMenu.h"
#include "Palette/DockSearch.h"
#include "Platform/DesktopEntry.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;

// Checks the menus outside the windows by building them, triggering their actions and reading what
// follows, then checks the same commands as they arrive from a command line. The dock tests need
// no running program, since the menu works through callbacks set on it, while the tray tests take
// theirs from the fixture's delegate. The launch tests pass arguments through
// LaunchArguments::parse and Launch::request, then compare the desktop entry's Exec lines with
// those options. The helper here flattens a menu into its texts, a dash for a separator, so that
// order and grouping compare as one list.
QStringList titles(const QMenu& menu)
{
    QStringList shown;
    for (const QAction* action : menu.actions())
        shown << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return shown;
}

TEST(DockMenu, WithoutFavouritesItHoldsNewWindowAndRecentsOnly)
{
    int windows = 0;
    int recents = 0;
    DockMenu dock;
    // With no favourites the separator goes too, not just the submenu: the menu must come down to
    // exactly two titles.
    dock.favorites = [] { return std::vector<Place> {}; };
    dock.newWindow = [&] { ++windows; };
    dock.recents = [&] { ++recents; };
    // The built menu belongs to the caller, so the test has to delete it.
    const std::unique_ptr<QMenu> menu(dock.build());
    EXPECT_EQ(titles(*menu), (QStringList {QStringLiteral("New Window"), QStringLiteral("Recents")}));
    EXPECT_EQ(menu->actions()[0]->objectName(), QStringLiteral("newWindow:"));
    EXPECT_EQ(menu->actions()[1]->objectName(), QStringLiteral("goRecents:"));
    // Each counter must end at 1, which shows that an action runs its own callback and runs it
    // once.
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(recents, 1);
}

TEST(DockMenu, FavouritesComeInASubmenuWithTheirPathsAsToolTips)
{
    // The second path holds an ampersand, a space and angle brackets; it must reach openFolder
    // unchanged although the title is escaped for display.
    const std::vector<Place> places = {
        {QStringLiteral("Home"), URL::fileURL("/home/u", true), QStringLiteral("house"), false, std::nullopt},
        // A symbol no catalogue knows: no image, the folder still opens.
        {QStringLiteral("R&D"), URL::fileURL("/srv/r&d <x>", true), QStringLiteral("no.such.symbol"), false, std::nullopt},
    };
    std::vector<std::string> opened;
    DockMenu dock;
    dock.favorites = [&] { return places; };
    dock.openFolder = [&](const URL& url) { opened.push_back(url.path()); };
    const std::unique_ptr<QMenu> menu(dock.build());
    EXPECT_EQ(titles(*menu), (QStringList {QStringLiteral("New Window"), QStringLiteral("Recents"), QStringLiteral("—"),
                                           QStringLiteral("Favorites")}));
    // menu() is null for an action without a submenu, so the check comes before the first use.
    QMenu* favorites = menu->actions().back()->menu();
    ASSERT_NE(favorites, nullptr);
    ASSERT_EQ(favorites->actions().size(), 2);
    EXPECT_EQ(favorites->actions()[0]->toolTip(), QStringLiteral("/home/u"));
    // The "&" shows as itself, not as a mnemonic.
    EXPECT_EQ(favorites->actions()[1]->text(), QStringLiteral("R&&D"));
    EXPECT_TRUE(favorites->actions()[1]->icon().isNull());
    // Triggered in menu order, so the opened paths must come in the order of the places.
    for (QAction* action : favorites->actions())
        action->trigger();
    EXPECT_EQ(opened, (std::vector<std::string> {"/home/u", "/srv/r&d <x>"}));
}

class TrayMenuTest : public test::ProgramFixture {};

TEST_F(TrayMenuTest, QuickSearchComesFirstAndQuitLastAndTheFirstOpensTheSearch)
{
    AppQuickSearch& quick = delegate->quickSearch();
    const std::unique_ptr<QMenu> menu(quick.buildTrayMenu());
    const QStringList shown = titles(*menu);
    // Comes before front() and back(), which need a list that is not empty. Separators count as
    // entries here, and five is a lower bound that leaves room for more.
    ASSERT_GE(shown.size(), 5);
    EXPECT_EQ(shown.front(), QStringLiteral("Quick Search…"));
    EXPECT_EQ(shown.back(), QStringLiteral("Quit VellFiles"));
    EXPECT_TRUE(shown.contains(QStringLiteral("New Window")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Recents")));
    menu->actions().front()->trigger();
    EXPECT_TRUE(waitUntil([&] { return quick.search().isShown(); }));
    quick.search().hide();
}

TEST_F(TrayMenuTest, TheSettingSwitchesTheIconAndNothingFailsWithoutATray)
{
    AppQuickSearch& quick = delegate->quickSearch();
    quick.setQuickSearchInTray(true);
    EXPECT_TRUE(services.preferences().dockSearch());
    // The icon object and its menu must exist even where the desktop has no tray, so visibility is
    // not asked for while the setting is on.
    ASSERT_NE(quick.trayIcon(), nullptr);
    EXPECT_EQ(quick.trayIcon()->contextMenu(), quick.trayMenu());
    quick.setQuickSearchInTray(false);
    EXPECT_FALSE(services.preferences().dockSearch());
    EXPECT_FALSE(quick.trayIcon()->isVisible());
}

TEST(QuickSearchLaunch, TheLauncherActionsBecomeTheirRequests)
{
    using Kind = InstanceChannel::Kind;
    // Words after the search option become one argument joined by spaces: foo and bar arrive as
    // "foo bar". Without text the list is empty rather than holding one empty string.
    const struct {
        const char* name;
        std::vector<std::string_view> arguments;
        Kind kind;
        std::vector<std::string> handed;
    } cases[] = {
        {"search with text", {"--search", "foo", "bar"}, Kind::search, {"foo bar"}},
        {"search without text", {"--search"}, Kind::search, {}},
        {"the short search option", {"-s", "foo", "bar"}, Kind::search, {"foo bar"}},
        {"the text may look like an option", {"--search", "--recents"}, Kind::search, {"--recents"}},
        {"new window", {"--new-window"}, Kind::newWindow, {}},
        {"recents", {"--recents"}, Kind::recents, {}},
        {"nothing", {}, Kind::reopen, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchArguments::Parsed parsed = LaunchArguments::parse(c.arguments, "/w");
        // Search words such as foo must not be taken for files in the working folder.
        EXPECT_TRUE(parsed.files.empty());
        const InstanceChannel::Request request = Launch::request(parsed, "/w");
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.arguments, c.handed);
    }
}

TEST(QuickSearchLaunch, TheShippedDesktopEntryOffersTheThreeActionsAndValidates)
{
    QFile file(QStringLiteral(VF_DESKTOP_ENTRY));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The line breaks at both ends pin the whole line, so another action or a different order
    // fails.
    EXPECT_TRUE(text.contains("\nActions=new-window;recents;quick-search;\n"));
    // Each group is matched as one block: header, name and command must follow one another
    // directly.
    for (const char* group : {"[Desktop Action new-window]\nName=New Window\nExec=vellfiles --new-window\n",
                              "[Desktop Action recents]\nName=Recents\nExec=vellfiles --recents\n",
                              "[Desktop Action quick-search]\nName=Quick Search\nExec=vellfiles --search\n"}) {
        SCOPED_TRACE(group);
        EXPECT_TRUE(text.contains(group));
    }
    // Looked up last, so the text checks above have run even where the missing tool skips the
    // rest.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is missing (Debian desktop-file-utils, installed by scripts/setup)";
    QProcess process;
    // One stream for both outputs, so a failure message shows whatever the validator wrote.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(validator, {QStringLiteral(VF_DESKTOP_ENTRY)});
    ASSERT_TRUE(process.waitForFinished(30'000));
    const QString output = QString::fromLocal8Bit(process.readAll());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("error:"))) << output.toStdString();
}

} // namespace
} // namespace vf
