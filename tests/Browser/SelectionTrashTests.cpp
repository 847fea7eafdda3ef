#include "Browser/SelectionSum.h"

#include "PaneModelFixtures.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/TempTree.h"
#include "Trash/Trash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf {
namespace {

// The Trash's own answers for one item.
SelectionTrash asked(const URL& url)
{
    SelectionTrash facts;
    facts.count = 1;
    facts.directlyInTrash = Trash::contains(url);
    facts.inTrash = Trash::isInTrash(url);
    facts.trashOrInTrash = Trash::isInTrash(url) || Trash::isTrash(url);
    return facts;
}

SelectionTrash summed(const std::vector<SelectionTrash>& each)
{
    SelectionTrash total;
    for (const SelectionTrash& one : each) {
        total.count += one.count;
        total.directlyInTrash += one.directlyInTrash;
        total.inTrash += one.inTrash;
        total.trashOrInTrash += one.trashOrInTrash;
    }
    return total;
}

// Items of one folder share the answers of the first of them, except items whose names a trash
// folder or a disk's trash root can have: for every run of items, in the order a selection hands
// them over, the facts are those the Trash gives item by item. A name that matters taken for its
// folder's (or the other way round) counts a trash folder as an ordinary item, or every item
// after it as one.
TEST(SelectionTrashTest, ItemsOfOneFolderShareAnswersExceptByNamesThatMatter)
{
    test::TempTree tree;
    test::PrivateTrash trash(tree);
    const std::string root = trash.trashRoot();
    const std::string data = trash.dataHome();
    const std::string plain = tree.folder("plain");
    const std::vector<std::vector<std::string>> runs = {
        {root + "/files/a", root + "/files/b", root + "/files/c"},
        {root + "/files", root + "/info", root + "/expunged"},
        {root + "/info", root + "/files", root + "/FILES"},
        {root + "/files/a/x", root + "/files/a/y", root + "/files/b"},
        {data + "/Trash", data + "/other", data + "/Trash"},
        {plain + "/a", plain + "/files", plain + "/b", plain + "/.Trash-0", plain + "/.trash", plain + "/c"},
        {plain + "/a", root + "/files/a", plain + "/b", root + "/files/b"},
        {"/.Trash-" + std::to_string(::getuid()) + "/files/a", "/.Trash-" + std::to_string(::getuid()) + "/files/b",
         "/.Trash-" + std::to_string(::getuid()) + "/info", "/.Trash-" + std::to_string(::getuid()) + "/files"},
        {"/", "/a", "/b"},
    };
    for (const auto& run : runs) {
        std::string shown;
        std::vector<SelectionTrash> each;
        SelectionTrash byURL;
        SelectionTrash byEntry;
        for (const std::string& path : run) {
            shown += path + " ";
            const URL url = URL::fileURL(path, path.ends_with("files"));
            each.push_back(asked(url));
            byURL.add(url);
            byEntry.add(test::file(path));
        }
        const SelectionTrash expected = summed(each);
        EXPECT_EQ(byURL, expected) << shown;
        EXPECT_EQ(byEntry, expected) << shown;
        EXPECT_EQ(byURL.count, std::int64_t(run.size())) << shown;
    }
}

} // namespace
} // namespace vf
