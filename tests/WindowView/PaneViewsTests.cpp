/*
 * Exercises the notice bar, a pane's host with its header and status strip, and the container that
 * sets hosts side by side, using real widgets in shown windows. The tests set state through public
 * calls, let the event loop run where layout is involved, and then read geometry, texts or
 * counters back. Those processEvents() calls belong to the checks, because layout and the
 * divider's centring settle in a later turn of the loop.
 */
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/NoticeBar.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneContainerViewController.h"
#include "WindowView/PaneHeaderView.h"
#include "WindowView/PaneHostViewController.h"

#include "BrowserView/BrowserViewController.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace vf {
namespace {

class PaneViewsTest : public test::WindowFixture {};

TEST(NoticeBar, ALongTextIsCutAtItsEndWhileTheButtonKeepsItsTitle)
{
    NoticeBar bar;
    const QString text = QStringLiteral("The folder “Quarterly reports” is on a server that stopped answering a while ago, "
                                        "so what it shows may be out of date");
    bar.label()->setText(text);
    bar.label()->setToolTip(text);
    bar.button()->setText(QStringLiteral("Try Again"));
    // At 360 pixels the long text cannot fit beside the button, so the label has to shorten it;
    // "Short" further down fits whole.
    bar.resize(360, NoticeBar::fixedHeight);
    bar.show();
    QApplication::processEvents();

    const QString shown = bar.label()->shownText();
    EXPECT_NE(shown, text);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The quoted name gives up its middle first and keeps the end that tells it apart; the
    // sentence's start stays.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The folder “"))) << shown.toStdString();
    // The match starts inside the quoted name and runs past its closing quote, so it holds only if
    // the end of the name and the words after it survive together.
    EXPECT_TRUE(shown.contains(QStringLiteral("rts” is on a serv"))) << shown.toStdString();
    EXPECT_EQ(bar.label()->toolTip(), text);
    EXPECT_EQ(bar.button()->text(), QStringLiteral("Try Again"));
    EXPECT_GE(bar.button()->width(), bar.button()->sizeHint().width()) << "the label gives way, not the button";
    // right() is the last pixel inside the button, so at a width of 360 it may be at most 346,
    // which leaves 13 free pixels or more beside it.
    EXPECT_LE(bar.button()->geometry().right(), bar.width() - 14);
    EXPECT_EQ(bar.height(), 34);

    bar.label()->setText(QStringLiteral("Short"));
    QApplication::processEvents();
    EXPECT_EQ(bar.label()->shownText(), QStringLiteral("Short"));
}

TEST(NoticeBar, AClickRunsTheActionWhenThereIsOneAndNothingOtherwise)
{
    NoticeBar bar;
    bar.button()->setText(QStringLiteral("Cancel"));
    bar.resize(400, NoticeBar::fixedHeight);
    bar.show();
    QApplication::processEvents();
    QTest::mouseClick(bar.button(), Qt::LeftButton);   // no action yet: nothing happens

    int runs = 0;
    // The running action assigns to the very member it was started from, so the bar has to cope
    // with that member changing during the call. The first click gives 1, the second runs the
    // replacement and gives 1 + 10 = 11.
    bar.action = [&] {
        ++runs;
        bar.action = [&] { runs += 10; };   // a new notice replaces the action while it runs
    };
    QTest::mouseClick(bar.button(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    QTest::mouseClick(bar.button(), Qt::LeftButton);
    EXPECT_EQ(runs, 11);
    bar.action = nullptr;
    // Called directly, without a click, to show that an empty action is accepted here too.
    bar.buttonClicked();
    EXPECT_EQ(runs, 11);
}

TEST_F(PaneViewsTest, TheStatusStripShowsWithATextAndGivesTheBottomBackWithout)
{
    Pane pane(folder("shown"), services);
    PaneHostViewController& host = pane.host();
    host.resize(500, 400);
    host.show();
    QApplication::processEvents();
    QWidget* paneView = pane.browser().view();
    EXPECT_FALSE(host.header()->isVisible());
    EXPECT_FALSE(host.statusBar()->isVisible());
    EXPECT_EQ(paneView->geometry(), host.rect()) << "one pane: the pane view fills the host";

    host.setStatus(QStringLiteral("3 items"), QStringLiteral("1 GB available"));
    QApplication::processEvents();
    EXPECT_TRUE(host.statusBar()->isVisible());
    EXPECT_EQ(host.statusBar()->height(), 26);
    // bottom() is the last row inside the rectangle, so adding 1 gives the first row below it: the
    // strip starts right there, with no gap and no overlap.
    EXPECT_EQ(paneView->geometry().bottom() + 1, host.statusBar()->geometry().top());
    EXPECT_EQ(host.status()->label()->text(), QStringLiteral("3 items"));
    EXPECT_EQ(host.status()->label()->toolTip(), QStringLiteral("1 GB available"));

    // Two empty values hide the strip and also clear its label, and the pane view takes the freed
    // rows back.
    host.setStatus(std::nullopt, std::nullopt);
    QApplication::processEvents();
    EXPECT_FALSE(host.statusBar()->isVisible());
    EXPECT_EQ(host.status()->label()->text(), QString());
    EXPECT_EQ(paneView->geometry(), host.rect());
}

TEST_F(PaneViewsTest, TheHeaderMarksTheActivePaneAndAClickAsksToActivate)
{
    Pane pane(folder("shown"), services);
    PaneHostViewController& host = pane.host();
    int activations = 0;
    host.onActivate = [&] { ++activations; };
    PaneHeaderView* header = host.header();
    struct Case {
        bool active;
        const char* name;
    };
    // The active case comes first, so the second pass also shows that configure() takes back the
    // highlight colour and the "focused" in the name.
    for (const Case c : {Case {true, "Downloads, focused pane"}, Case {false, "Downloads, pane"}}) {
        header->configure(QStringLiteral("Downloads"), QStringLiteral("folder"), c.active);
        EXPECT_EQ(header->isActive(), c.active);
        EXPECT_EQ(header->accessibleName(), QString::fromUtf8(c.name));
        EXPECT_EQ(header->label()->text(), QStringLiteral("Downloads"));
        EXPECT_EQ(header->underline()->palette().color(QPalette::Window),
                  c.active ? header->palette().color(QPalette::Highlight) : header->palette().color(QPalette::Mid));
    }
    host.resize(500, 400);
    host.show();
    // Shown by hand, because a host with a single pane keeps its header hidden and the click needs
    // a visible widget.
    header->show();
    QApplication::processEvents();
    EXPECT_EQ(header->height(), 30);
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_EQ(activations, 1);
}

TEST_F(PaneViewsTest, TheDividerIsCentredOnceForEachSecondPane)
{
    Pane first(folder("a"), services);
    Pane second(folder("b"), services);
    Pane third(folder("c"), services);
    PaneContainerViewController container(&first.host());
    container.resize(1001, 500);
    container.show();
    QApplication::processEvents();

    // A difference of one pixel is allowed, since the width left beside the handle may be odd.
    auto centred = [&] {
        const QList<int> sizes = container.sizes();
        return sizes.size() >= 2 && std::abs(sizes[0] - sizes[1]) <= 1;
    };
    // The second round shows that removing the second host makes the centring ready for the next
    // one.
    for (int round = 0; round < 2; ++round) {
        container.add(&second.host());
        // Sizes far from equal are set before the loop turns, so equal sizes afterwards can come
        // only from the delayed centring and not from the splitter's first layout.
        container.setSizes({700, 300});
        EXPECT_FALSE(centred()) << "the divider moves one turn later, round " << round;
        QApplication::processEvents();
        EXPECT_TRUE(centred()) << "round " << round;
        EXPECT_EQ(container.sizes()[0] + container.sizes()[1] + container.handleWidth(), container.width());
        container.remove(&second.host());
        EXPECT_EQ(container.count(), 1);
        // Without a parent the removed host is no longer among the children that the container
        // would delete with itself.
        EXPECT_EQ(second.host().parentWidget(), nullptr);
    }

    container.resize(1400, 500);
    container.add(&second.host());
    QApplication::processEvents();
    // A divider placed by hand, 900 against 499, has to stay off centre when a third host arrives.
    container.setSizes({900, 499});
    container.add(&third.host());
    QApplication::processEvents();
    EXPECT_FALSE(centred()) << "a third host does not centre the divider";
    container.remove(&third.host());
    container.remove(&third.host());   // a host that is not there
    EXPECT_EQ(container.count(), 2);
}

} // namespace
} // namespace vf
