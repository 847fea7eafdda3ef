/*
 * Checks a window with two panes: opening and closing the second one, moving the focus, copying
 * and moving between them, and which folder pairs allow a comparison. Each test starts with one
 * pane on a folder of three files and usually adds a second through a helper that also selects two
 * of them. Commands are tested both ways, by asking whether they are enabled and by calling the
 * action. Transfers and listings finish later, so results are polled, while checks that nothing
 * happens first let pending work run out.
 */
#include "CopiesWindowFixture.h"

#include <QTest>

#include "BrowserView/FileOutlineView.h"
#include "Places/ArchiveCache.h"
#include "Platform/OneShot.h"
#include "Queue/TransferJob.h"
#include "TestSupport/BackgroundSettled.h"
#include "Trash/Trash.h"
#include "WindowView/PaneHeaderView.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/StatusBarController.h"
#include "WindowView/WindowCommands.h"
#include "WindowView/WindowDualPane.h"

#include <filesystem>

namespace vf {
namespace {

using test::waitUntil;

class DualPaneTest : public test::CopiesWindowFixture {
protected:
    void SetUp() override
    {
        // Called first so that the beep callback and its count are set before any window opens.
        CopiesWindowFixture::SetUp();
        tree.file("A/x.txt", "x");
        tree.file("A/y.txt", "y");
        tree.file("A/z.txt", "z");
        tree.folder("B");
        window = open(folder("A"));
        // Tests select these files by URL, so the listing has to be complete. A failure here keeps
        // the test body from running.
        ASSERT_TRUE(listed(left(), folder("A"), 3));
    }

    // Two panes, the right one showing `right`, the left one active with x and y selected.
    void twoPanes(const URL& right, int rows = 0)
    {
        window->dualPane().toggle(right);
        ASSERT_EQ(window->panes().size(), 2u);
        // A negative count skips the wait, for places such as the Trash whose rows do not matter
        // to the test.
        if (rows >= 0) {
            // The parameter hides the method of the same name, hence the explicit this.
            ASSERT_TRUE(listed(this->right(), right, rows));
        }
        left().browser().select({file("A/x.txt"), file("A/y.txt")}, true);
    }

    // Asks the window's own command validation, so a test sees the state a menu item would have.
    bool enabled(const char* action)
    {
        CommandItem item(action);
        return window->commands().validateCommand(CommandOwner::window, item);
    }

    // With a single pane, front and back are the same one, so left() and right() then name the
    // same pane.
    Pane& left() const { return *window->panes().front(); }
    Pane& right() const { return *window->panes().back(); }

