#include "ContainerEngine/UnixHTTP.h"
#include "Containers/ContainerStore.h"
#include "Containers/EventWatcher.h"

#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"

#include "TestSupport/PodmanEngine.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// The store over Podman's API service, found through DOCKER_HOST as the program finds it, with
// the program's own timers: the event path and the 5-second search are what is shown.
class ContainerStorePodman : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine = test::PodmanEngine::start(reason); }
    static void TearDownTestSuite() { engine.reset(); }
    void SetUp() override
    {
        if (!engine)
            GTEST_SKIP() << "no Podman engine: " << reason.toStdString();
        host.emplace("DOCKER_HOST", "unix://" + engine->socket());
        center.observe(QLatin1String(ContainerStore::containersChanged), &center, [this](const Notification&) { ++posts; });
        // The real search, counted, with the searches a loaded machine answered too late.
        ContainerStore::Backend backend = ContainerStore::Backend::real();
        backend.discover = [discover = backend.discover, searches = searches, late = late] {
            ++*searches;
            try {
                return discover();
            } catch (const UnixHTTP::Failure& failure) {
                if (failure.code == UnixHTTP::Failure::Code::timeout)
                    ++*late;
                throw;
            }
        };
        store = std::make_unique<ContainerStore>(std::move(backend), ContainerStore::Activation(), center);
        store->start();
        // Found by the store's own searches: one that a loaded machine answered too late is made
        // again a few seconds later.
        ASSERT_TRUE(engine->awaitFound([&] { return state("web").has_value(); }));
    }
    void TearDown() override
    {
        store.reset();
        // As at quit: the event stream's reader is stopped and joined.
        EventWatcher::stopAll();
        // Discovery reads DOCKER_HOST on its own thread.
        EXPECT_TRUE(OwnThread::settle(20s));
        host.reset();
    }

    std::optional<ContainerInfo::State> state(const QString& name) const
    {
        for (const ContainerInfo& info : store->containers())
            if (info.name == name)
                return info.state;
        return std::nullopt;
    }

    static inline std::unique_ptr<test::PodmanEngine> engine;
    static inline QString reason;
    std::optional<test::ScopedVariable> host;
    NotificationCenter center;
    int posts = 0;
    std::shared_ptr<std::atomic<int>> searches = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> late = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<ContainerStore> store;
};

TEST_F(ContainerStorePodman, FindsTheEngineAndFollowsTheCommandLineThroughItsEvents)
{
    EXPECT_EQ(store->engine()->name, "Podman");
    EXPECT_EQ(state("web"), ContainerInfo::State::running);
    // Nothing but the event stream brings these changes: no timer lists while an engine is known.
    ASSERT_TRUE(engine->podman({"pause", "web"}));
    EXPECT_TRUE(waitUntil([&] { return state("web") == ContainerInfo::State::paused; }, 5s));
    ASSERT_TRUE(engine->podman({"unpause", "web"}));
    EXPECT_TRUE(waitUntil([&] { return state("web") == ContainerInfo::State::running; }, 5s));

    ASSERT_TRUE(engine->podman({"run", "-d", "--name", "job", "localhost/vftest:1", "/bin/sleep", "600"}));
    ASSERT_TRUE(waitUntil([&] { return state("job") == ContainerInfo::State::running; }, 5s));
    ASSERT_TRUE(engine->podman({"rm", "-f", "-t", "0", "job"}));
    EXPECT_TRUE(waitUntil([&] { return !state("job"); }, 5s));
}

TEST_F(ContainerStorePodman, ALostServiceEmptiesTheListOnceAndARestartIsFoundAgain)
{
    const int posted = posts;
    engine->killService();
    ASSERT_TRUE(waitUntil([&] { return !store->engine(); }, 10s));
    EXPECT_TRUE(store->containers().empty());
    EXPECT_EQ(posts, posted + 1);
    // Only the search 5 seconds after the loss can find it: the periodic one waits a minute.
    // The restart holds this thread until the service passes the engine probe, so that search
    // runs after it (at once when the restart took longer).
    ASSERT_EQ(engine->startService(), "");
    const int searched = *searches;
    const int lateBefore = *late;
    ASSERT_TRUE(engine->awaitFound([&] { return state("web").has_value(); }));
    EXPECT_EQ(store->engine()->name, "Podman");
    // A search the engine answered too late is made again soon; nothing else searches.
    EXPECT_EQ(*searches, searched + 1 + (*late - lateBefore)) << "one search after the restart, and one after each too late";
}

} // namespace
} // namespace vf
