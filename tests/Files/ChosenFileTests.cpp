/*
 * Checks that a ChosenFile stays tied to the item and parent folder found when it was made, and
 * that its removal and listing functions keep to the folder they were given. The tests build a
 * TempTree, choose an item by URL, often change the disk behind its back, and then compare the
 * errno that posixCodeOf caught, where 0 means nothing was thrown. everyOperation lets the
 * replacement tests put the same question to reading, parent access and removal. Links count as
 * items of their own throughout, so targets outside a removed tree must survive.
 */
#include "Files/ChosenFile.h"

#include "Files/FileStatus.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/OpenHook.h"
#include "TestSupport/PosixChecks.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::posixCodeOf;
using test::TempTree;

using test::exists;

// Every operation of a chosen file, each giving the code it threw (0 when it worked).
std::vector<std::pair<const char*, std::function<int()>>> everyOperation(const ChosenFile& chosen)
{
    // The lambdas hold chosen by reference, so the list must not outlive it. remove stands last
    // because a removal that went through would take away the item the other two need.
    return {
        {"withDescriptor", [&] { return posixCodeOf([&] { chosen.withDescriptor([](int, const struct statx&) { return 0; }); }); }},
        {"withParent", [&] { return posixCodeOf([&] { chosen.withParent([](int, const std::string&, const struct statx&) { return 0; }); }); }},
        {"remove", [&] { return posixCodeOf([&] { chosen.remove(); }); }},
    };
}

TEST(ChosenFileTests, ParentReplacedByANewFolderOfTheSameNameFailsEveryOperation)
{
    TempTree tree;
    tree.file("a/item", "chosen");
    const ChosenFile chosen(URL::fileURL(tree.path("a/item")));
    // Moving the folder aside instead of deleting it keeps its inode in use, so the new "a" cannot
    // be given the same number and pass for the old one.
    ASSERT_EQ(::rename(tree.path("a").c_str(), tree.path("a-moved").c_str()), 0);
    tree.file("a/item", "planted");

    for (const auto& [name, operation] : everyOperation(chosen))
        EXPECT_EQ(operation(), ESTALE) << name;
    EXPECT_TRUE(exists(tree.path("a/item")));
    EXPECT_TRUE(exists(tree.path("a-moved/item")));
}

TEST(ChosenFileTests, ItemReplacedByAnotherFileFailsEveryOperationAndTouchesNothing)
{
    TempTree tree;
    tree.file("item", "chosen");
    const ChosenFile chosen(URL::fileURL(tree.path("item")));
    ASSERT_EQ(::rename(tree.path("item").c_str(), tree.path("kept").c_str()), 0);
    tree.file("item", "planted");

    for (const auto& [name, operation] : everyOperation(chosen))
        EXPECT_EQ(operation(), ESTALE) << name;
    // Both files have to be there: a removal by name alone would have taken the planted file, and
    // one that went after the chosen inode would have taken "kept".
    EXPECT_TRUE(exists(tree.path("item")));
    EXPECT_TRUE(exists(tree.path("kept")));
}

TEST(ChosenFileTests, LinkOnTheParentPathIsAcceptedOnlyWhenResolved)
{
    TempTree tree;
    tree.file("real/deeper/item", "x");
    tree.symlink("link", "real");
    const auto expected = FileIdentity::read(tree.path("real/deeper/item"));
    ASSERT_TRUE(expected);

    // The link as the parent itself and as a folder further up the path.
    for (const char* relative : {"link/deeper/item", "link/deeper"}) {
        const URL url = URL::fileURL(tree.path(relative));
        const ChosenFile resolved(url);
        // relative + 4 skips the four letters of "link", so "link/deeper/item" is compared with
        // "real/deeper/item".
        EXPECT_EQ(resolved.identity(), FileIdentity::read(tree.path(std::string("real") + (relative + 4))));
        EXPECT_EQ(posixCodeOf([&] { resolved.withParent([](int, const std::string&, const struct statx&) { return 0; }); }), 0);
        // With false the constructor itself throws, before there is an object to work with. The
        // path would resolve to an existing item, so ELOOP can only come from refusing the link.
        EXPECT_EQ(posixCodeOf([&] { ChosenFile(url, false); }), ELOOP) << relative;
    }
    // Without links the unresolved form works too.
    const ChosenFile direct(URL::fileURL(tree.path("real/deeper/item")), false);
    EXPECT_EQ(direct.identity(), *expected);
}

