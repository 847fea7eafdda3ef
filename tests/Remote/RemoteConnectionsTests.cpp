/*
 * Drives connect, replace, remove and disconnect through a remote services layer backed by fake
 * backends, then one connect against an S3 peer. The fixture's connector makes a fake backend per
 * call and can park a connect until the test lets it go, which fixes the order in which two
 * connects finish. An observer on the shared notification center copies the saved servers at each
 * disconnection, so tests can check the order of record and announcement as well as the end state.
 * Requests run as tasks: runTask waits for a result, waitUntil for a condition in between.
 */
#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "Remote/RemoteSessions.h"
#include "TestSupport/FakeBackend.h"
#include "TestSupport/RemoteLayer.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/S3Peer.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <deque>

namespace vf {
namespace {

using test::runTask;
using test::waitUntil;

// Hands out fake backends; a connect waits while `held` is set, until released.
struct Backends {
    // Kept behind a shared pointer because the connector's lambda and a parked make() hold their
    // own references, so a connect that is still waiting does not depend on the Backends object.
    struct State {
        // In call order and filled before the wait: made[0] belongs to the first connect even when
        // that one finishes last.
        std::vector<std::shared_ptr<test::FakeBackend>> made;
        std::deque<std::shared_ptr<OneShot<bool>>> waiting;
        // Read once, when make() starts. Clearing it lets later connects straight through but does
        // not free those already parked.
        bool held = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    RemoteConnector connector() const
    {
        // The server, the secret and the cancel token are ignored, so cancelling a request does
        // not wake its parked connect; releaseFirst() does.
        return {[state = state](RemoteServer, std::optional<QString>, CancelToken) { return make(state); }};
    }
    // The state is taken by value so that the coroutine frame owns a reference across the
    // co_await.
    static QCoro::Task<std::shared_ptr<RemoteBackend>> make(std::shared_ptr<State> state)
    {
        auto backend = std::make_shared<test::FakeBackend>();
        state->made.push_back(backend);
        if (state->held) {
            auto gate = std::make_shared<OneShot<bool>>();
            // Queued before the wait begins, so a test that sees waiting.size() == 1 has a gate it
            // can answer.
            state->waiting.push_back(gate);
            co_await OneShot<bool>::wait(gate);
        }
        co_return backend;
    }
    // Needs a parked connect, since front() on an empty deque is undefined; callers first wait
    // until `waiting` has an entry.
    void releaseFirst() const
    {
        auto gate = state->waiting.front();
        state->waiting.pop_front();
        gate->answer(true);
    }
};

class ConnectionsTest : public ::testing::Test {
protected:
    ConnectionsTest()
    {
        // The saved servers are read when the notification arrives, which shows whether the old or
        // the new record was in place at that moment.
        NotificationCenter::shared().observe(QLatin1String(RemoteServices::serverDisconnected), &observer,
                                             [this](const Notification& posted) {
                                                 disconnections.push_back(
                                                     {posted.userInfo.value("serverID").toString(),
                                                      remote.services.savedServers()});
                                             });
    }
    // Equal on each call, so a test can change one field and have another version of the same
    // server.
    RemoteServer box() const { return test::savedServer("S1", "Box", RemoteServer::Kind::sftp); }
    RemoteServer connected(const RemoteServer& server)
    {
        return runTask(remote.services.connections().connect(server, std::nullopt).value(), std::chrono::seconds(10));
    }
    bool isConnected(const QString& id) { return runTask(remote.services.sessions().isConnected(id)); }

