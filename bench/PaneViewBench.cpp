// A pane showing big folders, beside the bare loader, in one run: for 10,000 to 200,000 files the
// time from load() until the complete listing is laid out and painted, the GUI thread's CPU time,
// the longest the event loop did not turn (the lateness of a 5 ms timer), and the heap the shown
// listing holds per entry; after the read, how long the heap trim it asks for took and the
// longest the GUI thread then waited on the heap's lock. Then, on the 100,000-file pane: one
// file added and the folder read again (what a watcher report does), and header clicks (size,
// date, name) with the collation keys each one makes. Rounds are interleaved; each figure is the median with min–max. The goals
// (pane / loader at most 1.3 at 100,000, 1,000,000 and 3,000,000 files, no stall over 50 ms at
// 200,000, 1,000,000 and 3,000,000) are printed for the sizes measured, met or not. The folders made go at the end, on
// an error exit and on SIGINT, SIGTERM or SIGABRT too.
//
//   PaneViewBench [rounds] [sizes...]      e.g. PaneViewBench 5 10000 100000 200000 1000000 3000000
//   PANEVIEW_ONLY_PANE=1 PaneViewBench ...  only the pane loads (for a profiler)
//   PANEVIEW_TIMELINE=1 PaneViewBench ...    prints when each hand-over came and what it cost, and
//                                             the event loop's turns late by more than 10 ms
//   PANEVIEW_FOLDERS=/tmp/x PaneViewBench ... keeps the folders in /tmp/x between runs and reuses
//                                             them, so a profile covers the load alone
#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneSorting.h"
#include "History/OperationLog.h"
#include "Prefs/Frecency.h"
#include "Prefs/SortKey.h"
#include "Queue/TransferQueue.h"
#include "Support/Collation.h"
#include "Support/FreedMemory.h"
#include "FolderOfFiles.h"
#include "PaneBenchParts.h"
#include "PeerRatios.h"
#include "Model/DirectoryLoader.h"
#include "Platform/Spawn.h"
#include "Platform/CpuPool.h"
#include "Platform/ThrowAwayStores.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "WindowBenchApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vf;
using namespace vf::bench;

std::string g_root;

std::string folderOf(std::size_t files)
{
    return g_root + "/files" + std::to_string(files);
}


std::size_t heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

double loaderMs(std::size_t files)
{
    QElapsedTimer clock;
    clock.start();
    const std::size_t listed = streamWholeFolder(URL::fileURL(folderOf(files), true), "PaneViewBench");
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (listed != files) {
        std::fprintf(stderr, "the loader listed %zu of %zu files\n", listed, files);
        std::exit(1);
    }
    return ms;
}

struct PaneFigures {
    double wallMs = 0;
    double cpuMs = 0;
    double stallMs = 0;
    double bytesPerEntry = 0;
    // Pages first written during the load and the clean-up after it, all threads: the same from
    // run to run where wall time is noise on a loaded machine.
    double pageFaults = 0;
};

long minorFaults()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::unique_ptr<BrowserViewController> makePane()
{
    auto pane = std::make_unique<BrowserViewController>(services(g_root), nullptr, noApplications());
    pane->view()->resize(1000, 700);
    pane->view()->show();
    QCoreApplication::processEvents();
    return pane;
}

bool showsAll(BrowserViewController& pane, std::size_t files)
{
    return pane.loading().isLoaded && !pane.loading().hasPartialListing
        && std::size_t(pane.model().rowCount()) == files;
}

