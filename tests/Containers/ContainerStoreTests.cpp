/*
 * Drives ContainerStore against a scripted engine, so searches, listings, event streams and
 * actions can be held, failed and counted without a real socket. StoreRig joins the script, a
 * notification center and short timers; a test sets what the engine will answer, starts the store,
 * waits until a counter shows the step was reached, and then compares counters and posts. The
 * store works on threads of its own and takes results on the main thread, so answers must be set
 * before the step that asks for them. To show that something does not happen, the tests first let
 * timers, threads and queued calls run out.
 */
#include "Containers/ContainerStore.h"

#include "ContainerEngine/ContainerAPIError.h"
#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"

#include "Containers/ScriptedBackend.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace vf {
namespace {

using namespace std::chrono_literals;
using State = ContainerInfo::State;
using test::container;
using test::drainQueued;
using test::waitUntil;

// Two engines that differ in socket and name, so a test can tell which one the store has settled
// on.
const ContainerEngine podman {"/run/user/1000/podman/podman.sock", QStringLiteral("Podman"), QStringLiteral("1.41")};
const ContainerEngine docker {"/var/run/docker.sock", QStringLiteral("Docker"), QStringLiteral("1.41")};

// A store over a scripted engine, its own notification center and short timers.
struct StoreRig {
    // Declared before the store, as is the center, so both outlive it when members are destroyed
    // in reverse order.
    test::ScriptedBackend engine;
    NotificationCenter center;
    // How many times containersChanged was posted. Tests compare it with an earlier value to show
    // that a step posted once or not at all.
    int posts = 0;
    int activationConnections = 0;
    // The callback the store handed over for activation. It is empty until the store asks to
    // observe activation, so tests call it only after start; calling it stands for the program
    // becoming active.
    std::function<void()> activate;
    std::unique_ptr<ContainerStore> store;

    // The adjust function may replace parts of the backend and runs before the store receives it.
    explicit StoreRig(ContainerStore::Timing timing = quick(),
                      const std::function<void(ContainerStore::Backend&)>& adjust = {})
    {
        ContainerStore::Backend backend = engine.backend();
        // An empty std::function must not be called, as that throws; the default argument is one.
        if (adjust)
            adjust(backend);
        // Observed before the store exists, so no post can be missed. The store pointer is read
        // when a post arrives, not when the observer is set up.
        center.observe(QLatin1String(ContainerStore::containersChanged), &center, [this](const Notification& note) {
            EXPECT_EQ(note.object, store.get());
            ++posts;
        });
        store = std::make_unique<ContainerStore>(
            backend,
            [this](QObject*, std::function<void()> activated) {
                // Counted, so a test can show that a second start does not connect again.
                ++activationConnections;
                activate = std::move(activated);
            },
            center, timing);
    }
    // The order matters: first held listings and searches are let go, then the store is destroyed,
    // then the threads are waited for. A thread still held by the script would never end and the
    // wait would fail. Held actions are not let go here, so a test that holds them releases them
    // itself.
    ~StoreRig()
    {
        engine.releaseListings();
        engine.holdSearches(false);
        store.reset();
        EXPECT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0 && EventWatcher::runningThreads() == 0; }));
        // The ended reading threads are joined, as at quit.
        EventWatcher::stopAll();
    }

    // Timers short enough to wait for, except the periodic search.
    static ContainerStore::Timing quick()
    {
        ContainerStore::Timing timing;
        // An hour is longer than any test, so a search that is counted came from a start, an
        // activation or a loss and not from the periodic timer.
        timing.retry = 1h;
        timing.delayedRefresh = 20ms;
        timing.lostRetry = 20ms;
        timing.rewatch = 20ms;
        return timing;
    }
    // Started with an engine whose first listing has come.
    void startWith(const ContainerEngine& found, std::vector<ContainerInfo> listed)
    {
        // The engine and its list are set before start, because start begins the search at once
        // and would otherwise find nothing.
        engine.setFound(found);
        engine.setListed(std::move(listed));
        store->start();
        // Needs a list that is not empty, or the wait can never succeed. A failed ASSERT leaves
        // this helper only; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return engine.listings() >= 1 && !store->containers().empty(); }));
    }
    // Names in the order the store keeps them, so the sorting can be compared as well.
    std::vector<QString> names() const
    {
        std::vector<QString> out;
        for (const ContainerInfo& info : store->containers())
            out.push_back(info.name);
        return out;
    }
};

