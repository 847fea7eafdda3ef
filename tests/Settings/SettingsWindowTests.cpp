// The settings window: which pane a setting opens, what reveal leaves alone, and the pane height
// for the screen.
#include "Settings/SettingsWindowController.h"

#include "Settings/SettingsFocus.h"
#include "Settings/SettingsPaneView.h"
#include "SettingsFixture.h"
#include "TestSupport/SettingsWrites.h"
#include "TestSupport/UserWheel.h"
#include "Views/WheelFocus.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

using namespace vf;

namespace {

// Runs the real window controller over the fixture's parts. The fixture is a base class and so is
// complete before the controller member calls parts().
class SettingsWindowTest : public ::testing::Test, public test::SettingsFixture {
protected:
    bool ringed(SettingID id) const
    {
        // The row is looked up by the object name that its setting gives it. A row that is not
        // there counts as not ringed.
        const auto* row = controller.window()->findChild<QWidget*>(SettingsFocus::objectName(id));
        const auto* ring = row ? row->findChild<QWidget*>("VellFiles.SettingRing") : nullptr;
        return ring && ring->isVisible();
    }

    // The setting's row lies wholly inside its pane's visible part.
    bool scrolledInto(SettingID id) const
    {
        QWidget* row = controller.settingsFocus().anchor(id);
        const SettingsPaneView* pane = nullptr;
        // Climbs from the row to the pane that holds it. With no anchor the loop does not run, the
        // pane stays null and the answer is false.
        for (QWidget* w = row; w && !pane; w = w->parentWidget())
            pane = qobject_cast<const SettingsPaneView*>(w);
        if (!pane || !pane->isVisible())
            return false;
        const QPoint at = row->mapTo(pane->viewport(), QPoint(0, 0));
        return at.y() >= 0 && at.y() + row->height() <= pane->viewport()->height();
    }

    // Declared before the controller, so it exists before the window's controls are made and is
    // destroyed after them.
    WheelFocus wheelRule;
    SettingsWindowController controller {parts()};
};

// What a control shows: its choice, position or text.
QString shown(const QWidget& control)
{
    // The index is given with the text, so a move between two entries of the same name is still
    // seen as a change.
    if (const auto* box = qobject_cast<const QComboBox*>(&control))
        return QString::number(box->currentIndex()) + QLatin1Char(' ') + box->currentText();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(&control))
        return QString::number(slider->value());
    // What is neither a combo box nor a slider is taken to be a spin box; the caller passes just
    // the controls that WheelFocus::covers() accepts.
    return qobject_cast<const QAbstractSpinBox*>(&control)->text();
}

TEST(SettingsWindowHeight, ThePaneTakesTheScreenLessTheChromeWithinItsLimits)
{
    // The pane gets the available height less the chrome, held between 240 and 520: 300 - 52 = 248
    // is used as it is, 200 - 52 = 148 is raised to 240, and 1400 - 52 = 1348 is cut to 520. The
    // last two cases stand on either side of the upper limit.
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
        // A single "&" in a button's text would mark a shortcut letter and vanish, so it has to be
        // doubled: "Search & Index" becomes "Search && Index", two signs for one.
        EXPECT_EQ(button->text().count(QLatin1Char('&')), 2 * tab->text().count(QLatin1Char('&')));
        // Triggering the action is what a click on the tab does; the title and the selected page
        // must both follow it.
        tab->trigger();
        EXPECT_EQ(controller.window()->windowTitle(), tab->text());
        EXPECT_EQ(SettingsPages::rawValue(controller.selectedPage()), tab->data().toString());
    }
}

