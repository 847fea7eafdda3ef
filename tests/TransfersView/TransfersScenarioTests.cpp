// Real copies through the real queue, watched through the toolbar item and its popover.
#include "TransfersFixture.h"

#include "Platform/NotificationCenter.h"
#include "Queue/TransferJob.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LandingHolds.h"
#include "TestSupport/LoopDisks.h"
#include "Transfers/TransferEngine+Perform.h"
#include "TransfersView/TransferRowView.h"
#include "TransfersView/TransferTextLine.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "TransfersView/TransfersViewController.h"

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

class TransfersScenarioTest : public TransfersFixture {
protected:
    URL url(std::string_view relative) const { return URL::fileURL(tree.path(relative)); }

    std::shared_ptr<TransferJob> copy(const std::vector<std::string>& sources, const URL& into)
    {
        std::vector<URL> items;
        for (const std::string& source : sources)
            items.push_back(url(source));
        return queue.enqueue(items, into, TransferMode::copy, TransferEngine::Options {}, nullptr,
                             ConflictResolver::keepBoth);
    }

    static bool exists(const std::string& path)
    {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    }

    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The shown row of a job, the popover open.
    static TransferRowView* rowOf(TransfersToolbarItem& item, const QueueJob* job)
    {
        if (!item.isPopoverShown())
            item.activate();
        const auto& rows = item.controller().rows();
        const auto found = rows.find(job);
        return found == rows.end() ? nullptr : found->second;
    }

    // A copy where one of three files cannot be read: the row offers Retry, which copies it
    // once it can be read.
    void retryAfterAnUnreadableItem()
    {
        tree.file("from/a", "first");
        const std::string hidden = tree.file("from/b", "second");
        tree.file("from/c", "third");
        tree.folder("to");
        ASSERT_EQ(::chmod(hidden.c_str(), 0), 0);
        TransfersToolbarItem item(queue);

        auto job = copy({"from/a", "from/b", "from/c"}, url("to"));
        ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
        settle();
        EXPECT_EQ(job->state(), TransferState::finished);
        EXPECT_EQ(job->failureCount(), 1);
        EXPECT_EQ(item.shownIcon(), TransferRing::Key(std::nullopt, true)) << "orange";
        EXPECT_EQ(item.toolTip(), "Transfers — some items failed");
        TransferRowView* row = rowOf(item, job.get());
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->retryButton()->isVisible());
        EXPECT_TRUE(row->statusLabel()->text().contains(TransferFormat::failed(1))) << row->statusLabel()->text().toStdString();
        EXPECT_TRUE(row->statusLabel()->toolTip().startsWith("“b”: ")) << row->statusLabel()->toolTip().toStdString();
        EXPECT_FALSE(exists(tree.path("to/b")));

        ASSERT_EQ(::chmod(hidden.c_str(), 0644), 0);
        row->retryButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
        settle();
        EXPECT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
        EXPECT_EQ(job->failureCount(), 0);
        EXPECT_EQ(contents(tree.path("to/b")), "second");
        EXPECT_EQ(contents(tree.path("to/a")), "first");
        EXPECT_EQ(contents(tree.path("to/c")), "third");
        EXPECT_TRUE(row->retryButton()->isHidden());
        EXPECT_EQ(item.shownIcon(), TransferRing::Key(std::nullopt, false));
    }
};

// A 2,000,000-byte file into a disk of 1 MiB: the item turns orange, the row says there is no
// room, nothing lands under the name and the source stays.
TEST_F(TransfersScenarioTest, ACopyTooBigForItsDiskIsShownAsFailed)
{
    VF_RUN_ON_OWN_DISK("TransfersScenarioTest.DISABLED_ACopyTooBigForItsDiskHere", DiskKind::tmpfs);
}

TEST_F(TransfersScenarioTest, DISABLED_ACopyTooBigForItsDiskHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root(), 1 << 20);
    const std::string original(2'000'000, 'x');
    tree.file("big", original);
    TransfersToolbarItem item(queue);

    auto job = copy({"big"}, URL::fileURL(disk->mountPoint(), true));
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    settle();
    EXPECT_EQ(job->state(), TransferState::failed);
    EXPECT_FALSE(item.isHidden());
    EXPECT_EQ(item.shownIcon(), TransferRing::Key(std::nullopt, true)) << "orange";
    TransferRowView* row = rowOf(item, job.get());
    ASSERT_TRUE(row);
    const QString status = row->statusLabel()->text();
    EXPECT_TRUE(status.contains("Not enough space on")) << status.toStdString();
    EXPECT_TRUE(row->statusLabel()->wordWrap()) << "a failed job's status, all red, on up to two lines";
    EXPECT_FALSE(row->statusLabel()->toolTip().isEmpty());
    EXPECT_TRUE(row->retryButton()->isVisible());
    EXPECT_FALSE(exists(disk->path("big")));
    EXPECT_TRUE(namesIn(disk->mountPoint()).empty() || namesIn(disk->mountPoint()) == std::vector<std::string> {"lost+found"});
    EXPECT_EQ(contents(tree.path("big")), original);
}

