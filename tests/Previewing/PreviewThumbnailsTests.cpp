#include "Containers/ContainerStore.h"
#include "Previewing/PreviewThumbnails.h"
#include "Thumbnails/FileThumbnails.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>

namespace vf {
namespace {

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

// A generator the test answers by hand.
struct Generations {
    struct Started {
        FileThumbnails::Request request;
        FileThumbnails::Handler handler;
    };
    std::vector<Started> started;

    FileThumbnails::Generate generate()
    {
        return [this](const FileThumbnails::Request& request, std::shared_ptr<std::atomic_bool>,
                      FileThumbnails::Handler handler) { started.push_back({request, std::move(handler)}); };
    }
};

class PreviewThumbnailsTest : public ::testing::Test {
protected:
    FileEntry file(const std::string& name)
    {
        tree.file(name, "x");
        return *FileEntry::fromURL(URL::fileURL(tree.path(name)));
    }

    // The owners are the addresses of cells; any distinct addresses serve.
    std::array<int, 12> cells {};
    test::TempTree tree;
    ContainerStore containers;
    Generations generations;
    FileThumbnails service {{1 << 30, 100, false}, 4, CopyProviders(), containers, generations.generate()};
    PreviewThumbnails queue {service};
};

// Nine cells ask: eight requests go to the service and the ninth waits; it goes out as soon as a
// slot frees, whether by an answer or a cell leaving the view.
TEST_F(PreviewThumbnailsTest, NineCellsHandEightRequestsToTheService)
{
    std::map<int, int> images;
    for (int i = 0; i < 9; ++i)
        queue.request(file("p" + std::to_string(i) + ".jpg"), 64, 1, &cells[i], [&images, i](const QImage&) { ++images[i]; });
    EXPECT_EQ(service.pendingCount(), 8u);
    EXPECT_EQ(queue.activeCount(), 8u);
    EXPECT_EQ(queue.pendingCount(), 1u);

    ASSERT_FALSE(generations.started.empty());
    generations.started[0].handler(picture(64, 64), false);
    ASSERT_TRUE(test::waitUntil([&] { return queue.pendingCount() == 0; }));
    EXPECT_EQ(images[0], 1);
    EXPECT_EQ(queue.activeCount(), 8u) << "the ninth took the freed slot";
    EXPECT_EQ(service.pendingCount(), 8u);

    queue.cancel(&cells[1]);
    EXPECT_EQ(queue.activeCount(), 7u);
    EXPECT_EQ(service.pendingCount(), 7u) << "a cell that left withdraws its ticket";
}

// A second request of one owner replaces the first, waiting or with the service: only the second
// ever calls back.
TEST_F(PreviewThumbnailsTest, ASecondRequestOfAnOwnerReplacesItsFirst)
{
    for (const bool firstWaits : {false, true}) {
        SCOPED_TRACE(firstWaits);
        const std::string prefix = firstWaits ? "w" : "a";
        // Eight other cells fill the slots, so the owner's first request waits.
        if (firstWaits) {
            for (std::size_t i = 1; i < 9; ++i)
                queue.request(file(prefix + std::to_string(i) + ".jpg"), 64, 1, &cells[i], [](const QImage&) {});
        }
        int first = 0, second = 0;
        queue.request(file(prefix + "first.jpg"), 64, 1, &cells[0], [&](const QImage&) { ++first; });
        queue.request(file(prefix + "second.jpg"), 64, 1, &cells[0], [&](const QImage&) { ++second; });
        EXPECT_EQ(queue.pendingCount() + queue.activeCount(), firstWaits ? 9u : 1u);
        // The service holds the eight other cells' requests, or the second alone: a first one
        // that reached it was withdrawn there.
        EXPECT_EQ(service.pendingCount(), firstWaits ? 8u : 1u);
        ASSERT_TRUE(test::waitUntil([&] {
            for (std::size_t i = 0; i < generations.started.size(); ++i) {
                if (FileThumbnails::Handler handler = std::exchange(generations.started[i].handler, {}))
                    handler(picture(64, 64), false);
            }
            return second == 1;
        }));
        EXPECT_EQ(first, 0);
        // A waiting first request never reached the service; one with it was withdrawn.
        for (const Generations::Started& started : generations.started) {
            if (firstWaits) {
                EXPECT_NE(started.request.entry.name(), prefix + "first.jpg");
            }
        }
        generations.started.clear();
    }
}

// Withdrawing everything and closing make no callback; a request after closing is ignored, and
// so is one for a folder.
TEST_F(PreviewThumbnailsTest, CancelAllAndCloseStayQuiet)
{
    int images = 0;
    queue.request(file("a.jpg"), 64, 1, &cells[0], [&](const QImage&) { ++images; });
    queue.request(file("b.jpg"), 64, 1, &cells[1], [&](const QImage&) { ++images; });
    ASSERT_EQ(service.pendingCount(), 2u);
    queue.cancelAll();
    EXPECT_EQ(service.pendingCount(), 0u);
    for (auto& started : generations.started)
        started.handler(picture(64, 64), false);

    tree.folder("box");
    queue.request(*FileEntry::fromURL(URL::fileURL(tree.path("box"), true)), 64, 1, &cells[2],
                  [&](const QImage&) { ++images; });
    EXPECT_EQ(queue.activeCount() + queue.pendingCount(), 0u) << "a folder has no thumbnail to wait for";
    queue.close();
    queue.request(file("c.jpg"), 64, 1, &cells[3], [&](const QImage&) { ++images; });
    EXPECT_EQ(queue.activeCount() + queue.pendingCount(), 0u);
    EXPECT_EQ(service.pendingCount(), 0u);
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_EQ(images, 0);
}

// A picture the service holds already answers at once and frees its slot in the same turn, so
// all nine cells are served while eight slots stay free for others.
TEST_F(PreviewThumbnailsTest, CachedAnswersFreeTheirSlotAtOnce)
{
    std::vector<FileEntry> files;
    for (int i = 0; i < 9; ++i)
        files.push_back(file("c" + std::to_string(i) + ".jpg"));
    int finished = 0;
    for (const FileEntry& entry : files)
        service.request(entry, 64, 1, [&] { ++finished; }, [](const QImage&) {});
    // The service makes four at a time: each answered one lets the next start.
    ASSERT_TRUE(test::waitUntil([&] {
        for (std::size_t i = 0; i < generations.started.size(); ++i) {
            if (FileThumbnails::Handler handler = std::exchange(generations.started[i].handler, {}))
                handler(picture(64, 64), false);
        }
        return finished == 9;
    }));
    int images = 0;
    for (int i = 0; i < 9; ++i)
        queue.request(files[std::size_t(i)], 64, 1, &cells[std::size_t(i)], [&](const QImage&) { ++images; });
    EXPECT_EQ(images, 9);
    EXPECT_EQ(queue.activeCount() + queue.pendingCount(), 0u);
}

} // namespace
} // namespace vf
