/*
 * Checks how BrowserServices puts its parts together and what it adds on top of them. Each test
 * fills a Parts value, runs it through assembled() and builds the services from it. Some tests
 * compare addresses to prove that an object is shared or made once, others run the container
 * openers against small fake stores. The media test parks reads on one-shot answers, so the test
 * decides when each read finishes and can watch the limit of two at work.
 */
#include "Browser/BrowserServices.h"
#include "App/ServiceAssembly.h"
#include "Containers/ContainerFiles.h"
#include "Containers/ContainerStore.h"
#include "History/OperationLog.h"
#include "Platform/Spawn.h"
#include "Platform/UserDefaults.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Records/Workspaces.h"
#include "MediaFixtures.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

using namespace vf;
using namespace vf::test;

namespace {

// An engine named "engine" listing one container, "known".
ContainerInfo known()
{
    ContainerInfo info;
    info.id = QStringLiteral("known");
    return info;
}

class OneEngine final : public ContainerStore {
public:
    OneEngine() : ContainerStore(ContainerEngine {"/run/engine.sock", "engine", "1.41"}, {known()}) {}
};

// Builds the path from the engine's name and the container's id, so the returned URL shows which
// two values reached open().
class OpensEverything final : public ContainerFiles {
public:
    QCoro::Task<URL> open(ContainerInfo container, ContainerEngine engine) override
    {
        co_return URL::fileURL("/copies/" + engine.name.toStdString() + "/" + container.id.toStdString(), true);
    }
};

// Lets the test hold media reads open. Shots are stored in the order the reads started, and a read
// that never started has none. It is shared with the coroutines, which may still be suspended when
// a test body ends.
struct Held {
    std::vector<std::shared_ptr<OneShot<MediaDetails>>> shots;
    int started = 0;
};

// The parameters are taken by value because the coroutine suspends, and references to a caller's
// temporaries could dangle by then.
QCoro::Task<MediaDetails> heldDetails(std::shared_ptr<Held> held, URL, std::optional<QMimeType>)
{
    ++held->started;
    auto shot = std::make_shared<OneShot<MediaDetails>>();
    // Stored before waiting, so that the test can find the shot and answer it once started has
    // gone up.
    held->shots.push_back(shot);
    co_return co_await OneShot<MediaDetails>::wait(shot);
}

QCoro::Task<void> readInto(BrowserServices::MediaDetailsReader read, CancelToken token, std::shared_ptr<int> done)
{
    co_await read(URL::fileURL("/d/a.mov"), std::nullopt, token);
    // Reached whether the read was answered or cancelled, so done counts finished reads of both
    // kinds.
    ++*done;
}

struct ServicesTest : testing::Test {
    TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs{std::make_shared<UserDefaults>(suite), suite};
    UserDefaults visitsDefaults{QString::fromStdString(tree.path("visits"))};
    Frecency visits{visitsDefaults};
    TransferQueue queue{prefs, ServiceAssembly::history(), CopyProviders({std::make_shared<PlaceholderProvider>("/copy")}, nullptr)};
    std::shared_ptr<Held> held = std::make_shared<Held>();

