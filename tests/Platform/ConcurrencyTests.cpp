/*
 * Exercises cancellation, serial queues, shared tasks, detached coroutines and notifications
 * across real threads. Coroutine helpers write what they observe into shared state, and the tests
 * run them to the end with runTask or poll that state with waitUntil. Races are provoked by
 * repeating a scenario with shifting delays or a thread that keeps posting. One test starts this
 * same executable again as a child, because what happens to queued work at process exit can only
 * be seen from outside.
 */
#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Platform/ResumeContext.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SerialQueue.h"
#include "Platform/SharedTask.h"
#include "Platform/Spawn.h"
#include "Platform/ThreadNames.h"

#include "TestSupport/Busy.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace vf;
using namespace std::chrono_literals;
using vf::test::busyFor;

TEST(Cancel, HandlersRunOnceAndLateRegistrationsRunAtOnce)
{
    CancelSource source;
    int calls = 0;
    auto registration = source.token().onCancel([&] { ++calls; });
    {
        // The registration ends with this scope, before the cancel, so its handler must not run;
        // if it did, calls would be 101 instead of 1.
        auto dropped = source.token().onCancel([&] { calls += 100; });
    }
    source.cancel();
    source.cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(source.token().isCancelled());
    // Registered after the cancel, so the handler has to run inside onCancel itself: the count is
    // checked on the next line with no wait.
    auto late = source.token().onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_THROW(source.token().throwIfCancelled(), Cancelled);
    EXPECT_FALSE(CancelToken().isCancelled());
}

TEST(Cancel, LinkedSourcesFollowTheirParentOnly)
{
    CancelSource parent;
    CancelSource child = CancelSource::linkedTo(parent.token());
    CancelSource sibling = CancelSource::linkedTo(parent.token());
    // Cancelling one linked source must not travel up to the parent; cancelling the parent does
    // travel down to the child.
    sibling.cancel();
    EXPECT_FALSE(parent.isCancelled());
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
}

TEST(Cancel, UnregisteringWaitsForAHandlerRunningElsewhere)
{
    for (int round = 0; round < 50; ++round) {
        CancelSource source;
        std::atomic<int> counter{0};
        auto registration = std::make_unique<CancelToken::Registration>(source.token().onCancel([&counter] {
            busyFor(1ms);
            ++counter;
        }));
        std::thread canceller([&] { source.cancel(); });
        // The delay grows from 0 to 1960 microseconds while the handler is busy for 1 ms, so over
        // the rounds the reset can land before, during or after it. A reset that returned during
        // the handler could read 0 here and find 1 after the join.
        busyFor(std::chrono::microseconds(round * 40));
        registration.reset();
        // Once unregistered the handler has either finished or never starts: the canceller has
        // run every handler it was going to once it has ended.
        const int seen = counter;
        canceller.join();
        EXPECT_EQ(counter, seen) << round;
    }
}

namespace {

QCoro::Task<void> hopAndCheck(SerialQueue* queue, std::shared_ptr<std::vector<bool>> onQueue,
                              std::shared_ptr<QThread*> resumedOn)
{
    auto probe = [queue] { return queue->isCurrent(); };
    // The probe runs on the queue, but the push happens after the resume, on whichever thread the
    // coroutine continues.
    onQueue->push_back(co_await queue->run(std::move(probe)));
    *resumedOn = QThread::currentThread();
}

QCoro::Task<void> failOnQueue(SerialQueue* queue)
{
    // Thrown on the queue's thread, the error has to come back out of the co_await and through
    // runTask with its code intact.
    auto fail = [] { throw PosixError(ENOENT); };
    co_await queue->run(std::move(fail));
}

// 1 when the coroutine resumed on the thread where it suspended, 2 when elsewhere.
QCoro::Task<void> awaitedOnQueue(SerialQueue* inner, std::shared_ptr<std::atomic<int>> outcome)
{
    // Taken before the suspension, on the thread of the queue that spawned this coroutine, so the
    // later comparison tells whether it returned there.
    QThread* before = QThread::currentThread();
    auto nothing = [] { return 0; };
    co_await inner->run(std::move(nothing));
    *outcome = QThread::currentThread() == before ? 1 : 2;
}

} // namespace

