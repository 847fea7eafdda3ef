#include "GridView/GridViewController.h"

#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

FileEntry entry(const std::string& folder, const std::string& name)
{
    const URL url = URL::fileURL(folder + "/" + name);
    return FileEntry(url, name, false, false, false, false, false, 1, std::nullopt, std::nullopt, std::nullopt,
                     QString(), std::nullopt, std::nullopt);
}

FileCollectionContent content(const std::string& folder, const char* format, int from, int to, bool complete)
{
    FileCollectionContent made;
    made.complete = complete;
    made.directory = URL::fileURL(folder, true);
    for (int i = from; i < to; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, format, i);
        made.entries.push_back(entry(folder, name));
    }
    return made;
}

FileCollectionContent joined(FileCollectionContent first, const FileCollectionContent& second)
{
    first.entries.insert(first.entries.begin(), second.entries.begin(), second.entries.end());
    first.complete = second.complete;
    return first;
}

class GridViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.view()->resize(800, 500);
        grid.view()->show();
    }

    int scroll() const { return grid.collectionView()->verticalScrollBar()->value(); }
    // Where an item is drawn in the view now.
    double shownTop(const URL& url) const
    {
        return grid.layout().frame(*grid.items().row(url)).top() - scroll();
    }

    GridViewController grid {test::processServices(), nullptr};
};

TEST_F(GridViewControllerTest, LaterListingsOfTheFolderInsertKeepingSelectionAndTheTopItem)
{
    QSignalSpy resets(&grid.items(), &QAbstractItemModel::modelReset);
    const FileCollectionContent first = content("/d", "m%03d", 0, 300, false);
    grid.apply(first, {}, false);
    ASSERT_EQ(grid.items().rowCount(), 300);
    const URL chosen = URL::fileURL("/d/m120");
    grid.select({chosen}, true);
    const auto [top, end] = grid.collectionView()->visibleRange();
    ASSERT_GT(top, 0) << "scrolled down to the selection";
    const URL topItem = grid.items().entry(top).url();
    const double before = shownTop(topItem);

    // 300 more, all sorting before the shown ones.
    grid.apply(joined(first, content("/d", "a%03d", 0, 300, true)), {}, false);
    EXPECT_EQ(grid.items().rowCount(), 600);
    EXPECT_EQ(resets.size(), 1) << "inserted, not reloaded";
    EXPECT_EQ(grid.selectedURLs(), std::vector<URL> {chosen});
    EXPECT_EQ(shownTop(topItem), before) << "the top item stays where it was on screen";

    // The first listing of another folder reloads from the top.
    grid.apply(content("/e", "x%03d", 0, 50, true), {}, false);
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(scroll(), 0);
    EXPECT_TRUE(grid.selectedURLs().empty());
}

TEST_F(GridViewControllerTest, AListingDuringARenameWaitsUntilItEnds)
{
    grid.apply(content("/d", "m%03d", 0, 10, true), {}, false);
    ASSERT_TRUE(grid.beginRename(URL::fileURL("/d/m003")));
    ASSERT_TRUE(grid.renameField());
    EXPECT_EQ(grid.renameField()->selectedText(), QStringLiteral("m003"));
    grid.apply(content("/d", "m%03d", 0, 20, true), {}, false);
    EXPECT_EQ(grid.items().rowCount(), 10) << "nothing moves under the field";
    grid.cancelRename();
    EXPECT_EQ(grid.items().rowCount(), 20) << "the held listing comes once the rename ends";

    // Another folder ends the rename as cancelled and shows at once.
    ASSERT_TRUE(grid.beginRename(URL::fileURL("/d/m004")));
    grid.apply(content("/e", "x%03d", 0, 5, true), {}, false);
    EXPECT_EQ(grid.renameField(), nullptr);
    EXPECT_EQ(grid.items().rowCount(), 5);
    EXPECT_FALSE(grid.beginRename(URL::fileURL("/d/m004"))) << "an item not shown is not renamed";
}

TEST_F(GridViewControllerTest, IconSizesAreClampedAndKeepTheFirstVisibleItem)
{
    grid.apply(content("/d", "m%03d", 0, 400, true), {}, false);
    grid.select({URL::fileURL("/d/m200")}, true);
    const int top = grid.collectionView()->visibleRange().first;
    const URL topItem = grid.items().entry(top).url();
    const double before = shownTop(topItem);
    grid.setIconSize(128, true);
    EXPECT_EQ(grid.iconSize(), 128);
    EXPECT_NEAR(shownTop(topItem), before, 1.0);
    grid.setIconSize(20, true);
    EXPECT_EQ(grid.iconSize(), 32);
    grid.setIconSize(300, true);
    EXPECT_EQ(grid.iconSize(), 256);
}

} // namespace
} // namespace vf
