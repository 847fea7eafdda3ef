// A user's commands on a pane showing a huge folder with every item selected (Select All): what
// each one holds the GUI thread for. One round per run, so that two builds are measured
// interleaved run by run (see the end); each figure is one step's time on the GUI thread, from
// the call until the event loop has nothing left to do, and for the folder's changes the longest
// the event loop did not turn until the rows show it.
//
//   BigSelectionBench [files]                 default 1,000,000
//   BIGSELECTION_FOLDER=/tmp/x BigSelectionBench ...   keeps the folder in /tmp/x between runs
//
// Then, with 1,000 items selected: Move to Trash and Undo, each until the rows show it (the
// Trash is the bench's own, under its folder); one item renamed and renamed back, until it shows
// selected under its new name; a sort by date once loaded; Back to a small folder and Forward to
// the big one again, until shown whole; and a sort chosen while the big folder still loads.
// Each with the longest stall of the window thread and the thread's processor time.
//
// Interleaved against another build, five rounds, medians with min–max:
//   for i in 1 2 3 4 5; do base/BigSelectionBench N; new/BigSelectionBench N; done
// and compare the lines of the same step.
#include "BrowserView/BrowserViewController.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneRename.h"
#include "BrowserView/PaneSorting.h"
#include "BrowserView/PaneStatus.h"
#include "FolderOfFiles.h"
#include "PaneBenchParts.h"
#include "Platform/CommandDispatcher.h"
#include "Platform/ThrowAwayStores.h"
#include "Platform/UndoManager.h"
#include "Prefs/BrowserViewMode.h"
#include "WindowBenchApplication.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vf;
using namespace vf::bench;

// The commands a toolbar with its file buttons validates at every refresh.
constexpr const char* kToolbar[] = {"newFolder:", "newFile:",      "moveToTrash:",
                                    "openInTerminal:", "toggleQuickLook:", "reloadFolder:"};