    struct Disconnection {
        QString serverID;
        std::vector<RemoteServer> savedThen;
    };
    // The order of these members matters: `remote` is built from paths in `tree` and from the
    // connector of `backends`, and members are initialized in the order they are declared.
    test::TempTree tree;
    Backends backends;
    test::RemoteLayer remote {tree.path("defaults"), tree.path("servers"), backends.connector()};
    QObject observer;
    std::vector<Disconnection> disconnections;
};

TEST_F(ConnectionsTest, OfTwoQuickConnectsOnlyTheSecondIsSavedAndInstalled)
{
    backends.state->held = true;
    RemoteServer first = box();
    const RemoteConnectionRequest older = remote.services.connections().connect(first, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return backends.state->waiting.size() == 1; }));
    // The first connect stays parked; the second now runs through without a gate and can finish
    // first.
    backends.state->held = false;
    RemoteServer second = box();
    second.name = QStringLiteral("Second");
    const RemoteConnectionRequest newer = remote.services.connections().connect(second, std::nullopt);
    // Starting a newer connect for the same server cancels the older request at once, although its
    // backend has already been made.
    EXPECT_TRUE(older.isCancelled());
    EXPECT_EQ(runTask(newer.value()), second);
    // The older connect gets its backend only now, after the newer one is saved and installed. It
    // has to close that backend and end in Cancelled, not replace the newer one.
    backends.releaseFirst();
    EXPECT_THROW(runTask(older.value()), Cancelled);
    EXPECT_EQ(backends.state->made[0]->closes, 1) << "the superseded backend is closed";
    EXPECT_EQ(backends.state->made[1]->closes, 0);
    EXPECT_EQ(remote.services.savedServers(), std::vector<RemoteServer> {second});
    EXPECT_TRUE(isConnected(second.id));
    // Polled, so the test does not rely on the status being up to date the moment the connect
    // ends.
    EXPECT_TRUE(waitUntil([&] { return remote.services.status().connected().contains(second.id); }));
}

TEST_F(ConnectionsTest, AnEditLeadingElsewhereRetiresTheCopyBeforeTheNewBackendGoesIn)
{
    const RemoteServer saved = connected(box());
    RemoteServer upper = saved;
    upper.host = QStringLiteral("BOX");
    connected(upper);
    EXPECT_TRUE(disconnections.empty()) << "a change of letter case leads to the same place";

    // The ID stays the same but the host is a different place, so the old session has to be
    // retired first. `savedThen` holding `upper` proves that the announcement came before the
    // record was replaced, which the end state alone could not show.
    RemoteServer other = upper;
    other.host = QStringLiteral("other");
    EXPECT_EQ(connected(other), other);
    ASSERT_EQ(disconnections.size(), 1u);
    EXPECT_EQ(disconnections[0].serverID, saved.id);
    EXPECT_EQ(disconnections[0].savedThen, std::vector<RemoteServer> {upper}) << "announced before the new record";
    EXPECT_EQ(remote.services.savedServers(), std::vector<RemoteServer> {other});
    EXPECT_EQ(remote.services.connections().activeHandoffCount(), 0);
}

TEST_F(ConnectionsTest, ARefusedRecordLeavesTheRunningConnectAlone)
{
    backends.state->held = true;
    const RemoteConnectionRequest running = remote.services.connections().connect(box(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return backends.state->waiting.size() == 1; }));
    // This record has the ID of the running connect. If connect() superseded the older request
    // before checking the record, the space in the host would cost the user a connect that was
    // going well.
    RemoteServer broken = box();
    broken.host = QStringLiteral("bad host");
    try {
        runTask(remote.services.connections().connect(broken, std::nullopt).value());
        FAIL() << "an invalid record connected";
    } catch (const RemoteError& error) {
        EXPECT_EQ(error.message(), RemoteServer::message(RemoteServer::Problem::host));
    }
    EXPECT_FALSE(running.isCancelled());
    backends.releaseFirst();
    EXPECT_EQ(runTask(running.value()), box());
}

TEST_F(ConnectionsTest, RemovingForgetsAtOnceAndAnnouncesTheDisconnectionWhenRetired)
{
    const RemoteServer saved = connected(box());
    int changes = 0;
    // Observed only after the connect above, so a post made by that connect is not counted.
    NotificationCenter::shared().observe(QLatin1String(RemoteServices::serversChanged), &observer,
                                         [&](const Notification&) { ++changes; });
    RemoteServer renamed = saved;
    renamed.name = QStringLiteral("Renamed elsewhere");
    // Removal compares the whole record, not just the ID: a copy with another name gets no
    // retirement and changes nothing.
    EXPECT_FALSE(remote.services.remove(renamed)) << "not the saved record";
    EXPECT_EQ(changes, 0);

    // Removal has two stages. The record goes and serversChanged is posted before remove()
    // returns; the backend's close and the disconnection notice are checked after the retirement
    // has been awaited.
    const auto retirement = remote.services.remove(saved);
    ASSERT_TRUE(retirement);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(remote.services.savedServers().empty());
    EXPECT_TRUE(disconnections.empty()) << "the disconnection comes with the retirement's end";
    EXPECT_TRUE(runTask(retirement->value()));
    ASSERT_EQ(disconnections.size(), 1u);
    EXPECT_EQ(backends.state->made[0]->closes, 1);
}

