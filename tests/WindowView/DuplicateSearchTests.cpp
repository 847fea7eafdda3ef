// A pane's duplicate search over answers the test gives when it likes: what the pane shows while
// the finder works, when it has found sets of copies, and when it found none.
#include "WindowView/PaneSearch.h"

#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/PaneResults.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneResultsView.h"
#include "Index/FileIndex.h"
#include "Index/IndexChanges.h"
#include "Platform/MessageService.h"
#include "Platform/OneShot.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/Pane.h"

#include <QApplication>

namespace vf {
namespace {

using test::waitUntil;
using Found = std::optional<std::vector<DuplicateGroup>>;
using Message = EmptyState;

QCoro::Task<Found> answerOf(std::shared_ptr<OneShot<Found>> shot)
{
    co_return co_await OneShot<Found>::wait(std::move(shot));
}

struct Asked {
    std::int64_t minSize = 0;
    DuplicateFinder::Progress progress;
    DuplicateFinder::IsCancelled isCancelled;
    std::shared_ptr<OneShot<Found>> answer;
};

class DuplicateSearchTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        tree.file("A/one.txt", "1");
        window = open(folder("A"));
        ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded; }));
        window->search().makeSearch = [this](Pane& pane) {
            PaneSearch::Sources sources;
            sources.isReady = [this] { return ready; };
            sources.duplicates = [this](std::int64_t minSize, DuplicateFinder::Progress progress,
                                        DuplicateFinder::IsCancelled isCancelled) {
                auto shot = std::make_shared<OneShot<Found>>();
                asked.push_back({minSize, std::move(progress), std::move(isCancelled), shot});
                return answerOf(shot);
            };
            // Progress reaches the pane when the test delivers it.
            sources.progressSchedule = [this](std::function<void()> deliver) { deliveries.push_back(std::move(deliver)); };
            return std::make_unique<PaneSearch>(pane, services, std::move(sources), PaneSearch::Wait(),
                                                PaneSearch::Wait());
        };
    }

    BrowserViewController& browser() const { return window->pane().browser(); }
    PaneSearch& runner() const { return window->search().searchOf(window->pane()); }
    void deliverProgress()
    {
        std::vector<std::function<void()>> due;
        due.swap(deliveries);
        for (auto& deliver : due)
            deliver();
    }
    bool showsMessage(const char* symbol, const char* title, const char* message) const
    {
        return browser().emptyState().shown()
            == Message {true, QString::fromUtf8(symbol), QString::fromUtf8(title), QString::fromUtf8(message), {}};
    }
    // `copies` files of one group, each a real file unless it is listed as gone.
    DuplicateGroup group(const std::string& name, int copies, std::int64_t size, int gone = 0)
    {
        DuplicateGroup made {size, {}};
        for (int copy = 0; copy < copies; ++copy) {
            const std::string relative = "copies/" + std::to_string(copy) + "/" + name;
            made.paths.push_back(copy < copies - gone ? tree.file(relative, "same") : tree.path(relative));
        }
        return made;
    }

    std::unique_ptr<BrowserWindowController> window;
    bool ready = true;
    std::vector<Asked> asked;
    std::vector<std::function<void()>> deliveries;
};

// Without a store the pane says the index is being built, and nothing is looked for.
TEST_F(DuplicateSearchTest, WithoutAStoreThePaneWaitsForTheIndex)
{
    ready = false;
    window->go(Destination::duplicates());
    EXPECT_TRUE(showsMessage("hourglass", "Indexing…", "Duplicates appear once the first index is built."));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(runner().isRunning());
}

// The waiting pane keeps the promise of its message: once the first store comes, the index's
// change sets the finder going and its answer replaces "Indexing…". A pane that has looked
// already does not look again on later changes.
TEST_F(DuplicateSearchTest, OnceTheFirstIndexComesTheWaitingPaneLooks)
{
    ready = false;
    window->go(Destination::duplicates());
    ASSERT_TRUE(showsMessage("hourglass", "Indexing…", "Duplicates appear once the first index is built."));
    const auto indexChanged = [this] {
        services.notifications().post(QLatin1String(FileIndex::didChangeName), dynamic_cast<QObject*>(&services.index()),
                                      {{QLatin1String(FileIndex::changesKey), QVariant::fromValue(IndexChanges::all())}});
    };
    // Changes without a store leave the pane waiting.
    indexChanged();
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(2100)));
    EXPECT_TRUE(asked.empty());

    ready = true;
    indexChanged();
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    asked.front().answer->answer(Found(std::vector<DuplicateGroup>()));
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
    EXPECT_TRUE(showsMessage("checkmark.circle", "No duplicates", "No identical files of 1 MB or more."));

    indexChanged();
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(2100)));
    EXPECT_EQ(asked.size(), 1u);
}

