// A pane's search runner over answers the test gives when it likes: which run's results show,
// which way a search goes, its summaries, refreshes after index changes and direct scans.
#include "WindowView/PaneSearch.h"

#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneEmptyState.h"
#include "Index/IndexChanges.h"
#include "Index/NaturalQuery.h"
#include "Platform/OneShot.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QLineEdit>

#include <atomic>
#include <memory>

namespace vf {
namespace {

using test::TempTree;
using test::waitUntil;
using Understood = IndexSearch::Understood;
using Answer = std::optional<Understood>;

// As the index's own answer does, a cancelled run's question ends with no answer: left
// unanswered, a run would stay suspended past the program's end.
template<class T>
QCoro::Task<T> answerOf(std::shared_ptr<OneShot<T>> shot, CancelToken token)
{
    // Kept as a local so that it lives in the coroutine for as long as the wait lasts. The
    // callback owns the shot through its own copy, and the T {} it answers is an empty optional
    // for an index question.
    CancelToken::Registration ended = token.onCancel([shot] { shot->answer(T {}); });
    co_return co_await OneShot<T>::wait(std::move(shot));
}

// Waits the test ends by hand; a cancellation ends them too.
struct Gate {
    // Opened waits are not removed, so the size counts the waits begun so far; tests compare it to
    // see whether a new one was scheduled. asked holds their durations in the same order.
    std::vector<std::shared_ptr<OneShot<bool>>> waiting;
    std::vector<std::chrono::milliseconds> asked;

