// The folder loader beside the least a listing can cost (ListingFloor: getdents64 and one statx
// per entry) and `find -printf`, on the same folders in the same run: 10,000, 100,000 and
// 1,000,000 entries, named with extensions and without. Warm rows list folders already in the
// caches, in this process after one warm-up; fresh rows start a new process for every run of the
// loader and of the floor and time each from just before its exec to its complete listing, so
// start-up costs count; cold rows list from a loop-mounted ext4 image remounted before every run
// (skipped with a reason where that cannot be done). The contenders take turns within each round;
// the ratios are per round, printed as the median with the minimum and maximum, each row with its
// goal where one is set and whether the median meets it. The loader reads the items' status on
// several threads and the floor on one: the clock rows give what a user waits for, the cpu rows
// the work each does. A second floor reads the status on as many threads as the loader does,
// handing chunks of names over as it does, so the clock can also be set against the same spread.
//
// Usage: ListingBench [--rounds N] [--cold-rounds N] [--sizes 10000,100000,1000000] [--warm-only]
// TMPDIR chooses where the folders and the image go. The image is unmounted and detached on every
// way out, an interrupt or a termination included.
//
// Internal: ListingBench --list FOLDER [--since NS] [--repeat N] lists FOLDER with the loader and
// prints the entries and the nanoseconds from NS (CLOCK_MONOTONIC) or from its own start.
#include "Model/ApplicationsFolders.h"
#include "Model/DirectoryEnumeration.h"
#include "Model/DirectoryLoader.h"
#include "Platform/Spawn.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace vf;
using Clock = std::chrono::steady_clock;

struct Options {
    int rounds = 7;
    int coldRounds = 3;
    std::vector<std::size_t> sizes {10'000, 100'000, 1'000'000};
    bool warmOnly = false;
};

std::string tempBase()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

