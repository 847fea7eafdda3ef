#include "Browser/ListingDeltas.h"
#include "Browser/BrowserOrdering.h"
#include "PaneModelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vf {
namespace {

using test::file;

// Smaller files first, then by path: a changed size may move a row.
bool bySize(const FileEntry& a, const FileEntry& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return a.url().path() < b.url().path();
}

std::vector<std::string> namesOf(const FileNodes& nodes)
{
    std::vector<std::string> names;
    for (const auto& node : nodes)
        names.push_back(node->entry.url().lastPathComponent() + ":" + std::to_string(node->entry.size().value_or(-1)));
    return names;
}

ListingDeltas::Read present(const std::string& name, std::int64_t size)
{
    return {URL::fileURL("/d/" + name), BrowserOrdering::keyed({file("/d/" + name, size)}).front()};
}

ListingDeltas::Read gone(const std::string& name)
{
    return {URL::fileURL("/d/" + name), std::nullopt};
}

// Each read brings its row to the disk: added at its place, gone, changed in place (the same
// node) or moved; of two reads of one item the last counts; a read of an item that is neither
// listed nor there changes nothing. Rows follow the nodes.
TEST(ListingDeltas, RowsFollowTheReadsOfTheirItems)
{
    struct Case {
        const char* what;
        std::vector<ListingDeltas::Read> reads;
        std::vector<std::string> after;
        std::vector<int> removed;
        std::vector<int> inserted;
        std::vector<std::string> updatedInPlace;
    };
    // Listed before: a:10 b:20 c:30 d:40.
    const std::vector<Case> cases {
        {"added between", {present("bb", 25)}, {"a:10", "b:20", "bb:25", "c:30", "d:40"}, {}, {2}, {}},
        {"added first and last", {present("z", 1), present("y", 99)},
         {"z:1", "a:10", "b:20", "c:30", "d:40", "y:99"}, {}, {0, 5}, {}},
        {"gone", {gone("b"), gone("d")}, {"a:10", "c:30"}, {1, 3}, {}, {}},
        {"changed in place", {present("b", 21)}, {"a:10", "b:21", "c:30", "d:40"}, {}, {}, {"b"}},
        {"changed and moved", {present("a", 35)}, {"b:20", "c:30", "a:35", "d:40"}, {0}, {2}, {}},
        {"renamed", {gone("c"), present("e", 30)}, {"a:10", "b:20", "e:30", "d:40"}, {2}, {2}, {}},
        {"created then deleted", {present("t", 5), gone("t")}, {"a:10", "b:20", "c:30", "d:40"}, {}, {}, {}},
        {"unchanged", {present("c", 30)}, {"a:10", "b:20", "c:30", "d:40"}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BrowserListing listing;
        listing.replace({file("/d/a", 10), file("/d/b", 20), file("/d/c", 30), file("/d/d", 40)}, false, true, {});
        const FileNodes before = listing.nodes();
        const BrowserListing::Changes changes = ListingDeltas::apply(listing, c.reads, &bySize, true);
        EXPECT_EQ(namesOf(listing.nodes()), c.after);
        EXPECT_EQ(listing.rows(), listing.nodes());
        EXPECT_EQ(changes.removed, c.removed);
        EXPECT_EQ(changes.inserted, c.inserted);
        std::vector<std::string> updated;
        for (const auto& node : changes.updated) {
            updated.push_back(node->entry.url().lastPathComponent());
            EXPECT_NE(std::find(before.begin(), before.end(), node), before.end()) << "a new node for a changed row";
        }
        EXPECT_EQ(updated, c.updatedInPlace);
        for (const auto& node : listing.nodes())
            EXPECT_EQ(listing.node(node->entry.locationKey()), node) << "the index follows";
        std::map<std::string, bool> there;   // by path, as the last read of it says
        for (const auto& read : c.reads)
            there[read.url.path()] = read.entry.has_value();
        for (const auto& [path, present] : there)
            EXPECT_EQ(listing.node(URL::fileURL(path)) != nullptr, present) << path;
    }
}

} // namespace
} // namespace vf