    // The gate comes as a parameter because parameters are copied into the coroutine, while a
    // lambda's captures would not be. It is used before the first suspension only, and no time
    // passes here: the duration is just noted.
    static QCoro::Task<void> wait(Gate* gate, std::chrono::milliseconds duration, CancelToken token)
    {
        auto shot = std::make_shared<OneShot<bool>>();
        gate->waiting.push_back(shot);
        gate->asked.push_back(duration);
        CancelToken::Registration registration = token.onCancel([shot] { shot->answer(false); });
        // The outcome is dropped, so an opened and a cancelled wait return alike; whoever waited
        // must ask the token which it was.
        co_await OneShot<bool>::wait(shot);
    }
    PaneSearch::Wait function()
    {
        return [this](std::chrono::milliseconds duration, CancelToken token) { return wait(this, duration, token); };
    }
    // Answers every wait so far, also those opened or cancelled earlier, and counts the answers
    // that were accepted.
    std::size_t open() const
    {
        std::size_t opened = 0;
        for (const auto& shot : waiting)
            opened += shot->answer(true) ? 1 : 0;
        return opened;
    }
};

struct Asked {
    QString text;
    std::optional<URL> scope;
    std::shared_ptr<OneShot<Answer>> answer;
};

// Puts a runner with hand-fed sources into a real window. Name questions collect in asked and stay
// open, content questions are answered at once, and the three gates stand in for the timers, so a
// test sets the order of events itself.
class PaneSearchTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        for (const char* name : {"report.txt", "readme.txt", "zeta.txt"})
            tree.file(std::string("A/") + name, "x");
        a = folder("A");
        window = open(a);
        ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded; }));
        window->search().makeSearch = [this](Pane& pane) {
            return std::make_unique<PaneSearch>(pane, services, sources(), refresh.function(), progress.function(),
                                                release.function());
        };
    }

    // The window's searches are cancelled as it goes; their ends are let run before the next test.
    void TearDown() override
    {
        // window is declared before the gates and the lists that its sources reach through this,
        // so the destructor alone would end it after them. Resetting it here lets cancelled runs
        // finish while those members still exist.
        window.reset();
        settle();
    }

    PaneSearch::Sources sources()
    {
        PaneSearch::Sources s;
        s.isReady = [this] { return ready; };
        s.understand = [this](QString text, std::optional<URL> scope, int, CancelToken token) {
            // The shot is shared by the list and the waiting coroutine: answering it through asked
            // resumes that run.
            auto shot = std::make_shared<OneShot<Answer>>();
            asked.push_back({text, scope, shot});
            return answerOf(shot, std::move(token));
        };
        // Compares whole paths, so a folder below a covered one counts as uncovered unless a test
        // adds it too; overlapping works the same way.
        s.covers = [this](URL folder) { return answered(covered.contains(folder.path())); };
        s.overlapsIndexedFolders = [this](URL folder) { return answered(overlapping.contains(folder.path())); };
        s.indexedParts = [](URL) { return answered(std::optional<FileIndex::IndexedParts>()); };
        s.includesHiddenOrNoise = [](const std::string&) { return false; };
        s.clock = [now = now] { return now->load(); };
        s.contentSearch = [this](QString text, int limit, CancelToken token) {
            contentAsked.push_back(text);
            // Kept so that a test can see later whether the question was cancelled; the answer
            // itself doesn't wait.
            contentTokens.push_back(token);
            EXPECT_EQ(limit, PaneSearch::contentLimit);
            // A text listed in contentHitsFor gets its own hits, even an empty list; others fall
            // back to contentHits.
            const auto own = contentHitsFor.find(text);
            return answered(own != contentHitsFor.end() ? own->second : contentHits);
        };
        s.startScan = [this](FolderSearch& scan) {
            // A plain pointer: it may be followed while the runner keeps the scan, and afterwards
            // serves for counting.
            scansStarted.push_back(&scan);
            // With startScans off the scan stays unread until the test calls start, which lets the
            // runner's progress state be looked at first.
            if (startScans)
                scan.start();
        };
        return s;
    }
    template<class T>
    static QCoro::Task<T> answered(T value)
    {
        co_return value;
    }

    BrowserViewController& browser() const { return window->pane().browser(); }
    Pane& pane() const { return window->pane(); }
    // Answers resume their runs through posted events: these runs have now gone as far as an
    // answer takes them without new work.
    static void settle()
    {
        // An event handled in one pass may post another, so a single pass could stop short. The
        // passes run without a condition because the tests use this where nothing further is meant
        // to happen and there is nothing to wait for.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    PaneSearch& runner() const { return window->search().searchOf(window->pane()); }
    std::vector<std::string> shownPaths() const
    {
        std::vector<std::string> shown;
        for (const auto& node : browser().model().rows())
            shown.push_back(node->entry.url().path());
        return shown;
    }
    // Built from the path alone; no file has to exist there.
    IndexHit hit(const std::string& relative) const { return IndexHit {tree.path(relative), false, false, 1, 0, 0, 0, {}}; }
    static Understood found(std::vector<IndexHit> hits, std::int64_t total)
    {
        // No filter in the third place: the answer brings no interpretation of the text.
        return Understood {std::move(hits), total, std::nullopt};
    }
    // Sends the pane to a search and runs it, as the window's field does.
    void search(const QString& text, std::optional<URL> scope = std::nullopt)
    {
        const Destination destination = Destination::search(text, std::move(scope));
        // The runner learns the destination first, so it can keep or cancel a folder scan before
        // the pane moves; run then starts the search for the pane's new place.
        runner().leave(destination);
        pane().navigate(destination);
        runner().run();
    }

    URL a;
    std::unique_ptr<BrowserWindowController> window;
    bool ready = true;
    std::set<std::string> covered;
    std::set<std::string> overlapping;
    std::vector<Asked> asked;
    // Passed to the runner in this order: refresh delays reruns after changes, progress paces the
    // display of a scan, release lets a finished scan go.
    Gate refresh, progress, release;
    // Shared with the scans: a scan's thread outlives the test that started it, and reads the
    // clock as it ends.
    const std::shared_ptr<std::atomic<std::chrono::steady_clock::time_point>> now =
        std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(std::chrono::steady_clock::now());
    std::vector<FolderSearch*> scansStarted;
    std::vector<QString> contentAsked;
    std::vector<CancelToken> contentTokens;
    std::vector<URL> contentHits;
    // Answers for one text; contentHits for the others.
    std::map<QString, std::vector<URL>> contentHitsFor;
    bool startScans = true;
};

