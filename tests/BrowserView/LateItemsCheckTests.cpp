#include "BrowserView/LateItemsCheck.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

std::timespec changeTimeOf(const std::string& path)
{
    struct statx status {};
    ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &status);
    return {status.stx_ctime.tv_sec, status.stx_ctime.tv_nsec};
}

bool later(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Items listed before `since`, then changed or not in every way the kernel knows, are told apart
// by their change time alone; an item gone is among the changed, so its row is read (and leaves).
TEST(LateItemsCheck, TellsTheItemsChangedSinceFromThoseThatWereNot)
{
    test::TempTree tree;
    const std::string weird = std::string("bad-\xff\xfe-name");
    struct Case {
        std::string name;
        bool changed;
    };
    const Case cases[] = {
        {"untouched.txt", false}, {"written.txt", true}, {"chmodded.txt", true}, {"gone.txt", true},
        {"link", false},          {weird, true},         {"sub", false},
    };
    for (const Case& c : cases) {
        if (c.name == "sub")
            tree.folder(c.name);
        else if (c.name == "link")
            ASSERT_EQ(::symlink("untouched.txt", tree.path(c.name).c_str()), 0);
        else
            tree.file(c.name, "one");
    }
    const std::string other = tree.folder("other");
    tree.file("other/old.txt");
    // The change times come from a clock that ticks in steps: `since` is a change time the
    // kernel gave after every item above was made.
    std::timespec newest {};
    const auto note = [&newest](const std::string& path) {
        if (later(changeTimeOf(path), newest))
            newest = changeTimeOf(path);
    };
    for (const Case& c : cases)
        note(tree.path(c.name));
    note(other + "/old.txt");
    const std::string probe = tree.file("probe");
    ASSERT_TRUE(test::waitUntil([&] {
        ::chmod(probe.c_str(), 0600);
        ::chmod(probe.c_str(), 0644);
        return later(changeTimeOf(probe), newest);
    }));
    const std::timespec since = changeTimeOf(probe);

    {
        std::FILE* f = std::fopen(tree.path("written.txt").c_str(), "a");
        ASSERT_TRUE(f);
        std::fputs("more", f);
        std::fclose(f);
    }
    ::chmod(tree.path("chmodded.txt").c_str(), 0600);
    std::filesystem::remove(tree.path("gone.txt"));
    {
        std::FILE* f = std::fopen(tree.path(weird).c_str(), "a");
        ASSERT_TRUE(f);
        std::fputs("more", f);
        std::fclose(f);
    }

    std::vector<URL> items;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        items.push_back(URL::fileURL(tree.path(c.name), c.name == "sub"));
        if (c.changed)
            expected.push_back(c.name);
    }
    // An item of another folder is read from its own.
    items.push_back(URL::fileURL(other + "/old.txt"));
    items.push_back(URL::fileURL(tree.path("missing-folder/x")));
    expected.push_back("x");

    std::vector<std::string> changed;
    for (const URL& url : LateItemsCheck::changedSince(items, since))
        changed.push_back(url.lastPathComponent());
    EXPECT_EQ(changed, expected) << "in the order given, names kept as bytes";
}

} // namespace
} // namespace vf