TEST_F(SettingsWindowTest, RevealWithoutPresentingPublishesTheRequestAndKeepsAClosedWindowClosed)
{
    // The second argument says whether to present the window. Without it the page is still
    // selected and the request waits in the focus object.
    controller.reveal(SettingID::reopenWindows, false);
    EXPECT_FALSE(controller.window()->isVisible());
    ASSERT_TRUE(controller.settingsFocus().request());
    EXPECT_EQ(controller.settingsFocus().request()->entry.id, SettingID::reopenWindows);
    EXPECT_EQ(controller.selectedPage(), SettingsPage::general);

    controller.reveal(SettingID::verifyCopies, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    // The ring shows only after the window is up, so it is waited for. The first request has been
    // replaced by then, and its ring must be gone.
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
    // Collects the settings whose page has no tab in the toolbar. View options are left out
    // because folderSort already stands for them. When each page has its tab, folderSort is the
    // one case left.
    for (const SettingEntry& entry : SettingsCatalog::entries())
        if (entry.page != SettingsPage::viewOptions && !tabs.contains(SettingsPages::rawValue(entry.page)))
            ids.push_back(entry.id);
    for (const SettingID id : ids) {
        // Presenting is asked for here, so a closed window and an empty request show that the call
        // was turned down as a whole.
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
    // The window stays closed throughout. General comes last, so it has to be selected again after
    // two other panes and is not just the page the window starts with.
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
    // An offset from wherever the window was placed, so a second placement by show() would give a
    // different position.
    const QPoint moved = controller.window()->pos() + QPoint(37, 21);
    controller.window()->move(moved);
    controller.show();
    EXPECT_EQ(controller.window()->pos(), moved);
    controller.window()->close();
}

// One notch each way over every pop-up, slider and spin box of every pane, none of them focused:
// nothing changes or is stored, the control stays unfocused, and the pane scrolls instead.
TEST_F(SettingsWindowTest, AWheelPassingOverAControlScrollsThePaneAndChangesNothing)
{
    // Made before the window is shown, so that the writes can be counted around each turn of the
    // wheel.
    test::SettingsWrites writes;
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    int met = 0;
    int scrolled = 0;
    for (QAction* tab : controller.toolBar()->actions()) {
        tab->trigger();
        SettingsPaneView* pane = nullptr;
        // The window may hold several panes; the one to test is the pane that shows after its tab
        // was triggered.
        for (auto* candidate : controller.window()->findChildren<SettingsPaneView*>())
            if (candidate->isVisible())
                pane = candidate;
        ASSERT_NE(pane, nullptr) << tab->text().toStdString();
        QScrollBar* bar = pane->verticalScrollBar();
        for (QWidget* control : pane->widget()->findChildren<QWidget*>()) {
            // Passes over what the wheel rule does not cover and what a user could not reach,
            // hidden or disabled controls.
            if (!WheelFocus::covers(control) || !control->isVisibleTo(pane->widget()) || !control->isEnabled())
                continue;
            const std::string what = tab->text().toStdString() + ": " + control->metaObject()->className() + " "
                + control->objectName().toStdString() + " showing " + shown(*control).toStdString();
            ++met;
            // A focused control is allowed to take the wheel, so focus left over from showing the
            // pane would spoil the check.
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            const QString before = shown(*control);
            // The counts before the turns are kept and compared, not expected to be zero, since
            // showing the panes may have added to them.
            const std::size_t stored = writes.all().size();
            const std::size_t notices = posted.size();
            for (int turn = 0; turn < 2; ++turn) {
                // Under the pointer again, then away from the end the pane stands at.
                pane->ensureWidgetVisible(control);
                // A negative notch raises the scroll bar's value. At its maximum the bar could not
                // move further, so the wheel is turned the other way there; this way a pane that
                // can scroll has to move in both turns.
                const int notches = bar->value() < bar->maximum() ? -1 : 1;
                const int at = bar->value();
                test::wheelAt(*control, control->rect().center(), notches);
                QApplication::processEvents();
                EXPECT_EQ(shown(*control), before) << what;
                EXPECT_FALSE(control->hasFocus()) << what;
                // A pane that fits its room has a maximum of 0 and nothing to scroll, so only the
                // control's own state is checked for it.
                if (bar->maximum() > 0) {
                    EXPECT_NE(bar->value(), at) << what << ": the pane scrolls on";
                    scrolled += bar->value() != at;
                }
            }
            EXPECT_EQ(writes.all().size(), stored) << what << ": nothing is stored";
            EXPECT_EQ(posted.size(), notices) << what;
        }
    }
    // Language, new windows' folder, return key, text size, terminal: the controls are found.
    EXPECT_GE(met, 5);
    // The scroll check above is skipped for panes that fit, so without this the test could pass
    // with no pane ever having scrolled.
    EXPECT_GT(scrolled, 0) << "some pane is taller than its room";
    controller.window()->close();
}

// A control the user has focused takes the wheel as before.
TEST_F(SettingsWindowTest, AFocusedPopUpStillTakesTheWheel)
{
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    QComboBox* returnKey = nullptr;
    // Takes the first pop-up that is visible, enabled and has at least two entries; with a single
    // entry the wheel could not change anything.
    for (auto* box : controller.general()->findChildren<QComboBox*>())
        if (box->isVisibleTo(controller.general()) && box->isEnabled() && box->count() > 1 && !returnKey)
            returnKey = box;
    ASSERT_NE(returnKey, nullptr);
    controller.window()->activateWindow();
    returnKey->setFocus();
    // Focus arrives through the event loop once the window is active. Turning the wheel earlier
    // would meet an unfocused control, which leaves the wheel to the pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return returnKey->hasFocus(); }));
    const int before = returnKey->currentIndex();
    // Turns towards the next entry, or back when the current one is the last: with three entries,
    // index 0 or 1 goes on and index 2 goes back. Either way there is an entry to move to.
    test::wheelAt(*returnKey, returnKey->rect().center(), before + 1 < returnKey->count() ? -1 : 1);
    EXPECT_NE(returnKey->currentIndex(), before);
    controller.window()->close();
}

} // namespace
