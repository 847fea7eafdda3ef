#include "Containers/ContainerStore.h"
#include "Containers/EventWatcher.h"

#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"

#include "TestSupport/FakeEngine.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::FakeEngine;
using test::waitUntil;

// Action requests the engine answers only when the test lets one go, counting how many wait at once.
class HeldActions {
public:
    FakeEngine::Script answer(const FakeEngine::Request& request, const QByteArray& response)
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_most = std::max(m_most, m_waiting);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released.contains(request.path); });
        --m_waiting;
        ++m_answered;
        m_changed.notify_all();
        return {FakeEngine::send(response)};
    }
    void release(const QByteArray& path)
    {
        std::lock_guard lock(m_mutex);
        m_released.insert(path);
        m_changed.notify_all();
    }
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    int answered()
    {
        std::lock_guard lock(m_mutex);
        return m_answered;
    }
    int most()
    {
        std::lock_guard lock(m_mutex);
        return m_most;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<QByteArray> m_released;
    int m_waiting = 0;
    int m_answered = 0;
    int m_most = 0;
};

TEST(ContainerStoreEngineTest, SixPausesOverTheSocketNeverHaveMoreThanFourInFlight)
{
    // Six running containers named a ... f, whose ids are their letter 64 times.
    const QList<QChar> letters {u'a', u'b', u'c', u'd', u'e', u'f'};
    QJsonArray list;
    for (const QChar letter : letters)
        list.append(QJsonObject {{"Id", QString(64, letter)}, {"Names", QJsonArray {QStringLiteral("/") + letter}},
                                 {"State", "running"}});
    const QByteArray listing = QJsonDocument(list).toJson(QJsonDocument::Compact);
    const auto pausePath = [](QChar letter) { return "/v1.41/containers/" + QString(64, letter).toUtf8() + "/pause"; };
    // a is gone, b is refused with the engine's words, c with none; the others pause.
    const std::map<QChar, QByteArray> answers {
        {u'a', FakeEngine::response("HTTP/1.1 404 Not Found", {"Content-Length: 2"}, "{}")},
        {u'b', FakeEngine::response("HTTP/1.1 500 Internal Server Error", {"Content-Length: 18"}, R"({"message":"boom"})")},
        {u'c', FakeEngine::response("HTTP/1.1 500 Internal Server Error", {"Content-Length: 0"}, "")},
    };
    HeldActions held;
    test::TempTree tree;
    FakeEngine peer(tree.path("podman.sock"), [&](const FakeEngine::Request& request) -> FakeEngine::Script {
        if (request.path.startsWith("/v1.41/events"))
            return {FakeEngine::send(FakeEngine::response("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "")),
                    FakeEngine::hold()};
        if (request.path.startsWith("/v1.41/containers/json"))
            return {FakeEngine::send(FakeEngine::ok(listing))};
        const QChar letter = QChar(request.path.at(18));
        const auto answer = answers.find(letter);
        return held.answer(request, answer != answers.end()
                                        ? answer->second
                                        : FakeEngine::response("HTTP/1.1 204 No Content", {}, ""));
    });
    const ContainerEngine engine {peer.socket(), QStringLiteral("Podman"), QStringLiteral("1.41")};
    ContainerStore::Backend backend = ContainerStore::Backend::real();
    backend.discover = [engine] { return engine; };
    NotificationCenter center;
    std::vector<ContainerStore::Failure> failures;
    {
        ContainerStore store(backend, {}, center);
        store.start();
        ASSERT_TRUE(waitUntil([&] { return store.containers().size() == 6; }));
        auto running = store.perform(ContainerAction::pause, store.containers());
        ASSERT_TRUE(waitUntil([&] { return held.waiting() == 4; }));
        // Let them go one at a time, in an order of the test's: c, a, e, b, f, d. Each time the
        // store starts the next one, if any is left, before the next is let go.
        int answered = 0;
        for (const QChar letter : {u'c', u'a', u'e', u'b', u'f', u'd'}) {
            held.release(pausePath(letter));
            ++answered;
            ASSERT_TRUE(waitUntil([&] { return held.answered() == answered && held.waiting() == std::min(4, 6 - answered); }));
        }
        failures = test::runTask(std::move(running));
        EXPECT_TRUE(store.busy().empty());
    }
    // As at quit: the event stream's reader is stopped and joined before the engine goes.
    EventWatcher::stopAll();
    EXPECT_EQ(EventWatcher::runningThreads(), 0u);
    EXPECT_EQ(held.most(), 4);
    const std::vector<ContainerStore::Failure> expected {
        {"c", "Podman refused it."}, {"a", "It no longer exists."}, {"b", "boom"}};
    EXPECT_EQ(failures, expected);
    EXPECT_TRUE(OwnThread::settle(20s));
}

} // namespace
} // namespace vf