// The first half has no engine set, so the one search finds nothing and the store stays without an
// engine.
TEST(ContainerStoreTest, StartingTwiceSearchesOnceAndObservesActivationOnce)
{
    StoreRig rig;
    rig.store->start();
    rig.store->start();
    ASSERT_TRUE(waitUntil([&] { return rig.engine.searches() == 1; }));
    // Gives a wrongly started second search the chance to show up before the count is compared.
    ASSERT_TRUE(drainQueued(3));
    EXPECT_EQ(rig.engine.searches(), 1);
    EXPECT_EQ(rig.activationConnections, 1);
    EXPECT_FALSE(rig.store->engine());
    // Activation without an engine searches again.
    rig.activate();
    // With the periodic search an hour away, the second search can only come from the activation.
    EXPECT_TRUE(waitUntil([&] { return rig.engine.searches() == 2; }));
}

// web2 comes before web10 since 2 is less than 10, although plain text order would put web10
// first. A paused container does not count as running: cache stands by name between the two that
// have exited.
TEST(ContainerStoreTest, ListsRunningContainersFirstThenByNameWithNumbersByValue)
{
    StoreRig rig;
    rig.startWith(podman, {container("web10", State::running), container("db", State::exited),
                           container("web2", State::running), container("Alpha", State::exited),
                           container("cache", State::paused)});
    EXPECT_EQ(rig.store->engine(), podman);
    EXPECT_EQ(rig.names(), (std::vector<QString> {"web2", "web10", "Alpha", "cache", "db"}));
    // The engine became known (list emptied), then the listing differed.
    EXPECT_EQ(rig.posts, 2);
    // Once an engine is known the store also opens its event stream, and only one.
    EXPECT_TRUE(waitUntil([&] { return rig.engine.streams() == 1; }));
    // The lookup goes by id. The name "db" finds nothing, as the next check shows.
    EXPECT_EQ(rig.store->container(container("db", State::exited).id)->name, "db");
    EXPECT_FALSE(rig.store->container(QStringLiteral("db")));
}

// Refreshes asked for while a listing runs are merged, because one listing made afterwards already
// shows everything they could have wanted.
TEST(ContainerStoreTest, RefreshesAskedDuringAListingLeadToOneMoreAndAnEqualListingPostsNothing)
{
    StoreRig rig;
    // Queued listings are used up before the standing list of setListed applies. The first flag
    // holds the answer back until releaseListings, the second makes the listing fail.
    rig.engine.queueListing({true, false, {container("web", State::running)}});
    rig.engine.setFound(podman);
    rig.engine.setListed({container("web", State::running)});
    rig.store->start();
    // The first listing has begun and is held, so the three refreshes below fall inside it.
    ASSERT_TRUE(waitUntil([&] { return rig.engine.listings() == 1; }));
    for (int i = 0; i < 3; ++i)
        rig.store->refresh();
    rig.engine.releaseListings();
    // One further listing for three refreshes.
    ASSERT_TRUE(waitUntil([&] { return rig.engine.listings() == 2; }));
    const int posted = rig.posts;
    ASSERT_TRUE(drainQueued(5));
    // Waits for the second listing's thread to end, so a third listing or a needless post would
    // have had time to appear.
    ASSERT_TRUE(OwnThread::settle(5s));
    EXPECT_EQ(rig.engine.listings(), 2);
    EXPECT_EQ(rig.posts, posted);
    EXPECT_EQ(rig.names(), std::vector<QString> {"web"});
}

