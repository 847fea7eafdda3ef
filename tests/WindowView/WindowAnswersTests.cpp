#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserStatus.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneStatus.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SettingsWrites.h"
#include "WindowFixture.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/StatusBarController.h"
#include "WindowView/WindowChrome.h"
#include "WindowView/WindowPaneEvents.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <climits>
#include <cstdlib>

namespace vf {
namespace {

using test::realFolder;
using test::waitUntil;

class WindowAnswersTest : public test::WindowFixture {
protected:
    std::unique_ptr<BrowserWindowController> open(URL location, std::optional<URL> second = std::nullopt)
    {
        auto controller = std::make_unique<BrowserWindowController>(std::move(location), std::nullopt,
                                                                    std::move(second), services);
        controller->page().showWindow();
        QApplication::processEvents();
        return controller;
    }

    static bool listed(Pane& pane)
    {
        return waitUntil([&] {
            return pane.browser().loading().isLoaded && !pane.browser().loading().hasPartialListing;
        });
    }

    // Visits counted per folder path, as stored.
    double visitsOf(const URL& folder)
    {
        const auto data = visitsDefaults.data(QLatin1String(Frecency::key));
        if (!data)
            return 0;
        const QJsonObject all = QJsonDocument::fromJson(*data).object();
        return all.value(QString::fromStdString(folder.path())).toObject().value(QLatin1String("count")).toDouble();
    }
};

// The read of A/b lands in A (b is a link back to A): the pane is in A now, counts one visit of A
// and remembers A as the last location; Back no longer leads to the A it already shows.
TEST_F(WindowAnswersTest, AReadLandingElsewhereMovesThePaneThereAndCountsThatVisitOnce)
{
    const URL a = realFolder(tree.folder("A"));
    tree.file("A/inside.txt", "x");
    tree.symlink("A/b", ".");
    const URL start = realFolder(tree.folder("start"));
    auto window = open(start);
    Pane& pane = window->pane();
    ASSERT_TRUE(listed(pane));
    window->go(Destination::folder(a));
    ASSERT_TRUE(listed(pane));
    const double visitsBefore = visitsOf(a);

    const URL asked = a.appendingPathComponent("b", true);
    window->go(Destination::folder(asked));
    ASSERT_TRUE(waitUntil([&] { return pane.destination() == Destination::folder(a); }));
    ASSERT_TRUE(listed(pane));
    EXPECT_EQ(pane.location(), a);
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(start)}) << "the A before b is dropped";
    EXPECT_EQ(visitsOf(a), visitsBefore + 1);
    EXPECT_EQ(prefs.lastLocation(), a);
    EXPECT_FALSE(pane.countsVisitOnLanding);

    // A reload of the same folder lands again, but counts nothing more.
    pane.browser().reads().refresh(false);
    // The new listing ends on its threads and lands through this thread's queue.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(visitsOf(a), visitsBefore + 1);
}

// A landing changes the last location and the visit ranking; their files are written by the
// settings writer, never on the GUI thread, where a sync can stall every navigation.
TEST_F(WindowAnswersTest, ALandingWritesNoSettingsOnTheGuiThread)
{
    const URL a = realFolder(tree.folder("A"));
    test::SettingsWrites writes;
    auto window = open(realFolder(tree.folder("start")));
    Pane& pane = window->pane();
    ASSERT_TRUE(listed(pane));
    window->go(Destination::folder(a));
    ASSERT_TRUE(listed(pane));
    EXPECT_EQ(prefs.lastLocation(), a);

    // The writer brings both files up to date with what the landing left in memory.
    const QString visitsSuite = QString::fromStdString(tree.path("visits"));
    const auto stored = [](const QString& suite) {
        QFile file(UserDefaults::fileForDomain(suite));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    };
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject last = stored(suite).value(QLatin1String("lastLocation")).toObject();
        return last.value(QLatin1String("string")).toString() == QString::fromStdString(a.path())
               && stored(visitsSuite).contains(QLatin1String(Frecency::key));
    }));
    const Qt::HANDLE gui = QThread::currentThreadId();
    ASSERT_FALSE(writes.all().empty());
    for (const auto& report : writes.all()) {
        SCOPED_TRACE(report.file.toStdString());
        EXPECT_NE(report.thread, gui);
        EXPECT_TRUE(report.succeeded);
    }
}