// Root reads every file: as root the case runs again as nobody in a process of its own.
TEST_F(TransfersScenarioTest, RetryCopiesTheItemThatCouldNotBeRead)
{
    if (::geteuid() != 0) {
        retryAfterAnUnreadableItem();
        return;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QCoreApplication::applicationFilePath(),
                            "--gtest_also_run_disabled_tests",
                            "--gtest_filter=TransfersScenarioTest.DISABLED_RetryCopiesTheItemThatCouldNotBeReadHere"});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(TransfersScenarioTest, DISABLED_RetryCopiesTheItemThatCouldNotBeReadHere)
{
    ASSERT_NE(::geteuid(), 0u) << "root reads the unreadable file";
    retryAfterAnUnreadableItem();
}

using test::LandingHolds;

// Pause keeps the bytes where they are until Resume; Stop ends a copy that waits for its disk
// without leaving anything; Clear empties the list and the item hides.
TEST_F(TransfersScenarioTest, PauseResumeStopAndClearThroughTheRows)
{
    constexpr std::size_t size = 16 << 20;
    tree.file("from/big1", std::string(size, 'a'));
    tree.file("from/big2", std::string(size, 'b'));
    tree.file("other/solo", std::string(size, 'c'));
    tree.folder("to");
    tree.folder("to2");
    TransfersToolbarItem item(queue);
    int announcements = 0;
    QObject listener;
    NotificationCenter::shared().observe(QString::fromLatin1(TransferQueue::kDidChange), &listener,
                                         [&](const Notification&) { ++announcements; }, &queue);

    const LandingHolds holding;
    LandingHolds::holdAt("big1");
    auto first = copy({"from/big1", "from/big2"}, url("to"));
    ASSERT_TRUE(waitUntil([&] { return LandingHolds::reached("big1"); }, 20s));
    // Half of it landed: the ring stands between the start and the end.
    ASSERT_TRUE(waitUntil([&] {
        return item.shownIcon()->step && *item.shownIcon()->step > 0 && *item.shownIcon()->step < 48;
    }));

    // A second copy to the same disk waits; Stop ends it and nothing is made.
    auto second = copy({"other/solo"}, url("to2"));
    ASSERT_TRUE(waitUntil([&] { return second->isWaitingForDisk(); }));
    settle();
    EXPECT_EQ(item.toolTip(), "2 jobs in progress");
    TransferRowView* secondRow = rowOf(item, second.get());
    ASSERT_TRUE(secondRow);
    ASSERT_TRUE(secondRow->cancelButton()->isVisible());
    secondRow->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return second->state() == TransferState::cancelled; }));
    EXPECT_FALSE(exists(tree.path("to2/solo")));
    EXPECT_TRUE(namesIn(tree.path("to2")).empty());

    // Pause while the first file lands; once let go, nothing more is copied until Resume.
    TransferRowView* firstRow = rowOf(item, first.get());
    ASSERT_TRUE(firstRow);
    ASSERT_TRUE(firstRow->pauseButton()->isVisible());
    firstRow->pauseButton()->click();
    ASSERT_EQ(first->state(), TransferState::paused);
    LandingHolds::letGo("big1");
    const int seen = announcements;
    // A second of the queue's quarter-second ticks.
    ASSERT_TRUE(waitUntil([&] { return announcements >= seen + 4; }));
    EXPECT_EQ(first->state(), TransferState::paused);
    EXPECT_EQ(first->completedBytes(), std::int64_t(size));
    EXPECT_FALSE(exists(tree.path("to/big2")));
    EXPECT_EQ(firstRow->pauseButton()->toolTip(), "Resume");

    firstRow->pauseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return first->state() == TransferState::finished; }, 20s));
    EXPECT_EQ(contents(tree.path("to/big2")), std::string(size, 'b'));
    EXPECT_EQ(contents(tree.path("to/big1")), std::string(size, 'a'));

    // Both ended: Clear empties the list, the item hides and its popover closes.
    settle();
    ASSERT_TRUE(item.isPopoverShown());
    ASSERT_TRUE(item.controller().clearButton()->isEnabled());
    item.controller().clearButton()->click();
    ASSERT_TRUE(waitUntil([&] { return item.isHidden(); }));
    EXPECT_TRUE(queue.jobs().empty());
    EXPECT_FALSE(item.isPopoverShown());
}

} // namespace
} // namespace vf::test