TEST(SerialQueue, RunsWorkInOrderAndResumesTheCallerOnItsThread)
{
    SerialQueue queue("dev.vellfiles.transfer");
    auto onQueue = std::make_shared<std::vector<bool>>();
    auto resumedOn = std::make_shared<QThread*>(nullptr);
    test::runTask(hopAndCheck(&queue, onQueue, resumedOn));
    EXPECT_EQ(*onQueue, std::vector<bool>{true});
    EXPECT_EQ(*resumedOn, QThread::currentThread());

    std::vector<int> order;
    std::mutex m;
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            // The main thread reads the size while the queue's thread appends, so both sides take
            // the lock. Once 100 entries are in, nothing writes any more and the order can be read
            // without it.
            std::lock_guard lock(m);
            order.push_back(i);
        });
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(m);
        return order.size() == 100;
    }));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    try {
        test::runTask(failOnQueue(&queue));
        FAIL() << "no exception";
    } catch (const PosixError& e) {
        EXPECT_EQ(e.code, ENOENT);
    }
}

TEST(SerialQueue, CoroutinesOnAQueueResumeThere)
{
    SerialQueue outer("dev.vellfiles.outer");
    SerialQueue inner("dev.vellfiles.inner");
    // Shared ownership lets the detached coroutine write its result without relying on this frame;
    // 0 means it has not resumed yet.
    auto outcome = std::make_shared<std::atomic<int>>(0);
    outer.async([&inner, outcome] { spawn(awaitedOnQueue(&inner, outcome), "test"); });
    ASSERT_TRUE(test::waitUntil([&] { return *outcome != 0; }));
    EXPECT_EQ(*outcome, 1);
}

// A context's thread ends, and its anchor goes, while another thread posts to it: each post is
// queued before the end or refused after it, never sent to an anchor being deleted (which
// crashes, or shows as a race under the thread sanitizer). Once the thread is gone, posting and
// asking whether it is current answer false.
TEST(ResumeContext, PostsWhileItsThreadEndsAreQueuedOrRefused)
{
    for (int round = 0; round < 200; ++round) {
        auto queue = std::make_unique<SerialQueue>("vf-ending");
        const ResumeContext context = queue->context();
        std::atomic<bool> started = false;
        std::atomic<bool> refused = false;
        std::thread poster([&] {
            while (!refused) {
                // The first refused post ends the loop, so if a post were still accepted after the
                // queue is gone, the join below would hang.
                refused = !context.post([] {});
                context.isCurrent();
                started = true;
            }
        });
        // Waits for at least one post, so that the queue is torn down while the poster is already
        // at work.
        while (!started)
            std::this_thread::yield();
        queue.reset();
        poster.join();
        EXPECT_FALSE(context.post([] {}));
        EXPECT_FALSE(context.isCurrent());
        EXPECT_FALSE(context.postAfter(1ms, [] {}));
    }
}

// Runs only as the child of the test below: the test ends, and so does the process, while a
// lasting queue still has work to do.
TEST(SerialQueueChild, DISABLED_LeavesWorkOnALastingQueue)
{
    const std::string marker = qEnvironmentVariable("VF_QUEUE_MARKER").toStdString();
    ASSERT_FALSE(marker.empty());
    const SerialQueue& queue = SerialQueue::lasting("dev.vellfiles.lasting");
    // Keeps the queue busy, so the marker job is still waiting when the test body returns. That
    // job captures the path by value because it outlives this frame.
    queue.async([] { std::this_thread::sleep_for(300ms); });
    queue.async([marker] { std::ofstream(marker) << "written"; });
}

