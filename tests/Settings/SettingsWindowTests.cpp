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
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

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

    // The setting's row lies wholly inside its pane's visible part.
    bool scrolledInto(SettingID id) const
    {
        QWidget* row = controller.settingsFocus().anchor(id);
        const SettingsPaneView* pane = nullptr;
        for (QWidget* w = row; w && !pane; w = w->parentWidget())
            pane = qobject_cast<const SettingsPaneView*>(w);
        if (!pane || !pane->isVisible())
            return false;
        const QPoint at = row->mapTo(pane->viewport(), QPoint(0, 0));
        return at.y() >= 0 && at.y() + row->height() <= pane->viewport()->height();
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

TEST_F(SettingsWindowTest, TheToolbarHasThePanesInOrderAndTheTitleIsTheSelectedOnes)
{
    // The window's order of its tabs.
    const QStringList order = {"general", "search", "terminal", "appearance", "shortcuts"};
    const QList<QAction*> tabs = controller.toolBar()->actions();
    // All five panes, each with its title, in the window's order.
    const QStringList titles {"General", "Search & Index", "Terminal", "Appearance", "Shortcuts"};
    ASSERT_EQ(tabs.size(), order.size());
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(tabs[i]->data().toString(), order[i]);
        EXPECT_EQ(tabs[i]->text(), titles[i]);
    }
    EXPECT_EQ(tabs[0]->data().toString(), "general");
    EXPECT_TRUE(tabs[0]->isChecked());
    EXPECT_EQ(controller.window()->windowTitle(), "General");
    auto* pane = controller.window()->findChild<SettingsPaneView*>();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->widget()->width(), SettingsPaneView::width);
    EXPECT_LE(pane->sizeHint().height(), SettingsRoom::largest);
    for (QAction* tab : tabs) {
        // The button shows the title as it is, "&" included.
        const auto* button = qobject_cast<QToolButton*>(controller.toolBar()->widgetForAction(tab));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text().replace(QLatin1String("&&"), QLatin1String("&")), tab->text());
        EXPECT_EQ(button->text().count(QLatin1Char('&')), 2 * tab->text().count(QLatin1Char('&')));
        tab->trigger();
        EXPECT_EQ(controller.window()->windowTitle(), tab->text());
        EXPECT_EQ(SettingsPages::rawValue(controller.selectedPage()), tab->data().toString());
    }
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
    EXPECT_TRUE(scrolledInto(SettingID::verifyCopies));

    controller.window()->close();
    EXPECT_FALSE(controller.settingsFocus().request()) << "closing drops the request";
}

TEST_F(SettingsWindowTest, SettingsOfOtherWindowsOrMissingPanesLeaveTheWindowAlone)
{
    // A View Options setting, and one of each page that has no tab here yet.
    std::vector<SettingID> ids = {SettingID::folderSort};
    QStringList tabs;
    for (const QAction* tab : controller.toolBar()->actions())
        tabs << tab->data().toString();
    for (const SettingEntry& entry : SettingsCatalog::entries())
        if (entry.page != SettingsPage::viewOptions && !tabs.contains(SettingsPages::rawValue(entry.page)))
            ids.push_back(entry.id);
    for (const SettingID id : ids) {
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
