/*
 * Compares the table of shortcuts shown to the user with the combinations of the program's menus,
 * and checks that several ways of opening the shortcuts window lead to the same one. The table
 * test needs no window: it installs the application menu in the shortcut store and looks the
 * listed combinations up there. The window test goes through the Help item, the key, the program's
 * address and the sidebar's button, comparing the controller got the first time with the
 * delegate's after each later way.
 */
#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "App/ServiceAssembly.h"
#include "Commands/ShortcutStore.h"
#include "ShortcutsView/ShortcutReference.h"
#include "ShortcutsView/ShortcutsWindowController.h"
#include "ShortcutsView/SidebarFooterController.h"
#include "Sidebar/SidebarViewController.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/WindowPage.h"

#include "NativeParts.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Searches the direct items of the named menu, not its submenus, and gives null if there is none.
// The mnemonic mark is dropped from the menu's name, so "&Help" matches "Help", but an item's text
// must match as it stands.
QAction* menuItem(QMenuBar& bar, const QString& menu, const QString& title)
{
    for (QAction* top : bar.actions()) {
        if (!top->menu() || top->text().remove(QLatin1Char('&')) != menu)
            continue;
        for (QAction* candidate : top->menu()->actions()) {
            if (candidate->text() == title)
                return candidate;
        }
    }
    return nullptr;
}

// The table's combinations are those the program's menus give their commands, so that each
// entry follows its command's overrides.
TEST(AppShortcutsTable, EveryCombinationIsAMenuDefaultOrOnPurposeNone)
{
    ShortcutStore& store = ServiceAssembly::shortcuts();
    // Has to come before the lookups, which are answered from the commands installed here.
    store.install(MainMenu::application());
    // Keys of lists and of the tab bar, and the desktop's key that Delete Immediately answers
    // to in place of the session's Ctrl+Alt+Backspace.
    const QStringList none = {"Return", "Esc", "Space", "Tab", "Ctrl+Tab", "Ctrl+drag", "Shift+Del"};
    int combinations = 0;
    for (const ShortcutSection& section : shortcutSections()) {
        for (const Shortcut& entry : section.entries) {
            // Two or more keys make a combination, as do F5, F6 and the single keys listed in
            // `none`; other single keys are passed over. front() needs an entry to have at least
            // one key.
            const bool combination = entry.keys.size() > 1 || QStringList {"F5", "F6"}.contains(entry.keys.front())
                || none.contains(entry.keys.front());
            if (!combination)
                continue;
            ++combinations;
            QString display = entry.keys.join(QLatin1Char('+'));
            // The table may write minus as U+2212, while the store is asked with the plain hyphen
            // of "Ctrl+-".
            display.replace(QChar(0x2212), QLatin1Char('-'));
            SCOPED_TRACE(display.toStdString());
            // Works both ways: a combination outside `none` must belong to a command, and one in
            // `none` must not, so a key that gains a command fails here until it leaves the list.
            EXPECT_EQ(store.liveCombo(display).has_value(), !none.contains(display)) << entry.action;
            EXPECT_EQ(ShortcutsWindowController::liveKeys(entry.keys, store), entry.keys) << entry.action;
        }
    }
    // Guards against entries that drop out of the table or slip past the filter above. It has to
    // be changed along with the table.
    EXPECT_EQ(combinations, 62);
}

class AppShortcutsWindow : public test::ProgramFixture {};

TEST_F(AppShortcutsWindow, HelpItemItsKeyAndTheAddressShowTheOneWindow)
{
    BrowserWindowController& controller = delegate->openWindow(a);
    BrowserTabGroup* group = controller.page().group();
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(group); }));
    // The controller is made on first use, so there is none before the Help item is chosen.
    EXPECT_EQ(delegate->shortcutsWindowController(), nullptr);

    // Help ▸ Keyboard Shortcuts is enabled and shows the window with its search field focused.
    QAction* item = menuItem(*group->menuBar(), QStringLiteral("Help"), QStringLiteral("Keyboard Shortcuts"));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(qobject_cast<QMenu*>(item->parent()), nullptr);
    const test::OpenedMenu opened(*qobject_cast<QMenu*>(item->parent()), group);
    EXPECT_TRUE(item->isEnabled());
    ASSERT_TRUE(MainMenu::perform(*item));
    ShortcutsWindowController* shortcuts = delegate->shortcutsWindowController();
    ASSERT_NE(shortcuts, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shortcuts->window()->isVisible(); }));
    EXPECT_EQ(shortcuts->window()->windowTitle(), QStringLiteral("Keyboard Shortcuts"));
    // Asks the window for its own focus widget, which does not depend on the window being the
    // active one.
    EXPECT_TRUE(test::waitUntil([&] { return shortcuts->window()->focusWidget() == shortcuts->search(); }));

    // Closed, it comes back on its key, the filter kept.
    shortcuts->search()->setText(QStringLiteral("tab"));
    shortcuts->window()->close();
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(group); }));
    QTest::keySequence(group, QKeySequence(QStringLiteral("Ctrl+/")));
    ASSERT_TRUE(test::waitUntil([&] { return shortcuts->window()->isVisible(); }));
    EXPECT_EQ(delegate->shortcutsWindowController(), shortcuts);
    EXPECT_EQ(shortcuts->search()->text(), QStringLiteral("tab"));

    // The program's address: the same window, and no new browser window.
    shortcuts->window()->close();
    delegate->handle("vellfiles://shortcuts", tree.path(""));
    // No wait: the address has to be handled and the window shown before handle() returns.
    EXPECT_TRUE(shortcuts->window()->isVisible());
    EXPECT_EQ(delegate->shortcutsWindowController(), shortcuts);
    EXPECT_EQ(delegate->windowControllers().size(), 1u);

    // The button at the foot of the sidebar, under the sidebar's rows.
    shortcuts->window()->close();
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(group); }));
    SidebarFooterController* footer = controller.page().split()->sidebarFooter();
    ASSERT_NE(footer, nullptr);
    SidebarViewController* sidebar = controller.sidebar();
    ASSERT_EQ(footer->parentWidget(), sidebar->parentWidget());
    // QRect::bottom() is the last row inside, so a sidebar from 0 with height 300 ends at 299 and
    // the footer starts at 300. The shared parent checked above makes the two geometries
    // comparable.
    EXPECT_EQ(footer->geometry().top(), sidebar->geometry().bottom() + 1);
    EXPECT_EQ(footer->geometry().bottom(), footer->parentWidget()->height() - 1);
    EXPECT_EQ(footer->width(), sidebar->width());
    QTest::mouseClick(footer->button(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shortcuts->window()->isVisible(); }));
    EXPECT_EQ(delegate->shortcutsWindowController(), shortcuts);
}

} // namespace
} // namespace vf
