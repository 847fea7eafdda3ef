/*
 * Checks how RemoteFiles treats the server record it is given: which records reach a backend, how
 * a URL in the copy tree becomes a path on the server, and what retiring a server stops and
 * removes. The tests change the fixture's saved records under its mutex, then run a task with
 * runTask and see whether it still goes through. State is read and planted inside isolated(), and
 * results come out as copies. The retirement test plants its own listing and fetch, so it decides
 * when each of them ends.
 */
#include "Platform/FileError.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteFiles.h"
#include "Remote/SFTPBackend.h"
#include "Remote/RemoteFilesFixture.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace vf {
namespace {

using test::runTask;
using test::waitUntil;

using test::RemoteFilesTest;

TEST_F(RemoteFilesTest, TheDepthLimitStaysWithinOneAnd512)
{
    // Both bounds and their neighbours: 0 and -3 are raised to 1, 513 and 1000 are lowered to 512,
    // while 1 and 512 stay as given.
    const struct {
        std::int64_t given, kept;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {512, 512}, {513, 512}, {1000, 512}};
    for (const auto& c : cases)
        EXPECT_EQ(make(c.given)->treeDepthLimit(), c.kept) << c.given;
    const auto files = make();
    const auto empty = runTask(files->isolated([](RemoteFiles& f) {
        const RemoteFiles::State& s = f.state();
        return s.removals.empty() && s.eager.empty() && s.modes.empty() && s.closing.empty()
               && s.fetches.tasks("/").empty() && s.previews.tasks("/").empty() && s.listings.tasks("/").empty();
    }));
    EXPECT_TRUE(empty);
}

TEST_F(RemoteFilesTest, ARecordEditedElsewhereNeverReachesTheBackend)
{
    const auto files = make();
    EXPECT_EQ(runTask(files->serverBackend(server)), backend);
    // With an id that is not in the saved table there is no saved version to differ from, so the
    // record goes through and backendCalls reaches 2.
    RemoteServer unsaved = server;
    unsaved.id = RemoteServer::newUUIDText();
    EXPECT_EQ(runTask(files->serverBackend(unsaved)), backend);
    EXPECT_EQ(backendCalls, 2);
    // The id is saved but the name differs. The count staying at 2 shows that the mismatch is
    // found before a backend is asked for.
    RemoteServer renamed = server;
    renamed.name = QStringLiteral("Other");
    EXPECT_THROW(runTask(files->serverBackend(renamed)), Cancelled);
    EXPECT_EQ(backendCalls, 2);
}

TEST_F(RemoteFilesTest, MessagesAreTheErrorsOwnSentences)
{
    const struct {
        std::exception_ptr error;
        QString message;
    } cases[] = {
        {std::make_exception_ptr(RemoteError::unknownServer()), QStringLiteral("That server isn’t saved in VellFiles anymore.")},
        {std::make_exception_ptr(SFTPError::stopped()), QStringLiteral("Stopped.")},
        {std::make_exception_ptr(FileError(FileError::Code::writeNoPermission)),
         QStringLiteral("You don’t have permission to save the file.")},
        {std::make_exception_ptr(Cancelled()), Cancelled().message()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteFiles::message(c.error), c.message);
}

TEST_F(RemoteFilesTest, TargetAndEnsureCurrentFollowTheSavedRecord)
{
    const auto files = make();
    const URL top = store().top(server.id);
    // The path is what follows the server's top folder, with a leading slash: the item "a" below
    // the top gives "/a", and the top itself gives "/".
    const auto path = runTask(files->isolated([top](RemoteFiles& f) { return f.target(top.appendingPathComponent("a", true)).path; }));
    EXPECT_EQ(path, QStringLiteral("/a"));
    EXPECT_EQ(runTask(files->isolated([top](RemoteFiles& f) { return f.target(top).path; })), QStringLiteral("/"));
    // The folder that holds the tops belongs to no server, and neither does a folder elsewhere.
    // The id in lower case is not a key of the saved table, as QString keys compare by case.
    for (const URL& outside : {store().root(), URL::fileURL(tree.path("elsewhere"), true),
                               store().top(server.id.toLower())}) {
        EXPECT_THROW(runTask(files->isolated([outside](RemoteFiles& f) { return f.target(outside).path; })), RemoteError)
            << outside.path();
    }
    // A copy of the record as a task would hold it from its start. It stays unchanged while the
    // saved one is renamed and then erased below.
    const RemoteServer started = server;
    const auto current = [&](CancelToken token = {}) {
        return runTask(files->isolated([started, top, token](RemoteFiles& f) {
            f.ensureCurrent(started, top, token);
            return true;
        }));
    };
    EXPECT_TRUE(current());
    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(current(cancelled.token()), Cancelled);
    {
        std::lock_guard lock(mutex);
        saved[server.id].name = QStringLiteral("Renamed");
    }
    EXPECT_THROW(current(), Cancelled);
    {
        std::lock_guard lock(mutex);
        // A missing record counts as a change here, although serverBackend accepts a record whose
        // id was never saved.
        saved.erase(server.id);
    }
    EXPECT_THROW(current(), Cancelled);
}

// A listing held until the test lets it go, and a fetch that ends only when cancelled.
QCoro::Task<std::optional<double>> heldListing(std::shared_ptr<OneShot<bool>> gate)
{
    co_await OneShot<bool>::wait(gate);
    co_return 10.0;
}

QCoro::Task<void> fetchUntilCancelled(std::shared_ptr<OneShot<bool>> stopped, CancelToken token)
{
    // The cancel callback does no more than answer this shot; the coroutine then wakes, reports
    // through stopped and ends with Cancelled, as a cancelled download would.
    auto shot = std::make_shared<OneShot<bool>>();
    CancelToken::Registration registration = token.onCancel([shot] { shot->answer(true); });
    co_await OneShot<bool>::wait(shot);
    stopped->answer(true);
    throw Cancelled();
}

// The id and the flag are taken by value because the spawned coroutine outlives the call. The
// files come as a plain pointer, so the test must wait for both flags before it lets them go.
QCoro::Task<void> discarding(RemoteFiles* files, QString id, std::shared_ptr<bool> done)
{
    co_await files->discard(id);
    *done = true;
}

TEST_F(RemoteFilesTest, RetirementStopsFetchesAwaitsListingsAndRemovesTheCopyOnce)
{
    const auto files = make();
    const URL top = store().prepare(server);
    tree.file("Servers.noindex/" + server.id.toStdString() + "/a/file", "x");
    const std::string topPath = top.path();
    // Begins with the same characters as the server's top but is another folder, so forgetting
    // modes by a bare text prefix would wrongly take it along.
    const std::string sibling = store().root().path() + "/" + server.id.toStdString() + "X/b";
    auto gate = std::make_shared<OneShot<bool>>();
    auto fetchStopped = std::make_shared<OneShot<bool>>();
    runTask(files->isolated([&, gate, fetchStopped](RemoteFiles& f) {
        RemoteFiles::State& s = f.state();
        s.listings.request(topPath + "/a", f.now(), [gate] {
            return CopyListings::Task::start([gate](CancelToken) { return heldListing(gate); });
        });
        s.fetches.request(topPath + "/a/file", CopyFetches::Kind::file, [fetchStopped] {
            return CopyFetches::Task::start(
                [fetchStopped](CancelToken token) { return fetchUntilCancelled(fetchStopped, std::move(token)); });
        });
        s.modes[topPath] = 0755;
        s.modes[topPath + "/a/file"] = 0644;
        s.modes[sibling] = 0600;
        return true;
    }));

    auto first = std::make_shared<bool>(false);
    auto second = std::make_shared<bool>(false);
    CancelSource caller;
    // Two discards of one server at once must share a single retirement, which the removal count
    // of 1 confirms at the end.
    spawn(discarding(files.get(), server.id, first), "test.discard");
    spawn(discarding(files.get(), server.id, second), "test.discard");
    ASSERT_TRUE(waitUntil([&] { return fetchStopped->isAnswered(); })) << "the running fetch is cancelled";
    // The listing still runs: nothing is removed yet, and the server counts as gone.
    EXPECT_FALSE(*first || *second);
    EXPECT_EQ(removals, 0);
    const URL item = top.appendingPathComponent("a", true);
    // The record is still in the saved table and unchanged, so it is the retirement under way that
    // makes target and ensureCurrent refuse.
    EXPECT_THROW(runTask(files->isolated([item](RemoteFiles& f) { return f.target(item).path; })), RemoteError);
    const RemoteServer record = server;
    EXPECT_THROW(runTask(files->isolated([record, top](RemoteFiles& f) {
                     f.ensureCurrent(record, top);
                     return true;
                 })),
                 Cancelled);

    // Letting the listing end is what allows the removal. Taken away earlier, the copy could be
    // written to again by the listing still running.
    gate->answer(true);
    ASSERT_TRUE(waitUntil([&] { return *first && *second; }));
    EXPECT_EQ(removals, 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(topPath)));
    const auto left = runTask(files->isolated([](RemoteFiles& f) {
        const RemoteFiles::State& s = f.state();
        std::vector<std::string> modes;
        for (const auto& [path, mode] : s.modes)
            modes.push_back(path);
        return std::make_tuple(modes, s.removals.size(), s.closing.size(), s.listings.tasks("/").size(),
                               s.fetches.tasks("/").size());
    }));
    // The modes of the top and of the file below it are gone, and just the sibling's is left.
    EXPECT_EQ(std::get<0>(left), std::vector<std::string> {sibling});
    EXPECT_EQ(std::get<1>(left), 0u);
    EXPECT_EQ(std::get<2>(left), 0u);
    EXPECT_EQ(std::get<3>(left), 0u);
    EXPECT_EQ(std::get<4>(left), 0u);

    // A later discard of the same server runs a new retirement; one of an idle server too.
    runTask(files->discard(server.id));
    EXPECT_EQ(removals, 2);
}

} // namespace
} // namespace vf
