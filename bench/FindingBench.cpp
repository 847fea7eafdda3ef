// Finding things among 100,000 files: the name scan behind a search (100 folders of 1,000 files,
// a tenth of the names not UTF-8), opening the command palette over a folder of 100,000 files
// (building its rows) and ranking them for one typed text. Each figure is the median of the
// rounds; the goals are printed with met or not met. The folders made go at the end.
//
//   FindingBench [rounds]
#include "BenchServices.h"

#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "FolderOfFiles.h"
#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ThrowAwayStores.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Palette/PaletteRanker.h"
#include "Queue/TransferQueue.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowPalette.h"
#include "WindowView/Pane.h"
#include "Index/FolderSearch.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace vf;

// Takes the values by copy, so sorting leaves the caller's round order alone. The vector must not
// be empty. With an even count it picks the upper of the two middle values: four rounds give index
// 2, the third smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A figure equal to its goal counts as met; missing one changes only the printed text, not the
// exit code.
void report(const char* what, double milliseconds, double goal)
{
    std::printf("%-58s %9.1f ms  goal ≤ %.0f ms: %s\n", what, milliseconds, goal,
                milliseconds <= goal ? "met" : "not met");
}

// Runs the event loop on the calling thread until the condition holds, because work queued to that
// thread would otherwise not advance. The condition is tested before the clock, so one that
// already holds succeeds at once; after the time limit the result is false.
template<class F>
bool waitFor(F done, int milliseconds = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is read when the application object is constructed, so it must be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThrowAwayStores::allow();
    ThrowAwayStores::postOn([]() -> NotificationCenter& { return NotificationCenter::shared(); });
    // Text that is not a number reads as 0 and is raised to 1, so each median has at least one
    // value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // mkdtemp writes the final name over the X's, hence a writable array.
    char pattern[] = "/tmp/vf-finding-XXXXXX";
    const std::string root = ::mkdtemp(pattern);

    // 100 folders of 1,000 files; every tenth name carries a byte that is not UTF-8.
    const std::string tree = root + "/tree";
    ::mkdir(tree.c_str(), 0755);
    // Each folder gets 900 plain names and 100 odd ones, 1,000 in all. fillFolder also makes the
    // folder, so it has to run before the odd files are opened.
    for (int folder = 0; folder < 100; ++folder) {
        const std::string path = tree + "/folder" + std::to_string(folder);
        bench::fillFolder(path, 900);
        for (int odd = 0; odd < 100; ++odd) {
            // The literal ends right after the escape; a digit following inside it would be read
            // as part of the hex number.
            const std::string name = path + "/odd\xff" + std::to_string(odd) + ".bin";
            ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
    }
    const std::string flat = root + "/flat";
    bench::fillFolder(flat, 100000);

    std::vector<double> scans;
    std::int64_t found = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        // A new search each round makes the time cover the whole scan as well as the query.
        auto scan = std::make_shared<FolderSearch>(tree, std::nullopt);
        scan->start();
        while (!scan->isFinished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // In each folder the names containing this text are those numbered 12 and 120 to 129,
        // which is 11, or 1,100 over the tree.
        const IndexSearch::Understood result = scan->search(QStringLiteral("file12"));
        scans.push_back(double(clock.nsecsElapsed()) / 1e6);
        found = result.total;
    }
    std::printf("name scan of 100,000 files found %lld matches of \"file12\"\n", static_cast<long long>(found));
    report("search: direct scan and name search of 100,000 files (off the main thread)", median(scans), 1000);

    bench::BenchServices assembled(root);
    BrowserServices& services = assembled.services();
    {
        BrowserWindowController window(URL::fileURL(flat, true), std::nullopt, std::nullopt, services);
        window.page().showWindow();
        BrowserViewController& browser = window.pane().browser();
        // Waits for the full row count, so that the palette is not timed over a partial listing.
        if (!waitFor([&] { return browser.loading().isLoaded && !browser.loading().hasPartialListing
                                  && browser.model().rowCount() == 100000; })) {
            std::printf("the folder of 100,000 files did not load\n");
            std::filesystem::remove_all(root);
            return 1;
        }
        std::vector<double> builds;
        std::vector<double> ranks;
        std::size_t rows = 0;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer clock;
            clock.start();
            std::vector<PaletteItem> items = window.palette().paletteItems();
            builds.push_back(double(clock.nsecsElapsed()) / 1e6);
            // The count is taken before the rows are moved into the ranker.
            rows = items.size();
            PaletteRanker ranker;
            ranker.source = std::move(items);
            // Restarted here so that handing over the rows is not counted as ranking.
            clock.restart();
            ranker.rank(QStringLiteral("file9999"));
            ranks.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("palette rows over a folder of 100,000 files: %zu\n", rows);
        report("palette: building the rows of a 100,000-file folder", median(builds), 300);
        report("palette: ranking them for one typed text", median(ranks), 100);
    }
    // The window's block has ended, so the window is gone before its folder is deleted.
    std::filesystem::remove_all(root);
    return 0;
}
