/*
 * Checks how a folder's subfolders are listed and how the question whether it has any is answered,
 * using real directories in a temporary tree. The parameterised suite builds one folder per case
 * and asks both functions with the same hidden setting, so their answers have to agree. The
 * remaining tests take missing folders, names that are not UTF-8, entries without a type and the
 * pair of applications folders. Results are optional: no value means the folder gave no answer,
 * which is different from an empty list or false.
 */
#include "Sidebar/FolderTreeController.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::TempTree;

// Takes names from the URLs, not from the titles, so odd bytes are compared unescaped. A listing
// without a value becomes an empty list here.
std::vector<std::string> names(const std::optional<std::vector<FolderTreeController::Subfolder>>& listing)
{
    std::vector<std::string> out;
    for (const auto& [url, title] : listing.value_or(std::vector<FolderTreeController::Subfolder> {}))
        out.push_back(url.lastPathComponent());
    return out;
}

// The make function gets a tree in which the folder "f" already exists; its paths are relative to
// the tree's root, so they start with "f/".
struct ListingCase {
    const char* name;
    std::function<void(TempTree&, const std::string& folder)> make;
    bool includeHidden;
    std::vector<std::string> listed;
    bool has;
    bool anyOrder = false;   // names whose order only the collator knows
};

class FolderListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(FolderListing, ListsAndTestsTheSameSubfolders)
{
    TempTree tree;
    const std::string folder = tree.folder("f");
    GetParam().make(tree, folder);
    const URL url = URL::fileURL(folder, true);
    const auto listing = FolderTreeController::subfolders(url, GetParam().includeHidden);
    // Without this check a failed listing would look like an empty one and satisfy the cases that
    // expect no names.
    ASSERT_TRUE(listing);
    std::vector<std::string> listed = names(listing);
    std::vector<std::string> expected = GetParam().listed;
    // Sorting both sides the same way leaves only the set of names to compare.
    if (GetParam().anyOrder) {
        std::ranges::sort(listed);
        std::ranges::sort(expected);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(FolderTreeController::hasSubfolder(url, GetParam().includeHidden), std::optional<bool>(GetParam().has));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderListing,
    ::testing::Values(
        ListingCase {"FilesOnly",
                     [](TempTree& t, const std::string&) {
                         t.file("f/a.txt", "x");
                         t.file("f/b", "y");
                     },
                     false, {}, false},
        ListingCase {"LinksToFoldersOnly",
                     [](TempTree& t, const std::string&) {
                         t.folder("elsewhere/inner");
                         // Neither link counts as a subfolder, though both lead to folders. The
                         // second leads back to "f" itself, so following it would never end.
                         t.symlink("f/link", t.path("elsewhere"));
                         t.symlink("f/loop", t.path("f"));
                     },
                     false, {}, false},
        ListingCase {"HiddenOnlyWithHiddenOff",
                     [](TempTree& t, const std::string&) { t.folder("f/.hidden"); }, false, {}, false},
        ListingCase {"HiddenOnlyWithHiddenOn",
                     [](TempTree& t, const std::string&) { t.folder("f/.hidden"); }, true, {".hidden"}, true},
        ListingCase {"NumbersSortByValue",
                     [](TempTree& t, const std::string&) {
                         // Number values decide: 9 comes before 10, where plain text order would
                         // put "Folder 10" first. The lower-case "folder 1" still leads, and the
                         // file "Folder 2" must not appear.
                         t.folder("f/Folder 10");
                         t.folder("f/Folder 9");
                         t.folder("f/folder 1");
                         t.file("f/Folder 2");
                     },
                     false, {"folder 1", "Folder 9", "Folder 10"}, true},
        ListingCase {"OddNames",
                     [](TempTree& t, const std::string&) {
                         t.folder("f/-lead");
                         t.folder("f/new\nline");
                         // The byte E9 followed by a dash is not valid UTF-8, yet the name has to
                         // come back byte for byte.
                         t.folder(std::string("f/caf\xe9-latin1"));
                     },
                     false, {"caf\xe9-latin1", "-lead", "new\nline"}, true, true}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

TEST(FolderListingFailures, AMissingFolderGivesNoAnswer)
{
    TempTree tree;
    const URL missing = URL::fileURL(tree.path("nowhere"), true);
    // EXPECT_FALSE on an optional tests for a missing value, so an answer that holds false would
    // fail here.
    EXPECT_FALSE(FolderTreeController::subfolders(missing, false));
    EXPECT_FALSE(FolderTreeController::hasSubfolder(missing, false));
    EXPECT_FALSE(FolderTreeController::hasPhysicalSubfolder(missing, false));
}

TEST(FolderListingFailures, ANameThatIsNotUTF8KeepsItsBytesAndShowsEscaped)
{
    TempTree tree;
    const std::string name = "bad\xff\xfe";
    tree.folder("f/" + name);
    const auto listing = FolderTreeController::subfolders(URL::fileURL(tree.path("f"), true), false);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->size(), 1u);
    // The URL keeps the raw bytes, which the stat below needs to find the folder; only the title
    // has them escaped.
    EXPECT_EQ((*listing)[0].first.path(), tree.path("f/" + name));
    EXPECT_EQ((*listing)[0].second, QStringLiteral("bad\\xFF\\xFE"));
    struct stat status {};
    EXPECT_EQ(::stat((*listing)[0].first.path().c_str(), &status), 0);
}

TEST(FolderListingFailures, EntriesOfUnknownTypeAreFoundThroughLstat)
{
    TempTree tree;
    tree.file("f/a-file");
    // The link is made before its target, which a symbolic link allows. With no type given, a
    // check that followed links would take it for a folder; the expected false shows it is not
    // followed.
    tree.symlink("f/b-link", tree.path("elsewhere"));
    tree.folder("elsewhere");
    // File systems without entry types report every entry as unknown.
    auto unknownTypes = [](DIR* stream) -> dirent* {
        dirent* entry = ::readdir(stream);
        if (entry)
            entry->d_type = DT_UNKNOWN;
        return entry;
    };
    const URL folder = URL::fileURL(tree.path("f"), true);
    EXPECT_EQ(FolderTreeController::hasPhysicalSubfolder(folder, false, unknownTypes), std::optional<bool>(false));
    tree.folder("f/c-folder");
    EXPECT_EQ(FolderTreeController::hasPhysicalSubfolder(folder, false, unknownTypes), std::optional<bool>(true));
}

TEST(FolderListingFailures, TheApplicationsPairListsBothAndOnlyTheFirstDecidesUnknown)
{
    TempTree tree;
    tree.folder("installed/x");
    tree.folder("system/y");
    const ApplicationsFolders both {URL::fileURL(tree.path("installed"), true), URL::fileURL(tree.path("system"), true)};
    // Asking for the first folder of the pair gives the subfolders of both.
    const auto listing = FolderTreeController::subfolders(both.installed, false, both);
    EXPECT_EQ(names(listing), (std::vector<std::string> {"x", "y"}));

    const std::string empty = tree.folder("installed-empty");
    const ApplicationsFolders systemOnly {URL::fileURL(empty, true), URL::fileURL(tree.path("system"), true)};
    // The first folder is empty, so the second one's "y" makes the answer true.
    EXPECT_EQ(FolderTreeController::hasSubfolder(systemOnly.installed, false, systemOnly), std::optional<bool>(true));

    const ApplicationsFolders systemMissing {URL::fileURL(empty, true), URL::fileURL(tree.path("gone"), true)};
    // A missing second folder counts as holding nothing: the answer is false, not unknown.
    EXPECT_EQ(FolderTreeController::hasSubfolder(systemMissing.installed, false, systemMissing),
              std::optional<bool>(false));

    const ApplicationsFolders installedMissing {URL::fileURL(tree.path("gone"), true),
                                                URL::fileURL(tree.path("system"), true)};
    // A missing first folder leaves the answer unknown, although the second one holds "y".
    EXPECT_EQ(FolderTreeController::hasSubfolder(installedMissing.installed, false, installedMissing), std::nullopt);
}

} // namespace
} // namespace vf
