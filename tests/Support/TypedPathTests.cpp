/*
 * Checks how TypedPath::location makes a file location from typed text and a base folder, or from
 * a URL. Relative text starts at the folder, dot names are folded and doubled slashes merged,
 * without following a link in the last name.
 */
#include "Support/TypedPath.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

using namespace vf;
using vf::test::TempTree;

TEST(TypedPath, TypedTextBecomesALocation)
{
    // The base for relative text: "docs/../x" gives /Users/u/x, while "/a/b/.." ignores it and
    // gives /a.
    const URL home = URL::fileURL("/Users/u", true);
    const struct {
        QString typed;
        URL expected;
    } cases[] = {
        {QStringLiteral("docs/../x"), URL::fileURL("/Users/u/x")},
        {QStringLiteral("/etc/./hosts"), URL::fileURL("/etc/hosts")},
        {QStringLiteral("/a/b/.."), URL::fileURL("/a")},
        {QStringLiteral("."), URL::fileURL("/Users/u")},
        {QStringLiteral("a//b/"), URL::fileURL("/Users/u/a/b", true)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypedPath::location(c.typed, home).rawPath(), c.expected.rawPath()) << c.typed.toStdString();
}

// The last name stays as typed, so a link is shown as the link; the disk says what is a folder.
TEST(TypedPath, LastNameIsNotResolved)
{
    TempTree tree;
    tree.folder("real");
    tree.symlink("link", "real");
    const URL folder = URL::fileURL(tree.root(), true);

    const URL link = TypedPath::location(QStringLiteral("real/../link"), folder);
    EXPECT_EQ(link.path(), tree.root() + "/link");
    // The path still names the link, but the link leads to a folder on disk, and that decides the
    // mark.
    EXPECT_TRUE(link.hasDirectoryPath());
    EXPECT_FALSE(TypedPath::location(QStringLiteral("missing"), folder).hasDirectoryPath());

    // The URL form folds in the same way, and the root, with nothing to fold, comes back equal.
    EXPECT_EQ(TypedPath::location(URL::fileURL("/a/./b/../link/", true)), URL::fileURL("/a/link", true));
    EXPECT_EQ(TypedPath::location(URL::fileURL("/a/b/..")), URL::fileURL("/a"));
    EXPECT_EQ(TypedPath::location(URL::fileURL("/")), URL::fileURL("/"));
}
