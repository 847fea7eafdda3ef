/*
 * Checks that blocking() runs a callable away from the calling thread, brings its value or
 * exception back, and lets callables overlap. The coroutines hand their bodies to blocking(), and
 * test::runTask drives each coroutine to its end from the test.
 */
#include "Containers/Blocking.h"

#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <QThread>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vf {
namespace {

using namespace std::chrono_literals;

struct Ran {
    std::string value;
    bool offCaller = false;
    bool backOnCaller = false;
};

QCoro::Task<Ran> valueOf()
{
    // Read before the co_await, because the body and the resumed coroutine each compare their own
    // thread with it.
    QThread* const caller = QThread::currentThread();
    auto body = [caller] { return std::pair(std::string("listed"), QThread::currentThread() != caller); };
    auto [value, offCaller] = co_await blocking(std::move(body));
    co_return Ran {value, offCaller, QThread::currentThread() == caller};
}

TEST(BlockingTest, BodyRunsElsewhereAndItsValueComesBackOnTheCallersThread)
{
    const Ran ran = test::runTask(valueOf());
    EXPECT_EQ(ran.value, "listed");
    EXPECT_TRUE(ran.offCaller);
    EXPECT_TRUE(ran.backOnCaller);
}

QCoro::Task<int> failing()
{
    auto body = []() -> int { throw std::out_of_range("gone"); };
    co_return co_await blocking(std::move(body));
}

TEST(BlockingTest, TheBodysOwnExceptionReachesTheCaller)
{
    try {
        test::runTask(failing());
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "gone");
    }
}

// Six bodies that each wait until all six have begun: they finish only when they run at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
};

QCoro::Task<int> waitingForAll(std::shared_ptr<Gate> gate, int total)
{
    auto body = [gate, total] {
        std::unique_lock lock(gate->mutex);
        ++gate->count;
        gate->arrived.notify_all();
        // Waiting releases the mutex, so later bodies can raise the count. The last one finds the
        // predicate already true, and a body left alone returns 0 after 20 s instead of hanging.
        return gate->arrived.wait_for(lock, 20s, [&] { return gate->count >= total; }) ? 1 : 0;
    };
    co_return co_await blocking(std::move(body));
}

QCoro::Task<int> allAtOnce(int total)
{
    auto gate = std::make_shared<Gate>();
    std::vector<QCoro::Task<int>> running;
    // Every task is started before one is awaited; awaiting inside this loop would leave the first
    // body waiting alone until its timeout.
    for (int i = 0; i < total; ++i)
        running.push_back(waitingForAll(gate, total));
    int met = 0;
    for (auto& task : running)
        met += co_await task;
    co_return met;
}

TEST(BlockingTest, ManyBodiesRunAtTheSameTime)
{
    EXPECT_EQ(test::runTask(allAtOnce(6), 30s), 6);
}

} // namespace
} // namespace vf
