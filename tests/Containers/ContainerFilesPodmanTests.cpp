/*
 * Follows one container of a live Podman engine through ContainerFiles: opened, listed, one file
 * fetched, then removed from the engine, after which its copy must go too. The engine and the
 * description of the container are static and shared by the suite, while the temporary tree,
 * store, notification center and clock belong to each test. Only the clock is replaced; listing,
 * reading and removing use the service's own operations.
 */
#include "Containers/ContainerFiles.h"

#include "ContainerEngine/ContainerAPI.h"
#include "Containers/CopyWriter.h"
#include "Platform/NotificationCenter.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PodmanEngine.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace vf::test {
namespace {

// The service with the engine's own operations over the fixture's engine; its containers go
// away in these tests, so the suite has an engine of its own.
class ContainerFilesPodman : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A null result means no engine, with the cause left in reason; SetUp then skips the test.
        podman = PodmanEngine::start(reason);
        if (!podman)
            return;
        engine = {podman->socket(), QStringLiteral("Podman"), QStringLiteral("1.41")};
        // The id is not known beforehand, so the container is looked up by name. If it is not
        // listed, web keeps an empty id.
        for (const ContainerInfo& info : ContainerAPI::containers(engine)) {
            if (info.name == "web")
                web = info;
        }
    }
    // Releases the engine at the end of the suite and does not leave that to the destruction of
    // statics at exit.
    static void TearDownTestSuite() { podman.reset(); }
    void SetUp() override
    {
        if (!podman)
            GTEST_SKIP() << "no Podman engine: " << reason.toStdString();
        // An engine without the expected container is a failure, unlike a missing engine.
        ASSERT_FALSE(web.id.isEmpty());
    }

    static inline std::unique_ptr<PodmanEngine> podman;
    static inline QString reason;
    static inline ContainerEngine engine;
    static inline ContainerInfo web;
    TempTree tree;
    // Declared after tree, whose path it needs.
    std::shared_ptr<const ContainerCopyStore> store = std::make_shared<const ContainerCopyStore>(
        URL::fileURL(tree.path("Containers.noindex"), true),
        ContainerCopyStore::FolderMarks {&CopyWriter::markDownloaded, &CopyWriter::remember});
    NotificationCenter center;
    std::atomic<int> seconds {0};
};

TEST_F(ContainerFilesPodman, AnOpenedContainerListsFetchesAFileAndGoesWithItsContainer)
{
    ContainerFiles::Operations ops;
    // The clock moves past the engine folder's freshness without waiting for it.
    ops.now = [this] { return ContainerFiles::Clock::time_point(std::chrono::seconds(1'700'000'000 + seconds)); };
    ContainerFiles files(store, std::move(ops), &center);
    const URL top = runTask(files.open(web, engine), 60s);
    EXPECT_EQ(top.lastPathComponent(), "web");
    runTask(files.refresh(top), 60s);
    for (const char* name : {"bin", "data", "w"})
        EXPECT_TRUE(std::filesystem::is_directory(top.appendingPathComponent(name, true).path())) << name;

    const URL data = top.appendingPathComponent("data", true);
    runTask(files.refresh(data), 60s);
    const URL a = data.appendingPathComponent("a.txt");
    runTask(files.fetch({a}), 60s);
    // The refresh may already have fetched such a small file ahead, so only the result is checked
    // and not which call read it.
    EXPECT_FALSE(store->isPlaceholder(a));
    EXPECT_EQ(contentsOf(a.path()), "hello\n");

    ASSERT_TRUE(podman->podman({"rm", "-f", "web"}));
    const URL engineFolder = store->prepare(engine);
    // Past the two seconds for which the engine's container list stays fresh, so the refresh asks
    // again, misses web and removes its copy.
    seconds = 3;
    runTask(files.refresh(engineFolder), 60s);
    EXPECT_FALSE(std::filesystem::exists(top.path()));
    EXPECT_TRUE(std::filesystem::is_directory(engineFolder.path()));
    // Nothing is left running below the removed copy.
    ASSERT_TRUE(waitUntil([&] {
        // Polled, because work may still be ending when the refresh returns; isolated gives access
        // to the service's state.
        return runTask(files.isolated([](ContainerFiles::State& state) {
            return state.removals.empty() && state.closing.empty() && state.fetches.tasks("/").empty();
        }));
    }));
}

} // namespace
} // namespace vf::test
