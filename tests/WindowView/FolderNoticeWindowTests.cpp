/*
 * Checks what a window's notice bar says about the folder it shows, and how openings, container
 * problems and Trash counts compete for that bar. The fixture's folders stand in for a container's
 * copy, and gates made of OneShot hold an operation or a count open until the test answers it.
 * That lets a test look at the bar both before and after an answer. The last test follows
 * openFolder into a copy that must first be revealed.
 */
#include "CopiesWindowFixture.h"

#include "Platform/NotificationCenter.h"
#include "Platform/OneShot.h"
#include "WindowView/WindowNotices.h"

#include <filesystem>

namespace vf {
namespace {

using test::waitUntil;

// The gate is taken by value, so the coroutine's own frame keeps it alive while it waits for the
// answer.
QCoro::Task<std::vector<Trash::Contents>> counted(std::shared_ptr<OneShot<std::vector<Trash::Contents>>> gate)
{
    co_return co_await OneShot<std::vector<Trash::Contents>>::wait(gate);
}

class FolderNoticeWindowTest : public test::CopiesWindowFixture {
protected:
    void SetUp() override
    {
        // The base goes first because the lines below use the containers object it prepares.
        CopiesWindowFixture::SetUp();
        containers->containers[tree.folder("x/a")] = test::namedSource(QStringLiteral("web"), QStringLiteral("Podman"));
        containers->copyRoot = folder("x");
        tree.folder("x/a/sub");
        // A sibling whose path merely starts with the text of x/a, for the checks that compare
        // whole path components.
        tree.folder("x/ab");
        tree.folder("plain");
    }

    // Posts the notification a copy store sends when reading fails. The copyRoot key is left out
    // altogether when no root is given.
    void problem(const URL& failed, std::optional<QString> root = std::nullopt)
    {
        QVariantMap info {{QStringLiteral("folder"), QVariant::fromValue(failed)},
                          {QStringLiteral("message"), QStringLiteral("Couldn’t read the folder from “web”.")}};
        if (root)
            info.insert(QStringLiteral("copyRoot"), *root);
        NotificationCenter::shared().post(QLatin1String(ContainerCopyStore::copyProblem), nullptr, info);
    }

