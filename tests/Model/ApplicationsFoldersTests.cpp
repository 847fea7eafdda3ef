/*
 * Checks how a pair of applications folders acts as one place: which directories stand behind a
 * URL, what their combined listing holds, and which chain of folders leads to a target. The
 * listing test works on a temporary tree, while the others use paths they never create. pathsOf
 * reduces URLs to strings for comparison, and folderEntry supplies the listed rows that
 * revealChain searches.
 */
#include "Model/ApplicationsFolders.h"
#include "Model/FileEntry.h"
#include "Platform/FileError.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::TempTree;

std::vector<std::string> pathsOf(const std::vector<URL>& urls)
{
    std::vector<std::string> paths;
    for (const URL& url : urls)
        paths.push_back(url.path());
    return paths;
}

// Makes a listed row without touching the disk. The first flag marks a folder and the second,
// false here, a package.
FileEntry folderEntry(const std::string& path)
{
    return FileEntry(URL::fileURL(path, true), URL::fileURL(path).lastPathComponent(), true, false, false, false,
                     false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Folder"),
                     std::nullopt, std::nullopt);
}

const ApplicationsFolders kFolders {URL::fileURL("/Applications", true), URL::fileURL("/System/Applications", true)};

TEST(ApplicationsFolders, StandardFolders)
{
    const ApplicationsFolders& standard = ApplicationsFolders::standard();
    EXPECT_EQ(standard.installed.path(), "/usr/share/applications");
    // Only the end is compared, so the test holds whatever directory comes before it.
    EXPECT_TRUE(standard.system.path().ends_with("/applications"));
    EXPECT_NE(standard.system.path(), standard.installed.path());
}

TEST(ApplicationsFolders, DirectoriesBehindAFolder)
{
    // The trailing dot still means the installed folder, so the system one is added, yet the URL
    // comes back as it was given. A subfolder such as Utilities brings only itself.
    EXPECT_EQ(pathsOf(kFolders.directories(URL::fileURL("/Applications/."))),
              (std::vector<std::string> {"/Applications/.", "/System/Applications"}))
        << "the given URL itself comes first";
    EXPECT_EQ(pathsOf(kFolders.directories(URL::fileURL("/Applications/Utilities"))),
              (std::vector<std::string> {"/Applications/Utilities"}));
    // With or without the final slash it is one folder, and it must not be listed twice.
    const ApplicationsFolders same {URL::fileURL("/Apps"), URL::fileURL("/Apps/")};
    EXPECT_EQ(pathsOf(same.directories(URL::fileURL("/Apps"))), (std::vector<std::string> {"/Apps"}));
}

TEST(ApplicationsFolders, ContentsOfBothFoldersInOrder)
{
    TempTree tree;
    tree.file("installed/a.desktop");
    tree.file("installed/.hidden");
    tree.file("installed/Utilities/x");
    tree.file("user/Utilities/y");
    tree.file("user/b.desktop");
    const ApplicationsFolders folders {URL::fileURL(tree.path("installed")), URL::fileURL(tree.path("user"))};

    auto items = pathsOf(folders.contents(folders.installed, true));
    ASSERT_EQ(items.size(), 4u) << "a name in both folders is listed twice";
    EXPECT_TRUE(items[0].starts_with(tree.path("installed/")) && items[1].starts_with(tree.path("installed/")));
    EXPECT_TRUE(items[2].starts_with(tree.path("user/")) && items[3].starts_with(tree.path("user/")));
    // Each folder has two visible entries, which made 4 above; .hidden is the fifth.
    EXPECT_EQ(folders.contents(folders.installed, false).size(), 5u);

    // A missing second folder is passed over and the two entries of the first remain, whereas a
    // missing first one raises an error, as shown next.
    const ApplicationsFolders missingUser {URL::fileURL(tree.path("installed")), URL::fileURL(tree.path("nobody"))};
    EXPECT_EQ(missingUser.contents(missingUser.installed, true).size(), 2u);

    const ApplicationsFolders missingFirst {URL::fileURL(tree.path("nothing")), URL::fileURL(tree.path("user"))};
    try {
        missingFirst.contents(missingFirst.installed, true);
        FAIL() << "a missing first folder is an error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, FileError::Code::noSuchFile);
        EXPECT_EQ(error.posixCode, ENOENT);
    }
}

TEST(ApplicationsFolders, RevealChains)
{
    const URL terminal = URL::fileURL("/System/Applications/Utilities/Terminal.app");
    struct Case {
        const char* label;
        const char* root;
        std::vector<std::string> listed;
        URL target;
        // No value means there is no way to the target; an empty list means the target is the root
        // itself.
        std::optional<std::vector<std::string>> expected;
    };
    // A listed folder that contains the target starts the chain and is part of it. A listed
    // /Applications also stands for the system folder, so its chain goes straight on to
    // /System/Applications/Utilities and leaves out /System/Applications. A chain found from the
    // root leaves the root out: from / it begins with /System.
    const std::vector<Case> cases {
        {"a listed folder leads", "/Applications", {"/Applications/Safari.app", "/System/Applications/Utilities"},
         terminal,
         std::vector<std::string> {"/System/Applications/Utilities", "/System/Applications/Utilities/Terminal.app"}},
        {"the listed applications folder leads", "/Users/me", {"/Users/me/Documents", "/Applications"}, terminal,
         std::vector<std::string> {"/Applications", "/System/Applications/Utilities",
                                   "/System/Applications/Utilities/Terminal.app"}},
        {"from the root", "/", {}, terminal,
         std::vector<std::string> {"/System", "/System/Applications", "/System/Applications/Utilities",
                                   "/System/Applications/Utilities/Terminal.app"}},
        {"below the root", "/Users/me", {}, URL::fileURL("/Users/me/a/b"),
         std::vector<std::string> {"/Users/me/a", "/Users/me/a/b"}},
        {"the root itself", "/Users/me", {}, URL::fileURL("/Users/me/"), std::vector<std::string> {}},
        {"no way there", "/Users/me", {"/Users/me/Documents"}, URL::fileURL("/opt/x"), std::nullopt},
        {"nothing listed", "/Users/me", {}, terminal, std::nullopt},
        {"no applications folder listed", "/Users/me", {"/Users/me/Documents"}, terminal, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<FileEntry> listed;
        for (const std::string& path : c.listed)
            listed.push_back(folderEntry(path));
        const auto chain = kFolders.revealChain(c.target, URL::fileURL(c.root, true), listed);
        // An ASSERT, because it has to stop the test before an expected value that is absent gets
        // dereferenced.
        ASSERT_EQ(chain.has_value(), c.expected.has_value()) << c.label;
        if (chain) {
            EXPECT_EQ(pathsOf(*chain), *c.expected) << c.label;
        }
    }
}

TEST(ApplicationsFolders, RevealChainSkipsPackagesAndFiles)
{
    FileEntry package(URL::fileURL("/Applications/Tools"), "Tools", true, true, false, false, false, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, QString(), std::nullopt, std::nullopt);
    // Tools contains the target by its path and the root does not, so the package flag is what
    // leaves no chain.
    const auto chain = kFolders.revealChain(URL::fileURL("/Applications/Tools/x"), URL::fileURL("/Users/me"), {package});
    EXPECT_FALSE(chain) << "a package is no folder to walk through";
}

} // namespace
} // namespace vf
