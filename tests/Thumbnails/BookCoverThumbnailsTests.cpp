#include "Thumbnails/BookCoverThumbnails.h"

#include <gtest/gtest.h>

#include <vector>

namespace vf {
namespace {

// A reader whose reads end when the test says so, in any order.
struct HeldReads {
    struct Read {
        std::string path;
        std::function<void(std::optional<QImage>)> done;
    };
    std::vector<Read> started;
    BookCoverThumbnails::Reader reader()
    {
        return [this](const std::string& path, int, std::function<void(std::optional<QImage>)> done) {
            started.push_back({path, std::move(done)});
        };
    }
    void finish(std::size_t index, bool succeed)
    {
        auto done = std::move(started[index].done);
        done(succeed ? std::optional<QImage>(QImage(4, 4, QImage::Format_RGB32)) : std::nullopt);
    }
};

TEST(BookCovers, TwoReadsRunAtOnceInTheOrderAskedAndCancelledOnesCallNothing)
{
    HeldReads reads;
    BookCoverThumbnails covers(reads.reader());
    std::vector<std::pair<std::int64_t, bool>> answered;
    const auto ask = [&](std::int64_t id, const char* path) {
        covers.request(id, path, 256, [&answered, id](std::optional<QImage> cover) {
            answered.emplace_back(id, cover.has_value());
        });
    };
    ask(1, "a.epub");
    ask(2, "b.cbz");
    ask(3, "c.cbr");
    ask(4, "d.epub");
    ASSERT_EQ(reads.started.size(), 2u) << "two reads at once";
    EXPECT_EQ(reads.started[1].path, "b.cbz");
    EXPECT_EQ(covers.waitingCount(), 2u);

    // Cancelling a waiting request removes it silently.
    covers.cancel(3);
    EXPECT_EQ(covers.waitingCount(), 1u);
    // A failed read answers with no picture and moves on to the next.
    reads.finish(1, false);
    ASSERT_EQ(reads.started.size(), 3u);
    EXPECT_EQ(reads.started[2].path, "d.epub");
    // A running read that is cancelled keeps its slot until it returns, then calls nothing.
    covers.cancel(1);
    ask(5, "e.cbt");
    EXPECT_EQ(reads.started.size(), 3u);
    reads.finish(0, true);
    ASSERT_EQ(reads.started.size(), 4u);
    reads.finish(2, true);
    reads.finish(3, true);
    EXPECT_EQ(answered, (std::vector<std::pair<std::int64_t, bool>> {{2, false}, {4, true}, {5, true}}));
    EXPECT_EQ(covers.activeCount(), 0u);
}

TEST(BookCovers, OnlyBooksWithCoversAreAskedAndTheDefaultReaderFails)
{
    for (const char* path : {"/x/a.epub", "/x/B.CBZ", "c.cbr", "d.cb7", "e.cbt"})
        EXPECT_TRUE(BookCoverThumbnails::hasCover(path)) << path;
    for (const char* path : {"/x/a.pdf", "/x.epub/b", ".epub", "a.zip", "epub"})
        EXPECT_FALSE(BookCoverThumbnails::hasCover(path)) << path;
    BookCoverThumbnails covers;
    std::optional<bool> got;
    covers.request(1, "a.epub", 64, [&got](std::optional<QImage> cover) { got = cover.has_value(); });
    EXPECT_EQ(got, false);
}

} // namespace
} // namespace vf