TEST(ContainerStoreTest, AListingThatEndsAfterTheEngineChangedIsDroppedAndTheNewEngineIsListed)
{
    StoreRig rig;
    // Queue order matters: the held answer goes to Podman's first listing, the failing one to the
    // check made when its stream ends.
    rig.engine.queueListing({true, false, {container("old", State::running)}});
    rig.engine.queueListing({false, true, {}});   // the check after the stream ends: no answer
    rig.engine.setFound(podman);
    rig.store->start();
    // Both must be under way: the listing that will answer too late and the stream whose end
    // starts the change of engine.
    ASSERT_TRUE(waitUntil([&] { return rig.engine.listings() == 1 && rig.engine.streams() == 1; }));
    // Podman's stream ends and it no longer answers; the search then finds Docker.
    rig.engine.setFound(docker);
    // The search must already find Docker at this point, since the end of the stream leads to the
    // failed check and on to a new search.
    rig.engine.endStream();
    ASSERT_TRUE(waitUntil([&] { return rig.store->engine() == docker && rig.engine.streams() == 2; }));
    const int posted = rig.posts;
    // Set while the old listing is still held, so Docker's own listing, which comes after it,
    // already reads the new list.
    rig.engine.setListed({container("new", State::running)});
    rig.engine.releaseListings();
    ASSERT_TRUE(OwnThread::settle(5s));
    ASSERT_TRUE(drainQueued(3));
    EXPECT_EQ(rig.store->engine(), docker);
    // Podman's late answer shows nowhere; Docker's own listing, asked for meanwhile, follows it.
    ASSERT_TRUE(waitUntil([&] { return rig.store->containers().size() == 1; }));
    EXPECT_EQ(rig.store->containers().front().name, QStringLiteral("new"));
    // A single post, for the container "new". Had the late answer been shown, "old" would have
    // caused another.
    EXPECT_EQ(rig.posts, posted + 1);
}

TEST(ContainerStoreTest, AFailedListingLosesTheEngineAndSearchesAgain)
{
    // The one search soon after, and the periodic one.
    for (const bool periodic : {false, true}) {
        SCOPED_TRACE(periodic ? "periodic search" : "search soon after");
        ContainerStore::Timing timing = StoreRig::quick();
        // Exchanges the two timers, so each pass shows just one of the two ways to search again
        // after a loss.
        if (periodic) {
            timing.lostRetry = 1h;
            timing.retry = 20ms;
        }
        StoreRig rig(timing);
        rig.startWith(podman, {container("web", State::running)});
        const int posted = rig.posts;
        const int searched = rig.engine.searches();
        // Set before the listing fails; otherwise the search that follows would find Podman again
        // and the loss could not be observed.
        rig.engine.setFound(std::nullopt);
        rig.engine.queueListing({false, true, {}});
        // With an engine known, activation lists instead of searching, and this listing takes the
        // failing answer from the queue.
        rig.activate();
        ASSERT_TRUE(waitUntil([&] { return !rig.store->engine(); }));
        EXPECT_TRUE(rig.store->containers().empty());
        // Losing the engine and emptying the list are told in one post.
        EXPECT_EQ(rig.posts, posted + 1);
        // The periodic timer goes on, so at least three more searches come. The search soon after
        // a loss is made once.
        EXPECT_TRUE(waitUntil([&] { return rig.engine.searches() >= searched + (periodic ? 3 : 1); }));
        if (!periodic) {
            // Waits until a second search on the 20 ms timer would have run, then requires that
            // there was none.
            ASSERT_TRUE(test::waitPastTimers(20ms));
            ASSERT_TRUE(OwnThread::settle(5s));
            EXPECT_EQ(rig.engine.searches(), searched + 1);
        }
        // Searches that find nothing change nothing, so they add no posts.
        EXPECT_EQ(rig.posts, posted + 1);
    }
}

// A search that an engine did not answer in time (one still starting) is made again soon; one
// that found no engine waits for the periodic search.
TEST(ContainerStoreTest, ASearchAnsweredTooLateIsMadeAgainSoon)
{
    // Both passes start without an engine and differ only in how the search ends: by running out
    // of time, or with the answer that there is none.
    for (const bool late : {true, false}) {
        SCOPED_TRACE(late ? "answered too late" : "no engine");
        StoreRig rig;
        rig.engine.setSearchesTimeOut(late);
        rig.store->start();
        ASSERT_TRUE(waitUntil([&] { return rig.engine.searches() >= 1; }));
        if (late) {
            // Still starting at the second search; then it answers.
            ASSERT_TRUE(waitUntil([&] { return rig.engine.searches() >= 2; }));
            // The engine is set before the time-outs are lifted. In the other order a search could
            // fall in between and answer that there is no engine, and the next one would then be
            // an hour away.
            rig.engine.setFound(podman);
            rig.engine.setSearchesTimeOut(false);
            EXPECT_TRUE(waitUntil([&] { return rig.store->engine() == podman; }));
        } else {
            // A repeat would come after 20 ms; waiting past that shows that finding no engine does
            // not cause one.
            ASSERT_TRUE(test::waitPastTimers(20ms));
            ASSERT_TRUE(OwnThread::settle(5s));
            ASSERT_TRUE(drainQueued(3));
            EXPECT_EQ(rig.engine.searches(), 1);
            EXPECT_FALSE(rig.store->engine());
        }
    }
}

