/*
 * Checks a listing's nodes, the rows shown from them and its lookup by path, then the planning of
 * row moves between two orders. Entries go in through replace, update, insert, replaceGroups or
 * updateResults, and the tests compare nodes(), rows() and node() with what they expect. Nodes are
 * shared pointers compared by identity, which is how a test tells a kept node from a new one for
 * the same file. The index may lag behind the nodes and catch up through settle or indexSome, yet
 * lookups must be right at any point in between. The move tests replay a plan on the old rows and
 * compare the result with the wanted order.
 */
#include "Browser/BrowserListing.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserRowMoves.h"
#include "PaneModelFixtures.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::entryOf;
using test::file;
using test::folder;
using test::Item;
using test::pathsOf;

// Sorts by path, a stand-in for the pane's ordering.
const BrowserListing::Sort byPath = [](FileNodes& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const auto& a, const auto& b) { return a->entry.url().path() < b->entry.url().path(); });
};

TEST(BrowserListing, ReplaceReusesTopLevelNodesAndTheirChildren)
{
    BrowserListing listing;
    listing.replace({folder("/d/a"), file("/d/b", 1)}, true, true, byPath);
    auto a = listing.node(std::string("/d/a"));
    // The URL spells the path with "." and "..", so finding b shows that lookup works on the
    // normalised path.
    auto b = listing.node(URL::fileURL("/d/./x/../b"));
    ASSERT_TRUE(a && b);
    listing.replaceChildren(a, {file("/d/a/inner")}, byPath);
    auto inner = listing.node(std::string("/d/a/inner"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->parent.lock(), a);

    const auto generation = listing.generation();
    // b comes with a new size, a unchanged and c as new, in another order. The first flag asks for
    // existing nodes to be reused by path, so a and b must be the same objects afterwards.
    listing.replace({file("/d/b", 2), folder("/d/a"), file("/d/c")}, true, true, byPath);
    EXPECT_GT(listing.generation(), generation);
    EXPECT_EQ(listing.node(std::string("/d/a")), a);
    EXPECT_EQ(listing.node(std::string("/d/b")), b);
    EXPECT_EQ(b->entry.size(), 2);   // the entry is replaced in place
    ASSERT_TRUE(a->children);
    EXPECT_EQ(listing.node(std::string("/d/a/inner")), inner);   // children stay indexed

    // Without preserving, every node is new.
    listing.replace({folder("/d/a")}, false, true, byPath);
    // The local a still holds the old node, so its address cannot be reused and the comparison is
    // reliable.
    EXPECT_NE(listing.node(std::string("/d/a")), a);
}

std::vector<KeyedEntry> keyedFiles(const std::vector<std::string>& names, std::int64_t size = 0)
{
    std::vector<FileEntry> entries;
    for (const auto& name : names)
        entries.push_back(file("/d/" + name, size));
    return BrowserOrdering::keyed(std::move(entries));
}

// A whole listing brought in as changes: what went, came and changed, with the nodes of the
// items that stayed kept, and the index following (many removals exercise its table).
TEST(BrowserListing, UpdateSaysWhatChangedAndKeepsTheNodesThatStay)
{
    // Positions in removed count in the old order and those in inserted in the new one. From a, b,
    // d to b, c, d, e, the a at 0 goes, and c and e arrive at 1 and 3. A pure move has neither,
    // just the reordered flag.
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::vector<std::string> after;
        std::vector<int> removed;
        std::vector<int> inserted;
        bool reordered;
    };
    std::vector<std::string> many;
    std::vector<std::string> everyThird;
    std::vector<int> notThird;
    // Of 300 names, the 100 at positions divisible by three stay and the other 200 are listed as
    // removed. The numbers start at 1000, so the names have equal length and sort as text in
    // numeric order.
    for (int i = 0; i < 300; ++i) {
        many.push_back("n" + std::to_string(1000 + i));
        if (i % 3 == 0)
            everyThird.push_back(many.back());
        else
            notThird.push_back(i);
    }
    const std::vector<Case> cases {
        {"nothing changed", {"a", "b", "c"}, {"a", "b", "c"}, {}, {}, false},
        {"one added", {"a", "c"}, {"a", "b", "c"}, {}, {1}, false},
        {"one removed", {"a", "b", "c"}, {"a", "c"}, {1}, {}, false},
        {"added and removed", {"a", "b", "d"}, {"b", "c", "d", "e"}, {0}, {1, 3}, false},
        {"moved", {"a", "b", "c"}, {"c", "a", "b"}, {}, {}, true},
        {"most removed", many, everyThird, notThird, {}, false},
        {"all new", {"a", "b"}, {"x", "y"}, {0, 1}, {0, 1}, false},
    };
    for (const Case& c : cases) {
        BrowserListing listing;
        listing.replace(ListingUpdate::whole(URL::fileURL("/d", true), keyedFiles(c.before)), true, true, {});
        const FileNodes before = listing.nodes();
        // The items that stay come back one byte bigger.
        const auto changes = listing.update(keyedFiles(c.after, 1), true);
        EXPECT_EQ(changes.removed, c.removed) << c.what;
        EXPECT_EQ(changes.inserted, c.inserted) << c.what;
        EXPECT_EQ(changes.reordered, c.reordered) << c.what;
        // Sizes go from 0 to 1, so each item that stays counts as updated: for "added and removed"
        // that is 4 items less 2 inserted, giving 2.
        EXPECT_EQ(changes.updated.size(), c.after.size() - c.inserted.size()) << c.what;
        std::vector<std::string> expected;
        for (const auto& name : c.after)
            expected.push_back("/d/" + name);
        EXPECT_EQ(pathsOf(listing.rows()), expected) << c.what;
        for (const auto& node : before) {
            const auto now = listing.node(node->entry.locationKey());
            const bool stays = std::ranges::count(c.after, node->entry.name()) > 0;
            // A path that stays must lead to the very node it had before, and one that left must
            // lead to nothing.
            EXPECT_EQ(now, stays ? node : nullptr) << c.what << " " << node->entry.name();
        }
        for (const auto& node : listing.nodes()) {
            EXPECT_EQ(listing.node(node->entry.locationKey()), node) << c.what;
            EXPECT_EQ(node->entry.size(), 1) << c.what;
        }
    }
}

