/*
 * Checks that a session delivers the result of its latest opening and nothing from one that was
 * replaced, cancelled or released. Most tests start an opening whose operation waits on a Gate,
 * act on the session or task while it is pending, then answer the gate and look at what a Received
 * collected. Because the gated operation ignores cancellation, a late result really does arrive
 * and the session has to drop it. One test uses real folders and a second thread to check where
 * results are received.
 */
#include "Window/FolderOpenSession.h"

#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Support/OwnThread.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

namespace vf {
namespace {

using test::waitUntil;

// An operation that waits until the test lets it finish: with a URL, or with a failure.
struct Gate {
    // Carries the answer from the test to the waiting operation: a URL for success, an empty
    // optional for failure. It is shared so that both sides can hold it.
    std::shared_ptr<OneShot<std::optional<URL>>> shot = std::make_shared<OneShot<std::optional<URL>>>();
    int calls = 0;
    bool finished = false;
    // A copy of the token handed to the operation, through which a test can see that the session
    // cancelled it.
    CancelToken token;

    void succeed(const char* path) { shot->answer(URL::fileURL(path, true)); }
    void fail() { shot->answer(std::nullopt); }
};

// Takes the gate by value, so the coroutine keeps it alive for as long as it runs. The token is
// recorded but never checked here: after a cancel the coroutine still waits for its answer and
// then runs to its end.
QCoro::Task<URL> gated(std::shared_ptr<Gate> gate, CancelToken token)
{
    ++gate->calls;
    gate->token = token;
    const auto answer = co_await OneShot<std::optional<URL>>::wait(gate->shot);
    gate->finished = true;
    if (!answer)
        throw PosixError(ENOENT);
    co_return *answer;
}

QCoro::Task<URL> immediately(URL url)
{
    co_return url;
}

// Checks on a reading thread that the path is a folder.
QCoro::Task<URL> existingFolder(std::string path, CancelToken token)
{
    // Runs on another thread, so it owns a copy of the path. Errno belongs to the thread that made
    // the call, which is why its value is returned from here and not read after the await.
    auto check = [path] {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0)
            return errno;
        return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    };
    const int error = co_await OwnThread::run(std::move(check));
    // Checked before the error, so an opening cancelled during the check ends as cancelled even if
    // the folder was also missing.
    token.throwIfCancelled();
    if (error != 0)
        throw PosixError(error);
    co_return URL::fileURL(path, true);
}

// Makes an operation that shares ownership of the gate and starts gated() only when the session
// calls it with a token.
FolderOpenSession::Operation through(const std::shared_ptr<Gate>& gate)
{
    return [gate](CancelToken token) { return gated(gate, std::move(token)); };
}

// Everything handed to one receive.
struct Received {
    std::vector<FolderOpenSession::Outcome> outcomes;
    // The returned function holds a plain pointer to this object, so the object must stay in place
    // for as long as a result can still be delivered.
    FolderOpenSession::Receive receiver()
    {
        return [this](FolderOpenSession::Outcome outcome) { outcomes.push_back(std::move(outcome)); };
    }
};

// The errno of a failed outcome; -1 for any other error.
int failureCode(const FolderOpenSession::Outcome& outcome)
{
    // The outcome must hold an error. Rethrowing the stored exception is how its type and code are
    // recovered.
    try {
        std::rethrow_exception(outcome.error());
    } catch (const PosixError& error) {
        return error.code;
    } catch (...) {
        return -1;
    }
}

// Idle means that the request, the notice and the task are all gone, so a leftover in one of them
// is enough to fail.
bool idle(const FolderOpenSession& session)
{
    return !session.request() && !session.notice() && !session.task();
}

const FolderOpenSession::Notice connecting {QStringLiteral("network"), QStringLiteral("Connecting to “nas”…")};

TEST(FolderOpenSession, OnlyTheLatestOpeningDelivers)
{
    FolderOpenSession session;
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    Received firstReceived, secondReceived;

    const auto firstTask = session.open(connecting, through(first), firstReceived.receiver());
    // The operation does not start inside open(), so the test waits until it is running. Otherwise
    // the next open() would replace an opening that had not begun.
    ASSERT_TRUE(waitUntil([&] { return first->calls == 1; }));
    const auto firstRequest = session.request();
    session.open(std::nullopt, through(second), secondReceived.receiver());
    EXPECT_NE(session.request(), firstRequest);
    EXPECT_FALSE(session.notice());
    EXPECT_TRUE(first->token.isCancelled());

    // The replaced opening ends first and still delivers nothing.
    first->succeed("/first");
    // The task returned by open() is still held here, which lets the test wait for the replaced
    // opening after the session has moved on to the second.
    ASSERT_TRUE(waitUntil([&] { return firstTask->isFinished(); }));
    EXPECT_TRUE(first->finished);
    EXPECT_TRUE(firstReceived.outcomes.empty());
    EXPECT_TRUE(session.request()) << "the second opening is still pending";

    second->succeed("/second");
    ASSERT_TRUE(waitUntil([&] { return !secondReceived.outcomes.empty(); }));
    ASSERT_EQ(secondReceived.outcomes.size(), 1u);
    ASSERT_TRUE(secondReceived.outcomes[0].has_value());
    EXPECT_EQ(*secondReceived.outcomes[0], URL::fileURL("/second", true));
    EXPECT_TRUE(firstReceived.outcomes.empty());
    EXPECT_TRUE(idle(session));
}

TEST(FolderOpenSession, CancelDeliversNothingAndALaterOpeningWorks)
{
    FolderOpenSession session;
    auto gate = std::make_shared<Gate>();
    Received received;
    const auto task = session.open(connecting, through(gate), received.receiver());
    ASSERT_EQ(session.notice(), connecting);
    ASSERT_TRUE(waitUntil([&] { return gate->calls == 1; }));

    session.cancel();
    // The session is idle as soon as cancel() returns, although the operation is still waiting on
    // its gate.
    EXPECT_TRUE(idle(session));
    EXPECT_TRUE(gate->token.isCancelled());
    gate->succeed("/late");
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(received.outcomes.empty());

    auto again = std::make_shared<Gate>();
    // The same Received is used again, so a count of one after this opening also shows that the
    // late result of the cancelled one never came in.
    session.open(std::nullopt, through(again), received.receiver());
    // The answer is given without waiting for the operation to start, so the shot has to keep it
    // until gated() asks for it.
    again->succeed("/again");
    ASSERT_TRUE(waitUntil([&] { return !received.outcomes.empty(); }));
    ASSERT_EQ(received.outcomes.size(), 1u);
    EXPECT_EQ(received.outcomes[0].value(), URL::fileURL("/again", true));
}

TEST(FolderOpenSession, CancelBeforeTheOperationStartsNeverRunsIt)
{
    FolderOpenSession session;
    auto gate = std::make_shared<Gate>();
    Received received;
    const auto task = session.open(connecting, through(gate), received.receiver());
    // There is no wait between open() and cancel(), so the operation has not been called yet, and
    // the count of calls must stay at 0.
    session.cancel();
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(gate->calls, 0);
    EXPECT_TRUE(received.outcomes.empty());
}

TEST(FolderOpenSession, AFailureReachesReceiveAndLeavesTheSessionIdle)
{
    FolderOpenSession session;
    auto gate = std::make_shared<Gate>();
    Received received;
    session.open(connecting, through(gate), received.receiver());
    // An empty answer makes gated() throw ENOENT, which the session must turn into a failed
    // outcome for the receiver.
    gate->fail();
    ASSERT_TRUE(waitUntil([&] { return !received.outcomes.empty(); }));
    ASSERT_EQ(received.outcomes.size(), 1u);
    ASSERT_FALSE(received.outcomes[0].has_value());
    EXPECT_EQ(failureCode(received.outcomes[0]), ENOENT);
    EXPECT_TRUE(idle(session));
}

TEST(FolderOpenSession, TheSessionIsIdleWhenReceiveRuns)
{
    FolderOpenSession session;
    bool wasIdle = false;
    int calls = 0;
    session.open(connecting, [](CancelToken) { return immediately(URL::fileURL("/x", true)); },
                 [&](FolderOpenSession::Outcome) {
                     ++calls;
                     // Sampled inside the receiver: the session must clear its state before it
                     // delivers, so that a receiver sees no pending opening.
                     wasIdle = idle(session);
                 });
    // Even an operation that ends at once delivers only after open() has returned.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(session.request());
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(wasIdle);
}

TEST(FolderOpenSession, CancellingTheReturnedTaskDeliversNothing)
{
    FolderOpenSession session;
    auto gate = std::make_shared<Gate>();
    Received received;
    const auto task = session.open(connecting, through(gate), received.receiver());
    ASSERT_TRUE(waitUntil([&] { return gate->calls == 1; }));
    // Cancels through the task and not the session, so the session has to notice the end of its
    // opening and clear itself.
    task->cancel();
    gate->succeed("/x");
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(received.outcomes.empty());
    EXPECT_TRUE(idle(session));
}

TEST(FolderOpenSession, ASessionReleasedMidFlightDeliversNothing)
{
    auto gate = std::make_shared<Gate>();
    int calls = 0;
    auto session = std::make_unique<FolderOpenSession>();
    // The receiver would touch the released session if it ever ran.
    const auto task = session->open(connecting, through(gate), [&calls, raw = session.get()](FolderOpenSession::Outcome) {
        ++calls;
        raw->cancel();
    });
    ASSERT_TRUE(waitUntil([&] { return gate->calls == 1; }));
    // Destroying the session must cancel the running operation. The task and the gate are held by
    // the test and outlive it, so the late answer below still has somewhere to go.
    session.reset();
    EXPECT_TRUE(gate->token.isCancelled());
    gate->succeed("/x");
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(calls, 0);
}

TEST(FolderOpenSession, WorkOnAnotherThreadIsReceivedOnTheMainThread)
{
    test::TempTree tree;
    const std::string folder = tree.folder("shared");
    const std::string file = tree.file("notes.txt", "x");
    struct Case {
        std::string path;
        int error;   // 0: the folder opens
    };
    // Covers the three results of existingFolder(): a folder opens, a missing path gives ENOENT,
    // and a plain file gives ENOTDIR because stat succeeds on it but it is no folder.
    const Case cases[] = {{folder, 0}, {tree.path("gone"), ENOENT}, {file, ENOTDIR}};
    for (const auto& c : cases) {
        FolderOpenSession session;
        std::optional<FolderOpenSession::Outcome> outcome;
        bool onMain = false;
        // The path is copied into the operation, which runs after open() has returned.
        session.open(std::nullopt, [path = c.path](CancelToken token) { return existingFolder(path, std::move(token)); },
                     [&](FolderOpenSession::Outcome received) {
                         onMain = isMainThread();
                         outcome = std::move(received);
                     });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); })) << c.path;
        EXPECT_TRUE(onMain);
        if (c.error == 0) {
            ASSERT_TRUE(outcome->has_value()) << c.path;
            // The first star opens the optional that the receiver filled, the second the outcome
            // inside it.
            EXPECT_EQ(**outcome, URL::fileURL(c.path, true));
            continue;
        }
        ASSERT_FALSE(outcome->has_value()) << c.path;
        EXPECT_EQ(failureCode(*outcome), c.error) << c.path;
    }
}

TEST(FolderOpenSession, NoticeIsHeldOnlyWhilePending)
{
    struct Case {
        std::optional<FolderOpenSession::Notice> notice;
    };
    const Case cases[] = {{connecting}, {std::nullopt}};
    for (const auto& c : cases) {
        FolderOpenSession session;
        auto gate = std::make_shared<Gate>();
        Received received;
        session.open(c.notice, through(gate), received.receiver());
        // A request exists with or without a notice, so a missing notice does not mean that the
        // session is idle.
        EXPECT_TRUE(session.request());
        EXPECT_EQ(session.notice(), c.notice);
        gate->succeed("/x");
        ASSERT_TRUE(waitUntil([&] { return !received.outcomes.empty(); }));
        EXPECT_TRUE(idle(session));
    }
}

} // namespace
} // namespace vf
