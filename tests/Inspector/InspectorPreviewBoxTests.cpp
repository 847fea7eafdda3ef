/*
 * Checks how the inspector turns a selection into a picture: an icon at once, then a preview built
 * by scheduled work that the test runs by hand. Because the fixture owns that queue, a test can
 * change or drop the selection between scheduling and building. A factory hook supplies plain
 * views as rich previews and keeps the fallback that swaps them for the card. The last test leaves
 * the controller out and checks the icon stack directly.
 */
#include "Inspecting/InspectedEntries.h"
#include "Inspector/InspectorPreviewBox.h"
#include "Inspector/InspectorViewController.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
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
        // Each piece of work is moved out and popped before it runs, so work that schedules more
        // only appends to the queue, and the loop goes on until that has run too.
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
    // Declared after hand because its constructor takes a function that points into hand; members
    // are destroyed in reverse, so the queue is still there when the inspector goes.
    InspectorViewController inspector {nullptr, hand.scheduler()};

    InspectorPreviewBoxTests()
    {
        inspector.resize(260, 600);
        // Named through QWidget because the controller's own show, which takes a selection, hides
        // the base class's.
        inspector.QWidget::show();
    }

    FileEntry file(const std::string& name)
    {
        tree.file(name, "text\n");
        return InspectedEntry {.path = tree.path(name), .size = 5}.make();
    }
    void show(const std::vector<FileEntry>& entries) { inspector.show(entries, std::nullopt, {}, {}); }
    std::optional<URL> previewed() const { return inspector.preview()->previewItem(); }
    int boxHeight() const { return inspector.previewBox()->maximumHeight(); }
    bool visible(const QWidget* view) const { return view && view->isVisibleTo(&inspector); }
    // Whether a view the inspector let go of is gone once its deferred deletion ran.
    static bool deleted(const QPointer<QWidget>& view)
    {
        // deleteLater only posts an event, and no event loop is running at this point, so the
        // event is delivered by hand. Once the view is destroyed its QPointer reads as null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !view;
    }

    // Rich previews the controller asks for, each a plain view, with the fallback it was given.
    std::vector<QPointer<QWidget>> made;
    std::vector<URL> asked;
    std::function<void()> fallback;
    std::function<void()> whileMaking;
    void makeRichPreviews()
    {
        // The hook runs before the label exists, so a test can change the inspector's state in the
        // middle of a build. The label has no parent and made keeps only a QPointer, so deleting
        // it is left to the inspector.
        inspector.makePreview = [this](const FileEntry& item, std::function<void()> back) -> QWidget* {
            asked.push_back(item.url());
            fallback = std::move(back);
            if (whileMaking)
                whileMaking();
            made.emplace_back(new QLabel(QStringLiteral("rich")));
            return made.back();
        };
    }
};

TEST_F(InspectorPreviewBoxTests, OnlyTheLastOfQuickSelectionsBuildsAPreview)
{
    const FileEntry a = file("a.txt");
    const FileEntry b = file("b.txt");
    show({a});
    EXPECT_TRUE(inspector.iconView()->isVisibleTo(&inspector));
    show({b});
    // Both selections queued work and neither was taken back. Asserted, not expected, because
    // front() on an empty deque is undefined.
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
    // Matched by URL: the file on disk is an ordinary one, and only this answer makes it a
    // placeholder.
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
        EXPECT_FALSE(inspector.pictureBox()->isPreviewingContent());
        // Only its icon: the title and rows below name it.
        EXPECT_EQ(previewed(), std::nullopt);
        EXPECT_TRUE(inspector.iconView()->isVisibleTo(&inspector));
        EXPECT_EQ(inspector.richPreview(), nullptr);
    }
}

