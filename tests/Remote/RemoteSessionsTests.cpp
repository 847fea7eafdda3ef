/*
 * Drives RemoteSessions with fake backends to pin how callers share, cancel, replace and lose a
 * server's connection. The fixtures pass in functions for looking up a record, connecting and
 * reporting status, and the tests watch their effects through counters, backends and posted
 * notices. Connecting is slowed or held back, so a test can act while an attempt is still under
 * way. Tests wait for a visible state, such as a waiter count, before the next step, because the
 * calls run concurrently. The fixture's mutex guards the records and backends that those functions
 * share with the test.
 */
#include "Remote/RemoteError.h"
#include "Remote/RemoteSessions.h"
#include "Remote/RemoteStatus.h"
#include "TestSupport/FakeBackend.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <mutex>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::FakeBackend;
using test::runTask;
using test::waitUntil;

// Sessions over a record table of the test's own, a connect function that makes FakeBackends
// after a delay (counting calls and keeping what it made), and a status on a private center.
class SessionsTest : public ::testing::Test {
protected:
    // The record is in the table and the observer is set before a test asks for anything, so the
    // first lookup finds it and no notice is missed.
    SessionsTest()
    {
        server.id = RemoteServer::newUUIDText();
        server.kind = RemoteServer::Kind::sftp;
        server.name = QStringLiteral("Box");
        server.host = QStringLiteral("box.example");
        records[server.id] = server;
        center.observe(QString::fromLatin1(RemoteStatus::remoteSessionsChanged), &receiver,
                       [this](const Notification& posted) { notices.push_back(posted.userInfo); });
    }

    // A static coroutine taking self as a parameter keeps what it needs in its own frame; a
    // coroutine lambda would lose its captures once the lambda object was gone. The token is
    // ignored on purpose of the tests' timing: a cancelled attempt still delivers its backend,
    // late.
    static QCoro::Task<std::shared_ptr<RemoteBackend>> made(SessionsTest* self, CancelToken)
    {
        // Counted before the delay, so connects == 1 means that an attempt has begun, not that it
        // has finished.
        ++self->connects;
        auto backend = std::make_shared<FakeBackend>();
        {
            // The lock ends with this block, before the co_await below. Held across the
            // suspension, it would block backend() and lookup() for the whole delay.
            std::lock_guard lock(self->mutex);
            self->backends.push_back(backend);
        }
        // Shared with the timer's callback, so the object lives until both the callback and this
        // coroutine are done with it.
        auto shot = std::make_shared<OneShot<bool>>();
        auto begin = [shot, wait = self->connectDelay] {
            ResumeContext::current().postAfter(wait, [shot] { shot->answer(true); });
        };
        co_await OneShot<bool>::wait(shot, std::move(begin));
        co_return backend;
    }
    static QCoro::Task<void> report(SessionsTest* self, QString id, bool connected)
    {
        // The change is wrapped as a job for onMain instead of being made wherever the coroutine
        // happens to run. The id is captured by value, so the job has its own copy.
        auto work = [self, id, connected] { self->status.changed(id, connected); };
        auto dispatch = [](std::function<void()> job) { onMain(std::move(job)); };
        co_await runElsewhere(std::move(dispatch), std::move(work));
    }

    // Returns a copy made under the lock, so a later edit of the table does not alter a record
    // already handed out.
    std::optional<RemoteServer> lookup(const QString& id)
    {
        std::lock_guard lock(mutex);
        const auto found = records.find(id);
        return found == records.end() ? std::nullopt : std::optional<RemoteServer>(found->second);
    }

    // Null for an index not reached yet, which lets a waitUntil condition poll for a backend
    // before it exists.
    std::shared_ptr<FakeBackend> backend(std::size_t index)
    {
        std::lock_guard lock(mutex);
        return index < backends.size() ? backends[index] : nullptr;
    }

