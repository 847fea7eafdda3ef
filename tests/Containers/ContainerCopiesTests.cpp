/*
 * Checks the pure name and path rules that keep a container's files inside their local copy. Names
 * are judged first, then paths are normalized, mapped to copy URLs and back, and link targets are
 * rewritten relative to the link. The tables touch no disk, so each row is an input and its exact
 * result.
 */
#include "Containers/ContainerCopies.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::string_literals;

TEST(ContainerCopiesTest, OnlyNamesOfOneItemInOneFolderAreSafe)
{
    const struct {
        std::string name;
        // The limits count bytes, not characters. A container name is held to more: it stops at
        // 128 bytes instead of 255 and may not begin with a dot. Bytes that are not UTF-8 pass
        // both.
        bool safe, container;
    } cases[] = {
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/b", false, false},
        {"a\0b"s, false, false},
        {"...", true, false},
        {".hidden", true, false},
        {"\xff\xfe-not-utf8", true, true},
        {std::string(128, 'x'), true, true},
        {std::string(129, 'x'), true, false},
        {std::string(255, 'x'), true, false},
        {std::string(256, 'x'), false, false},
        // 85 three-byte characters: 255 bytes; one more makes 258.
        {[] { std::string s; for (int i = 0; i < 85; ++i) s += "\xe2\x82\xac"; return s; }(), true, false},
        {[] { std::string s; for (int i = 0; i < 86; ++i) s += "\xe2\x82\xac"; return s; }(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContainerCopies::isSafeName(c.name), c.safe) << c.name.size() << " " << c.name.substr(0, 20);
        EXPECT_EQ(ContainerCopies::isContainerName(c.name), c.container) << c.name.size() << " " << c.name.substr(0, 20);
    }
}

TEST(ContainerCopiesTest, NormalizingNeverClimbsAboveTheRoot)
{
    using List = std::vector<std::string>;
    // The base counts only for relative paths. For "../../../z" on {x}, the first step up removes
    // x, the next two find nothing to remove, and z remains.
    const struct {
        std::string path;
        List base, expected;
    } cases[] = {
        {"/a/./b/../c//", {"x"}, {"a", "c"}},
        {"../..", {}, {}},
        {"d", {"x", "y"}, {"x", "y", "d"}},
        {"../../../z", {"x"}, {"z"}},
        {"/", {"x"}, {}},
        {"", {"x"}, {"x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainerCopies::normalized(c.path, c.base), c.expected) << c.path;
}

TEST(ContainerCopiesTest, CopyURLsAndPathsInsideMapBothWays)
{
    const URL top = URL::fileURL("/copies/Top", true);
    EXPECT_EQ(ContainerCopies::url("/", top), top);
    EXPECT_EQ(ContainerCopies::url("", top), top);
    EXPECT_EQ(ContainerCopies::url("/usr/../etc//hosts", top).path(), "/copies/Top/etc/hosts");
    EXPECT_EQ(ContainerCopies::url("../../../x", top).path(), "/copies/Top/x");
    EXPECT_EQ(ContainerCopies::containerPath(top, top), "/");
    EXPECT_EQ(ContainerCopies::containerPath(URL::fileURL("/copies/Top/a/./b/../c"), top), "/a/c");
    // Shares the text "/copies/Top" but is a different folder, so the match must be by whole path
    // components.
    EXPECT_EQ(ContainerCopies::containerPath(URL::fileURL("/copies/TopSibling/a"), top), std::nullopt);
    EXPECT_EQ(ContainerCopies::containerPath(URL::fileURL("/copies/Top/../Other"), top), std::nullopt);
}

TEST(ContainerCopiesTest, LinkTargetsStayInsideTheCopy)
{
    // The target is resolved from the link's own folder, then written relative to it. For
    // "../../../x" at /a/b, the folder is /a, climbing stops at the root and gives /x, which from
    // /a is "../x". An empty target, an embedded NUL or more than 4096 bytes gives no target.
    const struct {
        std::string target, at;
        std::optional<std::string> expected;
    } cases[] = {
        {"python3.12", "/usr/bin/python", "python3.12"},
        {"/usr/lib/jvm/bin/java", "/etc/alternatives/java", "../../usr/lib/jvm/bin/java"},
        {"../../../x", "/a/b", "../x"},
        {"/", "/a/b/link", "../.."},
        {".", "/a/link", "."},
        {"../a", "/a/link", "."},
        {"", "/a/link", std::nullopt},
        {"a\0b"s, "/a/link", std::nullopt},
        {std::string(4096, 'x'), "/link", std::string(4096, 'x')},
        {std::string(4097, 'x'), "/link", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainerCopies::copyLinkTarget(c.target, c.at), c.expected) << c.target.substr(0, 30) << " at " << c.at;
}

} // namespace
} // namespace vf
