#pragma once

#include "PeerRatios.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vf::bench {

// A deterministic tree: folders of 5 to 40 entries, about 5 % of the names not ASCII (some not
// UTF-8 at all), hidden folders and noise folders among them.
inline std::int64_t makeTree(const std::string& root, std::int64_t entries)
{
    std::mt19937_64 random(47);
    std::vector<std::string> folders{root};
    std::int64_t made = 0;
    static const char* const odd[] = {"caf\xC3\xA9", "na\xC3\xAFve", "\xE6\x97\xA5\xE8\xA8\x98", "r\xE9sum\xE9", "\xD0\xB4\xD0\xBE\xD0\xBA"};
    static const char* const special[] = {".config", ".cache", "node_modules", ".git", "target", "src", "docs"};
    for (std::size_t at = 0; made < entries; ++at) {
        const std::string folder = folders[at % folders.size()];
        const int count = 5 + static_cast<int>(random() % 36);
        for (int i = 0; i < count && made < entries; ++i, ++made) {
            std::string name;
            if (random() % 20 == 0)
                name = std::string(odd[random() % 5]) + "-" + std::to_string(made);
            else
                name = "item-" + std::to_string(made);
            const bool isFolder = random() % 12 == 0;
            if (isFolder) {
                // Hidden and noise folders by their real names, never right below the root: the
                // folders first made hold most of the tree, which would be all noise then.
                if (random() % 4 == 0 && at != 0)
                    name = special[random() % 7];
                const std::string path = folder + "/" + name;
                if (::mkdir(path.c_str(), 0755) != 0) {
                    --made;   // the name was taken: nothing new
                    continue;
                }
                folders.push_back(path);
            } else {
                const std::string path = folder + "/" + name + ".txt";
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    const std::string contents(static_cast<std::size_t>(random() % 3000), 'x');
                    [[maybe_unused]] const auto written = ::write(fd, contents.data(), contents.size());
                    ::close(fd);
                }
            }
        }
    }
    return made;
}

// The mask the index's event stream watches its folders with.
constexpr std::uint32_t kFloorWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
    | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// The floor: every folder listed with getdents64 and every entry stat'ed, nothing kept. With
// `watches`, every folder is also watched as the index watches it, each thread through an inotify
// instance of its own and the open folder; the instances go into `watches`, for the caller to
// close once the time is taken (letting go of the watches is not part of the work).
inline std::int64_t floorWalk(const std::string& root, int threads, std::vector<int>* watches = nullptr)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> queue{root};
    int busy = 0;
    std::int64_t total = 0;
    const auto worker = [&] {
        // On the heap, not thread_local: a thread_local block is zeroed in every thread the
        // process starts, the index's own readers included, which would bill them for the floor.
        constexpr std::size_t bufferSize = 262'144;
        const std::unique_ptr<char[]> owned = std::make_unique_for_overwrite<char[]>(bufferSize);
        char* const buffer = owned.get();
        std::int64_t seen = 0;
        int instance = -1;
        // A working directory of the thread's own, so a watch is added through the open folder
        // rather than by resolving its path again.
        const bool ownDirectory = watches && ::unshare(CLONE_FS) == 0;
        if (watches) {
            instance = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            std::lock_guard lock(mutex);
            if (instance >= 0)
                watches->push_back(instance);
        }
        for (;;) {
            std::string folder;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !queue.empty() || busy == 0; });
                if (queue.empty())
                    break;
                folder = std::move(queue.back());
                queue.pop_back();
                ++busy;
            }
            std::vector<std::string> found;
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                if (instance >= 0) {
                    const bool through = ownDirectory && ::fchdir(fd) == 0;
                    ::inotify_add_watch(instance, through ? "." : folder.c_str(), kFloorWatchMask);
                }
                for (;;) {
                    const long n = ::syscall(SYS_getdents64, fd, buffer, bufferSize);
                    if (n <= 0)
                        break;
                    for (long offset = 0; offset < n;) {
                        const char* name = buffer + offset + 19;
                        offset += *reinterpret_cast<const unsigned short*>(buffer + offset + 16);
                        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                            continue;
                        struct statx info {};
                        if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                                    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_INO, &info) != 0)
                            continue;
                        ++seen;
                        if (S_ISDIR(info.stx_mode))
                            found.push_back(folder + "/" + name);
                    }
                }
                ::close(fd);
            }
            std::lock_guard lock(mutex);
            for (std::string& path : found)
                queue.push_back(std::move(path));
            --busy;
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        total += seen;
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(worker);
    for (std::thread& thread : pool)
        thread.join();
    return total;
}

inline double seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Ratio {
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Ratio ratio(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> each;
    for (std::size_t i = 0; i < ours.size(); ++i)
        each.push_back(ours[i] / theirs[i]);
    return {median(each), *std::min_element(each.begin(), each.end()), *std::max_element(each.begin(), each.end())};
}


} // namespace vf::bench
