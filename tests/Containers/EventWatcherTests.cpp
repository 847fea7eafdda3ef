/*
 * Drives EventWatcher with a scripted reader in place of an engine's event stream and records
 * which callbacks arrive and in what order. ScriptedStream runs on the watcher's reading thread,
 * signals changes and then waits. HeldDeliveries keeps the scheduled deliveries until the test
 * runs them, and Told notes the calls. In each test these helpers are declared before the watcher,
 * because it holds functions that point into them.
 */
#include "Containers/EventWatcher.h"

#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::drainQueued;
using test::waitUntil;

const ContainerEngine engine {"/run/test/podman.sock", QStringLiteral("Podman"), QStringLiteral("1.41")};

// Deliveries the test runs itself, so coalescing is seen without waiting for any time.
class HeldDeliveries {
public:
    // The returned function may be called from the reading thread while the test looks at the
    // list, hence the lock.
    EventWatcher::Updates::Schedule schedule()
    {
        return [this](std::function<void()> deliver) {
            std::lock_guard lock(m_mutex);
            m_held.push_back(std::move(deliver));
        };
    }
    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_held.size();
    }
    void runAll()
    {
        // The list is swapped out under the lock and run without it. A delivery that scheduled
        // another one would otherwise wait for a mutex its own thread holds.
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(m_mutex);
            held.swap(m_held);
        }
        for (auto& deliver : held)
            deliver();
    }

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_held;
};

// What reached the main thread, in order.
struct Told {
    // There is no lock here, so the callbacks must run on the thread that reads the list.
    std::vector<std::string> calls;
    std::function<void()> changed() { return [this] { calls.push_back("changed"); }; }
    std::function<void()> ended() { return [this] { calls.push_back("ended"); }; }
};

// A reader that sends `events` signals, then waits until released or stopped.
struct ScriptedStream {
    int events = 0;
    bool waits = true;
    // These flags are atomic because the reading thread and the test's thread share them.
    std::atomic<int> sent {0};
    std::atomic<bool> released {false};
    std::atomic<bool> returned {false};

    EventWatcher::Read reader()
    {
        return [this](const ContainerEngine& given, const std::function<bool()>& shouldStop,
                      const std::function<void()>& changed) {
            EXPECT_EQ(given, engine);
            // sent goes up after changed() has returned, so a count of 100 means all 100 signals
            // have been taken in.
            for (int i = 0; i < events; ++i, ++sent)
                changed();
            while (waits && !released && !shouldStop())
                std::this_thread::sleep_for(5ms);
            returned = true;
        };
    }
};

TEST(EventWatcherTest, ABurstOfEventsIsOneChangeAndThePendingOneGoesOutBeforeTheEnd)
{
    // The two rounds differ in whether the single delivery has run by the time the stream ends.
    for (const bool deliveredFirst : {true, false}) {
        SCOPED_TRACE(deliveredFirst ? "delivered while the stream runs" : "pending when the stream ends");
        HeldDeliveries deliveries;
        Told told;
        ScriptedStream stream;
        stream.events = 100;
        EventWatcher watcher(engine, told.changed(), told.ended(), stream.reader(), deliveries.schedule());
        ASSERT_TRUE(waitUntil([&] { return stream.sent == 100; }));
        // The first signal schedules a delivery, and the other 99 join it while it is pending.
        EXPECT_EQ(deliveries.count(), 1u);
        if (deliveredFirst) {
            deliveries.runAll();
            EXPECT_EQ(told.calls, std::vector<std::string> {"changed"});
        }
        stream.released = true;
        // In the second round nobody has run the held delivery, so "changed" must be sent by the
        // end of the stream itself.
        ASSERT_TRUE(waitUntil([&] { return told.calls.size() == 2; }));
        // In the second round the held delivery runs only now. Its change has already been told,
        // so it must add no third call.
        deliveries.runAll();
        ASSERT_TRUE(drainQueued(2));
        EXPECT_EQ(told.calls, (std::vector<std::string> {"changed", "ended"}));
    }
}

TEST(EventWatcherTest, AReaderThatFailsAtOnceEndsTheStream)
{
    HeldDeliveries deliveries;
    Told told;
    EventWatcher watcher(
        engine, told.changed(), told.ended(),
        [](const ContainerEngine&, const std::function<bool()>&, const std::function<void()>&) {
            // The exception leaves the reader before any signal, so the end is told and no change
            // is scheduled.
            throw std::runtime_error("connect");
        },
        deliveries.schedule());
    ASSERT_TRUE(waitUntil([&] { return !told.calls.empty(); }));
    ASSERT_TRUE(drainQueued(2));
    EXPECT_EQ(told.calls, std::vector<std::string> {"ended"});
    EXPECT_EQ(deliveries.count(), 0u);
}

TEST(EventWatcherTest, CancelledOrDestroyedItCallsNothingMoreAndItsThreadEnds)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        HeldDeliveries deliveries;
        Told told;
        ScriptedStream stream;
        stream.events = 1;
        auto watcher = std::make_unique<EventWatcher>(engine, told.changed(), told.ended(), stream.reader(),
                                                      deliveries.schedule());
        // Waits until a delivery is pending, since that is what could still call back after the
        // cancel.
        ASSERT_TRUE(waitUntil([&] { return deliveries.count() == 1; }));
        if (destroy)
            watcher.reset();
        else
            watcher->cancel();
        // The stream is never released, so the reader can return only because shouldStop answered
        // true.
        ASSERT_TRUE(waitUntil([&] { return stream.returned.load(); }));
        // Runs the delivery that outlived the cancel or the watcher. It must find that there is
        // nobody left to tell.
        deliveries.runAll();
        ASSERT_TRUE(drainQueued(3));
        EXPECT_TRUE(told.calls.empty());
    }
}

TEST(EventWatcherTest, StoppingAllAtQuitJoinsEveryReadingThread)
{
    Told told;
    ScriptedStream first, second;
    // No schedule is passed, so the default one is used. Neither stream sends an event.
    EventWatcher one(engine, told.changed(), told.ended(), first.reader());
    EventWatcher two(engine, told.changed(), told.ended(), second.reader());
    // The count covers the whole process, so threads left over from an earlier test would upset
    // it.
    ASSERT_TRUE(waitUntil([] { return EventWatcher::runningThreads() == 2; }));
    EventWatcher::stopAll();
    // Checked at once and without waiting, because stopAll must not return before both readers
    // have.
    EXPECT_TRUE(first.returned);
    EXPECT_TRUE(second.returned);
    EXPECT_EQ(EventWatcher::runningThreads(), 0u);
    ASSERT_TRUE(drainQueued(3));
    EXPECT_TRUE(told.calls.empty());
}

} // namespace
} // namespace vf
