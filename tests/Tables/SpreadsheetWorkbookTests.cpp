/*
 * Checks that a workbook runs its page reads one at a time and drops a cancelled request before
 * reading, using a probe subclass that counts the calls inside readPage while two threads ask for
 * pages.
 */
#include "Tables/SpreadsheetWorkbook.h"

#include "Platform/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace vf {
namespace {

// Holds each read open until a second read joins it or a deadline passes.
class OverlapProbe final : public SpreadsheetWorkbook {
public:
    OverlapProbe() : SpreadsheetWorkbook({QStringLiteral("Sheet")}) {}

    std::atomic<int> reads = 0;
    std::atomic<int> mostAtOnce = 0;

private:
    WorkbookPage readPage(int, int page, const CancelToken&) override
    {
        std::unique_lock lock(m_mutex);
        ++reads;
        ++m_inside;
        mostAtOnce = std::max(mostAtOnce.load(), m_inside);
        m_changed.notify_all();
        // Waiting releases the mutex, so a second read could enter and raise m_inside to 2. When
        // reads are serialised, each waits out its 300 ms alone.
        m_changed.wait_for(lock, std::chrono::milliseconds(300), [this] { return m_inside > 1; });
        --m_inside;
        WorkbookPage result;
        // Page 0 alone claims a successor, so the caller can tell which result it received.
        result.hasMore = page == 0;
        return result;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_inside = 0;
};

TEST(SpreadsheetWorkbookTests, PageReadsOfOneWorkbookNeverOverlap)
{
    OverlapProbe book;
    std::thread other([&] { book.page(0, 1); });
    const WorkbookPage first = book.page(0, 0);
    other.join();
    EXPECT_EQ(book.reads, 2);
    EXPECT_EQ(book.mostAtOnce, 1);
    EXPECT_TRUE(first.hasMore);
}

TEST(SpreadsheetWorkbookTests, ACancelledRequestReadsNothing)
{
    OverlapProbe book;
    CancelSource source;
    source.cancel();
    EXPECT_THROW(book.page(0, 0, source.token()), Cancelled);
    EXPECT_EQ(book.reads, 0);
    EXPECT_EQ(book.sheetNames(), QStringList {"Sheet"});
}

} // namespace
} // namespace vf