TEST_F(PaneSearchTest, OnlyTheNewestRunShowsWhateverOrderTheAnswersComeIn)
{
    runner().run();
    EXPECT_EQ(runner().latest(), 0) << "a folder asks nothing";
    EXPECT_TRUE(asked.empty());

    search("r");
    search("re");
    search("rep");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(runner().latest(), 3);
    // The newest run is answered first, and the older ones are then offered three and one results.
    // If either were shown, the path list or the summary would differ from the single report.txt.
    asked[2].answer->answer(found({hit("A/report.txt")}, 1));
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
    asked[0].answer->answer(found({hit("A/readme.txt"), hit("A/report.txt"), hit("A/zeta.txt")}, 3));
    asked[1].answer->answer(found({hit("A/readme.txt")}, 1));
    settle();
    EXPECT_EQ(shownPaths(), std::vector {tree.path("A/report.txt")});
    EXPECT_EQ(runner().summary(), "1 result everywhere");
}

TEST_F(PaneSearchTest, ASearchGoesToTheIndexScansDirectlyOrWaitsForTheIndex)
{
    const URL home = folder("home/Projects");
    // An ordinary folder in the test's tree: being in neither covered nor overlapping is what puts
    // it outside the index.
    const URL tmpfs = folder("mnt/scratch");
    covered = {home.path()};
    overlapping = {home.path(), folder("home").path()};
    // How the rows are decided: home/Projects is covered, so the index is asked; mnt/scratch is
    // neither covered nor overlapping, so it is scanned even with ready false; home/uncovered
    // overlaps but isn't covered, so without an index it shows the hourglass and asks nothing.
    const struct {
        const char* what;
        bool ready;
        std::optional<URL> scope;
        bool asksIndex;
        bool scans;
        const char* symbol;
    } examples[] = {
        {"a scope the index covers", true, home, true, false, nullptr},
        {"a scope outside the roots", true, tmpfs, false, true, nullptr},
        {"a scope outside the roots before the first index", false, tmpfs, false, true, nullptr},
        {"a scope in indexed territory before the first index", false, folder("home/uncovered"), false, false,
         "hourglass"},
    };
    overlapping.insert(folder("home/uncovered").path());
    for (const auto& example : examples) {
        ready = example.ready;
        asked.clear();
        scansStarted.clear();
        search("report", example.scope);
        ASSERT_TRUE(waitUntil([&] {
            return !asked.empty() || !scansStarted.empty() || browser().emptyState().shown().symbol == "hourglass";
        })) << example.what;
        EXPECT_EQ(!asked.empty(), example.asksIndex) << example.what;
        if (example.asksIndex) {
            EXPECT_EQ(asked.front().scope, example.scope) << example.what;
        }
        EXPECT_EQ(!scansStarted.empty(), example.scans) << example.what;
        if (example.symbol) {
            EXPECT_EQ(browser().emptyState().shown().symbol, example.symbol) << example.what;
        }
        // Ends the open question or scan, so that the next row starts without a run in progress.
        runner().stop();
    }
}

TEST_F(PaneSearchTest, WithoutAStoreASearchShowsIndexingAndAnEmptySummary)
{
    std::vector<QString> heard;
    runner().onSummary = [&](const QString& summary) { heard.push_back(summary); };
    // A search with a result goes first, so that the empty summary later is a change to report and
    // not the initial state.
    search("report");
    ASSERT_EQ(asked.size(), 1u);
    asked[0].answer->answer(found({hit("A/report.txt")}, 1));
    ASSERT_TRUE(waitUntil([&] { return !runner().summary().isEmpty(); }));

    search("readme");
    asked.back().answer->answer(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return browser().emptyState().shown().visible; }));
    const EmptyState& state = browser().emptyState().shown();
    EXPECT_EQ(state.symbol, "hourglass");
    EXPECT_EQ(state.title, "Indexing…");
    EXPECT_EQ(state.message, "Search works as soon as the first index is built.");
    EXPECT_EQ(runner().summary(), "");
    // One call for “1 result everywhere” and one for clearing it; starting the second search
    // reports nothing of its own.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard.back(), "");
}

TEST_F(PaneSearchTest, ManyMatchesShowTheFirstFiveHundredAndCountThemAll)
{
    std::vector<IndexHit> hits;
    for (int i = 0; i < PaneSearch::indexLimit; ++i)
        hits.push_back(hit("A/many/file-" + std::to_string(i) + ".txt"));
    search("file");
    // The answer holds indexLimit hits but states 1234 matches: the rows come from the hits and
    // the summary from the stated total, so neither is worked out from the other.
    asked[0].answer->answer(found(std::move(hits), 1234));
    ASSERT_TRUE(waitUntil([&] { return !runner().summary().isEmpty(); }));
    EXPECT_EQ(browser().model().rowCount(), 500);
    EXPECT_EQ(runner().summary(), "1234 results everywhere");
}