// The index grows a few slots at a time after each growth: every node stays found meanwhile,
// through removals and replacements too.
// A batch of new paths after the listed ones, at the end.
ListingUpdate batchAfter(std::vector<std::string>& listed, int first, int count)
{
    // Paths are built from first, so a caller must not pass a range it has used before, or two
    // entries would share a path. The new paths are also appended to listed, which keeps it the
    // expected order of the whole listing.
    std::vector<FileEntry> entries;
    for (int i = 0; i < count; ++i) {
        entries.push_back(file("/d/f" + std::to_string(100000 + first + i)));
        listed.push_back(entries.back().url().path());
    }
    ListingUpdate batch;
    batch.isBatch = true;
    // The count is the size after the insertion, and the positions are the last ones of that size:
    // 30 entries after 40 give a count of 70 and positions 40 to 69.
    batch.count = listed.size();
    for (int i = 0; i < count; ++i)
        batch.positions.push_back(int(listed.size()) - count + i);
    batch.entries = BrowserOrdering::keyed(std::move(entries));
    return batch;
}

TEST(BrowserListing, TheIndexFindsEveryNodeWhileItGrows)
{
    BrowserListing listing;
    std::vector<std::string> listed;
    std::vector<std::string> gone;
    // Checks both directions: listed paths lead to the node at the same position, and paths that
    // left lead to nothing. A failed ASSERT leaves just this lambda, not the test around it.
    const auto expectIndexed = [&](int step) {
        ASSERT_EQ(listing.nodes().size(), listed.size());
        for (std::size_t i = 0; i < listed.size(); ++i)
            ASSERT_EQ(listing.node(listed[i]), listing.nodes()[i]) << "step " << step << ", " << listed[i];
        for (const std::string& path : gone)
            ASSERT_EQ(listing.node(path), nullptr) << "step " << step << ", " << path;
    };
    // It is not wound back when entries leave, so a path in gone never returns and can be checked
    // to the end.
    int next = 0;
    for (int step = 0; step < 60; ++step) {
        // At step 30 there are 30 * 37 = 1110 entries, of which 370 leave and 740 stay. The lookup
        // is checked right after the removal and again after the next batch.
        if (step == 30 || step == 45) {
            // Every third entry leaves, and the ones that stay come again as new reads.
            std::vector<std::string> staying;
            for (std::size_t i = 0; i < listed.size(); ++i)
                (i % 3 == 0 ? gone : staying).push_back(listed[i]);
            std::vector<FileEntry> entries;
            for (const std::string& path : staying)
                entries.push_back(file(path, 7));
            listing.update(BrowserOrdering::keyed(std::move(entries)), true);
            listed = std::move(staying);
            expectIndexed(step);
        }
        ListingUpdate batch = batchAfter(listed, next, 37);
        next += 37;
        ASSERT_TRUE(listing.insert(batch, true));
        expectIndexed(step);
    }
    // One entry at a time until a growth has just begun; then, as after a read's end, the rest of
    // it moves a few slots per turn, and every node stays found at each turn.
    bool growing = false;
    for (int added = 0; added < 5000 && !growing; ++added) {
        ListingUpdate batch = batchAfter(listed, next++, 1);
        ASSERT_TRUE(listing.insert(batch, true));
        // A budget of 0 makes settle a question: false means that part of the index is still to be
        // moved. The limit of 5000 ends the search if no growth begins, and the assertion below
        // then fails.
        growing = !listing.settle(0);
    }
    ASSERT_TRUE(growing);
    int turns = 0;
    // The small budget spreads the work over several turns. Step numbers from 1000 on mark this
    // phase in failure messages.
    while (!listing.settle(5)) {
        expectIndexed(1000 + turns);
        ++turns;
    }
    EXPECT_GT(turns, 1);
    expectIndexed(2000);
}

