/*
 * Checks the folder suggestions offered while a path or name is typed: where they come from, how
 * they are scored and ordered, and when a source is left alone. A pretend disk supplies listings,
 * visited folders, index hits and path lookups through callbacks and records what it was asked. A
 * test fills it, builds the suggestions object on its sources, usually calls begin to start an
 * edit, and then runs queries to completion. The last tests use a real temporary tree for listing
 * subfolders and the real home folder for expanding typed text.
 */
#include "PathBar/PathSuggestions.h"

#include "Platform/Account.h"
#include "Support/Fuzzy.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace vf {
namespace {

using test::runTask;

// The directory flag gives the raw path a trailing slash, which path() does not show. The test on
// equal folders from two sources relies on that difference.
URL folderURL(const std::string& path)
{
    return URL::fileURL(path, true);
}

std::vector<std::string> pathsOf(const std::vector<PathSuggestion>& suggestions)
{
    std::vector<std::string> out;
    for (const auto& s : suggestions)
        out.push_back(s.url.path());
    return out;
}

// Folders on a pretend disk: listing reads are counted per key.
class PretendDisk {
public:
    // Keyed by the path exactly as it is asked for. A path with no entry lists as empty, which is
    // also how an unreadable folder is played.
    std::map<std::string, std::vector<std::string>> folders;
    // One pair per listing, with the path and whether hidden names were wanted, in the order of
    // the calls. A query answered from a kept listing adds nothing here.
    std::vector<std::pair<std::string, bool>> reads;
    std::vector<QString> searches;
    std::vector<PathSuggestions::IndexHit> indexHits;
    // When false the search answers nullopt, meaning there is no index at all, as opposed to an
    // index with no hits.
    bool indexHasStore = true;
    std::vector<PathSuggestions::QueryHit> queryHits;
    bool showHidden = false;
    std::vector<URL> visited;

    // The callbacks hold this and read the fields when called, so a test may change the disk
    // between two queries, but the disk must outlive the suggestions object.
    PathSuggestions::Sources sources()
    {
        PathSuggestions::Sources s;
        s.showHidden = [this] { return showHidden; };
        s.refresh = [] {};
        s.visited = [this](std::size_t limit) {
            // The limit is clamped because the iterator range must not run past the end of a short
            // list.
            return std::vector<URL>(visited.begin(), visited.begin() + std::min(limit, visited.size()));
        };
        s.lookupRoots = [](const std::vector<URL>&) { return std::vector<URL> {folderURL("/roots")}; };
        s.listFolder = [this](const std::string& path, bool hidden) {
            // Covers the folders map as well as the log of reads, since looking up an unknown path
            // with operator[] inserts an entry.
            std::lock_guard lock(m_mutex);
            reads.emplace_back(path, hidden);
            std::vector<URL> out;
            for (const std::string& name : folders[path]) {
                if (hidden || !name.starts_with('.'))
                    out.push_back(folderURL((path == "/" ? "" : path) + "/" + name));
            }
            return out;
        };
        s.resolve = [this](QString, std::vector<URL>, std::vector<URL>, CancelToken) { return resolved(queryHits); };
        s.search = [this](QString text, int limit, CancelToken) {
            // Text and limit are joined into one string, so that a single comparison checks both.
            searches.push_back(text + QStringLiteral(" @") + QString::number(limit));
            return found(indexHasStore ? std::optional(indexHits) : std::nullopt);
        };
        return s;
    }

private:
    // Takes the hits by value so that they live in the coroutine's own frame. A coroutine lambda
    // would keep its captures in the lambda object, which may be gone when the task resumes.
    static QCoro::Task<std::vector<PathSuggestions::QueryHit>> resolved(std::vector<PathSuggestions::QueryHit> hits)
    {
        co_return hits;
    }
    static QCoro::Task<std::optional<std::vector<PathSuggestions::IndexHit>>>
    found(std::optional<std::vector<PathSuggestions::IndexHit>> hits)
    {
        co_return hits;
    }
    std::mutex m_mutex;
};

class PathSuggestionsTest : public ::testing::Test {
protected:
    PretendDisk disk;
    // The real account's home, because the tilde is expanded with it; expected paths have to be
    // built from it too.
    std::string home = Account::homeFolder();

