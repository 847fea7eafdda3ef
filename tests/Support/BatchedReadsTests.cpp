#include "Support/BatchedReads.h"
#include "Support/OwnThread.h"

#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <semaphore>

using namespace vf;
using namespace std::chrono_literals;

namespace {

// Reads each path's length; records the batches and can hold them back until released.
struct Reader {
    std::mutex mutex;
    std::vector<std::vector<std::string>> batches;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::counting_semaphore<64> gate{0};
    bool gated = false;

    BatchedReads<int>::Read read()
    {
        return [this](std::vector<std::string> paths) {
            {
                std::lock_guard lock(mutex);
                batches.push_back(paths);
            }
            const int now = ++running;
            int seen = mostAtOnce;
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
            }
            if (gated)
                gate.acquire();
            --running;
            BatchedReads<int>::Results out;
            for (const auto& p : paths) {
                if (p.find("missing") == std::string::npos)
                    out[p] = static_cast<int>(p.size());
            }
            return out;
        };
    }
    std::size_t batchCount()
    {
        std::lock_guard lock(mutex);
        return batches.size();
    }
};

// Disk keys by the first path component: /a/... and /b/... are different disks.
std::string firstComponent(std::string_view path)
{
    return std::string(path.substr(0, path.find('/', 1)));
}

} // namespace

TEST(BatchedReads, SamePathTwiceIsReadAndReportedOnce)
{
    Reader reader;
    std::vector<BatchedReads<int>::Results> arrived;
    BatchedReads<int> reads(reader.read(), [&](auto r) { arrived.push_back(r); }, firstComponent);
    reads.request("/a/x");
    reads.request("/a/x");
    reads.request("/a/missing");
    test::runTask(reads.settled());
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0], (BatchedReads<int>::Results{{"/a/x", 4}}));
    ASSERT_EQ(reader.batches.size(), 1u);
    EXPECT_EQ(reader.batches[0], (std::vector<std::string>{"/a/x", "/a/missing"}));

    reads.request("/a/x");   // delivered: a new request reads it again
    test::runTask(reads.settled());
    EXPECT_EQ(arrived.size(), 2u);
}

TEST(BatchedReads, DisksAreReadInParallelAndOneDiskInOneBatch)
{
    Reader reader;
    reader.gated = true;
    int deliveries = 0;
    BatchedReads<int> reads(reader.read(), [&](auto) { ++deliveries; }, firstComponent);
    reads.request("/a/1");
    reads.request("/b/1");
    reads.request("/a/2");
    EXPECT_FALSE(reads.isUnderWay("/a/1"));   // only waiting until the collection runs
    ASSERT_TRUE(test::waitUntil([&] { return reader.running == 2; }));
    EXPECT_TRUE(reads.isUnderWay("/a/1"));
    EXPECT_EQ(reader.mostAtOnce, 2);

    // A request for a busy disk waits for the next batch, started right after the delivery.
    reads.request("/a/3");
    // A collection runs two turns of this thread's loop after the request.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(reads.isUnderWay("/a/3"));
    EXPECT_EQ(reader.batchCount(), 2u);
    reader.gate.release(3);
    test::runTask(reads.settled());
    EXPECT_EQ(deliveries, 3);
    ASSERT_EQ(reader.batches.size(), 3u);
    EXPECT_EQ(reader.batches[2], std::vector<std::string>{"/a/3"});
    const auto firstA = std::find_if(reader.batches.begin(), reader.batches.end(),
                                     [](const auto& batch) { return batch.front() == "/a/1"; });
    ASSERT_NE(firstA, reader.batches.end());
    EXPECT_EQ(*firstA, (std::vector<std::string>{"/a/1", "/a/2"}));
}

TEST(BatchedReads, SettledReturnsAtOnceWhenIdleAndForGivenPaths)
{
    Reader reader;
    reader.gated = true;
    BatchedReads<int> reads(reader.read(), [](auto) {}, firstComponent);
    test::runTask(reads.settled(), 1s);   // nothing requested

    reads.request("/a/1");
    reads.request("/b/1");
    ASSERT_TRUE(test::waitUntil([&] { return reader.running == 2; }));
    // /b/1 may be released alone: waiting for /a paths must not need it.
    reader.gate.release(1);
    ASSERT_TRUE(test::waitUntil([&] { return reader.running == 1; }));
    reader.gate.release(1);
    test::runTask(reads.settled({"/a/1", "/b/1"}));
    EXPECT_FALSE(reads.isUnderWay("/a/1"));
}

TEST(BatchedReads, ABatchThatOutlivesItsOwnerIsDropped)
{
    Reader reader;
    reader.gated = true;
    int deliveries = 0;
    auto reads = std::make_unique<BatchedReads<int>>(reader.read(), [&](auto) { ++deliveries; }, firstComponent);
    reads->request("/a/1");
    ASSERT_TRUE(test::waitUntil([&] { return reader.running == 1; }));
    reads.reset();
    reader.gate.release(1);
    ASSERT_TRUE(test::waitUntil([&] { return reader.running == 0; }));
    // The batch's answer leaves its thread before the thread ends, and its delivery is queued here.
    ASSERT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0; }));
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(deliveries, 0);
}