    // Starts a backend(for:) call that records its outcome.
    struct Outcome {
        bool done = false;
        std::shared_ptr<RemoteBackend> backend;
        std::exception_ptr failure;
    };
    // The outcome is shared and held by value, so it stays valid for as long as this task runs. A
    // failure is stored in it, because the task is spawned and has no awaiter to receive an
    // exception.
    static QCoro::Task<void> ask(RemoteSessions* sessions, QString id, CancelToken token,
                                 std::shared_ptr<Outcome> outcome)
    {
        try {
            outcome->backend = co_await sessions->backend(id, token);
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        // Set after both paths, so done means that either the backend or the failure has been
        // recorded.
        outcome->done = true;
    }
    std::shared_ptr<Outcome> start(CancelToken token = {})
    {
        auto outcome = std::make_shared<Outcome>();
        spawn(ask(&sessions, server.id, token, outcome), "test.ask");
        return outcome;
    }
    // Rethrows the stored exception to test its type, so types derived from E match too. No
    // failure and a failure of another type both give false.
    template<class E>
    static bool failedWith(const Outcome& outcome)
    {
        try {
            if (outcome.failure)
                std::rethrow_exception(outcome.failure);
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }

    std::mutex mutex;
    std::map<QString, RemoteServer> records;
    std::vector<std::shared_ptr<FakeBackend>> backends;
    std::atomic<int> connects {0};
    // Long enough for callers started together to meet in one attempt. It is read when the attempt
    // begins, so a change affects later attempts.
    std::chrono::milliseconds connectDelay {100};
    RemoteServer server;
    NotificationCenter center;
    QObject receiver;
    std::vector<QVariantMap> notices;
    RemoteStatus status {center};
    // Declared last, so it is destroyed first, while the table, mutex and status that its
    // functions reach through this still exist.
    RemoteSessions sessions {[this](const QString& id) { return lookup(id); },
                             [this](RemoteServer, CancelToken token) { return made(this, std::move(token)); },
                             [this](QString id, bool connected) { return report(this, std::move(id), connected); }};
};

// Sessions that tell a connection ending by itself from one ended on purpose.
class LostSessionsTest : public SessionsTest {
protected:
    static QCoro::Task<void> reportLost(LostSessionsTest* self, QString id)
    {
        auto work = [self, id] { self->status.lost(id); };
        auto dispatch = [](std::function<void()> job) { onMain(std::move(job)); };
        co_await runElsewhere(std::move(dispatch), std::move(work));
    }
    // A second set of sessions over the same table, connect function and status as the base
    // fixture's. The fourth function is the difference: it receives the end of a connection that
    // nobody asked to end.
    RemoteSessions watching {[this](const QString& id) { return lookup(id); },
                             [this](RemoteServer, CancelToken token) { return made(this, std::move(token)); },
                             [this](QString id, bool connected) { return report(this, std::move(id), connected); },
                             [this](QString id) { return reportLost(this, std::move(id)); }};
};

TEST_F(LostSessionsTest, AConnectionThatEndsByItselfIsTakenOutOfServiceAndReportedLost)
{
    std::shared_ptr<RemoteBackend> first = runTask(watching.backend(server.id));
    // The drop must hit a connection already in service, so the test waits for the report and not
    // just for the backend.
    ASSERT_TRUE(waitUntil([&] { return status.connected().contains(server.id); }));
    backend(0)->drop();
    // Reported without anyone asking for the server.
    ASSERT_TRUE(waitUntil([&] { return status.lost().contains(server.id); }));
    EXPECT_FALSE(status.connected().contains(server.id));
    EXPECT_FALSE(runTask(watching.isConnected(server.id)));
    EXPECT_EQ(notices.back().value("lost"), QVariant(true));

    // The next ask connects again, which ends the loss.
    std::shared_ptr<RemoteBackend> second = runTask(watching.backend(server.id));
    EXPECT_NE(second, first);
    ASSERT_TRUE(waitUntil([&] { return status.connected().contains(server.id); }));
    EXPECT_FALSE(status.lost().contains(server.id));

    // Ended on purpose: disconnected, not lost; a late report of the old backend changes nothing.
    runTask(watching.disconnect(server.id));
    // The backend was already taken out by disconnect, so this drop comes from one that is no
    // longer current.
    backend(1)->drop();
    ASSERT_TRUE(waitUntil([&] { return !status.connected().contains(server.id); }));
    // The sessions' queue has taken the late report once it answers a later question.
    EXPECT_FALSE(runTask(watching.isConnected(server.id)));
    EXPECT_FALSE(status.lost().contains(server.id));
}

TEST_F(SessionsTest, TenConcurrentCallersShareOneConnection)
{
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 10; ++i)
        outcomes.push_back(start());
    ASSERT_TRUE(waitUntil([&] { return std::ranges::all_of(outcomes, [](const auto& o) { return o->done; }); }));
    // All ten asks fall within the connect delay, so the first starts the attempt and the other
    // nine join it.
    EXPECT_EQ(connects, 1);
    for (const auto& outcome : outcomes) {
        EXPECT_FALSE(outcome->failure);
        EXPECT_EQ(outcome->backend, backend(0));
    }
    EXPECT_TRUE(status.connected().contains(server.id));
    ASSERT_EQ(notices.size(), 1u);
    // Comparing the whole map also shows that a plain connect carries no "lost" entry.
    EXPECT_EQ(notices[0], (QVariantMap {{QStringLiteral("serverID"), server.id}}));
    EXPECT_TRUE(runTask(sessions.isConnected(server.id)));
}

TEST_F(SessionsTest, CancellingOneOfTwoWaitersFailsOnlyIt)
{
    CancelSource first;
    const auto leaving = start(first.token());
    const auto staying = start();
    // Both calls must have joined before the cancel. Otherwise the first might be cancelled before
    // it shared anything, and the test would prove nothing about the other waiter.
    ASSERT_TRUE(waitUntil([&] { return runTask(sessions.waiterCount(server.id)) == 2; }));
    first.cancel();
    ASSERT_TRUE(waitUntil([&] { return leaving->done && staying->done; }));
    EXPECT_TRUE(failedWith<Cancelled>(*leaving));
    EXPECT_FALSE(staying->failure);
    EXPECT_EQ(staying->backend, backend(0));
    EXPECT_EQ(connects, 1);
}

TEST_F(SessionsTest, CancellingTheLastWaiterClosesTheLateBackendAndInstallsNothing)
{
    CancelSource source;
    const auto outcome = start(source.token());
    ASSERT_TRUE(waitUntil([&] { return connects == 1; }));
    // Taken before the cancel, because the sessions give none once the attempt is over, as the
    // last check shows.
    const auto attempt = runTask(sessions.attemptCompletion(server.id));
    ASSERT_TRUE(attempt);
    source.cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(failedWith<Cancelled>(*outcome));
    runTask(attempt->value());
    EXPECT_TRUE(attempt->isCancelled());
    // The connect function ignores its token and still returns a backend after the cancel. Nobody
    // is left to use it, so the sessions must close it, exactly once.
    ASSERT_TRUE(waitUntil([&] { return backend(0) && backend(0)->closes == 1; }));
    EXPECT_FALSE(runTask(sessions.isConnected(server.id)));
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(runTask(sessions.attemptCompletion(server.id)));
}

TEST_F(SessionsTest, ADeadBackendIsClosedAndReplacedInTheSameCall)
{
    const auto first = runTask(sessions.backend(server.id));
    // The backend dies without a report. The sessions find out when the next call asks for it, and
    // that same call closes it and connects again.
    backend(0)->alive = false;
    const auto second = runTask(sessions.backend(server.id));
    EXPECT_NE(first, second);
    EXPECT_EQ(second, backend(1));
    EXPECT_EQ(backend(0)->closes, 1);
    EXPECT_EQ(connects, 2);
    // Connected, dropped, connected again.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_TRUE(status.connected().contains(server.id));
}

TEST_F(SessionsTest, AnEditedRecordReplacesTheBackendMadeForTheOldOne)
{
    const auto first = runTask(sessions.backend(server.id));
    RemoteServer edited = server;
    edited.name = QStringLiteral("Renamed");
    {
        std::lock_guard lock(mutex);
        records[server.id] = edited;
    }
    // This overload takes a whole record. The old one no longer equals the table's entry, so the
    // call is refused instead of being served with the edited server's connection.
    EXPECT_THROW(runTask(sessions.backend(server)), Cancelled);
    const auto second = runTask(sessions.backend(edited));
    EXPECT_NE(first, second);
    EXPECT_EQ(backend(0)->closes, 1);
}

TEST_F(SessionsTest, AStandingReservationFailsCallsWithoutConnecting)
{
    const auto reservation = runTask(sessions.reserveReplacement(server.id));
    // The refusal comes before connecting, which is why the counter stays at 0 until the
    // reservation is released.
    EXPECT_THROW(runTask(sessions.backend(server.id)), Cancelled);
    EXPECT_EQ(connects, 0);
    runTask(sessions.release(reservation));
    EXPECT_FALSE(reservation->isValid());
    EXPECT_TRUE(runTask(sessions.backend(server.id)));
    EXPECT_EQ(connects, 1);
}

TEST_F(SessionsTest, ASecondReservationMakesInstallWithTheFirstFailBeforeSave)
{
    runTask(sessions.backend(server.id));
    // Reserving already ends the current connection: the backend is closed and the status shows it
    // disconnected before any replacement is there.
    const auto first = runTask(sessions.reserveReplacement(server.id));
    EXPECT_EQ(backend(0)->closes, 1);
    EXPECT_FALSE(status.connected().contains(server.id));
    const auto second = runTask(sessions.reserveReplacement(server.id));
    EXPECT_FALSE(first->isValid());
    int saves = 0;
    auto fresh = std::make_shared<FakeBackend>();
    // The newer reservation has made the first invalid. This must be noticed before the save
    // callback runs, or an outdated edit would be written although its backend is refused.
    EXPECT_THROW(runTask(sessions.install(fresh, first, [&] { ++saves; })), Cancelled);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(runTask(sessions.install(fresh, second, [&] { ++saves; })));
    EXPECT_EQ(saves, 1);
    // A successful install uses the reservation up, so calls are served again. They get the
    // installed backend, and the counter stays at the 1 from the start of the test.
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(runTask(sessions.backend(server.id)), fresh);
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(status.connected().contains(server.id));
}

TEST_F(SessionsTest, AFailingSaveInstallsNothingAndKeepsTheReservation)
{
    const auto reservation = runTask(sessions.reserveReplacement(server.id));
    auto fresh = std::make_shared<FakeBackend>();
    // The callback's exception reaches the caller unchanged. The reservation stays valid, so the
    // caller can try again or release it, and calls for the server are still refused meanwhile.
    EXPECT_THROW(runTask(sessions.install(fresh, reservation, [] { throw RemoteError::refused(QStringLiteral("no")); })),
                 RemoteError);
    EXPECT_TRUE(reservation->isValid());
    EXPECT_THROW(runTask(sessions.backend(server.id)), Cancelled);
    // The backend was not taken over, so closing it is left to the caller.
    EXPECT_EQ(fresh->closes, 0);
}

TEST_F(SessionsTest, RetireClosesOnlyTheCurrentBackend)
{
    const auto held = runTask(sessions.backend(server.id));
    auto other = std::make_shared<FakeBackend>();
    // Retiring goes by the backend itself, not just the id, so a backend that is not in service
    // cannot end the one that is.
    runTask(sessions.retire(other, server.id));
    EXPECT_EQ(other->closes, 0);
    EXPECT_TRUE(runTask(sessions.isConnected(server.id)));
    runTask(sessions.retire(held, server.id));
    EXPECT_EQ(backend(0)->closes, 1);
    EXPECT_FALSE(runTask(sessions.isConnected(server.id)));
    EXPECT_FALSE(status.connected().contains(server.id));
}

TEST_F(SessionsTest, AnUnsavedServerWithoutABackendIsUnknownAndFailuresReachEveryWaiter)
{
    EXPECT_THROW(runTask(sessions.backend(RemoteServer::newUUIDText())), RemoteError);
    connectDelay = 1ms;
    // The connect lambda contains no co_await or co_return, so it is an ordinary function and
    // throws during the call itself, before there is a task to await. The sessions must pass that
    // failure on as well.
    RemoteSessions failing {[this](const QString& id) { return lookup(id); },
                            [](RemoteServer, CancelToken) -> QCoro::Task<std::shared_ptr<RemoteBackend>> {
                                throw RemoteError::noSecret();
                            },
                            [this](QString id, bool connected) { return report(this, std::move(id), connected); }};
    try {
        runTask(failing.backend(server.id));
        FAIL() << "connected without a secret";
    } catch (const RemoteError& error) {
        EXPECT_EQ(error.kind, RemoteError::Kind::noSecret);
    }
    // Neither the unknown id nor the failed connect ever counted as connected, so there is nothing
    // to announce.
    EXPECT_TRUE(notices.empty());
}

// The server is down for the first attempt, which fails once the test lets it; later ones connect.
class OutageTest : public SessionsTest {
protected:
    static QCoro::Task<std::shared_ptr<RemoteBackend>> downThenUp(OutageTest* self)
    {
        // The refused attempt makes no backend, so backend(0) belongs to the second attempt here,
        // not to the first.
        if (++self->connects == 1) {
            co_await OneShot<bool>::wait(self->release);
            throw RemoteError::refused(QStringLiteral("ssh: connect to host box.example port 22: Connection refused"));
        }
        auto backend = std::make_shared<FakeBackend>();
        std::lock_guard lock(self->mutex);
        self->backends.push_back(backend);
        co_return backend;
    }
    // Like ask, but it passes the whole record to backendAfresh, the call that may make a second
    // attempt.
    static QCoro::Task<void> askAfresh(RemoteSessions* sessions, RemoteServer server, std::shared_ptr<Outcome> outcome)
    {
        try {
            outcome->backend = co_await sessions->backendAfresh(std::move(server));
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        outcome->done = true;
    }
    std::shared_ptr<Outcome> startAfresh()
    {
        auto outcome = std::make_shared<Outcome>();
        spawn(askAfresh(&outage, server, outcome), "test.askAfresh");
        return outcome;
    }

    // Holds the first attempt open until the test answers it, so the order of events does not
    // depend on a delay.
    std::shared_ptr<OneShot<bool>> release = std::make_shared<OneShot<bool>>();
    RemoteSessions outage {[this](const QString& id) { return lookup(id); },
                           [this](RemoteServer, CancelToken) { return downThenUp(this); },
                           [this](QString id, bool connected) { return report(this, std::move(id), connected); }};
};

// A background read's attempt started while the server was down; the user's Reconnect, asked
// once it is back, joins that attempt: its refusal is not the answer.
TEST_F(OutageTest, AnAskAfreshMakesANewAttemptWhenTheOneItJoinedFails)
{
    auto background = std::make_shared<Outcome>();
    spawn(ask(&outage, server.id, {}, background), "test.ask");
    ASSERT_TRUE(waitUntil([&] { return connects == 1; }));
    const auto reconnect = startAfresh();
    // With two waiters on the one attempt, the reconnect is known to have joined it and not
    // started its own.
    ASSERT_TRUE(waitUntil([&] { return runTask(outage.waiterCount(server.id)) == 2; }));
    release->answer(true);
    ASSERT_TRUE(waitUntil([&] { return background->done && reconnect->done; }));
    EXPECT_TRUE(failedWith<RemoteError>(*background)) << "the read that asked during the outage fails";
    EXPECT_FALSE(reconnect->failure);
    EXPECT_EQ(reconnect->backend, backend(0));
    // One shared attempt that failed, plus one new attempt made for the reconnect alone.
    EXPECT_EQ(connects, 2);
}

// An attempt the ask made itself is its answer: a refusal is shown, not tried again.
TEST_F(OutageTest, AnAskAfreshThatMadeTheAttemptTakesItsFailure)
{
    const auto reconnect = startAfresh();
    ASSERT_TRUE(waitUntil([&] { return connects == 1; }));
    release->answer(true);
    ASSERT_TRUE(waitUntil([&] { return reconnect->done; }));
    EXPECT_TRUE(failedWith<RemoteError>(*reconnect));
    // Still 1: a second attempt would have connected, and the refusal would have been hidden.
    EXPECT_EQ(connects, 1);
}

TEST_F(SessionsTest, StatusPostsEvenWhenNothingChanged)
{
    status.changed(server.id, false);
    status.changed(server.id, false);
    EXPECT_EQ(notices.size(), 2u);
}

} // namespace
} // namespace vf
