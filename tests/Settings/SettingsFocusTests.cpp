/*
 * Checks how a revealed setting is scrolled to, ringed and released again, on a form whose two
 * rows lie 2000 pixels apart. A reveal makes a request with a new token and rings the row at once,
 * while the scroll and the clearing timer follow through the event loop. The tests therefore wait
 * until the timer carries the request's token before they look at either. A later reveal replaces
 * the request, and clearing or the timer's end drops it together with the ring.
 */
#include "Settings/SettingsFocus.h"

#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace vf;

namespace {

// The id must have an entry in the catalog, because the result is dereferenced.
SettingEntry entryOf(SettingID id)
{
    return *SettingsCatalog::entry(id);
}

// A scrolling form with two marked rows far apart.
class SettingsFocusTest : public ::testing::Test {
protected:
    SettingsFocusTest()
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        first = new QWidget;
        first->setFixedHeight(30);
        second = new QWidget;
        second->setFixedHeight(30);
        layout->addWidget(first);
        // With this gap the form is over 2000 pixels high in a scroll area of 200, so the second
        // row starts out of sight and can be seen only after a scroll.
        layout->addSpacing(2000);
        layout->addWidget(second);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(300, 200);
        focus.mark(first, SettingID::itemInfo);
        focus.mark(second, SettingID::folderInfo);
        area.show();
    }

    // A ring counts only while it is visible, and a child is visible only if its window is, which
    // is why the constructor shows the area.
    bool ringed(QWidget* row) const
    {
        const auto* ring = row->findChild<QWidget*>("VellFiles.SettingRing");
        return ring && ring->isVisible();
    }

    // Waits until the clearing timer runs for this very request. Comparing the tokens rules out a
    // timer left from an earlier reveal, even one of the same setting.
    bool timing(SettingID id)
    {
        return QTest::qWaitFor([&] { return focus.clearingToken() && focus.request() &&
                                            focus.request()->entry.id == id &&
                                            *focus.clearingToken() == focus.request()->token; });
    }

    // Declared before the area, so the rows are destroyed first and the focus object is still
    // alive while they go.
    SettingsFocus focus;
    QScrollArea area;
    QWidget* first = nullptr;
    QWidget* second = nullptr;
};

TEST_F(SettingsFocusTest, MarkedRowsAreNamedAfterTheirSetting)
{
    EXPECT_EQ(first->objectName(), "VellFiles.Setting.itemInfo");
    EXPECT_EQ(second->objectName(), "VellFiles.Setting.folderInfo");
    EXPECT_FALSE(ringed(first));
}

TEST_F(SettingsFocusTest, ARevealScrollsToTheRowAndRingsItForThreeSeconds)
{
    focus.reveal(entryOf(SettingID::folderInfo));
    EXPECT_TRUE(ringed(second));
    ASSERT_TRUE(timing(SettingID::folderInfo));
    EXPECT_EQ(focus.clearingTimer().interval(), 3000);
    // The row's top in viewport coordinates; together with its height it must fit between 0 and
    // the viewport's height, so the whole row is in view.
    const int top = second->mapTo(area.viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + second->height(), area.viewport()->height());
    const auto* ring = second->findChild<QWidget*>("VellFiles.SettingRing");
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(ring->geometry(), second->rect());
}

TEST_F(SettingsFocusTest, ALaterRevealEndsTheEarlierRingAndItsTimer)
{
    // Short enough to wait for the ring's end below, yet long enough to meet the first timer while
    // it still runs.
    focus.setHighlightDuration(std::chrono::milliseconds(400));
    focus.reveal(entryOf(SettingID::itemInfo));
    ASSERT_TRUE(timing(SettingID::itemInfo));
    const QUuid firstToken = focus.request()->token;
    focus.reveal(entryOf(SettingID::folderInfo));
    EXPECT_FALSE(ringed(first));
    EXPECT_TRUE(ringed(second));
    // The new reveal stops the first timer at once, and the new one starts only after the scroll.
    // In between there is no token, so the old timer cannot end the new request.
    EXPECT_FALSE(focus.clearingToken());
    ASSERT_TRUE(timing(SettingID::folderInfo));
    EXPECT_NE(*focus.clearingToken(), firstToken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !focus.request(); }));
    EXPECT_FALSE(ringed(second));
}

TEST_F(SettingsFocusTest, TheSameSettingTwiceIsANewRequestWithANewTimer)
{
    focus.reveal(entryOf(SettingID::itemInfo));
    ASSERT_TRUE(timing(SettingID::itemInfo));
    // The setting is the same both times, so the token is the one thing that tells the two
    // requests apart.
    const QUuid before = *focus.clearingToken();
    focus.reveal(entryOf(SettingID::itemInfo));
    EXPECT_FALSE(focus.clearingToken());
    ASSERT_TRUE(timing(SettingID::itemInfo));
    EXPECT_NE(*focus.clearingToken(), before);
}

TEST_F(SettingsFocusTest, AZeroSizeAnchorStartsNoTimerUntilItHasASize)
{
    auto* empty = new QWidget(area.widget());
    empty->setFixedSize(0, 0);
    focus.mark(empty, SettingID::listColumns);
    focus.reveal(entryOf(SettingID::listColumns));
    // The scroll is posted; a call posted after it runs after it.
    bool passed = false;
    QTimer::singleShot(0, &focus, [&] { passed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return passed; }));
    EXPECT_FALSE(focus.clearingToken());
    EXPECT_TRUE(focus.request());
    empty->setFixedSize(40, 20);
    // Registering the row again, now that it is 40 by 20, is what lets the pending request go on
    // and start its timer.
    focus.registerAnchor(empty, SettingID::listColumns);
    EXPECT_TRUE(timing(SettingID::listColumns));
}

TEST_F(SettingsFocusTest, ClearingEndsTheRequestAndALaterAnchorWins)
{
    auto* later = new QWidget(area.widget());
    later->resize(50, 20);
    focus.registerAnchor(later, SettingID::itemInfo);
    EXPECT_EQ(focus.anchor(SettingID::itemInfo), later);
    // The first row is no longer the anchor for this setting, so taking it back must not remove
    // the later one.
    focus.unregisterAnchor(first, SettingID::itemInfo);
    EXPECT_EQ(focus.anchor(SettingID::itemInfo), later);
    focus.reveal(entryOf(SettingID::folderInfo));
    focus.clear();
    EXPECT_FALSE(focus.request());
    EXPECT_FALSE(ringed(second));
    EXPECT_FALSE(focus.clearingToken());
}

} // namespace