    // Runs the task to its end and returns the result. The folder is the one shown in the pane;
    // without it there is nothing to resolve a relative path against.
    std::vector<PathSuggestion> suggest(PathSuggestions& s, const QString& text, std::optional<URL> folder = std::nullopt)
    {
        return runTask(s.suggestions(text, std::move(folder)));
    }
};

TEST_F(PathSuggestionsTest, BlankQueriesReadNothing)
{
    PathSuggestions s(disk.sources());
    // A folder is passed along to show that blank text stops the query even when there would be
    // something to list.
    for (const QString& text : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")})
        EXPECT_TRUE(suggest(s, text, folderURL("/p")).empty());
    EXPECT_TRUE(disk.reads.empty());
    EXPECT_TRUE(disk.searches.empty());
}

TEST_F(PathSuggestionsTest, HomeSlashListsEverySubfolderInNameOrderUpToForty)
{
    std::vector<std::string> names = {"b10", "b2", "A"};
    for (int i = 0; i < 45; ++i)
        names.push_back("z" + std::to_string(i));
    // "~/" expands to the home folder with its slash, and the listing is asked for under that
    // spelling. The pretend disk then adds a second slash, so the checks below look at last
    // components.
    disk.folders[home + "/"] = names;
    PathSuggestions s(disk.sources());
    const auto found = suggest(s, QStringLiteral("~/"));
    // 48 folders are on offer and the list is cut at 40.
    ASSERT_EQ(found.size(), 40u);
    // The order ignores case and compares digits as numbers: b2 comes before b10, where comparing
    // characters would put b10 first.
    EXPECT_EQ(found[0].url.lastPathComponent(), "A");
    EXPECT_EQ(found[1].url.lastPathComponent(), "b2");
    EXPECT_EQ(found[2].url.lastPathComponent(), "b10");
    EXPECT_EQ(found[3].url.lastPathComponent(), "z0");
    EXPECT_EQ(found[4].url.lastPathComponent(), "z1");
    // With nothing typed after the slash there is nothing to match, so score and marked positions
    // stay empty.
    EXPECT_TRUE(std::all_of(found.begin(), found.end(), [](const auto& f) { return f.score == 0 && f.matches.empty(); }));
}

TEST_F(PathSuggestionsTest, AFragmentIsMatchedAndAPrefixRanksFirst)
{
    // "shar" begins "share" and is scattered through "mushroom-art"; "lib" and "sbin" lack some of
    // its letters and drop out.
    disk.folders["/usr"] = {"mushroom-art", "share", "lib", "sbin"};
    PathSuggestions s(disk.sources());
    const auto found = suggest(s, QStringLiteral("/usr/shar"));
    ASSERT_EQ(pathsOf(found), (std::vector<std::string> {"/usr/share", "/usr/mushroom-art"}));
    const auto share = Fuzzy::match(QStringLiteral("shar"), QStringLiteral("share"));
    ASSERT_TRUE(share);
    // A name that starts with the fragment gets 40 on top of its match score. The second row below
    // has the bare score.
    EXPECT_EQ(found[0].score, share->score + 40);
    EXPECT_EQ(found[0].matches, share->indices);
    EXPECT_EQ(found[1].score, Fuzzy::match(QStringLiteral("shar"), QStringLiteral("mushroom-art"))->score);
}

TEST_F(PathSuggestionsTest, TildeAloneMatchesTheUsersOwnFolder)
{
    // A lone tilde is taken as the home path without a trailing slash, so its last component is
    // the fragment. For a home of /home/ann, /home is listed and "ann" is matched.
    const std::string parent = URL::fileURL(home).deletingLastPathComponent().path();
    const std::string own = URL::fileURL(home).lastPathComponent();
    disk.folders[parent] = {own, "other"};
    PathSuggestions s(disk.sources());
    const auto found = suggest(s, QStringLiteral("~"));
    ASSERT_FALSE(found.empty());
    // Just the first row is checked, as whether "other" matches too depends on the account's name.
    EXPECT_EQ(found[0].url.path(), home);
    EXPECT_EQ(found[0].score, Fuzzy::match(QString::fromStdString(own), QString::fromStdString(own))->score + 40);
}

TEST_F(PathSuggestionsTest, ADotFragmentListsHiddenFoldersUnderItsOwnKey)
{
    disk.folders["/p"] = {".config", "config", ".cache"};
    PathSuggestions s(disk.sources());
    EXPECT_EQ(pathsOf(suggest(s, QStringLiteral("/p/.conf"))), (std::vector<std::string> {"/p/.config"}));
    EXPECT_EQ(pathsOf(suggest(s, QStringLiteral("/p/conf"))), (std::vector<std::string> {"/p/config"}));
    // The two queries need different listings of one folder, so each reads once, and a fragment
    // without a dot does not get the hidden names.
    EXPECT_EQ(disk.reads, (std::vector<std::pair<std::string, bool>> {{"/p", true}, {"/p", false}}));
    // The key holds a zero byte between path and suffix: 2 + 1 + 6 = 9 bytes. Without the explicit
    // length the string would end at "/p".
    EXPECT_TRUE(s.listings().contains(std::string("/p\0hidden", 9)));
    EXPECT_TRUE(s.listings().contains("/p"));

    // Typing on in the same folder reads it no more.
    suggest(s, QStringLiteral("/p/con"));
    suggest(s, QStringLiteral("/p/.ca"));
    EXPECT_EQ(disk.reads.size(), 2u);
    // Beginning again drops the kept listings, so this call and the next query together cost one
    // more read.
    s.begin(folderURL("/p"));
    suggest(s, QStringLiteral("/p/con"));
    EXPECT_EQ(disk.reads.size(), 3u);
}

TEST_F(PathSuggestionsTest, TheIndexIsAskedOnlyFromTwoCharacters)
{
    // The third hit has the highest number but its last field is true, and it must not appear.
    disk.indexHits = {{"/far/Docs", 1100, false}, {"/far/Dolls", 900, false}, {"/far/Do.app", 5000, true}};
    PathSuggestions s(disk.sources());
    s.begin(folderURL("/p"));
    suggest(s, QStringLiteral("D"));
    EXPECT_TRUE(disk.searches.empty());
    const auto found = suggest(s, QStringLiteral("Do"));
    // The typed text is sent with a filter for folders in front and a limit of 30.
    EXPECT_EQ(disk.searches, (std::vector<QString> {QStringLiteral("kind:folder Do @30")}));
    ASSERT_EQ(pathsOf(found), (std::vector<std::string> {"/far/Docs", "/far/Dolls"}));
    EXPECT_EQ(found[0].score, 58);
    EXPECT_EQ(found[1].score, 8);
    EXPECT_EQ(found[0].matches, (std::vector<int> {0, 1}));

    // Having no index gives an empty list rather than an error.
    disk.indexHasStore = false;
    EXPECT_TRUE(suggest(s, QStringLiteral("Do")).empty());
}

TEST_F(PathSuggestionsTest, OneFolderFromTwoSourcesKeepsTheHigherScoreAndTheFirstOnATie)
{
    // "cs" matches Docs but is no prefix: as a subfolder it scores the match + 30, as a visited
    // folder the match + 34 at rank 0 and the match + 30 at rank 8. The visited spelling has no
    // trailing slash, so the rows tell which source won.
    disk.folders["/p"] = {"Docs"};
    const int match = Fuzzy::match(QStringLiteral("cs"), QStringLiteral("Docs"))->score;
    // The bonus falls by one for every two ranks. At rank 0 the visited folder wins with 34
    // against 30; at rank 8 it is 34 - 4 = 30, a tie, which the subfolder wins as the earlier
    // source.
    for (const auto& [rank, expectedPath, expectedScore] :
         std::vector<std::tuple<std::size_t, std::string, int>> {{0, "/p/Docs", match + 34}, {8, "/p/Docs/", match + 30}}) {
        // Fills the ranks before the folder under test with one that "cs" cannot match, and clears
        // what the previous pass left.
        disk.visited.assign(rank, folderURL("/elsewhere/zz"));
        disk.visited.push_back(URL::fileURL("/p/Docs"));
        PathSuggestions s(disk.sources());
        s.begin(folderURL("/p"));
        const auto found = suggest(s, QStringLiteral("cs"), folderURL("/p"));
        ASSERT_EQ(found.size(), 1u) << rank;
        EXPECT_EQ(found[0].url.rawPath(), expectedPath) << rank;
        EXPECT_EQ(found[0].score, expectedScore) << rank;
    }
}

TEST_F(PathSuggestionsTest, VisitedFoldersEarnABonusByRank)
{
    for (int i = 0; i < 60; ++i)
        disk.visited.push_back(folderURL("/v/k" + std::to_string(i)));
    PathSuggestions s(disk.sources());
    s.begin(std::nullopt);
    const auto found = suggest(s, QStringLiteral("k"));
    // Matches from visited folders are cut at 12, although 60 match.
    ASSERT_EQ(found.size(), 12u);
    // The names k0, k1 and k2 match equally well, so score differences come from rank alone. No
    // prefix bonus is added, though "k" begins each name.
    const int match = Fuzzy::match(QStringLiteral("k"), QStringLiteral("k0"))->score;
    EXPECT_EQ(found[0].url.path(), "/v/k0");
    EXPECT_EQ(found[0].score, match + 34);
    EXPECT_EQ(found[1].url.path(), "/v/k1");
    EXPECT_EQ(found[1].score, match + 34);
    EXPECT_EQ(found[2].score, match + 33);
    EXPECT_TRUE(disk.searches.empty());
}

TEST_F(PathSuggestionsTest, ARelativePathUsesThePaneFolderAndThePathLookupsFoldersOnly)
{
    disk.folders["/p/src"] = {"core", "cli"};
    // The file has the highest score, 99, but is left out because suggestions are folders.
    disk.queryHits = {{folderURL("/roots/src/cmd"), 75, true, {0}}, {URL::fileURL("/roots/src/c.txt"), 99, false, {}}};
    PathSuggestions s(disk.sources());
    s.begin(folderURL("/p"));
    const auto found = suggest(s, QStringLiteral("src/c"), folderURL("/p"));
    // The match score plus 40 for the prefix and 40 more for lying under the pane's folder. The
    // looked-up folder keeps its own score of 75.
    const auto typed = [](const char* name) { return Fuzzy::match(QStringLiteral("c"), QString::fromUtf8(name))->score + 40 + 40; };
    std::map<std::string, int> scores;
    for (const auto& f : found)
        scores[f.url.path()] = f.score;
    // The map compares scores without regard to order; the descending order is checked separately
    // below.
    EXPECT_EQ(scores, (std::map<std::string, int> {{"/p/src/cli", typed("cli")}, {"/p/src/core", typed("core")},
                                                   {"/roots/src/cmd", 75}}));
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.score > b.score; }));

    // Without a pane folder only the lookup answers; visited folders and the index are not asked.
    disk.visited = {folderURL("/v/src")};
    const auto alone = suggest(s, QStringLiteral("src/c"));
    EXPECT_EQ(pathsOf(alone), (std::vector<std::string> {"/roots/src/cmd"}));
    EXPECT_TRUE(disk.searches.empty());
}