TEST(BrowserListing, ALastBatchIndexedLaterIsFoundBeforeAndAfterSettling)
{
    // These are the things that can happen while the last batch is listed but not yet indexed. The
    // cases other than clear end with the same full check after settling.
    enum class Then { settleInTurns, indexSomeInTurns, insertAnother, lookUp, removeOne, clear };
    for (const Then then : {Then::settleInTurns, Then::indexSomeInTurns, Then::insertAnother, Then::lookUp,
                            Then::removeOne, Then::clear}) {
        SCOPED_TRACE(int(then));
        BrowserListing listing;
        std::vector<std::string> listed;
        ListingUpdate first = batchAfter(listed, 0, 40);
        ASSERT_TRUE(listing.insert(first, true));
        ListingUpdate last = batchAfter(listed, 40, 30);
        // The third argument puts off indexing of this batch, so positions 40 to 69 are in the
        // nodes at once but wait for the index.
        ASSERT_TRUE(listing.insert(last, true, true));
        ASSERT_EQ(listing.nodes().size(), 70u);
        switch (then) {
        case Then::settleInTurns: {
            int turns = 0;
            while (!listing.settle(4 * 8))
                ++turns;
            // The loop counts calls that left work over, so three turns mean that at least four
            // calls were needed.
            EXPECT_GE(turns, 3);
            break;
        }
        case Then::indexSomeInTurns: {
            // While batches still come, a piece per turn, as settling takes it.
            int turns = 0;
            while (!listing.indexSome(4 * 8))
                ++turns;
            EXPECT_GE(turns, 3);
            break;
        }
        case Then::insertAnother: {
            // The next batch comes before the index took the last one.
            ListingUpdate next = batchAfter(listed, 70, 20);
            ASSERT_TRUE(listing.insert(next, true, true));
            // The path looked up is the last of 90 and belongs to the batch just inserted, with
            // another put-off batch before it.
            EXPECT_EQ(listing.node(listed.back()), listing.nodes()[listed.size() - 1]);
            break;
        }
        case Then::lookUp:
            // Position 55 lies in the batch that waits, so the lookup must find a node that
            // settling has not been asked to index.
            EXPECT_EQ(listing.node(listed[55]), listing.nodes()[55]);
            break;
        case Then::removeOne:
            // Taken out before it was indexed: it must not be indexed afterwards.
            listing.remove({60}, true);
            // listed must keep the removed path until this check is done; erasing it first would
            // put the path of the next entry at 60.
            EXPECT_FALSE(listing.node(listed[60]));
            listed.erase(listed.begin() + 60);
            break;
        case Then::clear:
            listing.clear();
            // Nothing is left to index after clear, so even a budget of 1 finishes in one call.
            EXPECT_TRUE(listing.settle(1));
            for (const std::string& path : listed)
                EXPECT_FALSE(listing.node(path)) << path;
            // listed still holds 70 paths while the listing is empty, so this goes to the next
            // case and passes over the common check below.
            continue;
        }
        while (!listing.settle(4))
            ;
        ASSERT_EQ(listing.nodes().size(), listed.size());
        for (std::size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(listing.node(listed[i]), listing.nodes()[i]) << listed[i];
    }
}

TEST(BrowserListing, AChildIsNeverPromotedToTheTopLevel)
{
    BrowserListing listing;
    listing.replace({folder("/d/a")}, true, true, byPath);
    auto a = listing.nodes()[0];
    listing.replaceChildren(a, {file("/d/a/x")}, byPath);
    auto child = listing.node(std::string("/d/a/x"));
    // The path of the child now also comes as a top-level entry. Reusing the child's node would
    // give a top-level node with a parent, so a new one must be made although reuse is asked for.
    listing.replace({folder("/d/a"), file("/d/a/x")}, true, true, byPath);
    ASSERT_EQ(listing.nodes().size(), 2u);
    EXPECT_NE(listing.nodes()[1], child);
    EXPECT_FALSE(listing.nodes()[1]->parent.lock());
}

TEST(BrowserListing, ReplaceWithoutSynchronousFilterKeepsRowMembership)
{
    BrowserListing listing;
    listing.setFilter("a");
    listing.replace({file("/d/a1"), file("/d/a2"), file("/d/b")}, true, true, byPath);
    EXPECT_EQ(pathsOf(listing.rows()), (std::vector<std::string> {"/d/a1", "/d/a2"}));
    // The second flag is false here, so the filter is not run: rows are those shown before that
    // still exist. Running it brings in a3, which makes two rows.
    listing.replace({file("/d/a2"), file("/d/a3"), file("/d/b")}, true, false, byPath);
    // a1 vanished at once; a3 is not shown until the next match publishes.
    EXPECT_EQ(pathsOf(listing.rows()), (std::vector<std::string> {"/d/a2"}));
    listing.applyFilter();
    EXPECT_EQ(listing.rows().size(), 2u);
}

TEST(BrowserListing, ClearKeepsTheFilterAndAnEmptyFilterShowsEverything)
{
    BrowserListing listing;
    listing.setFilter("zz");
    listing.replace({file("/d/zz"), file("/d/b")}, true, true, byPath);
    ASSERT_EQ(listing.rows().size(), 1u);
    EXPECT_FALSE(listing.rows()[0]->matchIndices.empty());
    listing.clear();
    EXPECT_EQ(listing.filter(), "zz");
    EXPECT_TRUE(listing.nodes().empty());
    listing.replace({file("/d/zz"), file("/d/b")}, true, true, byPath);
    // The last replace ran the kept filter, so the node for zz carries match positions again.
    // Applying the empty text must clear them as well as show both rows.
    listing.setFilter("");
    listing.applyFilter();
    EXPECT_EQ(listing.rows().size(), 2u);
    for (const auto& node : listing.nodes())
        EXPECT_TRUE(node->matchIndices.empty());
}

TEST(BrowserListing, EqualScoresRankByNameWithNumbersInOrder)
{
    const std::vector<FileEntry> entries {file("/d/file10"), file("/d/file2"), file("/d/file1")};
    const auto ranked = BrowserListing::rank("file", entries, {});
    ASSERT_TRUE(ranked);
    ASSERT_EQ(ranked->size(), 3u);
    // The indices point into the entries as given, so the order 2, 1, 0 means file1, file2,
    // file10. Plain text order would put file10 before file2.
    EXPECT_EQ((*ranked)[0].index, 2);
    EXPECT_EQ((*ranked)[1].index, 1);
    EXPECT_EQ((*ranked)[2].index, 0);
    // Cancelled at the first check: no result.
    EXPECT_FALSE(BrowserListing::rank("file", entries, [] { return true; }));
}

// The match away from the main thread reads only each node's name, shown name and name key: it
// ranks exactly as the filter does with whole entries, for shown names other than the name's
// text (matched positions only in the shown name), equal shown names (listing order), numbers
// and case.
TEST(BrowserListing, AMatchAwayRanksAsTheFilterDoes)
{
    // "rxexpxoxrxt" has the letters of "report" in order but apart. The two entries shown as
    // "Report same" stand with /d/b before /d/a, so ordering them by path instead of by listing
    // position would be noticed. The byte 0xFF cannot occur in UTF-8, so the last name is not
    // valid text in that encoding.
    const std::vector<FileEntry> entries {
        file("/d/report10.txt"), file("/d/Report2.txt"), file("/d/other"),
        file("/d/b/same").with(std::nullopt, QStringLiteral("Report same")),
        file("/d/a/same").with(std::nullopt, QStringLiteral("Report same")),
        file("/d/report.bin").with(std::nullopt, QStringLiteral("Shown otherwise")),
        file("/d/rxexpxoxrxt"), file(std::string("/d/report-\xff"))};
    for (const QString text : {"report", "rep", "RT", "zz", "same", "r"}) {
        BrowserListing listing;
        // No sort is passed, so positions in the listing are those in entries. The comparison
        // needs this, as both results name their rows by index.
        listing.replace(entries, true, false, {});
        const std::optional<BrowserListing::Matches> away =
            test::runTask(listing.matches(text, CancelSource().token()));
        ASSERT_TRUE(away) << text.toStdString();
        EXPECT_EQ(away->text, text);
        // The generation ties the result to the nodes it was made from, so a result for a listing
        // replaced since then can be recognised.
        EXPECT_EQ(away->generation, listing.generation());
        const auto atOnce = BrowserListing::rank(text, entries, {});
        ASSERT_TRUE(atOnce);
        EXPECT_EQ(away->rows, *atOnce) << text.toStdString();
    }
}

TEST(BrowserListing, ShowSkipsRowsOutsideTheNodes)
{
    BrowserListing listing;
    listing.replace({file("/d/a"), file("/d/b")}, true, true, byPath);
    // With two nodes, index 1 is the one that exists; 7 and -1 lie beyond either end and are
    // passed over instead of being read.
    listing.show({{1, {0}}, {7, {0}}, {-1, {}}});
    EXPECT_EQ(pathsOf(listing.rows()), (std::vector<std::string> {"/d/b"}));
    EXPECT_EQ(listing.nodes()[1]->matchIndices, (std::vector<int> {0}));
}

TEST(BrowserListing, GroupsMakeHeadersOnlyForNonEmptyGroups)
{
    BrowserListing listing;
    listing.replaceGroups({ResultGroup {"Empty", "none", {}},
                           ResultGroup {"One", "1 item", {file("/r/one")}},
                           ResultGroup {"Two", "2 items", {file("/r/two"), file("/r/one")}}});
    ASSERT_EQ(listing.nodes().size(), 2u);
    const auto& one = listing.nodes()[0];
    EXPECT_EQ(one->group->title, "One");
    ASSERT_TRUE(one->children);
    ASSERT_EQ(one->children->size(), 1u);
    EXPECT_EQ((*one->children)[0]->parent.lock(), one);
    // The item in two groups is indexed at its first occurrence in display order.
    EXPECT_EQ(listing.node(std::string("/r/one")), (*one->children)[0]);
    // The rows are the two headers; the items stay below them as children.
    EXPECT_EQ(listing.rows().size(), 2u);
}

TEST(BrowserListing, UpdateResultsInPlaceOrNone)
{
    BrowserListing listing;
    listing.replace({file("/r/a", 1), file("/r/b", 1)}, true, true, {});
    const auto a = listing.nodes()[0];

    struct Case {
        const char* name;
        std::vector<FileEntry> entries;
        bool sorted;
        // No value means that the update is refused, while 0 means that it is accepted with
        // nothing changed. The cases share one listing and run in turn.
        std::optional<std::size_t> changed;
    };
    const std::vector<Case> cases {
        {"same entries", {file("/r/b", 1), file("/r/a", 1)}, true, 0},
        {"another count", {file("/r/a", 1)}, false, std::nullopt},
        {"two entries of one key", {file("/r/a", 1), file("/r/a", 2)}, false, std::nullopt},
        {"an unknown key", {file("/r/a", 1), file("/r/c", 1)}, false, std::nullopt},
        {"a change while sorted", {file("/r/a", 2), file("/r/b", 1)}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = listing.updateResults(c.entries, c.sorted);
        EXPECT_EQ(result.has_value(), c.changed.has_value()) << c.name;
        if (result && c.changed) {
            EXPECT_EQ(result->size(), *c.changed) << c.name;
        }
    }
    // The same kind of change that is refused while sorted is accepted when the order does not
    // depend on it. The node stays and takes the new entry.
    auto changed = listing.updateResults({file("/r/a", 3), file("/r/b", 1)}, false);
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->size(), 1u);
    EXPECT_EQ((*changed)[0], a);
    EXPECT_EQ(a->entry.size(), 3);

    // Even an empty list counts as loaded children. The entries below equal those already held, so
    // the children are the one reason left for the refusal.
    listing.replaceChildren(a, {}, {});
    EXPECT_FALSE(listing.updateResults({file("/r/a", 3), file("/r/b", 1)}, false)) << "loaded children";
}

FileNodes makeNodes(std::size_t count)
{
    FileNodes nodes;
    for (std::size_t i = 0; i < count; ++i)
        nodes.push_back(std::make_shared<FileNode>(file("/n/" + std::to_string(i))));
    return nodes;
}

// Applies the moves as a list view would and checks the result.
FileNodes applied(FileNodes rows, const std::vector<BrowserRowMoves::Move>& moves)
{
    // Moves apply one after another, so from refers to the rows as the earlier moves left them. As
    // from is greater than to, taking the row out does not shift the target position.
    for (const auto& m : moves) {
        EXPECT_GT(m.from, m.to);
        // Copies the pointer before the erase, which would otherwise drop this list's hold on the
        // node.
        auto node = rows[std::size_t(m.from)];
        rows.erase(rows.begin() + m.from);
        rows.insert(rows.begin() + m.to, node);
    }
    return rows;
}

TEST(BrowserRowMoves, PlansShortMoveLists)
{
    const FileNodes old = makeNodes(130);
    FileNodes swapped = old;
    std::swap(swapped[3], swapped[4]);
    FileNodes lastToFront = old;
    std::rotate(lastToFront.begin(), lastToFront.end() - 1, lastToFront.end());
    // Reversing the first n+1 rows needs n moves.
    FileNodes needs64 = old;
    // In a reversed run no two rows keep their order, so all but one have to move. 65 rows need 64
    // moves, the longest plan accepted, and 66 rows need 65, which gives no plan.
    std::reverse(needs64.begin(), needs64.begin() + 65);
    FileNodes needs65 = old;
    std::reverse(needs65.begin(), needs65.begin() + 66);

    struct Case {
        const char* name;
        // The cases refer to the orders instead of copying them, so the lists above must live as
        // long as the cases.
        const FileNodes& order;
        std::optional<std::size_t> moves;
    };
    const std::vector<Case> cases {
        {"equal orders", old, 0},
        {"a swapped pair", swapped, 1},
        {"the last to the front", lastToFront, 1},
        {"64 moves", needs64, 64},
        {"65 moves", needs65, std::nullopt},
    };
    for (const auto& c : cases) {
        auto plan = BrowserRowMoves::plan(old, c.order);
        // Both sides must agree on whether there is a plan, so past the check for a missing one
        // c.moves is known to hold a value.
        ASSERT_EQ(plan.has_value(), c.moves.has_value()) << c.name;
        if (!plan)
            continue;
        EXPECT_EQ(plan->size(), *c.moves) << c.name;
        EXPECT_EQ(applied(old, *plan), c.order) << c.name;
    }
}

TEST(BrowserRowMoves, RefusesOrdersOfOtherNodes)
{
    const FileNodes old = makeNodes(4);
    FileNodes shorter(old.begin(), old.end() - 1);
    FileNodes twice = old;
    // The length stays 4, but node 0 appears twice and node 3 is missing, so comparing lengths is
    // not enough. It is refused both as the new order and as the old one.
    twice[3] = twice[0];
    FileNodes replaced = old;
    replaced[2] = std::make_shared<FileNode>(old[2]->entry);   // same file, another node
    EXPECT_FALSE(BrowserRowMoves::plan(old, shorter));
    EXPECT_FALSE(BrowserRowMoves::plan(old, twice));
    EXPECT_FALSE(BrowserRowMoves::plan(twice, old));
    EXPECT_FALSE(BrowserRowMoves::plan(old, replaced));
}

} // namespace
} // namespace vf