TEST(SerialQueue, ALastingQueueFinishesItsWorkBeforeTheProcessEnds)
{
    test::TempTree tree;
    const std::string marker = tree.path("marker");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VF_QUEUE_MARKER"), QString::fromStdString(marker));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter selects the child test alone, and the extra flag is needed because GoogleTest
    // skips names starting with DISABLED_.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SerialQueueChild.DISABLED_LeavesWorkOnALastingQueue")});
    ASSERT_TRUE(child.waitForFinished(120'000)) << "the child did not end";
    const std::string output = child.readAll().toStdString();
    // Checked before the marker, so that a child that crashed or failed is not mistaken for one
    // that dropped its work.
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    ASSERT_EQ(child.exitCode(), 0) << output;
    QFile written(QString::fromStdString(marker));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the queued work was cut off by the exit";
    EXPECT_EQ(written.readAll(), "written");
}

// The co_return makes this a coroutine, so the exception travels in the task and surfaces when it
// is awaited, not at the call.
QCoro::Task<std::string> answerWith(std::string text, bool fail)
{
    if (fail)
        throw std::runtime_error(text);
    co_return text;
}

// Waiters that come after the work has ended each get the whole outcome, not what an earlier one
// left of it.
TEST(SharedTask, EveryLateWaiterGetsTheSameOutcome)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failed" : "answered");
        const auto task = SharedTask<std::string>::start(
            [fail](CancelToken) { return answerWith(std::string(100, 'x'), fail); });
        // Waits for the end without taking the result, so all three waiters below come late. It
        // must not throw even when the work failed, as nothing here would catch it.
        test::runTask(task.completion());
        for (int waiter = 0; waiter < 3; ++waiter) {
            if (fail)
                EXPECT_THROW(test::runTask(task.value()), std::runtime_error) << waiter;
            else
                EXPECT_EQ(test::runTask(task.value()), std::string(100, 'x')) << waiter;
        }
    }
}

TEST(ThreadNames, FitTheSystemsLimit)
{
    EXPECT_EQ(osThreadName("dev.vellfiles.read"), "vf-read");
    EXPECT_EQ(osThreadName("dev.vellfiles.transfer"), "vf-transfer");
    // Linux allows 15 bytes and a terminator for a thread name, so the 16 characters of
    // vf-content-index lose the last one.
    EXPECT_EQ(osThreadName("dev.vellfiles.content-index"), "vf-content-inde");
    EXPECT_EQ(osThreadName("plain"), "plain");
    EXPECT_EQ(osThreadName("VellFiles.History.writes"), "vf-history");
}

TEST(NotificationCenter, DeliversByNameAndSenderAndForgetsDestroyedObservers)
{
    auto& center = NotificationCenter::shared();
    QObject sender, other;
    auto receiver = std::make_unique<QObject>();
    std::vector<QVariantMap> all, fromSender;
    center.observe(QStringLiteral("VellFilesTest"), receiver.get(), [&](const Notification& n) { all.push_back(n.userInfo); });
    center.observe(QStringLiteral("VellFilesTest"), receiver.get(),
                   [&](const Notification& n) { fromSender.push_back(n.userInfo); }, &sender);
    center.post(QStringLiteral("VellFilesTest"), &sender, {{QStringLiteral("paths"), 1}});
    center.post(QStringLiteral("VellFilesTest"), &other);
    center.post(QStringLiteral("VellFilesOther"), &sender);
    // Two posts carry the observed name, one from each sender, and the filtered observer gets just
    // the first. Counting right after posting also requires delivery before post returns.
    EXPECT_EQ(all.size(), 2u);
    ASSERT_EQ(fromSender.size(), 1u);
    EXPECT_EQ(fromSender[0].value(QStringLiteral("paths")).toInt(), 1);

    // Both observers are tied to this object, so its destruction has to end them: another delivery
    // would make the count 3.
    receiver.reset();
    center.post(QStringLiteral("VellFilesTest"), &sender);
    EXPECT_EQ(all.size(), 2u);
}

namespace {
QCoro::Task<void> throwsLater()
{
    // Suspends first, so the exception comes after spawn has returned and no caller is left to
    // catch it.
    co_await QCoro::sleepFor(1ms);
    throw PosixError(EIO);
}
// A Qt message handler is a plain function without captures, so its state has to sit in globals.
QtMessageHandler g_previous = nullptr;
std::vector<QString>* g_messages = nullptr;
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages->push_back(text);
}
} // namespace

TEST(Spawn, LogsAnEscapedExceptionWithItsLabel)
{
    std::vector<QString> messages;
    // Set before the handler is installed, since collect uses the pointer unchecked.
    g_messages = &messages;
    g_previous = qInstallMessageHandler(collect);
    spawn(throwsLater(), "escaping-task");
    test::waitUntil([&] { return !messages.empty(); }, 2s);
    // Put back before the assertions, because a failing ASSERT returns at once and would leave
    // collect writing to a destroyed vector.
    qInstallMessageHandler(g_previous);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QLatin1String("escaping-task")));
}