TEST(ChosenFileTests, ChosenLinkIsHandledAsTheLink)
{
    TempTree tree;
    const std::string target = tree.file("target", "keep me");
    const std::string link = tree.symlink("link", target);
    const ChosenFile chosen(URL::fileURL(link));
    EXPECT_EQ(chosen.identity(), FileIdentity::read(link));

    // The status handed in and a fresh one taken from fd must both say link. That shows the
    // descriptor was opened on the link and not on the file it points to.
    const bool sawLink = chosen.withDescriptor([](int fd, const struct statx& status) {
        const auto again = FileStatus::of(fd);
        return FileStatus::isSymbolicLink(status) && again && FileStatus::isSymbolicLink(*again);
    });
    EXPECT_TRUE(sawLink);

    chosen.remove();
    EXPECT_FALSE(exists(link));
    EXPECT_TRUE(exists(target));
}

TEST(ChosenFileTests, RemovesATreeWithOddNamesAndLeavesLinkTargets)
{
    TempTree tree;
    const std::string outside = tree.file("outside/precious", "keep");
    tree.file("top/a/b/c/file", "x");
    // File names are bytes on Linux, and these are no valid UTF-8. A removal that turned names
    // into text on the way could not find this entry again, and "top" would stay non-empty.
    tree.file("top/\xff\xfe not utf-8", "x");
    tree.file("top/line\nbreak", "x");
    tree.file("top/-dash", "x");
    tree.folder("top/empty");
    tree.fifo("top/a/fifo");
    // Two ways out of the tree, one link to a folder and one to a file. Following this one while
    // removing would delete "precious".
    tree.symlink("top/a/to-outside", tree.path("outside"));
    tree.symlink("top/a/b/to-file", outside);

    ChosenFile(URL::fileURL(tree.path("top"))).remove();
    EXPECT_FALSE(exists(tree.path("top")));
    EXPECT_TRUE(exists(outside));
}

