// The preview panel opened on a folder of many files, beside the floor of a listing
// (getdents64 and one statx per entry, ListingFloor): the time from showing the folder in the
// panel until its outline holds every entry, and the longest the event loop did not turn
// meanwhile. The panel is the program's own (its host, session, listing and outline, reading
// through the application's preview listing), opened over a shown window as the pane's Space
// does. Rounds are interleaved (the order alternates); each figure is the median with min–max.
// Goal: at most 2 times the floor, and no stall over 50 ms.
//
//   PreviewPanelBench [rounds] [files]      e.g. PreviewPanelBench 5 50000
#include "ListingFloorTime.h"
#include "Browser/BrowserServices.h"
#include "FolderOfFiles.h"
#include "PaneBenchParts.h"
#include "PeerRatios.h"
#include "Previewing/PreviewCoordinator.h"
#include "Previewing/PreviewSession.h"
#include "PreviewingView/PreviewBrowserController.h"
#include "PreviewingView/PreviewOutlineModel.h"
#include "PreviewingView/PreviewPanelHost.h"
#include "StallWatch.h"
#include "WindowBenchApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdlib>

namespace {

using namespace vf;
using namespace vf::bench;

struct Figures {
    double wallMs = 0;
    double stallMs = 0;
};

Figures panel(BrowserServices& services, QWidget& window, const FileEntry& folder, std::size_t files)
{
    PreviewBrowserController::Services reach {
        services.preferences(), &services.clipboard(), services.mediaAnalysis(), {},
        services.directories().previewRead, services.copies(), {}};
    PreviewPanelHost host(std::move(reach));
    QCoreApplication::processEvents();
    StallWatch stalls;
    QElapsedTimer clock;
    clock.start();
    PreviewSession* session = host.session();
    session->show(folder, false, noApplications());
    if (!host.present(&window))
        std::abort();
    runUntil([&] {
        return !session->isLoading() && std::size_t(host.content()->outlineModel()->rowCount()) == files;
    });
    const Figures figures {double(clock.nsecsElapsed()) / 1e6, stalls.longestMs()};
    host.hide();
    QCoreApplication::processEvents();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    vf::bench::WindowBenchApplication app(argc, argv);
    const int rounds = std::max(argc > 1 ? std::atoi(argv[1]) : 5, 1);
    const std::size_t files = argc > 2 ? std::size_t(std::atol(argv[2])) : 50'000;

    const std::string root = makeRoot("vf-previewpanelbench");
    if (root.empty())
        return 1;
    const std::string folder = root + "/files";
    fillFolder(folder, files);
    listingFloorMs(folder);   // every round then reads a warm cache
    BrowserServices& shared = services(root);
    const std::optional<FileEntry> entry = FileEntry::fromURL(URL::fileURL(folder, true));
    if (!entry)
        return 1;
    QWidget window;
    window.resize(1000, 700);
    window.show();
    panel(shared, window, *entry, files);   // the first opening builds what later ones reuse

    std::vector<double> floors, panels, stallsMs;
    for (int round = 0; round < rounds; ++round) {
        Figures shown;
        double low = 0;
        for (int step = 0; step < 2; ++step) {
            if ((round + step) % 2 == 0)
                low = listingFloorMs(folder);
            else
                shown = panel(shared, window, *entry, files);
        }
        floors.push_back(low);
        panels.push_back(shown.wallMs);
        stallsMs.push_back(shown.stallMs);
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    std::printf("PreviewPanelBench: %zu files, %d interleaved rounds, median [min – max]\n", files, rounds);
    print("floor (getdents64 + statx)", floors, "ms");
    print("panel: outline complete", panels, "ms");
    print("panel: longest stall", stallsMs, "ms");
    report("panel beside the floor", panels, floors, "floor", 2.0);
    printLoad();
    std::vector<double> ratios;
    for (std::size_t i = 0; i < panels.size(); ++i)
        ratios.push_back(panels[i] / floors[i]);
    goal("panel / floor ≤ 2", median(ratios) <= 2.0);
    goal("panel stall ≤ 50 ms", statOf(stallsMs).max <= 50);
    removeRoot();
    return 0;
}