TEST_F(PathSuggestionsTest, AnUnreadableFolderStaysEmptyUntilEditingBeginsAgain)
{
    PathSuggestions s(disk.sources());
    s.begin(std::nullopt);
    EXPECT_TRUE(suggest(s, QStringLiteral("/locked/a")).empty());
    // The empty first answer was kept like a normal listing, so a folder that becomes readable
    // shows up after the next begin and not before.
    disk.folders["/locked"] = {"a"};
    EXPECT_TRUE(suggest(s, QStringLiteral("/locked/a")).empty());
    s.begin(std::nullopt);
    EXPECT_EQ(pathsOf(suggest(s, QStringLiteral("/locked/a"))), (std::vector<std::string> {"/locked/a"}));
}

TEST(PathSuggestionsDisk, ListsOnlyRealSubfoldersWithTheirBytes)
{
    test::TempTree tree;
    tree.folder("b/plain");
    tree.folder("b/.hidden");
    tree.folder("b/caf\xE9");
    tree.file("b/file.txt");
    // The link leads to a folder, yet it must not be listed.
    tree.symlink("b/link", tree.path("b/plain"));
    const auto names = [](const std::vector<URL>& urls) {
        std::vector<std::string> out;
        for (const URL& url : urls)
            out.push_back(url.lastPathComponent());
        // The order in which a directory returns its entries is not defined, so the names are
        // sorted before comparing.
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(PathSuggestions::subfolders(tree.path("b"), false)), (std::vector<std::string> {"caf\xE9", "plain"}));
    EXPECT_EQ(names(PathSuggestions::subfolders(tree.path("b"), true)),
              (std::vector<std::string> {".hidden", "caf\xE9", "plain"}));
    // A missing path and a path to a file both give an empty list instead of throwing.
    EXPECT_TRUE(PathSuggestions::subfolders(tree.path("missing"), true).empty());
    EXPECT_TRUE(PathSuggestions::subfolders(tree.path("b/file.txt"), true).empty());
}

