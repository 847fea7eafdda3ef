/*
 * Checks that the three columns of a window and its frame keep their limits, are saved, and come
 * back in a later window. The windows of a test share one set of services and one preference
 * store, so what one window writes the next reads when it opens. That makes the order of opening,
 * saving and closing part of what is tested. Damaged values are written straight into the store,
 * and the layout must then equal the default.
 */
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/StatusBarController.h"

#include "WindowFixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitterHandle>
#include <QTest>

namespace vf {
namespace {

class SavedLayoutTest : public test::WindowFixture {
protected:
    std::unique_ptr<BrowserWindowController> open(const char* name)
    {
        auto controller = std::make_unique<BrowserWindowController>(folder(name), std::nullopt, std::nullopt, services);
        controller->page().showWindow();
        // Lets the pending show and layout events run, since the tests read sizes and frames right
        // after this returns.
        QApplication::processEvents();
        return controller;
    }

    // Centred on the screen, give or take the frame the platform adds once the window shows.
    static bool isCentred(const BrowserTabGroup& group)
    {
        const QPoint offset = group.frameGeometry().center() - group.screen()->availableGeometry().center();
        return std::abs(offset.x()) <= 4 && std::abs(offset.y()) <= 4;
    }
};

TEST_F(SavedLayoutTest, DraggingADividerKeepsEachColumnWithinItsLimits)
{
    auto window = open("home");
    MainSplitViewController& split = window->split();
    // Drags the divider after column `handle - 1` by `dx` pixels, as the user would. The handle
    // follows the drag, so each point is given where the handle is then.
    auto drag = [&](int handle, int dx) {
        // QSplitter numbers a handle by the column to its right, so handle 1 moves the sidebar's
        // edge and handle 2 the inspector's.
        QSplitterHandle* grip = split.handle(handle);
        const QPoint start = grip->mapToGlobal(grip->rect().center());
        const auto at = [&](int offset) { return grip->mapFromGlobal(start + QPoint(offset, 0)); };
        QTest::mousePress(grip, Qt::LeftButton, {}, at(0));
        QTest::mouseMove(grip, at(dx / 2));
        QTest::mouseMove(grip, at(dx));
        QTest::mouseRelease(grip, Qt::LeftButton, {}, at(dx));
    };
    struct Case {
        const char* name;
        int handle;
        int dx;
        int column;
        int expected;
    };
    // The inspector starts collapsed; each side stops at its least width and collapses when
    // dragged well past it.
    const Case cases[] = {
        {"inspector dragged out", 2, -600, 2, 440},
        {"inspector narrowed", 2, 210, 2, 240},
        {"inspector collapsed", 2, 200, 2, 0},
        {"sidebar widened", 1, 600, 0, 320},
        {"sidebar narrowed", 1, -150, 0, 180},
        {"sidebar collapsed", 1, -150, 0, 0},
        {"sidebar dragged out", 1, 600, 0, 320},
    };
    ASSERT_EQ(split.sizes()[2], 0);
    // The cases run in order on one window, each from the widths the last one left. The inspector
    // goes from 0 to its widest 440, then 440 - 210 = 230 stops at 240, then 240 - 200 = 40
    // collapses to 0. The sidebar goes from 320 to 170, which stops at 180, then to 30, which
    // collapses.
    for (const Case& c : cases) {
        drag(c.handle, c.dx);
        const QList<int> sizes = split.sizes();
        ASSERT_EQ(sizes.size(), 3);
        EXPECT_EQ(sizes[c.column], c.expected) << c.name;
        // Three widths and two handles fill the splitter exactly, so no pixels are lost or counted
        // twice.
        EXPECT_EQ(sizes[0] + sizes[1] + sizes[2] + 2 * split.handleWidth(), split.width()) << c.name;
        for (int column : {0, 2}) {
            QWidget* side = split.widget(column);
            if (sizes[column] == 0)
                EXPECT_TRUE(side->visibleRegion().isEmpty()) << c.name << ": nothing of a collapsed column shows";
            else
                EXPECT_EQ(side->width(), sizes[column]) << c.name << ": no gap beside column " << column;
        }
    }

    // The panes' column keeps its least width when the window is narrowed with both sides wide.
    drag(1, 600);
    drag(2, -600);
    // The sides' widest widths, 320 + 440, already make 760, so they have to give way for the
    // panes to keep 320.
    window->page().group()->resize(760, 420);
    QApplication::processEvents();
    EXPECT_GE(split.sizes()[1], 320);
    EXPECT_EQ(split.status()->parentWidget(), split.content()) << "the status bar spans the panes' column only";

    // A drag is written by the time the window goes, and the next window starts from it.
    drag(1, -600);
    const QList<int> dragged = split.sizes();
    window.reset();
    EXPECT_EQ(open("next")->split().sizes()[0], dragged[0]);
}

TEST_F(SavedLayoutTest, ANewWindowTakesTheWidthsLastSavedByAnyWindow)
{
    auto first = open("one");
    const QList<int> fresh = first->split().sizes();
    first->split().setSizes({300, 500, 400});
    // Read back, because QSplitter spreads the given widths over the room it really has.
    const QList<int> moved = first->split().sizes();
    // Without a difference from the default the checks below could pass even if nothing had been
    // saved.
    ASSERT_NE(moved, fresh);
    first->split().saveState();
    // The inspector shows nothing yet: every window starts with it collapsed, its width given
    // to the panes.
    const QList<int> restored {moved[0], moved[1] + moved[2], 0};
    EXPECT_EQ(open("two")->split().sizes(), restored) << "while the first window is open";
    first.reset();
    EXPECT_EQ(open("three")->split().sizes(), restored) << "after it closed";

    auto collapsed = open("four");
    collapsed->split().setSizes({0, 800, 0});
    collapsed->split().saveState();
    EXPECT_EQ(open("five")->split().sizes()[0], 0) << "a collapsed sidebar stays collapsed";

    // Another program's store over the same file (as after a relaunch) reads the same widths.
    Prefs again {std::make_shared<UserDefaults>(suite), suite};
    EXPECT_EQ(again.defaults().array(QString::fromLatin1(MainSplitViewController::autosaveName))->size(), 3);
}

TEST_F(SavedLayoutTest, DamagedSavedWidthsGiveTheDefaultLayout)
{
    const QList<int> fresh = open("fresh")->split().sizes();
    const QString key = QString::fromLatin1(MainSplitViewController::autosaveName);
    struct Case {
        const char* name;
        QVariant stored;
    };
    // The rows with lists spoil one thing each about 300, 500, 400. Three miss a limit by one
    // pixel: 321 is over the sidebar's 320, 239 under the inspector's 240 and 319 under the panes'
    // 320. The huge width is 2 to the power of 40, which does not fit in a 32-bit int.
    const Case cases[] = {
        {"bytes", QVariant(QByteArray("\xff\x00\x12garbage", 10))},
        {"a string", QVariant(QStringLiteral("300,500,400"))},
        {"too few widths", QVariant(QVariantList {qint64(300), qint64(500)})},
        {"too many widths", QVariant(QVariantList {qint64(300), qint64(500), qint64(400), qint64(1)})},
        {"a negative width", QVariant(QVariantList {qint64(-300), qint64(500), qint64(400)})},
        {"a huge width", QVariant(QVariantList {qint64(300), qint64(1) << 40, qint64(400)})},
        {"a sidebar too wide", QVariant(QVariantList {qint64(321), qint64(500), qint64(400)})},
        {"an inspector too narrow", QVariant(QVariantList {qint64(300), qint64(500), qint64(239)})},
        {"a text among them", QVariant(QVariantList {qint64(300), QStringLiteral("wide"), qint64(400)})},
        {"panes too narrow", QVariant(QVariantList {qint64(300), qint64(319), qint64(400)})},
        {"panes collapsed", QVariant(QVariantList {qint64(300), qint64(0), qint64(400)})},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(defaults->set(key, c.stored)) << c.name;
        // The window is a temporary that is gone by the end of the statement, so no window is open
        // when the next case is stored.
        EXPECT_EQ(open("again")->split().sizes(), fresh) << c.name;
    }
}

TEST_F(SavedLayoutTest, TheFrameIsSavedAndRestoredUnlessAnotherOpenWindowKeepsIt)
{
    auto first = open("one");
    BrowserTabGroup* group = first->page().group();
    EXPECT_EQ(group->frameAutosaveName(), QStringLiteral("VellFilesBrowserWindow"));
    group->resize(1000, 700);
    group->saveFrame();

    auto second = open("two");
    EXPECT_TRUE(second->page().group()->frameAutosaveName().isEmpty()) << "the name is taken";
    // A window without the name gets the default size, not the 1000 by 700 just saved.
    EXPECT_EQ(second->page().group()->size(), QSize(1240, 780));
    EXPECT_TRUE(isCentred(*second->page().group()));

    // Frees the name; the second window is still open but does not take it over, so the third gets
    // it.
    first.reset();
    auto third = open("three");
    EXPECT_EQ(third->page().group()->frameAutosaveName(), QStringLiteral("VellFilesBrowserWindow"));
    EXPECT_EQ(third->page().group()->size(), QSize(1000, 700)) << "the frame saved by the first window";
}

TEST_F(SavedLayoutTest, ADamagedSavedFrameGivesTheDefaultFrameCentred)
{
    const QString key = QString::fromLatin1(WindowPage::frameAutosaveName);
    QByteArray truncated;
    {
        auto model = open("model");
        model->page().group()->resize(900, 600);
        model->page().group()->saveFrame();
        // The start of a real frame, so it looks right at first and then stops short. The window
        // goes at the end of this block, which frees the frame's name for the cases.
        truncated = defaults->data(key).value_or(QByteArray()).left(20);
    }
    // An empty value would just repeat the empty frame case below.
    ASSERT_FALSE(truncated.isEmpty());
    struct Case {
        const char* name;
        QVariant stored;
    };
    const Case cases[] = {
        {"garbage bytes", QVariant(QByteArray("\x01\xd9\xd0\xcb\x00\x03garbage and more garbage", 30))},
        {"a cut-off frame", QVariant(truncated)},
        {"a string", QVariant(QStringLiteral("{{0, 0}, {900, 600}}"))},
        {"an empty frame", QVariant(QByteArray())},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(defaults->set(key, c.stored)) << c.name;
        // Gone at the end of each turn, so the next window can take the name and read the stored
        // frame.
        auto window = open("again");
        EXPECT_EQ(window->page().group()->size(), QSize(1240, 780)) << c.name;
        EXPECT_TRUE(isCentred(*window->page().group())) << c.name;
    }
}

} // namespace
} // namespace vf
