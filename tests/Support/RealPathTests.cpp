/*
 * Checks RealPath::of on a temporary tree with real links; the string form answers directly, the
 * URL form gives a task that is run to its end. A path that resolves comes back through its links,
 * any other one tested is only folded as text.
 */
#include "Support/RealPath.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QUrl>

using namespace vf;
using vf::test::TempTree;

TEST(RealPath, ResolvesLinksOnDisk)
{
    TempTree tree;
    // The temporary root may itself lie behind a link: resolved results are compared with this
    // form, folded ones with tree.root() as it stands.
    const std::string root = RealPath::of(tree.root());
    tree.folder("real/inner");
    tree.symlink("link", "real");
    tree.symlink("loop", "loop");

    EXPECT_EQ(RealPath::of(tree.path("link/inner")), root + "/real/inner");
    EXPECT_EQ(RealPath::of(tree.path("real/./inner/..")), root + "/real");
    // What cannot be resolved is folded without asking the disk.
    EXPECT_EQ(RealPath::of(tree.path("missing/./x/../y")), tree.root() + "/missing/y");
    EXPECT_EQ(RealPath::of(tree.path("loop/x")), tree.root() + "/loop/x");
    // A zero byte would end the path early and resolve another item: it is folded instead.
    const std::string withZero = tree.path("real") + '\0' + "/../x";
    // The name with the zero byte counts as one name, which ".." removes, so only x is left.
    EXPECT_EQ(RealPath::of(withZero), tree.root() + "/x");
}

TEST(RealPath, RelativeMissingPathIsMadeAbsolute)
{
    const std::string path = RealPath::of("no-such-item/./a/../b");
    EXPECT_TRUE(path.starts_with('/')) << path;
    EXPECT_TRUE(path.ends_with("/no-such-item/b")) << path;
}

TEST(RealPath, UrlIsResolvedOnItsOwnThread)
{
    TempTree tree;
    const std::string root = RealPath::of(tree.root());
    tree.folder("real");
    tree.symlink("link", "real");

    const URL folder = vf::test::runTask(RealPath::of(URL::fileURL(tree.path("link"), true)));
    EXPECT_EQ(folder, URL::fileURL(root + "/real", true));
    EXPECT_TRUE(folder.hasDirectoryPath());

    const URL missing = vf::test::runTask(RealPath::of(URL::fileURL(tree.path("link/../gone"))));
    EXPECT_EQ(missing, URL::fileURL(tree.root() + "/gone"));

    // A URL that is not a file comes back equal to what went in.
    const URL web = URL::fromString(QStringLiteral("https://example.org/a/../b"));
    EXPECT_EQ(vf::test::runTask(RealPath::of(web)), web);
}
