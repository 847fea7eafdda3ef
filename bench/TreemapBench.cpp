// Lays out 1,000, 10,000 and 100,000 items beside std::sort of the same sizes (the floor every
// squarified layout pays), and paints one frame of a transition between two 2,000-item folders
// offscreen. Sizes are drawn from the sizes of a real home folder. Rounds are interleaved; each
// figure is the median with its range.
#include "TreemapView/TreemapView.h"
#include "Views/Treemap.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace vf;

constexpr int rounds = 7;

double millis(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

double processCpuMillis()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct Figure {
    std::vector<double> values;
    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

// Regular file sizes under the home folder (at most 200,000), the pool the items are drawn from.
std::vector<std::int64_t> homeSizes()
{
    std::vector<std::int64_t> sizes;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path home = QDir::homePath().toStdString();
    fs::recursive_directory_iterator it(home, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator() && sizes.size() < 200000; it.increment(error)) {
        std::error_code statError;
        if (it->is_regular_file(statError) && !it->is_symlink(statError)) {
            const auto size = it->file_size(statError);
            if (!statError)
                sizes.push_back(std::int64_t(size));
        }
    }
    if (sizes.size() < 100) {
        // A nearly empty home: a log-normal spread like a typical one.
        std::mt19937_64 random(7);
        std::lognormal_distribution<double> spread(8.5, 2.8);
        sizes.clear();
        for (int i = 0; i < 100000; ++i)
            sizes.push_back(std::int64_t(spread(random)));
    }
    return sizes;
}

std::vector<TreemapItem> itemsOf(const std::vector<std::int64_t>& pool, std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::vector<TreemapItem> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        items[i].url = URL::fileURL("/bench/item" + std::to_string(i));
        items[i].name = QStringLiteral("item%1").arg(i);
        items[i].bytes = pool[pick(random)];
        items[i].isFolder = i % 9 == 0;
    }
    return items;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<std::int64_t> pool = homeSizes();
    std::printf("size pool: %zu files from %s\n", pool.size(), qPrintable(QDir::homePath()));

    const QRectF rect(8, 8, 1184, 784);
    bool allMet = true;
    for (std::size_t count : {std::size_t(1000), std::size_t(10000), std::size_t(100000)}) {
        const std::vector<TreemapItem> items = itemsOf(pool, count, count);
        std::vector<std::int64_t> sizes;
        for (const TreemapItem& item : items)
            sizes.push_back(*item.bytes);
        Figure layout, sort, ratio;
        std::size_t tileCount = 0;
        for (int round = 0; round < rounds; ++round) {
            const double l = millis([&] { tileCount = Treemap::tiles(items, rect, 884, 300).size(); });
            const double s = millis([&] {
                std::vector<std::int64_t> copy = sizes;
                std::stable_sort(copy.begin(), copy.end(), std::greater<>());
            });
            layout.values.push_back(l);
            sort.values.push_back(s);
            ratio.values.push_back(l / s);
        }
        const bool met = ratio.median() <= 5;
        allMet = allMet && met;
        std::printf("%6zu items -> %zu tiles: layout %.3f ms (%.3f-%.3f), sort %.3f ms (%.3f-%.3f), "
                    "layout / sort %.2f (%.2f-%.2f); goal <= 5: %s\n",
                    count, tileCount, layout.median(), layout.min(), layout.max(), sort.median(), sort.min(),
                    sort.max(), ratio.median(), ratio.min(), ratio.max(), met ? "met" : "not met");
    }

    // One frame half way through a transition between two folders of 2,000 items with shared keys.
    TreemapView view {CopyProviders()};
    double now = 0;
    view.clock = [&now] { return now; };
    view.resize(1200, 800);
    view.show();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    Figure paint, cpu;
    std::size_t records = 0;
    for (int round = 0; round < rounds; ++round) {
        view.setItems(itemsOf(pool, 2000, 100 + round), false);
        view.setItems(itemsOf(pool, 2000, 200 + round), true);
        now += TreemapView::duration / 2;
        records = view.drawn().size();
        const double cpuBefore = processCpuMillis();
        paint.values.push_back(millis([&] {
            QPainter painter(&frame);
            view.render(&painter);
        }));
        cpu.values.push_back(processCpuMillis() - cpuBefore);
        now += 1;
    }
    const bool paintMet = paint.median() <= 8;
    allMet = allMet && paintMet;
    // The raster engine hands large fills to its thread pool: on a loaded machine the wall time is
    // mostly waiting for those threads, so the CPU time of all threads is printed beside it.
    std::printf("transition frame, 2,000 items (%zu drawn records): %.2f ms (%.2f-%.2f), CPU %.2f ms (%.2f-%.2f), "
                "load average %.1f; goal <= 8 ms: %s\n",
                records, paint.median(), paint.min(), paint.max(), cpu.median(), cpu.min(), cpu.max(), loadAverage(),
                paintMet ? "met" : "not met");
    std::printf("all goals: %s\n", allMet ? "met" : "not met");
    return 0;
}
