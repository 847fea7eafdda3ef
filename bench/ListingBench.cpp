// The folder loader beside the least a listing can cost (ListingFloor: getdents64 and one statx
// per entry) and `find -printf`, on the same folders in the same run: 100,000 and 1,000,000
// entries, named with extensions and without. Warm rows list folders already in the caches; cold
// rows list them from a loop-mounted ext4 image remounted before every run (skipped with a reason
// where that cannot be done). The contenders take turns within each round; the ratios are per
// round, printed as the median with the minimum and maximum.
//
// Usage: ListingBench [--rounds N] [--cold-rounds N] [--sizes 100000,1000000] [--warm-only]
// TMPDIR chooses where the folders and the image go.
#include "Model/ApplicationsFolders.h"
#include "Model/DirectoryLoader.h"
#include "Platform/Spawn.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace vf;
using Clock = std::chrono::steady_clock;

struct Options {
    int rounds = 7;
    int coldRounds = 3;
    std::vector<std::size_t> sizes {100'000, 1'000'000};
    bool warmOnly = false;
};

std::string tempBase()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// Runs a program, its output to /dev/null; true when it exited with 0.
bool run(std::vector<std::string> arguments, bool quiet = true)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

enum class Naming { extensions, none };

const char* nameOf(Naming naming)
{
    return naming == Naming::extensions ? "with extensions" : "no extensions";
}

// `count` empty files; with extensions the names cycle through common ones (and a few without).
void fill(const std::string& folder, std::size_t count, Naming naming)
{
    ::mkdir(folder.c_str(), 0755);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* extensions[] = {".txt", ".jpg", ".pdf", ".cpp", ".ts", "", ".tar.gz", ".md", ".json", ".png"};
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "file" + std::to_string(i);
        if (naming == Naming::extensions)
            name += extensions[i % std::size(extensions)];
        const int fd = ::openat(descriptor, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(name.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
    ::close(descriptor);
}

const ApplicationsFolders& noApplications()
{
    static const ApplicationsFolders none {URL::fileURL("/nonexistent/a"), URL::fileURL("/nonexistent/b")};
    return none;
}

struct Count {
    std::size_t entries = 0;
    bool done = false;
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
    co_await DirectoryLoader::stream(URL::fileURL(folder, true), false, noApplications(), {}, receive, {});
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
    return count->entries;
}

struct Contender {
    std::string name;
    std::function<bool(const std::string&, std::size_t)> list;   // false when it listed wrongly
};

std::vector<Contender> contenders(const std::string& floorProgram)
{
    return {
        {"floor",
         [floorProgram](const std::string& folder, std::size_t expected) {
             const std::string printed = output("'" + floorProgram + "' '" + folder + "'");
             return printed.starts_with(std::to_string(expected) + " ");
         }},
        {"loader", [](const std::string& folder, std::size_t expected) { return listWithLoader(folder) == expected; }},
        {"find",
         [](const std::string& folder, std::size_t) {
             return run({"find", folder, "-mindepth", "1", "-maxdepth", "1", "-printf", "%f\t%s\t%T@\t%y\n"});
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

// One row: every contender once per round, in an order that turns each round; `before` runs
// before every single run (a remount for cold rows).
void measure(const std::string& label, const std::string& folder, std::size_t count, int rounds,
             const std::vector<Contender>& all, const std::function<void()>& before)
{
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::vector<double>> cpu;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < all.size(); ++k) {
            const Contender& contender = all[(k + std::size_t(round)) % all.size()];
            before();
            const double cpuStart = cpuSeconds();
            const auto start = Clock::now();
            const bool right = contender.list(folder, count);
            const double taken = std::chrono::duration<double>(Clock::now() - start).count();
            if (!right) {
                std::cout << label << ": " << contender.name << " listed a different number of entries\n";
                return;
            }
            seconds[contender.name].push_back(taken);
            cpu[contender.name].push_back(cpuSeconds() - cpuStart);
        }
    }
    const auto ratios = [rounds](std::map<std::string, std::vector<double>>& times, const std::string& a,
                                 const std::string& b) {
        std::vector<double> values;
        for (std::size_t r = 0; r < std::size_t(rounds); ++r)
            values.push_back(times[a][r] / std::max(times[b][r], 1e-6));
        return spread(values);
    };
    const auto ms = [](std::vector<double>& times) {
        std::vector<double> values;
        for (double s : times)
            values.push_back(s * 1000);
        return spread(values, 0);
    };
    std::cout << label << " (" << rounds << " rounds)\n"
              << "  clock ms: floor " << ms(seconds["floor"]) << ", loader " << ms(seconds["loader"]) << ", find -printf "
              << ms(seconds["find"]) << "\n"
              << "  clock: loader/floor " << ratios(seconds, "loader", "floor") << "   loader/find "
              << ratios(seconds, "loader", "find") << "   find/floor " << ratios(seconds, "find", "floor") << "\n"
              << "  cpu ms: floor " << ms(cpu["floor"]) << ", loader " << ms(cpu["loader"]) << ", find -printf "
              << ms(cpu["find"]) << "\n"
              << "  cpu: loader/floor " << ratios(cpu, "loader", "floor") << "   loader/find " << ratios(cpu, "loader", "find")
              << "\n"
              << std::flush;
}

std::string withThousands(std::size_t n)
{
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(std::size_t(at), ",");
    return digits;
}

// A loop-mounted ext4 image with room for 1,100,000 items; remounting it drops its caches.
class Image {
public:
    static std::optional<Image> make(const std::string& root, std::string& whyNot)
    {
        if (::geteuid() != 0) {
            whyNot = "not root: loop devices cannot be attached";
            return std::nullopt;
        }
        if (::access("/dev/loop-control", F_OK) != 0) {
            whyNot = "no /dev/loop-control";
            return std::nullopt;
        }
        Image image;
        image.m_file = root + "/ext4.img";
        image.m_mount = root + "/mnt";
        ::mkdir(image.m_mount.c_str(), 0755);
        if (!run({"truncate", "-s", "2G", image.m_file}) || !run({"mkfs.ext4", "-q", "-F", "-N", "1100000", image.m_file})) {
            whyNot = "mkfs.ext4 failed";
            return std::nullopt;
        }
        // Direct I/O, so the image's blocks are not kept in the page cache of the file it lives in.
        image.m_device = output("losetup --direct-io=on --find --show '" + image.m_file + "' 2>/dev/null");
        if (image.m_device.empty()) {
            whyNot = "no free loop device (losetup failed)";
            return std::nullopt;
        }
        if (!image.mount()) {
            run({"losetup", "-d", image.m_device});
            whyNot = "mount failed";
            return std::nullopt;
        }
        return image;
    }
    Image(Image&& other) noexcept
        : m_file(std::move(other.m_file))
        , m_mount(std::move(other.m_mount))
        , m_device(std::exchange(other.m_device, {}))
    {
    }
    Image& operator=(Image&&) = delete;
    ~Image()
    {
        if (m_device.empty())
            return;
        run({"umount", m_mount});
        run({"losetup", "-d", m_device});
        ::unlink(m_file.c_str());
    }
    const std::string& mountPoint() const { return m_mount; }
    void remount()
    {
        if (!run({"umount", m_mount}) || !mount()) {
            std::cerr << "remounting " << m_mount << " failed\n";
            std::exit(1);
        }
    }

private:
    Image() = default;
    bool mount() { return run({"mount", "-t", "ext4", m_device, m_mount}); }

    std::string m_file;
    std::string m_mount;
    std::string m_device;
};

} // namespace

int main(int argc, char** argv)
{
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
    const std::vector<Contender> all = contenders(VF_LISTING_FLOOR);

    std::string root = tempBase() + "/vf-listing-XXXXXX";
    if (!::mkdtemp(root.data()))
        return 1;
    for (Naming naming : {Naming::extensions, Naming::none}) {
        std::string whyNot = "asked for warm rows only";
        std::optional<Image> image = options.warmOnly ? std::nullopt : Image::make(root, whyNot);
        const std::string base = image ? image->mountPoint() : root + "/plain";
        ::mkdir(base.c_str(), 0755);
        for (std::size_t size : options.sizes) {
            const std::string folder = base + "/" + std::to_string(size);
            fill(folder, size, naming);
            const std::string row = withThousands(size) + " entries, " + nameOf(naming);
            // One run of each first, so the warm rows start warm.
            for (const Contender& contender : all)
                contender.list(folder, size);
            measure("warm, " + row, folder, size, options.rounds, all, [] {});
            if (image)
                measure("cold, " + row, folder, size, options.coldRounds, all, [&] { image->remount(); });
            else
                std::cout << "cold, " << row << ": skipped (" << whyNot << ")\n" << std::flush;
        }
        image.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root + "/plain", ignored);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
