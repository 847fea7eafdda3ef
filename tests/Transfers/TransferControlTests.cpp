/*
 * Exercises pausing and cancelling across threads, the clearing of shared progress, and a worker
 * that runs closures one after another on its own named thread. WaitingWorker sends a thread into
 * checkpoint(), and the test wakes it through the control they share. The worker test hands over
 * four closures from a coroutine, counts overlaps with atomics and collects the answers on the
 * calling thread.
 */
#include "Transfers/TransferControl.h"
#include "TestSupport/Busy.h"
#include "Transfers/TransferProgress.h"
#include "Transfers/TransferWorker.h"

#include "TestSupport/RunTask.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <sys/prctl.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// A worker sleeping in checkpoint() on its own thread; its answer arrives through the future.
struct WaitingWorker {
    explicit WaitingWorker(TransferControl& control)
        : answer(std::async(std::launch::async, [&control, this] {
              started.set_value();
              return control.checkpoint();
          }))
    {
        started.get_future().wait();
    }

    // Has to stay above answer: members are initialised in this order, and the thread that answer
    // starts uses the promise at once. On destruction the future goes first and waits for the
    // thread, so the promise outlives its use.
    std::promise<void> started;
    std::future<bool> answer;
};

TEST(TransferControlTest, APausedWorkerSleepsUntilResumedOrCancelled)
{
    const struct {
        void (TransferControl::*wake)();
        bool answer;
    } cases[] = {{&TransferControl::resume, true}, {&TransferControl::cancel, false}};
    for (const auto& c : cases) {
        TransferControl control;
        control.pause();
        WaitingWorker worker(control);
        // Still asleep: pausing again wakes nobody.
        control.pause();
        EXPECT_EQ(worker.answer.wait_for(50ms), std::future_status::timeout);
        (control.*c.wake)();
        ASSERT_EQ(worker.answer.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(worker.answer.get(), c.answer);
    }
}

TEST(TransferControlTest, FlagsAndCheckpointWithoutWaiting)
{
    TransferControl control;
    EXPECT_FALSE(control.isPaused());
    EXPECT_FALSE(control.isCancelled());
    EXPECT_TRUE(control.checkpoint());

    control.pause();
    EXPECT_TRUE(control.isPaused());
    control.cancel();
    // Paused and cancelled: answered at once on this very thread, no wait.
    EXPECT_FALSE(control.checkpoint());
    // Cancelling ends the pause too, and the resume() below doesn't take the cancellation back.
    EXPECT_FALSE(control.isPaused());
    EXPECT_TRUE(control.isCancelled());
    control.resume();
    EXPECT_TRUE(control.isCancelled());
    EXPECT_FALSE(control.checkpoint());
}

TEST(TransferProgressTest, ResetClearsEveryField)
{
    TransferProgress progress;
    progress.update([](TransferProgress::Snapshot& value) {
        value.bytes = 10;
        value.files = 2;
        value.verifiedBytes = 5;
        value.currentName = "a.txt";
        value.isVerifying = true;
    });
    const auto before = progress.snapshot();
    EXPECT_EQ(before.bytes, 10);
    EXPECT_EQ(before.currentName, "a.txt");
    progress.reset();
    EXPECT_EQ(progress.snapshot(), TransferProgress::Snapshot{});
}

std::string osNameOfCurrentThread()
{
    // A thread name has at most 16 bytes with its ending zero, so the 11 characters of
    // "vf-transfer" come back uncut.
    char name[16] = {};
    ::prctl(PR_GET_NAME, name);
    return name;
}

TEST(TransferWorkerTest, RunsOneClosureAtATimeOnItsNamedThreadAndAnswersOnTheCaller)
{
    TransferWorker worker;
    EXPECT_EQ(worker.label(), "dev.vellfiles.transfer");
    EXPECT_FALSE(worker.isStarted());

    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::atomic<int> started = 0;
    auto body = [&running, &most, &started](int value) {
        // The closures start in the order they were handed over.
        const int turn = started++;
        const int now = ++running;
        // Raises most to now unless it is already as high; a failed exchange reloads seen, so the
        // loop always compares with the latest value.
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        test::busyFor(5ms);
        --running;
        // A closure that starts out of turn answers -1: value 2 starting second has turn 1, which
        // breaks the expected 0, 1, 2, 3.
        return std::make_pair(value == turn ? value : -1, osNameOfCurrentThread());
    };
    QThread* const caller = QThread::currentThread();
    std::vector<int> order;
    // Takes all it needs as parameters, which a coroutine keeps in its frame; captures would stay
    // in the lambda object and depend on its lifetime.
    auto many = [](TransferWorker& worker, decltype(body) body, QThread* caller,
                   std::vector<int>& order) -> QCoro::Task<std::string> {
        // All four run() calls come before the first co_await, or the closures would have no
        // chance to overlap.
        std::vector<QCoro::Task<std::pair<int, std::string>>> tasks;
        for (int i = 0; i < 4; ++i)
            tasks.push_back(worker.run([body, i] { return body(i); }));
        std::string name;
        for (auto& task : tasks) {
            auto [value, thread] = co_await task;
            EXPECT_EQ(QThread::currentThread(), caller);
            order.push_back(value);
            name = thread;
        }
        co_return name;
    };
    const std::string threadName = test::runTask(many(worker, body, caller, order));
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(threadName, "vf-transfer");
    EXPECT_TRUE(worker.isStarted());
}

} // namespace
} // namespace vf