long long monotonicNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Runs a program with the signals this process blocks unblocked; its standard output is returned
// in `printed` when asked for, else dropped with its errors. True when it exited with 0.
bool run(std::vector<std::string> arguments, std::string* printed = nullptr)
{
    int pipe[2] = {-1, -1};
    if (printed && ::pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (printed)
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (printed) {
        ::close(pipe[1]);
        printed->clear();
        char buffer[256];
        for (ssize_t n; started == 0 && (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
            if (n > 0)
                printed->append(buffer, std::size_t(n));
            else if (errno != EINTR)
                break;
        }
        ::close(pipe[0]);
        while (!printed->empty() && (printed->back() == '\n' || printed->back() == ' '))
            printed->pop_back();
    }
    if (started != 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string selfPath()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

enum class Naming { extensions, none };

const char* nameOf(Naming naming)
{
    return naming == Naming::extensions ? "with extensions" : "no extensions";
}

// `count` empty files; with extensions the names cycle through common ones (and a few without).
// False, with the reason on the error stream, when they do not fit.
bool fill(const std::string& folder, std::size_t count, Naming naming)
{
    ::mkdir(folder.c_str(), 0755);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        std::perror(folder.c_str());
        return false;
    }
    const char* extensions[] = {".txt", ".jpg", ".pdf", ".cpp", ".ts", "", ".tar.gz", ".md", ".json", ".png"};
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "file" + std::to_string(i);
        if (naming == Naming::extensions)
            name += extensions[i % std::size(extensions)];
        const int fd = ::openat(descriptor, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror((folder + "/" + name).c_str());
            ::close(descriptor);
            return false;
        }
        ::close(fd);
    }
    ::close(descriptor);
    return true;
}

const ApplicationsFolders& noApplications()
{
    static const ApplicationsFolders none {URL::fileURL("/nonexistent/a"), URL::fileURL("/nonexistent/b")};
    return none;
}

struct Count {
    std::size_t entries = 0;
    bool done = false;
    std::string failure;   // why the read stopped, if it failed
    QEventLoop* loop = nullptr;
};

QCoro::Task<void> countBatch(std::shared_ptr<Count> count, DirectoryLoader::Batch batch)
{
    count->entries += batch.entries.size();
    co_return;
}

QCoro::Task<void> streamAll(std::shared_ptr<Count> count, std::string folder)
{
    DirectoryLoader::Receive receive = [count](DirectoryLoader::Batch batch) {
        return countBatch(count, std::move(batch));
    };
    try {
        co_await DirectoryLoader::stream(URL::fileURL(folder, true), false, noApplications(), {}, receive, {});
    } catch (const std::exception& error) {
        count->failure = error.what();
        if (count->failure.empty())
            count->failure = "the read failed";
    }
    count->done = true;
    if (count->loop)
        count->loop->quit();
}

std::size_t listWithLoader(const std::string& folder)
{
    auto count = std::make_shared<Count>();
    QEventLoop loop;
    count->loop = &loop;
    spawn(streamAll(count, folder), "ListingBench");
    if (!count->done)
        loop.exec();
    if (!count->failure.empty())
        throw std::runtime_error(folder + ": " + count->failure);
    return count->entries;
}

// A run's seconds, or none when it listed a different number of entries.
using Timed = std::optional<double>;

struct Contender {
    std::string name;
    std::function<Timed(const std::string&, std::size_t)> list;
};

// Times the work on this process's clock.
template<class F>
Timed clocked(F&& work)
{
    const auto start = Clock::now();
    if (!work())
        return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh process that prints "<entries> <nanoseconds since --since>".
Timed freshRun(std::vector<std::string> arguments, std::size_t expected)
{
    arguments.push_back("--since");
    arguments.push_back(std::to_string(monotonicNs()));
    std::string printed;
    if (!run(std::move(arguments), &printed))
        return std::nullopt;
    std::istringstream fields(printed);
    std::size_t entries = 0;
    long long ns = -1;
    if (!(fields >> entries) || entries != expected || !(fields >> ns) || ns < 0)
        return std::nullopt;
    return double(ns) / 1e9;
}

// The threads the loader reads one folder's status with.
std::string loaderThreads()
{
    return std::to_string(DirectoryEnumeration::statusThreads());
}

std::vector<Contender> inProcess(const std::string& floorProgram)
{
    const auto floorOn = [floorProgram](std::vector<std::string> options) {
        return [floorProgram, options](const std::string& folder, std::size_t expected) {
            return clocked([&] {
                std::vector<std::string> arguments {floorProgram, folder};
                arguments.insert(arguments.end(), options.begin(), options.end());
                std::string printed;
                return run(std::move(arguments), &printed) && printed.starts_with(std::to_string(expected) + " ");
            });
        };
    };
    return {
        {"floor", floorOn({})},
        {"floorThreads", floorOn({"--threads", loaderThreads()})},
        {"loader",
         [](const std::string& folder, std::size_t expected) {
             return clocked([&] { return listWithLoader(folder) == expected; });
         }},
        {"find",
         [](const std::string& folder, std::size_t) {
             return clocked([&] {
                 return run({"find", folder, "-mindepth", "1", "-maxdepth", "1", "-printf", "%f\t%s\t%T@\t%y\n"});
             });
         }},
    };
}

std::vector<Contender> freshProcesses(const std::string& floorProgram)
{
    const std::string self = selfPath();
    return {
        {"floor",
         [floorProgram](const std::string& folder, std::size_t expected) {
             return freshRun({floorProgram, folder}, expected);
         }},
        {"floorThreads",
         [floorProgram](const std::string& folder, std::size_t expected) {
             return freshRun({floorProgram, folder, "--threads", loaderThreads()}, expected);
         }},
        {"loader",
         [self](const std::string& folder, std::size_t expected) {
             return freshRun({self, "--list", folder}, expected);
         }},
    };
}

// CPU seconds of this process and its waited-for children so far: on a shared machine they vary
// less than the time on the clock.
double cpuSeconds()
{
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    rusage self {};
    rusage children {};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string spread(const std::vector<double>& values, int precision = 2)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(precision);
    text << median(values) << " (" << *std::min_element(values.begin(), values.end()) << "–"
         << *std::max_element(values.begin(), values.end()) << ")";
    return text.str();
}

enum class Row { warm, fresh, cold };

// The largest loader/floor ratio on the clock each row aims at, where one is set.
std::optional<double> goalOf(Row row, Naming naming, std::size_t size)
{
    if (row == Row::warm && naming == Naming::none && size == 1'000'000)
        return 1.5;
    if (row == Row::cold && naming == Naming::extensions && size == 1'000'000)
        return 1.2;
    if (row == Row::fresh && size == 10'000)
        return 2.0;
    if (row == Row::fresh && size == 100'000)
        return 1.5;
    return std::nullopt;
}

// One row: every contender once per round, in an order that turns each round; `before` runs
// before every single run (a remount for cold rows).
void measure(const std::string& label, const std::string& folder, std::size_t count, int rounds,
             const std::vector<Contender>& all, const std::function<void()>& before, std::optional<double> goal)
{
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::vector<double>> cpu;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < all.size(); ++k) {
            const Contender& contender = all[(k + std::size_t(round)) % all.size()];
            before();
            const double cpuStart = cpuSeconds();
            const Timed taken = contender.list(folder, count);
            if (!taken) {
                std::cout << label << ": " << contender.name << " listed a different number of entries\n";
                if (goal)
                    std::cout << "  goal: not judged: not met\n";
                return;
            }
            seconds[contender.name].push_back(*taken);
            cpu[contender.name].push_back(cpuSeconds() - cpuStart);
        }
    }
    const auto ratioValues = [rounds](std::map<std::string, std::vector<double>>& times, const std::string& a,
                                      const std::string& b) {
        std::vector<double> values;
        for (std::size_t r = 0; r < std::size_t(rounds); ++r)
            values.push_back(times[a][r] / std::max(times[b][r], 1e-6));
        return values;
    };
    const auto ratios = [&](std::map<std::string, std::vector<double>>& times, const std::string& a,
                            const std::string& b) { return spread(ratioValues(times, a, b)); };
    const auto ms = [](std::vector<double>& times) {
        std::vector<double> values;
        for (double s : times)
            values.push_back(s * 1000);
        return spread(values, 0);
    };
    const bool hasFind = seconds.contains("find");
    std::cout << label << " (" << rounds << " rounds)\n"
              << "  clock ms: floor " << ms(seconds["floor"]) << ", loader " << ms(seconds["loader"]);
    if (hasFind)
        std::cout << ", find -printf " << ms(seconds["find"]);
    std::cout << "\n  clock: loader/floor " << ratios(seconds, "loader", "floor");
    if (hasFind)
        std::cout << "   loader/find " << ratios(seconds, "loader", "find") << "   find/floor "
                  << ratios(seconds, "find", "floor");
    std::cout << "\n  cpu ms: floor " << ms(cpu["floor"]) << ", loader " << ms(cpu["loader"]);
    if (hasFind)
        std::cout << ", find -printf " << ms(cpu["find"]);
    std::cout << "\n  cpu: loader/floor " << ratios(cpu, "loader", "floor");
    if (hasFind)
        std::cout << "   loader/find " << ratios(cpu, "loader", "find");
    std::cout << "\n";
    std::cout << "  floor on the loader's " << loaderThreads() << " threads: clock ms " << ms(seconds["floorThreads"])
              << ", cpu ms " << ms(cpu["floorThreads"]) << "\n  clock: loader/threaded floor "
              << ratios(seconds, "loader", "floorThreads") << "   cpu: loader/threaded floor "
              << ratios(cpu, "loader", "floorThreads") << " (for comparison; goal: none stated)\n";
    if (goal) {
        const double measured = median(ratioValues(seconds, "loader", "floor"));
        std::cout.setf(std::ios::fixed);
        std::cout.precision(2);
        std::cout << "  goal: clock loader/floor ≤ " << *goal << " (median); measured " << measured << ": "
                  << (measured <= *goal ? "met" : "not met") << "\n";
    } else {
        std::cout << "  goal: none stated\n";
    }
    std::cout << std::flush;
}

std::string withThousands(std::size_t n)
{
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(std::size_t(at), ",");
    return digits;
}

// What must be undone however the program ends: the image's mount and loop device, and the
// temporary root. Read by the signal thread, so kept under a lock.
struct Leftovers {
    std::mutex mutex;
    std::string mount;
    std::string device;
    std::string root;

    void detach(const std::string& onMount, const std::string& ofDevice)
    {
        if (!onMount.empty() && !run({"umount", onMount}))
            run({"umount", "--lazy", onMount});
        // A device still held by a lazily unmounted file system is freed when that lets go.
        if (!ofDevice.empty())
            run({"losetup", "-d", ofDevice});
    }
};

Leftovers& leftovers()
{
    static Leftovers* kept = new Leftovers();
    return *kept;
}

// A loop-mounted ext4 image with room for `items` entries; remounting it drops its caches.
class Image {
public:
    static std::unique_ptr<Image> make(const std::string& root, std::size_t items, std::string& whyNot)
    {
        if (::geteuid() != 0) {
            whyNot = "not root: loop devices cannot be attached";
            return nullptr;
        }
        if (::access("/dev/loop-control", F_OK) != 0) {
            whyNot = "no /dev/loop-control";
            return nullptr;
        }
        std::unique_ptr<Image> image(new Image());
        image->m_file = root + "/ext4.img";
        image->m_mount = root + "/mnt";
        ::mkdir(image->m_mount.c_str(), 0755);
        // Inodes for every item with a margin, and about 1.8 KiB of room per item for the inode
        // tables and the folders' blocks.
        const std::size_t inodes = items + items / 10 + 1024;
        const std::size_t megabytes = std::max<std::size_t>(64, inodes * 1800 / (1024 * 1024));
        if (!run({"truncate", "-s", std::to_string(megabytes) + "M", image->m_file})
            || !run({"mkfs.ext4", "-q", "-F", "-N", std::to_string(inodes), image->m_file})) {
            whyNot = "mkfs.ext4 failed";
            return nullptr;
        }
        // Direct I/O, so the image's blocks are not kept in the page cache of the file it lives in.
        std::lock_guard lock(leftovers().mutex);
        std::string device;
        run({"losetup", "--direct-io=on", "--find", "--show", image->m_file}, &device);
        if (device.empty()) {
            whyNot = "no free loop device (losetup failed)";
            return nullptr;
        }
        image->m_device = device;
        leftovers().device = device;
        if (!image->mount()) {
            whyNot = "mount failed";
            return nullptr;
        }
        leftovers().mount = image->m_mount;
        return image;
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image()
    {
        std::lock_guard lock(leftovers().mutex);
        leftovers().detach(leftovers().mount, leftovers().device);
        leftovers().mount.clear();
        leftovers().device.clear();
        ::unlink(m_file.c_str());
    }
    const std::string& mountPoint() const { return m_mount; }
    void remount()
    {
        std::lock_guard lock(leftovers().mutex);
        if (!run({"umount", m_mount}))
            throw std::runtime_error("unmounting " + m_mount + " failed");
        leftovers().mount.clear();
        if (!mount())
            throw std::runtime_error("mounting " + m_device + " on " + m_mount + " again failed");
        leftovers().mount = m_mount;
    }

private:
    Image() = default;
    bool mount() { return run({"mount", "-t", "ext4", m_device, m_mount}); }

    std::string m_file;
    std::string m_mount;
    std::string m_device;
};

// Blocks the ending signals in every thread and waits for them on one of its own, which undoes
// what is left over and ends the program. Called before any other thread starts.
void cleanUpOnSignals()
{
    static sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::thread([] {
        int signal = 0;
        sigwait(&ending, &signal);
        Leftovers& left = leftovers();
        std::lock_guard lock(left.mutex);
        std::cerr << "\nListingBench: signal " << signal << ": cleaning up\n";
        left.detach(left.mount, left.device);
        if (!left.root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(left.root, ignored);
        }
        std::_Exit(128 + signal);
    }).detach();
}

// The child of a fresh row: one listing, timed from the parent's stamp.
int listOnce(int argc, char** argv)
{
    const long long started = monotonicNs();
    QCoreApplication app(argc, argv);
    std::string folder;
    long long since = started;
    int repeat = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string argument = argv[i];
        if (argument == "--list")
            folder = argv[i + 1];
        else if (argument == "--since")
            since = std::atoll(argv[i + 1]);
        else if (argument == "--repeat")
            repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    std::size_t entries = 0;
    try {
        for (int i = 0; i < repeat; ++i)
            entries = listWithLoader(folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ListingBench: %s\n", error.what());
        std::_Exit(1);
    }
    std::printf("%zu %lld\n", entries, monotonicNs() - since);
    std::fflush(stdout);
    // Skips tearing the listing's process down: only the listing is timed, and nothing is owed.
    std::_Exit(0);
}

int bench(const Options& options)
{
    const std::vector<Contender> warm = inProcess(VF_LISTING_FLOOR);
    const std::vector<Contender> fresh = freshProcesses(VF_LISTING_FLOOR);

    std::string root = tempBase() + "/vf-listing-XXXXXX";
    if (!::mkdtemp(root.data()))
        throw std::runtime_error("cannot make a folder in " + tempBase());
    {
        std::lock_guard lock(leftovers().mutex);
        leftovers().root = root;
    }
    struct RemoveRoot {
        std::string root;
        ~RemoveRoot()
        {
            std::lock_guard lock(leftovers().mutex);
            leftovers().root.clear();
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    } removeRoot {root};

    std::cout << "The loader reads items' status on several threads, the floor and find on one: clock rows are "
                 "the wait, cpu rows the work.\n"
              << "The threaded floor reads the status on the loader's " << loaderThreads() << " threads.\n";
    std::size_t items = 0;
    for (std::size_t size : options.sizes)
        items += size;
    for (Naming naming : {Naming::extensions, Naming::none}) {
        std::string whyNot = "asked for warm rows only";
        std::unique_ptr<Image> image = options.warmOnly ? nullptr : Image::make(root, items, whyNot);
        const std::string base = image ? image->mountPoint() : root + "/plain";
        ::mkdir(base.c_str(), 0755);
        for (std::size_t size : options.sizes) {
            const std::string folder = base + "/" + std::to_string(size);
            const std::string row = withThousands(size) + " entries, " + nameOf(naming);
            if (!fill(folder, size, naming)) {
                std::cout << row << ": skipped (the folder does not fit; see above)\n";
                for (Row kind : {Row::warm, Row::fresh, Row::cold}) {
                    if (goalOf(kind, naming, size))
                        std::cout << "  goal: not judged: not met\n";
                }
                std::cout << std::flush;
                break;
            }
            // One run of each first, so the warm rows start warm.
            for (const Contender& contender : warm)
                contender.list(folder, size);
            measure("warm, " + row, folder, size, options.rounds, warm, [] {}, goalOf(Row::warm, naming, size));
            measure("fresh process, warm caches, " + row, folder, size, options.rounds, fresh, [] {},
                    goalOf(Row::fresh, naming, size));
            if (image) {
                measure("cold, " + row, folder, size, options.coldRounds, warm, [&] { image->remount(); },
                        goalOf(Row::cold, naming, size));
            } else {
                std::cout << "cold, " << row << ": skipped (" << whyNot << ")\n";
                if (goalOf(Row::cold, naming, size))
                    std::cout << "  goal: not judged: not met\n";
                std::cout << std::flush;
            }
        }
        image.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root + "/plain", ignored);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0)
        return listOnce(argc, argv);
    cleanUpOnSignals();
    QCoreApplication app(argc, argv);
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (argument == "--rounds") {
            options.rounds = std::max(1, std::atoi(value().c_str()));
        } else if (argument == "--cold-rounds") {
            options.coldRounds = std::max(1, std::atoi(value().c_str()));
        } else if (argument == "--warm-only") {
            options.warmOnly = true;
        } else if (argument == "--sizes") {
            options.sizes.clear();
            std::istringstream list(value());
            for (std::string item; std::getline(list, item, ',');)
                options.sizes.push_back(std::size_t(std::stoull(item)));
        } else {
            std::cerr << "usage: ListingBench [--rounds N] [--cold-rounds N] [--sizes N,N] [--warm-only]\n";
            return 2;
        }
    }
    try {
        return bench(options);
    } catch (const std::exception& error) {
        std::cerr << "ListingBench: " << error.what() << "\n";
        return 1;
    }
}
