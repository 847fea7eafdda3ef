// A pane over a busy folder: 100,000 files while another program adds one every 100 ms for 10 s.
// Prints, for one run, how often the list grew while the files came (updates per second), how
// often the whole folder was read again (per minute of churn), the most reading threads alive at
// once, the longest time the GUI thread did not come back to its event loop while the files came,
// and the time from the last file to the list showing it; then each goal with "met" or "not met".
// With VIEW "icons" the pane shows the folder as icons and the figures are the icon grid's. bench/churn.sh runs two builds of this program interleaved and prints medians side
// by side.
//
//   ChurnBench FOLDER [FILES] [INTERVAL_MS] [SECONDS] [VIEW]
//
// FOLDER is filled with FILES empty files when it holds none, and then removed when done; a
// folder that held files is left as it was (the added files are removed again).
#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "Browser/DirectoryReader.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneReads.h"
#include "GridView/GridViewController.h"
#include "History/OperationLog.h"
#include "Platform/ThrowAwayStores.h"
#include "Prefs/Frecency.h"
#include "Queue/TransferQueue.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"
#include "WindowBenchApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void touch(int folder, const std::string& name)
{
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        std::abort();
    ::close(fd);
}

// Runs the event loop until the condition holds or the time is up; false on time-out.
bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
              const std::function<void()>& sample)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        sample();
        if (condition()) {
            held = true;
            loop.quit();
        } else if (clock.elapsed() > limit.count()) {
            loop.quit();
        }
    });
    poll.start(2);
    if (!condition())
        loop.exec();
    else
        held = true;
    return held;
}

} // namespace