    std::unique_ptr<BrowserWindowController> window;
};

TEST_F(DualPaneTest, TheSecondPaneOpensAtTheActiveFolderAndStatusMovesIntoThePanes)
{
    ASSERT_FALSE(window->split().status()->isHidden());
    EXPECT_FALSE(enabled("focusOtherPane:"));
    window->dualPane().toggle();
    ASSERT_EQ(window->panes().size(), 2u);
    EXPECT_EQ(right().location(), folder("A"));
    ASSERT_TRUE(listed(right(), folder("A"), 3));
    EXPECT_EQ(&window->pane(), &left()) << "adding a pane keeps the active one";
    // The new pane starts a history of its own instead of taking over the first one's.
    EXPECT_TRUE(right().history.back.empty());
    EXPECT_TRUE(window->split().status()->isHidden());
    for (const auto& pane : window->panes())
        EXPECT_FALSE(pane->host().header()->isHidden());

    // Validation also writes the check mark into the item, which is why this item is kept and
    // validated again after the second toggle.
    CommandItem toggle("toggleDualPane:");
    window->commands().validateCommand(CommandOwner::window, toggle);
    EXPECT_TRUE(toggle.checked);
    EXPECT_TRUE(enabled("focusOtherPane:"));

    window->dualPane().focusOtherPane();
    EXPECT_EQ(&window->pane(), &right());
    EXPECT_TRUE(waitUntil([&] { return right().browser().outline()->hasFocus(); }));
    // Tab in the list goes back to the first pane.
    QTest::keyClick(right().browser().outline(), Qt::Key_Tab);
    EXPECT_EQ(&window->pane(), &left());

    // Tab has made the left pane active again, so this toggle closes the right one and the
    // window's status bar returns.
    window->dualPane().toggle();
    ASSERT_EQ(window->panes().size(), 1u);
    EXPECT_FALSE(window->split().status()->isHidden());
    window->commands().validateCommand(CommandOwner::window, toggle);
    EXPECT_FALSE(toggle.checked);
}

TEST_F(DualPaneTest, RemovingTheOtherPaneEndsItsOpeningAndItsNotice)
{
    twoPanes(folder("B"));
    auto gate = std::make_shared<OneShot<bool>>();
    auto seen = std::make_shared<std::optional<CancelToken>>();
    const FolderOpenSession::Notice connecting {QStringLiteral("network"), QStringLiteral("Connecting to “box”…")};
    // The opening belongs to the right pane while the left one is active. If it were allowed to
    // finish, it would yield "/", which no other step here leads to.
    window->openFolder(&right(), connecting, test::heldOperation(gate, URL::fileURL("/"), seen), {});
    // The inactive pane's opening leaves the bar alone until that pane is the active one.
    EXPECT_FALSE(barShown(*window));
    ASSERT_TRUE(waitUntil([&] { return seen->has_value(); })) << "the opening is under way";
    window->panes().activate(right());
    EXPECT_EQ(barText(*window), connecting.text);
    window->panes().activate(left());
    EXPECT_FALSE(barShown(*window));

    // The left pane is active again, so toggling removes the right one with its opening still held
    // at the gate.
    window->dualPane().toggle();
    ASSERT_EQ(window->panes().size(), 1u);
    EXPECT_TRUE((*seen)->isCancelled());
    // The held opening ignores its token, so it does answer after its pane is gone.
    gate->answer(true);
    // The late answer resumes the ended opening through this thread's queue.
    ASSERT_TRUE(test::drainQueued(2));
    // The late "/" must not land in the pane that remains.
    EXPECT_EQ(window->pane().destination(), Destination::folder(folder("A")));
    EXPECT_FALSE(barShown(*window));
}

TEST_F(DualPaneTest, CopyToTheOtherPaneSelectsTheCopiesThereAndLeavesTheActivePaneAlone)
{
    twoPanes(folder("B"));
    ASSERT_TRUE(enabled("copyToOtherPane:"));
    ASSERT_TRUE(enabled("moveToOtherPane:"));
    // False copies, true moves.
    const std::shared_ptr<TransferJob> job = window->dualPane().transferToOtherPane(false);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->destination().path(), folder("B").path());
    const std::vector<URL> copies {file("B/x.txt"), file("B/y.txt")};
    // The selection can only match once the copies exist and the right pane has listed them, so
    // this one wait covers the whole transfer.
    ASSERT_TRUE(waitUntil([&] { return right().browser().selectedURLs() == copies; }));
    EXPECT_TRUE(std::filesystem::exists(tree.path("A/x.txt")));
    EXPECT_EQ(left().browser().selectedURLs(), (std::vector<URL> {file("A/x.txt"), file("A/y.txt")}));
    EXPECT_EQ(&window->pane(), &left());
}

TEST_F(DualPaneTest, MovedItemsAreSelectedInTheOtherPane)
{
    twoPanes(folder("B"));
    ASSERT_TRUE(window->dualPane().transferToOtherPane(true));
    const std::vector<URL> moved {file("B/x.txt"), file("B/y.txt")};
    ASSERT_TRUE(waitUntil([&] { return right().browser().selectedURLs() == moved; }));
    // Three files less the two moved leave one row, z.txt.
    EXPECT_TRUE(waitUntil([&] { return left().browser().model().rowCount() == 1; }));
    EXPECT_TRUE(left().browser().selectedURLs().empty());
}

TEST_F(DualPaneTest, CopyToTheOtherPaneIsOffWhereNothingMayLand)
{
    // The private Trash may not have its folder yet, and a pane needs one to open.
    const URL trashFolder = Trash::home();
    std::filesystem::create_directories(trashFolder.path());
    // A folder two levels below the cache root stands for an unpacked archive; no real archive is
    // needed. The test removes it itself at the end.
    const URL archive = services.archiveCache().root().appendingPathComponent("test-key", true).appendingPathComponent("contents", true);
    std::filesystem::create_directories(archive.path());
    const URL copyFolder = folder("copies/provider/dir");

    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"one pane", [] {}},
        {"the Trash", [&] { twoPanes(trashFolder, -1); }},
        {"an archive copy", [&] { twoPanes(archive, -1); }},
        {"a provider's copy", [&] { twoPanes(copyFolder, -1); }},
        {"a search", [&] {
             // The right pane first shows a usable folder and then turns to a search, so it is the
             // search that switches the commands off.
             twoPanes(folder("B"));
             window->go(Destination::search(QStringLiteral("x"), std::nullopt), &right());
         }},
        {"nothing selected", [&] {
             twoPanes(folder("B"));
             left().browser().select({}, false);
         }},
    };
    // Every case gets a new window, so neither panes nor selection carry over from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window = open(folder("A"));
        ASSERT_TRUE(listed(left(), folder("A"), 3));
        c.arrange();
        EXPECT_FALSE(enabled("copyToOtherPane:"));
        EXPECT_FALSE(enabled("moveToOtherPane:"));
        // The queue is shared by all cases, so the count is compared with its value just before
        // the call.
        const std::size_t jobs = queue.jobs().size();
        EXPECT_FALSE(window->dualPane().transferToOtherPane(false));
        EXPECT_EQ(queue.jobs().size(), jobs);
    }
    std::filesystem::remove_all(services.archiveCache().root().appendingPathComponent("test-key").path());
}

