/*
 * Runs the placeholder checks against real files in a temporary tree. Linux has no placeholders to
 * create, so the first test expects false for each kind of item, and the second passes its own
 * predicate to show how far the folder check looks. The last test covers the wrapper around a
 * callable: its thread, its result and its exceptions.
 */
#include "Support/DatalessFile.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

using namespace vf;
using vf::test::TempTree;

namespace {

// Nothing on Linux is a placeholder, whatever kind of item it is.
TEST(DatalessFile, NothingIsAPlaceholder)
{
    TempTree tree;
    const std::string items[] = {
        tree.file("file", "x"),
        tree.folder("folder"),
        tree.symlink("link", "file"),
        tree.symlink("dangling", "nowhere"),
        tree.fifo("pipe"),
        tree.path("missing"),
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item);
        EXPECT_FALSE(DatalessFile::isDataless(item));
        struct stat status {};
        // lstat examines a link itself, so the dangling link still reaches the status overload.
        // Only the missing path fails here, leaving it to the path overload alone.
        if (::lstat(item.c_str(), &status) == 0) {
            EXPECT_FALSE(DatalessFile::isDataless(status));
        }
    }
    EXPECT_FALSE(DatalessFile::containsDataless(URL::fileURL(tree.root(), true)));
}

TEST(DatalessFile, ContainsLooksAtTheItemAndItsDirectChildren)
{
    TempTree tree;
    tree.file("top/plain");
    tree.file("top/.hidden");
    tree.file("top/inner/deep");
    tree.file("top/caf\xE9");
    const URL top = URL::fileURL(tree.path("top"), true);
    struct Case {
        const char* name;
        URL url;
        std::string placeholder;   // the one path the predicate answers true for
        bool expected;
    };
    // The predicate is asked about the item before any listing, so "none" counts although it
    // doesn't exist, while "none/x" is never offered because there is nothing to list.
    const Case cases[] = {
        {"the item itself", top, tree.path("top"), true},
        {"a missing item itself", URL::fileURL(tree.path("none")), tree.path("none"), true},
        {"a child", top, tree.path("top/plain"), true},
        {"a hidden child", top, tree.path("top/.hidden"), true},
        {"a child whose name is not UTF-8", top, tree.path("top/caf\xE9"), true},
        {"a grandchild", top, tree.path("top/inner/deep"), false},
        {"a child of a folder that cannot be listed", URL::fileURL(tree.path("none")), tree.path("none/x"), false},
        {"a file has no children", URL::fileURL(tree.path("top/plain")), tree.path("top/plain/x"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string placeholder = c.placeholder;
        EXPECT_EQ(DatalessFile::containsDataless(c.url, [&](const URL& item) { return item.path() == placeholder; }),
                  c.expected);
    }
}

TEST(DatalessFile, WithoutMaterializingRunsTheBodyOnThisThread)
{
    int runs = 0;
    const auto thread = std::this_thread::get_id();
    auto result = DatalessFile::withoutMaterializing([&] {
        ++runs;
        EXPECT_EQ(std::this_thread::get_id(), thread);
        // A unique_ptr can't be copied, so this compiles only if the wrapper moves the result out.
        return std::make_unique<int>(7);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 7);
    EXPECT_EQ(runs, 1);

    // A body returning void must be accepted too; the shared counter goes from 1 to 2.
    DatalessFile::withoutMaterializing([&] { ++runs; });
    EXPECT_EQ(runs, 2);

    EXPECT_THROW(DatalessFile::withoutMaterializing([]() -> int { throw std::runtime_error("body"); }),
                 std::runtime_error);
}

} // namespace