int main(int argc, char** argv)
{
    vf::bench::WindowBenchApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [FILES] [INTERVAL_MS] [SECONDS] [list|icons]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const long files = argc > 2 ? std::atol(argv[2]) : 100'000;
    const long intervalMs = argc > 3 ? std::atol(argv[3]) : 100;
    const long seconds = argc > 4 ? std::atol(argv[4]) : 10;
    const bool icons = argc > 5 && std::string(argv[5]) == "icons";

    std::filesystem::create_directories(folder);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return 1;
    const bool made = std::filesystem::is_empty(folder);
    if (made) {
        for (long i = 0; i < files; ++i)
            touch(descriptor, "file" + std::to_string(i) + ".txt");
    }

    const std::string settings = folder + ".settings";
    auto defaults = std::make_shared<vf::UserDefaults>(QString::fromStdString(settings));
    vf::Prefs prefs(defaults, QStringLiteral("vf.churn.bench"));
    const vf::ApplicationsFolders none {vf::URL::fileURL("/nonexistent/a"), vf::URL::fileURL("/nonexistent/b")};
    vf::UserDefaults visitsDefaults(QString::fromStdString(folder + ".visits"));
    vf::Frecency visits(visitsDefaults);
    vf::TransferQueue queue(prefs, vf::ServiceAssembly::history(), vf::CopyProviders());
    vf::BrowserServices::Parts parts;
    parts.transfers = &queue;
    parts.visits = &visits;
    // Whole reads of the folder, counted as the pane asks for them.
    std::atomic<int> wholeReads {0};
    vf::DirectoryReader reader {vf::CopyProviders()};
    reader.read = [&wholeReads, read = reader.read](vf::URL url, bool showHidden, vf::ApplicationsFolders applications,
                                                   vf::CancelToken token) {
        ++wholeReads;
        return read(std::move(url), showHidden, std::move(applications), std::move(token));
    };
    reader.readBatches = [&wholeReads, read = reader.readBatches](vf::URL url, bool showHidden,
                                                                  vf::ApplicationsFolders applications,
                                                                  vf::DirectoryLoader::Receive receive,
                                                                  vf::CancelToken token) {
        ++wholeReads;
        return read(std::move(url), showHidden, std::move(applications), std::move(receive), std::move(token));
    };
    parts.directories = std::move(reader);
    vf::BrowserServices services(vf::ServiceAssembly::completed(std::move(parts)));
    auto pane = std::make_unique<vf::BrowserViewController>(services, nullptr, none);
    pane->view()->resize(1000, 700);
    pane->view()->show();
    if (icons)
        pane->modes().setMode(vf::BrowserViewMode::grid, false);
    // The rows on screen: the list's, or the icon grid's.
    const auto rowsShown = [&] {
        if (!icons)
            return pane->model().rowCount();
        const auto* grid = dynamic_cast<vf::GridViewController*>(pane->modes().presentations().gridController());
        return grid ? grid->items().rowCount() : 0;
    };

    std::size_t mostThreads = 0;
    int updates = 0;
    int shown = 0;
    // The longest gap between two turns of the event loop.
    QElapsedTimer sinceSample;
    std::int64_t longestStall = 0;
    const auto sample = [&] {
        if (sinceSample.isValid())
            longestStall = std::max<std::int64_t>(longestStall, sinceSample.restart());
        else
            sinceSample.start();
        mostThreads = std::max(mostThreads, vf::OwnThread::liveThreads());
        const int rows = rowsShown();
        if (rows > shown && shown > 0)
            ++updates;
        shown = rows;
    };

    pane->reads().load(vf::URL::fileURL(folder, true));
    if (!runUntil([&] { return pane->loading().isLoaded && !pane->loading().hasPartialListing && rowsShown() > 0; },
                  std::chrono::minutes(5), sample)) {
        std::fprintf(stderr, "the folder was not shown within 5 minutes\n");
        return 1;
    }
    // A read after the watchers opened, if any, settles first.
    runUntil([] { return false; }, std::chrono::milliseconds(500), sample);
    const int before = rowsShown();

    mostThreads = 0;
    longestStall = 0;
    sinceSample.invalidate();
    updates = 0;
    shown = before;
    const int readsBefore = wholeReads.load();
    std::atomic<long> added {0};
    std::atomic<bool> churning {true};
    const pid_t pid = ::getpid();
    std::thread churn([&] {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0;; ++i) {
            const auto at = start + std::chrono::milliseconds(intervalMs * i);
            if (at - start >= std::chrono::seconds(seconds))
                break;
            std::this_thread::sleep_until(at);
            touch(descriptor, "churn-" + std::to_string(pid) + "-" + std::to_string(i));
            ++added;
        }
        churning = false;
    });
    runUntil([&] { return !churning.load(); }, std::chrono::seconds(seconds + 60), sample);
    churn.join();
    const int updatesWhileChurning = updates;
    const int readsWhileChurning = wholeReads.load() - readsBefore;
    const auto threadsWhileChurning = mostThreads;
    const std::int64_t stallWhileChurning = longestStall;

    QElapsedTimer catchUp;
    catchUp.start();
    const bool caughtUp = runUntil([&] { return rowsShown() == before + int(added.load()); },
                                   std::chrono::minutes(5), sample);
    const double catchUpSeconds = catchUp.elapsed() / 1000.0;

    const double updatesPerSecond = updatesWhileChurning / double(seconds);
    const double readsPerMinute = readsWhileChurning * 60.0 / double(seconds);
    std::printf("view %s\n", icons ? "icons" : "list");
    std::printf("updates_per_second %.2f\n", updatesPerSecond);
    std::printf("updates %d\n", updatesWhileChurning);
    std::printf("whole_reads %d\n", readsWhileChurning);
    std::printf("whole_reads_per_minute %.2f\n", readsPerMinute);
    std::printf("most_reading_threads %zu\n", std::max(threadsWhileChurning, mostThreads));
    std::printf("longest_stall_ms %lld\n", static_cast<long long>(stallWhileChurning));
    std::printf("catch_up_seconds %.2f%s\n", catchUpSeconds, caughtUp ? "" : " (gave up)");
    const auto goal = [](const char* what, bool met) { std::printf("goal %s: %s\n", what, met ? "met" : "not met"); };
    goal("updates per second >= 2", updatesPerSecond >= 2);
    goal("catch-up <= 0.5 s", caughtUp && catchUpSeconds <= 0.5);
    goal("whole reads <= 1 per minute of churn", readsPerMinute <= 1);
    goal("longest GUI stall while churning <= 50 ms", stallWhileChurning <= 50);
    std::fflush(stdout);

    pane.reset();
    for (long i = 0; i < added.load(); ++i)
        ::unlinkat(descriptor, ("churn-" + std::to_string(pid) + "-" + std::to_string(i)).c_str(), 0);
    ::close(descriptor);
    std::filesystem::remove(settings);
    std::filesystem::remove(folder + ".visits");
    if (made)
        std::filesystem::remove_all(folder);
    // Reads still running on their threads hold nothing the exit needs.
    std::_Exit(caughtUp ? 0 : 3);
}