// Activations during a search that then finds nothing lead to one more search right after it,
// which finds the engine started meanwhile.
TEST(ContainerStoreTest, SearchesAskedDuringASearchLeadToOneMore)
{
    StoreRig rig;
    // Keeps the first search from ending, so all three activations fall inside it.
    rig.engine.holdSearches(true);
    rig.store->start();
    ASSERT_TRUE(waitUntil([&] { return rig.engine.searches() == 1; }));
    for (int i = 0; i < 3; ++i)
        rig.activate();
    // The engine appears before the held search is let go, so the search after it has something to
    // find.
    rig.engine.setFound(podman);
    rig.engine.holdSearches(false);
    ASSERT_TRUE(waitUntil([&] { return rig.store->engine() == podman; }));
    ASSERT_TRUE(OwnThread::settle(5s));
    ASSERT_TRUE(drainQueued(3));
    // The held search and one more, not one for each activation.
    EXPECT_EQ(rig.engine.searches(), 2);
}

// The end of a stream does not say whether the engine is gone, so the store asks it with a listing
// first and decides by the answer.
TEST(ContainerStoreTest, AnEndedStreamIsCheckedThenWatchedAgainOrTheEngineIsDropped)
{
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "engine answers" : "engine gone");
        StoreRig rig;
        rig.startWith(podman, {container("web", State::running)});
        ASSERT_TRUE(waitUntil([&] { return rig.engine.streams() == 1; }));
        // Taken with the stream already open, so the increase below counts only what its end
        // brings about.
        const int listed = rig.engine.listings();
        if (!answers) {
            rig.engine.setFound(std::nullopt);
            // The next listing is the check, so this queued failure is what tells the store that
            // the engine has gone.
            rig.engine.queueListing({false, true, {}});
        }
        rig.engine.endStream();
        if (answers) {
            // The check, then the listing it leads to, then a new stream.
            EXPECT_TRUE(waitUntil([&] { return rig.engine.listings() == listed + 2 && rig.engine.streams() == 2; }));
            EXPECT_EQ(rig.store->engine(), podman);
        } else {
            EXPECT_TRUE(waitUntil([&] { return !rig.store->engine(); }));
            // No new stream is opened for an engine that was dropped.
            EXPECT_EQ(rig.engine.streams(), 1);
        }
    }
}

TEST(ContainerStoreTest, ABurstOfEventsLeadsToOneListing)
{
    // Deliveries of the watcher run when the test says: the burst reaches the store as it would.
    auto held = std::make_shared<std::vector<std::function<void()>>>();
    // Guards the held deliveries, which are added on the thread that reads events and taken on the
    // test's thread. Shared ownership keeps them alive for as long as a copy of the backend does.
    auto mutex = std::make_shared<std::mutex>();
    // Atomic because the reading thread counts while the test's thread waits on it.
    auto sent = std::make_shared<std::atomic<int>>(0);
    StoreRig rig(StoreRig::quick(), [held, mutex, sent](ContainerStore::Backend& backend) {
        // The scripted stream, after a burst of fifty events.
        backend.readEvents = [sent, read = backend.readEvents](const ContainerEngine& engine,
                                                               const std::function<bool()>& shouldStop,
                                                               const std::function<void()>& changed) {
            // The count goes up after each call has returned, so 50 means the whole burst has been
            // handed to the watcher.
            for (int i = 0; i < 50; ++i, ++*sent)
                changed();
            // Goes on with the scripted stream, so it stays open after the burst. This is a copy
            // taken before the assignment; calling the member of the backend here would call this
            // same function again.
            read(engine, shouldStop, changed);
        };
        // Keeps each delivery instead of passing it on, so the whole burst is over before the
        // store hears of it.
        backend.scheduleEvents = [held, mutex](std::function<void()> deliver) {
            std::lock_guard lock(*mutex);
            held->push_back(std::move(deliver));
        };
    });
    rig.engine.setFound(podman);
    rig.engine.setListed({container("web", State::running)});
    rig.store->start();
    // The first listing must have come too, or it would be counted among those caused by the
    // events.
    ASSERT_TRUE(waitUntil([&] { return *sent == 50 && !rig.store->containers().empty(); }));
    const int listed = rig.engine.listings();
    std::vector<std::function<void()>> deliveries;
    {
        std::lock_guard lock(*mutex);
        // Taken out under the lock but run after it is released: a delivery that scheduled another
        // would lock the same mutex again.
        deliveries.swap(*held);
    }
    // Fifty events ask for one delivery as long as that one has not run.
    EXPECT_EQ(deliveries.size(), 1u);
    for (auto& deliver : deliveries)
        deliver();
    ASSERT_TRUE(waitUntil([&] { return rig.engine.listings() == listed + 1; }));
    // Waits longer than the delayed refresh, so a second listing from the same burst would be
    // seen.
    ASSERT_TRUE(test::waitPastTimers(20ms));
    ASSERT_TRUE(OwnThread::settle(5s));
    EXPECT_EQ(rig.engine.listings(), listed + 1);
}

