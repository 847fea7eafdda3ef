#include "Index/ParallelWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vf::test {
namespace {

// Node n of a complete tree with `fanOut` children each has children n * fanOut + 1 ... + fanOut.
struct Tree {
    int fanOut = 0;
    int nodes = 0;
};

std::vector<int> visitCounts(const Tree& tree, int workers, std::vector<int> roots)
{
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(tree.nodes));
    ParallelWalk<int> walk(std::move(roots));
    std::vector<std::thread> threads;
    for (int n = 0; n < workers; ++n)
        threads.emplace_back([&] {
            walk.work(workers, [&](int node, std::vector<int>& below) {
                ++seen[static_cast<std::size_t>(node)];
                for (int child = node * tree.fanOut + 1; child <= node * tree.fanOut + tree.fanOut; ++child)
                    if (child < tree.nodes)
                        below.push_back(child);
                return true;
            });
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int> counts;
    for (const std::atomic<int>& count : seen)
        counts.push_back(count.load());
    return counts;
}

TEST(ParallelWalkTest, EveryJobIsVisitedOnceAndTheWalkEnds)
{
    struct Case {
        Tree tree;
        int workers;
        std::vector<int> roots;
    };
    const Case cases[] = {
        {{3, 5'000}, 8, {0}},       // a bushy tree: jobs are handed between workers
        {{1, 2'000}, 8, {0}},       // a chain: one job at a time, the others wait to the end
        {{2, 1}, 4, {0}},           // a single folder
        {{4, 3'000}, 1, {0}},       // one worker alone
        {{2, 3'000}, 3, {2, 1}},    // several starting jobs: all but node 0
        {{2, 10}, 4, {}},           // nothing to do
    };
    for (const Case& c : cases) {
        const std::vector<int> counts = visitCounts(c.tree, c.workers, c.roots);
        for (int node = 0; node < c.tree.nodes; ++node) {
            // Once when a root is the node or above it, else never.
            bool reachable = false;
            for (int at = node;; at = (at - 1) / c.tree.fanOut) {
                reachable = reachable || std::find(c.roots.begin(), c.roots.end(), at) != c.roots.end();
                if (at == 0)
                    break;
            }
            ASSERT_EQ(counts[static_cast<std::size_t>(node)], reachable ? 1 : 0)
                << "node " << node << ", fan-out " << c.tree.fanOut << ", " << c.workers << " workers";
        }
    }
}

TEST(ParallelWalkTest, AVisitThatSaysStopEndsEveryWorker)
{
    // A job that says stop ends the walk: no worker starts many jobs after it, none hangs.
    ParallelWalk<int> walk({0});
    std::atomic<int> visited = 0;
    std::atomic<int> afterStop = 0;
    std::atomic<bool> stopped = false;
    std::vector<std::thread> threads;
    for (int n = 0; n < 6; ++n)
        threads.emplace_back([&] {
            bool saidStop = false;
            walk.work(6, [&](int node, std::vector<int>& below) {
                if (stopped)
                    ++afterStop;
                if (++visited == 500) {
                    saidStop = true;
                    return false;
                }
                // A worker goes down its own stack: the numbers would outgrow an int within a
                // few dozen levels, and only how many jobs there are matters here.
                for (int child = 0; child < 3; ++child)
                    below.push_back(node % 1'000'000 * 3 + child + 1);
                return true;
            });
            // Counted from when the walk has taken the stop, not from the visit that asked for
            // it: a thread paused in between lets the others go on meanwhile, as it should.
            if (saidStop)
                stopped = true;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GE(visited.load(), 500);
    // Each other worker may begin at most the job it was taking as the stop came.
    EXPECT_LE(afterStop.load(), 5);
}

TEST(ParallelWalkTest, StopFromOutsideWakesWaitingWorkers)
{
    // One worker holds the only job until the walk is stopped from outside; the others wait for
    // work and must wake and end, and what the job found below it is not visited.
    ParallelWalk<int> walk({0});
    std::atomic<bool> holding = false;
    std::atomic<bool> release = false;
    std::atomic<int> visited = 0;
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n)
        threads.emplace_back([&] {
            walk.work(4, [&](int node, std::vector<int>& below) {
                ++visited;
                holding = true;
                while (!release)
                    std::this_thread::yield();
                below = {node + 1, node + 2, node + 3};
                return true;
            });
        });
    while (!holding)
        std::this_thread::yield();
    walk.stop();
    release = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(visited.load(), 1);
}

TEST(ParallelWalkTest, AWorkerHeldUpLeavesItsJobsToTheOthers)
{
    // The first job finds 100 more; whoever visits the last of them is held up (as by a busy
    // machine) until every other one was visited. They sit on the stack of the held-up worker's
    // own, or of whoever found them: the others must take them over, not wait for it.
    constexpr int found = 100;
    ParallelWalk<int> walk({0});
    std::atomic<int> visited = 0;
    std::atomic<bool> otherwiseDone = false;
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n)
        threads.emplace_back([&] {
            walk.work(4, [&](int node, std::vector<int>& below) {
                if (node == 0) {
                    for (int child = 1; child <= found; ++child)
                        below.push_back(child);
                } else if (node == found) {
                    // Bounded, so that a walk that leaves them waiting fails instead of hanging.
                    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (visited.load() < found && std::chrono::steady_clock::now() < limit)
                        std::this_thread::yield();
                    otherwiseDone = visited.load() == found;
                }
                ++visited;
                return true;
            });
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(otherwiseDone.load());
    EXPECT_EQ(visited.load(), found + 1);
}

} // namespace
} // namespace vf::test
