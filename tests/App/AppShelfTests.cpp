/*
 * Runs the program's window over a small folder and checks that the shelf, a top-level window of
 * its own, can be shown, hidden and filled from there. The fixture starts a delegate on services
 * with native windows and pane menus, then waits until the window is active and its files are
 * listed. The tests act through menus and keys, and look the shelf up among the application's
 * top-level widgets each time they need it.
 */
#include "App/AppDelegate.h"
#include "App/BrowserContextMenu.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "ShelfView/ShelfPanel.h"
#include "ShelfView/ShelfWell.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

BrowserServices::Parts partsWithMenus()
{
    BrowserServices::Parts parts;
    parts.windows = nativeBrowserWindows();
    parts.contextMenus = BrowserContextMenu::forPanes();
    return test::assembled(std::move(parts));
}

// The whole program's window, with the panes' context menus, over a folder of three files.
class AppShelfWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            tree.file(std::string("A/") + name, name);
        a = URL::fileURL(tree.path("A"), true);
        delegate = std::make_unique<AppDelegate>(services);
        ApplicationDelegate::set(delegate.get());
        controller = &delegate->openWindow(a);
        controller->window()->resize(760, 420);
        ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller->page().group()); }));
        BrowserViewController& pane = controller->pane().browser();
        // isLoaded alone does not say that the rows are there, and the tests select files by URL
        // among all three.
        ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 3; }));
    }
    void TearDown() override
    {
        // The controller is a plain pointer to a window opened by the delegate, so it is cleared
        // before the delegate goes.
        controller = nullptr;
        delegate.reset();
    }

    static ShelfPanel* shelf()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* panel = qobject_cast<ShelfPanel*>(window))
                return panel;
        }
        return nullptr;
    }
    // A shelf not made yet and a hidden one both give false, so the same wait serves the first
    // showing and later ones.
    static bool shelfShown()
    {
        const ShelfPanel* panel = shelf();
        return panel && panel->isVisible();
    }
    URL file(const char* name) const { return a.appendingPathComponent(name); }

    test::TempTree tree;
    URL a;
    BrowserServices services {partsWithMenus()};
    // Declared after the services whose preferences it refers to: members are destroyed in reverse
    // order, so those preferences still exist when it goes.
    test::KeptPrefs keptPrefs {services.preferences()};
    std::unique_ptr<AppDelegate> delegate;
    BrowserWindowController* controller = nullptr;
};

TEST_F(AppShelfWindow, WindowShelfAndItsShortcutShowAndHideTheShelf)
{
    QMenu* window = test::menuNamed(*controller, QStringLiteral("Window"));
    ASSERT_NE(window, nullptr);
    // Emitted by hand so the menu brings its items up to date without popping up. It is emitted
    // again after the trigger, before the check mark is read.
    Q_EMIT window->aboutToShow();
    QAction* item = test::menuItem(*window, QStringLiteral("Shelf"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    ASSERT_TRUE(test::waitUntil(&shelfShown));
    Q_EMIT window->aboutToShow();
    EXPECT_TRUE(item->isChecked());
    Q_EMIT window->aboutToHide();

    // Typed where the user types: the browser window keeps the keys while the shelf shows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(test::waitUntil([] { return !shelfShown(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(test::waitUntil(&shelfShown));
    EXPECT_TRUE(shelf()->well().items().empty());
}

TEST_F(AppShelfWindow, AddToShelfFromTheContextMenuAddsTheSelection)
{
    BrowserViewController& pane = controller->pane().browser();
    pane.select({file("a.txt"), file("c.txt")}, false);
    QMenu* menu = test::rightClick(pane, file("c.txt"));
    ASSERT_NE(menu, nullptr);
    // Read after the right click, which must keep both files selected because it fell on one of
    // them. The shelf is compared with this list, so it has to keep the pane's order too.
    const std::vector<URL> selected = pane.selectedURLs();
    ASSERT_EQ(selected.size(), 2u);
    QAction* add = test::menuItem(*menu, QStringLiteral("Add to Shelf"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isEnabled());
    add->trigger();
    menu->close();
    ASSERT_TRUE(test::waitUntil(&shelfShown));
    EXPECT_EQ(shelf()->well().items(), selected);
    // The same files again change nothing.
    pane.select({file("a.txt")}, false);
    QMenu* again = test::rightClick(pane, file("a.txt"));
    ASSERT_NE(again, nullptr);
    test::menuItem(*again, QStringLiteral("Add to Shelf"))->trigger();
    again->close();
    EXPECT_EQ(shelf()->well().items(), selected);
}

} // namespace
} // namespace vf