    // Makes a new Parts at each call, since assembled() consumes the one it is given.
    BrowserServices::Parts parts()
    {
        BrowserServices::Parts p;
        p.transfers = &queue;
        p.visits = &visits;
        // The cancel token is ignored here. A cancelled read that still ends must therefore have
        // been ended by the services and not by this reader.
        p.mediaDetailsReader = [h = held](URL url, std::optional<QMimeType> type, CancelToken) {
            return heldDetails(h, std::move(url), std::move(type));
        };
        return p;
    }
};

TEST_F(ServicesTest, FirstUseMembersAreMadeOnce)
{
    BrowserServices services(assembled(parts()));
    EXPECT_EQ(&services.workspaces(), &services.workspaces());
    EXPECT_EQ(&services.connectionSettings(), &services.connectionSettings());
    EXPECT_EQ(&services.savedSearches(), &services.savedSearches());
    EXPECT_EQ(&services.previews(), &services.previews());
    EXPECT_EQ(&services.folderViews(), &services.folderViews());

    // The View Options window comes from its maker, once.
    auto withWindow = assembled(parts());
    int made = 0;
    // The maker only counts and returns a bare QObject; three uses of the window below must leave
    // made at 1.
    withWindow.viewOptions = [&made](BrowserServices&) {
        ++made;
        return std::make_unique<QObject>();
    };
    BrowserServices windowed(std::move(withWindow));
    EXPECT_TRUE(windowed.hasViewOptions());
    EXPECT_EQ(windowed.viewOptions(), windowed.viewOptions());
    EXPECT_EQ(made, 1);
}

TEST_F(ServicesTest, PreferencesAndCopiesAreTheTransferQueues)
{
    BrowserServices services(assembled(parts()));
    // No preferences are set in parts(), so the services have to take them from the queue; equal
    // addresses rule out a second Prefs over the same store.
    EXPECT_EQ(&services.preferences(), &queue.preferences());
    EXPECT_EQ(services.copies().providers(), queue.copies().providers());
    EXPECT_EQ(&services.visits(), &visits);
    EXPECT_EQ(&services.folderViews().preferences(), &prefs);
}

TEST_F(ServicesTest, OpeningAContainerNeedsAnEngineAndAListedId)
{
    OneEngine withEngine;
    OpensEverything files;
    // The cast gives both elements the same pointer type, which a braced list in a range for
    // needs. The unlisted id must fail with either store.
    for (ContainerStore* store : {&ServiceAssembly::containerStore(), static_cast<ContainerStore*>(&withEngine)}) {
        auto p = parts();
        p.containerStore = store;
        p.containers = &files;
        BrowserServices services(assembled(std::move(p)));
        EXPECT_THROW(runTask(services.openContainer()(QStringLiteral("unknown"))), ContainerAPIError);
    }
    auto p = parts();
    p.containerStore = &withEngine;
    p.containers = &files;
    BrowserServices services(assembled(std::move(p)));
    // The same engine and files as in the loop, now with a listed id, so the id alone makes the
    // difference.
    EXPECT_EQ(runTask(services.openContainer()(QStringLiteral("known"))).path(), "/copies/engine/known");
}

TEST_F(ServicesTest, TheContainersRowOpensTheCurrentEnginesFolderAndNothingWithoutAnEngine)
{
    TempTree copies;
    // Uses the real ContainerFiles over a copy store in a temporary folder, because the check
    // below needs its mapping between engines and folders.
    ContainerFiles files(std::make_shared<const ContainerCopyStore>(URL::fileURL(copies.path("Containers.noindex"), true)));
    ContainerStore noEngine;
    OneEngine withEngine;
    for (ContainerStore* store : {&noEngine, static_cast<ContainerStore*>(&withEngine)}) {
        auto p = parts();
        p.containerStore = store;
        p.containers = &files;
        BrowserServices services(assembled(std::move(p)));
        const std::optional<URL> folder = services.openContainers();
        if (store == &noEngine) {
            EXPECT_FALSE(folder);
            continue;
        }
        ASSERT_TRUE(folder);
        // Goes the other way, from the folder back to its engine, so the test need not know how
        // the folder is named.
        EXPECT_EQ(files.copies()->engineFolder(*folder), withEngine.engine());
    }
}

// Runs two reads to fill both slots, then a third that waits and is cancelled, then a fourth that
// waits and gets the slot freed by the first answer.
TEST_F(ServicesTest, AtMostTwoMediaDetailsReadsRunAndACancelledWaiterGetsEmptyDetails)
{
    BrowserServices services(assembled(parts()));
    auto done = std::make_shared<int>(0);
    CancelSource third;
    for (int i = 0; i < 2; ++i)
        spawn(readInto(services.mediaDetailsReader(), {}, done), "first two");
    spawn(readInto(services.mediaDetailsReader(), third.token(), done), "third");
    ASSERT_TRUE(waitUntil([&] { return held->started >= 2; }));
    // Gives the queued work a chance to run, so that a third read that slipped past the limit
    // would show up in the next check.
    ASSERT_TRUE(drainQueued());
    EXPECT_EQ(held->started, 2);
    third.cancel();
    // Done reaches 1 through the third read alone, as neither running read has been answered. It
    // never got to the reader, so started stays at 2.
    ASSERT_TRUE(waitUntil([&] { return *done == 1; })) << "the waiting read ends at once";
    EXPECT_EQ(held->started, 2);

    // Counted apart from the others, so the final check can tell that this read finished too.
    auto fourth = std::make_shared<int>(0);
    spawn(readInto(services.mediaDetailsReader(), {}, fourth), "fourth");
    ASSERT_TRUE(drainQueued());
    EXPECT_EQ(held->started, 2) << "a new read waits for a slot";
    held->shots[0]->answer(MediaDetails{});
    ASSERT_TRUE(waitUntil([&] { return held->started == 3; })) << "a freed slot starts the waiting read";
    held->shots[1]->answer(MediaDetails{});
    // Index 2 belongs to the fourth read, since the cancelled third never stored a shot. Done ends
    // at 3: two answered reads and the cancelled one.
    held->shots[2]->answer(MediaDetails{});
    ASSERT_TRUE(waitUntil([&] { return *done == 3 && *fourth == 1; }));
}

} // namespace

namespace {

// Compares addresses to show that the process-wide services wrap the one shared queue and visits,
// so work started elsewhere on that queue is seen here too.
TEST(BrowserServicesShared, IsOneContainerOverTheSharedQueue)
{
    BrowserServices& services = test::processServices();
    EXPECT_EQ(&services, &test::processServices());
    EXPECT_EQ(&services.transfers(), &ServiceAssembly::transfers());
    EXPECT_EQ(&services.preferences(), &ServiceAssembly::transfers().preferences());
    EXPECT_EQ(&services.visits(), &ServiceAssembly::visits());
}

} // namespace
