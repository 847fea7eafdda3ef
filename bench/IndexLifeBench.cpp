// The index in use, on one generated tree, warm cache, interleaved rounds:
//   1. a restart from the sealed snapshot to "ready" after 1,000 scattered changes, beside a bare
//      getdents64 + statx walk of the tree (goal <= 1.3x) and beside the same walk that also
//      watches every folder with inotify as the index must (goal <= 1.15x): the second floor
//      counts the kernel's cost of the watches, which the first leaves out;
//   2. the sizes of a folder's subfolders through childFolderSizes, beside `du -s` of each
//      (goal <= 0.01x);
//   3. event to searchable: 200 files created one by one, each timed until the store holds it
//      (goal: median and worst <= 0.5 s), and apart those made in a folder changed a moment
//      before, which the worker holds for its deferred flush;
// and the resident memory the loaded index takes per entry.
// Usage: IndexLifeBench [entries (default 100000)] [measures (default 123)] [rounds of 1. (default 5)]
//   INDEXLIFE_ONLY=restart|walk|watching IndexLifeBench ... runs only those contenders in 1. (one
//   or more, by commas), for a profile of them alone (no ratios then);
//   INDEXLIFE_PERF=CONTROL:ACK with `perf record -D -1 --control fifo:CONTROL,ACK` profiles only
//   the timed part of each contender;
//   INDEXLIFE_THREADS=1 IndexLifeBench ... prints, for each contender of 1. in the first round,
//   how many threads had work in each 5 ms and which (each thread's state in /proc, read every
//   millisecond): where the restart runs on fewer threads than the floor (that round's times
//   then carry the reading's cost);
//   INDEXLIFE_TREE=/tmp/x IndexLifeBench ... keeps the tree in /tmp/x between runs
//   and reuses it (made again when the entry count asked for differs); the files a run adds are
//   removed at its end, and the snapshot is made afresh by each run's untimed first start.
#include "IndexTree.h"
#include "ResidentMemory.h"

#include "Index/FileIndex.h"
#include "Index/IndexPersistence.h"
#include "Index/IndexScanner.h"
#include "Index/IndexWorker.h"
#include "Platform/NotificationCenter.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/RunQuietly.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vf::IndexWorker;
using vf::bench::median;

using vf::bench::residentKiB;

// Processor time of the whole process, user and system: on a loaded machine it says what the
// work costs where wall time mostly says how busy the others were.
double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

// Page faults of the whole process so far: on a virtual machine each first touch of a fresh page
// is a trap that costs more than most of the work done on it.
long pageFaults()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Turns a waiting `perf record` on and off around the timed work, through its control fifo.
class PerfControl {
public:
    PerfControl()
    {
        const char* given = std::getenv("INDEXLIFE_PERF");
        const std::string paths = given ? given : "";
        const std::size_t colon = paths.find(':');
        if (colon == std::string::npos)
            return;
        m_control = ::open(paths.substr(0, colon).c_str(), O_WRONLY | O_CLOEXEC);
        m_ack = ::open(paths.substr(colon + 1).c_str(), O_RDONLY | O_CLOEXEC);
    }
    void enable() { send("enable\n"); }
    void disable() { send("disable\n"); }

private:
    void send(const std::string& command)
    {
        if (m_control < 0 || m_ack < 0)
            return;
        if (::write(m_control, command.data(), command.size()) < 0)
            return;
        char answer[8];
        [[maybe_unused]] const auto got = ::read(m_ack, answer, sizeof answer);
    }
    int m_control = -1;
    int m_ack = -1;
};