TEST_F(WindowAnswersTest, ALandingReportForAPaneThatMovedOnChangesNothing)
{
    const URL a = folder("A"), b = folder("B");
    auto window = open(a);
    Pane& pane = window->pane();
    ASSERT_TRUE(listed(pane));
    window->go(Destination::folder(b), nullptr, std::nullopt, true, false);
    const auto back = pane.history.back;
    window->paneEvents().browserLandedAt(pane.browser(), URL::fileURL("/", true), a);
    EXPECT_EQ(pane.destination(), Destination::folder(b));
    EXPECT_EQ(pane.history.back, back);
}

TEST_F(WindowAnswersTest, TheStatusLineFollowsTheActivePaneAndItsSelection)
{
    const URL shown = folder("shown");
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        tree.file(std::string("shown/") + name, "12345");
    tree.folder("shown/sub");
    auto window = open(shown);
    Pane& pane = window->pane();
    ASSERT_TRUE(listed(pane));
    ElidedLabel* label = window->split().status()->status()->label();
    ASSERT_TRUE(waitUntil([&] { return pane.browser().loading().volumeSpace.has_value(); }));
    window->chrome().refreshStatus();
    const QString separator = QStringLiteral("  \u00B7  ");
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("4 items") + separator)) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral(" free"))) << label->text().toStdString();
    EXPECT_EQ(label->toolTip(), pane.browser().status().volumeSpaceDescription().value_or(QString()));

    // Two files of 5 bytes: their sum once selected. A selected folder hides the sum until its
    // size is measured, then counts (an empty one adds nothing).
    pane.browser().select({shown.appendingPathComponent("one.txt"), shown.appendingPathComponent("two.txt")}, false);
    ASSERT_TRUE(waitUntil([&] { return label->text().contains(QStringLiteral("2 selected, 10 bytes")); }))
        << label->text().toStdString();
    pane.browser().select({shown.appendingPathComponent("one.txt"), shown.appendingPathComponent("sub", true)}, false);
    ASSERT_TRUE(waitUntil([&] {
        return label->text().contains(QStringLiteral("2 selected") + separator)
            || label->text().contains(QStringLiteral("2 selected, 5 bytes") + separator);
    })) << label->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return label->text().contains(QStringLiteral("2 selected, 5 bytes") + separator); }))
        << label->text().toStdString();
}

TEST_F(WindowAnswersTest, WithTwoPanesEachStripShowsItsOwnStatusAndTabMovesBetweenThem)
{
    const URL left = folder("left"), right = folder("right");
    tree.file("left/a.txt");
    tree.file("right/a.txt");
    tree.file("right/b.txt");
    auto window = open(left, right);
    Pane& first = *window->panes()[0];
    Pane& second = *window->panes()[1];
    ASSERT_TRUE(listed(first));
    ASSERT_TRUE(listed(second));
    window->chrome().refreshStatus();
    EXPECT_FALSE(window->split().status()->isVisibleTo(window->window()));
    EXPECT_TRUE(first.host().status()->label()->text().startsWith(QStringLiteral("1 item")));
    EXPECT_TRUE(second.host().status()->label()->text().startsWith(QStringLiteral("2 items")));

    first.browser().outline()->setFocus();
    QTest::keyClick(first.browser().outline(), Qt::Key_Tab);
    EXPECT_EQ(&window->pane(), &second);
    EXPECT_TRUE(second.browser().outline()->hasFocus());
}

TEST_F(WindowAnswersTest, OpeningAFolderFromTheListGoesThereRecordingHistory)
{
    const URL top = folder("top");
    const URL inner = folder("top/inner");
    auto window = open(top);
    Pane& pane = window->pane();
    ASSERT_TRUE(waitUntil([&] { return pane.browser().model().rowCount() == 1; }));
    window->paneEvents().browserNavigateTo(pane.browser(), inner);
    EXPECT_EQ(pane.destination(), Destination::folder(inner));
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(top)});
}

} // namespace
} // namespace vf
