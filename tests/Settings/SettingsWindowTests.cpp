// The settings window: which pane a setting opens, what reveal leaves alone, and the pane height
// for the screen.
#include "Settings/SettingsWindowController.h"

#include "Settings/SettingsFocus.h"
#include "Settings/SettingsPaneView.h"
#include "SettingsFixture.h"

#include <QAction>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace vf;

namespace {

class SettingsWindowTest : public ::testing::Test, public test::SettingsFixture {
protected:
    bool ringed(SettingID id) const
    {
        const auto* row = controller.window()->findChild<QWidget*>(SettingsFocus::objectName(id));
        const auto* ring = row ? row->findChild<QWidget*>("VellFiles.SettingRing") : nullptr;
        return ring && ring->isVisible();
    }

    SettingsWindowController controller {parts()};
};

TEST(SettingsWindowHeight, ThePaneTakesTheScreenLessTheChromeWithinItsLimits)
{
    const struct {
        int available, chrome, pane;
    } cases[] = {{300, 52, 248}, {200, 52, 240}, {1400, 52, 520}, {572, 52, 520}, {571, 52, 519}};
    for (const auto& c : cases)
        EXPECT_EQ(SettingsWindowController::paneHeight(c.available, c.chrome), c.pane) << c.available;
}

TEST_F(SettingsWindowTest, TheToolbarHasTheGeneralTabAndTheTitleIsItsTitle)
{
    const QList<QAction*> tabs = controller.toolBar()->actions();
    // The panes' order; each tab takes its place in it.
    const QStringList order {"general", "search", "terminal", "appearance", "shortcuts"};
    const QStringList titles {"General", "Search & Index", "Terminal", "Appearance", "Shortcuts"};
    QStringList pages;
    for (const QAction* tab : tabs) {
        const QString page = tab->data().toString();
        ASSERT_TRUE(order.contains(page)) << page.toStdString();
        EXPECT_EQ(tab->text(), titles[order.indexOf(page)]);
        if (!pages.isEmpty()) {
            EXPECT_GT(order.indexOf(page), order.indexOf(pages.last())) << page.toStdString() << " out of order";
        }
        pages.append(page);
    }
    for (const char* page : {"general", "terminal", "shortcuts"})
        EXPECT_TRUE(pages.contains(QLatin1String(page))) << page;
    EXPECT_EQ(tabs[0]->data().toString(), "general");
    EXPECT_TRUE(tabs[0]->isChecked());
    EXPECT_EQ(controller.window()->windowTitle(), "General");
    auto* pane = controller.window()->findChild<SettingsPaneView*>();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->widget()->width(), SettingsPaneView::width);
    EXPECT_LE(pane->sizeHint().height(), SettingsRoom::largest);
}

TEST_F(SettingsWindowTest, RevealWithoutPresentingPublishesTheRequestAndKeepsAClosedWindowClosed)
{
    controller.reveal(SettingID::reopenWindows, false);
    EXPECT_FALSE(controller.window()->isVisible());
    ASSERT_TRUE(controller.settingsFocus().request());
    EXPECT_EQ(controller.settingsFocus().request()->entry.id, SettingID::reopenWindows);
    EXPECT_EQ(controller.selectedPage(), SettingsPage::general);

    controller.reveal(SettingID::verifyCopies, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ringed(SettingID::verifyCopies); }));
    EXPECT_FALSE(ringed(SettingID::reopenWindows));
    QWidget* row = controller.settingsFocus().anchor(SettingID::verifyCopies);
    ASSERT_NE(row, nullptr);
    // The pane that holds the row; other panes scroll too.
    QScrollArea* area = nullptr;
    for (QWidget* up = row->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<SettingsPaneView*>(up);
    ASSERT_NE(area, nullptr);
    const QPoint inView = row->mapTo(area->viewport(), QPoint(0, 0));
    EXPECT_GE(inView.y(), 0) << "scrolled to the row";
    EXPECT_LE(inView.y() + row->height(), area->viewport()->height());

    controller.window()->close();
    EXPECT_FALSE(controller.settingsFocus().request()) << "closing drops the request";
}

TEST_F(SettingsWindowTest, SettingsOfOtherWindowsOrMissingPanesLeaveTheWindowAlone)
{
    for (const SettingID id : {SettingID::folderSort, SettingID::rebuildIndex, SettingID::colorTheme}) {
        controller.reveal(id, true);
        EXPECT_FALSE(controller.window()->isVisible()) << SettingIDs::rawValue(id).toStdString();
        EXPECT_FALSE(controller.settingsFocus().request()) << SettingIDs::rawValue(id).toStdString();
    }
}

TEST_F(SettingsWindowTest, RevealingTheTerminalOrShortcutsSettingSelectsItsPaneAndTitle)
{
    const struct {
        SettingID id;
        SettingsPage page;
        const char* title;
    } cases[] = {{SettingID::terminalApp, SettingsPage::terminal, "Terminal"},
                 {SettingID::shortcuts, SettingsPage::shortcuts, "Shortcuts"},
                 {SettingID::hiddenFiles, SettingsPage::general, "General"}};
    for (const auto& c : cases) {
        controller.reveal(c.id, false);
        EXPECT_EQ(controller.selectedPage(), c.page) << c.title;
        EXPECT_EQ(controller.window()->windowTitle(), c.title);
        ASSERT_TRUE(controller.settingsFocus().request());
        EXPECT_EQ(controller.settingsFocus().request()->entry.id, c.id);
        EXPECT_NE(controller.settingsFocus().anchor(c.id), nullptr) << c.title << ": the row is the anchor";
    }
}

TEST_F(SettingsWindowTest, ShowingAVisibleWindowDoesNotMoveIt)
{
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    const QPoint moved = controller.window()->pos() + QPoint(37, 21);
    controller.window()->move(moved);
    controller.show();
    EXPECT_EQ(controller.window()->pos(), moved);
    controller.window()->close();
}

} // namespace