// The first 500 sets become titled groups, the summary counts every set and all the space they
// take, and a set with fewer than two readable copies is left out.
TEST_F(DuplicateSearchTest, ShowsTheFirstFiveHundredSetsAndCountsThemAll)
{
    window->go(Destination::duplicates());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].minSize, 1'000'000);
    EXPECT_TRUE(showsMessage("square.on.square", "Looking for duplicates…", ""));

    std::vector<DuplicateGroup> found {group("movie.mkv", 3, 10'000'000), group("half.iso", 2, 8'000'000, 1)};
    for (int i = 0; i < 598; ++i)
        found.push_back(group("set" + std::to_string(i), 2, 1'000'000));
    asked[0].answer->answer(found);
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));

    const auto& rows = browser().model().rows();
    ASSERT_EQ(rows.size(), 499u) << "of the first 500, the one with a copy gone is left out";
    ASSERT_TRUE(rows[0]->isGroupHeader());
    EXPECT_EQ(rows[0]->group->title, "movie.mkv");
    EXPECT_EQ(rows[0]->group->detail.value_or(QString()).toStdString(), "3 copies · 10 MB each · 20 MB to reclaim");
    EXPECT_EQ(rows[1]->group->title, "set0");
    // 20 MB + 8 MB + 598 MB, shown sets or not.
    ASSERT_TRUE(std::holds_alternative<PaneResults::Summary>(browser().results().record().tally));
    EXPECT_EQ(std::get<PaneResults::Summary>(browser().results().record().tally).text.toStdString(),
              "600 sets of duplicates · 626 MB to reclaim");
    EXPECT_FALSE(browser().emptyState().shown().visible);
}

// No set with two readable copies: the pane says there are none.
TEST_F(DuplicateSearchTest, NoSetsLeftSayNoDuplicates)
{
    const std::vector<std::vector<DuplicateGroup>> answers {{}, {group("gone.bin", 2, 2'000'000, 2)}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.size());
        asked.clear();
        window->go(Destination::folder(folder("A")));
        window->go(Destination::duplicates());
        ASSERT_EQ(asked.size(), 1u);
        asked[0].answer->answer(answer);
        ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
        EXPECT_TRUE(showsMessage("checkmark.circle", "No duplicates", "No identical files of 1 MB or more."));
    }
}

// Progress sent quickly reaches the pane as its newest value, changing the message in place; none
// arrives after the answer.
TEST_F(DuplicateSearchTest, ProgressShowsTheNewestCountUntilTheAnswer)
{
    // The count is written in the user's locale: this test reads English digits grouping.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    window->go(Destination::duplicates());
    ASSERT_EQ(asked.size(), 1u);
    asked[0].progress(0, 0);
    deliverProgress();
    EXPECT_TRUE(showsMessage("square.on.square", "Looking for duplicates…", "")) << "no count of nothing";

    for (std::int64_t done : {1, 700, 1234})
        asked[0].progress(done, 5000);
    ASSERT_EQ(deliveries.size(), 1u) << "one delivery for values sent before it";
    deliverProgress();
    EXPECT_TRUE(showsMessage("square.on.square", "Looking for duplicates…", "Checked 1,234 of 5000 size groups."));

    asked[0].progress(5000, 5000);
    asked[0].answer->answer(std::vector<DuplicateGroup>());
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
    deliverProgress();
    EXPECT_TRUE(showsMessage("checkmark.circle", "No duplicates", "No identical files of 1 MB or more."));
}

// Leaving for a folder tells the finder to stop; its late answer shows nothing.
TEST_F(DuplicateSearchTest, LeavingStopsTheFinderAndDropsItsAnswer)
{
    window->go(Destination::duplicates());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].isCancelled());
    const URL a = folder("A");
    window->go(Destination::folder(a));
    EXPECT_TRUE(asked[0].isCancelled());
    ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded; }));
    asked[0].answer->answer(std::vector<DuplicateGroup> {group("late.bin", 2, 2'000'000)});
    // The answer resumes the search through posted events: let it go as far as it would.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(browser().ordering().isShowingResults());
    EXPECT_FALSE(browser().emptyState().shown().visible);
}

} // namespace
} // namespace vf
