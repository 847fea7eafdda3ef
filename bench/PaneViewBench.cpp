// Loads a folder of 100,000 files into a pane view, from load() to the last row applied, and
// times the bare DirectoryLoader stream of the same folder in the same run; prints the ratio.
#include "BrowserView/BrowserViewController.h"
#include "ListingFixture.h"
#include "Model/DirectoryLoader.h"
#include "Platform/Spawn.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vf::bench;

void BM_DirectoryLoaderStream(benchmark::State& state)
{
    streamFolder(state);
}

void BM_PaneLoad(benchmark::State& state)
{
    auto defaults = std::make_shared<vf::UserDefaults>(QString::fromStdString(root() + "/defaults"));
    vf::Prefs prefs(defaults, QStringLiteral("vf.paneview.bench"));
    int rows = 0;
    for (auto _ : state) {
        vf::BrowserViewController pane(vf::DirectoryReader(vf::CopyProviders()), prefs, nullptr, noApplications());
        pane.view()->resize(1000, 700);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (pane.loading().isLoaded && !pane.loading().hasPartialListing)
                loop.quit();
        });
        poll.start(1);
        pane.load(vf::URL::fileURL(listedFolder(), true));
        loop.exec();
        rows = pane.model().rowCount();
    }
    if (rows != int(kFiles))
        state.SkipWithError("the pane shows a different number of rows");
}

BENCHMARK(BM_DirectoryLoaderStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaneLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    makeFolder();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto loader = reporter.seconds.find("BM_DirectoryLoaderStream");
    const auto pane = reporter.seconds.find("BM_PaneLoad");
    if (loader != reporter.seconds.end() && pane != reporter.seconds.end() && loader->second > 0)
        std::cout << "pane load to last row / bare DirectoryLoader = " << pane->second / loader->second << "\n";
    removeFolder();
    benchmark::Shutdown();
    return 0;
}
