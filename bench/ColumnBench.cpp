// A column of the column browser over a folder of many files, beside the list mode of a pane on
// the same folder and the floor of a listing (getdents64 and one statx per entry, ListingFloor):
// the time until the complete listing is shown and the longest the event loop did not turn.
// Rounds are interleaved (the order rotates); each figure is the median with min–max. Goal: the
// column takes at most 1.1 times the list mode, and stalls no longer than it nor than 12 ms.
//
//   ColumnBench [rounds] [files]      e.g. ColumnBench 5 100000
#include "ListingFloorTime.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneReads.h"
#include "ColumnView/ColumnBrowserViewController.h"
#include "FolderOfFiles.h"
#include "PaneBenchParts.h"
#include "Platform/ThrowAwayStores.h"
#include "WindowBenchApplication.h"

#include <QApplication>
#include <QProcess>

#include <cstdlib>

namespace {

using namespace vf;
using namespace vf::bench;

std::string g_root;

struct Figures {
    double wallMs = 0;
    double stallMs = 0;
};

Figures listMode(const std::string& folder, std::size_t files)
{
    auto pane = std::make_unique<BrowserViewController>(services(g_root), nullptr, noApplications());
    pane->view()->resize(1000, 700);
    pane->view()->show();
    QCoreApplication::processEvents();
    StallWatch stalls;
    QElapsedTimer clock;
    clock.start();
    pane->reads().load(URL::fileURL(folder, true));
    runUntil([&] {
        return pane->loading().isLoaded && !pane->loading().hasPartialListing
               && std::size_t(pane->model().rowCount()) == files;
    });
    return {double(clock.nsecsElapsed()) / 1e6, stalls.longestMs()};
}

// The folder opens as the second column, as selecting it in the first one does.
Figures column(const std::string& folder, std::size_t files)
{
    ColumnBrowserViewController columns(services(g_root), nullptr);
    columns.applicationFolders = noApplications();
    columns.view()->resize(1000, 700);
    columns.view()->show();
    const URL url = URL::fileURL(folder, true);
    FileCollectionContent root;
    root.directory = url.deletingLastPathComponent();
    root.entries = {FileEntry(url, url.lastPathComponent(), true, false, false, false, false, 0, std::nullopt,
                              std::nullopt, std::nullopt, QString(), std::nullopt, std::nullopt)};
    FileCollectionMetadata metadata;
    metadata.sortedBy = BrowserOrdering::Snapshot {};
    columns.apply(root, metadata, false);
    QCoreApplication::processEvents();
    StallWatch stalls;
    QElapsedTimer clock;
    clock.start();
    columns.panes().front()->select({url}, false);
    runUntil([&] {
        const auto& panes = columns.panes();
        return panes.size() == 2 && panes[1]->isLoaded() && !panes[1]->hasPartialListing()
               && panes[1]->entries().size() == files;
    });
    return {double(clock.nsecsElapsed()) / 1e6, stalls.longestMs()};
}

} // namespace

int main(int argc, char** argv)
{
    vf::bench::WindowBenchApplication app(argc, argv);
    const int rounds = std::max(argc > 1 ? std::atoi(argv[1]) : 3, 1);
    const std::size_t files = argc > 2 ? std::size_t(std::atol(argv[2])) : 100'000;

    g_root = makeRoot("vf-columnbench");
    if (g_root.empty())
        return 1;
    const std::string folder = g_root + "/files";
    fillFolder(folder, files);
    listingFloorMs(folder);   // every round then reads a warm cache

    std::vector<double> floors, lists, columnsMs, ratios, listStalls, columnStalls;
    for (int round = 0; round < rounds; ++round) {
        Figures list, col;
        double low = 0;
        for (int step = 0; step < 3; ++step) {
            switch ((round + step) % 3) {
            case 0:
                low = listingFloorMs(folder);
                break;
            case 1:
                list = listMode(folder, files);
                break;
            default:
                col = column(folder, files);
                break;
            }
        }
        floors.push_back(low);
        lists.push_back(list.wallMs);
        columnsMs.push_back(col.wallMs);
        ratios.push_back(col.wallMs / list.wallMs);
        listStalls.push_back(list.stallMs);
        columnStalls.push_back(col.stallMs);
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    std::printf("ColumnBench: %zu files, %d interleaved rounds, median [min – max]\n", files, rounds);
    print("floor (getdents64 + statx)", floors, "ms");
    print("list mode: complete listing", lists, "ms");
    print("column: complete listing", columnsMs, "ms");
    print("column / list mode", ratios, "x ");
    print("list mode: longest stall", listStalls, "ms");
    print("column: longest stall", columnStalls, "ms");
    goal("column / list mode ≤ 1.1", statOf(ratios).median <= 1.1);
    goal("column stall ≤ list mode stall", statOf(columnStalls).median <= statOf(listStalls).median);
    goal("column stall ≤ 12 ms", statOf(columnStalls).median <= 12);
    removeRoot();
    return 0;
}