// With PANEVIEW_TIMELINE set, one line per hand-over the pane's rows took: when its rows began
// to change (ms since the load started), the rows then, and how long until the event loop turned
// again (what the rows' change cost the GUI thread, from its first signal on); at the end, the
// paint events of all widgets during the load.
class Timeline {
public:
    Timeline(const QAbstractItemModel& model, const QElapsedTimer& clock)
        : m_on(qEnvironmentVariableIsSet("PANEVIEW_TIMELINE"))
        , m_clock(clock)
    {
        if (!m_on)
            return;
        const auto began = [this, &model] {
            if (m_open)
                return;
            m_open = true;
            const double at = double(m_clock.nsecsElapsed()) / 1e6;
            const int rows = model.rowCount();
            QTimer::singleShot(0, [this, at, rows] {
                m_open = false;
                m_lines.push_back({at, double(m_clock.nsecsElapsed()) / 1e6 - at, rows});
            });
        };
        for (const auto& signal : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
            m_connections.push_back(QObject::connect(&model, signal, began));
        m_connections.push_back(QObject::connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, began));
        m_connections.push_back(QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, began));
        qApp->installEventFilter(&m_paints);
        // The event loop's late turns, to tell the stalls that are no hand-over's.
        m_turns.setTimerType(Qt::PreciseTimer);
        m_turns.setInterval(5);
        QObject::connect(&m_turns, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            if (now - m_lastTurn - 5.0 > 10.0)
                m_lateTurns.emplace_back(m_lastTurn, now - m_lastTurn - 5.0);
            m_lastTurn = now;
        });
        m_lastTurn = double(m_clock.nsecsElapsed()) / 1e6;
        m_turns.start();
    }
    ~Timeline()
    {
        for (const auto& connection : m_connections)
            QObject::disconnect(connection);
        for (const Line& line : m_lines)
            std::printf("  hand-over at %9.1f ms, %8d rows before, took %6.1f ms\n", line.at, line.rows, line.took);
        for (const auto& [at, late] : m_lateTurns)
            std::printf("  event loop late at %9.1f ms by %6.1f ms\n", at, late);
        if (m_on && m_completeMs > 0)
            std::printf("  shown complete at %9.1f ms (laid out and painted), %d paint events\n", m_completeMs,
                        m_paints.count);
    }
    void complete(double ms) { m_completeMs = ms; }

private:
    // Paint events of every widget while the folder loads.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    };
    struct Line {
        double at, took;
        int rows;
    };
    bool m_on;
    bool m_open = false;
    QTimer m_turns;
    double m_lastTurn = 0;
    std::vector<std::pair<double, double>> m_lateTurns;   // (since, late by)
    double m_completeMs = 0;
    const QElapsedTimer& m_clock;
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<Line> m_lines;
    Paints m_paints;
};

// Loads the folder into the pane; the pane stays for what follows.
PaneFigures loadPane(BrowserViewController& pane, std::size_t files, std::size_t heapBefore)
{
    PaneFigures figures;
    StallWatch stalls;
    const double cpu = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    Timeline timeline(pane.model(), clock);
    pane.reads().load(URL::fileURL(folderOf(files), true));
    runUntil([&] { return showsAll(pane, files); });
    figures.wallMs = double(clock.nsecsElapsed()) / 1e6;
    figures.cpuMs = threadCpuMs() - cpu;
    figures.stallMs = stalls.longestMs();
    // Storage the pane let go of is freed on the CPU pool: it is not held by the listing.
    cpuPool().waitForDone();
    figures.bytesPerEntry = (double(heapInUse()) - double(heapBefore)) / double(files);
    timeline.complete(figures.wallMs);
    return figures;
}

struct AfterRead {
    double trimMs = 0;
    double heapWaitMs = 0;
    // The same probe for as long again once the trim ended: on a loaded machine a thread is also
    // simply put off the processor now and then, which is no wait on the heap.
    double heapWaitAfterMs = 0;
    double stallMs = 0;
};

// What the pane does a moment after a read (giving freed memory back) runs before the next
// measurement, not inside it. Meanwhile the GUI thread takes and frees a block too big for the
// thread's own cache every millisecond, as painting and input do: the longest of those that
// overlapped the trim is how long the window waited on the heap's lock while the trim held it.
// The probe goes on for as long as the trim took (at least 100 ms), as a measure of the rest.
AfterRead letAfterReadWorkEnd(std::size_t trimsAsked)
{
    using Clock = std::chrono::steady_clock;
    static void* volatile sink = nullptr;
    AfterRead figures;
    const bool trims = FreedMemory::askedSoFar() != trimsAsked;
    const std::size_t ended = FreedMemory::trimsEnded();
    std::vector<std::pair<Clock::time_point, Clock::time_point>> probes;
    probes.reserve(100'000);
    StallWatch stalls;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point began = Clock::now();
        sink = std::malloc(4096);
        std::free(sink);
        if (probes.size() < probes.capacity())
            probes.emplace_back(began, Clock::now());
    });
    probe.start(1);
    const Clock::time_point since = Clock::now();
    std::optional<Clock::time_point> trimEndSeen;
    runUntil([&] {
        const Clock::time_point now = Clock::now();
        if (!trims || now - since > std::chrono::seconds(60))
            return now - since > FreedMemory::kDelay + std::chrono::milliseconds(200);
        if (!trimEndSeen && FreedMemory::trimsEnded() != ended)
            trimEndSeen = now;
        return trimEndSeen && now - *trimEndSeen > std::max<Clock::duration>(FreedMemory::lastTrimTook(), std::chrono::milliseconds(100));
    });
    figures.stallMs = stalls.longestMs();
    const Clock::time_point trimBegan = trims ? FreedMemory::lastTrimBegan() : Clock::time_point::max();
    const Clock::time_point trimEnded = trims ? trimBegan + FreedMemory::lastTrimTook() : Clock::time_point::max();
    if (trims)
        figures.trimMs = double(FreedMemory::lastTrimTook().count()) / 1e6;
    for (const auto& [began, ended] : probes) {
        const double ms = std::chrono::duration<double, std::milli>(ended - began).count();
        if (began > trimEnded)
            figures.heapWaitAfterMs = std::max(figures.heapWaitAfterMs, ms);
        else if (ended >= trimBegan)
            figures.heapWaitMs = std::max(figures.heapWaitMs, ms);
    }
    return figures;
}

