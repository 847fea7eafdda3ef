// Switching a pane that shows a huge folder between its view modes, and the folder's changes in
// each mode: what each step holds the GUI thread for. One round per run, so that two builds are
// measured interleaved run by run; each figure is the step's wall time on the GUI thread, from the
// call until the event loop has nothing left to do, with the GUI thread's processor time beside it.
// For the folder's changes, the longest the event loop did not turn until the rows show it.
//
//   ViewSwitchBench [files]                          default 1,000,000
//   VIEWSWITCH_FOLDER=/tmp/x ViewSwitchBench ...     keeps the folder in /tmp/x between runs
//   VIEWSWITCH_MODES=columns ViewSwitchBench ...     only the modes named (icons, gallery, columns)
//
// Interleaved against another build, five rounds, medians with min–max:
//   for i in 1 2 3 4 5; do base/ViewSwitchBench N; new/ViewSwitchBench N; done
// and compare the lines of the same step.
#include "BrowserView/BrowserViewController.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneReads.h"
#include "FolderOfFiles.h"
#include "PaneBenchParts.h"
#include "Platform/ThrowAwayStores.h"
#include "Prefs/BrowserViewMode.h"
#include "WindowBenchApplication.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vf;
using namespace vf::bench;

void timed(const std::string& what, const std::function<void()>& step)
{
    QElapsedTimer clock;
    const double cpu = threadCpuMs();
    clock.start();
    step();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    std::printf("  %-40s %10.1f ms wall %10.1f ms cpu\n", what.c_str(), double(clock.nsecsElapsed()) / 1e6,
                threadCpuMs() - cpu);
    std::fflush(stdout);
}

// The folder changes on disk; the pane's watcher reports it. Until the rows show `rows`.
void change(BrowserViewController& pane, const std::string& what, int rows, const std::function<void()>& onDisk)
{
    StallWatch stalls;
    QElapsedTimer clock;
    const double cpu = threadCpuMs();
    clock.start();
    onDisk();
    runUntil([&] { return pane.model().rowCount() == rows && !pane.loading().reads().task(); });
    std::printf("  %-40s %10.1f ms wall %10.1f ms cpu, longest stall %8.1f ms\n", what.c_str(),
                double(clock.nsecsElapsed()) / 1e6, threadCpuMs() - cpu, stalls.longestMs());
    std::fflush(stdout);
}

void touch(const std::string& path)
{
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

} // namespace

int main(int argc, char** argv)
{
    vf::bench::WindowBenchApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 1'000'000;

    const std::string root = keptOrFreshRoot("VIEWSWITCH_FOLDER", "vf-viewswitch");
    if (root.empty())
        return 1;
    const std::string folder = root + "/files" + std::to_string(files);
    keepOrFillFolder(folder, std::size_t(files));

    auto pane = std::make_unique<BrowserViewController>(services(root), nullptr, noApplications());
    pane->view()->resize(1000, 700);
    pane->view()->show();
    QCoreApplication::processEvents();
    std::printf("ViewSwitchBench: %d files, one item selected in the middle\n", files);
    timed("load until shown", [&] {
        pane->reads().load(URL::fileURL(folder, true));
        runUntil([&] {
            return pane->loading().isLoaded && !pane->loading().hasPartialListing && pane->model().rowCount() == files;
        });
    });
    pane->select({pane->model().rows()[std::size_t(files / 2)]->entry.url()}, true);
    QCoreApplication::processEvents();

    struct Mode {
        const char* name;
        BrowserViewMode mode;
    };
    const Mode modes[] = {{"icons", BrowserViewMode::grid},
                          {"gallery", BrowserViewMode::gallery},
                          {"columns", BrowserViewMode::columns}};
    const QByteArray only = qgetenv("VIEWSWITCH_MODES");
    for (const Mode& mode : modes) {
        const std::string name = mode.name;
        if (!only.isEmpty() && !only.contains(mode.name))
            continue;
        timed("first switch to " + name, [&] { pane->modes().setMode(mode.mode, false); });
        timed("back to the list from " + name, [&] { pane->modes().setMode(BrowserViewMode::list, false); });
        timed("again to " + name, [&] { pane->modes().setMode(mode.mode, false); });
        const std::string added = folder + "/added-one";
        change(*pane, name + ": one file added", files + 1, [&] { touch(added); });
        change(*pane, name + ": one file removed", files, [&] { ::unlink(added.c_str()); });
        change(*pane, name + ": 1,000 files added", files + 1000, [&] {
            for (int i = 0; i < 1000; ++i)
                touch(folder + "/added-" + std::to_string(i));
        });
        change(*pane, name + ": 1,000 files removed", files, [&] {
            for (int i = 0; i < 1000; ++i)
                ::unlink((folder + "/added-" + std::to_string(i)).c_str());
        });
        timed("back to the list from " + name, [&] { pane->modes().setMode(BrowserViewMode::list, false); });
    }
    pane.reset();
    removeRoot();   // a kept folder stays
    std::printf("goal: none stated\n");
    return 0;
}