TEST(ChosenFileTests, RemovalRefusesFoldersDeeperThan511Levels)
{
    struct Case {
        int levels;   // folders below the chosen one
        int expected;
    };
    // The two sides of the limit: 511 folders below the chosen one are removed, one more gives
    // ELOOP.
    for (const Case c : {Case{511, 0}, Case{512, ELOOP}}) {
        TempTree tree;
        tree.file("top/first", "x");
        FileDescriptor folder(::open(tree.path("top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int level = 1; level <= c.levels; ++level) {
            // Made relative to the descriptor of the folder above, so no path grows with the depth
            // while the chain is built.
            ASSERT_EQ(::mkdirat(folder.get(), "d", 0700), 0);
            folder = FileDescriptor(::openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(folder);
        }
        const FileDescriptor marker(::openat(folder.get(), "marker", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(marker);
        // Only a borrowed number: it stays valid as long as folder is open, and it reaches the
        // marker below without a path of 512 parts.
        const int deepest = folder.get();
        const ChosenFile chosen(URL::fileURL(tree.path("top")));
        EXPECT_EQ(posixCodeOf([&] { chosen.remove(); }), c.expected) << c.levels;
        if (c.expected == 0) {
            EXPECT_FALSE(exists(tree.path("top")));
        } else {
            // The refusal comes before the deepest folder is opened: it is still there.
            struct stat status {};
            EXPECT_EQ(::fstatat(deepest, "marker", &status, AT_SYMLINK_NOFOLLOW), 0);
            EXPECT_TRUE(exists(tree.path("top/d")));
        }
    }
}

TEST(ChosenFileTests, FileAddedAfterItsFolderWasListedStopsTheRemovalAfterTheListedEntries)
{
    TempTree tree;
    tree.file("top/inner/one", "x");
    tree.file("top/inner/two", "x");
    tree.file("top/three", "x");
    const ChosenFile chosen(URL::fileURL(tree.path("top")));
    // "top" is listed before "inner" is opened; the late file arrives in between.
    test::OpenHook hook(tree.path("top/inner"), [&] { tree.file("top/late", "arrived after the listing"); });
    // Without the hook the late file could not be placed between the listing of "top" and the
    // opening of "inner", and the result would depend on timing.
    if (!hook.isActive())
        GTEST_SKIP() << "holding an open needs fanotify permission events (CAP_SYS_ADMIN)";

    // The listing of "top" held "inner" and "three". Once both are gone, removing "top" itself
    // fails because "late" is still in it, and the removal does not list again to take it along.
    EXPECT_EQ(posixCodeOf([&] { chosen.remove(); }), ENOTEMPTY);
    EXPECT_TRUE(hook.ran());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(tree.path("top")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"late"});
}

TEST(ChosenFileTests, ListingKeepsTheCallersDescriptorAndStartsAtTheTop)
{
    TempTree tree;
    tree.file("folder/b", "x");
    tree.file("folder/\x80", "x");
    tree.folder("folder/c");
    FileDescriptor folder = ChosenFile::openDirectory(tree.path("folder"));
    // Read the caller's descriptor to its end first.
    const auto first = ChosenFile::names(folder.get());
    // The same descriptor is now listed a second and a third time. A listing that went on from the
    // shared read position would start at the end and come back empty.
    const auto entries = ChosenFile::entries(folder.get());
    const auto names = ChosenFile::names(folder.get());
    EXPECT_EQ(first, names);
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, names[i]);
        EXPECT_EQ(entries[i].identity, FileIdentity::read(tree.path("folder/" + names[i])));
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // std::string compares bytes as unsigned, so 0x80 (128) sorts after "c" (99).
    EXPECT_EQ(sorted, (std::vector<std::string>{"b", "c", "\x80"}));
    // F_GETFD succeeds only on an open descriptor. closedir would close a descriptor given to
    // fdopendir, so the listing must not hand over the caller's own.
    EXPECT_GE(::fcntl(folder.get(), F_GETFD), 0);
}

TEST(ChosenFileTests, OpeningFolderPaths)
{
    TempTree tree;
    tree.file("a/file", "x");
    tree.folder("a/b");
    tree.symlink("a/link", tree.path("a/b"));
    struct Case {
        std::string path;
        int expected;
    };
    // Doubled and trailing slashes are accepted, while "." and ".." are refused even where they
    // lead to a folder. "a/link/x" gives ELOOP and not ENOENT, because the link is refused before
    // "x" is looked up.
    const Case cases[] = {
        {"/", 0},
        {tree.path("a/b"), 0},
        {tree.path("a//b/"), 0},
        {tree.path("a/./b"), EINVAL},
        {tree.path("a/b/.."), EINVAL},
        {tree.path("a/file"), ENOTDIR},
        {tree.path("a/file/x"), ENOTDIR},
        {tree.path("a/missing/b"), ENOENT},
        {tree.path("a/link"), ELOOP},
        {tree.path("a/link/x"), ELOOP},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posixCodeOf([&] {
                      const FileDescriptor folder = ChosenFile::openDirectory(c.path);
                      const auto opened = FileStatus::of(folder.get());
                      const auto expected = FileStatus::ofPath(c.path);
                      // Opening without an error is not enough, it must be the right folder. No
                      // case expects EBADF, so a mix-up cannot pass for one of the listed results.
                      if (!opened || !expected || FileIdentity::from(*opened) != FileIdentity::from(*expected))
                          throw PosixError(EBADF);
                  }),
                  c.expected)
            << c.path;
    }
}

TEST(ChosenFileTests, RefusedLocations)
{
    TempTree tree;
    tree.file("a/item", "x");
    struct Case {
        URL url;
        int expected;
    };
    // The first four are refused for the form of the location: no usable last name, or not a file
    // URL. The other three give the error of looking the path up.
    const Case cases[] = {
        {URL::fileURL(tree.path("a/..")), EINVAL},
        {URL::fileURL(tree.path("a/.")), EINVAL},
        {URL::fileURL("/"), EINVAL},
        {URL::fromString(QStringLiteral("https://example.org/a/item")), EINVAL},
        {URL::fileURL(tree.path("a/missing")), ENOENT},
        {URL::fileURL(tree.path("missing/item")), ENOENT},
        {URL::fileURL(tree.path("a/item/x")), ENOTDIR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(posixCodeOf([&] { ChosenFile chosen(c.url); }), c.expected) << c.url.path();
}

TEST(ChosenFileTests, ChoosingOffTheCallingThread)
{
    TempTree tree;
    tree.file("item", "x");
    const auto chosen = test::runTask(ChosenFile::choose(URL::fileURL(tree.path("item"))));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->identity(), FileIdentity::read(tree.path("item")));
    EXPECT_EQ(posixCodeOf([&] { test::runTask(ChosenFile::choose(URL::fileURL(tree.path("missing")))); }), ENOENT);
    // For the same missing path choose throws and choosing gives a null pointer, so callers of
    // choosing have to test the result.
    EXPECT_EQ(test::runTask(ChosenFile::choosing(URL::fileURL(tree.path("missing")))), nullptr);
}

} // namespace
} // namespace vf