TEST_F(PaneSearchTest, ContentMatchesAskOnlyForWordsAndKeepToTheScope)
{
    // “budget” is asked as it stands, a filter term beside the word stops the question, and the
    // two letters of “ab” are too few.
    const struct {
        const char* text;
        std::optional<QString> contentAsked;
    } asking[] = {
        {"budget", QString("budget")},
        {"budget kind:pdf", std::nullopt},
        {"ab", std::nullopt},
    };
    for (const auto& example : asking) {
        contentAsked.clear();
        search(example.text);
        asked.back().answer->answer(found({}, 0));
        ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); })) << example.text;
        EXPECT_EQ(contentAsked.empty() ? std::nullopt : std::optional(contentAsked.front()), example.contentAsked)
            << example.text;
    }

    tree.file("A/Docs/x.pdf", "%PDF");
    tree.file("A/Docs/named.pdf", "%PDF");
    tree.file("A/Docs2/x.pdf", "%PDF");
    const URL docs = folder("A/Docs");
    covered = {docs.path()};
    // Four hits, one to be added: Docs2 merely begins like Docs, named.pdf is the name hit again
    // behind a “./”, and docs is the scope itself. With x.pdf left, one name hit and one content
    // hit make the “2 results” and “1 by content” below.
    contentHits = {URL::fileURL(tree.path("A/Docs2/x.pdf")), URL::fileURL(tree.path("A/Docs/./named.pdf")),
                   URL::fileURL(tree.path("A/Docs/x.pdf")), docs};
    search("budget", docs);
    ASSERT_TRUE(waitUntil([&] { return !asked.empty() && asked.back().text == "budget"; }));
    asked.back().answer->answer(found({hit("A/Docs/named.pdf")}, 1));
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
    EXPECT_EQ(shownPaths(), (std::vector {tree.path("A/Docs/named.pdf"), tree.path("A/Docs/x.pdf")}))
        << "not the other folder, not the scope itself, not what the names found";
    EXPECT_EQ(runner().summary(), "2 results in “Docs” · 1 by content");
}

TEST_F(PaneSearchTest, AnInterpretationsContentPartIsAskedAndItsOtherConditionsFilter)
{
    tree.file("A/invoice-a.pdf", "%PDF");
    tree.file("A/invoice-b.txt", "text");
    contentHits = {URL::fileURL(tree.path("A/invoice-b.txt")), URL::fileURL(tree.path("A/invoice-a.pdf"))};
    // contentQuery, not the whole typed sentence, is what the content source gets, and the kind is
    // then applied to its hits: of the two, invoice-b.txt drops out.
    SearchFilter filter;
    filter.kinds = {SearchFilter::Kind::pdf};
    filter.contentQuery = QString("invoice 2023");
    filter.keywords = {"invoice"};
    search("pdfs about invoice 2023");
    asked.back().answer->answer(Understood {{}, 0, filter});
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
    EXPECT_EQ(contentAsked, std::vector<QString> {"invoice 2023"});
    EXPECT_EQ(shownPaths(), std::vector {tree.path("A/invoice-a.pdf")}) << "only the PDF passes the filter";
    EXPECT_TRUE(runner().summary().startsWith("1 result everywhere · 1 by content · ")) << runner().summary().toStdString();
    EXPECT_TRUE(runner().summary().endsWith(filter.summary()));
}

