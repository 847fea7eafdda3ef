/*
 * Types tag, extension and origin terms into a pane and checks which search answers them, what the
 * pane shows and how the summary reads. SetUp swaps in a runner whose sources record their calls:
 * indexAsked counts questions to the name index, scopes lists the metadata ones. The window tests
 * drive the pane through search() and wait for a summary or an empty state. The last test needs no
 * window and checks the summary text directly.
 */
#include "WindowView/PaneSearch.h"

#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneEmptyState.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/Pane.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace vf {
namespace {

using test::waitUntil;

// Metadata syntax typed into a pane: the metadata path answers it over candidates of the test's
// own (a walk of the folder, or none while the index has no store), never the name index.
class PaneMetadataSearchTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        for (const char* name : {"report.txt", "readme.txt", "zeta.txt"})
            tree.file(std::string("A/") + name, "x");
        const std::string tagged = tree.path("A/report.txt");
        // The size 3 is the length of "Red" without its terminating zero, which must not become
        // part of the tag; flags 0 create the attribute or replace it. A file system without user
        // attributes fails the set-up here.
        ASSERT_EQ(::setxattr(tagged.c_str(), "user.xdg.tags", "Red", 3, 0), 0);
        a = folder("A");
        window = open(a);
        ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded; }));
        window->search().makeSearch = [this](Pane& pane) {
            PaneSearch::Sources s;
            // Counts the question and gives no answer, so a test can tell that the name index was
            // asked without any name hits appearing.
            s.understand = [this](QString, std::optional<URL>, int, CancelToken) {
                ++indexAsked;
                return answered(std::optional<IndexSearch::Understood>());
            };
            // metadataCandidates stays unset here, which leaves the candidates to services.
            if (servicesCandidates)
                return std::make_unique<PaneSearch>(pane, services, std::move(s), PaneSearch::Wait(),
                                                    PaneSearch::Wait());
            // A coroutine lambda's captures live in the lambda, not in the coroutine, so the
            // sources holding it must outlive a suspended walk; scope and token are parameters and
            // are kept by the coroutine itself.
            s.metadataCandidates = [this](std::optional<URL> scope, CancelToken token)
                -> QCoro::Task<std::optional<std::vector<MetadataCandidate>>> {
                // Recorded before the store check, so a question that gets no candidates counts as
                // well.
                scopes.push_back(scope);
                // No value is not the same as an empty list: it makes the pane show “Indexing…”
                // instead of a result count.
                if (!hasStore)
                    co_return std::nullopt;
                co_return SpotlightSearch::walk(scope ? scope->path() : tree.path("A"), token);
            };
            return std::make_unique<PaneSearch>(pane, services, std::move(s), PaneSearch::Wait(), PaneSearch::Wait());
        };
    }
    template<class T>
    static QCoro::Task<T> answered(T value)
    {
        co_return value;
    }
    BrowserViewController& browser() const { return window->pane().browser(); }
    PaneSearch& runner() const { return window->search().searchOf(window->pane()); }
    void search(const QString& text, std::optional<URL> scope = std::nullopt)
    {
        const Destination destination = Destination::search(text, std::move(scope));
        // The runner hears of the new destination while the pane is still at the old one, then
        // searches once the pane has moved.
        runner().leave(destination);
        window->pane().navigate(destination);
        runner().run();
    }
    std::vector<std::string> shownNames() const
    {
        std::vector<std::string> shown;
        for (const auto& node : browser().model().rows())
            shown.push_back(node->entry.url().lastPathComponent());
        return shown;
    }

    URL a;
    std::unique_ptr<BrowserWindowController> window;
    std::vector<std::optional<URL>> scopes;
    int indexAsked = 0;
    bool hasStore = true;
    // Read as the runner is made, so a test sets it before its first search; hasStore is read at
    // each question and can change between searches.
    bool servicesCandidates = false;
};

TEST_F(PaneMetadataSearchTest, MetadataSyntaxGoesToTheMetadataSearch)
{
    // The file carries “Red”, so this lower-case query shows that tags match without regard to
    // case, while the summary repeats the text as typed.
    search("tag:red");
    ASSERT_TRUE(waitUntil([&] { return !runner().summary().isEmpty(); })) << "the search ends";
    EXPECT_EQ(runner().summary(), "1 result on this computer · Tagged “red”");
    EXPECT_EQ(shownNames(), std::vector<std::string> {"report.txt"});
    EXPECT_EQ(indexAsked, 0);
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_FALSE(scopes[0]);

    search("tag:Blue ext:txt", a);
    // The earlier summary may still stand at first, so the wait is for the new wording and not
    // just for some text.
    ASSERT_TRUE(waitUntil([&] { return runner().summary().startsWith("No results"); })) << runner().summary().toStdString();
    EXPECT_EQ(runner().summary(), "No results in “A” · Tagged “Blue” · .txt");
    EXPECT_EQ(scopes.back(), a);
    EXPECT_EQ(indexAsked, 0);

    search("report");
    ASSERT_TRUE(waitUntil([&] { return indexAsked == 1; })) << "plain words stay with the index";
}