TEST_F(ConnectionsTest, TwoDisconnectsRunOneAfterTheOther)
{
    const RemoteServer saved = connected(box());
    const auto first = remote.services.connections().disconnect(saved);
    const auto second = remote.services.connections().disconnect(saved);
    ASSERT_TRUE(first && second);
    // The second disconnect may be seen waiting behind the first, or both may end before a poll
    // catches that phase. Two recorded disconnections are accepted instead, so the test does not
    // hang on timing.
    ASSERT_TRUE(waitUntil([&] {
        const auto state = remote.services.connections().handoffState(saved.id);
        return state && state->phase == RemoteConnections::HandoffPhase::waiting;
    }) || disconnections.size() == 2);
    EXPECT_TRUE(runTask(first->value()));
    EXPECT_TRUE(runTask(second->value()));
    EXPECT_EQ(disconnections.size(), 2u);
    EXPECT_FALSE(remote.services.connections().handoffState(saved.id));
    EXPECT_EQ(remote.services.connections().activeHandoffCount(), 0);
}

TEST(RemoteServicesTest, ASeparateLayerPostsOnlyOnItsOwnCenter)
{
    test::TempTree tree;
    UserDefaults defaults(QString::fromStdString(tree.path("defaults")));
    RemoteKeychain keychain(std::make_shared<test::MemorySecrets>());
    // Built by hand rather than through the fixture's RemoteLayer, to get a layer with a
    // notification center of its own.
    RemoteServices layer(defaults, keychain, URL::fileURL(tree.path("servers"), true), test::RemoteLayer::unreachable());
    EXPECT_TRUE(layer.savedServers().empty());
    EXPECT_TRUE(layer.status().connected().isEmpty());
    EXPECT_NE(&layer.notifications(), &NotificationCenter::shared());
    QObject observer;
    int shared = 0;
    int own = 0;
    NotificationCenter::shared().observe(QLatin1String(RemoteServices::serversChanged), &observer,
                                         [&](const Notification&) { ++shared; });
    layer.notifications().observe(QLatin1String(RemoteServices::serversChanged), &observer,
                                  [&](const Notification&) { ++own; });
    // The counts are read right after this call without waiting, so save() has to post before it
    // returns.
    layer.servers().save(test::savedServer("S1", "Box", RemoteServer::Kind::sftp));
    EXPECT_EQ(own, 1);
    EXPECT_EQ(shared, 0);
    EXPECT_FALSE(RemoteRegistry::shared().server(test::serverID("S1")));
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// Against the S3 peer: the listing of "/" decides before anything is saved.
TEST(S3ConnectionsTest, AWrongSecretSavesNothingAndTheRightOneSavesRecordAndSecret)
{
    test::S3Peer peer {QStringLiteral(VF_S3_PEER_DIR)};
    // A peer that cannot run here skips the test, while one that should have run but failed makes
    // the test fail.
    if (!peer.skipReason.isEmpty())
        GTEST_SKIP() << peer.skipReason.constData();
    ASSERT_TRUE(peer.failure.isEmpty()) << peer.failure.constData();
    test::TempTree tree;
    test::RemoteLayer remote {tree.path("defaults"), tree.path("servers"), RemoteConnector::native()};
    RemoteServer bucket = test::savedServer("S3", "Peer", RemoteServer::Kind::s3);
    bucket.host = QStringLiteral("127.0.0.1");
    bucket.port = peer.port;
    bucket.bucket = QString::fromLatin1(test::S3Peer::bucket);
    bucket.accessKeyID = QString::fromLatin1(test::S3Peer::checkedAccessKey);
    // With an IP address as host, the bucket cannot be a host name prefix and has to go into the
    // path.
    bucket.pathStyle = true;
    try {
        runTask(remote.services.connections().connect(bucket, QStringLiteral("wrong")).value(), std::chrono::seconds(30));
        FAIL() << "a wrong secret connected";
    } catch (...) {
        EXPECT_EQ(RemoteFiles::message(std::current_exception()), "The access key or its secret isn’t right.");
    }
    // Neither store may keep anything after the refusal; a leftover secret would belong to no
    // saved server.
    EXPECT_TRUE(remote.services.savedServers().empty());
    EXPECT_TRUE(remote.secrets->items.empty());

    const QString secret = QString::fromLatin1(test::S3Peer::secret);
    EXPECT_EQ(runTask(remote.services.connections().connect(bucket, secret).value(), std::chrono::seconds(30)), bucket);
    EXPECT_EQ(remote.services.savedServers(), std::vector<RemoteServer> {bucket});
    EXPECT_EQ(remote.keychain.secret(bucket), secret);
}

} // namespace
} // namespace vf