TEST_F(PaneSearchTest, TheContentIndexIsAskedBesideTheNamesOnceAndNotForAStaleRun)
{
    tree.file("A/notes.txt", "budget");
    tree.file("A/invoice-a.pdf", "%PDF");
    tree.file("A/tax-b.pdf", "%PDF");
    const std::string notes = tree.path("A/notes.txt");
    SearchFilter differently;
    differently.kinds = {SearchFilter::Kind::pdf};
    differently.contentQuery = QString("tax forms");
    // “invoice 2023” isn't listed, so it falls back to contentHits, which stays empty here; that
    // is why the second row shows no files.
    contentHitsFor = {{"budget", {URL::fileURL(notes)}},
                      {"tax forms", {URL::fileURL(tree.path("A/tax-b.pdf"))}}};
    // The answer's reading of the request: none, the one the runner gave it too, or another.
    enum class Reading { none, own, other };
    // In the last row the runner first asks its own reading, “invoice 2023”; the answer then reads
    // “tax forms”, which is asked as well, and its hit tax-b.pdf is shown. When the readings
    // agree, one question is enough.
    const struct {
        const char* text;
        Reading reading;
        std::vector<QString> askedFirst;
        std::vector<QString> askedInAll;
        std::string byContent;
    } examples[] = {
        {"budget", Reading::none, {"budget"}, {"budget"}, "A/notes.txt"},
        {"pdfs about invoice 2023", Reading::own, {"invoice 2023"}, {"invoice 2023"}, ""},
        {"pdfs about invoice 2023", Reading::other, {"invoice 2023"}, {"invoice 2023", "tax forms"}, "A/tax-b.pdf"},
    };
    for (const auto& example : examples) {
        contentAsked.clear();
        search(example.text);
        // Checked before the name question is answered, so a runner that waited for the names
        // first would have an empty list.
        EXPECT_EQ(contentAsked, example.askedFirst) << example.text << ": asked before the names are in";
        std::optional<SearchFilter> reading;
        // Interprets the text as the runner does, so that the filter's content part equals what
        // was already asked; interpret must give a value for the row's text.
        if (example.reading == Reading::own)
            reading = NaturalQuery::interpret(example.text)->filter;
        else if (example.reading == Reading::other)
            reading = differently;
        asked.back().answer->answer(Understood {{}, 0, reading});
        ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); })) << example.text;
        EXPECT_EQ(contentAsked, example.askedInAll) << example.text;
        const std::vector<std::string> shown = shownPaths();
        EXPECT_EQ(shown, example.byContent.empty() ? std::vector<std::string> {}
                                                   : std::vector {tree.path(example.byContent)})
            << example.text;
    }

    // A newer run's question leaves the older one's to be dropped unanswered.
    contentTokens.clear();
    search("budget");
    search("budgets");
    ASSERT_EQ(contentTokens.size(), 2u);
    EXPECT_TRUE(contentTokens[0].isCancelled());
    EXPECT_FALSE(contentTokens[1].isCancelled());
    asked.back().answer->answer(found({}, 0));
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
}

TEST(PaneSearchSummaries, CountScopeContentAndPatternParts)
{
    const std::optional<QString> projects = QString("Projects");
    // total is printed as given and already includes byContent: 7 with 2 by content stays 7. One
    // is singular, zero becomes “No results”, and large numbers get no separators.
    const struct {
        std::int64_t total;
        std::optional<QString> folder;
        std::int64_t byContent;
        bool gaveUp;
        const char* summary;
    } examples[] = {
        {1234, std::nullopt, 0, false, "1234 results everywhere"},
        {1, std::nullopt, 0, false, "1 result everywhere"},
        {0, std::nullopt, 0, false, "No results everywhere"},
        {1234, projects, 0, false, "1234 results in “Projects”"},
        {0, projects, 0, false, "No results in “Projects”"},
        {7, std::nullopt, 2, false, "7 results everywhere · 2 by content"},
        {3, projects, 0, true,
         "3 results in “Projects” · the pattern took too long on some names, so they’re left out"},
    };
    for (const auto& example : examples)
        EXPECT_EQ(PaneSearch::resultsSummary(example.total, example.folder, example.byContent, std::nullopt,
                                             example.gaveUp),
                  example.summary);

    EXPECT_EQ(PaneSearch::scanProgressSummary("X", 1), "Searching “X” directly… 1 item");
    EXPECT_EQ(PaneSearch::scanProgressSummary("X", 250000), "Searching “X” directly… 250000 items");
    EXPECT_EQ(PaneSearch::scanFinalSummary("X", 0, std::nullopt, false),
              "No results in “X” · not indexed, searched directly");
    // The last argument says that parts of the folder came from the index, which changes the
    // ending and not the count.
    EXPECT_EQ(PaneSearch::scanFinalSummary("X", 2, std::nullopt, true),
              "2 results in “X” · searched directly, indexed folders from the index");
}