// The store is not even started here, so it has no engine. Each container still gets its own
// failure, in the order given.
TEST(ContainerStoreTest, WithoutAnEngineEveryGivenContainerFailsWithTheSameSentence)
{
    StoreRig rig;
    const std::vector<ContainerInfo> given {container("web", State::running), container("db", State::exited)};
    const auto failures = test::runTask(rig.store->perform(ContainerAction::stop, given));
    const std::vector<ContainerStore::Failure> expected {{"web", "No container engine is running."},
                                                         {"db", "No container engine is running."}};
    EXPECT_EQ(failures, expected);
    // No container became busy, so observers have nothing to redraw.
    EXPECT_EQ(rig.posts, 0);
}

TEST(ContainerStoreTest, AnActionRunsOnlyWhereItAppliesAndNotOnBusyContainers)
{
    StoreRig rig;
    const ContainerInfo running = container("web", State::running);
    const ContainerInfo stopped = container("db", State::exited);
    const ContainerInfo starting = container("job", State::exited);
    rig.startWith(podman, {running, stopped, starting});
    // Actions now wait for releaseAction, which keeps a container busy for as long as the test
    // needs.
    rig.engine.holdActions();
    // The action is already under way when perform returns; the task is kept so its failures can
    // be collected later.
    auto first = rig.store->perform(ContainerAction::start, {starting});
    ASSERT_TRUE(waitUntil([&] { return rig.engine.actionsStarted() == 1; }));
    EXPECT_EQ(rig.store->busy().at(starting.id), ContainerAction::start);
    const int posted = rig.posts;
    // Of the three, web already runs and job is still busy with the first action, so only db gets
    // a request.
    auto second = rig.store->perform(ContainerAction::start, {running, stopped, starting});
    ASSERT_TRUE(waitUntil([&] { return rig.engine.actionsStarted() == 2; }));
    EXPECT_EQ(rig.engine.acted(), (std::vector<QString> {starting.id, stopped.id}));
    // One post for db becoming busy; the two containers that were passed over add none.
    EXPECT_EQ(rig.posts, posted + 1);
    // Nothing left to act on: no request and nothing posted.
    EXPECT_TRUE(test::runTask(rig.store->perform(ContainerAction::start, {running, starting})).empty());
    EXPECT_EQ(rig.posts, posted + 1);
    rig.engine.releaseAction(starting.id);
    rig.engine.releaseAction(stopped.id);
    EXPECT_TRUE(test::runTask(std::move(first)).empty());
    EXPECT_TRUE(test::runTask(std::move(second)).empty());
    EXPECT_TRUE(rig.store->busy().empty());
    // One post when db became busy and two more as the two held actions ended.
    EXPECT_EQ(rig.posts, posted + 3);
}