// Which threads have work while one contender runs: every millisecond each thread's state is
// read (/proc/self/task/*/stat: running or ready to run, or else waiting), and each 5 ms of the
// run shows how many were running or ready on average, in all and by kind of thread (its name
// less the number), as a profiler's samples would.
class ThreadTimeline {
public:
    void start()
    {
        m_bins.clear();
        m_stop = false;
        m_begin = std::chrono::steady_clock::now();
        m_sampler = std::thread([this] { sample(); });
    }
    void stop(const char* what)
    {
        m_stop = true;
        m_sampler.join();
        print(what);
    }

private:
    static constexpr double kBin = 0.005;
    struct Bin {
        int samples = 0;
        std::map<std::string, int> running;   // by kind of thread, over all samples
    };
    void sample()
    {
        const int self = static_cast<int>(::syscall(SYS_gettid));
        char text[512];
        while (!m_stop) {
            const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
            Bin& bin = m_bins[static_cast<int>(at / kBin)];
            ++bin.samples;
            if (DIR* tasks = ::opendir("/proc/self/task")) {
                while (const dirent* entry = ::readdir(tasks)) {
                    const int tid = std::atoi(entry->d_name);
                    if (tid <= 0 || tid == self)
                        continue;
                    const int fd = ::open(("/proc/self/task/" + std::string(entry->d_name) + "/stat").c_str(),
                                          O_RDONLY | O_CLOEXEC);
                    if (fd < 0)
                        continue;
                    const long got = ::read(fd, text, sizeof text - 1);
                    ::close(fd);
                    if (got <= 0)
                        continue;
                    text[got] = 0;
                    // "tid (name) S ...": the name may hold spaces and parentheses.
                    const char* open = std::strchr(text, '(');
                    const char* close = std::strrchr(text, ')');
                    if (!open || !close || close[1] != ' ' || close[2] != 'R')
                        continue;
                    std::string name(open + 1, close);
                    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '-'))
                        name.pop_back();
                    ++bin.running[name];
                }
                ::closedir(tasks);
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    void print(const char* what) const
    {
        std::printf("threads running or ready to run during %s (the sampler left out), by 5 ms:\n", what);
        for (const auto& [at, bin] : m_bins) {
            int all = 0;
            std::string each;
            for (const auto& [name, count] : bin.running) {
                all += count;
                char part[96];
                std::snprintf(part, sizeof part, " %s %.1f", name.c_str(), count / static_cast<double>(bin.samples));
                each += part;
            }
            std::printf("  %4.0f ms %5.1f:%s\n", at * kBin * 1000, all / static_cast<double>(bin.samples), each.c_str());
        }
    }
    std::map<int, Bin> m_bins;
    std::atomic<bool> m_stop = false;
    std::chrono::steady_clock::time_point m_begin;
    std::thread m_sampler;
};

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Started {
    std::shared_ptr<IndexWorker> worker;
    std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
    // The restart is waited for without spinning: a busy main thread would take a core from the
    // index's readers that the floor walk has to itself.
    std::shared_ptr<std::condition_variable> readyChanged = std::make_shared<std::condition_variable>();
    bool waitUntilReady(std::chrono::seconds limit) const
    {
        std::unique_lock lock(*mutex);
        return readyChanged->wait_for(lock, limit, [&] { return ready->load(); });
    }
    std::shared_ptr<std::atomic<bool>> scanned = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<vf::IndexStore> store() const
    {
        std::lock_guard lock(*mutex);
        return *current;
    }
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::shared_ptr<vf::IndexStore>> current = std::make_shared<std::shared_ptr<vf::IndexStore>>();
};

Started start(const vf::IndexConfig& config)
{
    Started s;
    s.worker = IndexWorker::make();
    s.worker->onPhase = [ready = s.ready, scanned = s.scanned, mutex = s.mutex, changed = s.readyChanged](
                            IndexWorker::Phase phase) {
        if (phase.kind == IndexWorker::Phase::Kind::scanning)
            *scanned = true;
        {
            std::lock_guard lock(*mutex);
            *ready = phase.kind == IndexWorker::Phase::Kind::ready;
        }
        changed->notify_all();
    };
    s.worker->onStore = [mutex = s.mutex, current = s.current](std::shared_ptr<vf::IndexStore> store) {
        std::lock_guard lock(*mutex);
        *current = std::move(store);
    };
    s.worker->start(config);
    return s;
}

std::vector<std::string> foldersOf(const std::string& root)
{
    std::vector<std::string> folders{root};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_directory() && !entry.is_symlink())
            folders.push_back(entry.path().string());
    return folders;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::int64_t wanted = argc > 1 ? std::atoll(argv[1]) : 100'000;
    const std::string measures = argc > 2 ? argv[2] : "123";
    const int rounds = argc > 3 ? std::max(std::atoi(argv[3]), 1) : 5;
    const char* onlyGiven = std::getenv("INDEXLIFE_ONLY");
    const std::string only = onlyGiven ? onlyGiven : "";
    const char* base = std::getenv("TMPDIR");
    const char* keptTree = std::getenv("INDEXLIFE_TREE");
    const char* threadsGiven = std::getenv("INDEXLIFE_THREADS");
    const bool showThreads = threadsGiven && threadsGiven[0] == '1';
    const bool kept = keptTree && *keptTree;
    std::string top = kept ? std::string(keptTree) : std::string(base && *base ? base : "/tmp") + "/vf-index-life-XXXXXX";
    if (!kept && !::mkdtemp(top.data()))
        return 1;
    const std::string root = top + "/tree";
    const std::string madeWith = top + "/entries";
    std::int64_t entries = 0;
    if (kept && std::ifstream(madeWith) >> entries && entries == wanted && std::filesystem::is_directory(root)) {
        std::printf("reusing the tree in %s\n", top.c_str());
    } else {
        std::filesystem::remove_all(top);
        std::filesystem::create_directories(root);
        entries = vf::bench::makeTree(root, wanted);
        if (kept)
            std::ofstream(madeWith) << entries;
    }
    // The changes of the rounds, removed at the end of a kept tree's run.
    std::vector<std::string> changedFiles;
    const auto finish = [&] {
        if (!kept) {
            std::filesystem::remove_all(top);
            return;
        }
        for (const std::string& file : changedFiles)
            ::unlink(file.c_str());
    };
    const int threads = vf::IndexScanner::performanceCores();

