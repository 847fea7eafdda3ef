/*
 * Checks ProjectDetector::measure, which fills in the bytes and files of artifacts by walking
 * their folders. Most tests pass their own Reader in place of the walk, to count calls, return
 * extreme sizes or hold one walk open; the group test leaves it out and measures real files. The
 * last test spawns the measuring as a task, so that it can cancel while a walk is still running.
 */
#include "Dev/ProjectMeasure.h"

#include "Platform/Cancel.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>

namespace vf::test {
namespace {

// Wrapped in an optional because that is what a Reader returns.
std::optional<FolderSize> sized(std::int64_t bytes, std::int64_t files)
{
    FolderSize size;
    size.bytes = bytes;
    size.files = files;
    return size;
}

// `files` is never set here. Passing `bytes` marks the artifact as already measured; leaving it
// out asks for a walk.
ProjectArtifact artifact(std::string name, std::vector<URL> urls, std::optional<std::int64_t> bytes = std::nullopt)
{
    ProjectArtifact made;
    made.name = std::move(name);
    made.urls = std::move(urls);
    made.kind = ProjectKind::python;
    made.role = ProjectArtifact::Role::cache;
    made.bytes = bytes;
    return made;
}

TEST(ProjectMeasure, ListsWithNothingToMeasureComeBackUnchangedWithoutAWalk)
{
    std::atomic<int> walks = 0;
    const FolderSizer::Reader counting = [&walks](const std::string&, const FolderSizer::IsCancelled&) {
        ++walks;
        return sized(1, 1);
    };
    EXPECT_TRUE(runTask(ProjectDetector::measure({}, {}, counting)).empty());
    // Measured means bytes known: absent files stay absent.
    const std::vector<ProjectArtifact> measured {artifact("dist", {URL::fileURL("/nowhere/dist", true)}, 7)};
    EXPECT_EQ(runTask(ProjectDetector::measure(measured, {}, counting)), measured);
    EXPECT_EQ(walks.load(), 0);
}

TEST(ProjectMeasure, AGroupGetsTheSumOfItsFoldersAndNothingElseChanges)
{
    TempTree tree;
    tree.file("a/__pycache__/x.pyc", std::string(100, 'x'));
    tree.file("b/__pycache__/y.pyc", std::string(20, 'y'));
    tree.file("b/__pycache__/z.pyc", std::string(3, 'z'));
    tree.file("c/__pycache__/w.pyc", std::string(5000, 'w'));
    tree.file("build/out.o", std::string(11, 'o'));
    const auto folder = [&tree](const char* relative) { return URL::fileURL(tree.path(relative), true); };
    const std::vector<ProjectArtifact> input {
        artifact("dist", {folder("dist")}, 42),
        artifact("__pycache__", {folder("a/__pycache__"), folder("b/__pycache__"), folder("c/__pycache__")}),
        artifact("build", {folder("build")}),
    };

    const auto output = runTask(ProjectDetector::measure(input));

    ASSERT_EQ(output.size(), 3u);
    EXPECT_EQ(output[0], input[0]);
    EXPECT_EQ(output[1].name, "__pycache__");
    EXPECT_EQ(output[1].urls, input[1].urls);
    // The three folders add up to 100 + 20 + 3 + 5000 = 5123 bytes in 4 files.
    EXPECT_EQ(output[1].bytes, 5123);
    EXPECT_EQ(output[1].files, 4);
    EXPECT_EQ(output[2].name, "build");
    EXPECT_EQ(output[2].bytes, 11);
    EXPECT_EQ(output[2].files, 1);
}

TEST(ProjectMeasure, TotalsStickAtTheLargestValues)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    const FolderSizer::Reader huge = [](const std::string&, const FolderSizer::IsCancelled&) {
        // Two such sizes do not fit into 64 bits together, and signed overflow is undefined, so
        // the sum has to stop at the largest value. The file count follows the same rule.
        return sized(largest - 1, largest - 1);
    };
    const auto output = runTask(ProjectDetector::measure(
        {artifact("__pycache__", {URL::fileURL("/x/a", true), URL::fileURL("/x/b", true)})}, {}, huge));
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].bytes, largest);
    EXPECT_EQ(output[0].files, largest);
}

// Everything is taken by value, because the spawned task goes on after the call that started it.
// `out` is filled only when measuring has finished, so a value in it also means the task is done.
QCoro::Task<void> measureInto(std::vector<ProjectArtifact> input, CancelToken cancel, FolderSizer::Reader walk,
                              std::shared_ptr<std::optional<std::vector<ProjectArtifact>>> out)
{
    out->emplace(co_await ProjectDetector::measure(std::move(input), std::move(cancel), std::move(walk)));
}

TEST(ProjectMeasure, CancellingStopsTheWalksAndLeavesWhatHadNotArrivedUnmeasured)
{
    std::atomic<bool> slowStarted = false;
    std::atomic<bool> slowSawCancel = false;
    const FolderSizer::Reader walk = [&](const std::string& path, const FolderSizer::IsCancelled& isCancelled) {
        if (path == "/x/fast")
            return sized(10, 2);
        slowStarted = true;
        // Stands for a long walk: it only ends when the flag says so (or the test gives up).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!isCancelled() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        // Noted after the loop, so the test can tell an end by cancelling from an end by giving
        // up.
        slowSawCancel = isCancelled();
        // A walk that completes as the flag is set still answers; its result must be dropped.
        return sized(99, 9);
    };
    // The baseline keeps threads from elsewhere out of the count: one above it means that only the
    // slow walk is left.
    const std::size_t threadsBefore = OwnThread::liveThreads();
    CancelSource source;
    auto out = std::make_shared<std::optional<std::vector<ProjectArtifact>>>();
    spawn(measureInto({artifact("fast", {URL::fileURL("/x/fast", true)}),
                       artifact("slow", {URL::fileURL("/x/slow", true)})},
                      source.token(), walk, out),
          "test.measure");

    // The fast walk's thread has ended, so its result is queued here; let it arrive first.
    ASSERT_TRUE(waitUntil([&] { return slowStarted && OwnThread::liveThreads() <= threadsBefore + 1; }));
    ASSERT_TRUE(drainQueued(2));
    // One result is in, but the task must not finish while the slow walk is still out.
    EXPECT_FALSE(out->has_value());
    source.cancel();

    // The walk refers to locals of this test, so the test has to see the task finish before it
    // ends.
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }));
    EXPECT_TRUE(slowSawCancel);
    ASSERT_EQ((*out)->size(), 2u);
    EXPECT_EQ((**out)[0].bytes, 10);
    EXPECT_EQ((**out)[0].files, 2);
    // The slow walk did return 99 bytes in 9 files, but only after the cancel, so neither number
    // may appear. The fast result had arrived before and is kept.
    EXPECT_EQ((**out)[1].bytes, std::nullopt);
    EXPECT_EQ((**out)[1].files, std::nullopt);
}

} // namespace
} // namespace vf::test
