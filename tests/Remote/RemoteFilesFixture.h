#pragma once

#include "Platform/NotificationCenter.h"
#include "Remote/RemoteFiles.h"
#include "TestSupport/FakeBackend.h"
#include "TestSupport/RemoteLayer.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace vf::test {

// A saved SFTP server with a copy tree in the test's folder, a record table of the test's, a
// clock the test moves and a log of the backends handed back as retired.
class RemoteFilesTest : public ::testing::Test {
protected:
    RemoteFilesTest()
    {
        server.id = RemoteServer::newUUIDText();
        server.name = QStringLiteral("Box");
        server.host = QStringLiteral("box.example");
        saved[server.id] = server;
    }
    std::optional<RemoteServer> lookup(const QString& id)
    {
        std::lock_guard lock(mutex);
        const auto found = saved.find(id);
        return found == saved.end() ? std::nullopt : std::optional<RemoteServer>(found->second);
    }
    // Saves the record as it is now (after the test changed its kind, say).
    void save()
    {
        std::lock_guard lock(mutex);
        saved[server.id] = server;
    }
    // The saved record becomes the peer's bucket on 127.0.0.1 (tests/peers/s3, its first key).
    void saveBucket(int port)
    {
        server.kind = RemoteServer::Kind::s3;
        server.host = QStringLiteral("127.0.0.1");
        server.port = port;
        server.bucket = QStringLiteral("bucket1");
        server.region = QStringLiteral("us-east-1");
        server.accessKeyID = QStringLiteral("S3RVER");
        save();
    }
    RemoteCopyStore store()
    {
        return RemoteCopyStore(URL::fileURL(tree.path("Servers.noindex"), true),
                               [this](const QString& id) { return lookup(id); });
    }
    // A listing starts fetching small files ahead on the files' own queue. Deleted with such a
    // pass under way, the pass would wait for ever on the ended queue (and leak); so the files
    // go only once their passes ended.
    struct Settled {
        void operator()(RemoteFiles* files) const
        {
            waitForListingsAndFetchesAhead(*files);
            delete files;
        }
    };
    using Files = std::unique_ptr<RemoteFiles, Settled>;
    Files make(std::int64_t depth = 512)
    {
        return Files(new RemoteFiles(
            store(), NotificationCenter::shared(), [this] { return RemoteFiles::Clock::time_point(std::chrono::seconds(1'700'000'000 + seconds)); },
            [this](QString) -> QCoro::Task<std::shared_ptr<RemoteBackend>> {
                ++backendCalls;
                return ready(real ? real : std::shared_ptr<RemoteBackend>(backend));
            },
            std::nullopt,
            RemoteFiles::Retire([this](QString id, std::shared_ptr<RemoteBackend> retiredBackend) {
                std::lock_guard lock(mutex);
                retired.emplace_back(id, retiredBackend);
                return done();
            }),
            RemoteFiles::RemoveCopy([this](const QString& id) {
                ++removals;
                store().remove(id);
            }),
            depth));
    }
    static QCoro::Task<std::shared_ptr<RemoteBackend>> ready(std::shared_ptr<RemoteBackend> backend)
    {
        co_return backend;
    }
    static QCoro::Task<void> done() { co_return; }
    URL top() { return store().prepare(server); }

    TempTree tree;
    std::mutex mutex;
    std::map<QString, RemoteServer> saved;
    RemoteServer server;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    // A real server's backend, handed out instead of the fake when set.
    std::shared_ptr<RemoteBackend> real;
    std::atomic<int> backendCalls {0};
    std::atomic<int> removals {0};
    std::atomic<int> seconds {0};
    std::vector<std::pair<QString, std::shared_ptr<RemoteBackend>>> retired;
};

} // namespace vf::test