    // A kept tree's snapshot is made afresh: deleted entries it kept from earlier runs would make
    // later runs load more than the first.
    std::filesystem::remove_all(top + "/store");
    vf::SecureStorage::Key key {};
    const vf::URL storeFolder = vf::URL::fileURL(top + "/store", true);
    auto storage = std::make_shared<vf::SecureStorage::Context>(storeFolder,
        storeFolder.appendingPathComponent("Caches", true), key);
    vf::IndexConfig config;
    config.roots = {root};
    config.file = storage->url(vf::IndexPersistence::cacheName);
    config.storage = storage;

    // The first start scans and saves; the memory of the loaded index is read then.
    const std::int64_t before = residentKiB();
    {
        Started first = start(config);
        if (!waitFor([&] { return first.ready->load(); }, 600s))
            return 1;
        first.worker->saveNow();
    }
    vf::bench::floorWalk(root, threads);

    // 1. Restart after scattered changes, beside the walk floor.
    const std::vector<std::string> folders = foldersOf(root);
    std::mt19937_64 random(11);
    std::vector<double> restart, floor, restartCpu, floorCpu, restartFaults, floorFaults, watched, watchedCpu;
    std::int64_t rss = 0;
    PerfControl perf;
    for (int round = 0; round < rounds; ++round) {
        for (int change = 0; change < 1000; ++change) {
            const std::string& folder = folders[random() % folders.size()];
            changedFiles.push_back(folder + "/changed-" + std::to_string(round) + "-" + std::to_string(change));
            std::ofstream(changedFiles.back()) << "x";
        }
        ThreadTimeline timeline;
        const bool timelined = showThreads && round == 0;
        // Timed from the start to "ready"; the save for the next round is not.
        const auto once = [&] {
            if (timelined)
                timeline.start();
            const auto at = std::chrono::steady_clock::now();
            const double cpuAt = cpuSeconds();
            const long faultsAt = pageFaults();
            perf.enable();
            Started again = start(config);
            again.waitUntilReady(600s);
            perf.disable();
            restart.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count());
            if (timelined)
                timeline.stop("the restart");
            restartCpu.push_back(cpuSeconds() - cpuAt);
            restartFaults.push_back(static_cast<double>(pageFaults() - faultsAt));
            if (round == 0)
                rss = residentKiB();
            again.worker->saveNow();
            if (*again.scanned)
                std::fprintf(stderr, "round %d: the restart scanned instead of loading\n", round);
        };
        const auto walk = [&] {
            const double cpuAt = cpuSeconds();
            const long faultsAt = pageFaults();
            if (timelined)
                timeline.start();
            perf.enable();
            floor.push_back(vf::bench::seconds([&] { vf::bench::floorWalk(root, threads); }));
            perf.disable();
            if (timelined)
                timeline.stop("the floor walk");
            floorCpu.push_back(cpuSeconds() - cpuAt);
            floorFaults.push_back(static_cast<double>(pageFaults() - faultsAt));
        };
        const auto watchingWalk = [&] {
            std::vector<int> instances;
            const double cpuAt = cpuSeconds();
            if (timelined)
                timeline.start();
            perf.enable();
            watched.push_back(vf::bench::seconds([&] { vf::bench::floorWalk(root, threads, &instances); }));
            perf.disable();
            if (timelined)
                timeline.stop("the floor walk that also watches");
            watchedCpu.push_back(cpuSeconds() - cpuAt);
            for (const int instance : instances)
                ::close(instance);
        };
        // Each takes its turn first, second and last.
        const std::function<void()> contenders[] = {once, walk, watchingWalk};
        const char* const names[] = {"restart", "walk", "watching"};
        for (int k = 0; k < 3; ++k)
            if (only.empty() || ("," + only + ",").find(std::string(",") + names[(k + round) % 3] + ",") != std::string::npos)
                contenders[(k + round) % 3]();
    }
    if (!only.empty()) {
        std::printf("%s alone, %d rounds: done\n", only.c_str(), rounds);
        finish();
        return 0;
    }
    const vf::bench::Ratio toFloor = vf::bench::ratio(restart, floor);
    const vf::bench::Ratio cpuToFloor = vf::bench::ratio(restartCpu, floorCpu);
    const vf::bench::Ratio toWatched = vf::bench::ratio(restart, watched);
    const vf::bench::Ratio cpuToWatched = vf::bench::ratio(restartCpu, watchedCpu);
    const auto reportRestart = [&] {
        std::printf("restart to ready after 1,000 changes: %.3f s, floor walk %.3f s, ratio %.2fx (%.2f-%.2f)\n",
            median(restart), median(floor), toFloor.median, toFloor.low, toFloor.high);
        std::printf("processor time of the restart: %.3f s, of the floor walk %.3f s, ratio %.2fx (%.2f-%.2f)\n",
            median(restartCpu), median(floorCpu), cpuToFloor.median, cpuToFloor.low, cpuToFloor.high);
        std::printf("page faults of the restart: %.0f (%.0f-%.0f), of the floor walk %.0f\n", median(restartFaults),
            *std::min_element(restartFaults.begin(), restartFaults.end()),
            *std::max_element(restartFaults.begin(), restartFaults.end()), median(floorFaults));
        std::printf("resident memory of the loaded index: %.1f bytes per entry\n",
            static_cast<double>(std::max<std::int64_t>(rss - before, 0)) * 1024.0 / static_cast<double>(entries));
        std::printf("restart beside the floor walk that also watches every folder (%zu folders): %.3f s, ratio %.2fx "
                    "(%.2f-%.2f); processor time %.3f s, ratio %.2fx (%.2f-%.2f)\n",
            folders.size(), median(watched), toWatched.median, toWatched.low, toWatched.high, median(watchedCpu),
            cpuToWatched.median, cpuToWatched.low, cpuToWatched.high);
        std::printf("goal: restart <= 1.3x the floor: %s\n", toFloor.median <= 1.3 ? "met" : "not met");
        std::printf("goal: restart <= 1.15x the floor that also watches every folder: %s\n",
            toWatched.median <= 1.15 ? "met" : "not met");
    };
    if (measures.find_first_of("23") == std::string::npos) {
        std::printf("tree: %lld entries, %d threads, warm cache, %d rounds\n", static_cast<long long>(entries), threads,
            rounds);
        reportRestart();
        std::fflush(stdout);
        finish();
        return 0;
    }

    // 2. and 3. through the facade, as the program uses it.
    vf::NotificationCenter centre;
    vf::FileIndex::Setup setup;
    setup.notifications = &centre;
    setup.roots = {root};
    setup.storage = [storage] { return std::shared_ptr<const vf::SecureStorage::Context>(storage); };
    vf::FileIndex index(std::move(setup));
    index.start();
    waitFor([&] { return index.isReady() && index.phase().kind == IndexWorker::Phase::Kind::ready; }, 600s);
    const vf::URL rootURL = vf::URL::fileURL(root, true);
    std::vector<std::string> subfolders;
    for (const auto& [path, size] : index.childFolderSizes(rootURL))
        subfolders.push_back(path);
    std::vector<double> sizes, du;
    for (int round = 0; round < 5; ++round) {
        sizes.push_back(vf::bench::seconds([&] { index.childFolderSizes(rootURL); }));
        du.push_back(vf::bench::seconds([&] {
            for (const std::string& folder : subfolders)
                vf::test::runQuietly({"du", "-s", folder});
        }));
    }
    const vf::bench::Ratio toDu = vf::bench::ratio(sizes, du);

    std::vector<double> latency;
    // A folder re-read a moment ago is hot: the worker holds its next change for the deferred
    // flush. Creations that follow one in the same folder that closely are counted apart.
    const auto hotSpan = std::chrono::duration<double>(IndexWorker::defaultDeferredFlushInterval + 1);
    std::map<std::string, std::chrono::steady_clock::time_point> lastMade;
    std::vector<double> coolLatency;
    int inHotFolders = 0;
    for (int n = 0; n < 200; ++n) {
        const std::string& folder = folders[random() % folders.size()];
        const std::string made = folder + "/fresh-" + std::to_string(n);
        changedFiles.push_back(made);
        const auto at = std::chrono::steady_clock::now();
        const auto previous = lastMade.find(folder);
        const bool hot = previous != lastMade.end() && at - previous->second < hotSpan;
        lastMade[folder] = at;
        std::ofstream(made) << "x";
        waitFor([&] {
            const auto store = index.store();
            return store && store->tryRead([&](const vf::IndexStore::Storage& s) { return s.lookup(made).has_value(); })
                                .value_or(false);
        }, 10s);
        latency.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count());
        if (hot)
            ++inHotFolders;
        else
            coolLatency.push_back(latency.back());
    }
    const double worst = *std::max_element(latency.begin(), latency.end());
    const double coolWorst = coolLatency.empty() ? 0 : *std::max_element(coolLatency.begin(), coolLatency.end());

    std::printf("tree: %lld entries, %zu subfolders of the root, %d threads, warm cache, %d rounds\n",
        static_cast<long long>(entries), subfolders.size(), threads, rounds);
    reportRestart();
    std::printf("childFolderSizes: %.6f s, du -s of each: %.3f s, ratio %.4fx (%.4f-%.4f)\n", median(sizes),
        median(du), toDu.median, toDu.low, toDu.high);
    std::printf("event to searchable: median %.3f s, worst %.3f s (200 files)\n", median(latency), worst);
    std::printf("  %d of them in a folder changed less than %.0f s before (held for the deferred flush); "
                "the others: median %.3f s, worst %.3f s\n",
        inHotFolders, hotSpan.count(), coolLatency.empty() ? 0 : median(coolLatency), coolWorst);
    std::printf("goal: folder sizes <= 0.01x du -s: %s\n", toDu.median <= 0.01 ? "met" : "not met");
    std::printf("goal: event to searchable <= 0.5 s (median and worst): %s\n",
        median(latency) <= 0.5 && worst <= 0.5 ? "met" : "not met");
    std::printf("goal: event to searchable outside hot folders <= 0.5 s (median and worst): %s\n",
        !coolLatency.empty() && median(coolLatency) <= 0.5 && coolWorst <= 0.5 ? "met" : "not met");
    std::fflush(stdout);
    finish();
    return 0;
}
