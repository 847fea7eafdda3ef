/*
 * Runs the updates sheet with its reading, lookup and check steps replaced, so that no tool or
 * server is involved and the test decides when a check ends. The sheet reads its applications and
 * starts their checks, each of which parks on a OneShot in Latches until release answers it. From
 * there the result travels back through the coroutine to the row and the summary. Because that
 * happens in the event loop, the tests wait for a condition after releasing instead of reading the
 * sheet at once.
 */
#include "AppUpdatesView/AppUpdatesController.h"

#include "Platform/OneShot.h"
#include "TestSupport/RunTask.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace vf {
namespace {

// Checks that wait until the test lets each go, counting how many wait at once.
struct Latches {
    // Keyed by the application's name. The pointer is shared because both this map and the
    // suspended check need the OneShot.
    std::map<QString, std::shared_ptr<OneShot<AppUpdateResult>>> waiting;
    std::vector<QString> started;
    int inFlight = 0;
    // The highest value inFlight has reached; it never goes down, so a brief excess would still
    // show at the end of a test.
    int most = 0;

    void release(const QString& name, const AppUpdateResult& result)
    {
        // A check that never started has nothing to answer, and at() would throw. The failure ends
        // this function and is reported with the name.
        ASSERT_TRUE(waiting.contains(name)) << name.toStdString();
        waiting.at(name)->answer(result);
    }
};

// Both arguments are taken by value so that they live in the coroutine's frame: the check stays
// suspended long after its caller has returned.
QCoro::Task<AppUpdateResult> latchedCheck(std::shared_ptr<Latches> latches, InstalledApp app)
{
    auto shot = std::make_shared<OneShot<AppUpdateResult>>();
    // Registered before the coroutine suspends, so as soon as a test sees the check in flight it
    // can release it.
    latches->waiting[app.name] = shot;
    latches->started.push_back(app.name);
    latches->most = std::max(latches->most, ++latches->inFlight);
    const AppUpdateResult result = co_await OneShot<AppUpdateResult>::wait(shot);
    // Reached once the check has been answered and resumed, so a count of zero means that all of
    // them have run on past their wait.
    --latches->inFlight;
    co_return result;
}

QCoro::Task<std::vector<InstalledApp>> readNames(std::vector<URL> urls)
{
    std::vector<InstalledApp> apps;
    for (const URL& url : urls) {
        InstalledApp app;
        app.url = url;
        // Keeps what comes before the first dot: app1.desktop becomes app1, the same text name(1)
        // gives, which ties a row to its latch.
        app.name = QString::fromStdString(url.lastPathComponent()).section(QLatin1Char('.'), 0, 0);
        app.source = InstalledApp::Source::itself(false);
        apps.push_back(app);
    }
    co_return apps;
}

QCoro::Task<AppUpdateCheck::Lookups> noLookups(std::vector<InstalledApp>)
{
    // Empty lookups, since the replaced check ignores them.
    co_return AppUpdateCheck::Lookups {};
}

std::vector<URL> urls(int count)
{
    std::vector<URL> made;
    // Counts from 1 while rows and results count from 0, so app3 is found in row 2.
    for (int i = 1; i <= count; ++i)
        made.push_back(URL::fileURL("/apps/app" + std::to_string(i) + ".desktop"));
    return made;
}

QString name(int i)
{
    return QStringLiteral("app%1").arg(i);
}

class AppUpdatesSheet : public ::testing::Test {
protected:
    AppUpdatesController::Steps steps()
    {
        AppUpdatesController::Steps made;
        made.read = &readNames;
        made.lookUp = &noLookups;
        // The closure holds its own reference to the latches of this moment. A test that swaps in
        // new ones must do so before it opens a sheet; the old sheet stays with the old ones.
        made.check = [latches = latches](InstalledApp app, AppUpdateCheck::Lookups, CancelToken) {
            return latchedCheck(latches, std::move(app));
        };
        return made;
    }

    std::unique_ptr<AppUpdatesController> open(int count)
    {
        auto sheet = std::make_unique<AppUpdatesController>(urls(count), steps());
        sheet->show();
        // Returns once the first checks are waiting: with five applications that is four, with
        // three it is all of them. A release before that would find no latch.
        EXPECT_TRUE(test::waitUntil([&] { return latches->inFlight == std::min(count, 4); }));
        return sheet;
    }