// Two panes on the same folder, on a folder and its subfolder in either order, or on a provider's
// copy give no pair. With A on the left, only B qualifies.
TEST_F(DualPaneTest, PaneFoldersNeedTwoSeparateFoldersOutsideCopiesAndCompareFollowsThem)
{
    tree.folder("A/inner");
    struct Case {
        URL right;
        bool folders;
    };
    const Case cases[] = {
        {folder("B"), true},
        {folder("A"), false},
        {folder("A/inner"), false},
        {URL::fileURL(tree.root(), true), false},
        {folder("copies/provider"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right.rawPath());
        window = open(folder("A"));
        window->dualPane().toggle(c.right);
        const auto folders = window->dualPane().paneFolders();
        ASSERT_EQ(folders.has_value(), c.folders);
        if (folders) {
            EXPECT_EQ(folders->left, folder("A"));
            EXPECT_EQ(folders->right, c.right);
        }
        // Compare is on exactly when there are pane folders, and does nothing without them.
        EXPECT_EQ(enabled("compareWithOtherPane:"), c.folders);
        // Calling compare directly has to refuse as well, not just the validation of its command.
        if (!c.folders) {
            EXPECT_EQ(window->dualPane().compareWithOtherPane(), nullptr);
        }
    }
}

TEST_F(DualPaneTest, TheSelectionAfterAnOperationLandsOnlyWhileThePaneStays)
{
    // The returned function is tied to the pane as it is now and is called later with the items an
    // operation made.
    const auto after = window->dualPane().selectionAfterOperation();
    tree.file("A/made.txt", "m");
    tree.file("B/elsewhere.txt", "e");
    // Of the two items only made.txt lies in the pane's folder A, so it alone is selected.
    after({file("B/elsewhere.txt"), file("A/made.txt")});
    ASSERT_TRUE(waitUntil([&] { return left().browser().selectedURLs() == std::vector<URL> {file("A/made.txt")}; }));

    // Items of another folder only read the folder again.
    const auto another = window->dualPane().selectionAfterOperation();
    another({file("B/elsewhere.txt")});
    // Four rows are x, y, z and made.txt. The earlier selection is gone, as no item given belongs
    // to this folder.
    ASSERT_TRUE(waitUntil([&] { return left().browser().model().rowCount() == 4 && left().browser().selectedURLs().empty(); }));

    // Once the pane moved on, nothing happens.
    const auto stale = window->dualPane().selectionAfterOperation();
    window->go(Destination::folder(folder("B")));
    ASSERT_TRUE(listed(left(), folder("B"), 1));
    // The file does lie in the folder now shown, so only the pane's having moved on since the
    // function was made can keep it unselected.
    stale({file("B/elsewhere.txt")});
    // A read it started would end on its thread and land through this thread's queue.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(left().browser().selectedURLs().empty());
}

} // namespace
} // namespace vf