TEST_F(PaneSearchTest, IndexChangesRunATouchedSearchOnceTwoSecondsAfterItEnds)
{
    IndexChanges touching;
    touching.insert(tree.path("A/new.txt"));
    search("report");
    runner().refreshAfterIndexChange(touching);
    EXPECT_TRUE(refresh.waiting.empty()) << "a run in progress schedules the refresh when it ends";
    asked[0].answer->answer(found({hit("A/report.txt")}, 1));
    ASSERT_TRUE(waitUntil([&] { return refresh.waiting.size() == 1; }));
    EXPECT_EQ(refresh.asked.front(), std::chrono::milliseconds(2000));
    runner().refreshAfterIndexChange(touching);
    EXPECT_EQ(refresh.waiting.size(), 1u) << "a second change within the wait adds nothing";

    // Opening the wait stands for the two seconds passing. The run it starts asks again, and its
    // end must not schedule another: the changes reported during the first run and during the wait
    // were merged into this one.
    refresh.open();
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
    asked[1].answer->answer(found({hit("A/report.txt")}, 1));
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
    settle();
    EXPECT_EQ(asked.size(), 2u) << "one rerun";

    // Typing replaces a scheduled refresh.
    runner().refreshAfterIndexChange(touching);
    ASSERT_TRUE(runner().isRefreshScheduled());
    search("readme");
    EXPECT_FALSE(runner().isRefreshScheduled());
    // Counted after the new search has asked its own question, so any further entry could only
    // come from the refresh.
    const std::size_t runs = asked.size();
    refresh.open();
    settle();
    EXPECT_EQ(asked.size(), runs) << "the cancelled refresh runs nothing";
}

TEST_F(PaneSearchTest, WhatIndexChangesTouch)
{
    IndexChanges elsewhere;
    elsewhere.insert("/elsewhere/file.txt");
    IndexChanges inside;
    inside.insert(tree.path("A/file.txt"));
    // The recents and plain word rows take their expectation from the changes themselves, so they
    // check that the runner agrees with them; the scope rows fix the answer by path.
    const struct {
        const char* what;
        Destination destination;
        const IndexChanges& changes;
        bool affects;
    } examples[] = {
        {"a folder", Destination::folder(a), inside, false},
        {"duplicates", Destination::duplicates(), inside, false},
        {"recents", Destination::recents(), inside, inside.affectsRecents()},
        {"a plain word everywhere", Destination::search("report"), elsewhere, elsewhere.affectsSearch()},
        {"a scope the change is in", Destination::search("report", a), inside, true},
        {"a scope the change is not in", Destination::search("report", a), elsewhere, false},
    };
    for (const auto& example : examples) {
        // The pane is moved without a run, since affects goes by where the pane is.
        pane().navigate(example.destination);
        EXPECT_EQ(runner().affects(example.changes), example.affects) << example.what;
    }
}

TEST_F(PaneSearchTest, ADirectScanShowsItsProgressThenItsResultsAndIsReusedForAMinute)
{
    const URL outside = folder("outside/X");
    for (int i = 0; i < 5; ++i)
        tree.file("outside/X/sub/note-" + std::to_string(i) + ".txt", "n");
    // Keeps the scan at 0 items, so the first progress message can be compared exactly.
    startScans = false;
    std::vector<QString> heard;
    runner().onSummary = [&](const QString& summary) { heard.push_back(summary); };

    search("note", outside);
    ASSERT_TRUE(waitUntil([&] { return progress.waiting.size() == 1; }));
    const EmptyState& reading = browser().emptyState().shown();
    EXPECT_EQ(reading.symbol, "magnifyingglass");
    EXPECT_EQ(reading.title, "Searching…");
    EXPECT_EQ(reading.message, "“X” isn’t in the index, so VellFiles is reading it directly.");
    EXPECT_EQ(runner().summary(), "Searching “X” directly… 0 items");
    EXPECT_EQ(progress.asked.front(), std::chrono::milliseconds(400));

    ASSERT_EQ(scansStarted.size(), 1u);
    FolderSearch* scan = scansStarted.front();
    scan->start();
    // With the scan finished, the runner has its final results whether the scan's end or the
    // opened gate wakes it first.
    ASSERT_TRUE(waitUntil([&] { return scan->isFinished(); }));
    progress.open();
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
    EXPECT_EQ(runner().summary(), "5 results in “X” · not indexed, searched directly");
    EXPECT_EQ(browser().model().rowCount(), 5);

    // Within the minute another text is answered from the same scan.
    now->store(now->load() + std::chrono::seconds(59));
    search("note-3", outside);
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
    EXPECT_EQ(scansStarted.size(), 1u) << "not read again";
    EXPECT_EQ(runner().summary(), "1 result in “X” · not indexed, searched directly");

    // Both searches asked for a release, the second one on the reused scan; the 61 seconds lie
    // just past the minute for which a scan may be reused.
    ASSERT_EQ(release.asked.size(), 2u);
    EXPECT_EQ(release.asked.front(), std::chrono::milliseconds(61000));
    release.open();
    ASSERT_TRUE(waitUntil([&] { return runner().folderScan() == nullptr; })) << "released after 61 s";
    // 59 and 2 seconds put the clock 61 past the scan's end, beyond the minute as well as after
    // the release.
    now->store(now->load() + std::chrono::seconds(2));
    startScans = true;
    search("note", outside);
    // A scan still going at its first check waits for the progress interval: it is let pass.
    ASSERT_TRUE(waitUntil([&] {
        progress.open();
        return !runner().isRunning();
    }));
    EXPECT_EQ(scansStarted.size(), 2u) << "read again";
}