double timed(const std::function<void()>& step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

void line(const char* what, double ms)
{
    std::printf("  %-44s %10.1f ms\n", what, ms);
    std::fflush(stdout);
}

void refreshToolbar(BrowserViewController& pane)
{
    for (const char* action : kToolbar) {
        CommandItem item {QByteArray(action)};
        pane.validateCommand(item);
    }
}

// The folder changes on disk; the pane's watcher reports it. Until the rows show `rows`.
void change(BrowserViewController& pane, const char* what, int rows, const std::function<void()>& onDisk)
{
    StallWatch stalls;
    QElapsedTimer clock;
    clock.start();
    onDisk();
    runUntil([&] { return pane.model().rowCount() == rows && !pane.loading().reads().task(); });
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("  %-44s %10.1f ms, longest stall %8.1f ms\n", what, ms, stalls.longestMs());
    std::fflush(stdout);
}

// Whether the shown rows are in date order, by a sample of pairs spread over the rows (names
// and dates of the made files do not agree).
bool byDate(BrowserViewController& pane, bool descending)
{
    const auto& rows = pane.model().rows();
    if (rows.size() < 2)
        return true;
    const std::size_t step = std::max<std::size_t>(1, rows.size() / 1000);
    for (std::size_t i = 0; i + step < rows.size(); i += step) {
        const auto a = rows[i]->entry.modified();
        const auto b = rows[i + step]->entry.modified();
        if (!a || !b)
            return false;
        if (descending ? *a < *b : *b < *a)
            return false;
    }
    return true;
}

// The process's page faults so far: on a machine where a fresh page costs microseconds, memory
// made anew is often most of a step's time.
long pageFaults()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A command on the window thread until `done`: wall time, the longest stall, the window
// thread's processor time and the process's page faults.
void command(const char* what, const std::function<void()>& start, const std::function<bool()>& done)
{
    StallWatch stalls;
    const double cpu = threadCpuMs();
    const long faults = pageFaults();
    QElapsedTimer clock;
    clock.start();
    start();
    runUntil(done);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("  %-44s %10.1f ms, longest stall %8.1f ms, window thread %8.1f ms, page faults %8ld\n", what, ms,
                stalls.longestMs(), threadCpuMs() - cpu, pageFaults() - faults);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    vf::bench::WindowBenchApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 1'000'000;

    const std::string root = keptOrFreshRoot("BIGSELECTION_FOLDER", "vf-bigselection");
    if (root.empty())
        return 1;
    const std::string folder = root + "/files" + std::to_string(files);
    keepOrFillFolder(folder, std::size_t(files));

    // The bench's own Trash, on the folder's disk.
    const std::string home = root + "/home";
    std::filesystem::create_directories(home + "/.local/share");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    auto* undo = new UndoManager(&app);
    services(root).setUndoManager(undo);

    auto pane = std::make_unique<BrowserViewController>(services(root), nullptr, noApplications());
    pane->view()->resize(1000, 700);
    pane->view()->show();
    QCoreApplication::processEvents();
    std::printf("BigSelectionBench: %d files, every item selected\n", files);
    line("load until shown", timed([&] {
             pane->reads().load(URL::fileURL(folder, true));
             runUntil([&] {
                 return pane->loading().isLoaded && !pane->loading().hasPartialListing
                     && pane->model().rowCount() == files;
             });
         }));
    line("select all", timed([&] { pane->outline()->selectAll(); }));
    line("list: status line", timed([&] { static_cast<void>(pane->status().text()); }));
    line("list: toolbar refresh (with Move to Trash)", timed([&] { refreshToolbar(*pane); }));
    line("list: toolbar refresh again", timed([&] { refreshToolbar(*pane); }));

    struct Mode {
        const char* name;
        BrowserViewMode mode;
    };
    for (const Mode& mode : {Mode {"icons", BrowserViewMode::grid}, Mode {"gallery", BrowserViewMode::gallery},
                             Mode {"columns", BrowserViewMode::columns}}) {
        const std::string name = mode.name;
        line(("switch to " + name).c_str(), timed([&] { pane->modes().setMode(mode.mode, false); }));
        line((name + ": toolbar refresh").c_str(), timed([&] { refreshToolbar(*pane); }));
        line((name + ": status line").c_str(), timed([&] { static_cast<void>(pane->status().text()); }));
        line(("back to the list from " + name).c_str(), timed([&] { pane->modes().setMode(BrowserViewMode::list, false); }));
    }

    const std::string added = folder + "/added-one";
    change(*pane, "one file added", files + 1, [&] { ::close(::open(added.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); });
    change(*pane, "one file removed", files, [&] { ::unlink(added.c_str()); });
    change(*pane, "1,000 files added", files + 1000, [&] {
        for (int i = 0; i < 1000; ++i)
            ::close(::open((folder + "/added-" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    });
    change(*pane, "1,000 files removed", files, [&] {
        for (int i = 0; i < 1000; ++i)
            ::unlink((folder + "/added-" + std::to_string(i)).c_str());
    });

    // 1,000 items selected, spread over the folder: to the Trash, and back.
    std::vector<URL> some;
    for (int i = 0; i < 1000; ++i)
        some.push_back(pane->model().rows()[std::size_t(i) * std::size_t(files / 1000)]->entry.url());
    pane->select(some, false);
    change(*pane, "1,000 selected moved to the Trash", files - 1000, [&] {
        CommandItem trash {QByteArrayLiteral("moveToTrash:")};
        pane->performCommand(trash);
    });
    change(*pane, "and put back by Undo", files, [&] {
        runUntil([&] { return undo->canUndo(); });
        undo->undo();
    });

    const auto idle = [&] { return !pane->loading().reads().task() && !pane->loading().hasPartialListing; };
    const auto selectedAs = [&](const std::string& name) {
        return [&pane, name, idle] {
            const std::vector<URL> selected = pane->selectedURLs();
            return idle() && selected.size() == 1 && selected.front().lastPathComponent() == name;
        };
    };
    const URL renamed = pane->model().rows()[std::size_t(files / 2)]->entry.url();
    const std::string oldName = renamed.lastPathComponent();
    command("one item renamed", [&] { pane->rename().commitRename(renamed, "renamed-one", undo); }, selectedAs("renamed-one"));
    command("and renamed back",
            [&] { pane->rename().commitRename(renamed.deletingLastPathComponent().appendingPathComponent("renamed-one"), oldName, undo); },
            selectedAs(oldName));

    command("sorted by date, loaded", [&] { pane->sorting().applySort(SortKey::modified, false, true); },
            [&] { return idle() && byDate(*pane, true); });

    const std::string small = root + "/small";
    if (!std::filesystem::exists(small))
        fillFolder(small, 100);
    const auto shown = [&](int rows) {
        return [&pane, rows] {
            return pane->loading().isLoaded && !pane->loading().hasPartialListing && !pane->loading().reads().task()
                && pane->model().rowCount() == rows;
        };
    };
    command("Back to a folder of 100", [&] { pane->reads().load(URL::fileURL(small, true)); }, shown(100));
    command("Forward to the big folder, until whole", [&] { pane->reads().load(URL::fileURL(folder, true)); },
            shown(files));
    command("Back to the folder of 100 again", [&] { pane->reads().load(URL::fileURL(small, true)); }, shown(100));
    command(
        "Forward, sorted by date while loading",
        [&] {
            pane->reads().load(URL::fileURL(folder, true));
            runUntil([&] { return pane->model().rowCount() >= files / 4 || shown(files)(); });
            pane->sorting().applySort(SortKey::modified, true, true);
        },
        [&] { return shown(files)() && byDate(*pane, false); });
    pane->sorting().applySort(SortKey::name, true, true);
    runUntil(idle);
    pane.reset();
    std::printf("goal: none stated\n");
    // The folder goes at exit, after the stores' last writes into it; a kept folder stays.
    return 0;
}
