#include "App/AppDelegate.h"
#include "Browser/BrowserServices.h"
#include "History/OperationLog.h"
#include "Platform/SerialQueue.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace vf {
namespace {

using namespace std::chrono_literals;

TEST(AppHistory, TheProgramsTransfersHoldTheSharedHistory)
{
    EXPECT_EQ(&BrowserServices::shared().transfers().history(), &OperationLog::shared());
    EXPECT_EQ(&TransferQueue::shared().history(), &OperationLog::shared());
}

TEST(AppHistory, TerminatingWaitsForTheQueuedHistoryWrites)
{
    test::TempTree tree;
    OperationLog& log = OperationLog::shared();
    ASSERT_TRUE(test::waitUntil([&] { return log.isLoaded(); }));
    AppDelegate delegate(BrowserServices::shared());

    // The write of this entry stays queued behind a task that ends only after the delegate
    // started terminating.
    std::promise<void> release;
    OperationLog::writesQueue().async([held = release.get_future().share()] { held.wait(); });
    const auto id = log.recordCreate(QStringLiteral("New Folder"), {URL::fileURL(tree.folder("made"))}, {});
    ASSERT_TRUE(id);
    std::thread releaser([&release] {
        std::this_thread::sleep_for(100ms);
        release.set_value();
    });
    delegate.willTerminate();
    const auto stored = OperationLog::readEntries(log.file(), log.storage());
    releaser.join();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().id, *id);
}

} // namespace
} // namespace vf