TEST_F(InspectorPreviewBoxTests, StoppingWithWorkPendingShowsNothing)
{
    const FileEntry a = file("a.txt");
    show({a});
    inspector.stopPreviewing();
    // The work is still in the queue after the stop; running it must find that it is no longer
    // wanted.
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

TEST_F(InspectorPreviewBoxTests, ARichPreviewFillsATallerBoxAndItsFallbackGivesTheCard)
{
    makeRichPreviews();
    const FileEntry a = file("a.txt");
    show({a});
    EXPECT_EQ(boxHeight(), InspectorPreviewBox::boxHeight);
    // Measured in device-independent pixels, so 160 holds on a scaled display too.
    EXPECT_EQ(inspector.iconView()->pixmap().deviceIndependentSize().toSize(), QSize(160, 160));
    EXPECT_TRUE(asked.empty());
    hand.runAll();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(inspector.richPreview(), made[0].data());
    EXPECT_TRUE(visible(made[0]));
    EXPECT_TRUE(visible(inspector.pictureBox()->richBackdrop()));
    EXPECT_EQ(boxHeight(), 340);
    EXPECT_FALSE(visible(inspector.iconView()));
    EXPECT_EQ(previewed(), std::nullopt);

    // The preview cannot show its file after all: the card takes over in the lower box.
    fallback();
    // Each poll delivers deferred deletions, so the wait ends once the inspector has let the rich
    // view go, at once or by a later event.
    ASSERT_TRUE(test::waitUntil([&] { return deleted(made[0]); }));
    EXPECT_EQ(inspector.richPreview(), nullptr);
    EXPECT_FALSE(visible(inspector.pictureBox()->richBackdrop()));
    EXPECT_EQ(boxHeight(), 230);
    EXPECT_EQ(previewed(), a.url());
}

TEST_F(InspectorPreviewBoxTests, ARichPreviewGoesWithANewSelectionAndItsLateFallbackDoesNothing)
{
    makeRichPreviews();
    const FileEntry a = file("a.txt");
    const FileEntry b = file("b.txt");
    const struct {
        const char* name;
        std::vector<FileEntry> next;
    } cases[] = {{"another file", {b}}, {"two files", {a, b}}, {"nothing", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show({});
        show({a});
        hand.runAll();
        const QPointer<QWidget> rich = inspector.richPreview();
        ASSERT_TRUE(rich);
        // A copy, because the member is overwritten whenever another rich preview is made; this
        // one stays tied to the view about to go.
        const std::function<void()> stale = fallback;
        show(c.next);
        EXPECT_TRUE(deleted(rich));
        EXPECT_EQ(boxHeight(), 230);
        EXPECT_FALSE(visible(inspector.pictureBox()->richBackdrop()));
        stale();
        // Lets anything the stale call queued take its turn. Work for the new selection is not run
        // here, so a card showing now could only come from the stale call.
        EXPECT_TRUE(test::drainQueued(2));
        EXPECT_EQ(previewed(), std::nullopt);
        EXPECT_EQ(inspector.richPreview(), nullptr);
    }
}

TEST_F(InspectorPreviewBoxTests, StoppingWhileAViewIsMadeThrowsTheViewAway)
{
    makeRichPreviews();
    // The inspector collapses while the preview is being made.
    whileMaking = [this] { inspector.stopPreviewing(); };
    show({file("a.txt")});
    // When the factory returns, previewing has already been stopped, so the inspector receives a
    // view that it must delete instead of placing.
    hand.runAll();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(inspector.richPreview(), nullptr);
    EXPECT_TRUE(deleted(made[0]));
    EXPECT_EQ(previewed(), std::nullopt);
    EXPECT_EQ(boxHeight(), 230);
    EXPECT_FALSE(visible(inspector.pictureBox()->richBackdrop()));
}

TEST_F(InspectorPreviewBoxTests, APackageIsShownByTheCardWithoutARichPreview)
{
    makeRichPreviews();
    tree.folder("Tool.app");
    const FileEntry package = InspectedEntry {.path = tree.path("Tool.app"), .isDirectory = true,
                                              .kind = QStringLiteral("Application"),
                                              .mime = QStringLiteral("inode/directory"), .isPackage = true}
                                  .make();
    show({package});
    // A package is a directory by its flags, yet unlike a plain folder it gets work scheduled.
    ASSERT_EQ(hand.pending.size(), 1u);
    hand.runAll();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(previewed(), package.url());
    EXPECT_TRUE(inspector.pictureBox()->isPreviewingContent());
}

TEST(InspectorStackedIconsTests, AnglesTurnAsOnScreen)
{
    EXPECT_EQ(InspectorPreviewBox::stackAngles(1), std::vector<double>({0}));
    EXPECT_EQ(InspectorPreviewBox::stackAngles(2), std::vector<double>({-7, 6}));
    // Five items still give three angles, so the stack stops growing at three icons.
    EXPECT_EQ(InspectorPreviewBox::stackAngles(5), std::vector<double>({-10, 0, 9}));
    // One square icon at 6 degrees counter-clockwise: its top right corner rises, so the pixel
    // just above the unturned top edge near the right is covered, the one at the left is not.
    QPixmap square(120, 120);
    square.fill(Qt::red);
    // The null icon takes the first place, at -7 degrees, and draws nothing, which leaves only the
    // red square at 6. The two pixels tested lie at the same height, 50 either side of x = 80, so
    // a turn the other way would swap the results.
    const QImage two = InspectorPreviewBox::stackedIcons({QIcon(), QIcon(square)});
    EXPECT_GT(qAlpha(two.pixel(130, 17)), 0);
    EXPECT_EQ(qAlpha(two.pixel(30, 17)), 0);
}

} // namespace
} // namespace vf