PaneFigures paneFigures(std::size_t files, AfterRead* after = nullptr)
{
    ::malloc_trim(0);
    const std::size_t before = heapInUse();
    const long faults = minorFaults();
    const std::size_t trimsAsked = FreedMemory::askedSoFar();
    auto pane = makePane();
    PaneFigures figures = loadPane(*pane, files, before);
    const AfterRead afterRead = letAfterReadWorkEnd(trimsAsked);
    if (after)
        *after = afterRead;
    // What the listing holds once the work left after the read (the index's last part) ended.
    cpuPool().waitForDone();
    figures.bytesPerEntry = (double(heapInUse()) - double(before)) / double(files);
    figures.pageFaults = double(minorFaults() - faults);
    return figures;
}

// One file added: the watcher's report reads the folder again, until the row shows.
PaneFigures addOneFile(BrowserViewController& pane, std::size_t files, int round)
{
    const std::string name = folderOf(files) + "/added-" + std::to_string(round);
    PaneFigures figures;
    StallWatch stalls;
    const double cpu = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    runUntil([&] { return std::size_t(pane.model().rowCount()) == files + 1 && !pane.loading().reads().task(); });
    figures.wallMs = double(clock.nsecsElapsed()) / 1e6;
    figures.cpuMs = threadCpuMs() - cpu;
    figures.stallMs = stalls.longestMs();
    ::unlink(name.c_str());
    runUntil([&] { return std::size_t(pane.model().rowCount()) == files && !pane.loading().reads().task(); });
    return figures;
}

struct Click {
    double ms = 0;
    double keys = 0;
};

// A click on a column header: the pane sorts and the list lays itself out again.
Click click(BrowserViewController& pane, SortKey key, bool ascending)
{
    QCoreApplication::processEvents();
    const std::uint64_t keys = Collation::keysMade();
    const double cpu = threadCpuMs();
    pane.sorting().applySort(key, ascending, false);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return Click {threadCpuMs() - cpu, double(Collation::keysMade() - keys)};
}

} // namespace