TEST(ContainerStoreTest, SixTargetsRunAtMostFourAtOnceAndFailuresComeInFinishingOrder)
{
    StoreRig rig;
    std::vector<ContainerInfo> six;
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        six.push_back(container(name, State::running));
    rig.startWith(podman, six);
    rig.engine.holdActions();
    // Threads left from the start would be counted with those of the actions, so they have to be
    // gone first.
    ASSERT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0; }));
    auto running = rig.store->perform(ContainerAction::pause, six);
    // The first four threads start before perform first waits; the others only as those end.
    EXPECT_EQ(OwnThread::liveThreads(), 4u);
    ASSERT_TRUE(waitUntil([&] { return rig.engine.actionsStarted() == 4; }));
    // All six are busy at once, including the two that still wait for their turn.
    EXPECT_EQ(rig.store->busy().size(), 6u);
    // Finished one at a time, each failing with its own text: c, a, then the rest.
    const auto finish = [&](const ContainerInfo& target, int started) {
        // Read before the release, so the wait below can tell this action's end from earlier ones.
        const int ended = rig.engine.actionsEnded();
        rig.engine.releaseAction(target.id, std::make_exception_ptr(ContainerAPIError::status(500, "no " + target.name)));
        // Its thread gone, so the answer is queued for the main thread before the drain runs it.
        ASSERT_TRUE(waitUntil([&] {
            // The threads left are those started less those ended. For c it is 5 - 0 - 1 = 4, as a
            // fifth action has taken its place; for a it is 6 - 1 - 1 = 4; from e on nothing is
            // left to start, so the number falls from 3 to 0.
            return rig.engine.actionsEnded() == ended + 1 && rig.engine.actionsStarted() == started
                && OwnThread::liveThreads() == std::size_t(started - ended - 1);
        }));
        // The answer has to be handled before the next action is released, or two failures could
        // swap places.
        ASSERT_TRUE(drainQueued(2));
    };
    // Index 2 is c; its end lets the fifth action start.
    finish(six[2], 5);
    finish(six[0], 6);
    // e, f, b and d: all six have started by now, so the number of started actions stays at 6.
    for (const int i : {4, 5, 1, 3})
        finish(six[i], 6);
    const auto failures = test::runTask(std::move(running));
    std::vector<QString> order;
    for (const ContainerStore::Failure& failure : failures) {
        EXPECT_EQ(failure.message, "no " + failure.name);
        order.push_back(failure.name);
    }
    // The order of finishing, not the order in which the containers were given.
    EXPECT_EQ(order, (std::vector<QString> {"c", "a", "e", "f", "b", "d"}));
    EXPECT_EQ(rig.engine.mostActionsAtOnce(), 4);
    EXPECT_TRUE(rig.store->busy().empty());
}

// Text from the engine itself is shown as it is. Errors without a wording of their own fall back
// to the sentence that the engine refused it, which also covers exceptions that do not come from
// the container API.
TEST(ContainerStoreTest, FailuresAreWordedForTheUserAndNameTheEngine)
{
    using Code = ContainerAPIError::Code;
    using Transport = UnixHTTP::Failure;
    // Errors are held as exception pointers because the rows have different types, and each must
    // reach message with its own type intact.
    const struct {
        std::exception_ptr error;
        QString text;
    } cases[] = {
        {std::make_exception_ptr(ContainerAPIError::status(500, "container state improper")), "container state improper"},
        {std::make_exception_ptr(ContainerAPIError::status(500, "")), "Podman refused it."},
        {std::make_exception_ptr(ContainerAPIError::transport(Transport::connect(ECONNREFUSED))), "Podman isn’t running."},
        {std::make_exception_ptr(ContainerAPIError::transport(Transport(Transport::Code::timeout))),
         "Podman didn’t answer in time."},
        {std::make_exception_ptr(ContainerAPIError::transport(Transport(Transport::Code::closed))), "Podman refused it."},
        {std::make_exception_ptr(ContainerAPIError(Code::notFound)), "It no longer exists."},
        {std::make_exception_ptr(ContainerAPIError(Code::notRunning)), "Podman refused it."},
        {std::make_exception_ptr(ContainerAPIError(Code::noShell)), "Podman refused it."},
        {std::make_exception_ptr(ContainerAPIError(Code::malformed)), "Podman refused it."},
        {std::make_exception_ptr(std::runtime_error("other")), "Podman refused it."},
    };
    for (const auto& c : cases) {
        try {
            // Throwing and catching by reference gives message the real object behind a
            // std::exception, as a caller's catch block would.
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(ContainerStore::message(error, podman), c.text) << c.text.toStdString();
        }
    }
    // A missing socket file reads the same as a refused connection, and the name in the sentence
    // comes from the engine that is passed in.
    EXPECT_EQ(ContainerStore::message(ContainerAPIError::transport(Transport::connect(ENOENT)), docker),
              "Docker isn’t running.");
}

} // namespace
} // namespace vf