TEST_F(PaneMetadataSearchTest, DownloadOriginWithAnExclusionShowsTheFiltersMessageAndRunsNothing)
{
    std::vector<QString> heard;
    runner().onSummary = [&](const QString& summary) { heard.push_back(summary); };
    search("source:forum -copy");
    ASSERT_TRUE(waitUntil([&] { return browser().emptyState().shown().visible; }));
    const EmptyState& state = browser().emptyState().shown();
    EXPECT_EQ(state.symbol, "line.3.horizontal.decrease");
    EXPECT_EQ(state.title, "Filters…");
    EXPECT_EQ(state.message, "Check the size and date filters. Download origin cannot be combined with name "
                             "patterns, exclusions or folder filters.");
    // One empty summary is reported and no count follows.
    EXPECT_EQ(heard, std::vector<QString> {""});
    EXPECT_TRUE(scopes.empty()) << "no metadata search ran";
    EXPECT_EQ(indexAsked, 0);
}

TEST_F(PaneMetadataSearchTest, WithoutAStoreAMetadataSearchShowsIndexing)
{
    hasStore = false;
    search("tag:red");
    ASSERT_TRUE(waitUntil([&] { return browser().emptyState().shown().visible; }));
    EXPECT_EQ(browser().emptyState().shown().title, "Indexing…");
    EXPECT_EQ(runner().summary(), "");
}

// The services' own candidates: before the index's first store a folder is read directly, and a
// search everywhere waits for the index.
TEST_F(PaneMetadataSearchTest, BeforeTheFirstIndexAFolderIsReadDirectly)
{
    servicesCandidates = true;
    index.ready = false;
    search("tag:RED", a);
    ASSERT_TRUE(waitUntil([&] { return !runner().summary().isEmpty(); })) << "the search ends";
    EXPECT_EQ(runner().summary(), "1 result in “A” · Tagged “RED”");
    EXPECT_EQ(shownNames(), std::vector<std::string> {"report.txt"});

    search("tag:RED");
    ASSERT_TRUE(waitUntil([&] { return browser().emptyState().shown().visible; }));
    EXPECT_EQ(browser().emptyState().shown().title, "Indexing…");
}

TEST(PaneMetadataSummaries, CountQueryCutAndTimeOutParts)
{
    const SpotlightQuery red = *SpotlightQuery::parse(QStringLiteral("tag:Red"));
    // Repeats one URL as often as needed, since the summary uses the number shown and not the
    // files.
    auto result = [](std::size_t shown, std::int64_t total, bool timedOut) {
        return SpotlightSearch::Result {std::vector<URL>(shown, URL::fileURL("/x")), total, timedOut};
    };
    const std::optional<QString> projects = QStringLiteral("Projects");
    // A note on the cut appears when fewer are shown than matched: 1000 of 5000 gives “first 1000
    // shown”, while 200 of 200 gives none even though that search timed out.
    const struct {
        SpotlightSearch::Result result;
        std::optional<QString> folder;
        const char* summary;
    } examples[] = {
        {result(2, 2, false), std::nullopt, "2 results on this computer · Tagged “Red”"},
        {result(1, 1, false), std::nullopt, "1 result on this computer · Tagged “Red”"},
        {result(0, 0, false), std::nullopt, "No results on this computer · Tagged “Red”"},
        {result(0, 0, false), projects, "No results in “Projects” · Tagged “Red”"},
        {result(1000, 5000, false), std::nullopt, "5000 results on this computer · Tagged “Red” · first 1000 shown"},
        // A limit of 0 still counts every match.
        {result(0, 12, false), projects, "12 results in “Projects” · Tagged “Red” · first 0 shown"},
        {result(200, 200, true), std::nullopt,
         "200 results on this computer · Tagged “Red” · Metadata search took too long; results may be incomplete"},
    };
    for (const auto& example : examples)
        EXPECT_EQ(PaneSearch::metadataSummary(red, example.result, example.folder), QString::fromUtf8(example.summary));
}

} // namespace
} // namespace vf
