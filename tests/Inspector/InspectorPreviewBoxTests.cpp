#include "Inspecting/InspectedEntries.h"
#include "Inspector/InspectorViewController.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "TestSupport/TempTree.h"

#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace vf {
namespace {

using test::InspectedEntry;

// Work the controller schedules waits here until the test runs it.
struct HandRunScheduler {
    std::deque<std::function<void()>> pending;
    InspectorViewController::PreviewScheduler scheduler()
    {
        return [this](std::function<void()> work) { pending.push_back(std::move(work)); };
    }
    void runAll()
    {
        while (!pending.empty()) {
            std::function<void()> work = std::move(pending.front());
            pending.pop_front();
            work();
        }
    }
};

class InspectorPreviewBoxTests : public ::testing::Test {
protected:
    test::TempTree tree;
    HandRunScheduler hand;
    InspectorViewController inspector {nullptr, hand.scheduler()};

    InspectorPreviewBoxTests()
    {
        inspector.resize(260, 600);
        inspector.QWidget::show();
    }

    FileEntry file(const std::string& name)
    {
        tree.file(name, "text\n");
        return InspectedEntry {.path = tree.path(name), .size = 5}.make();
    }
    void show(const std::vector<FileEntry>& entries) { inspector.show(entries, std::nullopt, {}, {}); }
    std::optional<URL> previewed() const { return inspector.preview()->previewItem(); }
};

TEST_F(InspectorPreviewBoxTests, OnlyTheLastOfQuickSelectionsBuildsAPreview)
{
    const FileEntry a = file("a.txt");
    const FileEntry b = file("b.txt");
    show({a});
    EXPECT_TRUE(inspector.iconView()->isVisibleTo(&inspector));
    show({b});
    ASSERT_EQ(hand.pending.size(), 2u);
    // A's work runs first and finds a newer selection.
    hand.pending.front()();
    hand.pending.pop_front();
    EXPECT_EQ(previewed(), std::nullopt);
    hand.runAll();
    EXPECT_EQ(previewed(), b.url());
    EXPECT_FALSE(inspector.iconView()->isVisibleTo(&inspector));
}

TEST_F(InspectorPreviewBoxTests, FoldersLinksAndPlaceholdersScheduleNothing)
{
    tree.folder("folder");
    const FileEntry placeholder = file("remote.txt");
    inspector.isPlaceholder = [&](const FileEntry& entry) { return entry.url() == placeholder.url(); };
    struct Case {
        const char* name;
        FileEntry entry;
    };
    const Case cases[] = {
        {"folder", test::folderEntry(tree.path("folder"))},
        {"link", InspectedEntry {.path = tree.symlink("link", "a.txt"), .isSymlink = true}.make()},
        {"placeholder", placeholder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show({c.entry});
        EXPECT_TRUE(hand.pending.empty());
        EXPECT_FALSE(inspector.isPreviewingContent());
        // Its compact card is up at once, with no content read.
        EXPECT_EQ(previewed(), c.entry.url());
    }
}

TEST_F(InspectorPreviewBoxTests, StoppingWithWorkPendingShowsNothing)
{
    const FileEntry a = file("a.txt");
    show({a});
    inspector.stopPreviewing();
    hand.runAll();
    EXPECT_EQ(previewed(), std::nullopt);
    // Shown again after the inspector opened: the same file is scheduled anew.
    show({a});
    ASSERT_EQ(hand.pending.size(), 1u);
    hand.runAll();
    EXPECT_EQ(previewed(), a.url());
    // And the same file once more, its preview up: nothing is rebuilt.
    show({a});
    EXPECT_TRUE(hand.pending.empty());
}

TEST_F(InspectorPreviewBoxTests, SeveralItemsShowAStackAndDropPendingWork)
{
    const FileEntry a = file("a.txt");
    show({a});
    show({a, file("b.txt")});
    hand.runAll();
    EXPECT_EQ(previewed(), std::nullopt);
    EXPECT_TRUE(inspector.iconView()->isVisibleTo(&inspector));
    EXPECT_EQ(inspector.titleText(), QStringLiteral("2 items"));
}

TEST(InspectorStackedIconsTests, AnglesTurnAsOnScreen)
{
    EXPECT_EQ(InspectorViewController::stackAngles(1), std::vector<double>({0}));
    EXPECT_EQ(InspectorViewController::stackAngles(2), std::vector<double>({-7, 6}));
    EXPECT_EQ(InspectorViewController::stackAngles(5), std::vector<double>({-10, 0, 9}));
    // One square icon at 6 degrees counter-clockwise: its top right corner rises, so the pixel
    // just above the unturned top edge near the right is covered, the one at the left is not.
    QPixmap square(120, 120);
    square.fill(Qt::red);
    const QImage two = InspectorViewController::stackedIcons({QIcon(), QIcon(square)});
    EXPECT_GT(qAlpha(two.pixel(130, 17)), 0);
    EXPECT_EQ(qAlpha(two.pixel(30, 17)), 0);
}

} // namespace
} // namespace vf