    const QString containerText = QStringLiteral("Files in “web” on Podman: a read-only copy, read from the container as you browse.");
};

TEST_F(FolderNoticeWindowTest, ACopysFolderShowsItsNoticeAndAPendingOpeningTakesTheBarUntilCancelled)
{
    auto window = open(folder("x/a"));
    EXPECT_EQ(barText(*window), containerText);
    EXPECT_EQ(barButton(*window), QStringLiteral("Reload"));

    // This gate is never answered, so the opening stays pending until Cancel ends it.
    auto gate = std::make_shared<OneShot<bool>>();
    window->openFolder(nullptr, FolderOpenSession::Notice {QStringLiteral("network"), QStringLiteral("Connecting to “box”…")},
                       test::heldOperation(gate, folder("plain")), {});
    EXPECT_EQ(barText(*window), QStringLiteral("Connecting to “box”…"));
    EXPECT_EQ(barButton(*window), QStringLiteral("Cancel"));
    // Neither the folder's notice nor a container problem replaces a pending opening.
    window->notices().updateNotice(folder("x/a"));
    problem(folder("x/a/sub"));
    EXPECT_EQ(barText(*window), QStringLiteral("Connecting to “box”…"));

    bar(*window).button()->click();
    EXPECT_EQ(barText(*window), containerText);
    EXPECT_EQ(barButton(*window), QStringLiteral("Reload"));

    // No container is registered for this folder, so the bar has nothing to show and hides.
    window->go(Destination::folder(folder("plain")));
    EXPECT_FALSE(barShown(*window));
}

// A problem is shown when it concerns x/a or something below it, and its copy root is the one in
// use. The last case would pass by folder, and only its foreign root rules it out.
TEST_F(FolderNoticeWindowTest, AContainerProblemShowsTryAgainOnlyForTheShownFolderOrBelow)
{
    struct Case {
        const char* failed;
        std::optional<QString> root;
        bool shown;
    };
    const Case cases[] = {
        {"x/a/sub", std::nullopt, true},
        {"x/a", std::nullopt, true},
        {"x", std::nullopt, false},
        // Shares the first characters only.
        {"x/ab", std::nullopt, false},
        {"x/a/sub", QStringLiteral("/somewhere/else"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failed);
        // A new window for each case, so that a problem shown by the case before is not still in
        // its bar.
        auto window = open(folder("x/a"));
        ASSERT_EQ(barText(*window), containerText);
        problem(folder(c.failed), c.root ? c.root : std::optional(QString::fromStdString(tree.path("x"))));
        if (!c.shown) {
            EXPECT_EQ(barText(*window), containerText);
            continue;
        }
        EXPECT_EQ(barText(*window), QStringLiteral("Couldn’t read the folder from “web”."));
        EXPECT_EQ(barButton(*window), QStringLiteral("Try Again"));
        // Try Again gives the bar back to the folder's own notice and reads the folder again.
        tree.file("x/a/new.txt");
        bar(*window).button()->click();
        EXPECT_EQ(barText(*window), containerText);
        // The two rows are sub and new.txt. The second shown case writes the same file again, so
        // the count stays 2.
        EXPECT_TRUE(listed(window->pane(), folder("x/a"), 2));
    }

    // A notification without its message is ignored.
    auto window = open(folder("x/a"));
    NotificationCenter::shared().post(QLatin1String(ContainerCopyStore::copyProblem), nullptr,
                                      {{QStringLiteral("folder"), QVariant::fromValue(folder("x/a"))}});
    EXPECT_EQ(barText(*window), containerText);
}

TEST_F(FolderNoticeWindowTest, TheTrashPointsAtOtherDisksOnceCounted)
{
    const URL home = Trash::home();
    // The window is about to go to this folder, so it has to exist.
    std::filesystem::create_directories(home.path());
    const URL usb = folder("usb/.Trash-1000/files");
    auto window = open(folder("plain"));
    auto gate = std::make_shared<OneShot<std::vector<Trash::Contents>>>();
    // The gate is captured by reference: when the variable is given a new OneShot further down,
    // the next count waits for that one.
    window->notices().trashContents = [&gate] { return counted(gate); };

    window->go(Destination::folder(home));
    EXPECT_FALSE(barShown(*window)) << "nothing shows while the disks are counted";
    // Only the other disk's 2 items are announced. The 4 in the home Trash are already in the
    // pane.
    gate->answer({{home, QStringLiteral("Home"), 4}, {usb, QStringLiteral("USB"), 2}});
    ASSERT_TRUE(waitUntil([&] { return barShown(*window); }));
    EXPECT_EQ(barText(*window), QStringLiteral("“USB” has 2 more items in its own Trash."));
    EXPECT_EQ(barButton(*window), QStringLiteral("Show “USB”"));
    bar(*window).button()->click();
    EXPECT_EQ(window->pane().destination(), Destination::folder(usb));
    // The button navigates like any other step, so Back leads to the home Trash.
    EXPECT_EQ(window->pane().history.back.back(), Destination::folder(home));

    // Leaving the Trash before the count ends keeps the bar hidden.
    gate = std::make_shared<OneShot<std::vector<Trash::Contents>>>();
    window->go(Destination::folder(home));
    window->go(Destination::folder(folder("plain")));
    gate->answer({{usb, QStringLiteral("USB"), 2}});
    // The count's answer resumes its reader through this thread's queue.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_FALSE(barShown(*window));
}

TEST_F(FolderNoticeWindowTest, AFolderInACopyOpensOnlyWhenTheCopyRevealsIt)
{
    auto window = open(folder("plain"));
    const URL inCopy = folder("copies/provider/dir");
    provider->revealAnswer = false;
    // True means that the opening was taken on, not that it succeeded: the provider's refusal
    // arrives later, as a beep, and the pane stays where it was.
    ASSERT_TRUE(window->openFolder(inCopy));
    ASSERT_TRUE(waitUntil([&] { return beeps == 1; }));
    EXPECT_EQ(window->pane().destination(), Destination::folder(folder("plain")));
    EXPECT_EQ(provider->revealed, std::vector<URL> {inCopy});

    provider->revealAnswer = true;
    ASSERT_TRUE(window->openFolder(inCopy));
    ASSERT_TRUE(waitUntil([&] { return window->pane().destination() == Destination::folder(inCopy); }));
    // Still the one beep from the refusal, so the successful opening was silent.
    EXPECT_EQ(beeps, 1);

    // An ordinary folder needs no opening.
    EXPECT_FALSE(window->openFolder(folder("plain")));
    EXPECT_EQ(window->pane().destination(), Destination::folder(folder("plain")));
}

} // namespace
} // namespace vf