    std::shared_ptr<Latches> latches = std::make_shared<Latches>();
};

TEST_F(AppUpdatesSheet, AtMostFourChecksRunAndTheNextStartsWhenOneEnds)
{
    const auto sheet = open(5);
    EXPECT_EQ(latches->started, (std::vector<QString> {name(1), name(2), name(3), name(4)}));
    EXPECT_EQ(sheet->summary()->text(), QString::fromUtf8("Checking 5 apps…"));
    latches->release(name(3), AppUpdateResult::upToDate());
    // The fifth check may start only after the release above has freed a place.
    ASSERT_TRUE(test::waitUntil([&] { return latches->started.size() == 5; }));
    EXPECT_EQ(latches->started.back(), name(5));
    EXPECT_EQ(sheet->rows()[2]->status()->text(), QStringLiteral("Up to date"));
    for (int i : {1, 2, 4, 5})
        latches->release(name(i), AppUpdateResult::upToDate());
    ASSERT_TRUE(test::waitUntil([&] { return sheet->summary()->text() == QString::fromUtf8("They’re all up to date."); }));
    EXPECT_EQ(latches->most, 4);
}

TEST_F(AppUpdatesSheet, TheSummaryCountsWhatBecameKnown)
{
    const AppUpdateResult failed = AppUpdateResult::failed(QStringLiteral("Its update server couldn’t be reached."));
    // Only applications whose state became known are counted; failed ones and those without an
    // answer of their own are not. Two up to date and one failed give 2, not 3. As soon as an
    // update is available, the summary counts updates instead, and with nothing known there is
    // nothing to say.
    const struct {
        std::vector<AppUpdateResult> results;
        QString summary;   // empty: hidden
    } cases[] = {
        {{AppUpdateResult::upToDate()}, QString::fromUtf8("It’s up to date.")},
        {{AppUpdateResult::available(QStringLiteral("2.0"))}, QStringLiteral("1 update available")},
        {{AppUpdateResult::upToDate(), AppUpdateResult::upToDate(), failed},
         QStringLiteral("No updates for the 2 apps VellFiles could check.")},
        {{AppUpdateResult::upToDate(), AppUpdateResult::withSystem()}, QStringLiteral("No updates for the 1 app VellFiles could check.")},
        {{AppUpdateResult::available({}), failed, AppUpdateResult::available(QStringLiteral("3"))}, QStringLiteral("2 updates available")},
        {{failed, AppUpdateResult::withSystem(), AppUpdateResult::itself(false)}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        // The names repeat from case to case, so old latches would mix an earlier case's checks
        // with this one's.
        latches = std::make_shared<Latches>();
        const int n = int(c.results.size());
        const auto sheet = open(n);
        EXPECT_EQ(sheet->summary()->text(), n == 1 ? QString::fromUtf8("Checking…") : QString::fromUtf8("Checking %1 apps…").arg(n));
        for (int i = 0; i < n; ++i)
            latches->release(name(i + 1), c.results[std::size_t(i)]);
        // The summary is final when every row has its result, so all of them are awaited first.
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(sheet->results().begin(), sheet->results().end(), [](const auto& r) { return r.has_value(); });
        }));
        EXPECT_EQ(sheet->summary()->text(), c.summary);
        EXPECT_EQ(sheet->summary()->isVisible(), !c.summary.isEmpty());
    }
}

TEST_F(AppUpdatesSheet, TheListFitsSixRowsAndScrollsBeyond)
{
    // One row takes 56 and three take 170, so each further row adds 57. Six come to 341 and eight
    // would need 455, but the list stops at 364 and scrolls. The sheet isn't shown here: the
    // height is already set when it is constructed.
    for (const auto& [count, height] : {std::pair {8, 364}, std::pair {3, 170}, std::pair {1, 56}}) {
        const AppUpdatesController sheet(urls(count), steps());
        EXPECT_EQ(sheet.list()->height(), height) << count;
        EXPECT_EQ(sheet.width(), AppUpdatesController::sheetWidth);
    }
}

// Return presses Done, Escape rejects: both close the sheet, and the checks still waiting show
// nothing when they end.
TEST_F(AppUpdatesSheet, ReturnAndEscapeCloseAndNothingChangesAfterwards)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        latches = std::make_shared<Latches>();
        const auto sheet = open(3);
        // One check is done and two still wait, so the sheet closes in the middle of its work.
        latches->release(name(1), AppUpdateResult::upToDate());
        ASSERT_TRUE(test::waitUntil([&] { return sheet->results()[0].has_value(); }));
        sheet->activateWindow();
        sheet->doneButton()->setFocus();
        // Focus arrives through the event loop after the window is activated, and the key below
        // needs a widget to go to.
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); })) << key;
        const QString before = sheet->rows()[1]->status()->text();
        // An answer that would change the row's text if it still got through, which makes the
        // unchanged text below mean something.
        latches->release(name(2), AppUpdateResult::available(QStringLiteral("2.0")));
        latches->release(name(3), AppUpdateResult::upToDate());
        // The checks' ends reach the sheet as they return.
        ASSERT_TRUE(test::waitUntil([&] { return latches->inFlight == 0; }));
        EXPECT_EQ(sheet->rows()[1]->status()->text(), before);
        EXPECT_EQ(before, QString::fromUtf8("Checking…"));
        // The result is not stored either, so nothing is kept back that a later redraw could show.
        EXPECT_FALSE(sheet->results()[1].has_value());
        EXPECT_EQ(sheet->summary()->text(), QString::fromUtf8("Checking 3 apps…"));
    }
}

} // namespace
} // namespace vf
