#include "CopiesWindowFixture.h"

#include "WindowView/BrowserTabGroup.h"

#include "BrowserView/FileOutlineView.h"
#include "Platform/OneShot.h"
#include "WindowView/BrowserNavigation.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/PaneHostViewController.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace vf {
namespace {

using test::waitUntil;
using Direction = BrowserNavigation::Direction;

TEST(SwipeDirection, HorizontalMovesOnlyMirroredRightToLeft)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y;
        bool rightToLeft;
        std::optional<Direction> expected;
    };
    const Case cases[] = {
        {12, 3, false, Direction::back},
        {-12, 3, false, Direction::forward},
        {12, 3, true, Direction::forward},
        {-12, -3, true, Direction::back},
        // Mostly vertical, exactly diagonal or not finite: no swipe.
        {3, 12, false, std::nullopt},
        {5, 5, false, std::nullopt},
        {-5, 5, true, std::nullopt},
        {0, 0, false, std::nullopt},
        {nan, 0, false, std::nullopt},
        {inf, 0, false, std::nullopt},
        {4, nan, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserNavigation::swipeDirection(c.x, c.y, c.rightToLeft), c.expected) << c.x << "," << c.y;
}

class SwipeTest : public test::CopiesWindowFixture {
protected:
    void SetUp() override
    {
        CopiesWindowFixture::SetUp();
        tree.file("A/a.txt");
        tree.file("B/b.txt");
        window = open(folder("A"));
        window->page().group()->resize(900, 600);
        window->go(Destination::folder(folder("B")));
        ASSERT_TRUE(listed(window->pane(), folder("B"), 1));
    }

    QWidget* surface(Pane& pane) { return pane.browser().outline()->viewport(); }

    void wheel(QWidget* target, QPoint delta, Qt::ScrollPhase phase)
    {
        const QPointF local = QPointF(target->rect().center());
        QWheelEvent event(local, target->mapToGlobal(local), delta, delta * 4, Qt::NoButton, Qt::NoModifier, phase,
                          false);
        QApplication::sendEvent(target, &event);
    }

    // One whole touch: fingers down, moved `dx` in two steps (and `dy` alongside), lifted.
    void swipe(Pane& pane, int dx, int dy = 0, std::function<void()> midway = {})
    {
        QWidget* target = surface(pane);
        wheel(target, {}, Qt::ScrollBegin);
        wheel(target, {dx / 2, dy / 2}, Qt::ScrollUpdate);
        if (midway)
            midway();
        wheel(target, {dx - dx / 2, dy - dy / 2}, Qt::ScrollUpdate);
        wheel(target, {}, Qt::ScrollEnd);
        QApplication::processEvents();
    }

    int width(Pane& pane) { return pane.host().width(); }

    std::unique_ptr<BrowserWindowController> window;
};

TEST_F(SwipeTest, ReleasingPastHalfThePaneGoesBackOnce)
{
    Pane& pane = window->pane();
    const int w = width(pane);
    ASSERT_GT(w, 100);
    // Four tenths of the page: the pane stays.
    swipe(pane, int(w * 0.4));
    EXPECT_EQ(pane.destination(), Destination::folder(folder("B")));
    // Mostly vertical movement is a scroll, however far.
    swipe(pane, w, w + 1);
    EXPECT_EQ(pane.destination(), Destination::folder(folder("B")));
    // Forward has nothing: a leftward swipe is not taken.
    swipe(pane, -w);
    EXPECT_EQ(pane.destination(), Destination::folder(folder("B")));

    swipe(pane, (w + 1) / 2);
    EXPECT_EQ(pane.destination(), Destination::folder(folder("A")));
    EXPECT_EQ(pane.history.forward, std::vector {Destination::folder(folder("B"))});
    // Far more than a page still steps once.
    swipe(pane, -3 * w);
    EXPECT_EQ(pane.destination(), Destination::folder(folder("B")));
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(folder("A"))});
}

TEST_F(SwipeTest, AnOpeningOrEditedTextStopsTheSwipe)
{
    Pane& pane = window->pane();
    const int w = width(pane);
    auto gate = std::make_shared<OneShot<bool>>();
    std::shared_ptr<PaneTask> opening;
    swipe(pane, w, 0, [&] {
        opening = window->openFolder(nullptr, std::nullopt, test::heldOperation(gate, folder("A")), {});
    });
    EXPECT_EQ(pane.destination(), Destination::folder(folder("B")));
    pane.opening().cancel();
    // The held step ends as a real one would; the cancelled opening then delivers nothing.
    gate->answer(true);
    ASSERT_TRUE(opening && waitUntil([&] { return opening->isFinished(); }));
    EXPECT_EQ(pane.destination(), Destination::folder(folder("B")));

    QLineEdit field(window->window());
    field.show();
    field.setFocus();
    ASSERT_TRUE(waitUntil([&] { return field.hasFocus(); }));
    EXPECT_FALSE(window->navigator().gestures().canTrackSwipe(
        pane.host().mapTo(window->window()->window(), pane.host().rect().center())));
}

TEST_F(SwipeTest, TheBackButtonOverTheInactivePaneStepsThatPaneAndActivatesIt)
{
    window->dualPane().toggle(folder("A"));
    Pane& left = *window->panes().front();
    Pane& right = *window->panes().back();
    window->go(Destination::folder(folder("B")), &right);
    ASSERT_TRUE(listed(right, folder("B"), 1));
    ASSERT_EQ(&window->pane(), &left);

    QWidget* target = surface(right);
    FileOutlineView* list = right.browser().outline();
    const QPointF local = QPointF(list->visualRect(list->model()->index(0, 0)).center());
    // The press on a row selects nothing there; the release steps.
    right.browser().select({}, false);
    QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::BackButton, Qt::BackButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    EXPECT_TRUE(right.browser().selectedURLs().empty());
    QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::BackButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    EXPECT_EQ(right.destination(), Destination::folder(folder("A")));
    EXPECT_EQ(&window->pane(), &right);
    EXPECT_EQ(left.destination(), Destination::folder(folder("B")));

    QMouseEvent forward(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::ForwardButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &forward);
    EXPECT_EQ(right.destination(), Destination::folder(folder("B")));

    // Over the sidebar the button steps nothing and the click goes on.
    QWidget* sidebar = window->split().sidebar();
    const QPointF there = QPointF(sidebar->rect().center());
    QMouseEvent elsewhere(QEvent::MouseButtonRelease, there, sidebar->mapToGlobal(there), Qt::BackButton, Qt::NoButton,
                          Qt::NoModifier);
    QApplication::sendEvent(sidebar, &elsewhere);
    EXPECT_EQ(right.destination(), Destination::folder(folder("B")));
    EXPECT_EQ(left.destination(), Destination::folder(folder("B")));
    EXPECT_EQ(&window->pane(), &right);
}

} // namespace
} // namespace vf