TEST_F(PaneSearchTest, AScansEndShowsItsFinalResultsWithoutWaitingForTheNextCheck)
{
    const URL outside = folder("outside/V");
    for (int i = 0; i < 3; ++i)
        tree.file("outside/V/sub/note-" + std::to_string(i) + ".txt", "n");
    // The test starts the scan once the runner is already waiting, which is the state the early
    // end has to interrupt.
    startScans = false;
    search("note", outside);
    ASSERT_TRUE(waitUntil([&] { return progress.waiting.size() == 1; }));
    EXPECT_EQ(progress.asked.front(), std::chrono::milliseconds(400)) << "what is shown keeps its pace";
    ASSERT_EQ(scansStarted.size(), 1u);
    scansStarted.front()->start();
    // The progress wait is never opened: the scan's end cuts it short.
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
    EXPECT_EQ(runner().summary(), "3 results in “V” · not indexed, searched directly");
    EXPECT_EQ(browser().model().rowCount(), 3);
}

TEST_F(PaneSearchTest, AScannedFolderFollowsChangesInTheFoldersTheScanRead)
{
    const URL outside = folder("outside/W");
    tree.file("outside/W/a/b/old note.txt", "n");
    tree.folder("outside/W/a/c");
    search("note", outside);
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(); }));
    EXPECT_EQ(runner().summary(), "1 result in “W” · not indexed, searched directly");

    // Two folders down, watched only as the scan read them.
    tree.file("outside/W/a/b/new note.txt", "n");
    ASSERT_TRUE(waitUntil([&] { return refresh.waiting.size() == 1; })) << "the change is seen";
    refresh.open();
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning() && browser().model().rowCount() == 2; }));
    // The clock hasn't moved, so the second reading comes from the change and not from the scan's
    // age.
    EXPECT_EQ(scansStarted.size(), 2u) << "read again";
    EXPECT_EQ(runner().summary(), "2 results in “W” · not indexed, searched directly");
}

TEST_F(PaneSearchTest, LeavingKeepsAScanForTheSameFolderAndCancelsItForAnythingElse)
{
    // An unstarted scan can't finish, so the runner is sure to hold it while leave is tried.
    startScans = false;
    const URL outside = folder("outside/Y");
    search("a", outside);
    ASSERT_TRUE(waitUntil([&] { return progress.waiting.size() == 1; }));
    // This share keeps the scan alive after the runner lets go, so it can still be asked below
    // whether it was cancelled.
    const std::shared_ptr<FolderSearch> scan = runner().folderScan();
    ASSERT_TRUE(scan);
    runner().leave(Destination::search("ab", outside));
    EXPECT_EQ(runner().folderScan(), scan) << "the same folder with another text";
    EXPECT_TRUE(scan->canServe(scan->folder()));
    runner().leave(Destination::recents());
    EXPECT_EQ(runner().folderScan(), nullptr);
    EXPECT_FALSE(scan->canServe(scan->folder())) << "cancelled";
}

} // namespace
} // namespace vf