int main(int argc, char** argv)
{
    vf::bench::WindowBenchApplication app(argc, argv);
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::size_t(std::atol(argv[i])));
    if (sizes.empty())
        sizes = {10'000, 50'000, 100'000, 200'000};
    rounds = std::max(rounds, 1);

    const QByteArray kept = qgetenv("PANEVIEW_FOLDERS");
    if (!kept.isEmpty()) {
        g_root = kept.toStdString();
        ::mkdir(g_root.c_str(), 0755);
    } else {
        g_root = makeRoot("vf-paneview");
    }
    if (g_root.empty())
        return 1;
    for (std::size_t files : sizes)
        makeFolderOfFiles(folderOf(files), files, !kept.isEmpty());
    // The biggest folder is listed once before measuring: every round then reads a warm cache.
    for (std::size_t files : sizes)
        loaderMs(files);

    std::map<std::size_t, std::vector<double>> loader, wall, ratio, cpu, stall, bytes, faults, trim, heapWait, heapWaitAfter, afterStall;
    std::vector<double> cpuRatio;
    const bool hasRatio = std::ranges::count(sizes, 100'000) && std::ranges::count(sizes, 200'000);
    const std::size_t clickSize = std::ranges::count(sizes, 100'000) ? 100'000 : sizes.back();
    std::vector<double> addWall, addCpu, addStall;
    std::map<std::string, std::vector<double>> clickMs, clickKeys;

    if (qEnvironmentVariableIsSet("PANEVIEW_ONLY_PANE")) {
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t files : sizes) {
                AfterRead after;
                const PaneFigures pane = paneFigures(files, &after);
                std::printf("%zu files: %.0f ms, GUI-thread CPU %.0f ms, stall %.0f ms, %.0f B per entry, %.0f page faults;"
                            " after: trim %.1f ms, heap wait %.1f ms (%.1f ms once it ended), stall %.1f ms\n",
                            files, pane.wallMs, pane.cpuMs, pane.stallMs, pane.bytesPerEntry, pane.pageFaults,
                            after.trimMs, after.heapWaitMs, after.heapWaitAfterMs, after.stallMs);
            }
        }
        removeRoot();
        return 0;
    }

    for (int round = 0; round < rounds; ++round) {
        std::map<std::size_t, double> roundCpu;
        for (std::size_t files : sizes) {
            // Alternate which goes first, so neither always meets a cache the other warmed.
            double loaded = 0;
            PaneFigures pane;
            AfterRead after;
            if (round % 2 == 0) {
                loaded = loaderMs(files);
                pane = paneFigures(files, &after);
            } else {
                pane = paneFigures(files, &after);
                loaded = loaderMs(files);
            }
            trim[files].push_back(after.trimMs);
            heapWait[files].push_back(after.heapWaitMs);
            heapWaitAfter[files].push_back(after.heapWaitAfterMs);
            afterStall[files].push_back(after.stallMs);
            loader[files].push_back(loaded);
            wall[files].push_back(pane.wallMs);
            ratio[files].push_back(pane.wallMs / loaded);
            cpu[files].push_back(pane.cpuMs);
            stall[files].push_back(pane.stallMs);
            bytes[files].push_back(pane.bytesPerEntry);
            faults[files].push_back(pane.pageFaults);
            roundCpu[files] = pane.cpuMs;
        }
        if (hasRatio)
            cpuRatio.push_back(roundCpu[200'000] / roundCpu[100'000]);

        auto pane = makePane();
        loadPane(*pane, clickSize, heapInUse());
        const PaneFigures added = addOneFile(*pane, clickSize, round);
        addWall.push_back(added.wallMs);
        addCpu.push_back(added.cpuMs);
        addStall.push_back(added.stallMs);
        const std::pair<const char*, std::pair<SortKey, bool>> clicks[] = {
            {"size", {SortKey::size, false}}, {"date", {SortKey::modified, false}}, {"name", {SortKey::name, true}}};
        for (const auto& [label, choice] : clicks) {
            const Click c = click(*pane, choice.first, choice.second);
            clickMs[label].push_back(c.ms);
            clickKeys[label].push_back(c.keys);
        }
        // The next round starts by name, as the pane's preferences say.
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    std::printf("PaneViewBench: %d interleaved rounds, median [min – max]\n", rounds);
    printLoad();
    for (std::size_t files : sizes) {
        std::printf("%zu files\n", files);
        print("bare loader", loader[files], "ms");
        print("pane: complete listing shown", wall[files], "ms");
        print("pane / bare loader", ratio[files], "x ");
        print("pane: GUI-thread CPU", cpu[files], "ms");
        print("pane: longest event-loop stall", stall[files], "ms");
        print("pane: heap held per entry", bytes[files], "B ");
        print("pane: page faults per load", faults[files], "  ");
        print("after the read: heap trim", trim[files], "ms");
        print("after: GUI heap wait in the trim", heapWait[files], "ms");
        print("after: the same once it ended", heapWaitAfter[files], "ms");
        print("after: longest event-loop stall", afterStall[files], "ms");
        if (files == 100'000 || files == 1'000'000 || files == 3'000'000)
            goal("pane / bare loader ≤ 1.3", statOf(ratio[files]).median <= 1.3);
        if (files == 200'000 || files == 1'000'000 || files == 3'000'000)
            goal("longest event-loop stall ≤ 50 ms", statOf(stall[files]).median <= 50);
        goal("heap held per entry ≤ 0.6 KiB (614 B)", statOf(bytes[files]).median <= 0.6 * 1024);
    }
    if (hasRatio) {
        std::printf("GUI-thread CPU, 200,000 / 100,000 files\n");
        print("ratio", cpuRatio, "x ");
    }
    std::printf("%zu files, one file added, then the folder read again\n", clickSize);
    print("until the row shows", addWall, "ms");
    print("GUI-thread CPU", addCpu, "ms");
    print("longest event-loop stall", addStall, "ms");
    std::printf("%zu files, header clicks (GUI-thread CPU until laid out again; collation keys made)\n", clickSize);
    for (const char* label : {"size", "date", "name"}) {
        print((std::string(label) + ": time").c_str(), clickMs[label], "ms");
        print((std::string(label) + ": collation keys").c_str(), clickKeys[label], "  ");
    }
    removeRoot();
    return 0;
}
