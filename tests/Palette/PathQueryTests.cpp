/*
 * Checks how a typed relative path such as "github/acme" is resolved to folders and files on disk.
 * The fixture builds a small home tree and two lists, the roots to start from and the visited
 * folders, which every query receives. Hits come from the visited list and from a walk below the
 * roots, each with a score and the matched letters of its name. The last two tests stop a query
 * midway or before it starts and expect the visited hits to remain.
 */
#include "Palette/PathQuery.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vf {
namespace {

// A home "me" with a few projects, two favourites ([H, H/Code]) and two visited folders.
class PathQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.folder("me/Code/github/acme");
        tree.file("me/Code/github/acme/README.md", "x");
        tree.folder("me/Code/github/Acme-tools");
        tree.folder("me/Code/github/.hidden");
        tree.folder("me/Projects/gh");
        // Order matters, since the bonus for a visit depends on its position. The folders are
        // created first because the queries list them on disk.
        visited = {folder("Code/github/acme"), folder("Projects/gh")};
        // Favourites, then the home folder, then the visited folders.
        roots = {folder(""), folder("Code"), folder(""), visited[0], visited[1]};
    }
    URL folder(const std::string& relative) const
    {
        return URL::fileURL(relative.empty() ? tree.path("me") : tree.path("me/" + relative), true);
    }
    // Cuts off a fixed length without comparing, so it is meant only for URLs below the home
    // folder.
    std::string relative(const URL& url) const { return url.path().substr(tree.path("me/").size()); }
    std::vector<std::pair<std::string, int>> resolved(const QString& text)
    {
        // A new query for each text, so that nothing kept from one table row can affect the next.
        PathQuery query;
        std::vector<std::pair<std::string, int>> out;
        for (const PathQuery::Hit& hit : query.resolve(text, roots, visited))
            out.emplace_back(relative(hit.url), hit.score);
        return out;
    }

    test::TempTree tree;
    std::vector<URL> roots;
    std::vector<URL> visited;
};

TEST_F(PathQueryTest, TypedPathsFindVisitedAndWalkedFolders)
{
    using Hits = std::vector<std::pair<std::string, int>>;
    // A text needs a slash and a named part to give hits. Case is ignored, folders between two
    // parts may be skipped ("code/acme" passes over github), and spaces around a part are dropped.
    // Dot folders appear only when the part itself starts with a dot. For "github/acme" the exact,
    // visited folder gets 208 and the longer Acme-tools 158; after a trailing slash there is no
    // name to compare, so both children get 94.
    const struct {
        QString text;
        Hits hits;
    } cases[] = {
        {"github", {}},
        {"", {}},
        {"/", {}},
        {"github/acme", {{"Code/github/acme", 208}, {"Code/github/Acme-tools", 158}}},
        {"code/acme", {{"Code/github/acme", 192}}},
        {"github/.hid", {{"Code/github/.hidden", 167}}},
        {"github/hid", {}},
        {"github/", {{"Code/github/acme", 94}, {"Code/github/Acme-tools", 94}}},
        {"github/  ", {{"Code/github/acme", 94}, {"Code/github/Acme-tools", 94}}},
        {" github / acme\t", {{"Code/github/acme", 208}, {"Code/github/Acme-tools", 158}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolved(c.text), c.hits) << c.text.toStdString();
}

TEST_F(PathQueryTest, ChildrenAfterASlashHaveNoNameMatchesAndVisitedHitsCarryTheirs)
{
    PathQuery query;
    const auto children = query.resolve("github/", roots, visited);
    ASSERT_EQ(children.size(), 2u);
    for (const PathQuery::Hit& hit : children) {
        EXPECT_TRUE(hit.nameMatches.empty());
        EXPECT_TRUE(hit.isFolder);
    }
    const auto found = PathQuery().resolve("github/acme", roots, visited);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().nameMatches, (std::vector<int> {0, 1, 2, 3}));
}

TEST_F(PathQueryTest, AFileIsFoundOnlyByTheLastPart)
{
    PathQuery query;
    // "read" matches README.md regardless of case, and as the last part it may name a file; "acme"
    // before it has to be a folder.
    const auto hits = query.resolve("acme/read", roots, visited);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(relative(hits.front().url), "Code/github/acme/README.md");
    EXPECT_FALSE(hits.front().isFolder);
    EXPECT_EQ(hits.front().nameMatches, (std::vector<int> {0, 1, 2, 3}));
}

TEST(PathQueryBonus, VisitBonusFallsWithPosition)
{
    // One point is lost for every two positions: 24 - 46 / 2 = 1, the same for 47, and 0 from 48
    // on. Position 60 must stay at 0; it is an unsigned number, where a careless subtraction would
    // wrap around.
    const std::pair<std::size_t, int> cases[] = {{0, 24}, {1, 24}, {2, 23}, {46, 1}, {47, 1}, {48, 0}, {60, 0}};
    for (const auto& [position, bonus] : cases)
        EXPECT_EQ(PathQuery::visitBonus(position), bonus) << position;
}

TEST_F(PathQueryTest, EachFolderIsListedOnceAndAStopAfterTheStartsListsNoMore)
{
    std::vector<std::string> listed;
    PathQuery once;
    once.listed = [&](const URL& folder) { listed.push_back(folder.path()); };
    once.resolve("github/acme", roots, visited);
    // A set drops repeats, so equal sizes mean that no folder was read twice, although the home
    // folder is given twice.
    std::set<std::string> distinct(listed.begin(), listed.end());
    EXPECT_EQ(distinct.size(), listed.size());
    // The roots' children, then the walk below the starts.
    EXPECT_GT(listed.size(), 4u);

    auto flag = std::make_shared<CancelFlag>();
    PathQuery stopped(flag);
    listed.clear();
    // The hook both records the listing and raises the shared flag, which makes the stop happen at
    // an exact folder and not at some moment in time.
    stopped.listed = [&](const URL& folder) {
        listed.push_back(folder.path());
        // The last root listed by the start pass: cancelled from then on.
        if (folder == visited[0])
            flag->set();
    };
    // visited[0] stands last, so the flag is raised on the third listing, when the start pass is
    // done and the walk is about to begin.
    std::vector<URL> few = {folder(""), folder("Code"), visited[0]};
    const auto hits = stopped.resolve("github/acme", few, visited);
    EXPECT_EQ(listed.size(), 3u) << "no folder after the start pass";
    // Acme-tools would be the second hit, but it is only found by the walk.
    ASSERT_EQ(hits.size(), 1u) << "the visited hit found before the stop";
    EXPECT_EQ(relative(hits.front().url), "Code/github/acme");
    EXPECT_EQ(hits.front().score, 208);
}

TEST_F(PathQueryTest, OffTheMainThreadACancelledTokenStillGivesTheVisitedHits)
{
    const auto hits = test::runTask(PathQuery::resolveOffMain("github/acme", roots, visited, CancelToken()));
    ASSERT_EQ(hits.size(), 2u);
    CancelSource source;
    source.cancel();
    // The token is cancelled before the task starts. The result still holds the hit from the
    // visited list, which needs no walk.
    const auto cancelled = test::runTask(PathQuery::resolveOffMain("github/acme", roots, visited, source.token()));
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(relative(cancelled.front().url), "Code/github/acme");
}

} // namespace
} // namespace vf
