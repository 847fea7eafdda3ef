#include "Browser/BrowserRenaming.h"
#include "Browser/ListingUpdate.h"
#include "PaneModelFixtures.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::file;
using test::pathsOf;

// What a batch adds: its entries at their places in the listing that follows.
ListingUpdate batchOf(std::vector<std::string> paths, std::vector<int> positions, std::size_t count)
{
    std::vector<FileEntry> entries;
    for (const auto& path : paths)
        entries.push_back(file(path));
    ListingUpdate update = test::wholeListing(std::move(entries));
    update.isBatch = true;
    update.positions = std::move(positions);
    update.count = count;
    return update;
}

// Applies an update to a listing of paths the way a pane does.
std::vector<std::string> applied(std::vector<std::string> listing, const ListingUpdate& update)
{
    if (!update.isBatch)
        return pathsOf(update);
    EXPECT_EQ(listing.size(), update.countBefore());
    for (std::size_t i = 0; i < update.size(); ++i)
        listing.insert(listing.begin() + update.positions[i], update.entry(i).url().path());
    return listing;
}

TEST(ListingUpdate, TwoBatchesJoinedAddWhatBothAddInTurn)
{
    struct Case {
        const char* what;
        std::vector<std::string> listing;
        ListingUpdate first;
        ListingUpdate second;
    };
    const std::vector<Case> cases {
        {"the second batch around the first",
         {"/d/b", "/d/d"},
         batchOf({"/d/c"}, {1}, 3),
         batchOf({"/d/a", "/d/e"}, {0, 4}, 5)},
        {"the second batch between the first one's entries",
         {"/d/a", "/d/z"},
         batchOf({"/d/b", "/d/d"}, {1, 2}, 4),
         batchOf({"/d/c", "/d/e"}, {2, 4}, 6)},
        {"a second batch that adds nothing", {"/d/a"}, batchOf({"/d/b"}, {1}, 2), batchOf({}, {}, 2)},
        {"the first batch of a read", {}, batchOf({"/d/b", "/d/d"}, {0, 1}, 2), batchOf({"/d/a", "/d/c"}, {0, 2}, 4)},
    };
    // As entries, as the nodes a progressive read hands over, and one of each.
    for (int form = 0; form < 3; ++form) {
        for (const Case& c : cases) {
            const auto expected = applied(applied(c.listing, c.first), c.second);
            ListingUpdate joined = c.first;
            ListingUpdate second = c.second;
            if (form >= 1)
                joined.makeNodes();
            if (form == 2)
                second.makeNodes();
            joined.add(std::move(second));
            EXPECT_EQ(joined.countBefore(), c.listing.size()) << c.what << form;
            EXPECT_EQ(joined.count, expected.size()) << c.what << form;
            EXPECT_EQ(applied(c.listing, joined), expected) << c.what << form;
            // Joined nodes keep the hash of their own item key, which the pane indexes them by.
            if (form >= 1) {
                ASSERT_EQ(joined.keyHashes.size(), joined.size()) << c.what << form;
                for (std::size_t i = 0; i < joined.size(); ++i)
                    EXPECT_EQ(joined.keyHashes[i], ListingUpdate::keyHash(joined.entry(i).locationKey())) << c.what << form;
            }
        }
    }
}

TEST(ListingUpdate, ABatchJoinsAWholeListingAndAWholeListingReplaces)
{
    ListingUpdate whole = test::wholeListing({file("/d/b"), file("/d/d")});
    whole.add(batchOf({"/d/a", "/d/c", "/d/e"}, {0, 2, 4}, 5));
    EXPECT_FALSE(whole.isBatch);
    EXPECT_EQ(pathsOf(whole), (std::vector<std::string> {"/d/a", "/d/b", "/d/c", "/d/d", "/d/e"}));
    EXPECT_EQ(whole.count, 5u);

    ListingUpdate batch = batchOf({"/d/c"}, {1}, 3);
    batch.add(test::wholeListing({file("/d/x")}));
    EXPECT_FALSE(batch.isBatch);
    EXPECT_EQ(pathsOf(batch), (std::vector<std::string> {"/d/x"}));
}

// A pane editing a name holds what arrives; the batches of one read are all kept, not only the last.
TEST(BrowserRenaming, HeldBatchesOfOneReadAddUp)
{
    BrowserRenaming renaming;
    renaming.hold({batchOf({"/d/b", "/d/d"}, {0, 1}, 2), false, true, std::nullopt, 5, false, true});
    renaming.hold({batchOf({"/d/a", "/d/c"}, {0, 2}, 4), true, false, std::nullopt, 5, true, true});
    auto taken = renaming.takeHeldListing(5);
    ASSERT_TRUE(taken);
    // Applied the way the first came: from the top, as the listing so far.
    EXPECT_FALSE(taken->preservingState);
    EXPECT_TRUE(taken->fromTop);
    EXPECT_TRUE(taken->complete);
    EXPECT_EQ(applied({}, taken->listing), (std::vector<std::string> {"/d/a", "/d/b", "/d/c", "/d/d"}));

    // A batch of another read replaces what was held.
    renaming.hold({batchOf({"/d/b"}, {0}, 1), false, true, std::nullopt, 5, false, true});
    renaming.hold({batchOf({"/d/x"}, {0}, 1), false, true, std::nullopt, 6, false, true});
    taken = renaming.takeHeldListing(6);
    ASSERT_TRUE(taken);
    EXPECT_EQ(pathsOf(taken->listing), (std::vector<std::string> {"/d/x"}));
}

} // namespace
} // namespace vf