TEST(PathSuggestionsDisk, LooksAtNoMoreThanTheFirstEntries)
{
    test::TempTree tree;
    // Three folders beyond the limit. As the tree has nothing else, the exact count below also
    // shows that "." and ".." do not use up the limit.
    for (int i = 0; i < PathSuggestions::maxEntriesRead + 3; ++i)
        tree.folder("many/f" + std::to_string(i));
    EXPECT_EQ(PathSuggestions::subfolders(tree.path("many"), false).size(), std::size_t(PathSuggestions::maxEntriesRead));
    // A larger limit as the third argument replaces the default one, and the three extra folders
    // appear.
    EXPECT_EQ(PathSuggestions::subfolders(tree.path("many"), false, 1 << 30).size(),
              std::size_t(PathSuggestions::maxEntriesRead + 3));
}

TEST(PathSuggestionsText, TypedTextBecomesBytes)
{
    const std::string home = Account::homeFolder();
    EXPECT_EQ(PathSuggestions::expandedPath(QStringLiteral("~")), home);
    EXPECT_EQ(PathSuggestions::expandedPath(QStringLiteral("~/a")), home + "/a");
    // A tilde followed by a name is not expanded; it stays as typed.
    EXPECT_EQ(PathSuggestions::expandedPath(QStringLiteral("~x")), "~x");
    // Text shown in escaped form turns back into the bytes it stands for, so a displayed path can
    // be typed again.
    EXPECT_EQ(PathSuggestions::expandedPath(displayString("/t/caf\xE9")), "/t/caf\xE9");
}

} // namespace
} // namespace vf
